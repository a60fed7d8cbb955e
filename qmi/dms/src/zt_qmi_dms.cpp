/* DMS client of the module library (lazy, see qmi/zt_qmi_client.h). */
#include "qmi/zt_qmi_client.h"

ZtQmiService g_zt_dms{QMI_SVC_DMS, [] { return dms_get_service_object_v01(); }, 3, true,
                      "qmi_dms_svc_obj is null.", "QMI dms client released with err code: %d", nullptr};

extern "C" int zt_qmi_dms_init(void) { return zt_qmi_service_init(g_zt_dms); }

extern "C" unsigned zt_qmi_dms_setups(void) { return g_zt_dms.setups.load(); }
extern "C" int zt_qmi_dms_connected(void) { return g_zt_dms.client.load() != nullptr; }
