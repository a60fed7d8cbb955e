/* The install check of a new library, on the build's own ELF files and damaged copies. */
#include <elf.h>
#include <link.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "update/lib_check.h"
#include "update_env.h"

using update_test::slurp;

namespace {

// Returns the checker's reason for refusing the image, or an empty string when it is accepted. The
// bytes go in straight from memory, so damaged images need no file on disk.
std::string check(const std::string &bytes) {
    return update::check_service_library_bytes(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

// Works on its own copy, so one library can seed several damaged images. T sets how many bytes are
// overwritten and must match the field's width; off plus that width must stay inside the image.
template <typename T> std::string patched(std::string bytes, size_t off, T value) {
    memcpy(&bytes[off], &value, sizeof value);
    return bytes;
}

TEST(LibCheck, Files) {
    const std::string svr = slurp(IOT_SVR_LIB), crashing = slurp(CRASHING_IOTSVR);
    // Makes the 4096-byte cut below a real truncation.
    ASSERT_GT(svr.size(), 4096u);
    // Patched rows change one header field each. The huge section offset is 0x7FFFFFFFFFFFFFFF
    // with 64-bit ElfW(Off), but narrows to 0xFFFFFFFF with 32-bit.
    struct Case {
        const char *what;
        std::string bytes;
        const char *why; /* "" : accepted */
    } cases[] = {
        {"the service library", svr, ""},
        {"a library that defines call_iotmain", crashing, ""},
        {"a library without it", slurp(IOT_OS_LIB), "call_iotmain not defined"},
        {"a program", slurp(IOT_LAUNCHER), "call_iotmain not defined"},
        {"text", std::string(20000, 'a'), "not an ELF file"},
        {"empty", "", "not an ELF file"},
        {"cut after its first page", svr.substr(0, 4096), "section table past the end of the file"},
        {"another architecture", patched(crashing, offsetof(ElfW(Ehdr), e_machine), uint16_t(EM_MIPS)),
         "built for another architecture"},
        {"not a shared object", patched(crashing, offsetof(ElfW(Ehdr), e_type), uint16_t(ET_REL)), "not a shared object"},
        {"other class", patched(crashing, EI_CLASS, uint8_t(sizeof(void *) == 8 ? ELFCLASS32 : ELFCLASS64)),
         "ELF class or byte order of another machine"},
        {"section table offset past the end", patched(crashing, offsetof(ElfW(Ehdr), e_shoff), ElfW(Off)(~0ull >> 1)),
         "section table past the end of the file"},
    };
    for (const auto &c : cases) EXPECT_EQ(check(c.bytes), c.why) << c.what;
    // The path-based entry point reports a failed open, which the in-memory cases cannot reach.
    EXPECT_STREQ(update::check_service_library_file("/iot/lib/none.so"), "cannot be opened");
}

} // namespace
