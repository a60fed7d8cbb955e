#include "console_options.h"

#include <cerrno>
#include <cstdlib>

#include "console_decode.h"
#include "db_url.h"

namespace console {
namespace {

std::string quoted(const std::string &s) { return "\"" + s + "\""; }

/* Per verb: how many words it takes and what they must look like. */
std::string check_on_off(const std::vector<std::string> &w) {
    // The size is tested first, so w[1] is not read when the argument is missing. check_verb()
    // guarantees w[0].
    if (w.size() != 2 || (w[1] != "on" && w[1] != "off"))
        return w[0] + " takes on or off" + (w.size() > 1 ? ", not " + quoted(w[1]) : "");
    return "";
}

std::string check_none(const std::vector<std::string> &w) {
    return w.size() == 1 ? "" : w[0] + " takes no argument, not " + quoted(w[1]);
}

std::string check_interval(const std::vector<std::string> &w) {
    long n;
    if (w.size() != 2 || !parse_number(w[1], 0, 255, &n))
        return "interval takes a number of seconds 0..255" + (w.size() > 1 ? ", not " + quoted(w[1]) : "");
    return "";
}

std::string check_servers(const std::vector<std::string> &w) {
    if (w.size() != 2)
        return "servers takes HOST:PORT[,USER,PASS]";
    const std::string &t = w[1];
    size_t colon = t.find(':');
    // The comma search starts at the colon. For "h:1883,u,p" the colon is at 1 and the comma at 6,
    // so the port is the 6 - 1 - 1 = 4 characters "1883". Without a comma the length is npos and
    // the port runs to the end of the text.
    size_t comma = t.find(',', colon == std::string::npos ? 0 : colon);
    std::string host = colon == std::string::npos ? "" : t.substr(0, colon);
    std::string port = colon == std::string::npos ? "" : t.substr(colon + 1, comma == std::string::npos ? comma : comma - colon - 1);
    long p;
    if (host.empty() || !parse_number(port, 1, 65535, &p))
        return "servers takes HOST:PORT[,USER,PASS] with a port 1..65535, not " + quoted(t);
    // One comma means USER without PASS. The test asks for a second comma, not for non-empty text
    // around it.
    if (comma != std::string::npos && t.find(',', comma + 1) == std::string::npos)
        return "servers takes both USER and PASS after the port, not " + quoted(t);
    return "";
}

std::string check_hex(const std::vector<std::string> &w) {
    std::vector<uint8_t> bytes;
    if (w.size() != 2)
        return w[0] + " takes one hex string";
    if (w[1].size() % 2)
        return w[0] + " takes pairs of hex digits; " + quoted(w[1]) + " has an odd length";
    // An empty argument has an even length and so passes the test above; bytes.empty() refuses it
    // here.
    if (!from_hex(w[1], &bytes) || bytes.empty())
        return w[0] + " takes hex digits 0-9 a-f, not " + quoted(w[1]);
    return "";
}

std::string check_ota(const std::vector<std::string> &w) {
    static const char *const targets[] = {"box", "motor", "display", "gd32", "ble"};
    bool known = false;
    for (const char *t : targets)
        known = known || (w.size() > 1 && w[1] == t);
    if (w.size() < 3 || w.size() > 4 || !known)
        return "ota takes box|motor|display|gd32|ble, a URL and, for motor, k20 or hx40";
    const std::string &url = w[2];
    // rfind with position 0 can match at the start alone, which makes it a prefix test.
    if (url.size() > 255 || (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0))
        return "ota takes an http://HOST:PORT/PATH URL of at most 255 characters, not " + quoted(url);
    // The type is optional even for motor: three words pass, and a fourth is accepted just for
    // that target.
    if (w.size() == 4 && (w[1] != "motor" || (w[3] != "k20" && w[3] != "hx40")))
        return "only motor takes a controller type, k20 or hx40, not " + quoted(w[3]);
    return "";
}

struct VerbCheck {
    const char *name;
    std::string (*check)(const std::vector<std::string> &);
};
const VerbCheck kChecks[] = {
    {"watch", check_none},         {"power", check_on_off},   {"lock", check_none},
    {"unlock", check_none},        {"light", check_on_off},   {"interval", check_interval},
    {"servers", check_servers},    {"diagnose", check_hex},   {"extra", check_none},
    {"ota", check_ota},            {"web", check_none},       {"ping", check_none},
};

} // namespace

bool digits_only(const std::string &text, size_t max_len) {
    if (text.empty() || text.size() > max_len)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool parse_number(const std::string &text, long lo, long hi, long *out) {
    // Eighteen digits fit a 64-bit long; where long is 32 bits, strtol sets errno instead. The
    // digit loop refuses the signs and leading blanks that strtol would accept. *out is written on
    // success alone.
    if (text.empty() || text.size() > 18)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    errno = 0;
    long v = strtol(text.c_str(), nullptr, 10);
    if (errno || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

std::string check_verb(const std::vector<std::string> &words) {
    if (words.empty())
        return "no verb given";
    for (const VerbCheck &c : kChecks)
        if (words[0] == c.name)
            return c.check(words);
    return "unknown verb " + quoted(words[0]);
}

bool parse_listen(const std::string &text, std::string *host, int *port, std::string *reason) {
    size_t colon = text.rfind(':');
    long p = 0;
    if (colon == std::string::npos || !parse_number(text.substr(colon + 1), 1, 65535, &p)) {
        *reason = "--listen takes HOST:PORT with a port 1..65535, not " + quoted(text);
        return false;
    }
    std::string h = text.substr(0, colon);
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']')
        h = h.substr(1, h.size() - 2);
    bool ok = !h.empty() && h.size() <= 253;
    for (char c : h)
        ok = ok && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
                    c == ':');
    if (!ok) {
        *reason = "--listen takes HOST:PORT, and " + quoted(h) + " is no host name or address";
        return false;
    }
    *host = h;
    *port = int(p);
    return true;
}

std::string parse_command_line(int argc, const char *const *argv, Options *o, std::vector<std::string> *words) {
    std::string problem = parse_options(argc, argv, o, words);
    return problem.empty() ? check_verb(*words) : problem;
}

std::string parse_options(int argc, const char *const *argv, Options *o, std::vector<std::string> *words) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help")
            return "help";
        if (a == "--json") {
            o->json = true;
            continue;
        }
        if (a == "--answers") {
            o->answers = true;
            continue;
        }
        if (a == "--fresh") {
            o->fresh = true;
            continue;
        }
        if (a.rfind("--", 0) != 0 || a.size() == 2) {
            words->push_back(a);
            continue;
        }
        if (i + 1 >= argc)
            return a + " needs a value";
        std::string v = argv[++i];
        long n = 0;
        if (a == "--host") {
            if (v.empty())
                return "--host needs a host name or address";
            o->broker.host = v;
        } else if (a == "--width") {
            if (!parse_number(v, 20, 1000, &n))
                return "--width needs a number of columns 20..1000, not " + quoted(v);
            o->width = int(n);
        } else if (a == "--port") {
            if (!parse_number(v, 1, 65535, &n))
                return "--port needs a number 1..65535, not " + quoted(v);
            o->broker.port = int(n);
        } else if (a == "--user") {
            o->broker.user = v;
        } else if (a == "--pass") {
            o->broker.pass = v;
        } else if (a == "--cafile") {
            o->broker.ca_file = v;
        } else if (a == "--cert") {
            o->broker.cert_file = v;
        } else if (a == "--key") {
            o->broker.key_file = v;
        } else if (a == "--client-id") {
            if (v.empty() || v.size() > 64)
                return "--client-id needs 1..64 characters";
            o->broker.client_id = v;
        } else if (a == "--db") {
            store::DbTarget t;
            std::string why;
            if (!store::parse_db_target(v, &t, &why))
                return why;
            o->db = v;
        } else if (a == "--listen") {
            std::string host, why;
            int port;
            if (!parse_listen(v, &host, &port, &why))
                return why;
            o->listen = v;
        } else if (a == "--imei") {
            o->imei = v;
        } else if (a == "--timeout") {
            if (!parse_number(v, 1, 3600, &n))
                return "--timeout needs a number of seconds 1..3600, not " + quoted(v);
            o->timeout_s = int(n);
        } else if (a == "--count") {
            if (!parse_number(v, 0, 1000000000, &n))
                return "--count needs a number of records (0 = forever), not " + quoted(v);
            o->count = int(n);
        } else {
            return "unknown option " + quoted(a);
        }
    }
    if (o->broker.cert_file.empty() != o->broker.key_file.empty())
        return "--cert and --key go together";
    if (!o->broker.cert_file.empty() && o->broker.ca_file.empty())
        return "--cert needs --cafile (TLS)";
    return "";
}

} // namespace console
