/*
 * Firmware images of the bike units and the routines that build them from Intel HEX files.
 *
 * Each unit has one fixed image buffer, filled with 0xFF, then with the data records of its
 * HEX file that fall inside the unit's address window, and finally stamped with a CRC-32/MPEG-2
 * of everything before its last four bytes. A build that stopped early (a bad line, a record
 * outside a window that stops, a file cut short or without its end record, no data record at
 * all) leaves no stamp and answers 0, and the updaters never send its buffer.
 *
 * Builders, buffers and parsers are module-level state without locks: builds run on the one
 * thread of an update job, never two at a time.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- image buffers ---- */
#define DISPLAY_IMAGE_SIZE 0x3C000u    /* bytes; CRC in the last four */
#define CONTROLLER_IMAGE_WORDS 0x1C000u /* 16-bit words, of which 0..0xDFFF are the image */
#define CONTROLLER_IMAGE_USED 0xE000u   /* words sent; CRC in words 0xDFFE (low) and 0xDFFF (high) */
#define HX40_IMAGE_SIZE 0x6E000u       /* bytes, of which 0..0x36FFF are the image */
#define HX40_IMAGE_USED 0x37000u
#define GD32_IMAGE_SIZE 0x1C000u       /* bytes; CRC in the last four */

extern uint8_t display_firmware_bin_image[DISPLAY_IMAGE_SIZE];
extern uint16_t controller_firmware_bin_image[CONTROLLER_IMAGE_WORDS];
extern uint8_t HX40_firmware_bin_image[HX40_IMAGE_SIZE];
extern uint8_t NBox_GD32_firmware_bin_image[GD32_IMAGE_SIZE];

/* The longest HEX file each builder reads (its read buffer); a longer one is refused. */
#define DISPLAY_HEX_MAX 716800
#define CONTROLLER_HEX_MAX 614400 /* K20 and HX40 */
#define GD32_HEX_MAX 300000

/* ---- builders: read the unit's HEX file into its image buffer ----
 * Display "/iot/conf/LD35_CAN.hex", K20 "/iot/conf/K20.hex", HX40 "/iot/conf/HX40.hex",
 * GD32 "/iot/conf/GD32.hex". A missing file leaves the buffer as it was. 1 when the image is
 * complete and stamped; 0 when the build stopped, with the reason on the console ("HEX image
 * refused: ..."): the caller must not send the buffer then. */
int OnOpenDisplayFirmwareButtonClick(void);
int OnOpenControllerFirmwareButtonClick(void);
int OnOpenHX40FirmwareButtonClick(void);
int OnOpenGd32FirmwareButtonClick(void);

/* ---- HEX records ----
 * One line (line_length counts its terminator). 1 for a valid record; 0 otherwise. *type is
 * written as soon as the type field has been read, even if the record fails later. On success
 * *capacity (in: room in data, bytes or words) becomes the record's byte count. */
int hex8bit_parse(const char *line, int line_length, uint8_t *type, uint16_t *address, uint8_t *data,
                  int *capacity);
/* The word twin: data byte 2j is the high half, 2j+1 the low half of word j; an odd last byte
 * is dropped. */
int hex_parse(const char *line, int line_length, uint16_t *type, uint16_t *address, uint16_t *words,
              int *capacity);
/* width (at most 8) hexadecimal characters 0-9 a-f A-F -> *value: 1, or 0 for any other
 * character or a width above 8. Width 0 gives 0. */
int AsciiHexToNum(const char *text, int width, uint32_t *value);

/* ---- checksums ----
 * CRCCCITT8bit, CRCCCITT and CRCCCITT2 are CRC-32 (polynomial 0x04C11DB7, MSB first, not
 * reflected; with init 0xFFFFFFFF and xorout 0 this is CRC-32/MPEG-2) despite their names.
 * CRCCCITT feeds each word high byte first, CRCCCITT2 low byte first. */
uint32_t CRCCCITT8bit(const uint8_t *data, uint32_t len, uint32_t init, uint32_t xorout);
uint32_t CRCCCITT(const uint16_t *words, uint32_t count, uint32_t init, uint32_t xorout);
uint32_t CRCCCITT2(const uint16_t *words, uint32_t count, uint32_t init, uint32_t xorout);
/* Standard CRC-32 (reflected 0xEDB88320, check 0xCBF43926). With previous, continues from
 * that earlier result, so a CRC can be accumulated over pieces. */
uint32_t crc32_compute(const uint8_t *data, uint32_t len, const uint32_t *previous);
/* CRC-16/CCITT-FALSE of bus frames: crc16_ccitt, declared in links/frame.h. */

#ifdef __cplusplus
}
#endif
