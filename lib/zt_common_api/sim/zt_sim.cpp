/* SIM operations of the module API: identity files, card status, PIN handling, operator lock. */
#include <cstdarg>
#include <cstring>
#include <string>

#include "lib/zt_common_api/zt_internal.h"

namespace {

// Reads SIM identity and status, manages PIN1 and PUK1, and sets the operator lock, keeping no
// state of its own between calls. Identity files, card status and PIN requests go to the modem as
// QMI UIM messages through zt_qmi_request, while the operator lock and phone number use AT
// commands through zt_at_exchange. The helpers first test the transport error and then the result
// inside the QMI response, since a delivered request can still be refused by the modem. Exported
// functions check their arguments before sending anything, so a malformed PIN does not reach the
// card. The int functions return -1 on failure and otherwise 0 or a retry count; ZT_SIM_GetState
// returns a state instead.
constexpr int kPinMin = 4, kPinMax = 8;

/* Reads a transparent file; the content length, or -1. */
int read_file(uint16_t file_id, const uint8_t *path, uint32_t path_len, uint8_t session, uint8_t *out) {
    // Value-initialising the request leaves every field that is not set below at zero. The
    // caller's path_len has to fit the request's path array, because the copy below relies on it.
    uim_read_transparent_req_msg_v01 req{};
    req.session_information.session_type = session;
    req.file_id.file_id = file_id;
    req.file_id.path_len = path_len;
    std::memcpy(req.file_id.path, path, path_len);
    uim_read_transparent_resp_msg_v01 resp{};
    int err = zt_qmi_request(QMI_SVC_UIM, QMI_UIM_READ_TRANSPARENT_REQ_V01, &req, sizeof(req), &resp, sizeof(resp));
    if (err != QMI_NO_ERR) {
        ZT_LOG(ZT_OL_LOG_ERROR, "read file %04X error: qmi_error is %d\n", file_id, err);
        return -1;
    }
    if (resp.resp.result != QMI_RESULT_SUCCESS_V01) {
        ZT_LOG(ZT_OL_LOG_ERROR, "read file %04X result=%d, error=%d\n", file_id, resp.resp.result, resp.resp.error);
        return -1;
    }
    // A successful result does not guarantee content: it is an optional field with its own valid
    // flag, so it is tested before the length is used.
    if (!resp.read_result_valid) {
        ZT_LOG(ZT_OL_LOG_ERROR, "read file %04X: no read result\n", file_id);
        return -1;
    }
    // The caller supplies a buffer of QMI_UIM_CONTENT_TRANSPARENT_MAX_V01 bytes, as both identity
    // readers do, since this function is not told the size of out. No terminator is added because
    // the content is binary.
    std::memcpy(out, resp.read_result.content, resp.read_result.content_len);
    return static_cast<int>(resp.read_result.content_len);
}

// Takes a value from 0 to 15 and gives an upper-case hexadecimal digit: 7 becomes '7' and 10
// becomes 'A'.
char nibble_char(uint8_t n) { return static_cast<char>(n < 10 ? '0' + n : 'A' + n - 10); }

/* Card status of the first card; false when the request failed. */
bool card_status(uim_card_info_type_v01 &card) {
    uim_get_card_status_req_msg_v01 req{};
    uim_get_card_status_resp_msg_v01 resp{};
    int err = zt_qmi_request(QMI_SVC_UIM, QMI_UIM_GET_CARD_STATUS_REQ_V01, &req, sizeof(req), &resp, sizeof(resp));
    if (err != QMI_NO_ERR) {
        ZT_LOG(ZT_OL_LOG_ERROR, "qmi_card_status_resp error: qmi_error is %d\n", err);
        return false;
    }
    // An accepted reply with no card entries counts as a failure too, which is what makes reading
    // card_info[0] below valid.
    if (resp.resp.result != QMI_RESULT_SUCCESS_V01 || !resp.card_status_valid || resp.card_status.card_info_len == 0) {
        ZT_LOG(ZT_OL_LOG_ERROR, "qmi_card_status_resp result=%d, qmi_card_status_resp error=%d\n", resp.resp.result,
               resp.resp.error);
        return false;
    }
    // The entry is copied out because resp lives only until this function returns. On the failure
    // paths above, card is left as the caller passed it.
    card = resp.card_status.card_info[0];
    return true;
}

/* PIN1 of the first application, or null (no application reported). */
const uim_app_info_type_v01 *first_app(const uim_card_info_type_v01 &card) {
    return card.app_info_len > 0 ? &card.app_info[0] : nullptr;
}

// Busy means the card is present but its first application is only detected so far. Callers test
// this before reading the PIN1 state. With no application it gives false, leaving that case to the
// caller's own null check.
bool busy(const uim_card_info_type_v01 &card) {
    const uim_app_info_type_v01 *app = first_app(card);
    return card.card_state == UIM_CARD_STATE_PRESENT_V01 && app && app->app_state == UIM_APP_STATE_DETECTED_V01;
}

// Gives 1 for too long, -1 for too short and 0 for an accepted length. Only the length is judged,
// so characters other than digits pass.
int pin_length_error(const char *pin) {
    // Scanning stops after nine characters, one more than the maximum, which is enough to tell 8
    // from too long without running through a very long string. A 12-character PIN gives n = 9 and
    // so returns 1.
    size_t n = strnlen(pin, kPinMax + 1);
    if (n > kPinMax)
        return 1;
    return n < kPinMin ? -1 : 0;
}

// Null-tolerant form for the pair check, where too long and too short share one message.
bool pin_ok(const char *pin) { return pin && pin_length_error(pin) == 0; }

/* One PIN value into a request field. */
template <size_t N> void put_pin(char (&dst)[N], uint32_t &len, const char *pin) {
    // N is deduced from the request's own array, so the copy cannot exceed it. No terminator is
    // written when the value fills the array; the separate length tells the modem where it ends.
    // For "1234", len becomes 4.
    len = static_cast<uint32_t>(strnlen(pin, N));
    std::memcpy(dst, pin, len);
}

/* Sends a PIN request; 0 or -1 with the operation's message. */
int pin_request(unsigned msg_id, void *req, unsigned req_len, const char *what) {
    uim_verify_pin_resp_msg_v01 resp{}; /* the four PIN responses share this layout */
    int err = zt_qmi_request(QMI_SVC_UIM, msg_id, req, req_len, &resp, sizeof(resp));
    if (err != QMI_NO_ERR) {
        ZT_LOG(ZT_OL_LOG_ERROR, "%s error: qmi_error is %d\n", what, err);
        return -1;
    }
    if (resp.resp.result != QMI_RESULT_SUCCESS_V01) {
        ZT_LOG(ZT_OL_LOG_ERROR, "%s error: qmi_error is %d\n", what, resp.resp.error);
        return -1;
    }
    return 0;
}

// Used where one PIN is given, with separate messages for null, too long and too short. The null
// test has to come first because the length check reads the string.
int check_single_pin(const char *pin) {
    if (!pin) {
        ZT_LOG(ZT_OL_LOG_ERROR, "param error pin is null.");
        return -1;
    }
    int e = pin_length_error(pin);
    if (e > 0)
        ZT_LOG(ZT_OL_LOG_ERROR, "param error pin code is too long.");
    else if (e < 0)
        ZT_LOG(ZT_OL_LOG_ERROR, "param error pin code is too short.");
    return e == 0 ? 0 : -1;
}

/* Two codes of 4..8 characters each; 0, or -1 with the message of the first fault. */
int check_pin_pair(const char *a, const char *b, const char *null_msg, const char *a_msg, const char *b_msg) {
    // The first fault found decides the message, so null is tested before either string is read.
    // With a = "12" and b = "123456789", both are wrong but only a_msg is logged.
    const char *msg = nullptr;
    if (!a || !b)
        msg = null_msg;
    else if (!pin_ok(a))
        msg = a_msg;
    else if (!pin_ok(b))
        msg = b_msg;
    if (msg)
        ZT_LOG(ZT_OL_LOG_ERROR, "%s", msg);
    return msg ? -1 : 0;
}

// Shared body of ZT_SIM_Lock and ZT_SIM_Unlock, which differ only in op. PIN1 has to be supplied
// for disabling the check as well as for enabling it.
int set_protection(const char *pin, uint8_t op) {
    if (check_single_pin(pin) != 0)
        return -1;
    uim_set_pin_protection_req_msg_v01 req{};
    req.session_information.session_type = UIM_SESSION_TYPE_PRIMARY_GW_V01;
    req.set_pin_protection.pin_id = UIM_PIN_ID_PIN_1_V01;
    req.set_pin_protection.pin_operation = op;
    put_pin(req.set_pin_protection.pin_value, req.set_pin_protection.pin_value_len, pin);
    return pin_request(QMI_UIM_SET_PIN_PROTECTION_REQ_V01, &req, sizeof(req), "set_pin_protection");
}

/* Retries of PIN1 (puk = false) or PUK1. */
int tries(bool puk) {
    uim_card_info_type_v01 card{};
    if (!card_status(card))
        return -1;
    // The order matters for the message: absence and busy are reported as such before the missing
    // or unknown PIN state, which would otherwise cover them both.
    if (card.card_state == UIM_CARD_STATE_ABSENT_V01) {
        ZT_LOG(ZT_OL_LOG_ERROR, "sim not found.");
        return -1;
    }
    if (busy(card)) {
        ZT_LOG(ZT_OL_LOG_ERROR, "sim busy.");
        return -1;
    }
    const uim_app_info_type_v01 *app = first_app(card);
    if (!app || app->pin1.pin_state == UIM_PIN_STATE_UNKNOWN_V01) {
        ZT_LOG(ZT_OL_LOG_ERROR, "sim unknown.");
        return -1;
    }
    return puk ? app->pin1.puk_retries : app->pin1.pin_retries;
}

} // namespace

extern "C" {

int ZT_SIM_GetICCID(char *iccid, int iccidLen) {
    if (!iccid) {
        ZT_LOG(ZT_OL_LOG_ERROR, "parameter error. iccid is null.");
        return -1;
    }
    if (iccidLen <= 0)
        return -1;
    static const uint8_t path[] = {0x00, 0x3F};
    uint8_t content[QMI_UIM_CONTENT_TRANSPARENT_MAX_V01];
    // This file is read in the card session of slot 1, unlike the IMSI, which is read in the
    // primary session.
    int len = read_file(0x2FE2, path, sizeof(path), UIM_SESSION_TYPE_CARD_ON_SLOT_1_V01, content);
    if (len < 0)
        return -1;
    // Filling with zeros up front terminates the text wherever the loop stops. Since this follows
    // the read, a failed read leaves the caller's buffer untouched.
    std::memset(iccid, 0, static_cast<size_t>(iccidLen));
    int out = 0;
    // Each byte holds two digits with the low nibble first, and a 0xFF byte ends the number. Bytes
    // 0x98 0x10 give "8901". A lone F nibble is not filtered here: 0xF9 gives "9F".
    for (int i = 0; i < len && content[i] != 0xFF; ++i) {
        const uint8_t digits[2] = {static_cast<uint8_t>(content[i] & 0x0F), static_cast<uint8_t>(content[i] >> 4)};
        for (uint8_t d : digits) {
            // One byte is kept for the terminator. A short buffer yields a truncated number and
            // still returns 0: with iccidLen 4 the example above gives "890".
            if (out >= iccidLen - 1)
                return 0;
            iccid[out++] = nibble_char(d);
        }
    }
    return 0;
}

int ZT_SIM_GetIMSI(char *imsi, int imsiLen) {
    if (!imsi) {
        ZT_LOG(ZT_OL_LOG_ERROR, "parameter error. imsi is null.");
        return -1;
    }
    if (imsiLen <= 0)
        return -1;
    static const uint8_t path[] = {0x00, 0x3F, 0xFF, 0x7F};
    uint8_t content[QMI_UIM_CONTENT_TRANSPARENT_MAX_V01];
    int len = read_file(0x6F07, path, sizeof(path), UIM_SESSION_TYPE_PRIMARY_GW_V01, content);
    // At least the leading length byte must be present, because content[0] is read below.
    if (len < 1)
        return -1;
    std::memset(imsi, 0, static_cast<size_t>(imsiLen));
    // The first byte states how many bytes follow, and it is capped at what was actually read. If
    // it says 8 but len is 6, only 5 bytes are decoded.
    int imsi_bytes = content[0] < len - 1 ? content[0] : len - 1;
    int out = 0;
    for (int i = 1; i <= imsi_bytes && content[i] != 0xFF; ++i) {
        uint8_t lo = content[i] & 0x0F, hi = content[i] >> 4;
        /* The first byte's low nibble is the identity type, not a digit. */
        const uint8_t digits[2] = {lo, hi};
        // Bytes 0x49 0x06 after the length byte give "460": the 9 is skipped, then come 4, 6 and
        // 0. A nibble of F is filler and ends the number, as does a full buffer.
        for (int k = (i == 1 ? 1 : 0); k < 2; ++k) {
            if (digits[k] == 0x0F || out >= imsiLen - 1)
                return 0;
            imsi[out++] = nibble_char(digits[k]);
        }
    }
    return 0;
}

// The QMI card status decides when it can; the AT query further down runs only if that leaves the
// state unknown. A failed status request returns at once without trying AT.
E_ZT_SIM_STATES_T ZT_SIM_GetState(void) {
    uim_card_info_type_v01 card{};
    if (!card_status(card))
        return E_ZT_SIM_STAT_UNKNOWN;
    E_ZT_SIM_STATES_T state = E_ZT_SIM_STAT_UNKNOWN;
    const uim_app_info_type_v01 *app = first_app(card);
    if (card.card_state == UIM_CARD_STATE_ABSENT_V01) {
        state = E_ZT_SIM_STAT_NOT_INSERTED;
    } else if (busy(card)) {
        state = E_ZT_SIM_STAT_BUSY;
    } else if (app) {
        // An enabled PIN that is already verified and a disabled PIN are both ready, but are
        // reported as different states. Values not listed keep UNKNOWN and so reach the AT query.
        switch (app->pin1.pin_state) {
        case UIM_PIN_STATE_ENABLED_NOT_VERIFIED_V01: state = E_ZT_SIM_STAT_PIN_REQ; break;
        case UIM_PIN_STATE_ENABLED_VERIFIED_V01: state = E_ZT_SIM_STAT_READY_PIN; break;
        case UIM_PIN_STATE_DISABLED_V01: state = E_ZT_SIM_STAT_READY; break;
        case UIM_PIN_STATE_BLOCKED_V01: state = E_ZT_SIM_STAT_PUK_REQ; break;
        case UIM_PIN_STATE_PERMANENTLY_BLOCKED_V01: state = E_ZT_SIM_STAT_BLOCKED; break;
        default: break;
        }
    }
    if (state != E_ZT_SIM_STAT_UNKNOWN)
        return state;
    char resp[ZT_AT_RESP_LEN] = {};
    if (zt_at_exchange("AT+CPIN?", resp, ZT_AT_SIM) != 0) {
        ZT_LOG(ZT_OL_LOG_NOTICE, "sim status AT calibration failure.");
        return state;
    }
    // Only these two error texts refine the result. Any other reply, including a normal one,
    // leaves UNKNOWN.
    if (std::strstr(resp, "+CME ERROR: SIM not inserted"))
        return E_ZT_SIM_STAT_NOT_INSERTED;
    if (std::strstr(resp, "+CME ERROR: SIM busy"))
        return E_ZT_SIM_STAT_BUSY;
    return state;
}

// Sends the PIN to the card, so a well-formed but wrong PIN uses up one of the PIN1 retries that
// ZT_SIM_GetPINTriesCnt reports.
int ZT_SIM_VerifyPIN(const char *pin) {
    if (check_single_pin(pin) != 0)
        return -1;
    uim_verify_pin_req_msg_v01 req{};
    req.session_information.session_type = UIM_SESSION_TYPE_PRIMARY_GW_V01;
    req.verify_pin.pin_id = UIM_PIN_ID_PIN_1_V01;
    put_pin(req.verify_pin.pin_value, req.verify_pin.pin_value_len, pin);
    return pin_request(QMI_UIM_VERIFY_PIN_REQ_V01, &req, sizeof(req), "usr_verify_pin");
}

int ZT_SIM_ChangePIN(const char *old_pin, const char *new_pin) {
    if (check_pin_pair(old_pin, new_pin, "param error old_pin or new_pin is null.",
                       "param error old_pin code is too long or too short.",
                       "param error new_pin code is too long or too short.") != 0)
        return -1;
    uim_change_pin_req_msg_v01 req{};
    req.session_information.session_type = UIM_SESSION_TYPE_PRIMARY_GW_V01;
    req.change_pin.pin_id = UIM_PIN_ID_PIN_1_V01;
    put_pin(req.change_pin.old_pin_value, req.change_pin.old_pin_value_len, old_pin);
    put_pin(req.change_pin.new_pin_value, req.change_pin.new_pin_value_len, new_pin);
    return pin_request(QMI_UIM_CHANGE_PIN_REQ_V01, &req, sizeof(req), "change_pin_code");
}

int ZT_SIM_Unlock(const char *pin) { return set_protection(pin, UIM_PIN_OPERATION_DISABLE_V01); }
int ZT_SIM_Lock(const char *pin) { return set_protection(pin, UIM_PIN_OPERATION_ENABLE_V01); }

// The PUK goes through the same 4 to 8 length check as a PIN, and the new PIN replaces the blocked
// one in the same request.
int ZT_SIM_Unblock(const char *puk, const char *newpin) {
    if (check_pin_pair(puk, newpin, "param error puk or newpin is null.",
                       "param error puk code is too long or too short.",
                       "param error newpin code is too long or too short.") != 0)
        return -1;
    uim_unblock_pin_req_msg_v01 req{};
    req.session_information.session_type = UIM_SESSION_TYPE_PRIMARY_GW_V01;
    req.unblock_pin.pin_id = UIM_PIN_ID_PIN_1_V01;
    put_pin(req.unblock_pin.puk_value, req.unblock_pin.puk_value_len, puk);
    put_pin(req.unblock_pin.new_pin_value, req.unblock_pin.new_pin_value_len, newpin);
    return pin_request(QMI_UIM_UNBLOCK_PIN_REQ_V01, &req, sizeof(req), "verify_puk_and_set_pin");
}

int ZT_SIM_GetPINTriesCnt(void) { return tries(false); }
int ZT_SIM_GetPUKTriesCnt(void) { return tries(true); }

// The caller must pass exactly num arguments of type const char *, since a variadic function
// cannot check their number or type. The allowed count is 1 to 10.
int ZT_SIM_Operator_Lock(int num, ...) {
    if (num < 1 || num > 10) {
        ZT_LOG(ZT_OL_LOG_ERROR, "param is null.");
        return -1;
    }
    std::string list;
    va_list ap;
    va_start(ap, num);
    bool bad = false;
    for (int i = 0; i < num; ++i) {
        const char *code = va_arg(ap, const char *);
        if (!code) {
            bad = true;
            // Leaves the loop rather than the function, so that va_end still runs before the error
            // return.
            break;
        }
        if (i)
            list += ',';
        list += code;
    }
    va_end(ap);
    if (bad) {
        ZT_LOG(ZT_OL_LOG_ERROR, "param is null.");
        return -1;
    }
    // The codes share one quoted, comma-separated argument. With num = 2 and codes "46000" and
    // "46001" the command is AT+SIMLOCKCFG=1,"46000,46001".
    std::string cmd = "AT+SIMLOCKCFG=1,\"" + list + "\"";
    char resp[ZT_AT_RESP_LEN] = {};
    // A completed exchange is not enough: the reply must also contain OK before the lock is
    // reported as set.
    if (zt_at_exchange(cmd.c_str(), resp, ZT_AT_SIM) != 0 || !std::strstr(resp, "OK")) {
        ZT_LOG(ZT_OL_LOG_ERROR, "at response error.");
        return -1;
    }
    return 0;
}

int ZT_SIM_Operator_Unlock(void) {
    char resp[ZT_AT_RESP_LEN] = {};
    if (zt_at_exchange("AT+SIMLOCKCFG=0", resp, ZT_AT_SIM) != 0 || !std::strstr(resp, "OK")) {
        ZT_LOG(ZT_OL_LOG_ERROR, "at response error.");
        return -1;
    }
    return 0;
}

int ZT_SIM_Get_Operator_Lockstate(int *state) {
    if (!state) {
        ZT_LOG(ZT_OL_LOG_ERROR, "param error, state is null.");
        return -1;
    }
    char resp[ZT_AT_RESP_LEN] = {};
    if (zt_at_exchange("AT+SIMLOCKSTATE?", resp, ZT_AT_SIM) != 0) {
        ZT_LOG(ZT_OL_LOG_ERROR, "at response error.");
        return -1;
    }
    const char *p = std::strstr(resp, "+SIMLOCKSTATE:");
    if (!p) {
        ZT_LOG(ZT_OL_LOG_ERROR, "at parsing error, not found string \"+simlockstate\"");
        return -1;
    }
    // The search continues behind the prefix, so only the reported value is examined. It yields 0
    // for unlocked and 1 for locked; with any other text *state is not written.
    p += std::strlen("+SIMLOCKSTATE:");
    if (std::strstr(p, "UNLOCK")) {
        *state = 0;
    } else if (std::strstr(p, "VALID SIM")) {
        *state = 1;
    } else {
        ZT_LOG(ZT_OL_LOG_ERROR, "response analyse error.");
        return -1;
    }
    return 0;
}

int ZT_SIM_GetNumber(char *number, int numberLen) {
    if (!number) {
        ZT_LOG(ZT_OL_LOG_ERROR, "param error, number is null.");
        return -1;
    }
    if (numberLen <= 0)
        return -1;
    char resp[ZT_AT_RESP_LEN] = {};
    if (zt_at_exchange("AT+CNUM", resp, ZT_AT_SIM) != 0) {
        ZT_LOG(ZT_OL_LOG_ERROR, "at response error.");
        return -1;
    }
    std::memset(number, 0, static_cast<size_t>(numberLen));
    const char *comma = std::strchr(resp, ',');
    // Without a comma, or with nothing after it, no number is reported, and the result is an empty
    // string with return value 0. The test also keeps comma + 2 within the string.
    if (!comma || !comma[1])
        return 0;
    // Skips the comma and the opening quote. From +CNUM: ,"12345",129 the copy starts at 1 and
    // stops at the closing quote, giving "12345". With numberLen 4 it would be cut to "123".
    const char *p = comma + 2;
    for (int i = 0; i < numberLen - 1 && p[i] && p[i] != '"'; ++i)
        number[i] = p[i];
    return 0;
}

} // extern "C"
