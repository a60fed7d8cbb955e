/* The APN table (see apn_table.h). */
#include "cellular/apn_table.h"

#include <cstring>

#include "core/config.h"
#include "core/ini.h"

namespace cellular {
namespace {

// Turns an IMSI into access point settings by scanning a fixed table and copying the first row
// whose digits open the IMSI. Rows flagged for credentials also fetch a user name and password
// from the settings and set auth to 3.
struct Row {
    const char *mccmnc;
    const char *apn;
    bool credentials; /* operator user name and password from the settings, authentication 3 */
};

constexpr Row kRows[16] = {
    {"46000", "cmnet", false},    {"46001", "3gnet", false},
    {"46002", "cmnet", false},    {"46003", "ctnet", true},
    {"46004", "cmiot", false},    {"46005", "ctlte", true},
    {"46006", "3gnet", false},    {"46007", "cmnet", false},
    {"46008", "cmnet", false},    {"46011", "CTNET", true},
    {"46012", "ctnet", true},     {"46013", "CTNET", true},
    {"23450", "hologram", false}, {"24042", "internet.lte.cxn", false},
    {"20801", "orange.m2m.spec", false}, {"46009", "3gnet", false},
};

template <size_t N> void put(char (&dst)[N], const char *src) {
    // strncpy adds no terminator when the text fills all N - 1 bytes, so the last byte is set by
    // hand; longer text is cut.
    std::strncpy(dst, src, N - 1);
    dst[N - 1] = '\0';
}

} // namespace

bool apn_for_imsi(const char *imsi, apn_item &out) {
    // Cleared before the null check, so a failed lookup leaves an all-zero item and rows without
    // credentials keep auth 0.
    std::memset(&out, 0, sizeof(out));
    if (!imsi)
        return false;
    for (const Row &r : kRows) {
        if (std::strncmp(imsi, r.mccmnc, std::strlen(r.mccmnc)) != 0)
            continue;
        put(out.mccmnc, r.mccmnc);
        put(out.apn, r.apn);
        if (r.credentials) {
            iniGetString(IOT_CFG_SECTION, kApnUserKey, out.user, sizeof(out.user), "");
            iniGetString(IOT_CFG_SECTION, kApnPasswordKey, out.password, sizeof(out.password), "");
            out.auth = 3;
        }
        return true;
    }
    return false;
}

} // namespace cellular
