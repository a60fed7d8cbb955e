/*
 * Line protocol between the modem platform stand-ins and the simulated modem
 * (<root>/.sim/modem.sock, described in docs/modem-sim.md).
 *
 * Every message is one text line: words separated by single blanks, the first words fixed
 * (verb, service, message id), the rest "key=value" fields whose values are percent-encoded
 * (every byte outside [A-Za-z0-9._@:,/+-] as %XX), so a value never holds a blank or a line end.
 * Header only: the stand-ins and the simulator share it.
 */
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace modem_wire {

/* Socket path below the sandbox root. */
constexpr const char *kSocketName = "/.sim/modem.sock";
/* Longest line either side accepts. */
constexpr size_t kMaxLine = 4096;

inline bool plain_char(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '@' || c == ':' || c == ',' || c == '/' || c == '+' || c == '-';
}

inline std::string encode(std::string_view raw) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : raw) {
        if (plain_char(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

inline int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

inline std::string decode(std::string_view enc) {
    std::string out;
    for (size_t i = 0; i < enc.size(); ++i) {
        if (enc[i] == '%' && i + 2 < enc.size()) {
            int hi = hex_digit(enc[i + 1]), lo = hex_digit(enc[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += enc[i];
    }
    return out;
}

/* Bytes as hexadecimal text (binary file contents) and back. */
inline std::string to_hex(const uint8_t *data, size_t len) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < len; ++i) {
        out += hex[data[i] >> 4];
        out += hex[data[i] & 15];
    }
    return out;
}
inline std::vector<uint8_t> from_hex(std::string_view text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0)
            break;
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return out;
}

/* One parsed line: the leading words and the fields. */
struct Line {
    std::vector<std::string> words;
    std::map<std::string, std::string> fields;

    bool has(const std::string &k) const { return fields.count(k) != 0; }
    std::string str(const std::string &k, const std::string &def = "") const {
        auto it = fields.find(k);
        return it == fields.end() ? def : it->second;
    }
    long num(const std::string &k, long def = 0) const {
        auto it = fields.find(k);
        if (it == fields.end() || it->second.empty())
            return def;
        return std::strtol(it->second.c_str(), nullptr, 0);
    }
    std::string word(size_t i) const { return i < words.size() ? words[i] : std::string(); }
};

inline Line parse(std::string_view text) {
    Line line;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(' ', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view tok = text.substr(pos, end - pos);
        pos = end + 1;
        if (tok.empty())
            continue;
        size_t eq = tok.find('=');
        if (eq == std::string_view::npos)
            line.words.emplace_back(tok);
        else
            line.fields[std::string(tok.substr(0, eq))] = decode(tok.substr(eq + 1));
    }
    return line;
}

/* Builder: Writer("REQ").word("nas").field("mask", 128).text() */
class Writer {
public:
    explicit Writer(std::string_view first) : text_(first) {}
    Writer &word(std::string_view w) {
        text_ += ' ';
        text_ += w;
        return *this;
    }
    Writer &field(std::string_view k, std::string_view v) {
        text_ += ' ';
        text_ += k;
        text_ += '=';
        text_ += encode(v);
        return *this;
    }
    Writer &field(std::string_view k, const char *v) { return field(k, std::string_view(v ? v : "")); }
    Writer &field(std::string_view k, const std::string &v) { return field(k, std::string_view(v)); }
    Writer &field(std::string_view k, long v) { return field(k, std::string_view(std::to_string(v))); }
    Writer &field(std::string_view k, int v) { return field(k, static_cast<long>(v)); }
    Writer &field(std::string_view k, unsigned v) { return field(k, static_cast<long>(v)); }
    const std::string &text() const { return text_; }

private:
    std::string text_;
};

} // namespace modem_wire
