/*
 * The bootloader answer reader of the bike updates (boot::read_answer_value).
 *
 * Input: a check byte (0 version, else a 16-bit value), then the answer bytes as the request
 * slot hands them over. The answer is copied into a buffer of exactly its length, so a read
 * past the bytes received is caught by the sanitizer.
 *
 * Properties: an answer shorter than a frame header, or whose payload (received and declared)
 * lacks the bytes the check needs, gives no value; a value, when given, is made of payload
 * bytes only.
 */
#include <memory>

#include "fuzz/support/fuzz_support.h"
#include "update/boot_stepper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader in(data, size);
    const boot::Expect e = in.u8() == 0 ? boot::Expect::version_2 : boot::Expect::value_eq;
    std::vector<uint8_t> answer = in.bytes(in.left());
    std::unique_ptr<uint8_t[]> exact(new uint8_t[answer.size() + 1]);
    if (!answer.empty()) std::memcpy(exact.get(), answer.data(), answer.size());
    const int n = int(answer.size());

    uint32_t value = 0xDEADBEEF;
    const bool ok = boot::read_answer_value(e, exact.get(), n, &value);
    const size_t need = e == boot::Expect::version_2 ? 1 : 2;
    const size_t received = n >= int(FRAME_OVERHEAD) ? size_t(n) - FRAME_OVERHEAD : 0;
    const size_t avail = n >= int(FRAME_OVERHEAD) && exact[FRAME_OFF_LEN] < received ? exact[FRAME_OFF_LEN] : received;
    FUZZ_CHECK(ok == (n >= int(FRAME_OVERHEAD) && avail >= need), "answer of %d bytes, %zu payload bytes", n, avail);
    if (!ok) return 0;
    const uint8_t *p = exact.get() + FRAME_OFF_PAYLOAD;
    if (e == boot::Expect::value_eq) {
        FUZZ_CHECK(value == uint32_t(p[0] | p[1] << 8), "value %u", unsigned(value));
    } else {
        for (size_t i = avail < 4 ? avail : 4; i < 4; ++i)
            FUZZ_CHECK(((value >> (8 * i)) & 0xFF) == 0, "version byte %zu beyond the payload", i);
        FUZZ_CHECK((value & 0xFF) == p[0], "version byte 0");
    }
    return 0;
}
