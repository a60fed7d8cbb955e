/* The download loop of the cloud jobs: a fixed number of attempts, one second apart after a
 * failed download; an attempt without an IMEI or with an unusable URL is used up at once. */
#include <cstdio>

#include "cellular/identity.h"
#include "cloud/http_get.h"
#include "platform/host/os/iot_os.h"
#include "update/ota_jobs.h"

namespace update {

bool download_with_attempts(const char *url, const char *file, int attempts) {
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
        uint8_t digest[16];
        if (http_get(host, port, path, file, digest) == 1) return true;
        printf("## http_get failed \r");
        iot_sleep(1);
    }
    return false;
}

} // namespace update
