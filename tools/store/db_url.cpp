#include "db_url.h"

namespace store {
namespace {

const char *const kSchemes[] = {"postgresql://", "postgres://"};

size_t scheme_length(const std::string &text) {
    for (const char *s : kSchemes) {
        std::string scheme = s;
        if (text.compare(0, scheme.size(), scheme) == 0)
            return scheme.size();
    }
    return 0;
}

} // namespace

bool parse_db_target(const std::string &text, DbTarget *out, std::string *reason) {
    if (text.empty()) {
        *reason = "--db needs a file path or a postgresql:// URI";
        return false;
    }
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) {
            *reason = "--db holds a control character";
            return false;
        }
    size_t scheme = scheme_length(text);
    if (scheme) {
        if (text.size() == scheme) {
            *reason = "--db " + text + " names no server or database";
            return false;
        }
        out->kind = DbTarget::Postgres;
        out->where = text;
        return true;
    }
    if (text.find("://") != std::string::npos) {
        *reason = "--db takes a file path or a postgresql:// URI, not " + printable_db(text);
        return false;
    }
    if (text.back() == '/') {
        *reason = "--db " + text + " is a directory, not a database file";
        return false;
    }
    out->kind = DbTarget::Sqlite;
    out->where = text;
    return true;
}

/* A password given as a URI parameter (?password=...) is hidden too. */
static std::string hide_password_parameter(std::string text) {
    size_t q = text.find('?');
    for (size_t at = q; at != std::string::npos && at < text.size(); at = text.find('&', at + 1)) {
        const std::string key = "password=";
        if (text.compare(at + 1, key.size(), key) != 0)
            continue;
        size_t start = at + 1 + key.size();
        size_t end = text.find('&', start);
        text.replace(start, end == std::string::npos ? std::string::npos : end - start, "***");
    }
    return text;
}

std::string printable_db(const std::string &raw) {
    std::string text = hide_password_parameter(raw);
    size_t scheme = scheme_length(text);
    if (!scheme)
        scheme = text.find("://") == std::string::npos ? 0 : text.find("://") + 3;
    if (!scheme)
        return text;
    // userinfo ends at the last '@' before the host part's first '/', '?' or '#'.
    size_t host_end = text.find_first_of("/?#", scheme);
    size_t at = text.rfind('@', host_end == std::string::npos ? std::string::npos : host_end);
    if (at == std::string::npos || at < scheme)
        return text;
    size_t colon = text.find(':', scheme);
    if (colon == std::string::npos || colon > at)
        return text;
    return text.substr(0, colon + 1) + "***" + text.substr(at);
}

} // namespace store
