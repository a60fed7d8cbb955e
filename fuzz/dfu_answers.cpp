/*
 * The head check of DFU answers (dfu_serial_check_rsp).
 *
 * Input: the opcode of the request, then the decoded answer, copied into a buffer of exactly
 * its length so that a read past it is caught.
 *
 * Property: an answer passes exactly when it has at least three bytes, 0x60, the request's
 * opcode and result 1.
 */
#include <memory>

#include "fuzz/support/fuzz_support.h"
#include "update/dfu.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    /* refusals are logged on every input: not on standard error, where libFuzzer reports */
    static FILE *null = std::fopen("/dev/null", "w");
    dfu::set_error_stream(null);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader in(data, size);
    const uint8_t opcode = in.u8();
    std::vector<uint8_t> rsp = in.bytes(in.left());
    std::unique_ptr<uint8_t[]> exact(new uint8_t[rsp.size() ? rsp.size() : 1]);
    if (!rsp.empty()) std::memcpy(exact.get(), rsp.data(), rsp.size());
    const bool ok = dfu_serial_check_rsp(exact.get(), uint32_t(rsp.size()), opcode) == 0;
    const bool expected = rsp.size() >= 3 && rsp[0] == 0x60 && rsp[1] == opcode && rsp[2] == 0x01;
    FUZZ_CHECK(ok == expected, "an answer passes exactly with 60, its opcode, result 1");
    return 0;
}
