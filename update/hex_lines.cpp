/*
 * Cuts a file held in memory into lines, with pos carrying the place from one call to the next,
 * and supplies the console text for the reader's errors.
 */
#include "update/hex_lines.h"

namespace update {

LineResult HexLineReader::next(char *line, int &len) {
    len = 0;
    while (pos < size && len < kHexLineMax) {
        char c = char(data[pos++]);
        line[len++] = c;
        if (c == '\r' || c == '\n') break;
    }
    if (len == 0) return LineResult::end;
    char last = line[len - 1];
    if (len == kHexLineMax && last != '\r' && last != '\n') return LineResult::too_long;
    // For "AB" CR LF the caller gets "AB" plus CR, len 3; stepping pos over the LF keeps the next
    // call from returning it as a line.
    if (last == '\r') {
        if (pos >= size) return LineResult::cr_at_end;
        if (data[pos] != '\n') return LineResult::cr_without_lf;
        ++pos;
    }
    return LineResult::line;
}

const char *line_error_text(LineResult r) {
    switch (r) {
    case LineResult::too_long: return "Hex file line exceeds 200 chars \r";
    case LineResult::cr_at_end: return "input_file_pos >= file_size \r";
    case LineResult::cr_without_lf: return "input_file_data[input_file_pos] != 0x0A \r";
    default: return "";
    }
}

} // namespace update
