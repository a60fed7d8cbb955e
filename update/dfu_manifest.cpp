/* The DFU package manifest (see dfu_manifest.h). This unit also holds jsmn's implementation,
 * so jsmn.h comes first, without JSMN_HEADER. */
#include <jsmn.h>

#include "update/dfu_manifest.h"

#include <cstring>

#include "update/dfu.h"

namespace dfu {
namespace {

// The matcher stops at this entry by its type, so patterns carry no length and one without it
// would be read past its end.
constexpr jsmn_pattern_t kEnd{JSMN_UNDEFINED, 0, nullptr};

// The inner object's size is left open here because parse_manifest reads the image count from it
// afterwards.
constexpr jsmn_pattern_t kDocument[] = {
    {JSMN_OBJECT, 1, nullptr}, {JSMN_STRING, 1, "manifest"}, {JSMN_OBJECT, -1, nullptr}, kEnd};

// jsmn counts a value as the child of its key, so a key token has size 1 and a plain string value
// size 0; the sizes therefore tell keys from values.
#define IMAGE_FILES                                                                                                  \
    {JSMN_STRING, 1, "bin_file"}, {JSMN_STRING, 0, nullptr}, {JSMN_STRING, 1, "dat_file"}, { JSMN_STRING, 0, nullptr }
constexpr jsmn_pattern_t kApplicationImage[] = {{JSMN_STRING, 1, "application"}, {JSMN_OBJECT, 2, nullptr}, IMAGE_FILES, kEnd};
constexpr jsmn_pattern_t kBootloaderImage[] = {{JSMN_STRING, 1, "bootloader"}, {JSMN_OBJECT, 2, nullptr}, IMAGE_FILES, kEnd};
constexpr jsmn_pattern_t kSoftdeviceImage[] = {{JSMN_STRING, 1, "softdevice"}, {JSMN_OBJECT, 2, nullptr}, IMAGE_FILES, kEnd};
// The metadata object is the third member, hence size 3. Its two numbers are matched by type alone
// and their values are not used; the whole shape takes 12 tokens.
constexpr jsmn_pattern_t kSoftdeviceBootloaderImage[] = {
    {JSMN_STRING, 1, "softdevice_bootloader"},   {JSMN_OBJECT, 3, nullptr},
    IMAGE_FILES,
    {JSMN_STRING, 1, "info_read_only_metadata"}, {JSMN_OBJECT, 2, nullptr},
    {JSMN_STRING, 1, "bl_size"},                 {JSMN_PRIMITIVE, 0, nullptr},
    {JSMN_STRING, 1, "sd_size"},                 {JSMN_PRIMITIVE, 0, nullptr},
    kEnd};
#undef IMAGE_FILES

struct KindPattern {
    int kind;
    const jsmn_pattern_t *pattern;
};
/* tried in this order */
constexpr KindPattern kImagePatterns[] = {
    {kApplication, kApplicationImage},
    {kBootloader, kBootloaderImage},
    {kSoftdevice, kSoftdeviceImage},
    {kSoftdeviceBootloader, kSoftdeviceBootloaderImage},
};

// jsmn gives offsets into the text with the end exclusive and a string's quotes left out; escape
// sequences are copied as written.
std::string token_text(const jsmntok_t &t, const char *text) { return std::string(text + t.start, size_t(t.end - t.start)); }

} // namespace

// Walks the token array with idx, matching the document head first and then one image shape per
// declared member. After a failure images may still hold entries read before it, so use it only on
// true.
bool parse_manifest(const char *text, size_t len, std::vector<ManifestImage> &images) {
    images.clear();
    jsmn_parser parser;
    jsmntok_t tokens[kMaxJsonTokens];
    jsmn_init(&parser);
    // A negative count covers malformed or truncated text and also text needing more than
    // kMaxJsonTokens tokens.
    const int count = jsmn_parse(&parser, text, len, tokens, kMaxJsonTokens);
    if (count < 0) {
        logger_error("Cannot parse package manifest json (%d)!", count);
        return false;
    }
    int idx = map_jsmn_token_to_pattern(0, kDocument, tokens, count, text);
    if (idx < 0) {
        logger_error("Cannot get json manifest object!");
        return false;
    }
    // The head matched 3 tokens, so idx - 1 is the object under "manifest" and its size is the
    // number of images.
    const int declared = tokens[idx - 1].size;
    if (declared < 1 || declared > 2) {
        logger_error("Cannot get json number of DFU images!");
        return false;
    }
    for (int i = 0; i < declared; ++i) {
        int used = -1;
        int kind = 0;
        for (const KindPattern &k : kImagePatterns) {
            used = map_jsmn_token_to_pattern(idx, k.pattern, tokens, count, text);
            if (used > 0) {
                kind = k.kind;
                break;
            }
        }
        if (used <= 0) {
            logger_error("Cannot find json DFU image object!");
            return false;
        }
        if (images.size() >= kMaxImages) {
            logger_error("No data storage for json DFU image object!");
            return false;
        }
        /* the values of "bin_file" and "dat_file" follow the kind and its object */
        images.push_back({kind, token_text(tokens[idx + 3], text), token_text(tokens[idx + 5], text)});
        // An application image first in the file starts at token 3: its file names are tokens 6
        // and 8, used is 6, and idx moves to 9.
        idx += used;
    }
    // Tokens left over, such as a second value after the document, make idx differ from count.
    if (idx != count || int(images.size()) != declared) {
        logger_error("Incoherent json object structure detected!");
        return false;
    }
    return true;
}

} // namespace dfu

extern "C" int map_jsmn_token_to_pattern(int entry, const jsmn_pattern_t *pattern, const jsmntok_t *tokens, int count,
                                         const char *text) {
    if (!pattern || !tokens || !text || entry < 0) return -1;
    int i = 0;
    for (; pattern[i].type != JSMN_UNDEFINED; ++i) {
        // Checked before the token is touched, since a pattern may be longer than what is left.
        if (entry + i >= count) return -1;
        const jsmntok_t &t = tokens[entry + i];
        const jsmn_pattern_t &p = pattern[i];
        if (t.type != p.type) return -1;
        if (p.size >= 0 && t.size != p.size) return -1;
        if (p.text) {
            const size_t n = std::strlen(p.text);
            // Comparing lengths first rejects mere prefixes and keeps memcmp inside the token.
            if (size_t(t.end - t.start) != n || std::memcmp(text + t.start, p.text, n) != 0) return -1;
        }
    }
    return i;
}
