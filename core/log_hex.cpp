/*
 * Hex dumps. One layout for all four: "%02x " per byte, an extra gap after the 8th byte of a
 * line (two blanks in files, three on the console), "\r\n" after every 16th byte and one more
 * after the last byte. The framing rules differ per function.
 */
#include <cstdio>
#include <string>

#include "core/log.h"
#include "core/log_internal.h"
#include "platform/host/os/iot_os.h"

namespace {

constexpr const char *kFileRule = "-------------------------------\r\n";       /* 31 dashes */
constexpr const char *kConsoleRule = "-----------------------------------\r\n"; /* 35 dashes */

std::string dump_body(const void *data, int count, const char *gap) {
    std::string out;
    const auto *p = static_cast<const unsigned char *>(data);
    if (!p || count <= 0)
        return out;
    out.reserve((size_t)count * 3 + (size_t)count / 4 + 4);
    char cell[4];
    for (int i = 0; i < count; ++i) {
        snprintf(cell, sizeof cell, "%02x ", p[i]);
        out += cell;
        int col = (i + 1) % 16;
        if (col == 8)
            out += gap;
        else if (col == 0)
            out += "\r\n";
    }
    out += "\r\n";
    return out;
}

void to_console(const std::string &text) {
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
}

void log_hex(const iot_log::Family &f, unsigned int level, const void *data, int count,
             const char *console_head) {
    if (!iot_log::enabled(f, level))
        return;
    if (f.output->load(std::memory_order_relaxed) == IOT_LOG_FILE) {
        std::string text = std::string(kFileRule) + dump_body(data, count, "  ") + kFileRule;
        if (FILE *fp = iot_log::open_hour_file()) {
            fwrite(text.data(), 1, text.size(), fp);
            fclose(fp);
        }
        return;
    }
    to_console(std::string(console_head) + dump_body(data, count, "   ") + kConsoleRule);
}

} // namespace

extern "C" {

void mlogHex(unsigned int level, const void *data, int count) {
    log_hex(iot_log::kAppFamily, level, data, count, kConsoleRule);
}

void zenta_logHex(unsigned int level, const void *data, int count) {
    log_hex(iot_log::kSdkFamily, level, data, count, "\r\n-----------------------------------\r");
}

void dhex(const char *title, const void *data, int count) {
    char head[160];
    snprintf(head, sizeof head, "\r\n-[%u]----------%s------------------------\r\n",
             (unsigned int)iot_time(), title ? title : "");
    to_console(head + dump_body(data, count, "   ") + kConsoleRule);
}

void display_hex(const char *title, const void *data, int count) {
    char head[160];
    snprintf(head, sizeof head, "\r\n-----------%s------------------------\r\n", title ? title : "");
    to_console(head + dump_body(data, count, "   ") + kConsoleRule);
}

} // extern "C"
