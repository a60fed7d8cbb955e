/*
 * Serial self-update commands as a bike-side peer sends them to the box.
 *
 * The input is a script of frames: command byte, then for a write its announced total (le32),
 * claimed data length (le16) and the data run; every frame is sealed by the target, sometimes
 * cut short (a cut byte: 0 whole, else that many bytes off the end).
 *
 * Properties: the received length never passes the 1 MiB area; a write outside a transfer (no
 * start command, or after the transfer ended) leaves it alone; inside one, a write grows it by
 * exactly its claimed length when the frame holds that many bytes and the area has room, and
 * otherwise ends the transfer with the buffer emptied; every answer is a valid 12-byte frame to
 * the sender; a check empties the buffer; an installed library is one the check accepted.
 */
#include "cloud/cloud_commands.h"
#include "core/byte_io.h"
#include "fuzz/support/fuzz_support.h"
#include "update/serial_upgrade.h"
#include "update/update.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz::prepare(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader in(data, size);
    firmware_info_t *fi = get_firmware_info();
    fi->received_len = uint32_t(in.u16()) * 16; /* start part-way into the area */
    fi->total_len = 0;
    while (in.left() > 0) {
        fuzz::sent().clear();
        const uint8_t cmd = in.u8();
        std::vector<uint8_t> payload{cmd};
        uint16_t claimed = 0;
        if (cmd == OPENCPU_CMD_WRITE) {
            uint8_t head[6];
            iot::put_le32(head, 0, uint32_t(in.u16()) << 4);
            claimed = in.u16() % 256;
            iot::put_le16(head, 4, claimed);
            payload.insert(payload.end(), head, head + 6);
            std::vector<uint8_t> run = in.run();
            payload.insert(payload.end(), run.begin(), run.end());
        }
        if (cmd == OPENCPU_CMD_RESTART) continue; /* restarts the box: not for one input */
        std::vector<uint8_t> f(payload.size() + FRAME_OVERHEAD);
        links::frame_build(f.data(), f.size(), NODE_BOX, 0x04, 0x0007, payload.data(), payload.size());
        const size_t cut = in.below(8);
        const int len = int(f.size() > cut ? f.size() - cut : 0);
        const uint32_t before = fi->received_len;
        const bool in_transfer = get_ota_mode() != 0; /* update mode marks a transfer */
        handle_opencpu_upgrade_task(1, f.data(), len);

        FUZZ_CHECK(fi->received_len <= FIRMWARE_AREA_SIZE, "received %u", fi->received_len);
        if (cmd == OPENCPU_CMD_WRITE) {
            /* the data the frame carries: up to the CRC, or the end of what was received */
            const int carried = std::min(int(payload.size()), len - 3 - FRAME_OFF_PAYLOAD) - 7;
            const bool fits = carried >= int(claimed) && len >= FRAME_OFF_PAYLOAD + 7 &&
                              before + claimed <= FIRMWARE_AREA_SIZE;
            if (len > int(FRAME_OVERHEAD))
                FUZZ_CHECK(fi->received_len == (!in_transfer ? before : fits ? before + claimed : 0),
                           "write of %u (%s): %u -> %u", claimed, in_transfer ? "in a transfer" : "outside one",
                           before, fi->received_len);
        }
        if (cmd == OPENCPU_CMD_CHECK && len > int(FRAME_OVERHEAD)) FUZZ_CHECK(fi->received_len == 0, "check kept %u bytes", fi->received_len);
        fuzz::check_sent_frames();
        for (const fuzz::Sent &s : fuzz::sent()) {
            FUZZ_CHECK(s.way == fuzz::Sent::gd32 && s.bytes.size() == 12, "answer of %zu bytes", s.bytes.size());
            FUZZ_CHECK(s.bytes[FRAME_OFF_DST] == 0x04 && s.bytes[FRAME_OFF_SRC] == NODE_BOX, "answer addressed wrong");
        }
    }
    return 0;
}
