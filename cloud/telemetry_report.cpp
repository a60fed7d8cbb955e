/*
 * Telemetry report. The report thread (rp200s_handle_loop) runs check_loop once a second;
 * the pass counter is an atomic because start-up resets it from another thread. The record
 * and its text are built in buffers of this unit, never in the command answer buffers, so a
 * report cannot mix with an answer being encoded.
 */
#include "cloud/telemetry_report.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "cellular/identity.h"
#include "cloud/external.h"
#include "cloud/fleet_spread.h"
#include "cloud/mqtt_session.h"
#include "cloud/telemetry_record.h"
#include "cloud/wan_status.h"
#include "core/config.h"
#include "core/device_table.h"
#include "core/utils.h"
#include "gnss/gnss.h"
#include "links/bike_state.h"
#include "motion/motion.h"
#include "core/thread.h"
#include "platform/host/os/iot_os.h"
#include "update/update.h"

namespace {

constexpr int kGpsRecordSize = 80;
constexpr int kStartDelaySeconds = 15;
constexpr int kMinInterval = 10;
constexpr size_t kTextSize = 1024;

// Passes counted since a report last fell due, not since one was last sent.
std::atomic<int> mqtt_report_cnt{0};

// Copies the bytes instead of casting the pointer, because a field may be misaligned for its type:
// the latitude double starts at 28, which is no multiple of 8. The caller must keep off plus the
// size of T inside the record.
template <typename T>
T host_field(const uint8_t *rec, size_t off) {
    T v;
    memcpy(&v, rec + off, sizeof v);  // the GPS record is in host order
    return v;
}

/* Whole metres, low 16 bits; a value beyond 32 bits (or NaN) is left blank rather than
 * converted out of range. */
uint16_t altitude_field(float metres) {
    if (!(metres > -2147483648.0f && metres < 2147483648.0f))
        return 0xFFFF;
    return uint16_t(int32_t(metres));
}

void collect_position(cloud::TelemetryFields *f) {
    uint8_t gps[kGpsRecordSize];
    memset(gps, 0xFF, sizeof gps);
    if (iot_get_gps_info(gps) == 1) {
        f->latitude = cloud::degrees_to_micro(host_field<double>(gps, 28));
        f->longitude = cloud::degrees_to_micro(host_field<double>(gps, 20));
        f->altitude = altitude_field(host_field<float>(gps, 16));
        f->gps_signal = uint16_t(host_field<uint32_t>(gps, 4));
        return;
    }
    printf("gps_info failed \r\n");
    int mcc = -1, mnc = -1, cell_id = -1, lac = -1, rssi = -1;
    get_lte_cellinfo(&mcc, &mnc, &cell_id, &lac, &rssi);  // outputs untouched on failure
    printf("Base station: mcc       --  %d   --- \r\nBase station: mnc       --  %d   --- \r\n", mcc, mnc);
    printf("Base station: cell_id   --  %d   --- \r\nBase station: lac_id    --  %d   --- \r\n", cell_id, lac);
    f->mcc = mcc;
    f->mnc = mnc;
    f->cell_id = cell_id;
    f->tac = lac;
}

// Works on one local snapshot, so the motor and battery figures of a record come from the same
// call.
void collect_bike(cloud::TelemetryFields *f) {
    BikeSnapshot s;
    bike_state_snapshot(&s);
    const mc_info &m = s.mc;
    f->odo = m.odo;
    f->odorange = m.odorange;
    f->error_status = m.ErrorStatus;
    f->motor_power = m.MotorPowerOut;
    f->human_power = m.HumanPower;
    f->speed = m.BikeSpeed;
    f->cadence = m.Candence;
    f->support_level = m.CurrentSupportLevel;
    const battery_info &b = s.battery;
    const uint8_t soc[3] = {b.BatterySoC, b.Battery2SoC, b.Battery3SoC};
    const uint16_t volt[3] = {b.BatteryPackageVoltage, b.Battery2PackageVoltage, b.Battery3PackageVoltage};
    const uint16_t cur[3] = {b.BatteryCurrent, b.Battery2Current, b.Battery3Current};
    const uint8_t temp[3] = {b.BatteryTemperature, b.Battery2Temperature, b.Battery3Temperature};
    const uint8_t chg[3] = {b.MainBatteryCharging, b.MainBattery2Charging, b.MainBattery3Charging};
    const uint16_t err[3] = {b.BatteryErrorCode, b.Battery2ErrorCode, b.Battery3ErrorCode};
    // The values are matched to TelemetryPack by position. Voltage and current have the same type,
    // so swapping them here or in the struct would still compile.
    for (int i = 0; i < 3; ++i)
        f->pack[i] = {soc[i], volt[i], cur[i], temp[i], chg[i], err[i]};
    f->battery_number = b.BatteryNumber;
    f->bits_field8 = s.bits;
    printf("BikeSpeed   --  %d   --- \r\nBatterySoC   --  %d   --- \r\nBatteryCapacity   --  %d   --- \r\n",
           m.BikeSpeed, b.BatterySoC, b.BatteryCapacity);
}

} // namespace

namespace cloud {

// More than a read: the alarm bits are copied into the record first and clear_alarm_info_t is
// called last, so the order of these two calls matters.
void collect_telemetry(TelemetryFields *f) {
    *f = TelemetryFields();
    collect_position(f);
    get_lte_csq(&f->csq);
    collect_bike(f);
    f->ble_pack_voltage = ble_pack_voltage();
    printf("iot_battery_pack_voltage   --  %d   --- \r\n", f->ble_pack_voltage);
    get_alarm_info_t(&f->alarm);
    printf("gyro_alarm                   --  %d   --- \r\nField8                   --  %d   --- \r\n", f->alarm,
           f->bits_field8);
    f->interval = uint16_t(get_mqtt_report_interval());
    clear_alarm_info_t();
}

int report_pass_count() { return mqtt_report_cnt.load(); }

int report_clock_start() {
    int start = report_phase_on() ? spread_draw(get_mqtt_report_interval()) : 0;
    mqtt_report_cnt = start;
    return start;
}

} // namespace cloud

extern "C" {

int post_iot_common_data_message(int) {
    cloud::TelemetryFields f;
    cloud::collect_telemetry(&f);
    char imei[32] = {0};
    // An IMEI result below 10 ends the report with 0, the same result as a refused publish. No
    // topic is built without a device identity.
    if (get_imei(imei) < 10) {
        printf("IMEI get failed \r\n");
        return 0;
    }
    char topic[96];
    snprintf(topic, sizeof topic, "cv/ebike/devices/%s/common/data/", imei);
    printf(" %d /%s : pub topic:%s\n", __LINE__, __func__, topic);
    // Static buffers keep two kilobytes off the thread's stack but make this function unfit for
    // calls from two threads at once.
    static uint8_t record[kTextSize];   // report thread only
    static char text[kTextSize + 1];    // report thread only
    memset(record, 0, sizeof record);
    cloud::encode_telemetry(f, record);
    int n = at_hex_to_chars(record, int(cloud::kTelemetryLen), text, int(kTextSize));
    // The array has one byte more than the limit given to the conversion, so the terminator fits
    // even when n equals kTextSize. A zero or negative n gives an empty text.
    text[n > 0 ? n : 0] = '\0';
    printf(" \r\n mqtt_post: %s \r\n", text);
    return dev_mqtt_post(topic, text, n);
}

// The result depends on the MQTT connection and subscription alone; a missing WAN address is
// printed but does not block a report.
int get_iot_online_status(void) {
    if (!cloud::wan_ipv4_valid())
        printf("WanIP_Failed \r\n");
    if (get_mqqt_connected() == 1 && get_mqtt_subscribel() == 1)
        return 1;
    if (get_mqqt_connected() == 1)
        printf("Sub_Failed \r\n");
    else
        printf("MQTT_Connected_Failed \r\n");
    return 0;
}

// Appends, so text must already be terminated. The longest result, "WanIP_Failed;MQTT_Failed",
// needs 24 characters plus the terminator.
void check_iot_online(char *text) {
    if (!text)
        return;
    strcat(text, cloud::wan_ipv4_valid() ? "WanIP_OK;" : "WanIP_Failed;");
    strcat(text, get_mqqt_connected() == 1 && get_mqtt_subscribel() == 1 ? "MQTT_OK" : "MQTT_Failed");
}

void reset_mqtt_report_cnt(void) { mqtt_report_cnt = 0; }

// The counter is cleared before the threads start, so no pass of the new report thread is lost.
// Every call starts two more threads.
void init_rb200x(void) {
    mqtt_report_cnt = 0;
    Thread_start(rp200s_handle_loop, nullptr);
    Thread_start(rp200_recovery_handle_loop, nullptr);
}

int check_loop(void) {
    if (get_workingMode() != 1 && get_TestMode() != 1)
        return 0;
    // fetch_add returns the old value, hence the + 1. With an interval of 10, passes 1 to 9 return
    // here and the tenth goes on to report.
    int count = mqtt_report_cnt.fetch_add(1) + 1;
    int interval = get_mqtt_report_interval();
    if (count < interval)
        return 0;
    // Cleared before the online check, so a report that falls due while offline is dropped and the
    // next attempt comes a full interval later, not on the next pass.
    mqtt_report_cnt = 0;
    if (get_iot_online_status() == 0)
        return 0;
    int sent = post_iot_common_data_message(1);
    set_net_led();
    printf("\r\n mqtt_report_interval = %d \r\n", interval);
    return sent ? 1 : 0;
}

void *rp200s_handle_loop(void *) {
    Thread_set_name("report");
    iot_sleep(kStartDelaySeconds);
    if (get_mqtt_report_interval() < kMinInterval)
        set_mqtt_report_interval(kMinInterval);
    if (int phase = cloud::report_clock_start())
        printf("\r\n report clock phase = %d \r\n", phase);
    for (;;) {
        if (get_factory_mode() != 1)
            check_loop();
        iot_sleep(1);
    }
    return nullptr;
}

} // extern "C"
