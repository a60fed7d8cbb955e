/* UIM client of the module library (lazy, see qmi/zt_qmi_client.h). */
#include "qmi/zt_qmi_client.h"

ZtQmiService g_zt_uim{QMI_SVC_UIM, [] { return uim_get_service_object_v01(); }, 2, false,
                      "[NAS] qmi uim_qmi_client_service_object is null.", "QMI uim client released with err code: %d\n",
                      nullptr};

extern "C" int zt_qmi_uim_init(void) { return zt_qmi_service_init(g_zt_uim); }
