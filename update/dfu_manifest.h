/*
 * The manifest of a DFU package ("manifest.json"), read with jsmn (at most 30 tokens) and
 * matched token by token against its fixed shapes:
 *
 *   {"manifest": {IMAGE[, IMAGE]}}
 *   IMAGE = "application" | "bootloader" | "softdevice": {"bin_file": S, "dat_file": S}
 *         | "softdevice_bootloader": {"bin_file": S, "dat_file": S,
 *                                     "info_read_only_metadata": {"bl_size": N, "sd_size": N}}
 *
 * Member order and counts must be exactly these, and every token must be used.
 */
#pragma once

#define JSMN_HEADER
#include <jsmn.h>
#undef JSMN_HEADER

#include <stddef.h>

#ifdef __cplusplus
#include <string>
#include <vector>

extern "C" {
#endif

/* One expected token: its type, its size (children; -1 for any) and its text (null for any).
 * A pattern ends with an entry of type JSMN_UNDEFINED. */
typedef struct jsmn_pattern_t {
    jsmntype_t type;
    int size;
    const char *text;
} jsmn_pattern_t;

/* Matches tokens[entry...] (count tokens in all, over text) against pattern: the number of
 * tokens matched, or -1. */
int map_jsmn_token_to_pattern(int entry, const jsmn_pattern_t *pattern, const jsmntok_t *tokens, int count,
                              const char *text);

#ifdef __cplusplus
}

namespace dfu {

enum ImageKind : int { kApplication = 1, kBootloader = 2, kSoftdevice = 3, kSoftdeviceBootloader = 4 };

struct ManifestImage {
    int kind;
    std::string bin_file, dat_file;
};

constexpr int kMaxJsonTokens = 30;
constexpr size_t kMaxImages = 3;

/* Reads the manifest text. true with the images in file order; false with the reason logged
 * through logger_error. */
bool parse_manifest(const char *text, size_t len, std::vector<ManifestImage> &images);

} // namespace dfu
#endif
