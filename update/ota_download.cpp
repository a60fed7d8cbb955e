/* The download loop of the cloud jobs: a fixed number of attempts, one second apart after a
 * failed download; an attempt without an IMEI or with an unusable URL is used up at once.
 * With a key provisioned, the detached signature beside the image is fetched the same way and
 * checked before the image goes anywhere. */
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/statvfs.h>

#include <unistd.h>

#include "cellular/identity.h"
#include "cloud/http_get.h"
#include "platform/host/os/iot_os.h"
#include "update/firmware_images.h"
#include "update/ota_jobs.h"
#include "update/signature.h"

namespace update {
namespace {

/* Anything longer is no signature; one answer piece holds it. */
constexpr long kSignatureBodyMax = 512;

/* The room a download has: a unit's HEX file no more than its builder reads (a longer one
 * would be cut), a library no more than the free space beside its slot. */
int64_t room_of(const char *file) {
    static const struct {
        const char *file;
        int64_t room;
    } kHexRoom[] = {
        {"/iot/conf/LD35_CAN.hex", DISPLAY_HEX_MAX}, {"/iot/conf/K20.hex", CONTROLLER_HEX_MAX},
        {"/iot/conf/HX40.hex", CONTROLLER_HEX_MAX},  {"/iot/conf/GD32.hex", GD32_HEX_MAX},
    };
    for (const auto &h : kHexRoom)
        if (strcmp(file, h.file) == 0) return h.room;
    std::string dir = iot_path(file);
    dir = dir.substr(0, dir.rfind('/'));
    struct statvfs st;
    if (statvfs(dir.empty() ? "/" : dir.c_str(), &st) != 0) return 0;
    return int64_t(st.f_bavail) * int64_t(st.f_frsize);
}

int fetch(Body body, const char *host, uint16_t port, const char *path, const char *file) {
    if (body == Body::signature) return cloud::http_get_small(host, port, path, file, kSignatureBodyMax);
    uint8_t digest[16];
    const int64_t room = room_of(file);
    return cloud::http_get_within(host, port, path, file, digest, room > 0 ? room : 1);
}

} // namespace

bool download_with_attempts(const char *url, const char *file, int attempts, Body body) {
    for (int i = 0; i < attempts; ++i) {
        char imei[32] = {0};
        if (get_imei(imei) < 10) {
            printf("## ota attempt %d: no IMEI \r\n", i + 1);
            continue;
        }
        char host[URL_HOST_SIZE] = {0};
        char path[URL_PATH_SIZE] = {0};
        uint16_t port = 0;
        if (get_url_info(url, host, &port, path) != 1) continue;
        if (fetch(body, host, port, path, file) == 1) return true;
        printf("## http_get failed \r");
        iot_sleep(1);
    }
    return false;
}

bool download_signature_allows(const char *url, const char *file, int attempts) {
    if (!signatures_required()) return true;
    const std::string sig_url = std::string(url) + ".sig", sig_file = std::string(file) + ".sig";
    if (!download_with_attempts(sig_url.c_str(), sig_file.c_str(), attempts, Body::signature)) {
        printf("## signature download from %s failed \r\n", sig_url.c_str());
        unlink(iot_path(sig_file).c_str()); /* whatever a failed attempt left is no signature */
    }
    const bool good = check_file_signature(file, sig_file) == SigVerdict::kGood;
    unlink(iot_path(sig_file).c_str());
    if (!good) {
        unlink(iot_path(file).c_str());
        note_reason(OtaReason::signature_refused);
    }
    return good;
}

} // namespace update
