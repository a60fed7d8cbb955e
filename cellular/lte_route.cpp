/*
 * Default route and DNS servers of the connected call (runs on the data-call event thread).
 * Addresses come from the modem in binary form and are formatted here; the interface name is
 * passed on to the shell only when it consists of interface-name characters.
 */
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>

#include "cellular/cellular_internal.h"
#include "cellular/lte.h"
#include "cellular/lte_state.h"
#include "lib/zt_common_api/zt_common_api.h"
#include "platform/host/os/iot_os.h"

namespace cellular {

/* Interface names: 1..15 characters of [A-Za-z0-9_.-]. */
bool valid_ifname(const char *name) {
    size_t n = strnlen(name, 16);
    if (n == 0 || n > 15)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = name[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-' || c == '.';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace cellular

namespace {

/* Address text of a storage entry; false when the family does not match. */
bool addr_text(const sockaddr_storage &s, int family, char *out, size_t size) {
    if (s.ss_family != family)
        return false;
    const void *src = family == AF_INET ? static_cast<const void *>(&reinterpret_cast<const sockaddr_in &>(s).sin_addr)
                                        : static_cast<const void *>(&reinterpret_cast<const sockaddr_in6 &>(s).sin6_addr);
    return inet_ntop(family, src, out, static_cast<socklen_t>(size)) != nullptr;
}

void run(const char *cmd) {
    int r = iot_system(cmd);
    if (r != 0)
        CELL_LOG("%d/%s [%s] failed: %d\n", __LINE__, __func__, cmd, r);
}

void apply(const ZT_wwan_ip_info_t &info, int family, const char *ifname) {
    const char *label = family == AF_INET ? "IPV4" : "IPV6";
    char addr[INET6_ADDRSTRLEN] = {}, cmd[160];
    if (addr_text(info.iface_addr_s, family, addr, sizeof(addr))) {
        CELL_LOG("Interface %s address =%s\n", label, addr);
        if (cellular::valid_ifname(ifname)) {
            std::snprintf(cmd, sizeof(cmd), "ip route add default via %s dev %s", addr, ifname);
            run(cmd);
            cellular::lte_state().route_flag = true;
        } else {
            CELL_LOG("%d/%s refused interface name [%.16s]\n", __LINE__, __func__, ifname);
        }
    }
    char dns[INET6_ADDRSTRLEN] = {};
    if (addr_text(info.dnsp_addr_s, family, dns, sizeof(dns))) {
        CELL_LOG("Primary DNS address  =%s\n", dns);
        std::snprintf(cmd, sizeof(cmd), "echo 'nameserver %s' > /etc/resolv.conf", dns);
        run(cmd);
    }
    if (addr_text(info.dnss_addr_s, family, dns, sizeof(dns))) {
        CELL_LOG("Secondary DNS address=%s\n\n", dns);
        std::snprintf(cmd, sizeof(cmd), "echo 'nameserver %s' >> /etc/resolv.conf", dns);
        run(cmd);
    }
}

} // namespace

extern "C" void setup_wwan_iproute(void) {
    CELL_LOG("%d/%s entry ...\n", __LINE__, __func__);
    char name[32] = {};
    int r = ZT_WWAN_GetDeviceName(1, name, sizeof(name));
    name[sizeof(name) - 1] = '\0';
    CELL_LOG("ZT_WWAN_GetDeviceName ret = %d, name=%.16s\n", r, name);
    ZT_wwan_ip_addr_t addrs;
    std::memset(&addrs, 0, sizeof(addrs));
    r = ZT_WWAN_GetIPAddr(1, &addrs);
    CELL_LOG("ZT_WWAN_GetIPAddr ret = %d\n", r);
    if (cellular::lte_state().route_flag.load())
        run("ip route del default");
    if (addrs.v4_valid)
        apply(addrs.v4, AF_INET, name);
    if (addrs.v6_valid)
        apply(addrs.v6, AF_INET6, name);
}
