/* WDS client of the module library (lazy, see qmi/zt_qmi_client.h). */
#include "qmi/zt_qmi_client.h"

ZtQmiService g_zt_wds{QMI_SVC_WDS, [] { return wds_get_service_object_v01(); }, 2, false,
                      "[WDS] qmi wds_qmi_client_service_object is null.", "QMI uim client released with err code: %d\n",
                      nullptr};

extern "C" int zt_qmi_wds_init(void) { return zt_qmi_service_init(g_zt_wds); }
