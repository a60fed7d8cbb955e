/*
 * The 108-byte telemetry record (one layout for the service and the iot-cloud console).
 * Little-endian, unaligned; "all ones" fields hold 0xFF in every byte. Offsets:
 *
 *   0 head 01 02 03 06    4 all ones          8 length 98
 *  10 latitude  (1e-6 deg, signed)  14 longitude  18 altitude m  20 GNSS signal figure
 *  22 CSQ   23 odo  27 odorange  29 ErrorStatus  33 MotorPowerOut  35 HumanPower
 *  37 BikeSpeed  39 Candence  41 CurrentSupportLevel  42 1  44 1  46 BLE pack voltage
 *  48 pack 1 SoC  49 voltage  51 current  53 temperature  54 all ones  56 all ones
 *  58 Bits_Field8  59 alarm bits  60 MCC  64 MNC  68 cell id  72 TAC
 *  76 pack 1 charging  77 BatteryNumber  78 pack 2 SoC  79 voltage  81 current
 *  83 all ones  87 pack 2 charging  88 pack 2 temperature  89 pack 3 SoC  90 voltage
 *  92 current  94 all ones  96 all ones  98 pack 3 charging  99 pack 3 temperature
 * 100 pack 1 error  102 pack 2 error  104 pack 3 error  106 ReportingInterval
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace cloud {

constexpr size_t kTelemetryLen = 108;
constexpr uint16_t kTelemetryBodyLen = 98;  // bytes after offset 10

struct TelemetryPack {
    uint8_t soc = 0xFF;
    uint16_t voltage = 0xFFFF;
    uint16_t current = 0xFFFF;
    uint8_t temperature = 0xFF;
    uint8_t charging = 0xFF;
    uint16_t error = 0xFFFF;
};

struct TelemetryFields {
    int32_t latitude = -1;  // millionths of a degree, -1 without a fix
    int32_t longitude = -1;
    uint16_t altitude = 0xFFFF;
    uint16_t gps_signal = 0xFFFF;
    uint8_t csq = 0;
    uint32_t odo = 0xFFFFFFFF;
    uint16_t odorange = 0xFFFF;
    uint32_t error_status = 0xFFFFFFFF;
    uint16_t motor_power = 0xFFFF;
    uint16_t human_power = 0xFFFF;
    uint16_t speed = 0xFFFF;
    uint16_t cadence = 0xFFFF;
    uint8_t support_level = 0xFF;
    uint16_t ble_pack_voltage = 0;
    TelemetryPack pack[3];
    uint8_t bits_field8 = 0;
    uint8_t alarm = 0;
    int32_t mcc = -1;  // -1 when a position fix was used
    int32_t mnc = -1;
    int32_t cell_id = -1;
    int32_t tac = -1;
    uint8_t battery_number = 0xFF;
    uint16_t interval = 0;
};

void encode_telemetry(const TelemetryFields &f, uint8_t out[kTelemetryLen]);
/* False when shorter than 108 bytes, a wrong head or a length field other than 98. */
bool decode_telemetry(const uint8_t *rec, size_t len, TelemetryFields *out);

/* Degrees -> millionths, truncated toward zero; -1 (all ones: no position) outside -180..180
 * and for NaN. */
int32_t degrees_to_micro(double degrees);

} // namespace cloud
