/*
 * The APN table: the first row whose MCC+MNC is a prefix of the IMSI names the access point.
 * Rows of operators that need credentials take the operator user name and password from the
 * settings (IotCfg keys ApnUserName and ApnPassword); they are never built into the code and
 * never printed or logged.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace cellular {

struct apn_item {
    char mccmnc[8];
    char apn[32];
    char user[32];
    char password[32];
    int32_t auth; /* 3 (PAP or CHAP) on rows with credentials, else 0 */
};

/* Settings keys of the operator credentials. */
constexpr const char *kApnUserKey = "ApnUserName";
constexpr const char *kApnPasswordKey = "ApnPassword";

/* Fills out with the first matching row (credentials from the settings); false when no row
 * matches. */
bool apn_for_imsi(const char *imsi, apn_item &out);

} // namespace cellular
