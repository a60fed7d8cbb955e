/*
 * The INI reader and writer of the configuration store.
 *
 * State: the in-memory copy of one file (gBuffer, empty until the first successful load) and
 * the path it came from. One store-wide mutex is held for the whole of every load, lookup and
 * update, because an update frees the copy and loads it again.
 *
 * An update builds the new file in memory, writes it atomically (temporary file, fsync,
 * rename), flushes the file systems and reloads; a failed write leaves the old file and the
 * old copy.
 */
#include "core/ini.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/files.h"
#include "platform/host/os/iot_os.h"

namespace {

/* Largest INI file loaded; the real one is about twenty short lines. */
constexpr size_t kMaxFileBytes = 64 * 1024;

std::mutex g_store_mutex;
std::vector<char> gBuffer; /* the whole file */
bool g_loaded = false;
std::string g_path;        /* where the copy came from (rewritten by updates) */

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

/* One scanned line, positions relative to the start of the line. */
struct Line {
    int cls;
    char content[INI_LINE_MAX + 1];
    int content_end;
    int line_end;
    int next;
};

Line scan(const char *p, int left) {
    Line l{};
    l.cls = GetLine(p, left, l.content, &l.content_end, &l.line_end, &l.next);
    return l;
}

/* "[ name ]" -> "name" (in place). */
char *section_name(char *content) {
    size_t n = strlen(content);
    content[n - 1] = '\0';
    return StrStrip(content + 1);
}

/* Splits "key = value" at the first '=' (in place). */
void split_key(char *content, char **key, char **value) {
    char *eq = strchr(content, '=');
    *eq = '\0';
    *key = StrStrip(content);
    *value = StrStrip(eq + 1);
}

/* What a scan of the wanted section found. */
struct Found {
    bool section = false; /* the section was entered (always, for a null section) */
    bool key = false;
    int key_line = 0;     /* start of the key's line */
    int key_content_end = 0;
    int key_next = 0;
    int insert_at = 0;    /* line after the last header or key line scanned */
    std::string value;
};

Found find_in(const char *buf, int len, const char *section, const char *key) {
    Found f;
    f.section = section == nullptr;
    for (int pos = 0; pos < len;) {
        Line l = scan(buf + pos, len - pos);
        if (l.cls == INI_LINE_SECTION) {
            if (f.section)
                break; /* the next section: the key is not in ours */
            if (StriCmp(section_name(l.content), section) == 0)
                f.section = true;
            f.insert_at = pos + l.next;
        } else if (l.cls == INI_LINE_KEY) {
            f.insert_at = pos + l.next;
            char *k, *v;
            split_key(l.content, &k, &v);
            if (f.section && StriCmp(k, key) == 0) {
                f.key = true;
                f.key_line = pos;
                f.key_content_end = pos + l.content_end;
                f.key_next = pos + l.next;
                f.value = v;
                break;
            }
        }
        pos += l.next;
    }
    return f;
}

Found find(const char *section, const char *key) {
    return find_in(gBuffer.data(), (int)gBuffer.size(), section, key);
}

bool load_locked(const char *path) {
    gBuffer.clear();
    gBuffer.shrink_to_fit();
    g_loaded = false;
    char mapped[512];
    int fd = -1;
    if (path && iot_map_path(path, mapped, sizeof mapped))
        fd = open(mapped, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        printf(" no_ini_file ");
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || (size_t)st.st_size > kMaxFileBytes) {
        printf(" ini_file too large or unreadable: %s\n", path);
        close(fd);
        return false;
    }
    std::vector<char> data((size_t)st.st_size);
    size_t got = 0;
    while (got < data.size()) {
        ssize_t n = read(fd, data.data() + got, data.size() - got);
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    close(fd);
    data.resize(got);
    gBuffer.swap(data);
    g_loaded = true;
    g_path = path;
    printf(" ini_file_len: %d\n", (int)gBuffer.size());
    return true;
}

int lookup_locked(const char *section, const char *key, char *out, int size, const char *fallback) {
    auto give = [&](const char *text) {
        if (out && size > 0)
            snprintf(out, (size_t)size, "%s", text ? text : "");
    };
    if (!g_loaded || !key) {
        give("");
        return 0;
    }
    Found f = find(section, key);
    if (!f.key || f.value.empty()) {
        give(fallback);
        return 0;
    }
    give(f.value.c_str());
    return 1;
}

bool write_locked(const std::string &text) {
    if (!iot_write_file_atomic(g_path.c_str(), text.data(), text.size())) {
        printf(" ini write failed: %s\n", g_path.c_str());
        return false;
    }
    iot_platform_sync();
    std::string path = g_path;
    load_locked(path.c_str());
    return true;
}

/*
 * One update of `text` (see iniSetString). Refuses, leaving `text` as it was, any update the
 * scanner could not read back as written: a line end, a line or section header past the line
 * limit, a comment character or edge blank that would cut the value, a section name that would
 * not compare equal to itself. Without that check a refused header would be appended again on
 * every call and its key never found.
 */
bool apply_update(std::string &text, const char *section, const char *key, const char *value) {
    if (!key)
        return false;
    /* A line end inside a key or value would add lines of its own to the file. */
    if (strpbrk(key, "\r\n") || (value && strpbrk(value, "\r\n")) ||
        (section && strpbrk(section, "\r\n[]"))) {
        printf(" ini refused a key or value with a line end: %s\n", key);
        return false;
    }
    Found f = find_in(text.data(), (int)text.size(), section, key);
    /* A line longer than the scanner reads would be stored but never found again. */
    const size_t line_len = value ? strlen(key) + 1 + strlen(value) + (f.section ? 0 : 2) : 0;
    if (line_len > INI_LINE_MAX) {
        printf(" ini line too long for %s: %d characters\n", key, (int)line_len);
        return false;
    }
    std::string out;
    if (f.key) {
        out = text.substr(0, (size_t)f.key_line);
        if (value) {
            out += std::string(key) + "=" + value;
            out += text.substr((size_t)f.key_content_end);
        } else {
            out += text.substr((size_t)f.key_next);
        }
    } else if (!value) {
        return false; /* nothing to delete */
    } else if (f.section) {
        out = text.substr(0, (size_t)f.insert_at);
        if (!out.empty() && out.back() != '\n' && out.back() != '\r' && out.back() != '\0')
            out += '\n';
        out += std::string(key) + "=" + value + "\n";
        out += text.substr((size_t)f.insert_at);
    } else {
        out = text + "\n[" + section + "]\n" + key + " = " + value + "\n";
    }
    if (value) {
        Found back = find_in(out.data(), (int)out.size(), section, key);
        if (!back.key || back.value != value) {
            printf(" ini refused %s: it would not read back as written\n", key);
            return false;
        }
    }
    text.swap(out);
    return true;
}

} // namespace

extern "C" {

int GetLine(const char *buf, int len, char *content, int *content_end, int *line_end, int *next) {
    bool dq = false, sq = false;
    int start = -1, comment = -1, i = 0;
    for (; i < len; ++i) {
        const char c = buf[i];
        if (c == '\r' || c == '\n' || c == '\0')
            break;
        if (comment >= 0)
            continue; /* the rest of a comment is skipped */
        if (c == '"') {
            if (!sq)
                dq = !dq;
        } else if (c == '\'') {
            if (!dq)
                sq = !sq;
        } else if ((c == '#' || c == ';') && !dq && !sq) {
            comment = i;
            dq = sq = false;
        } else if (!is_blank(c) && start < 0) {
            start = i;
        }
    }
    const int end_of_line = i;
    int end = comment >= 0 ? comment : end_of_line;
    while (end > 0 && end > start && is_blank(buf[end - 1]))
        --end;
    if (content_end)
        *content_end = end;
    if (line_end)
        *line_end = end_of_line;
    if (next)
        *next = end_of_line < len ? end_of_line + 1 : len;
    if (content)
        content[0] = '\0';
    if (start < 0 || end <= start)
        return INI_LINE_EMPTY;
    const int n = end - start;
    if (n > INI_LINE_MAX)
        return INI_LINE_OTHER;
    if (content) {
        memcpy(content, buf + start, (size_t)n);
        content[n] = '\0';
    }
    if (buf[start] == '[' && buf[end - 1] == ']')
        return INI_LINE_SECTION;
    if (memchr(buf + start, '=', (size_t)n))
        return INI_LINE_KEY;
    return INI_LINE_OTHER;
}

int StriCmp(const char *a, const char *b) {
    const auto *x = reinterpret_cast<const unsigned char *>(a ? a : "");
    const auto *y = reinterpret_cast<const unsigned char *>(b ? b : "");
    for (;; ++x, ++y) {
        int cx = (*x >= 'A' && *x <= 'Z') ? *x + 32 : *x;
        int cy = (*y >= 'A' && *y <= 'Z') ? *y + 32 : *y;
        if (cx != cy || cx == 0)
            return cx - cy;
    }
}

char *StrStrip(char *s) {
    if (!s)
        return s;
    size_t n = strlen(s);
    while (n > 0 && isspace((unsigned char)s[n - 1]))
        s[--n] = '\0';
    size_t lead = 0;
    while (s[lead] && isspace((unsigned char)s[lead]))
        ++lead;
    if (lead)
        memmove(s, s + lead, n - lead + 1);
    return s;
}

int iniFileLoad(const char *path) {
    std::lock_guard<std::mutex> lock(g_store_mutex);
    return load_locked(path) ? 1 : 0;
}

int iniFileFree(void) {
    std::lock_guard<std::mutex> lock(g_store_mutex);
    gBuffer.clear();
    gBuffer.shrink_to_fit();
    g_loaded = false;
    return 1;
}

int iniGetValue(const char *section, const char *key, char *out, int size, const char *fallback) {
    std::lock_guard<std::mutex> lock(g_store_mutex);
    return lookup_locked(section, key, out, size, fallback);
}

int iniGetString(const char *section, const char *key, char *out, int size, const char *fallback) {
    char value[INI_LINE_MAX + 1];
    int found;
    {
        std::lock_guard<std::mutex> lock(g_store_mutex);
        found = lookup_locked(section, key, value, sizeof value, nullptr);
    }
    if (!found) {
        if (out && size > 0)
            snprintf(out, (size_t)size, "%s", fallback ? fallback : "");
        return 0;
    }
    size_t n = strlen(value);
    const char *text = value;
    if (n >= 2 && (value[0] == '"' || value[0] == '\'') && value[n - 1] == value[0]) {
        value[n - 1] = '\0';
        text = value + 1;
    }
    if (out && size > 0)
        snprintf(out, (size_t)size, "%s", text);
    return 1;
}

int iniGetInt(const char *section, const char *key, int fallback) {
    char value[INI_LINE_MAX + 1];
    if (!iniGetString(section, key, value, sizeof value, nullptr))
        return fallback;
    return (int)strtol(value, nullptr, 0);
}

int iniSetString(const char *section, const char *key, const char *value) {
    return iniSetStrings(section, &key, &value, 1);
}

int iniSetStrings(const char *section, const char *const *keys, const char *const *values, int count) {
    if (!keys || !values || count <= 0)
        return 0;
    std::lock_guard<std::mutex> lock(g_store_mutex);
    if (!g_loaded)
        return 0;
    std::string text(gBuffer.begin(), gBuffer.end());
    for (int i = 0; i < count; ++i)
        if (!apply_update(text, section, keys[i], values[i]))
            return 0;
    return write_locked(text) ? 1 : 0;
}

int iniQuoteValue(const char *value, char *out, int size) {
    if (!value || !out || size <= 0)
        return 0;
    const size_t n = strlen(value);
    const bool edge_blank = n > 0 && (isspace((unsigned char)value[0]) || isspace((unsigned char)value[n - 1]));
    const bool plain = !edge_blank && !strpbrk(value, "#;\"'");
    char quote = 0;
    if (!plain)
        quote = !strchr(value, '"') ? '"' : !strchr(value, '\'') ? '\'' : 0;
    if (!plain && !quote)
        return 0; /* holds both quote characters: no pair of quotes keeps it whole */
    const int written = plain ? snprintf(out, (size_t)size, "%s", value)
                              : snprintf(out, (size_t)size, "%c%s%c", quote, value, quote);
    return written >= 0 && written < size ? 1 : 0;
}

int iniSetInt(const char *section, const char *key, int number, int base) {
    char text[24];
    if (base == 8)
        snprintf(text, sizeof text, "0%o", (unsigned)number);
    else if (base == 16)
        snprintf(text, sizeof text, "0x%x", (unsigned)number);
    else
        snprintf(text, sizeof text, "%d", number);
    return iniSetString(section, key, text);
}

} // extern "C"
