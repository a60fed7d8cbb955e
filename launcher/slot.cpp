/* Slot choice, atomic slot-file writes and the crash-loop guard (see slot.h). */
#include "launcher/slot.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/host/os/iot_os.h"

namespace launcher {

std::string slot_from_text(const std::string &raw) {
    std::string text = raw.substr(0, 64);
    if (text.size() < 6)
        return kMainSlot;
    size_t cut = text.find_first_of(std::string("\r\n\0", 3));
    if (cut != std::string::npos)
        text.resize(cut);
    if (text == kExSlot)
        return kExSlot;
    return kMainSlot;
}

std::string read_small_file(const std::string &device_path, size_t max) {
    std::string path = iot_path(device_path);
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return "";
    std::string out(max, '\0');
    size_t n = fread(out.data(), 1, max, f);
    fclose(f);
    out.resize(n);
    return out;
}

std::string chosen_slot() { return slot_from_text(read_small_file(kSlotFile)); }

std::string other_slot(const std::string &slot) { return slot == kExSlot ? kMainSlot : kExSlot; }

bool write_file_atomic(const std::string &device_path, const std::string &text) {
    std::string path = iot_path(device_path);
    std::string tmp = path + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = write(fd, text.data(), text.size()) == (ssize_t)text.size();
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    std::string dir = path.substr(0, path.rfind('/'));
    int dfd = open(dir.empty() ? "/" : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

void CrashLoopGuard::started(const std::string &slot, int64_t now_ms) {
    if (slot != slot_)
        quick_deaths_ = 0;
    slot_ = slot;
    start_ms_ = now_ms;
    reported_ = false;
}

bool CrashLoopGuard::check_proven(int64_t now_ms) {
    if (reported_ || now_ms - start_ms_ < kProvenAfterMs)
        return false;
    reported_ = true;
    quick_deaths_ = 0;
    if (slot_ == proven_)
        return false;
    proven_ = slot_;
    return true;
}

std::string CrashLoopGuard::ended(int64_t now_ms, bool crashed) {
    check_proven(now_ms);
    if (slot_ == proven_ || now_ms - start_ms_ >= kQuickDeathMs) {
        quick_deaths_ = 0;
        return "";
    }
    if (!crashed)
        return "";
    if (++quick_deaths_ < kMaxQuickDeaths)
        return "";
    quick_deaths_ = 0;
    return proven_;
}

} // namespace launcher
