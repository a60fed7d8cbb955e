/* ELF checks of a new service library (see update/lib_check.h). */
#include "update/lib_check.h"

#include <elf.h>
#include <link.h>

#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/os/iot_os.h"

namespace update {
namespace {

using Ehdr = ElfW(Ehdr);
using Shdr = ElfW(Shdr);
using Sym = ElfW(Sym);

#if defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#elif defined(__arm__)
constexpr uint16_t kMachine = EM_ARM;
#elif defined(__i386__)
constexpr uint16_t kMachine = EM_386;
#else
#error "unknown machine: add its ELF machine number"
#endif
constexpr unsigned char kClass = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kData = ELFDATA2LSB;
#else
constexpr unsigned char kData = ELFDATA2MSB;
#endif

constexpr char kEntry[] = "call_iotmain";
// The symbol count comes from the file under check, so this bounds the loop at 1048576 reads.
constexpr uint64_t kMaxSymbols = 1u << 20;

struct Reader {
    ByteSource read;
    void *ctx;
    uint64_t size;
    bool get(uint64_t off, size_t len, void *out) const {
        // The order matters: off <= size first, so that size - off cannot wrap, and off + len is
        // never formed. With size 100, off 90 and len 20, only 10 bytes remain and read is not
        // called.
        return off <= size && len <= size - off && read(ctx, off, len, out);
    }
};

/* True when the string at off of the table [tab_off, tab_off+tab_size) is kEntry. */
bool names_entry(const Reader &r, uint64_t tab_off, uint64_t tab_size, uint32_t name) {
    // kEntry takes 13 bytes with its terminator. In a table of 20 bytes, name 7 leaves just enough
    // and name 8 is refused; the first test keeps the subtraction from wrapping.
    if (name >= tab_size || tab_size - name < sizeof kEntry) return false;
    char text[sizeof kEntry];
    if (!r.get(tab_off + name, sizeof text, text)) return false;
    return memcmp(text, kEntry, sizeof kEntry) == 0; /* terminator included */
}

} // namespace

// Works through the header, the section table and the first dynamic symbol table, and returns at
// the first verdict. The results are string literals, so callers neither free them nor lose them
// when the source is closed.
const char *check_service_library(ByteSource read, void *ctx, uint64_t size) {
    Reader r{read, ctx, size};
    Ehdr eh;
    if (!r.get(0, sizeof eh, &eh) || memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) return "not an ELF file";
    // e_ident has the same place in both ELF classes, so it can be judged before the layout is
    // known. The fields below are meaningful only once class and byte order match.
    if (eh.e_ident[EI_CLASS] != kClass || eh.e_ident[EI_DATA] != kData) return "ELF class or byte order of another machine";
    if (eh.e_type != ET_DYN) return "not a shared object";
    if (eh.e_machine != kMachine) return "built for another architecture";
    // The loop steps by sizeof(Shdr), so the file's entry size must equal it.
    if (eh.e_shentsize != sizeof(Shdr) || eh.e_shnum == 0) return "no section table";
    for (uint16_t i = 0; i < eh.e_shnum; ++i) {
        Shdr sh;
        if (!r.get(eh.e_shoff + uint64_t(i) * sizeof sh, sizeof sh, &sh)) return "section table past the end of the file";
        if (sh.sh_type != SHT_DYNSYM) continue;
        Shdr strtab;
        // sh_link is the index of the string table that belongs to these symbols. It is compared
        // with the section count before it is used to compute an offset.
        if (sh.sh_link >= eh.e_shnum || !r.get(eh.e_shoff + uint64_t(sh.sh_link) * sizeof strtab, sizeof strtab, &strtab) ||
            strtab.sh_type != SHT_STRTAB)
            return "dynamic symbols without their names";
        if (sh.sh_entsize != sizeof(Sym)) return "dynamic symbols of an unexpected size";
        uint64_t count = sh.sh_size / sizeof(Sym);
        if (count > kMaxSymbols) return "too many dynamic symbols";
        for (uint64_t k = 0; k < count; ++k) {
            Sym sym;
            if (!r.get(sh.sh_offset + k * sizeof sym, sizeof sym, &sym)) return "dynamic symbols past the end of the file";
            // An undefined entry is an import: a library that merely calls call_iotmain lists the
            // name too, but does not provide it.
            if (sym.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(sym.st_info) != STT_FUNC) continue;
            unsigned bind = ELF64_ST_BIND(sym.st_info);
            // Local symbols are skipped because the dynamic linker does not resolve a name to
            // them.
            if (bind != STB_GLOBAL && bind != STB_WEAK) continue;
            if (names_entry(r, strtab.sh_offset, strtab.sh_size, sym.st_name)) return "";
        }
        // The first dynamic symbol table decides; later sections are not looked at.
        return "call_iotmain not defined";
    }
    return "no dynamic symbols";
}

const char *check_service_library_bytes(const uint8_t *data, size_t size) {
    if (!data) return "no data";
    // No bounds test here: Reader::get has already compared off and len with size. The lambda
    // captures nothing, so that it converts to the plain function pointer ByteSource, and the data
    // travels in ctx.
    auto read = [](void *ctx, uint64_t off, size_t len, void *out) {
        memcpy(out, static_cast<const uint8_t *>(ctx) + off, len);
        return true;
    };
    return check_service_library(read, const_cast<uint8_t *>(data), size);
}

const char *check_service_library_file(const char *device_path) {
    int fd = open(iot_path(device_path ? device_path : "").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "cannot be opened";
    struct stat st;
    const char *why = "cannot be read";
    if (fstat(fd, &st) == 0) {
        auto read = [](void *ctx, uint64_t off, size_t len, void *out) {
            int fd = *static_cast<int *>(ctx);
            // A short read counts as a failure, for example when the file shrinks after fstat.
            return pread(fd, out, len, off_t(off)) == ssize_t(len);
        };
        why = check_service_library(read, &fd, uint64_t(st.st_size));
    }
    close(fd);
    return why;
}

} // namespace update
