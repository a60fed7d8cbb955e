/*
 * The DFU package manifest (dfu::parse_manifest over jsmn).
 *
 * Input: the manifest text.
 *
 * Properties: an accepted manifest names one or two images of the four kinds; the names of
 * its files are strings of the text; parsing the same text twice gives the same images.
 */
#include "fuzz/support/fuzz_support.h"
#include "update/dfu.h"
#include "update/dfu_manifest.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    /* refusals are logged on every input: not on standard error, where libFuzzer reports */
    static FILE *null = std::fopen("/dev/null", "w");
    dfu::set_error_stream(null);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<dfu::ManifestImage> images, again;
    const bool ok = dfu::parse_manifest(text.data(), text.size(), images);
    FUZZ_CHECK(ok == dfu::parse_manifest(text.data(), text.size(), again), "two parses disagree");
    if (!ok) return 0;
    FUZZ_CHECK(!images.empty() && images.size() <= 2, "one or two images");
    for (size_t i = 0; i < images.size(); ++i) {
        const dfu::ManifestImage &m = images[i];
        FUZZ_CHECK(m.kind >= dfu::kApplication && m.kind <= dfu::kSoftdeviceBootloader, "image kind");
        FUZZ_CHECK(text.find('"' + m.bin_file + '"') != std::string::npos, "bin_file is a string of the text");
        FUZZ_CHECK(text.find('"' + m.dat_file + '"') != std::string::npos, "dat_file is a string of the text");
        FUZZ_CHECK(m.kind == again[i].kind && m.bin_file == again[i].bin_file && m.dat_file == again[i].dat_file, "same images");
    }
    return 0;
}
