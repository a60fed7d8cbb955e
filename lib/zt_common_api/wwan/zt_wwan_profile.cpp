/*
 * Stored-profile handling of the data-call API over WDS. State: the once-only flag of the
 * profile check (set only after all eight profiles were confirmed).
 */
#include <atomic>
#include <cstring>

#include "lib/zt_common_api/wwan/zt_wwan_internal.h"

namespace {

// Stays false after a failed run, so the next call to zt_wds_check_profiles walks all the slots
// again.
std::atomic<bool> g_profiles_checked{false};

// Copies at most the smaller of max and N - 1 bytes, so the terminator fits inside dst. Longer
// text is cut without an error: with N = 5 and max = 8, "internet" becomes "inte".
template <size_t N> void put_text(char (&dst)[N], const char *src, size_t max) {
    size_t n = strnlen(src, max < N - 1 ? max : N - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

int delete_profile(int n) {
    wds_delete_profile_req_msg_v01 req{};
    req.profile.profile_type = WDS_PROFILE_TYPE_3GPP_V01;
    req.profile.profile_index = static_cast<uint8_t>(n);
    wds_delete_profile_resp_msg_v01 resp{};
    int err = zt_qmi_request(QMI_SVC_WDS, QMI_WDS_DELETE_PROFILE_REQ_V01, &req, sizeof(req), &resp, sizeof(resp));
    // Two separate failures: err says whether the exchange itself worked, and only then does the
    // result inside the response carry the service's verdict.
    if (err != QMI_NO_ERR) {
        ZT_LOG(ZT_OL_LOG_ERROR, "qmi_wds_delete_profile error: qmi_error is %d", err);
        return -1;
    }
    if (resp.resp.result != QMI_RESULT_SUCCESS_V01) {
        ZT_LOG(ZT_OL_LOG_ERROR, "qmi_wds_delete_profile result=%d, error=%d\n", resp.resp.result, resp.resp.error);
        return -1;
    }
    return 0;
}

int create_profile(int n) {
    wds_create_profile_req_msg_v01 req{};
    req.profile_type = WDS_PROFILE_TYPE_3GPP_V01;
    // Optional fields of a QMI message count only when their _valid flag is set, so each value
    // here is paired with one.
    req.pdp_context_number_valid = 1;
    // The request names no profile index. The slot number travels as the PDP context number, the
    // field zt_wds_check_profiles later compares with the slot.
    req.pdp_context_number = static_cast<uint8_t>(n);
    req.pdp_type_valid = 1;
    req.pdp_type = WDS_PDP_TYPE_PDP_IPV4_V01;
    wds_create_profile_resp_msg_v01 resp{};
    int err = zt_qmi_request(QMI_SVC_WDS, QMI_WDS_CREATE_PROFILE_REQ_V01, &req, sizeof(req), &resp, sizeof(resp));
    if (err != QMI_NO_ERR) {
        ZT_LOG(ZT_OL_LOG_ERROR, "qmi_wds_create_profile error: qmi_error is %d", err);
        return -1;
    }
    // An extended error code fails the creation even if the plain result reports success.
    if (resp.resp.result != QMI_RESULT_SUCCESS_V01 || resp.extended_error_code_valid) {
        ZT_LOG(ZT_OL_LOG_ERROR, "qmi_wds_create_profile result=%d, error=%d\n", resp.resp.result, resp.resp.error);
        return -1;
    }
    return 0;
}

} // namespace

int zt_wds_get_profile(int n, wds_get_profile_settings_resp_msg_v01 &out) {
    wds_get_profile_settings_req_msg_v01 req{};
    req.profile.profile_type = WDS_PROFILE_TYPE_3GPP_V01;
    req.profile.profile_index = static_cast<uint8_t>(n);
    // Cleared before the request so that values from an earlier query do not linger in a reused
    // out.
    std::memset(&out, 0, sizeof(out));
    int err = zt_qmi_request(QMI_SVC_WDS, QMI_WDS_GET_PROFILE_SETTINGS_REQ_V01, &req, sizeof(req), &out, sizeof(out));
    if (err != QMI_NO_ERR) {
        ZT_LOG(ZT_OL_LOG_ERROR, "qmi_wds_get_pro_info error: qmi_error is %d", err);
        return -1;
    }
    if (out.resp.result != QMI_RESULT_SUCCESS_V01) {
        ZT_LOG(ZT_OL_LOG_ERROR, "qmi_wds_get_resp result=%d, qmi_wds_sw_resp error=%d\n", out.resp.result,
               out.resp.error);
        return -1;
    }
    return 0;
}

// A null text or a negative pdp_type leaves that field out of the request. An empty string is
// different: it is sent as a valid, zero-length value.
int zt_wds_modify_profile(int n, const char *apn, const char *user, const char *password, int pdp_type) {
    wds_modify_profile_settings_req_msg_v01 req{};
    req.profile.profile_type = WDS_PROFILE_TYPE_3GPP_V01;
    req.profile.profile_index = static_cast<uint8_t>(n);
    if (apn) {
        req.apn_name_valid = 1;
        put_text(req.apn_name, apn, QMI_WDS_APN_NAME_MAX_V01);
    }
    if (user) {
        req.username_valid = 1;
        put_text(req.username, user, QMI_WDS_USER_NAME_MAX_V01);
    }
    if (password) {
        req.password_valid = 1;
        put_text(req.password, password, QMI_WDS_PASSWORD_MAX_V01);
    }
    // Zero is passed on as a type, so only a negative number can mean "not given".
    if (pdp_type >= 0) {
        req.pdp_type_valid = 1;
        req.pdp_type = static_cast<uint8_t>(pdp_type);
    }
    wds_modify_profile_settings_resp_msg_v01 resp{};
    int err = zt_qmi_request(QMI_SVC_WDS, QMI_WDS_MODIFY_PROFILE_SETTINGS_REQ_V01, &req, sizeof(req), &resp,
                             sizeof(resp));
    // Done ahead of the result checks so that the failure returns pass through it as well.
    std::memset(&req, 0, sizeof(req)); /* the request held the password */
    if (err != QMI_NO_ERR) {
        ZT_LOG(ZT_OL_LOG_ERROR, "qmi_wds_mod_pro_info error: qmi_error is %d", err);
        return -1;
    }
    if (resp.resp.result != QMI_RESULT_SUCCESS_V01) {
        ZT_LOG(ZT_OL_LOG_ERROR, "qmi_wds_sw_resp result=%d, qmi_wds_sw_resp error=%d\n", resp.resp.result,
               resp.resp.error);
        return -1;
    }
    return 0;
}

int zt_wds_check_profiles(void) {
    if (g_profiles_checked.load())
        return 0;
    // Without a client every query below would fail and look like a missing profile, so set-up
    // problems are caught here first.
    if (zt_qmi_wds_init() != 0) {
        ZT_LOG(ZT_OL_LOG_ERROR, "qmi wds init failed.");
        return -1;
    }
    for (int n = 1; n <= 8; ++n) {
        wds_get_profile_settings_resp_msg_v01 p{};
        bool exists = zt_wds_get_profile(n, p) == 0;
        // A slot is kept only if its context number equals its own index. Slot 3 reporting context
        // 5, or no valid number, is deleted and created again with context 3.
        if (exists && p.pdp_context_number_valid && p.pdp_context_number == n)
            continue;
        // The delete comes before the create and is skipped when the query found nothing to
        // remove.
        if (exists && delete_profile(n) != 0) {
            ZT_LOG(ZT_OL_LOG_ERROR, "delete profile:%d failed.", n);
            return -1;
        }
        if (create_profile(n) != 0) {
            ZT_LOG(ZT_OL_LOG_ERROR, "create profile:%d failed.", n);
            return -1;
        }
    }
    g_profiles_checked.store(true);
    return 0;
}
