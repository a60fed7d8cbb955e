/*
 * The frame assembler of the three serial links, and behind it the GD32 message table.
 *
 * The input is a script: a mode byte (bit 0 update mode, bit 1 test mode), then steps. A step
 * is either raw bytes for the assemblers (0, length, bytes) or a frame the target seals
 * itself, so the CRC is right and the message handlers see it (1, dst, src, id le16, payload
 * length, payload, then a spoiler: offset and xor mask, 0 to leave it whole). Each run goes
 * through the assembler of every link sizing.
 *
 * Properties: the assembler never writes past its buffer (a guard area behind it stays
 * intact); a completed frame starts with 0x02, fits the buffer and is as long as its length
 * field says; a sealed frame that fits a link comes out of that link's assembler whole; every
 * frame the GD32 handlers send on any link is a valid bus frame.
 */
#include "cloud/cloud_commands.h"
#include "core/config.h"
#include "fuzz/support/fuzz_support.h"
#include "links/assembler.h"
#include "links/bike_state.h"
#include "links/gd32_table.h"

namespace {

constexpr size_t kGuard = 32;
constexpr uint8_t kGuardByte = 0xA5;

struct Lane {
    const links::LinkSizing &sizing;
    std::vector<uint8_t> buf;
    links::FrameAssembler a;
    explicit Lane(const links::LinkSizing &s) : sizing(s), buf(s.capacity + kGuard, kGuardByte), a(s, buf.data()) {}

    /* Feeds one byte; true with a complete frame in the buffer. */
    bool feed(uint8_t b) {
        links::FrameAssembler::Step step = a.feed(b);
        for (size_t i = sizing.capacity; i < buf.size(); ++i)
            FUZZ_CHECK(buf[i] == kGuardByte, "%s assembler wrote %zu bytes past its buffer", sizing.name, i - sizing.capacity + 1);
        FUZZ_CHECK(a.pos() < sizing.capacity, "%s assembler position %u", sizing.name, a.pos());
        if (step != links::FrameAssembler::Step::complete) return false;
        uint32_t n = a.length();
        FUZZ_CHECK(n >= FRAME_OVERHEAD && n <= sizing.capacity, "%s frame of %u bytes", sizing.name, n);
        FUZZ_CHECK(buf[0] == FRAME_START, "%s frame starts with %02x", sizing.name, buf[0]);
        uint32_t declared = sizing.rule == links::LengthRule::u8_at_5 ? buf[FRAME_OFF_LEN] : links::frame_len_field(buf.data());
        FUZZ_CHECK(declared + FRAME_OVERHEAD == n, "%s frame of %u bytes declares %u", sizing.name, n, declared);
        return true;
    }
};

void to_gd32_handlers(const Lane &lane) {
    if (!check_corvan_msg_valid(lane.buf.data(), int(lane.a.length()))) return;
    dev_GD32_recv_handler(lane.buf.data(), int(lane.a.length()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz::prepare(argc, argv);
    clear_battery_info_t();
    clear_mc_info_t();
    clear_Bits_Field8_t();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader in(data, size);
    uint8_t modes = in.u8();
    set_ota_mode(modes & 1);
    set_TestMode((modes >> 1) & 1);
    fuzz::sent().clear();

    Lane lanes[] = {Lane(links::kGd32Sizing), Lane(links::kMcuSizing), Lane(links::kEcuSizing)};
    while (in.left() > 0) {
        std::vector<uint8_t> run;
        bool sealed = in.flag();
        if (sealed) {
            uint8_t dst = in.u8(), src = in.u8();
            uint16_t id = in.u16();
            std::vector<uint8_t> payload = in.run();
            run.resize(payload.size() + FRAME_OVERHEAD);
            links::frame_build(run.data(), run.size(), dst, src, id, payload.data(), payload.size());
            size_t at = in.below(run.size());
            uint8_t mask = in.u8();
            if (mask) {
                run[at] ^= mask;
                sealed = false;
            }
        } else {
            run = in.run();
        }
        for (Lane &lane : lanes) {
            for (uint8_t b : run)
                if (lane.feed(b) && &lane.sizing == &links::kGd32Sizing) to_gd32_handlers(lane);
            /* A sealed frame that fits the link comes whole out of an idle assembler, at its
             * last byte (the one-byte length rule reads only the low byte of the field). */
            bool fits = run.size() <= lane.sizing.capacity &&
                        (lane.sizing.rule == links::LengthRule::le16_at_5 || run.size() - FRAME_OVERHEAD < 256);
            if (sealed && fits) {
                Lane fresh(lane.sizing);
                size_t completions = 0, last = 0;
                for (size_t i = 0; i < run.size(); ++i)
                    if (fresh.feed(run[i])) ++completions, last = i;
                FUZZ_CHECK(completions == 1 && last == run.size() - 1 &&
                               std::memcmp(fresh.buf.data(), run.data(), run.size()) == 0,
                           "%s: sealed frame of %zu bytes came out %zu times", lane.sizing.name, run.size(), completions);
            }
        }
        fuzz::check_sent_frames();
        fuzz::sent().clear();
    }
    return 0;
}
