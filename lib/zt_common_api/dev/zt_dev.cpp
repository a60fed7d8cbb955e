/*
 * Device identity of the module API. State: dev_info, the serial numbers and the software
 * version read from the modem, under one mutex.
 *
 * Both entries are read once per start of the modem's DMS service: an entry read while the
 * service is up is kept until the service has gone down and come back (a new set-up of the DMS
 * client), and is then read again. The serial numbers are kept once the IMEI is known (an
 * LTE-only modem reports no ESN, so waiting for every text would read them for every call);
 * while the modem is away the last ones read are given.
 */
#include <cstring>
#include <mutex>

#include "lib/zt_common_api/zt_internal.h"

namespace {

constexpr int kText = 34;
struct DevInfo {
    bool initialised = false;
    struct {
        bool valid = false;
        unsigned setup = 0; /* the DMS set-up it was read under */
        char text[kText] = {};
    } sw;
    struct {
        bool valid = false;
        unsigned setup = 0;
        char esn[kText] = {}, imei[kText] = {}, meid[kText] = {};
    } sn;
};
DevInfo dev_info;
std::mutex g_mu;

// The array size is deduced, so this takes real arrays only, not pointers. strncpy adds no
// terminator when the source fills the space, hence the explicit zero: a 40-character text in a
// 34-byte field keeps its first 33.
template <size_t N> void copy_text(char (&dst)[N], const char *src) {
    std::strncpy(dst, src, N - 1);
    dst[N - 1] = '\0';
}

/* Out-copy of at most len characters into a cleared buffer. */
void give(char *out, int len, const char *text) {
    std::memset(out, 0, static_cast<size_t>(len));
    // The length is bounded by len, so a long text is cut. A 15-digit number with len 16 is copied
    // whole and its last byte stays zero from the memset.
    size_t n = strnlen(text, static_cast<size_t>(len));
    std::memcpy(out, text, n < static_cast<size_t>(len) ? n : static_cast<size_t>(len));
}

/* Serial numbers, from the cache or the modem; 0 or -1. */
int load_serials() {
    bool up = zt_qmi_dms_init() == 0;
    std::lock_guard<std::mutex> lk(g_mu);
    if (dev_info.sn.valid && (!up || dev_info.sn.setup == zt_qmi_dms_setups()))
        return 0;
    if (!up) {
        ZT_LOG(ZT_OL_LOG_ERROR, "[DMS]qmi_dms_init failed.");
        return -1;
    }
    dev_info.initialised = true;
    unsigned setup = zt_qmi_dms_setups();
    dms_get_device_serial_numbers_req_msg_v01 req{};
    dms_get_device_serial_numbers_resp_msg_v01 resp{};
    int err = zt_qmi_request(QMI_SVC_DMS, QMI_DMS_GET_DEVICE_SERIAL_NUMBERS_REQ_V01, &req, sizeof(req), &resp,
                             sizeof(resp));
    if (err != QMI_NO_ERR || resp.resp.result != QMI_RESULT_SUCCESS_V01)
        return dev_info.sn.valid ? 0 : -1;
    copy_text(dev_info.sn.esn, resp.esn_valid ? resp.esn : "");
    copy_text(dev_info.sn.imei, resp.imei_valid ? resp.imei : "");
    copy_text(dev_info.sn.meid, resp.meid_valid ? resp.meid : "");
    dev_info.sn.valid = dev_info.sn.imei[0] != '\0';
    dev_info.sn.setup = setup;
    return 0;
}

using PickFn = const char *(*)(const DevInfo &);
int serial_field(char *out, int len, const char *null_msg, PickFn pick) {
    if (!out) {
        ZT_LOG(ZT_OL_LOG_ERROR, "%s", null_msg);
        return -1;
    }
    // load_serials takes and releases g_mu itself. The mutex is not recursive, so it has to run
    // before the lock below. A number the modem did not report comes out as an empty text with
    // result 0.
    if (len <= 0 || load_serials() != 0)
        return -1;
    std::lock_guard<std::mutex> lk(g_mu);
    give(out, len, pick(dev_info));
    return 0;
}

/* AT query: the text after prefix up to CR LF. */
int at_text(const char *cmd, const char *prefix, char *out, int len, const char *null_msg) {
    if (!out) {
        ZT_LOG(ZT_OL_LOG_ERROR, "%s", null_msg);
        return -1;
    }
    if (len <= 0)
        return -1;
    char resp[ZT_AT_RESP_LEN] = {};
    if (zt_at_exchange(cmd, resp, ZT_AT_DEVICE) != 0) {
        ZT_LOG(ZT_OL_LOG_ERROR, "at response error.");
        return -1;
    }
    // The prefixes end in a colon and a space, so an echoed "AT+CGMM" is not taken for the answer.
    // From "+CGMM: ABC" followed by CR LF the caller gets "ABC"; without the CR LF the answer
    // counts as incomplete and fails.
    const char *start = std::strstr(resp, prefix);
    if (!start)
        return -1;
    start += std::strlen(prefix);
    const char *end = std::strstr(start, "\r\n");
    if (!end)
        return -1;
    std::memset(out, 0, static_cast<size_t>(len));
    size_t n = static_cast<size_t>(end - start);
    std::memcpy(out, start, n < static_cast<size_t>(len) ? n : static_cast<size_t>(len));
    return 0;
}

} // namespace

extern "C" {

int ZT_DEV_GetImei(char *imei, int imeiLen) {
    return serial_field(imei, imeiLen, "parameter error:imei is null.",
                        [](const DevInfo &d) -> const char * { return d.sn.imei; });
}
int ZT_DEV_GetMeid(char *meid, int meidLen) {
    return serial_field(meid, meidLen, "parameter error:meid is null.",
                        [](const DevInfo &d) -> const char * { return d.sn.meid; });
}
int ZT_DEV_GetEsn(char *esn, int esnLen) {
    return serial_field(esn, esnLen, "parameter error:esn is null.",
                        [](const DevInfo &d) -> const char * { return d.sn.esn; });
}

int ZT_DEV_GetFirmwareVersion(char *version, int versionLen) {
    if (!version) {
        ZT_LOG(ZT_OL_LOG_ERROR, "parameter error:version is null.");
        return -1;
    }
    if (versionLen <= 0)
        return -1;
    bool up = zt_qmi_dms_init() == 0;
    std::lock_guard<std::mutex> lk(g_mu);
    if (!dev_info.sw.valid || (up && dev_info.sw.setup != zt_qmi_dms_setups())) {
        if (!up) {
            ZT_LOG(ZT_OL_LOG_ERROR, "[DMS]qmi_dms_init failed.");
            return -1;
        }
        unsigned setup = zt_qmi_dms_setups();
        dms_get_sw_version_req_msg_v01 req{};
        dms_get_sw_version_resp_msg_v01 resp{};
        int err = zt_qmi_request(QMI_SVC_DMS, QMI_DMS_GET_SW_VERSION_REQ_V01, &req, sizeof(req), &resp, sizeof(resp));
        if (err != QMI_NO_ERR || resp.resp.result != QMI_RESULT_SUCCESS_V01) {
            ZT_LOG(ZT_OL_LOG_ERROR, "[DMS]qmi get sw_version error:%d", err != QMI_NO_ERR ? err : resp.resp.error);
            if (!dev_info.sw.valid)
                return -1;
        } else {
            copy_text(dev_info.sw.text, resp.sw_version);
            dev_info.sw.valid = dev_info.sw.text[0] != '\0';
            dev_info.sw.setup = setup;
        }
    }
    give(version, versionLen, dev_info.sw.text);
    return 0;
}

int ZT_DEV_GetDeviceModel(char *model, int modelLen) {
    return at_text("AT+CGMM", "+CGMM: ", model, modelLen, "parameter error:model is null.");
}
int ZT_DEV_GetManufacturer(char *mfr, int mfrLen) {
    return at_text("AT+CGMI", "+CGMI: ", mfr, mfrLen, "parameter error:mfr is null.");
}
int ZT_DEV_GetHardwareVersion(char *version, int versionLen) {
    return at_text("AT+SFHW", "HardwareVersion: ", version, versionLen, "parameter error:version is null.");
}

} // extern "C"
