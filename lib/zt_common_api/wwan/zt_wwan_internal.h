/* Stored 3GPP profiles of the modem (WDS), used by the data-call operations. */
#pragma once

#include "lib/zt_common_api/zt_internal.h"

/* Reads stored profile n; 0 or -1 (logged). */
int zt_wds_get_profile(int n, wds_get_profile_settings_resp_msg_v01 &out);
/* Modifies stored profile n: only the non-null texts and, when pdp_type >= 0, the PDP type. */
int zt_wds_modify_profile(int n, const char *apn, const char *user, const char *password, int pdp_type);
/* Once per process (until it succeeds): profiles 1..8 exist with context numbers 1..8. */
int zt_wds_check_profiles(void);
