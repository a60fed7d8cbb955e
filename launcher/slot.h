/*
 * Library slots of the launcher: which file /iot/conf/libiot.ini names, pointing it at a slot
 * (atomic rewrite), the record of the library that proved itself, and the crash-loop guard
 * that falls back to the other slot when a freshly written library keeps dying.
 */
#pragma once

#include <cstdint>
#include <string>

namespace launcher {

constexpr const char *kMainSlot = "/iot/lib/libIotSvr.so";
constexpr const char *kExSlot = "/iot/lib/libIotSvrEx.so";
constexpr const char *kSlotFile = "/iot/conf/libiot.ini";
/* The library that last ran for kProvenAfterMs (the launcher's own record, see ProvenLibrary). */
constexpr const char *kProvenFile = "/iot/conf/libiot.proven";

/* The device path of the slot the launcher starts for this text of libiot.ini: the Ex slot
 * when the text names it, the main slot otherwise (the name rule of update/slot_names.h,
 * which the box's installer shares). */
std::string slot_from_text(const std::string &text);
/* Reads libiot.ini (mapped) and applies slot_from_text ("" when missing). */
std::string chosen_slot();
/* The other slot's device path. */
std::string other_slot(const std::string &slot);
/* Replaces a small file (device path) atomically: temporary file, fsync, rename. */
bool write_file_atomic(const std::string &device_path, const std::string &text);
/* Whole content of a small file (device path), "" when missing. */
std::string read_small_file(const std::string &device_path, size_t max = 64);

/* What a slot's file is, as text: device, inode, size and modification time (nanoseconds).
 * Any rewrite of the file (the box installs a library through a temporary file and a rename)
 * changes it. "" when the file is missing. */
std::string file_identity(const std::string &device_path);

/* The library that last ran for kProvenAfterMs: its slot and the identity of the slot's file
 * at that run. Stored in kProvenFile as two lines. */
struct ProvenLibrary {
    std::string slot;
    std::string identity;
    bool operator==(const ProvenLibrary &o) const { return slot == o.slot && identity == o.identity; }
};
std::string proven_to_text(const ProvenLibrary &p);
/* The record kProvenFile holds. Without one (a first start) it is the main slot's file as it
 * is now; a record of a slot name alone (an older launcher's) takes that slot's file as it
 * is now. *complete is false in both cases, so the caller stores the record. */
ProvenLibrary read_proven(bool *complete);

/*
 * Crash-loop guard. A library other than the proven one (the slot's file must be the very
 * file that ran a minute: a library written into a slot that once proved itself is new) is on
 * probation. Each of its runs that crashes within kQuickDeathMs of its start counts; at
 * kMaxQuickDeaths the guard asks to point libiot.ini at the other slot, the one that ran
 * before the switch. A deliberate end (restart, reboot, power-off) neither counts nor clears
 * the count. A run that lasts kProvenAfterMs proves its library.
 * Times are passed in (milliseconds of a monotonic clock), so tests step it.
 */
class CrashLoopGuard {
public:
    static constexpr int64_t kQuickDeathMs = 60000;
    static constexpr int64_t kProvenAfterMs = 60000;
    static constexpr int kMaxQuickDeaths = 3;

    explicit CrashLoopGuard(ProvenLibrary proven) : proven_(std::move(proven)) {}

    /* A run of the slot's file with this identity starts. */
    void started(const std::string &slot, const std::string &identity, int64_t now_ms);
    /* While running: true once the run has proven its library (report it once). */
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

    const ProvenLibrary &proven() const { return proven_; }
    int quick_deaths() const { return quick_deaths_; }

private:
    ProvenLibrary proven_;
    ProvenLibrary running_;
    int64_t start_ms_ = 0;
    int quick_deaths_ = 0;
    bool reported_ = false;
};

} // namespace launcher
