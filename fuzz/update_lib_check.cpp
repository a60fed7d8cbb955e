/*
 * The install check of a new service library (ELF headers, section table, dynamic symbols) on
 * arbitrary files.
 *
 * Properties: the check reads only within the file (the reader refuses anything past it, and
 * AddressSanitizer sees the rest); it always gives an answer; an accepted file starts with the
 * ELF magic and holds the text "call_iotmain" with its terminator.
 */
#include <elf.h>

#include "fuzz/support/fuzz_support.h"
#include "update/lib_check.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet_console();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    /* an exact-size copy, so a read past the end is a heap overflow */
    std::vector<uint8_t> file(data, data + size);
    const char *why = update::check_service_library_bytes(file.data(), file.size());
    FUZZ_CHECK(why != nullptr, "no answer");
    if (*why) return 0;
    FUZZ_CHECK(size >= SELFMAG && std::memcmp(file.data(), ELFMAG, SELFMAG) == 0, "accepted without the ELF magic");
    FUZZ_CHECK(memmem(file.data(), size, "call_iotmain", sizeof "call_iotmain") != nullptr, "accepted without the entry name");
    return 0;
}
