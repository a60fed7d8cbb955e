/*
 * GD32 message handlers that store the bike's answers into the bike state: motor and display
 * values, the status bits and the battery packs (selected by the source node).
 */
#include <cstring>

#include "core/log.h"
#include "links/bike_state.h"
#include "links/gd32_handlers.h"
#include "links/gd32_rows.h"
#include "links/link_api.h"

namespace links {
namespace {

/* The common "store" guard: a consistent frame with a payload of at least need bytes. */
bool storable(const FrameView &v, uint16_t need, const char *fn) {
    // An empty frame is a query and has no value to store, so it is refused without a log line; a
    // payload that is too short is logged below.
    if (!v.ok || v.n == 0) return false;
    if (v.n < need) {
        dmsg("%d/%s %04x payload of %u bytes, %u needed: refused\n", __LINE__, fn, v.id, v.n, need);
        return false;
    }
    return true;
}

/* 0 for a source that is no battery pack. */
int pack_of(uint8_t src) {
    // Callers must test for 0 before they use by_pack, which would take it for pack 3.
    switch (src) {
    case NODE_BMS1: return 1;
    case NODE_BMS2: return 2;
    case NODE_BMS3: return 3;
    default: return 0;
    }
}

/* Runs the store for pack 1, 2 or 3. battery_info is packed, so its fields are assigned by
 * name inside each store, never bound to references. */
template <class Store1, class Store2, class Store3>
void by_pack(int pack, Store1 &&p1, Store2 &&p2, Store3 &&p3) {
    // There is no range check here: whatever is not 1 or 2 ends up in pack 3's store.
    if (pack == 1)
        p1();
    else if (pack == 2)
        p2();
    else
        p3();
}

/* A battery row: a pack source and enough payload, then fn(writer, pack). */
template <class Fn>
int store_pack(const uint8_t *frame, int len, uint16_t need, const char *fn_name, Fn &&fn) {
    // The payload is checked before the source. A short frame is therefore refused with -1 whoever
    // sent it, while a long enough frame from a node that is no pack is ignored with 0.
    FrameView v(frame, len);
    if (!storable(v, need, fn_name)) return -1;
    int pack = pack_of(v.src);
    if (!pack) return 0;
    // The writer is opened after both checks, so a refused or ignored frame leaves the battery
    // record alone. It ends when this function returns, before the caller does any further work.
    BikeStateWriter w;
    fn(w.battery, pack, v.payload);
    return 0;
}

/* A motor-record row: enough payload, then fn(record, payload). */
template <class Fn>
int store_mc(const uint8_t *frame, int len, uint16_t need, const char *fn_name, Fn &&fn) {
    // The source is not looked at: any node that sends one of these ids updates the motor record.
    FrameView v(frame, len);
    if (!storable(v, need, fn_name)) return -1;
    BikeStateWriter w;
    fn(w.mc, v.payload);
    return 0;
}

/* Lock and light: OTA-gated; the bit follows bit 0 of payload[0]; the frame answers the box's
 * command when for_command says so. */
int status_bit_row(const uint8_t *f, int len, const char *fn, uint8_t bit, bool (*for_command)(const FrameView &)) {
    // The gate comes first, so during an update neither the state bit nor a waiting request is
    // touched.
    if (ota_refuses(fn)) return -1;
    FrameView v(f, len);
    if (!storable(v, 1, fn)) return -1;
    // Other bits of the byte are ignored: 0x03 sets the state bit, 0x02 clears it. This happens
    // before the delivery below, so a requester released by the answer already finds the new
    // state.
    bike_bits_set(bit, v.payload[0] & 1);
    if (for_command(v)) deliver_if_pending(v);
    return 0;
}

} // namespace

int handle_odo(const uint8_t *f, int len) {
    // Little-endian: the payload 10 27 00 00 is stored as 10000.
    return store_mc(f, len, 4, __func__, [](mc_info &mc, const uint8_t *p) { mc.odo = get_le32(p, 0); });
}

int handle_supportLevel(const uint8_t *f, int len) {
    return store_mc(f, len, 1, __func__, [](mc_info &mc, const uint8_t *p) { mc.CurrentSupportLevel = p[0]; });
}

int handle_odoRange(const uint8_t *f, int len) {
    // The division drops the remainder and the result is cut to 16 bits: a raw 1250000 is stored
    // as 125, and 19999 as 1.
    return store_mc(f, len, 4, __func__, [](mc_info &mc, const uint8_t *p) { mc.odorange = uint16_t(get_le32(p, 0) / 10000u); });
}

int handle_motor_pwr_out(const uint8_t *f, int len) {
    return store_mc(f, len, 2, __func__, [](mc_info &mc, const uint8_t *p) { mc.MotorPowerOut = get_le16(p, 0); });
}

int handle_human_pwr(const uint8_t *f, int len) {
    return store_mc(f, len, 2, __func__, [](mc_info &mc, const uint8_t *p) { mc.HumanPower = get_le16(p, 0); });
}

int handle_error(const uint8_t *f, int len) {
    FrameView v(f, len);
    if (!storable(v, 2, __func__)) return -1;
    uint16_t code = get_le16(v.payload, 0);
    // Motor and packs report errors under the same id, 0x1002, so the source node decides which
    // record takes the code.
    if (v.src == NODE_MOTOR) {
        BikeStateWriter w;
        w.mc.ErrorStatus = code;
        return 0;
    }
    int pack = pack_of(v.src);
    // An error code from another node, such as the display, is accepted but not kept.
    if (!pack) return 0;
    BikeStateWriter w;
    battery_info &b = w.battery;
    by_pack(pack, [&] { b.BatteryErrorCode = code; }, [&] { b.Battery2ErrorCode = code; }, [&] { b.Battery3ErrorCode = code; });
    return 0;
}

int handle_disp_status(const uint8_t *f, int len) {
    if (ota_refuses(__func__)) return -1;
    FrameView v(f, len);
    // A frame for another node is no error here, so it returns 0 before the length check can log
    // it.
    if (!v.ok || v.dst != NODE_BOX) return 0;
    // Six bytes are needed because the cadence is read from payload[5].
    if (!storable(v, 6, __func__)) return -1;
    BikeStateWriter w;
    // The speed is a 10-bit value: byte 3 holds the upper eight bits and the top two bits of byte
    // 2 the lower two. Example: byte 2 = 0xC0 and byte 3 = 0x3E give 3 + 248 = 251.
    w.mc.BikeSpeed = uint16_t((v.payload[2] >> 6) | (v.payload[3] << 2));
    w.mc.Candence = v.payload[5];
    return 0;
}

int handle_sys_status(const uint8_t *f, int len) {
    FrameView v(f, len);
    if (!storable(v, 1, __func__)) return -1;
    bike_sys_status_seen();
    // Unlike the lock and light rows, any nonzero byte counts as on, not just bit 0.
    bike_bits_set(BIKE_BIT_ON, v.payload[0] != 0);
    // A broadcast completes the request only if it reports the same value as get_system_power().
    // One with a different value still updates the state bit above but leaves the request waiting.
    if (gd32_slot().pending() && v.dst == NODE_BROADCAST && v.payload[0] == get_system_power()) gd32_slot().deliver(f, len);
    return 0;
}

int handle_cmd_motor_lock(const uint8_t *f, int len) {
    // An answer to the box's lock command is recognised by its destination, NODE_BOX_CMD; other
    // lock reports just update the bit.
    return status_bit_row(f, len, __func__, BIKE_BIT_LOCKED, [](const FrameView &v) { return v.dst == NODE_BOX_CMD; });
}

int handle_cmd_motor_light(const uint8_t *f, int len) {
    // Here the source decides: a light frame from the display counts as the answer, whatever its
    // destination.
    return status_bit_row(f, len, __func__, BIKE_BIT_LIGHT, [](const FrameView &v) { return v.src == NODE_DISPLAY; });
}

int handle_softWareVersion(const uint8_t *f, int len) {
    if (ota_refuses(__func__)) return -1;
    FrameView v(f, len);
    if (!v.ok || v.n == 0 || v.dst != NODE_BOX) return 0;
    // A pending request takes the frame whatever its source, since display and motor are both
    // asked for their version under this id. The early return keeps a display's version out of the
    // motor record.
    if (gd32_slot().pending()) {
        gd32_slot().deliver(f, len);
        return 0;
    }
    if (v.src != NODE_MOTOR) return 0;
    BikeStateWriter w;
    // The copy is cut to the field. A shorter payload leaves the remaining bytes of the previous
    // version in place.
    std::memcpy(w.mc.MotorSoftwareVersion, v.payload, v.n < MC_VERSION_SIZE ? v.n : MC_VERSION_SIZE);
    return 0;
}

int handle_serialnumber(const uint8_t *f, int len) {
    if (ota_refuses(__func__)) return -1;
    FrameView v(f, len);
    if (!v.ok || v.n == 0) return -1;
    {
        // The inner block ends the writer before the answer is handed to a waiting request. The
        // number is stored for any destination, but delivered only when the box was addressed.
        BikeStateWriter w;
        std::memcpy(w.mc.MotorSerialNumber, v.payload, v.n < MC_SN_SIZE ? v.n : MC_SN_SIZE);
    }
    if (v.dst == NODE_BOX) deliver_if_pending(v);
    return 0;
}

int handle_battery_temperature(const uint8_t *f, int len) {
    return store_pack(f, len, 2, __func__, [](battery_info &b, int p, const uint8_t *pl) {
        // The raw value is divided by ten, without rounding, and kept in one byte: 253 is stored
        // as 25.
        const uint8_t t = uint8_t(get_le16(pl, 0) / 10);
        by_pack(p, [&] { b.BatteryTemperature = t; }, [&] { b.Battery2Temperature = t; }, [&] { b.Battery3Temperature = t; });
    });
}

int handle_battery_pack_voltage(const uint8_t *f, int len) {
    return store_pack(f, len, 2, __func__, [](battery_info &b, int p, const uint8_t *pl) {
        // Voltage, current and capacity are stored as the raw 16-bit value, without scaling.
        const uint16_t u = get_le16(pl, 0);
        by_pack(p, [&] { b.BatteryPackageVoltage = u; }, [&] { b.Battery2PackageVoltage = u; },
                [&] { b.Battery3PackageVoltage = u; });
    });
}

int handle_battery_real_current(const uint8_t *f, int len) {
    return store_pack(f, len, 2, __func__, [](battery_info &b, int p, const uint8_t *pl) {
        const uint16_t i = get_le16(pl, 0);
        by_pack(p, [&] { b.BatteryCurrent = i; }, [&] { b.Battery2Current = i; }, [&] { b.Battery3Current = i; });
    });
}

int handle_left_capacity(const uint8_t *f, int len) {
    return store_pack(f, len, 2, __func__, [](battery_info &b, int p, const uint8_t *pl) {
        const uint16_t c = get_le16(pl, 0);
        by_pack(p, [&] { b.BatteryCapacity = c; }, [&] { b.Battery2Capacity = c; }, [&] { b.Battery3Capacity = c; });
    });
}

int handle_main_battery_charging(const uint8_t *f, int len) {
    return store_pack(f, len, 1, __func__, [](battery_info &b, int p, const uint8_t *pl) {
        // The whole byte is kept, not reduced to 0 or 1.
        const uint8_t on = pl[0];
        by_pack(p, [&] { b.MainBatteryCharging = on; }, [&] { b.MainBattery2Charging = on; },
                [&] { b.MainBattery3Charging = on; });
    });
}

int handle_battery_soc(const uint8_t *f, int len) {
    static const char *const kSocLines[] = {"## battery_info.BatterySoC = %d \r\n", "## battery_info.Battery2SoC = %d \r\n",
                                            "## battery_info.Battery3SoC = %d \r\n"};
    // Stays 0 unless store_pack ran the store. The return value cannot show this, because a source
    // that is no pack also gives 0.
    int pack = 0;
    uint8_t soc = 0;
    int r = store_pack(f, len, 1, __func__, [&](battery_info &b, int p, const uint8_t *pl) {
        pack = p;
        soc = pl[0];
        // A charge report also marks its pack as enabled; the other battery rows in this file do
        // not touch the enable fields.
        by_pack(p, [&] { b.BatterySoC = soc, b.Battery1Enable = 1; }, [&] { b.Battery2SoC = soc, b.Battery2Enable = 1; },
                [&] { b.Battery3SoC = soc, b.Battery3Enable = 1; });
    });
    // Runs after store_pack has returned, so the state writer is already gone when bike_pack_seen
    // is called.
    if (pack) {
        bike_pack_seen(pack);
        dmsg(kSocLines[pack - 1], soc);
    }
    return r;
}

} // namespace links
