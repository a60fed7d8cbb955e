/*
 * Identity queries over the module API (IMEI, ICCID, IMSI, serving cell, MCC/MNC), the modem
 * record and the identity file /iot/conf/sn_list.txt.
 *
 * State: modem_info (serial number text and three status bytes) under its own mutex, written
 * by load_sn_info at start-up and read by the link handlers.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "cellular/cellular_internal.h"
#include "cellular/identity.h"
#include "core/entry.h"
#include "core/files.h"
#include "core/log.h"
#include "lib/zt_common_api/zt_common_api.h"
#include "links/ble_link.h"
#include "platform/host/os/iot_os.h"

namespace {

// Gathers the module's identity from the vendor API and the AT channel and hands it on as text,
// numbers or packed bytes. The getters read into zeroed local buffers, check the length and copy
// out only a plausible result, so a return of 0 leaves the caller's buffer as it was. load_sn_info
// ties them together at start-up: it queries each item, stores the serial number in the shared
// record and writes one line to the identity file. get_modem_info later reads that record under
// the same mutex.
uint8_t modem_info[MODEM_INFO_LEN] = {};
std::mutex g_modem_info_mu;

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

/* Appends text and a ';' to the line when the item is longer than 5 characters. */
void add_field(char *line, size_t size, const char *item, int len) {
    size_t used = std::strlen(line);
    // A missing item still gets its separator, so later fields keep their position: without ICCID
    // and serial number the line starts ";;" and the IMEI remains the third field.
    if (len > 5)
        std::snprintf(line + used, size - used, "%s;", item);
    else
        std::snprintf(line + used, size - used, ";");
}

} // namespace

extern "C" {

int get_imei(char *out) {
    char imei[20] = {};
    // The API is told one byte less than the buffer holds, so the last zero byte survives and
    // strlen stays in bounds.
    ZT_DEV_GetImei(imei, sizeof(imei) - 1);
    int len = static_cast<int>(std::strlen(imei));
    if (len <= 10 || !out)
        return 0;
    std::memcpy(out, imei, static_cast<size_t>(len) + 1);
    return len;
}

int get_iccid(char *out) {
    char iccid[32] = {};
    ZT_SIM_GetICCID(iccid, sizeof(iccid));
    int len = static_cast<int>(std::strlen(iccid));
    // The upper limit of 29 plus the terminator makes 30 bytes, the size callers must provide.
    if (len < 11 || len > 29 || !out)
        return 0;
    std::memcpy(out, iccid, static_cast<size_t>(len) + 1);
    return len;
}

int get_imsi(char *out) {
    if (!out)
        return 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Sleeps only between tries, so a SIM that does not answer costs two seconds of waiting on
        // the calling thread.
        if (attempt)
            iot_sleep(1);
        char imsi[20] = {};
        ZT_SIM_GetIMSI(imsi, sizeof(imsi));
        int len = static_cast<int>(std::strlen(imsi));
        if (len > 10) {
            std::memcpy(out, imsi, static_cast<size_t>(len) + 1);
            return len;
        }
    }
    return 0;
}

void load_imei(void) {
    for (int i = 0; i < 3; ++i) {
        char imei[20] = {};
        // get_imei returns either 0 or more than 10, so this means success. The longest verb is 9
        // + 19 characters and fits in 40 bytes.
        if (get_imei(imei) > 5) {
            char verb[40];
            std::snprintf(verb, sizeof(verb), "set_imei_%s", imei);
            execute_command(verb);
            return;
        }
    }
}

int get_lte_cellinfo(int *mcc, int *mnc, int *cell_id, int *lac, int *rssi) {
    if (!mcc || !mnc || !cell_id || !lac || !rssi)
        return 0;
    zt_cellinfo_s_type cell;
    std::memset(&cell, 0, sizeof(cell));
    if (ZT_NW_GetCurrCellInfo(&cell) != 0)
        return 0;
    *mcc = static_cast<int>(std::strtol(cell.mcc, nullptr, 10));
    *mnc = static_cast<int>(std::strtol(cell.mnc, nullptr, 10));
    *cell_id = cell.cell_id;
    *lac = cell.lac_id;
    *rssi = cell.csq_rssi;
    return 1;
}

// The texts are read in base 10, so a leading zero is dropped and not taken as octal: MNC "08"
// becomes 8 and "01" becomes 1.
int get_lte_mccmnc(int *mcc, int *mnc) {
    if (!mcc || !mnc)
        return 0;
    char name[32] = {}, mcc_text[8] = {}, mnc_text[8] = {};
    if (ZT_NW_GetNetworkNameMccMnc(name, sizeof(name), mcc_text, sizeof(mcc_text), mnc_text, sizeof(mnc_text)) != 0)
        return 0;
    *mcc = static_cast<int>(std::strtol(mcc_text, nullptr, 10));
    *mnc = static_cast<int>(std::strtol(mnc_text, nullptr, 10));
    return 1;
}

uint8_t char2hex(char hi, char lo) { return static_cast<uint8_t>(hex_value(hi) * 16 + hex_value(lo)); }

void get_lte_iccid(void) {
    char iccid[32] = {};
    int len = get_iccid(iccid);
    if (len <= 4)
        return;
    std::printf("## iccid %s \r\n", iccid);
    std::printf("## iccid_len %d \r\n", len);
    // Packing takes digits in pairs. At length 19 the last digit would have no partner and the
    // loop would skip it, so a '0' is added to fill the tenth byte.
    if (len == 19) {
        iccid[19] = '0';
        iccid[20] = '\0';
        len = 20;
        std::printf("## iccid_20 %s \r\n", iccid);
    }
    uint8_t packed[10] = {};
    // The i < 20 bound keeps a longer ICCID, up to 29 characters, inside the 10-byte array. The
    // pair '8','9' packs to 8 * 16 + 9 = 0x89.
    for (int i = 0; i + 1 < len && i < 20; i += 2)
        packed[i / 2] = char2hex(iccid[i], iccid[i + 1]);
    dhex("--->>> ccid_buf <<<---", packed, sizeof(packed));
}

int get_modem_info(uint8_t *out) {
    if (!out)
        return 0;
    std::lock_guard<std::mutex> lk(g_modem_info_mu);
    // The serial number may fill all 32 bytes without a terminator, hence the bounded length.
    // Bytes of out between n and 32 are not written, so a caller wanting a clean text field must
    // zero it first.
    size_t n = strnlen(reinterpret_cast<const char *>(modem_info), 32);
    std::memcpy(out, modem_info, n);
    std::memcpy(out + 32, modem_info + 32, 3);
    return 0;
}

void load_sn_info(void) {
    // The longest line is 30 + 33 + 20 + 18 = 101 characters with separators, so it fits with its
    // terminator.
    char line[128] = {};
    char iccid[32] = {};
    add_field(line, sizeof(line), iccid, get_iccid(iccid));

    // get_sn adds no terminator; the zeroed 33rd byte provides it even for 32 characters.
    char sn[33] = {};
    int sn_len = get_sn(sn);
    add_field(line, sizeof(line), sn, sn_len);
    if (sn_len > 5) {
        // The lock is taken after the AT exchange has finished, so readers do not wait for the
        // modem. The text is cleared first so no tail of a longer old value remains; the three
        // status bytes are left alone.
        std::lock_guard<std::mutex> lk(g_modem_info_mu);
        std::memset(modem_info, 0, 32);
        std::memcpy(modem_info, sn, static_cast<size_t>(sn_len));
    }

    char imei[20] = {};
    add_field(line, sizeof(line), imei, get_imei(imei));

    uint8_t mac[6] = {};
    iot_get_bt_mac(mac);
    bool have_mac = false;
    // One non-zero byte is enough to count the address as present; all zeros leaves the field
    // empty.
    for (uint8_t b : mac)
        have_mac = have_mac || b != 0;
    size_t used = std::strlen(line);
    if (have_mac)
        std::snprintf(line + used, sizeof(line) - used, "%02X:%02X:%02X:%02X:%02X:%02X;", mac[0], mac[1], mac[2],
                      mac[3], mac[4], mac[5]);
    else
        std::snprintf(line + used, sizeof(line) - used, ";");
    rewrite_buf2file("/iot/conf/sn_list.txt", line);
}

int post_lte_version_info(void) { return 1; }

} // extern "C"
