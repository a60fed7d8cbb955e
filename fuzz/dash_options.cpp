/*
 * The dashboard's and iot-ingest's address options: the --db value (a PostgreSQL URI or a
 * SQLite path), the password hiding of its printable form, and the --listen HOST:PORT.
 *
 * The input is a selector byte, then texts (a length byte and its bytes each):
 *   0: --db TEXT           1: --listen TEXT
 *   2: a URI "postgresql://USER:PASSWORD@REST" built from three texts
 *   3: a URI "postgresql://REST?...password=PASSWORD..." built from two texts
 *
 * Properties: an accepted --db keeps the text whole, names PostgreSQL exactly when it starts
 * with postgresql:// or postgres://, and holds no control character; a refused one comes with a
 * reason; the printable form never shows a password; an accepted --listen has a port 1..65535
 * and a host, and HOST:PORT built from them reads back the same.
 */
#include <string>

#include "console_options.h"
#include "db_url.h"
#include "fuzz/support/fuzz_support.h"

namespace {

bool starts(const std::string &s, const char *p) { return s.rfind(p, 0) == 0; }

void check_db(const std::string &text) {
    store::DbTarget t;
    std::string why;
    bool ok = store::parse_db_target(text, &t, &why);
    FUZZ_CHECK(ok || !why.empty(), "refused without a reason");
    if (!ok)
        return;
    FUZZ_CHECK(t.where == text, "the value changed");
    FUZZ_CHECK((t.kind == store::DbTarget::Postgres) == (starts(text, "postgresql://") || starts(text, "postgres://")),
               "wrong kind for %s", text.c_str());
    for (unsigned char c : text)
        FUZZ_CHECK(c >= 0x20 && c != 0x7F, "accepted a control character");
}

/* A password that cannot be part of the rest: letters and digits behind a marker. */
std::string password_of(const std::string &raw) {
    std::string p = "Pw9";
    for (char c : raw)
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            p += c;
    return p + "Qz";
}

std::string without(const std::string &s, const char *chars) {
    std::string o;
    for (char c : s)
        if (!strchr(chars, c) && c != 'P' && c != 'Q')
            o += c;
    return o;
}

void check_hidden(const std::string &uri, const std::string &password) {
    check_db(uri);
    std::string shown = store::printable_db(uri);
    FUZZ_CHECK(shown.find(password) == std::string::npos, "password shown: %s", shown.c_str());
}

void check_listen(const std::string &text) {
    std::string host, why;
    int port = 0;
    if (!console::parse_listen(text, &host, &port, &why)) {
        FUZZ_CHECK(!why.empty(), "refused without a reason");
        return;
    }
    FUZZ_CHECK(port >= 1 && port <= 65535 && !host.empty(), "accepted port %d host '%s'", port, host.c_str());
    std::string again_host;
    int again_port = 0;
    std::string rebuilt = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
    FUZZ_CHECK(console::parse_listen(rebuilt, &again_host, &again_port, &why) && again_host == host && again_port == port,
               "%s does not read back", rebuilt.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader in(data, size);
    switch (in.u8() % 4) {
    case 0: check_db(in.text()); break;
    case 1: check_listen(in.text()); break;
    case 2: {
        std::string user = without(in.text(), ":@/?#&"), password = password_of(in.text());
        std::string rest = without(in.text(), "@");
        check_hidden("postgresql://" + user + ":" + password + "@" + rest, password);
        break;
    }
    default: {
        std::string rest = without(in.text(), "?&"), password = password_of(in.text());
        check_hidden("postgresql://" + rest + "?sslmode=disable&password=" + password + "&x=1", password);
    }
    }
    return 0;
}
