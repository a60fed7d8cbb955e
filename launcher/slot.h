/*
 * Library slots of the launcher: which file /iot/conf/libiot.ini names, pointing it at a slot
 * (atomic rewrite), and the crash-loop guard that falls back to the other slot when a freshly
 * switched-to library keeps dying.
 */
#pragma once

#include <cstdint>
#include <string>

namespace launcher {

constexpr const char *kMainSlot = "/iot/lib/libIotSvr.so";
constexpr const char *kExSlot = "/iot/lib/libIotSvrEx.so";
constexpr const char *kSlotFile = "/iot/conf/libiot.ini";
/* The slot that last ran for kProvenAfterMs (the launcher's own record). */
constexpr const char *kProvenFile = "/iot/conf/libiot.proven";

/* The device path of the slot the text of libiot.ini names: the text is cut at the first CR,
 * LF or zero byte (at most 64 bytes, at least 6 needed); either slot name selects that slot,
 * anything else the main slot. */
std::string slot_from_text(const std::string &text);
/* Reads libiot.ini (mapped) and applies slot_from_text ("" when missing). */
std::string chosen_slot();
/* The other slot's device path. */
std::string other_slot(const std::string &slot);
/* Replaces a small file (device path) atomically: temporary file, fsync, rename. */
bool write_file_atomic(const std::string &device_path, const std::string &text);
/* Whole content of a small file (device path), "" when missing. */
std::string read_small_file(const std::string &device_path, size_t max = 64);

/*
 * Crash-loop guard. A slot other than the proven one (the last slot that ran at least a
 * minute; the main slot when none is recorded) is on probation. Each of its runs that crashes
 * within kQuickDeathMs of its start counts; at kMaxQuickDeaths the guard asks to point
 * libiot.ini back at the proven slot. A deliberate end (restart, reboot, power-off) neither
 * counts nor clears the count. A run that lasts kProvenAfterMs proves its slot.
 * Times are passed in (milliseconds of a monotonic clock), so tests step it.
 */
class CrashLoopGuard {
public:
    static constexpr int64_t kQuickDeathMs = 60000;
    static constexpr int64_t kProvenAfterMs = 60000;
    static constexpr int kMaxQuickDeaths = 3;

    explicit CrashLoopGuard(std::string proven = kMainSlot) : proven_(std::move(proven)) {}

    void started(const std::string &slot, int64_t now_ms);
    /* While running: true once the run has proven its slot (report it once). */
    bool check_proven(int64_t now_ms);
    /* While running: milliseconds until check_proven is due, -1 once it has been. */
    int64_t ms_until_proven(int64_t now_ms) const {
        if (reported_) return -1;
        int64_t left = start_ms_ + kProvenAfterMs - now_ms;
        return left > 0 ? left : 0;
    }
    /* The run ended (crashed: by a crash or a signal rather than a deliberate restart). Returns
     * the slot to fall back to, or "" to keep the current one. */
    std::string ended(int64_t now_ms, bool crashed = true);

    const std::string &proven() const { return proven_; }
    int quick_deaths() const { return quick_deaths_; }

private:
    std::string proven_;
    std::string slot_;
    int64_t start_ms_ = 0;
    int quick_deaths_ = 0;
    bool reported_ = false;
};

} // namespace launcher
