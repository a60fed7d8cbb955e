/*
 * The one stepper behind every bootloader update (display, K20, HX40, GD32): a unit is a
 * constant table of parameters (addresses, attempt counts and waits, sector range, block
 * layout, image, messages, and the sequence of actions with their announce and error lines);
 * the stepper turns a table row into frames and awaited exchanges on the GD32 link.
 *
 * An awaited exchange sends one fixed frame and waits for the answer in the GD32 link's
 * request slot, up to a number of attempts. An answer counts only when it is a whole frame
 * that carries the bytes the check reads (its payload length within the bytes received);
 * anything shorter is a failed attempt. No state is kept between calls.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <span>

namespace boot {

/* Message ids and command bytes of the bootloaders. */
constexpr uint16_t kIdVersion = 0x0003;
constexpr uint16_t kIdBoot = 0x0007;
constexpr uint8_t kCmdErase = 0x01;
constexpr uint8_t kCmdWrite = 0x08;
constexpr uint8_t kCmdCheckCrc = 0x10;
constexpr uint8_t kCmdEnter = 0x20;
constexpr uint8_t kCmdStartApp = 0x40;

/* What an answer must say for the exchange to succeed. */
enum class Expect : uint8_t {
    version_2, /* payload byte 0 = 2 */
    value_eq,  /* 16-bit little-endian payload start = value */
    value_ne,  /* ... != value */
};

/* One awaited exchange: attempts x wait, and the check of the answer. */
struct Await {
    uint8_t attempts;
    uint16_t wait_ms;   /* 100 goes through the short-wait request, whole seconds otherwise */
    Expect expect;
    uint16_t value;
    const char *value_fmt;   /* printed with the answer's value */
    const char *missing_fmt; /* printed when no answer came; null prints nothing */
    /* wait for a quiet link before each attempt (link_settle), so no answer on its way to an
     * earlier request, or a repeat of one, passes this one: the image check and the start */
    bool settle = false;
};

/* Quiet the link must keep before a settled exchange, and the longest wait for it. */
constexpr uint32_t kSettleQuietMs = 100;
constexpr uint32_t kSettleMaxMs = 2000;

/* An awaited request to any node (the auxiliary messages around an update). */
struct Request {
    uint8_t dst, src;
    uint16_t id;
    uint8_t payload[2];
    Await await;
};

/* The steps of an update sequence. */
enum class Action : uint8_t {
    version,    /* bootloader version query */
    slave_mode, /* display to slave mode (around a controller update) */
    bms_out,    /* main battery output on */
    enter,      /* enter the bootloader, not awaited; 100 ms pause */
    state,      /* bootloader state query */
    erase,      /* every sector of the unit's range */
    send,       /* every non-blank block of the image */
    crc,        /* the unit checks the image CRC */
    start,      /* start the application (awaited or not, per unit) */
};

struct SequenceStep {
    Action action;
    const char *announce; /* printed before the step; null prints nothing */
    const char *error;    /* printed when the step fails */
    bool fatal;           /* false: the failure is printed and the sequence goes on */
};

enum class ImageKind : uint8_t { bytes, words };

struct Unit {
    const char *name;
    uint8_t node; /* destination */
    uint8_t src;  /* the box's address towards this unit */

    Await version, state, erase, write, crc, start;
    bool start_awaited;

    uint16_t first_sector, last_sector;

    uint16_t blocks;
    uint32_t block_addr0;     /* address of block 0 in the unit's memory */
    uint32_t block_addr_step; /* per block, in the unit's address units */
    uint16_t block_bytes;     /* data bytes in a write frame (the length field) */
    ImageKind image_kind;
    const uint8_t *image_bytes;   /* ImageKind::bytes */
    const uint16_t *image_words;  /* ImageKind::words: each word sent low byte first */

    const char *erase_each_fmt; /* printed with the sector before each erase; may be null */
    const char *block_each_fmt; /* printed with the block index before each block; may be null */
    const char *after_block;    /* printed after each sent block; may be null */

    std::span<const SequenceStep> sequence;
    const char *done; /* printed when the whole sequence succeeded */
};

/* Largest write frame: 2048 data bytes + 7 bytes of block header + frame overhead. */
constexpr size_t kMaxWriteFrame = 2048 + 7 + 10;

/* The value an answer of n bytes carries for the check (version: payload bytes 0-3, at most
 * those received; otherwise the 16-bit little-endian payload start). false when the payload
 * bytes received, and declared, do not hold what the check needs. Reads answer[0..n) only. */
bool read_answer_value(Expect e, const uint8_t *answer, int n, uint32_t *value);
/* One awaited exchange of a prepared frame. true when an answer passed the check. */
bool await_answer(const Await &a, const uint8_t *frame, size_t len);
/* Builds and runs an auxiliary request. */
bool run_request(const Request &r);
/* Builds the write frame of block k into out (kMaxWriteFrame bytes). Its length, and in
 * *blank whether every data byte is 0xFF. */
size_t build_block_frame(const Unit &u, uint16_t k, uint8_t *out, bool *blank);
/* One action of a unit's sequence; true on success. */
bool run_action(const Unit &u, Action a);
/* The whole sequence of the unit; 1 on success, 0 when a fatal step failed. */
int run_update(const Unit &u);

/* Whether the last run_update reached the bootloader (sent the enter command). */
bool last_run_entered();

/* Where a unit is after its update attempts failed and bring_back ran. */
enum class BackTo : uint8_t {
    app,        /* it checked its image (CRC answer 2) and was started */
    bootloader, /* its image failed its check (erased or partly written): it stays there */
};
/* After failed attempts that reached the bootloader: asks the unit to check the image it
 * holds and, when the check passes, to start its application again. */
BackTo bring_back(const Unit &u);

/* The four units (boot_units.cpp). */
enum class UnitId : uint8_t { display, k20, hx40, gd32 };
const Unit &unit(UnitId id);

/* The auxiliary requests (boot_units.cpp). */
extern const Request kDisplaySlaveMode, kDisplayMasterMode, kMainBmsOut;

} // namespace boot
