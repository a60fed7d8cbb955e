/* Field codec of the stand-in's QMI messages (field names in docs/modem-sim.md). */
#include "platform/host/qmi/qmi_codec.h"

#include <cstring>
#include <string>

#include "platform/host/qmi/qmi_msgs.h"

namespace qmi_codec {
namespace {

using modem_wire::Line;
using modem_wire::Writer;

// Copies at most N - 1 characters and adds the terminator, so longer text is cut: 40 characters
// into the 33-byte esn array leave 32 plus the terminator.
template <size_t N> void put_text(char (&dst)[N], const std::string &src) {
    size_t n = src.size() < N - 1 ? src.size() : N - 1;
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}
// Decodes hex into a fixed array and returns the number of bytes stored, not the number received:
// 300 bytes for the 256-byte content array store and return 256. Bytes past the count are left as
// they were.
template <size_t N> uint32_t put_bytes(uint8_t (&dst)[N], const std::string &hex) {
    auto bytes = modem_wire::from_hex(hex);
    size_t n = bytes.size() < N ? bytes.size() : N;
    // An empty vector may have a null data pointer, which memcpy must not be given.
    if (n)
        std::memcpy(dst, bytes.data(), n);
    return static_cast<uint32_t>(n);
}
// PIN arrays carry no terminator, so the length decides where the text ends. It is capped at the
// array size: a length of 4 gives 4 characters, a length of 12 gives 8.
std::string pin_text(const char *v, uint32_t len) {
    return std::string(v, len < QMI_UIM_PIN_MAX_V01 ? len : QMI_UIM_PIN_MAX_V01);
}

void dec_serial(const Line &l, void *p) {
    auto *r = static_cast<dms_get_device_serial_numbers_resp_msg_v01 *>(p);
    // The assignment inside the condition is intended: it records whether the field came and tests
    // it in one step. An absent field keeps the zeros that qmi_client_send_msg_sync put there. The
    // other decoders use the same pattern.
    if ((r->esn_valid = l.has("esn")))
        put_text(r->esn, l.str("esn"));
    if ((r->imei_valid = l.has("imei")))
        put_text(r->imei, l.str("imei"));
    if ((r->meid_valid = l.has("meid")))
        put_text(r->meid, l.str("meid"));
}
void dec_sw(const Line &l, void *p) {
    put_text(static_cast<dms_get_sw_version_resp_msg_v01 *>(p)->sw_version, l.str("sw"));
}

void enc_sig(const void *p, Writer &w) {
    auto *q = static_cast<const nas_get_signal_strength_req_msg_v01 *>(p);
    // Without the flag the mask is left off the line altogether, which differs from sending a mask
    // of 0.
    if (q->request_mask_valid)
        w.field("mask", static_cast<int>(q->request_mask));
}
void dec_sig(const Line &l, void *p) {
    auto *r = static_cast<nas_get_signal_strength_resp_msg_v01 *>(p);
    // Strength and radio interface have no valid flag and are written on every call. The cast
    // keeps 8 bits, so the value must lie within -128 to 127, as -75 does.
    r->signal_strength.sig_strength = static_cast<int8_t>(l.num("rssi"));
    r->signal_strength.radio_if = static_cast<uint8_t>(l.num("radio_if"));
    if ((r->rsrp_valid = l.has("rsrp")))
        r->rsrp = static_cast<int16_t>(l.num("rsrp"));
    if ((r->error_rate_valid = l.has("ber")))
        r->error_rate = static_cast<uint16_t>(l.num("ber"));
}

/* Serving system: shared by the response and the indication. */
void dec_serving_fields(const Line &l, nas_serving_system_type_v01 &ss, uint8_t &roam_valid, uint8_t &roam,
                        uint8_t &plmn_valid, nas_plmn_type_v01 &plmn, uint8_t &pcs_valid, uint8_t &pcs) {
    ss.registration_state = static_cast<uint8_t>(l.num("reg"));
    ss.cs_attach_state = static_cast<uint8_t>(l.num("cs"));
    ss.ps_attach_state = static_cast<uint8_t>(l.num("ps"));
    // At most one radio interface is reported, in slot 0. Readers must use the length, because the
    // slot is written even when the field is missing.
    ss.radio_if_len = l.has("radio_if") ? 1 : 0;
    ss.radio_if[0] = static_cast<uint8_t>(l.num("radio_if"));
    if ((roam_valid = l.has("roam")))
        roam = static_cast<uint8_t>(l.num("roam"));
    // The country code stands for the whole network group: without "mcc", the network code and
    // name are ignored even if the line has them.
    if ((plmn_valid = l.has("mcc"))) {
        plmn.mobile_country_code = static_cast<uint16_t>(l.num("mcc"));
        plmn.mobile_network_code = static_cast<uint16_t>(l.num("mnc"));
        put_text(plmn.network_description, l.str("name"));
    }
    // Tells how many digits the numeric network code stands for, since a value of 1 could be 01 or
    // 001.
    if ((pcs_valid = l.has("mnc3")))
        pcs = static_cast<uint8_t>(l.num("mnc3"));
}
void dec_serving(const Line &l, void *p) {
    auto *r = static_cast<nas_get_serving_system_resp_msg_v01 *>(p);
    dec_serving_fields(l, r->serving_system, r->roaming_indicator_valid, r->roaming_indicator, r->current_plmn_valid,
                       r->current_plmn, r->mnc_includes_pcs_digit_valid, r->mnc_includes_pcs_digit);
}
void dec_cell(const Line &l, void *p) {
    auto *r = static_cast<nas_get_cell_location_info_resp_msg_v01 *>(p);
    // When "lte" is 0 the rest of the line is not read and the cell structure stays as the caller
    // cleared it.
    if (!(r->lte_intra_valid = l.num("lte") != 0))
        return;
    auto &li = r->lte_intra;
    auto plmn = modem_wire::from_hex(l.str("plmn"));
    // Copies no more than the three bytes the array holds; a shorter value leaves the remaining
    // bytes at zero.
    for (size_t i = 0; i < 3 && i < plmn.size(); ++i)
        li.plmn[i] = plmn[i];
    li.tac = static_cast<uint16_t>(l.num("tac"));
    li.global_cell_id = static_cast<uint32_t>(l.num("gci"));
    li.earfcn = static_cast<uint16_t>(l.num("earfcn"));
    li.serving_cell_id = static_cast<uint16_t>(l.num("pci"));
    /* Neighbours: "pci:rsrq:rsrp:rssi" entries joined with ','. */
    std::string ngbr = l.str("ngbr");
    size_t pos = 0;
    // cells_len is both the count and the next free slot. It must be 0 on entry, which the
    // caller's memset provides; entries after the eighth stored cell are dropped.
    while (pos < ngbr.size() && li.cells_len < NAS_MAX_LTE_NGBR_NUM_CELLS_V01) {
        // For "12:-110:-950:-650,13:-120:-990:-700" the first comma is at 17, so the first entry
        // is characters 0 to 16 and the next search starts at 18. The last entry ends at the
        // string's size, and the step past it ends the loop.
        size_t end = ngbr.find(',', pos);
        if (end == std::string::npos)
            end = ngbr.size();
        int pci = 0, rsrq = 0, rsrp = 0, rssi = 0;
        // An entry that does not yield all four numbers is skipped without using a slot, so stored
        // cells stay contiguous.
        if (std::sscanf(ngbr.substr(pos, end - pos).c_str(), "%d:%d:%d:%d", &pci, &rsrq, &rsrp, &rssi) == 4) {
            auto &c = li.cells[li.cells_len++];
            c.pci = static_cast<uint16_t>(pci);
            c.rsrq = static_cast<int16_t>(rsrq);
            c.rsrp = static_cast<int16_t>(rsrp);
            c.rssi = static_cast<int16_t>(rssi);
        }
        pos = end + 1;
    }
}
void dec_sysinfo(const Line &l, void *p) {
    auto *r = static_cast<nas_get_sys_info_resp_msg_v01 *>(p);
    if ((r->sys_mode_valid = l.has("mode")))
        r->sys_mode = static_cast<uint8_t>(l.num("mode"));
    r->srv_status = static_cast<uint8_t>(l.num("srv"));
    // The value is copied unchanged. In this message 1 means roaming, whereas the serving-system
    // message reads the same wire name with 0 as roaming, so each line must carry its own
    // message's sense.
    if ((r->roam_status_valid = l.has("roam")))
        r->roam_status = static_cast<uint8_t>(l.num("roam"));
}

void enc_read(const void *p, Writer &w) {
    auto *q = static_cast<const uim_read_transparent_req_msg_v01 *>(p);
    char id[8];
    // Four upper-case digits with leading zeros: 0x2FE2 becomes "2FE2". A 16-bit identifier needs
    // 5 bytes with its terminator, so it fits in the buffer.
    std::snprintf(id, sizeof(id), "%04X", q->file_id.file_id);
    w.field("file", id);
    // Caps the caller's length at the array size, so a wrong path_len cannot make to_hex read past
    // the path. The bytes go out in their stored order.
    uint32_t n = q->file_id.path_len < QMI_UIM_PATH_MAX_V01 ? q->file_id.path_len : QMI_UIM_PATH_MAX_V01;
    w.field("path", modem_wire::to_hex(q->file_id.path, n));
}
void dec_read(const Line &l, void *p) {
    auto *r = static_cast<uim_read_transparent_resp_msg_v01 *>(p);
    // content_len is the stored count from put_bytes, so it stays within the content array even
    // when the file is longer.
    if ((r->read_result_valid = l.has("content")))
        r->read_result.content_len = put_bytes(r->read_result.content, l.str("content"));
}
void dec_retries(const Line &l, uim_pin_retries_v01 &r) {
    // One flag covers both counters: "verify_left" decides, and "unblock_left" is read only along
    // with it.
    if ((r.retries_left_valid = l.has("verify_left"))) {
        r.retries_left.verify_left = static_cast<uint8_t>(l.num("verify_left"));
        r.retries_left.unblock_left = static_cast<uint8_t>(l.num("unblock_left"));
    }
}
// The op field takes the UIM_PIN_OPERATION values, 0 to disable and 1 to enable. The PIN itself is
// needed in both cases and goes out as plain text.
void enc_protect(const void *p, Writer &w) {
    auto &q = static_cast<const uim_set_pin_protection_req_msg_v01 *>(p)->set_pin_protection;
    w.field("pin_id", q.pin_id).field("op", q.pin_operation).field("pin", pin_text(q.pin_value, q.pin_value_len));
}
void enc_verify(const void *p, Writer &w) {
    auto &q = static_cast<const uim_verify_pin_req_msg_v01 *>(p)->verify_pin;
    w.field("pin_id", q.pin_id).field("pin", pin_text(q.pin_value, q.pin_value_len));
}
// Sends the unblocking code and the replacement PIN, each cut by its own length field.
void enc_unblock(const void *p, Writer &w) {
    auto &q = static_cast<const uim_unblock_pin_req_msg_v01 *>(p)->unblock_pin;
    w.field("pin_id", q.pin_id)
        .field("puk", pin_text(q.puk_value, q.puk_value_len))
        .field("new", pin_text(q.new_pin_value, q.new_pin_value_len));
}
void enc_change(const void *p, Writer &w) {
    auto &q = static_cast<const uim_change_pin_req_msg_v01 *>(p)->change_pin;
    w.field("pin_id", q.pin_id)
        .field("old", pin_text(q.old_pin_value, q.old_pin_value_len))
        .field("new", pin_text(q.new_pin_value, q.new_pin_value_len));
}
/* All four PIN responses share their layout. */
void dec_pin(const Line &l, void *p) { dec_retries(l, static_cast<uim_verify_pin_resp_msg_v01 *>(p)->retries); }
// Fills one card with at most one application, nested by presence: no "card" field leaves the
// status invalid, and no "app_state" leaves a card with zero applications. Readers must therefore
// check the flag, then card_info_len, then app_info_len.
void dec_card(const Line &l, void *p) {
    auto *r = static_cast<uim_get_card_status_resp_msg_v01 *>(p);
    if (!(r->card_status_valid = l.has("card")))
        return;
    r->card_status.card_info_len = 1;
    auto &c = r->card_status.card_info[0];
    c.card_state = static_cast<uint8_t>(l.num("card"));
    c.error_code = static_cast<uint8_t>(l.num("err"));
    if (!l.has("app_state"))
        return;
    c.app_info_len = 1;
    auto &a = c.app_info[0];
    // A line that gives an application state but no type is taken as a USIM.
    a.app_type = static_cast<uint8_t>(l.num("app_type", UIM_APP_TYPE_USIM_V01));
    a.app_state = static_cast<uint8_t>(l.num("app_state"));
    a.pin1.pin_state = static_cast<uint8_t>(l.num("pin1"));
    a.pin1.pin_retries = static_cast<uint8_t>(l.num("pin1_retries"));
    a.pin1.puk_retries = static_cast<uint8_t>(l.num("puk1_retries"));
}

// Writes the type and index pair that names a profile, shared by the modify, delete and
// get-settings requests so that they use the same wire names.
void put_profile(const wds_profile_identifier_type_v01 &id, Writer &w) {
    w.field("type", id.profile_type).field("index", id.profile_index);
}
// Takes the flag and code by reference because the WDS responses hold them at different offsets.
void dec_ext(const Line &l, uint8_t &valid, uint16_t &code) {
    if ((valid = l.has("ext")))
        code = static_cast<uint16_t>(l.num("ext"));
}
void enc_create(const void *p, Writer &w) {
    auto *q = static_cast<const wds_create_profile_req_msg_v01 *>(p);
    w.field("type", q->profile_type);
    // Both settings go out only when flagged. A flagged pdp_type of 0 is a real value, IPv4, so
    // the flag and not the value has to be tested.
    if (q->pdp_context_number_valid)
        w.field("ctx", q->pdp_context_number);
    if (q->pdp_type_valid)
        w.field("pdp", q->pdp_type);
}
void dec_create(const Line &l, void *p) {
    auto *r = static_cast<wds_create_profile_resp_msg_v01 *>(p);
    r->profile.profile_type = static_cast<uint8_t>(l.num("type"));
    r->profile.profile_index = static_cast<uint8_t>(l.num("index"));
    dec_ext(l, r->extended_error_code_valid, r->extended_error_code);
}
// Sends the profile and only the flagged settings, so the line names just what the caller set.
void enc_modify(const void *p, Writer &w) {
    auto *q = static_cast<const wds_modify_profile_settings_req_msg_v01 *>(p);
    put_profile(q->profile, w);
    if (q->apn_name_valid)
        w.field("apn", std::string(q->apn_name, strnlen(q->apn_name, sizeof(q->apn_name))));
    if (q->username_valid)
        w.field("user", std::string(q->username, strnlen(q->username, sizeof(q->username))));
    if (q->password_valid)
        w.field("pass", std::string(q->password, strnlen(q->password, sizeof(q->password))));
    if (q->pdp_type_valid)
        w.field("pdp", q->pdp_type);
}
void dec_modify(const Line &l, void *p) {
    auto *r = static_cast<wds_modify_profile_settings_resp_msg_v01 *>(p);
    dec_ext(l, r->extended_error_code_valid, r->extended_error_code);
}
void enc_profile_only(const void *p, Writer &w) {
    /* Delete and get-settings requests hold only the profile identifier. */
    put_profile(static_cast<const wds_delete_profile_req_msg_v01 *>(p)->profile, w);
}
void dec_delete(const Line &l, void *p) {
    auto *r = static_cast<wds_delete_profile_resp_msg_v01 *>(p);
    dec_ext(l, r->extended_error_code_valid, r->extended_error_code);
}
// Each setting gets its own flag, so a caller can tell a setting the modem did not report from one
// that is empty or 0.
void dec_get_profile(const Line &l, void *p) {
    auto *r = static_cast<wds_get_profile_settings_resp_msg_v01 *>(p);
    if ((r->apn_name_valid = l.has("apn")))
        put_text(r->apn_name, l.str("apn"));
    if ((r->username_valid = l.has("user")))
        put_text(r->username, l.str("user"));
    if ((r->password_valid = l.has("pass")))
        put_text(r->password, l.str("pass"));
    if ((r->pdp_context_number_valid = l.has("ctx")))
        r->pdp_context_number = static_cast<uint8_t>(l.num("ctx"));
    if ((r->pdp_type_valid = l.has("pdp")))
        r->pdp_type = static_cast<uint8_t>(l.num("pdp"));
    dec_ext(l, r->extended_error_code_valid, r->extended_error_code);
}

// Takes the size from the response type, which must be the type the decoder casts to:
// qmi_client_send_msg_sync checks the caller's buffer against this size and clears that many
// bytes.
#define ROW(svc, id, enc, dec, type) {svc, id, enc, dec, sizeof(type)}
// Message ids repeat between services, such as 0x0020 for both NAS signal strength and UIM read,
// so only the pair of service and id identifies a row. A null encoder means the request pointer is
// not read and may be null.
const Codec kCodecs[] = {
    ROW(QMI_SVC_DMS, QMI_DMS_GET_DEVICE_SERIAL_NUMBERS_REQ_V01, nullptr, dec_serial, dms_get_device_serial_numbers_resp_msg_v01),
    ROW(QMI_SVC_DMS, QMI_DMS_GET_SW_VERSION_REQ_V01, nullptr, dec_sw, dms_get_sw_version_resp_msg_v01),
    ROW(QMI_SVC_NAS, QMI_NAS_GET_SIGNAL_STRENGTH_REQ_MSG_V01, enc_sig, dec_sig, nas_get_signal_strength_resp_msg_v01),
    ROW(QMI_SVC_NAS, QMI_NAS_GET_SERVING_SYSTEM_REQ_MSG_V01, nullptr, dec_serving, nas_get_serving_system_resp_msg_v01),
    ROW(QMI_SVC_NAS, QMI_NAS_GET_CELL_LOCATION_INFO_REQ_MSG_V01, nullptr, dec_cell, nas_get_cell_location_info_resp_msg_v01),
    ROW(QMI_SVC_NAS, QMI_NAS_GET_SYS_INFO_REQ_MSG_V01, nullptr, dec_sysinfo, nas_get_sys_info_resp_msg_v01),
    ROW(QMI_SVC_UIM, QMI_UIM_READ_TRANSPARENT_REQ_V01, enc_read, dec_read, uim_read_transparent_resp_msg_v01),
    ROW(QMI_SVC_UIM, QMI_UIM_SET_PIN_PROTECTION_REQ_V01, enc_protect, dec_pin, uim_set_pin_protection_resp_msg_v01),
    ROW(QMI_SVC_UIM, QMI_UIM_VERIFY_PIN_REQ_V01, enc_verify, dec_pin, uim_verify_pin_resp_msg_v01),
    ROW(QMI_SVC_UIM, QMI_UIM_UNBLOCK_PIN_REQ_V01, enc_unblock, dec_pin, uim_unblock_pin_resp_msg_v01),
    ROW(QMI_SVC_UIM, QMI_UIM_CHANGE_PIN_REQ_V01, enc_change, dec_pin, uim_change_pin_resp_msg_v01),
    ROW(QMI_SVC_UIM, QMI_UIM_GET_CARD_STATUS_REQ_V01, nullptr, dec_card, uim_get_card_status_resp_msg_v01),
    ROW(QMI_SVC_WDS, QMI_WDS_CREATE_PROFILE_REQ_V01, enc_create, dec_create, wds_create_profile_resp_msg_v01),
    ROW(QMI_SVC_WDS, QMI_WDS_MODIFY_PROFILE_SETTINGS_REQ_V01, enc_modify, dec_modify, wds_modify_profile_settings_resp_msg_v01),
    ROW(QMI_SVC_WDS, QMI_WDS_DELETE_PROFILE_REQ_V01, enc_profile_only, dec_delete, wds_delete_profile_resp_msg_v01),
    ROW(QMI_SVC_WDS, QMI_WDS_GET_PROFILE_SETTINGS_REQ_V01, enc_profile_only, dec_get_profile, wds_get_profile_settings_resp_msg_v01),
};
#undef ROW

} // namespace

// Scans the table in order and returns the first match, so a second row with the same pair would
// not be reached. The row is static and must not be freed.
const Codec *find(int service, unsigned msg_id) {
    for (const Codec &c : kCodecs)
        if (c.service == service && c.msg_id == msg_id)
            return &c;
    return nullptr;
}

bool decode_indication(int service, unsigned msg_id, const Line &l, void *out, unsigned out_len) {
    // The size is checked before the cast, so a short buffer is left untouched. The serving-system
    // indication is the only one decoded.
    if (service != QMI_SVC_NAS || msg_id != QMI_NAS_SERVING_SYSTEM_IND_MSG_V01 ||
        out_len < sizeof(nas_serving_system_ind_msg_v01))
        return false;
    auto *r = static_cast<nas_serving_system_ind_msg_v01 *>(out);
    // Clears the structure first, because dec_serving_fields leaves the values of absent optional
    // fields unwritten.
    std::memset(r, 0, sizeof(*r));
    dec_serving_fields(l, r->serving_system, r->roaming_indicator_valid, r->roaming_indicator, r->current_plmn_valid,
                       r->current_plmn, r->mnc_includes_pcs_digit_valid, r->mnc_includes_pcs_digit);
    return true;
}

// Returns string literals, so the pointer stays valid and needs no freeing. An unknown number
// gives "none" and not null, which lets callers append the result directly.
const char *service_name(int service) {
    switch (service) {
    case QMI_SVC_DMS: return "dms";
    case QMI_SVC_NAS: return "nas";
    case QMI_SVC_UIM: return "uim";
    case QMI_SVC_WDS: return "wds";
    default: return "none";
    }
}

} // namespace qmi_codec
