/*
 * The bike state records and their lock (see bike_state.h). Writers hold the state mutex for
 * a few stores; readers copy under it. The status bits and the system-power target are
 * atomics of their own.
 */
#include "links/bike_state.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "links/frame.h"

namespace {

// Not recursive: a thread that holds a BikeStateWriter must not call the snapshot, get_protocol or
// clear functions, as they lock it again.
std::mutex state_mu;
battery_info g_battery;
mc_info g_mc;
std::atomic<uint8_t> Bits_Field8{0};
std::atomic<uint8_t> ctl_system_power{SYSTEM_POWER_IDLE};

// Every field then reads as all ones, for example 65535 in an unsigned 16-bit field. Suitable only
// for plain data records.
void blank(void *p, size_t n) { std::memset(p, 0xFF, n); }

} // namespace

namespace links {

// The references are bound before the lock is taken, but binding reads no data. The lock lasts as
// long as the object, so keep its scope short.
BikeStateWriter::BikeStateWriter() : battery(g_battery), mc(g_mc) { state_mu.lock(); }
BikeStateWriter::~BikeStateWriter() { state_mu.unlock(); }

// One atomic step per change, so threads updating different bits do not lose each other's work.
// Clearing mask 0x04 ANDs with 0xFB and leaves the other seven bits alone.
void bike_bits_set(uint8_t mask, bool on) {
    if (on)
        Bits_Field8.fetch_or(mask, std::memory_order_relaxed);
    else
        Bits_Field8.fetch_and(uint8_t(~mask), std::memory_order_relaxed);
}

} // namespace links

extern "C" {

// Both records come from one locked moment. The bits can change without this lock, so they may be
// slightly newer than the records.
void bike_state_snapshot(BikeSnapshot *out) {
    if (!out) return;
    std::lock_guard<std::mutex> lk(state_mu);
    out->battery = g_battery;
    out->mc = g_mc;
    out->bits = Bits_Field8.load(std::memory_order_relaxed);
}

const mc_info *motor_info_get_protocol(void) {
    // One copy per thread: the returned pointer stays usable without the lock, but the same
    // thread's next call overwrites what it points to.
    static thread_local mc_info copy;
    std::lock_guard<std::mutex> lk(state_mu);
    copy = g_mc;
    return &copy;
}

const battery_info *battery_info_get_protocol(void) {
    static thread_local battery_info copy;
    std::lock_guard<std::mutex> lk(state_mu);
    copy = g_battery;
    return &copy;
}

// Writes fields at fixed byte offsets, so the layout does not depend on struct padding. It takes
// no lock; pass a copy or snapshot rather than a record being written.
void battery_info_encode(const battery_info *r, uint8_t out[BATTERY_INFO_SIZE]) {
    using links::put_le16;
    if (!r || !out) return;
    out[0] = r->BatteryNumber;
    out[1] = r->Battery1Enable;
    out[2] = r->Battery2Enable;
    out[3] = r->Battery3Enable;
    put_le16(out, 4, r->BatteryErrorCode);
    put_le16(out, 6, r->Battery2ErrorCode);
    put_le16(out, 8, r->Battery3ErrorCode);
    out[10] = r->BatterySoC;
    out[11] = r->Battery2SoC;
    out[12] = r->Battery3SoC;
    put_le16(out, 13, r->BatteryPackageVoltage);
    put_le16(out, 15, r->Battery2PackageVoltage);
    put_le16(out, 17, r->Battery3PackageVoltage);
    put_le16(out, 19, r->BatteryCurrent);
    put_le16(out, 21, r->Battery2Current);
    put_le16(out, 23, r->Battery3Current);
    out[25] = r->BatteryTemperature;
    out[26] = r->Battery2Temperature;
    out[27] = r->Battery3Temperature;
    put_le16(out, 28, r->BatteryCapacity);
    put_le16(out, 30, r->Battery2Capacity);
    put_le16(out, 32, r->Battery3Capacity);
    out[34] = r->MainBatteryCharging;
    out[35] = r->MainBattery2Charging;
    out[36] = r->MainBattery3Charging;
}

// The literal offsets from 24 on rest on the size constants: 24 + 24 = 48, + 4 = 52, + 4 = 56, +
// 20 = 76. Changing a size means moving every later field.
void mc_info_encode(const mc_info *r, uint8_t out[MC_INFO_SIZE]) {
    using links::put_le16;
    using links::put_le32;
    if (!r || !out) return;
    put_le32(out, 0, r->odo);
    put_le16(out, 4, r->odorange);
    put_le32(out, 6, r->ErrorStatus);
    put_le16(out, 10, r->MotorPowerOut);
    put_le16(out, 12, r->HumanPower);
    put_le16(out, 14, r->BikeSpeed);
    put_le16(out, 16, r->Candence);
    out[18] = r->CurrentSupportLevel;
    std::memcpy(out + 19, r->reserved, 4);
    out[23] = r->azimuth;
    std::memcpy(out + 24, r->MotorSerialNumber, MC_SN_SIZE);
    std::memcpy(out + 48, r->MotorSoftwareVersion, MC_VERSION_SIZE);
    std::memcpy(out + 52, r->MotorBootVersion, MC_VERSION_SIZE);
    std::memcpy(out + 56, r->MotorModel, MC_MODEL_SIZE);
    std::memcpy(out + 76, r->MotorBranch, MC_BRANCH_SIZE);
}

// The same scheme: the version fills bytes 0-3 and the model bytes 4-23, so the branch starts at
// 24.
void display_info_encode(const display_info *r, uint8_t out[DISPLAY_INFO_SIZE]) {
    if (!r || !out) return;
    std::memcpy(out, r->SoftwareVersion, MC_VERSION_SIZE);
    std::memcpy(out + 4, r->Model, MC_MODEL_SIZE);
    std::memcpy(out + 24, r->Branch, MC_BRANCH_SIZE);
}

void get_Bits_Field8_t(uint8_t *out) {
    if (out) *out = Bits_Field8.load(std::memory_order_relaxed);
}
// Drops all eight bits at once, so the on and locked queries both return 0 until a bit is set
// again.
void clear_Bits_Field8_t(void) { Bits_Field8.store(0, std::memory_order_relaxed); }
int get_BikeOnStatus(void) { return Bits_Field8.load(std::memory_order_relaxed) & BIKE_BIT_ON ? 1 : 0; }
int get_system_status(void) { return get_BikeOnStatus(); }
int get_MotorLockStatus(void) { return Bits_Field8.load(std::memory_order_relaxed) & BIKE_BIT_LOCKED ? 1 : 0; }

// Acquire pairs with the release in set_system_power: a thread that sees a new target also sees
// what the setter wrote before it.
uint8_t get_system_power(void) { return ctl_system_power.load(std::memory_order_acquire); }
void set_system_power(uint8_t v) { ctl_system_power.store(v, std::memory_order_release); }

// Blanks the serial number, versions, model and branch along with the live values, so those must
// be filled in again afterwards.
void clear_mc_info_t(void) {
    std::lock_guard<std::mutex> lk(state_mu);
    blank(&g_mc, sizeof g_mc);
}

void clear_battery_info_t(void) {
    std::lock_guard<std::mutex> lk(state_mu);
    blank(&g_battery, sizeof g_battery);
}

} // extern "C"
