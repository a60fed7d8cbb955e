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
#include "update/ota_jobs.h"

/* The slot code call_iotmain recorded (the entry, box/entry.h): 1 main, 2 Ex, 0 neither. */
extern "C" int get_lib_load_iotsvr_name_type(void);

namespace update {
namespace {

constexpr int kRunningMain = 1, kRunningEx = 2;

// flags lets the same helper flush a file or, with O_DIRECTORY, a directory.
bool fsync_path(const std::string &path, int flags) {
    int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

/* The running library is never overwritten: whatever chose the slot, refuse it. */
bool lands_on_running(const char *slot) {
    const char *running = running_slot();
    if (!running || slots::slot_named(slot) != slots::slot_named(running)) return false;
    printf("new library refused: %s is the running library\r\n", slot);
    note_reason(OtaReason::running_slot);
    return true;
}

bool name_slot(const char *slot) {
    if (set_so_libiot(slot) != 1) {
        printf("libiot.ini not written: %s stays unused\r\n", slot);
        note_reason(OtaReason::install_failed);
        return false;
    }
    printf("libiot.ini -> %s\r\n", slot);
    return true;
}

} // namespace

const char *running_slot() {
    switch (get_lib_load_iotsvr_name_type()) {
    case kRunningMain: return kMainSlot;
    case kRunningEx: return kExSlot;
    default: return nullptr;
    }
}

const char *choose_slot() {
    const char *target = nullptr;
    if (const char *running = running_slot()) {
        target = running == kMainSlot ? kExSlot : kMainSlot;
    } else {
        char text[80] = {0};
        if (get_so_libiot(text) != 1) {
            printf("get_so_libiot()=0  \r");
            text[0] = '\0';
        }
        target = slots::slot_path(slots::other_slot(slots::launcher_choice(text, strlen(text))));
    }
    printf(target == kMainSlot ? "savefile is libIotSvr.so \r" : "savefile is libIotSvrEx.so \r");
    return target;
}

void sweep_downloads() {
    for (const char *slot : {kMainSlot, kExSlot}) {
        char download[96];
        download_path(slot, download, sizeof download);
        for (const std::string &f : {std::string(download), std::string(download) + ".sig"}) {
            if (unlink(iot_path(f).c_str()) == 0) printf("%s left by an interrupted download removed\r\n", f.c_str());
        }
    }
}

// The name stays in the slot's directory, because rename cannot cross file systems. The longer
// slot gives 32 characters, so out needs 33 bytes.
void download_path(const char *slot, char *out, size_t size) { snprintf(out, size, "%s.download", slot); }

void discard_download(const char *download) { unlink(iot_path(download).c_str()); }

bool install_download(const char *download, const char *slot) {
    const std::string from = iot_path(download), to = iot_path(slot);
    if (lands_on_running(slot)) {
        unlink(from.c_str());
        return false;
    }
    const char *why = check_service_library_file(download);
    if (*why) {
        printf("new library %s refused: %s\r\n", download, why);
        note_reason(OtaReason::image_refused);
        unlink(from.c_str());
        return false;
    }
    if (!fsync_path(from, O_RDONLY) || rename(from.c_str(), to.c_str()) != 0) {
        printf("new library not moved into %s\r\n", slot);
        note_reason(OtaReason::install_failed);
        unlink(from.c_str());
        return false;
    }
    std::string dir = to.substr(0, to.rfind('/'));
    fsync_path(dir.empty() ? "/" : dir, O_RDONLY | O_DIRECTORY);
    return name_slot(slot);
}

bool install_bytes(const uint8_t *data, size_t size, const char *slot) {
    if (lands_on_running(slot)) return false;
    const char *why = check_service_library_bytes(data, size);
    if (*why) {
        printf("new library refused: %s\r\n", why);
        note_reason(OtaReason::image_refused);
        return false;
    }
    if (iot_write_file_atomic(slot, data, size) != 1) {
        printf("new library not written to %s\r\n", slot);
        note_reason(OtaReason::install_failed);
        return false;
    }
    return name_slot(slot);
}

} // namespace update
