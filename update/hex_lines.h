/*
 * Line reader of the HEX builders: takes one line at a time from the bytes of a file read into
 * memory. A line is at most 199 characters before its line end (CR LF, or LF alone); the line
 * handed out keeps one terminator character, the LF after a CR is consumed.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace update {

constexpr int kHexLineMax = 200;

enum class LineResult {
    line,           /* a line (possibly without terminator at the end of the data) */
    end,            /* no data left: the empty line */
    too_long,       /* 200 characters without a line end */
    cr_at_end,      /* the data ends right after a CR */
    cr_without_lf,  /* a CR followed by something else than LF */
};

struct HexLineReader {
    const uint8_t *data;
    size_t size;
    size_t pos = 0;

    /* Copies the next line into line (kHexLineMax bytes) and its length into len. */
    LineResult next(char *line, int &len);
};

/* Console text of a reader error, "" for line and end. */
const char *line_error_text(LineResult r);

} // namespace update
