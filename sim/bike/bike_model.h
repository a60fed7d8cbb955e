/*
 * The simulated bike bus behind the GD32: motor controller 0x01, display 0x03, battery packs
 * 0x05/0x15/0x25 and the GD32 itself 0x08. The model holds every value by name (numbers and
 * byte strings) and turns one request frame from the box into the answer frames of the node
 * addressed, following the bus table in bike_model.cpp. Commands (lock, light) change the
 * model. Not thread-safe: the peer serialises access.
 */
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;

class BikeModel {
public:
    BikeModel();

    /* Values by name ("motor.odo", "pack2.soc", "display.model" ...). set: a number (decimal
     * or 0x hex) within the key's range for numeric keys; text, or "hex:0102..", for byte keys.
     * Returns "" when set, else why not (unknown key, the range a value lies outside). */
    std::string set(const std::string &key, const std::string &value);
    bool has(const std::string &key) const;
    uint32_t num(const std::string &key) const;
    Bytes bytes(const std::string &key) const;
    std::string describe(const std::string &key) const;
    std::vector<std::string> keys() const;

    bool on() const { return num("bike.on") != 0; }
    void set_on(bool on) { nums_["bike.on"] = on ? 1 : 0; }

    /* The answers of the addressed node to one valid frame from the box (none when the node
     * does not answer this id or the bike is off for that node). */
    std::vector<Bytes> answer(const uint8_t *frame, size_t len);
    /* The display's system-status broadcast (0xf107 to 0xFF) with status byte s. */
    static Bytes status_broadcast(uint8_t s);

private:
    std::map<std::string, uint32_t> nums_;
    std::map<std::string, Bytes> bytes_;
};

/* "motor", "display", "bms1".."bms3", "gd32" or a number -> node address (0 when unknown). */
uint8_t node_by_name(const std::string &name);
/* Hex text (blanks allowed) -> bytes; false on a bad digit. */
bool parse_hex(const std::string &text, Bytes &out);
std::string to_hex(const uint8_t *data, size_t len);

} // namespace sim
