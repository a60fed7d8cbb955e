/*
 * The INI reader and writer of the configuration store.
 *
 * The input is a file (length le16, bytes) and a script of operations on it: set (the value
 * as given, or in the quoted form of iniQuoteValue), delete, look up into a small buffer, set
 * a number. A model remembers every setting the script stored.
 *
 * Properties: the line scanner keeps its positions in order and its content within 63
 * characters; a lookup writes nothing past the size it is given and always terminates; every
 * setting the writer accepted reads back as written after every later operation (and a quoted
 * value reads back as the text before quoting); the writer accepts every setting whose names
 * and value it can store (plain names, a value without line ends, a line that fits); storing
 * the same value again leaves the file as it was (once its line has the plain form).
 */
#include <map>
#include <string>

#include "core/ini.h"
#include "fuzz/support/fuzz_support.h"

namespace {

constexpr const char *kIni = "iot/conf/iot.ini";

/* Names the writer must accept: printable, no comment, quote, '=' or bracket characters, no
 * edge blanks. */
bool plain_name(const std::string &s) {
    if (s.empty() || s.front() == ' ' || s.back() == ' ') return false;
    for (char c : s)
        if (c < 0x20 || c > 0x7E || std::strchr("#;\"'=[]", c)) return false;
    return true;
}

/* A value iniQuoteValue can keep whole: printable, not both quote characters. */
bool quotable(const std::string &s) {
    for (char c : s)
        if (c < 0x20 || c > 0x7E) return false;
    return !(s.find('"') != std::string::npos && s.find('\'') != std::string::npos);
}

std::string fold(const std::string &s) {
    std::string r = s;
    for (char &c : r)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return r;
}

struct Setting {
    bool has_section;
    std::string section, key, stored; /* stored: the text after '=' as written */
};
/* By section (null: "" without the leading '[') and key, folded as the store compares. */
std::map<std::pair<std::string, std::string>, Setting> model;

std::pair<std::string, std::string> where(const char *section, const std::string &key) {
    return {section ? "[" + fold(section) : std::string(), fold(key)};
}

void check_model(const char *after) {
    for (auto &[w, s] : model) {
        char out[INI_LINE_MAX + 1];
        int found = iniGetValue(s.has_section ? s.section.c_str() : nullptr, s.key.c_str(), out, sizeof out, "");
        /* an empty value is stored but looked up as missing */
        bool ok = s.stored.empty() ? found == 0 : found == 1 && s.stored == out;
        FUZZ_CHECK(ok, "after %s: [%s] %s reads \"%s\" (%d), stored \"%s\"", after, s.section.c_str(), s.key.c_str(), out,
                   found, s.stored.c_str());
    }
}

std::string file_text() {
    std::string text;
    FILE *f = std::fopen(kIni, "rb");
    if (!f) return text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    return text;
}

void check_scanner(const std::string &text) {
    const char *buf = text.data();
    int len = int(text.size());
    for (int pos = 0; pos < len;) {
        char content[INI_LINE_MAX + 1 + 8];
        std::memset(content, 0x5A, sizeof content);
        int content_end = -1, line_end = -1, next = -1;
        int cls = GetLine(buf + pos, len - pos, content, &content_end, &line_end, &next);
        FUZZ_CHECK(cls >= INI_LINE_OTHER && cls <= INI_LINE_KEY, "line class %d", cls);
        for (size_t i = INI_LINE_MAX + 1; i < sizeof content; ++i)
            FUZZ_CHECK(content[i] == 0x5A, "scanner wrote past its content buffer at %d", pos);
        FUZZ_CHECK(memchr(content, 0, INI_LINE_MAX + 1) != nullptr, "unterminated content at %d", pos);
        FUZZ_CHECK(0 <= content_end && content_end <= line_end && line_end < next + 1 && next <= len - pos && next > 0,
                   "positions %d %d %d of a line at %d (%d left)", content_end, line_end, next, pos, len - pos);
        pos += next;
    }
}

/* A set of key to value (as given or quoted); checks what the writer did with it. */
void set(const char *sec, const std::string &section, const std::string &key, const std::string &given, bool quote) {
    std::string value = given;
    if (quote) {
        char q[INI_LINE_MAX + 8];
        if (!iniQuoteValue(given.c_str(), q, sizeof q)) {
            FUZZ_CHECK(!quotable(given) || given.size() + 2 >= sizeof q, "no quoted form of \"%s\"", given.c_str());
            return;
        }
        value = q;
    }
    std::string before = file_text();
    int r = iniSetString(sec, key.c_str(), value.c_str());
    bool names = (!sec || (plain_name(section) && section.size() + 2 <= INI_LINE_MAX)) && plain_name(key);
    bool storable = names && (quote ? quotable(given) : quotable(given) && given.find_first_of("#;\"'") == std::string::npos &&
                                                            (given.empty() || (given.front() != ' ' && given.back() != ' ')));
    bool known = model.count(where(sec, key)) != 0;
    /* a key of a section not yet in the file arrives as "key = value" */
    bool fits = key.size() + 1 + value.size() + 2 <= INI_LINE_MAX ||
                ((known || !sec) && key.size() + 1 + value.size() <= INI_LINE_MAX);
    if (storable && fits) FUZZ_CHECK(r == 1, "storable setting [%s] %s=%s refused", section.c_str(), key.c_str(), value.c_str());
    if (r != 1) {
        FUZZ_CHECK(file_text() == before, "a refused setting changed the file");
        return;
    }
    model[where(sec, key)] = {sec != nullptr, section, key, value};
    if (quote && !given.empty()) {
        char out[INI_LINE_MAX + 1];
        FUZZ_CHECK(iniGetString(sec, key.c_str(), out, sizeof out, nullptr) == 1 && given == out,
                   "quoted \"%s\" reads back as \"%s\"", given.c_str(), out);
    }
    /* Storing again rewrites the line in its plain "key=value" form once, then never again. */
    FUZZ_CHECK(iniSetString(sec, key.c_str(), value.c_str()) == 1, "storing %s again refused", key.c_str());
    std::string after = file_text();
    FUZZ_CHECK(iniSetString(sec, key.c_str(), value.c_str()) == 1, "storing %s a third time refused", key.c_str());
    FUZZ_CHECK(file_text() == after, "storing %s=%s again changed the file", key.c_str(), value.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz::prepare(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader in(data, size);
    std::vector<uint8_t> initial = in.bytes(in.u16() % 4097);
    std::string text(initial.begin(), initial.end());
    check_scanner(text);
    {
        FILE *f = std::fopen(kIni, "wb");
        FUZZ_CHECK(f && std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fclose(f) == 0, "writing %s", kIni);
    }
    FUZZ_CHECK(iniFileLoad(kIni) == 1, "loading %s", kIni);
    model.clear();

    while (in.left() > 0) {
        /* op: bits 0-1 the operation, bit 2 quoted / base, bit 3 base, bit 7 no section */
        uint8_t op = in.u8();
        std::string section = in.text().c_str(), key = in.text().c_str();
        const char *sec = (op & 0x80) ? nullptr : section.c_str();
        switch (op & 3) {
        case 0:
            set(sec, section, key, in.text().c_str(), op & 4);
            check_model("a set");
            break;
        case 1:
            if (iniSetString(sec, key.c_str(), nullptr) == 1) model.erase(where(sec, key));
            check_model("a delete");
            break;
        case 2: { /* lookup into a small buffer */
            int room = int(in.below(72));
            char out[80];
            std::memset(out, 0x5A, sizeof out);
            iniGetValue(sec, key.c_str(), out, room, "fallback-text");
            for (int i = room; i < int(sizeof out); ++i) FUZZ_CHECK(out[i] == 0x5A, "lookup wrote byte %d of a %d-byte buffer", i, room);
            if (room > 0) FUZZ_CHECK(memchr(out, 0, size_t(room)) != nullptr, "lookup left %d bytes unterminated", room);
            break;
        }
        default: { /* a number; octal and hexadecimal forms of non-negative numbers */
            int number = int(in.u16() | uint32_t(in.u16()) << 16);
            int base = (op & 0x0C) == 0 ? 8 : (op & 0x0C) == 4 ? 16 : 10;
            if (base != 10 && number < 0) number = -(number + 1);
            if (iniSetInt(sec, key.c_str(), number, base) == 1) {
                int back = iniGetInt(sec, key.c_str(), ~number);
                FUZZ_CHECK(back == number, "number %d (base %d) reads back as %d", number, base, back);
                char shown[24];
                std::snprintf(shown, sizeof shown, base == 8 ? "0%o" : base == 16 ? "0x%x" : "%d", number);
                model[where(sec, key)] = {sec != nullptr, section, key, shown};
            }
            check_model("a number");
            break;
        }
        }
    }
    check_scanner(file_text());
    return 0;
}
