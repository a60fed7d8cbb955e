/*
 * Network operations of the module API and the registration indications.
 *
 * State: the application's registration handler and the last registration state seen
 * (atomics: the indication arrives on the framework's thread).
 */
#include <atomic>
#include <cstdio>
#include <cstring>

#include "lib/zt_common_api/zt_internal.h"

namespace {

// Answers network queries by combining QMI requests with one AT command, and passes registration
// changes on to the application. The small helpers each send one request and fold transport and
// service errors into a single result, which the exported functions then translate into the API's
// types. Indications take a separate path: zt_nw_indication decodes the message, compares the
// state with the last one seen and calls the stored handler on a change. The queries neither read
// nor update that last state.
std::atomic<ZT_NW_RegStateHandlerFunc_t> g_handler{nullptr};
// Updated even while no handler is set, so a handler added later hears of the next change, not of
// the current state.
std::atomic<int> g_last_state{0};

/* Cell services in the order the AT+PSRAT answer is searched, with their access type. */
struct CellService {
    const char *name;
    E_ZT_NW_RADIO_ACCESS_TYPE_T rat;
};
// The order matters because names are matched as substrings: WCDMA and TDSCDMA both contain CDMA
// and must come before it. The index found here also selects the access type in ZT_NW_GetRegState.
constexpr CellService kCellServices[16] = {
    {"NONE", E_ZT_NW_RAT_NO_SVC},       {"GSM", E_ZT_NW_RAT_GSM},
    {"GPRS", E_ZT_NW_RAT_GSMW_EGPRS},   {"EDGE", E_ZT_NW_RAT_GSMW_EGPRS},
    {"WCDMA", E_ZT_NW_RAT_UTRAN},       {"HSDPA", E_ZT_NW_RAT_UTRANW_HSDPA},
    {"HSUPA", E_ZT_NW_RAT_UTRANW_HSUPA}, {"HSPA+", E_ZT_NW_RAT_UTRANW_HSDPA_AND_HSUPA},
    {"TDSCDMA", E_ZT_NW_RAT_UTRAN},     {"FDD LTE", E_ZT_NW_RAT_E_UTRAN},
    {"TDD LTE", E_ZT_NW_RAT_E_UTRAN},   {"FDD LTE", E_ZT_NW_RAT_E_UTRAN},
    {"CDMA", E_ZT_NW_RAT_GSM},          {"CDMA&EVDO", E_ZT_NW_RAT_UTRAN},
    {"EVDO", E_ZT_NW_RAT_UTRAN},        {"EHRPD", E_ZT_NW_RAT_UTRAN},
};

/* Cell service index from an AT+PSRAT answer (0 for ERROR or nothing known). */
int cell_service(const char *answer) {
    if (std::strstr(answer, "ERROR"))
        return 0;
    // The first hit wins. An answer holding "WCDMA" stops at index 4 and never reaches "CDMA" at
    // index 12.
    for (int i = 0; i < 16; ++i)
        if (std::strstr(answer, kCellServices[i].name))
            return i;
    return 0;
}

E_ZT_WWAN_NET_REG_STATE_T reg_state(uint8_t serving) {
    // Only 1 to 4 are passed through by value; 0, 5 and above all become not registered, so no
    // value outside the range is cast to the enum.
    return serving >= 1 && serving <= 4 ? static_cast<E_ZT_WWAN_NET_REG_STATE_T>(serving) : E_ZT_WWAN_REG_NOT_REGISTERED;
}

// Unpacks the packed operator code, two digits per byte with the low half first. Bytes 64 F0 00
// (hex) give "460" and "00"; 13 00 14 give "310" and "410". Both outputs need room for four bytes.
void plmn_digits(const uint8_t plmn[3], char *mcc, char *mnc) {
    auto d = [](uint8_t n) { return static_cast<char>(n < 10 ? '0' + n : 'F'); };
    mcc[0] = d(plmn[0] & 0x0F);
    mcc[1] = d(plmn[0] >> 4);
    mcc[2] = d(plmn[1] & 0x0F);
    mcc[3] = '\0';
    mnc[0] = d(plmn[2] & 0x0F);
    mnc[1] = d(plmn[2] >> 4);
    // The third MNC digit sits in the high half of the middle byte, and F there marks a two-digit
    // MNC, so the text ends early.
    uint8_t third = plmn[1] >> 4;
    mnc[2] = third == 0x0F ? '\0' : d(third);
    mnc[3] = '\0';
}

int cell_location(nas_get_cell_location_info_resp_msg_v01 &resp) {
    nas_get_cell_location_info_req_msg_v01 req{};
    int err = zt_qmi_request(QMI_SVC_NAS, QMI_NAS_GET_CELL_LOCATION_INFO_REQ_MSG_V01, &req, sizeof(req), &resp,
                             sizeof(resp));
    // Two layers can fail: err says whether the exchange worked, resp.resp whether the modem
    // accepted the request. The second means something only once the first is fine.
    if (err != QMI_NO_ERR) {
        ZT_LOG(ZT_OL_LOG_ERROR, "qmi_nas_get_cellinfo error: qmi_error is %d\n", err);
        return -1;
    }
    if (resp.resp.result != QMI_RESULT_SUCCESS_V01) {
        ZT_LOG(ZT_OL_LOG_ERROR, "qmi_nas_get_cellinfo result=%d, qmi_nas_netstatus_resp error=%d\n", resp.resp.result,
               resp.resp.error);
        return -1;
    }
    return 0;
}

/* Cell-location request for a caller's record: -1 on failure, 0 without LTE information, 1
 * with it. */
int lte_cells(const zt_cellinfo_s_type *cell_info, nas_get_cell_location_info_resp_msg_v01 &resp) {
    if (!cell_info) {
        ZT_LOG(ZT_OL_LOG_ERROR, "param error, cell_info is null.");
        return -1;
    }
    if (cell_location(resp) != 0)
        return -1;
    return resp.lte_intra_valid ? 1 : 0;
}

bool signal_strength(nas_get_signal_strength_resp_msg_v01 &resp) {
    nas_get_signal_strength_req_msg_v01 req{};
    // The signal power is an optional part of the answer and is requested through this mask.
    // Callers still check rsrp_valid before using it.
    req.request_mask_valid = 1;
    req.request_mask = QMI_NAS_SIG_MASK_RSRP_V01;
    int err = zt_qmi_request(QMI_SVC_NAS, QMI_NAS_GET_SIGNAL_STRENGTH_REQ_MSG_V01, &req, sizeof(req), &resp,
                             sizeof(resp));
    return err == QMI_NO_ERR && resp.resp.result == QMI_RESULT_SUCCESS_V01;
}

bool serving_system(nas_get_serving_system_resp_msg_v01 &resp, int *err_out) {
    nas_get_serving_system_req_msg_v01 req{};
    int err = zt_qmi_request(QMI_SVC_NAS, QMI_NAS_GET_SERVING_SYSTEM_REQ_MSG_V01, &req, sizeof(req), &resp,
                             sizeof(resp));
    // The exchange error takes precedence over the modem's own error code. Callers that do not log
    // a code pass null.
    if (err_out)
        *err_out = err != QMI_NO_ERR ? err : resp.resp.error;
    return err == QMI_NO_ERR && resp.resp.result == QMI_RESULT_SUCCESS_V01;
}

/* Tenths of dB to whole dB, halves away from zero. */
int round_tenths(int v) { return v >= 0 ? (v + 5) / 10 : -((-v + 5) / 10); }

} // namespace

extern "C" {

void zt_nw_indication(qmi_client_type client, unsigned int msg_id, void *buf, unsigned int len, void *) {
    if (msg_id != QMI_NAS_SERVING_SYSTEM_IND_MSG_V01)
        return;
    nas_serving_system_ind_msg_v01 ind{};
    int err = qmi_client_message_decode(client, QMI_IDL_INDICATION, msg_id, buf, len, &ind, sizeof(ind));
    if (err != QMI_NO_ERR) {
        ZT_LOG(ZT_OL_LOG_ERROR, "Decode of Indication message returned error: %d\n", err);
        return;
    }
    E_ZT_WWAN_NET_REG_STATE_T state = reg_state(ind.serving_system.registration_state);
    // In this message a roaming indicator of 0 means roaming, the reverse of the roam_status flag
    // in ZT_NW_GetRegState. Only a home registration is changed to roaming here.
    if (state == E_ZT_WWAN_REG_REGISTERED_HOME_NETWORK && ind.roaming_indicator_valid && ind.roaming_indicator == 0)
        state = E_ZT_WWAN_REG_ROAMING;
    ZT_LOG(ZT_OL_LOG_DEBUG, "serving system indication: registration state %d", state);
    // Compares and stores in one atomic step, so repeated indications of the same state reach the
    // handler once.
    if (g_last_state.exchange(state) == state)
        return;
    // Loaded once into a local, so the null test and the call use the same pointer even if the
    // handler is replaced meanwhile. The handler runs on the indication's thread.
    ZT_NW_RegStateHandlerFunc_t h = g_handler.load();
    if (h)
        h(state);
}

int ZT_NW_GetCurrCellInfo(zt_cellinfo_s_type *cell_info) {
    nas_get_cell_location_info_resp_msg_v01 resp{};
    int r = lte_cells(cell_info, resp);
    // Without LTE information the result is 0 and the record keeps whatever the caller had in it.
    if (r <= 0)
        return r;
    plmn_digits(resp.lte_intra.plmn, cell_info->mcc, cell_info->mnc);
    cell_info->lac_id = resp.lte_intra.tac;
    cell_info->cell_id = resp.lte_intra.serving_cell_id;
    nas_get_signal_strength_resp_msg_v01 sig{};
    // Signal strength is optional here: if it cannot be read, the cell data still counts as
    // success and csq_rssi keeps its old value.
    if (signal_strength(sig) && sig.rsrp_valid)
        cell_info->csq_rssi = sig.rsrp;
    return 0;
}

int ZT_NW_GetNgbrCellInfo(zt_cellinfo_s_type *cell_info, int len) {
    nas_get_cell_location_info_resp_msg_v01 resp{};
    int r = lte_cells(cell_info, resp);
    if (r <= 0)
        return r;
    int count = 0;
    // Stops at the shorter of the modem's list and the caller's array; a len of 0 or less gives 0.
    // Here cell_id carries the physical cell id, unlike the serving cell id in
    // ZT_NW_GetCurrCellInfo.
    for (uint32_t i = 0; i < resp.lte_intra.cells_len && count < len; ++i, ++count) {
        cell_info[count].cell_id = resp.lte_intra.cells[i].pci;
        cell_info[count].csq_rssi = round_tenths(resp.lte_intra.cells[i].rsrp);
    }
    return count;
}

int ZT_NW_GetNetworkNameMccMnc(char *nameStr, int nameLen, char *mccStr, int mccLen, char *mncStr, int mncLen) {
    if (!nameStr && !mccStr && !mncStr) {
        ZT_LOG(ZT_OL_LOG_ERROR, "param error.");
        return -1;
    }
    nas_get_serving_system_resp_msg_v01 resp{};
    int err = 0;
    if (!serving_system(resp, &err)) {
        ZT_LOG(ZT_OL_LOG_ERROR, "qmi_nas_get_operator_name error: qmi_error is %d\n", err);
        return -1;
    }
    const nas_plmn_type_v01 &plmn = resp.current_plmn;
    if (mccStr && mccLen > 0)
        std::snprintf(mccStr, static_cast<size_t>(mccLen), "%d", plmn.mobile_country_code);
    if (mncStr && mncLen > 0) {
        // The flag tells whether the MNC has three digits, which the number alone cannot show: 1
        // prints as "001" with it and as "01" without.
        bool three = resp.mnc_includes_pcs_digit_valid && resp.mnc_includes_pcs_digit;
        std::snprintf(mncStr, static_cast<size_t>(mncLen), three ? "%03d" : "%02d", plmn.mobile_network_code);
    }
    if (nameStr && nameLen > 0)
        std::snprintf(nameStr, static_cast<size_t>(nameLen), "%s", plmn.network_description);
    return 0;
}

int ZT_NW_GetRegState(E_ZT_NW_RADIO_ACCESS_TYPE_T *rat, E_ZT_WWAN_NET_REG_STATE_T *state, int *rssi, int *ber) {
    if (!rat || !state || !rssi || !ber) {
        ZT_LOG(ZT_OL_LOG_ERROR, "param error.");
        return -1;
    }
    // All four queries must succeed before an output is written, so a failure leaves the caller's
    // values as they were.
    nas_get_sys_info_req_msg_v01 sreq{};
    nas_get_sys_info_resp_msg_v01 sys{};
    if (zt_qmi_request(QMI_SVC_NAS, QMI_NAS_GET_SYS_INFO_REQ_MSG_V01, &sreq, sizeof(sreq), &sys, sizeof(sys)) !=
            QMI_NO_ERR ||
        sys.resp.result != QMI_RESULT_SUCCESS_V01 || !sys.sys_mode_valid) {
        ZT_LOG(ZT_OL_LOG_ERROR, "get sys_mode error.");
        return -1;
    }
    char resp[ZT_AT_RESP_LEN] = {};
    if (zt_at_exchange("AT+PSRAT", resp, ZT_AT_NETWORK) != 0) {
        ZT_LOG(ZT_OL_LOG_ERROR, "get cell_service error.");
        return -1;
    }
    int service = cell_service(resp);
    nas_get_serving_system_resp_msg_v01 ss{};
    if (!serving_system(ss, nullptr)) {
        ZT_LOG(ZT_OL_LOG_ERROR, "get reg_state error.");
        return -1;
    }
    nas_get_signal_strength_resp_msg_v01 sig{};
    if (!signal_strength(sig)) {
        ZT_LOG(ZT_OL_LOG_ERROR, "get signal_strength error.");
        return -1;
    }
    *state = reg_state(ss.serving_system.registration_state);
    // The roam flag overrides whatever state reg_state produced.
    if (sys.roam_status_valid && sys.roam_status)
        *state = E_ZT_WWAN_REG_ROAMING;
    *rat = kCellServices[service].rat;
    // The system mode picks the signal figure: RSRP on LTE when present, otherwise the general
    // signal strength. The access type comes from the AT answer instead.
    bool lte = sys.sys_mode == NAS_RADIO_IF_LTE_V01;
    *rssi = lte && sig.rsrp_valid ? sig.rsrp : sig.signal_strength.sig_strength;
    *ber = sig.error_rate_valid ? sig.error_rate : 0;
    return 0;
}

int ZT_NW_AddRegStateEventHandler(ZT_NW_RegStateHandlerFunc_t handler) {
    nas_get_serving_system_resp_msg_v01 resp{};
    // The query serves as a check that the network service answers; its content is unused, and on
    // failure the previous handler stays. A null handler switches the notifications off.
    if (!serving_system(resp, nullptr))
        return -1;
    g_handler.store(handler);
    return 0;
}

} // extern "C"
