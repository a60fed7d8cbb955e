/*
 * The one name rule of the two library slots, shared by the launcher (which slot libiot.ini
 * makes it start), the entry (which slot is running) and the box's installer (which slot a
 * new library goes to): a text names a slot only when, cut at its first CR, LF or zero byte
 * (and at 64 bytes), it is that slot's path exactly. "/iot/lib/libIotSvrEx.so.old" names
 * neither slot; libiot.ini holding it makes the launcher start the main slot.
 */
#pragma once

#include <stddef.h>
#include <string.h>

namespace slots {

constexpr const char *kMainSlot = "/iot/lib/libIotSvr.so";
constexpr const char *kExSlot = "/iot/lib/libIotSvrEx.so";
constexpr size_t kNameMax = 64;

enum class Slot { main, ex, none };

/* The slot text[0..n) names. */
inline Slot slot_named(const char *text, size_t n) {
    if (!text) return Slot::none;
    if (n > kNameMax) n = kNameMax;
    size_t len = 0;
    while (len < n && text[len] != '\r' && text[len] != '\n' && text[len] != '\0') ++len;
    if (len == strlen(kMainSlot) && memcmp(text, kMainSlot, len) == 0) return Slot::main;
    if (len == strlen(kExSlot) && memcmp(text, kExSlot, len) == 0) return Slot::ex;
    return Slot::none;
}
inline Slot slot_named(const char *text) { return text ? slot_named(text, strlen(text)) : Slot::none; }

/* The slot the launcher starts for this content of libiot.ini: the Ex slot only when the text
 * names it, the main slot otherwise (also for a missing or empty file). */
inline Slot launcher_choice(const char *text, size_t n) { return slot_named(text, n) == Slot::ex ? Slot::ex : Slot::main; }

inline const char *slot_path(Slot s) { return s == Slot::ex ? kExSlot : kMainSlot; }
inline Slot other_slot(Slot s) { return s == Slot::ex ? Slot::main : Slot::ex; }

} // namespace slots
