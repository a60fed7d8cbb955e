/*
 * Bike state: the battery packs (battery_info), the motor and display (mc_info), the status
 * bits (Bits_Field8) and the system-power target.
 *
 * Writers are the GD32 handler thread (answers to the polling) and the supervision loop
 * (check_sys_status). Every record update happens under one short internal mutex, so a reader
 * always gets a consistent copy: bike_state_snapshot() copies all three at once, the
 * *_get_protocol() functions return a copy private to the calling thread. Readers never hold
 * the lock longer than one copy of about 150 bytes. A blank record or field has every byte
 * 0xFF.
 *
 * The structs hold the fields in their wire order. battery_info is packed: C callers of
 * battery_info_get_protocol() read it at the offsets below (fields in the box's byte order);
 * the other layouts are the compiler's. Where the bytes themselves are needed (telemetry,
 * tests), battery_info_encode / mc_info_encode write them byte by byte, little-endian, at the
 * offsets below. Fields of the packed record are assigned by name, never through pointers or
 * references.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- battery_info: 37 bytes on the wire ---- */
#define BATTERY_INFO_SIZE 37
typedef struct battery_info {
    uint8_t BatteryNumber;             /* off 0: packs present (1, 2, 3, or 0) */
    uint8_t Battery1Enable;            /* off 1: 1 = pack reported its SoC within 20 s, else 0xFF */
    uint8_t Battery2Enable;            /* off 2 */
    uint8_t Battery3Enable;            /* off 3 */
    uint16_t BatteryErrorCode;         /* off 4: 0x1002 from 0x05 */
    uint16_t Battery2ErrorCode;        /* off 6: 0x1002 from 0x15 */
    uint16_t Battery3ErrorCode;        /* off 8: 0x1002 from 0x25 */
    uint8_t BatterySoC;                /* off 10: 0xf507, percent */
    uint8_t Battery2SoC;               /* off 11 */
    uint8_t Battery3SoC;               /* off 12 */
    uint16_t BatteryPackageVoltage;    /* off 13: 0xf505 */
    uint16_t Battery2PackageVoltage;   /* off 15 */
    uint16_t Battery3PackageVoltage;   /* off 17 */
    uint16_t BatteryCurrent;           /* off 19: 0xf506 */
    uint16_t Battery2Current;          /* off 21 */
    uint16_t Battery3Current;          /* off 23 */
    uint8_t BatteryTemperature;        /* off 25: 0xf504 raw / 10, low 8 bits */
    uint8_t Battery2Temperature;       /* off 26 */
    uint8_t Battery3Temperature;       /* off 27 */
    uint16_t BatteryCapacity;          /* off 28: 0xf508 remaining capacity */
    uint16_t Battery2Capacity;         /* off 30 */
    uint16_t Battery3Capacity;         /* off 32 */
    uint8_t MainBatteryCharging;       /* off 34: 0xf523 */
    uint8_t MainBattery2Charging;      /* off 35 */
    uint8_t MainBattery3Charging;      /* off 36 */
} __attribute__((packed)) battery_info;
#ifdef __cplusplus
static_assert(sizeof(battery_info) == BATTERY_INFO_SIZE, "battery_info is the packed 37-byte record");
#else
_Static_assert(sizeof(battery_info) == BATTERY_INFO_SIZE, "battery_info is the packed 37-byte record");
#endif

/* ---- mc_info: 106 bytes on the wire ---- */
#define MC_INFO_SIZE 106
#define MC_SN_SIZE 24
#define MC_VERSION_SIZE 4
#define MC_MODEL_SIZE 20
#define MC_BRANCH_SIZE 30
typedef struct mc_info {
    uint32_t odo;                               /* off 0: 0x010d */
    uint16_t odorange;                          /* off 4: 0x0120 u32 / 10000 */
    uint32_t ErrorStatus;                       /* off 6: 0x1002 from 0x01, zero-extended */
    uint16_t MotorPowerOut;                     /* off 10: 0x0711 */
    uint16_t HumanPower;                        /* off 12: 0x0710 */
    uint16_t BikeSpeed;                         /* off 14: 0xf106, 10 bits */
    uint16_t Candence;                          /* off 16: 0xf106 payload byte 5 */
    uint8_t CurrentSupportLevel;                /* off 18: 0x0117 */
    uint8_t reserved[4];                        /* off 19: kept blank */
    uint8_t azimuth;                            /* off 23: kept blank */
    uint8_t MotorSerialNumber[MC_SN_SIZE];      /* off 24: 0x0004 */
    uint8_t MotorSoftwareVersion[MC_VERSION_SIZE]; /* off 48: 0x0002 from 0x01 */
    uint8_t MotorBootVersion[MC_VERSION_SIZE];  /* off 52: extra-data copy only */
    uint8_t MotorModel[MC_MODEL_SIZE];          /* off 56: extra-data copy only */
    uint8_t MotorBranch[MC_BRANCH_SIZE];        /* off 76: extra-data copy only */
} mc_info;

/* Display identity record of the extra-data report (54 bytes on the wire). */
#define DISPLAY_INFO_SIZE 54
typedef struct display_info {
    uint8_t SoftwareVersion[MC_VERSION_SIZE]; /* off 0 */
    uint8_t Model[MC_MODEL_SIZE];             /* off 4 */
    uint8_t Branch[MC_BRANCH_SIZE];           /* off 24 */
} display_info;

/* Bits_Field8 bits. */
#define BIKE_BIT_ON 0x01     /* display reports the system switched on (0xf107) */
#define BIKE_BIT_LOCKED 0x02 /* motor locked (0x011a) */
#define BIKE_BIT_LIGHT 0x08  /* light on (0x0119) */

/* System-power target values. */
#define SYSTEM_POWER_OFF_PENDING 0
#define SYSTEM_POWER_ON_PENDING 2
#define SYSTEM_POWER_IDLE 3

/* A consistent copy of the whole bike state. */
typedef struct BikeSnapshot {
    battery_info battery;
    mc_info mc;
    uint8_t bits;
} BikeSnapshot;

void bike_state_snapshot(BikeSnapshot *out);

/* Copies private to the calling thread, refreshed at every call. */
const mc_info *motor_info_get_protocol(void);
const battery_info *battery_info_get_protocol(void);

/* Byte images of the records (little-endian, offsets above). */
void battery_info_encode(const battery_info *rec, uint8_t out[BATTERY_INFO_SIZE]);
void mc_info_encode(const mc_info *rec, uint8_t out[MC_INFO_SIZE]);
void display_info_encode(const display_info *rec, uint8_t out[DISPLAY_INFO_SIZE]);

/* Status bits. get_Bits_Field8_t copies the byte into *out (no-op for null). */
void get_Bits_Field8_t(uint8_t *out);
void clear_Bits_Field8_t(void);
int get_BikeOnStatus(void);    /* bit 0 */
int get_system_status(void);   /* bit 0 */
int get_MotorLockStatus(void); /* bit 1 */

/* System-power target: 3 idle, 2 switching on, 0 switching off. */
uint8_t get_system_power(void);
void set_system_power(uint8_t v);

/* Reset the records to blank (every byte 0xFF). */
void clear_mc_info_t(void);
void clear_battery_info_t(void);

/* Once a second from the supervision loop: blanks a silent bike and silent packs and
 * recounts the packs present. Does nothing unless WorkingMode is 1 or the test mode is on,
 * and nothing while an update is in progress. */
int check_sys_status(void); /* returns 0 */

#ifdef __cplusplus
}

namespace links {
/* Writers (GD32 handler thread, supervision loop): the records under the state lock for the
 * life of the object. Keep the scope to a few stores. */
class BikeStateWriter {
public:
    BikeStateWriter();
    ~BikeStateWriter();
    BikeStateWriter(const BikeStateWriter &) = delete;
    BikeStateWriter &operator=(const BikeStateWriter &) = delete;
    battery_info &battery;
    mc_info &mc;
};
/* Status bits: set or clear bits atomically. */
void bike_bits_set(uint8_t mask, bool on);
/* Silence counters of check_sys_status (reset by 0xf107 and the packs' 0xf507). */
void bike_sys_status_seen(void);
void bike_pack_seen(int pack /* 1..3 */);
} // namespace links
#endif
