#include "update/signature.h"

#include <sodium.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/config.h"
#include "core/ini.h"
#include "core/log.h"
#include "platform/host/os/iot_os.h"

namespace update {
namespace {

std::string key_setting() {
    char v[INI_LINE_MAX + 1] = {};
    return iniGetString(IOT_CFG_SECTION, "UpdateKeyFile", v, sizeof v, nullptr) ? v : "";
}

bool read_all(const std::string &device_path, std::vector<uint8_t> *out, size_t limit) {
    std::ifstream in(iot_path(device_path), std::ios::binary);
    if (!in)
        return false;
    out->assign(std::istreambuf_iterator<char>(in), {});
    return out->size() <= limit;
}

int hex_digit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/* The provisioned key: 32 raw bytes, or 64 hex digits (a line end may follow). */
bool load_key(uint8_t key[crypto_sign_PUBLICKEYBYTES], std::string *why) {
    std::string path = key_setting();
    std::vector<uint8_t> raw;
    if (!read_all(path, &raw, 256)) {
        *why = "the key file " + path + " cannot be read";
        return false;
    }
    if (raw.size() == crypto_sign_PUBLICKEYBYTES) {
        std::copy(raw.begin(), raw.end(), key);
        return true;
    }
    while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r' || raw.back() == ' '))
        raw.pop_back();
    if (raw.size() != 2 * crypto_sign_PUBLICKEYBYTES) {
        *why = "the key file " + path + " holds no Ed25519 public key";
        return false;
    }
    for (size_t i = 0; i < crypto_sign_PUBLICKEYBYTES; ++i) {
        int hi = hex_digit(raw[2 * i]), lo = hex_digit(raw[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            *why = "the key file " + path + " holds no Ed25519 public key";
            return false;
        }
        key[i] = uint8_t(hi << 4 | lo);
    }
    return true;
}

SigVerdict refuse(const char *what, const std::string &why) {
    printf("update refused: %s: %s\n", what, why.c_str());
    mlog(IOT_LOG_ERROR, "update refused: %s: %s\n", what, why.c_str());
    return SigVerdict::kRefused;
}

} // namespace

bool signatures_required() { return !key_setting().empty(); }

SigVerdict check_signature(const uint8_t *data, size_t len, const uint8_t *sig, size_t sig_len, const char *what) {
    if (!signatures_required())
        return SigVerdict::kNotRequired;
    if (sodium_init() < 0)
        return refuse(what, "the signature library cannot start");
    uint8_t key[crypto_sign_PUBLICKEYBYTES];
    std::string why;
    if (!load_key(key, &why))
        return refuse(what, why);
    if (!sig)
        return refuse(what, "no signature");
    if (sig_len != kSignatureSize)
        return refuse(what, "the signature has " + std::to_string(sig_len) + " bytes, not 64");
    if (crypto_sign_verify_detached(sig, data, len, key) != 0)
        return refuse(what, "the signature does not verify");
    mlog(IOT_LOG_DEBUG, "update signature of %s verified\n", what);
    return SigVerdict::kGood;
}

SigVerdict check_file_signature(const std::string &file, const std::string &sig_file) {
    if (!signatures_required())
        return SigVerdict::kNotRequired;
    std::vector<uint8_t> data, sig;
    if (!read_all(file, &data, size_t(64) << 20))
        return refuse(file.c_str(), "the file cannot be read");
    if (!read_all(sig_file, &sig, 4096))
        return refuse(file.c_str(), "no signature (" + sig_file + ")");
    return check_signature(data.data(), data.size(), sig.data(), sig.size(), file.c_str());
}

} // namespace update
