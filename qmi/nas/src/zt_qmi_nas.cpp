/* NAS client of the module library: the only client with an indication callback. */
#include "qmi/zt_qmi_client.h"

ZtQmiService g_zt_nas{QMI_SVC_NAS, [] { return nas_get_service_object_v01(); }, 2, false,
                      "[NAS] qmi nas_qmi_client_service_object is null.", "QMI nas client released with err code: %d\n",
                      zt_nw_indication};

extern "C" int zt_qmi_nas_init(void) { return zt_qmi_service_init(g_zt_nas); }
