/* Boot-loader versions: the primary from /proc/boot_version, the secondary from /dev/mtd0. */
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "core/device_io.h"
#include "core/log.h"
#include "core/utils.h"

namespace {

constexpr const char *kBootVersionFile = "/proc/boot_version";
constexpr const char *kBootFallback = "RB200-V0000-20190909";
constexpr const char *kMtd = "/dev/mtd0";
constexpr off_t kSblOffset = 14392;
/* Signature of the newer secondary boot loader at kSblOffset. */
constexpr uint8_t kSblV1Signature[16] = {0x38, 0x67, 0x08, 0x72, 0xe6, 0xf8, 0xbb, 0xfa,
                                         0x00, 0x23, 0xf7, 0x3c, 0xad, 0x72, 0x97, 0xe4};

} // namespace

extern "C" {

int get_bootversion(char *out) {
    if (!out)
        return 0;
    // One byte more than the 24 read below, so the terminator fits even after a full read.
    char buf[25] = {0};
    ssize_t n = -1;
    int fd = iot_open_device(kBootVersionFile, O_RDONLY);
    if (fd >= 0) {
        n = read(fd, buf, 24);
        close(fd);
    }
    // n stays -1 when the open fails, so a missing, unreadable or very short file (10 bytes or
    // fewer) ends in the same fallback text.
    if (n <= 10)
        snprintf(buf, sizeof buf, "%s", kBootFallback);
    else
        buf[n] = '\0';
    // Only the first line counts, so the returned length can be smaller than the number of bytes
    // read.
    buf[strcspn(buf, "\r\n")] = '\0';
    size_t len = strlen(buf);
    // No size is passed in: out must hold 25 bytes, for up to 24 characters and the terminator.
    memcpy(out, buf, len + 1);
    return (int)len;
}

int get_sblversion(char *out) {
    if (!out)
        return 0;
    int fd = iot_open_device(kMtd, O_RDONLY);
    if (fd < 0) {
        mlog(0, "%d/%s open file failed! fp is null !\n", __LINE__, __func__);
        return 0;
    }
    uint8_t block[32];
    ssize_t n = pread(fd, block, sizeof block, kSblOffset);
    close(fd);
    // A partial read counts as a failure and leaves out untouched.
    if (n != (ssize_t)sizeof block) {
        mlog(1, "[%d] read %s failed\n\n\n", __LINE__, kMtd);
        return 0;
    }
    // Only the first 16 of the 32 bytes decide; anything but an exact match is reported as V0.
    const char *text = memcmp(block, kSblV1Signature, 16) == 0 ? "RB200-sblV1-20211220"
                                                                : "RB200-sblV0-20190909";
    size_t len = strlen(text);
    memcpy(out, text, len + 1);
    return (int)len;
}

} // extern "C"
