/*
 * The four HEX image builders: one build loop over a table row per unit (file, read buffer,
 * record form, address window, what a record outside the window does, CRC stamp).
 *
 * State: the read buffers (the K20 and HX40 rows share one) and the image buffers, all static;
 * a build runs on the calling update job's thread and never concurrently with another.
 */
#include <cstdio>
#include <cstring>

#include "platform/host/os/iot_os.h"
#include "update/firmware_images.h"
#include "update/hex_lines.h"

namespace update {
namespace {

enum class Form : uint8_t {
    bytes,      /* byte parser, byte image */
    words,      /* word parser, word image, record address counts words */
    byte_pairs, /* word parser, halves swapped back into a byte image (file order) */
};

enum class Outside : uint8_t {
    skip,        /* ignore the record, go on */
    stop_noisy,  /* stop with "Unexpected address range in HEX file" */
    stop_silent, /* stop without a word */
};

struct Record {
    uint16_t type = 1;
    uint16_t address = 0;
    int count = 0;
    uint8_t bytes[kHexLineMax];
    uint16_t words[kHexLineMax];
};

struct HexTarget {
    const char *file;
    uint8_t *read_buf;
    size_t read_size;
    Form form;
    uint32_t lo, hi; /* accepted absolute addresses, inclusive (words for Form::words) */
    Outside outside;
    bool verbose; /* print the reader's and parser's errors */
    bool pause;   /* one second after reading the file */
    void (*clear)();
    void (*store)(uint32_t offset, const Record &r);
    void (*stamp)();
};

uint8_t g_display_read[DISPLAY_HEX_MAX];
uint8_t g_controller_read[CONTROLLER_HEX_MAX]; /* K20 and HX40 */
uint8_t g_gd32_read[GD32_HEX_MAX];

void store_bytes(uint8_t *image, uint32_t offset, const Record &r) { memcpy(image + offset, r.bytes, size_t(r.count)); }

void store_pairs(uint8_t *image, uint32_t offset, const Record &r) {
    offset &= ~1u;
    for (int j = 0; j < r.count / 2; ++j) {
        image[offset + 2 * j] = uint8_t(r.words[j] >> 8);
        image[offset + 2 * j + 1] = uint8_t(r.words[j]);
    }
}

void stamp_le(uint8_t *image, uint32_t crc_at, const char *format) {
    uint32_t crc = CRCCCITT8bit(image, crc_at, 0xFFFFFFFFu, 0);
    for (int i = 0; i < 4; ++i) image[crc_at + i] = uint8_t(crc >> (8 * i));
    printf(format, crc);
}

const HexTarget kDisplay{
    "/iot/conf/LD35_CAN.hex", g_display_read, sizeof g_display_read, Form::bytes, 0x08004000u, 0x0803FFFFu,
    Outside::skip, true, true,
    [] { memset(display_firmware_bin_image, 0xFF, sizeof display_firmware_bin_image); },
    [](uint32_t off, const Record &r) { store_bytes(display_firmware_bin_image, off, r); },
    [] { stamp_le(display_firmware_bin_image, DISPLAY_IMAGE_SIZE - 4, "crcROM2 = %x\r\n"); },
};

const HexTarget kK20{
    "/iot/conf/K20.hex", g_controller_read, sizeof g_controller_read, Form::words, 0x3E8000u, 0x3F5FFDu,
    Outside::stop_noisy, true, true,
    [] { memset(controller_firmware_bin_image, 0xFF, sizeof controller_firmware_bin_image); },
    [](uint32_t off, const Record &r) {
        memcpy(controller_firmware_bin_image + off, r.words, size_t(r.count / 2) * sizeof(uint16_t));
    },
    [] {
        uint32_t crc = CRCCCITT(controller_firmware_bin_image, CONTROLLER_IMAGE_USED - 2, 0xFFFFFFFFu, 0);
        controller_firmware_bin_image[CONTROLLER_IMAGE_USED - 2] = uint16_t(crc);
        controller_firmware_bin_image[CONTROLLER_IMAGE_USED - 1] = uint16_t(crc >> 16);
        printf("MC_firmware_crc -> %x \r\n", crc);
    },
};

const HexTarget kHX40{
    "/iot/conf/HX40.hex", g_controller_read, sizeof g_controller_read, Form::byte_pairs, 0x08005000u,
    0x0803BFFFu, Outside::stop_silent, true, true,
    [] { memset(HX40_firmware_bin_image, 0xFF, sizeof HX40_firmware_bin_image); },
    [](uint32_t off, const Record &r) { store_pairs(HX40_firmware_bin_image, off, r); },
    [] { stamp_le(HX40_firmware_bin_image, HX40_IMAGE_USED - 4, "HX40_firmware_crc -> %x \r\n"); },
};

const HexTarget kGD32{
    "/iot/conf/GD32.hex", g_gd32_read, sizeof g_gd32_read, Form::bytes, 0x08004000u, 0x0801FFFFu,
    Outside::stop_silent, false, false,
    [] { memset(NBox_GD32_firmware_bin_image, 0xFF, sizeof NBox_GD32_firmware_bin_image); },
    [](uint32_t off, const Record &r) { store_bytes(NBox_GD32_firmware_bin_image, off, r); },
    [] { stamp_le(NBox_GD32_firmware_bin_image, GD32_IMAGE_SIZE - 4, "mcu_hex_crc = %x \r\n"); },
};

void say(const HexTarget &t, const char *text) {
    if (t.verbose) printf("%s", text);
}

/* The file's bytes into the read buffer: their number, SIZE_MAX when the file cannot be
 * opened; *cut when it holds more than the buffer. */
size_t read_file(const HexTarget &t, bool *cut) {
    FILE *fp = fopen(iot_path(t.file).c_str(), "rb");
    if (!fp) return SIZE_MAX;
    memset(t.read_buf, 0, t.read_size);
    t.clear();
    size_t size = fread(t.read_buf, 1, t.read_size, fp);
    *cut = size == t.read_size && fgetc(fp) != EOF;
    printf("file_size = %d \r\n", int(size));
    fclose(fp);
    return size;
}

bool parse(const HexTarget &t, const char *line, int len, Record &r) {
    r.type = 1;
    r.count = kHexLineMax;
    if (t.form == Form::bytes) {
        uint8_t type = 1;
        int ok = hex8bit_parse(line, len, &type, &r.address, r.bytes, &r.count);
        r.type = type;
        return ok == 1;
    }
    return hex_parse(line, len, &r.type, &r.address, r.words, &r.count) == 1;
}

/* Why a build was refused; the unit is never sent an image whose build printed this. */
int refused(const char *why) {
    printf("HEX image refused: %s; nothing is sent \r\n", why);
    return 0;
}

/* Ends the build: 1 when the image is complete and got its CRC, 0 otherwise. Complete means
 * every line up to a valid end-of-file record was a good record, and at least one data record
 * landed in the image: a file cut short (at a line end or inside a line), a line that is no
 * record (a blank line, an HTML page) or a bad record before the end record stops the build
 * without a stamp. */
int build(const HexTarget &t) {
    bool cut = false;
    size_t size = read_file(t, &cut);
    if (size == SIZE_MAX) {
        printf("fp == NULL \r");
        return 0;
    }
    if (t.pause) iot_sleep(1);

    HexLineReader reader{t.read_buf, size};
    static char line[kHexLineMax];
    static Record r;
    uint32_t extended = 0;
    unsigned stored = 0;
    if (cut) return refused("the file is larger than the unit's read buffer");
    for (;;) {
        int len = 0;
        LineResult lr = reader.next(line, len);
        if (lr != LineResult::line && lr != LineResult::end) {
            say(t, line_error_text(lr));
            return refused("a line is not a record");
        }
        if (lr == LineResult::end) return refused("the file ends without its end-of-file record");
        if (!parse(t, line, len, r)) {
            if (r.type != 1) say(t, "HEX file parsing error \r");
            return refused(r.type == 1 ? "a line before the end-of-file record is not a valid record" : "a bad record");
        }
        if (r.type == 1) break;
        if (r.type == 4) {
            if (r.count != 2) {
                say(t, "Unexpected data for extended address in HEX file \r");
                return refused("a bad extended address record");
            }
            uint32_t high = t.form == Form::bytes ? uint32_t(r.bytes[0] << 8 | r.bytes[1]) : r.words[0];
            extended = high << 16;
            continue;
        }
        if (r.type != 0) continue;
        uint32_t units = t.form == Form::words ? uint32_t(r.count / 2) : uint32_t(r.count);
        if (units == 0) continue;
        uint32_t first = extended + r.address;
        uint32_t last = first + units - 1;
        if (first < t.lo || last > t.hi || last < first) {
            if (t.outside == Outside::skip) continue;
            if (t.outside == Outside::stop_noisy) printf("Unexpected address range in HEX file \r");
            return refused("a record outside the unit's address window");
        }
        t.store(first - t.lo, r);
        ++stored;
    }
    if (stored == 0) return refused("no data record inside the unit's address window");
    t.stamp();
    return 1;
}

} // namespace
} // namespace update

extern "C" {
int OnOpenDisplayFirmwareButtonClick(void) { return update::build(update::kDisplay); }
int OnOpenControllerFirmwareButtonClick(void) { return update::build(update::kK20); }
int OnOpenHX40FirmwareButtonClick(void) { return update::build(update::kHX40); }
int OnOpenGd32FirmwareButtonClick(void) { return update::build(update::kGD32); }
}
