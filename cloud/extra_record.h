/*
 * The extra-data answer (170 bytes), one layout for the service and the iot-cloud console:
 *
 *   0  4 01 02 03 06          58  4 display software version
 *   4  4 MessageNo            62 20 display model
 *   8  1 0xA0                 82 30 display branch
 *   9  1 0                   112 20 motor model
 *  10  4 motor sw version    132 30 motor branch
 *  14  4 motor boot version  162  4 GD32 software version
 *  18 10 ICCID, 2 digits/byte 166 4 BLE chip software version
 *  28 24 motor serial number
 *  52  6 box model "NBox20"
 *
 * A field whose source did not answer holds 0xFF in every byte.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace cloud {

constexpr size_t kExtraRecordLen = 170;
constexpr char kBoxModel[] = "NBox20";

struct ExtraFields {
    uint32_t message_no = 0;
    uint8_t motor_sw[4];
    uint8_t motor_boot[4];
    uint8_t iccid[10];
    uint8_t motor_sn[24];
    uint8_t box_model[6];
    uint8_t display_sw[4];
    uint8_t display_model[20];
    uint8_t display_branch[30];
    uint8_t motor_model[20];
    uint8_t motor_branch[30];
    uint8_t gd_sw[4];
    uint8_t ble_sw[4];
    ExtraFields();  // every field blank (0xFF), box model "NBox20"
};

void encode_extra(const ExtraFields &f, uint8_t out[kExtraRecordLen]);
/* False when the record is shorter than 170 bytes or its head is not 01 02 03 06. */
bool decode_extra(const uint8_t *rec, size_t len, ExtraFields *out);

/* ICCID text -> 10 bytes, two digits per byte (first digit in the high half); a 19-digit
 * ICCID gets a final 0. Returns false for fewer than 5 characters. */
bool pack_iccid(const char *iccid, uint8_t out[10]);

} // namespace cloud
