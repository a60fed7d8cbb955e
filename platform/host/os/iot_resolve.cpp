/*
 * Name resolution through the OS boundary. Device builds use the system resolver. Host builds
 * answer from the sandbox alone: a numeric address is parsed, a name is looked up in the
 * sandbox's /etc/hosts (mapped below the root), and nothing is ever sent to a DNS server.
 */
#include "platform/host/os/iot_os.h"

#include <cstring>
#include <string>

namespace {
#ifdef IOT_HOST_BUILD
/* The address of name in <root>/etc/hosts, "" when it is not listed. */
std::string hosts_lookup(const char *name) {
    FILE *f = fopen(iot_path("/etc/hosts").c_str(), "r");
    if (!f)
        return "";
    char line[512];
    std::string found;
    while (found.empty() && fgets(line, sizeof line, f)) {
        if (char *hash = strchr(line, '#'))
            *hash = '\0';
        char *save = nullptr;
        char *addr = strtok_r(line, " \t\r\n", &save);
        if (!addr)
            continue;
        for (char *n = strtok_r(nullptr, " \t\r\n", &save); n; n = strtok_r(nullptr, " \t\r\n", &save))
            if (strcasecmp(n, name) == 0) {
                found = addr;
                break;
            }
    }
    fclose(f);
    return found;
}
#endif
} // namespace

extern "C" {

int iot_getaddrinfo(const char *node, const char *service, const struct addrinfo *hints,
                    struct addrinfo **res) {
#ifdef IOT_HOST_BUILD
    struct addrinfo h{};
    if (hints)
        h = *hints;
    h.ai_flags |= AI_NUMERICHOST;
    if (!node)
        return getaddrinfo(nullptr, service, &h, res);
    int rc = getaddrinfo(node, service, &h, res);
    if (rc == 0)
        return 0;
    std::string addr = hosts_lookup(node);
    if (addr.empty())
        return EAI_NONAME;
    return getaddrinfo(addr.c_str(), service, &h, res);
#else
    return getaddrinfo(node, service, hints, res);
#endif
}

void iot_freeaddrinfo(struct addrinfo *res) {
    if (res)
        freeaddrinfo(res);
}

} // extern "C"
