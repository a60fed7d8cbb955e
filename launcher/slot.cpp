/* Slot choice, atomic slot-file writes and the crash-loop guard (see slot.h). */
#include "launcher/slot.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/os/iot_os.h"
#include "update/slot_names.h"

namespace launcher {

std::string slot_from_text(const std::string &raw) {
    return slots::slot_path(slots::launcher_choice(raw.data(), raw.size()));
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
    // The temporary file sits beside the target, so rename swaps it in one step and a reader finds
    // the old text or the new, never a part.
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = write(fd, text.data(), text.size()) == (ssize_t)text.size();
    ok = fsync(fd) == 0 && ok;
    // close stands left of ok so that the descriptor is released even after an earlier failure.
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

std::string file_identity(const std::string &device_path) {
    struct stat st;
    if (stat(iot_path(device_path).c_str(), &st) != 0)
        return "";
    char text[96];
    snprintf(text, sizeof text, "%llu:%llu %lld %lld.%09ld", (unsigned long long)st.st_dev,
             (unsigned long long)st.st_ino, (long long)st.st_size, (long long)st.st_mtim.tv_sec,
             (long)st.st_mtim.tv_nsec);
    return text;
}

std::string proven_to_text(const ProvenLibrary &p) { return p.slot + "\n" + p.identity + "\n"; }

ProvenLibrary read_proven(bool *complete) {
    const std::string text = read_small_file(kProvenFile, 256);
    ProvenLibrary p;
    *complete = false;
    if (text.empty()) {
        p.slot = kMainSlot;
    } else {
        p.slot = slot_from_text(text);
        // Complete means that both lines end in a newline and the identity is not empty; otherwise
        // the identity is taken from the file now in that slot.
        size_t nl = text.find('\n');
        size_t end = nl == std::string::npos ? std::string::npos : text.find('\n', nl + 1);
        if (nl != std::string::npos && end != std::string::npos && end > nl + 1) {
            p.identity = text.substr(nl + 1, end - nl - 1);
            *complete = true;
            return p;
        }
    }
    p.identity = file_identity(p.slot);
    return p;
}

void CrashLoopGuard::started(const std::string &slot, const std::string &identity, int64_t now_ms) {
    // Quick deaths count against one library: another slot, or a replaced file in the same slot,
    // starts afresh.
    if (slot != running_.slot || identity != running_.identity)
        quick_deaths_ = 0;
    running_ = {slot, identity};
    start_ms_ = now_ms;
    reported_ = false;
}

bool CrashLoopGuard::check_proven(int64_t now_ms) {
    if (reported_ || now_ms - start_ms_ < kProvenAfterMs)
        return false;
    reported_ = true;
    quick_deaths_ = 0;
    if (running_ == proven_)
        return false;
    proven_ = running_;
    return true;
}

std::string CrashLoopGuard::ended(int64_t now_ms, bool crashed) {
    // Catches a run that crossed the proving time after the last poll.
    check_proven(now_ms);
    if (running_ == proven_ || now_ms - start_ms_ >= kQuickDeathMs) {
        quick_deaths_ = 0;
        return "";
    }
    // A deliberate early exit neither counts nor clears: quick crash, restart, quick crash brings
    // the count to two.
    if (!crashed)
        return "";
    if (++quick_deaths_ < kMaxQuickDeaths)
        return "";
    quick_deaths_ = 0;
    return other_slot(running_.slot);
}

} // namespace launcher
