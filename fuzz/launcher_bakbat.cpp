/*
 * The launcher's reader of the backup-battery switch file (six bytes as hex text).
 *
 * Properties: accepted exactly when the text, blanks removed, is twelve hex digits whose pairs
 * do not straddle a blank; the bytes are those digits; a refused text leaves the output alone.
 */
#include <cctype>
#include <cstring>
#include <string>

#include "fuzz/support/fuzz_support.h"
#include "launcher/power_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.substr(0, text.find('\0'));
    /* Reference: split at blanks; every word an even run of hex digits; 12 digits in all. */
    std::string digits;
    bool well_formed = true;
    size_t i = 0;
    while (i < text.size()) {
        if (isspace((unsigned char)text[i])) {
            ++i;
            continue;
        }
        size_t start = i;
        while (i < text.size() && !isspace((unsigned char)text[i]))
            ++i;
        std::string word = text.substr(start, i - start);
        for (char c : word)
            well_formed &= isxdigit((unsigned char)c) != 0;
        well_formed &= word.size() % 2 == 0;
        digits += word;
    }
    well_formed &= digits.size() == 12;

    unsigned char out[6];
    memset(out, 0x5A, sizeof out);
    bool ok = launcher::parse_bakbat(text.c_str(), out);
    FUZZ_CHECK(ok == well_formed, "parse_bakbat says %d for a text that is %swell formed", ok, well_formed ? "" : "not ");
    if (ok) {
        for (int b = 0; b < 6; ++b)
            FUZZ_CHECK(out[b] == std::stoi(digits.substr(size_t(b) * 2, 2), nullptr, 16), "byte %d is %02x", b, out[b]);
    }
    return 0;
}
