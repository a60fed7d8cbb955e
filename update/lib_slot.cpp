/* Library slots: the slot rule and the checked, atomic install (see update/lib_slot.h). */
#include "update/lib_slot.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "core/config.h"
#include "core/files.h"
#include "platform/host/os/iot_os.h"
#include "update/lib_check.h"

namespace update {
namespace {

// flags lets the same helper flush a file or, with O_DIRECTORY, a directory.
bool fsync_path(const std::string &path, int flags) {
    int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

// The last step of both installs: until it succeeds, the new library sits in its slot without
// being chosen.
bool name_slot(const char *slot) {
    if (set_so_libiot(slot) != 1) {
        printf("libiot.ini not written: %s stays unused\r\n", slot);
        return false;
    }
    printf("libiot.ini -> %s\r\n", slot);
    return true;
}

} // namespace

const char *choose_slot() {
    char text[80] = {0};
    if (get_so_libiot(text) != 1) {
        printf("get_so_libiot()=0  \r");
        text[0] = '\0';
    }
    // Only the leading strlen(kExSlot) characters count, so a line end after the path does no
    // harm. Empty text does not match and selects the Ex slot.
    if (strncmp(text, kExSlot, strlen(kExSlot)) == 0) {
        printf("savefile is libIotSvr.so \r");
        return kMainSlot;
    }
    printf("savefile is libIotSvrEx.so \r");
    return kExSlot;
}

// The name stays in the slot's directory, because rename cannot cross file systems. The longer
// slot gives 32 characters, so out needs 33 bytes.
void download_path(const char *slot, char *out, size_t size) { snprintf(out, size, "%s.download", slot); }

void discard_download(const char *download) { unlink(iot_path(download).c_str()); }

bool install_download(const char *download, const char *slot) {
    const std::string from = iot_path(download), to = iot_path(slot);
    const char *why = check_service_library_file(download);
    if (*why) {
        printf("new library %s refused: %s\r\n", download, why);
        unlink(from.c_str());
        return false;
    }
    // The contents are flushed before the rename; otherwise a power cut could leave the slot's
    // name on a file whose data never reached storage. If the flush fails, the rename is not tried
    // and the slot keeps its old library.
    if (!fsync_path(from, O_RDONLY) || rename(from.c_str(), to.c_str()) != 0) {
        printf("new library not moved into %s\r\n", slot);
        unlink(from.c_str());
        return false;
    }
    std::string dir = to.substr(0, to.rfind('/'));
    // Flushing the directory makes the rename itself lasting before libiot.ini refers to the slot.
    fsync_path(dir.empty() ? "/" : dir, O_RDONLY | O_DIRECTORY);
    return name_slot(slot);
}

bool install_bytes(const uint8_t *data, size_t size, const char *slot) {
    // The check runs on the bytes in memory, so a refused library never touches the slot.
    const char *why = check_service_library_bytes(data, size);
    if (*why) {
        printf("new library refused: %s\r\n", why);
        return false;
    }
    if (iot_write_file_atomic(slot, data, size) != 1) {
        printf("new library not written to %s\r\n", slot);
        return false;
    }
    return name_slot(slot);
}

} // namespace update
