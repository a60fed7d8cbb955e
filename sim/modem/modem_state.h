/*
 * State of the simulated modem: identities, SIM card, network registration and cell, NV items
 * and settings files, PDP context list, stored WDS profiles and data calls.
 *
 * Plain data, guarded by the owner's (Modem) mutex. The provisioning part (identities, NV,
 * settings files, context list, profiles, SIM PIN) is persisted in <root>/.sim/modem/state.ini
 * so corrections stick across restarts of the box and of the simulator.
 */
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace sim {

struct WdsProfile {
    int ctx = 0;
    int pdp = 0; /* 0 IPv4, 2 IPv6, 3 IPv4v6 */
    std::string apn, user, password;
};

struct DataCall {
    int profile = 0;
    std::string apn, user;
    bool has_password = false;
    int state = 0; /* 0 idle, 1 connecting, 2 connected */
};

/* A location-service client: its event mask and whether its navigation session runs. */
struct LocClientState {
    uint64_t mask = 0;
    bool started = false;
    std::string start_fields; /* the fields of its last start request */
};

struct ModemState {
    /* Identities. */
    std::string imei = "866123456789012", esn = "", meid = "A1000012345678"; /* LTE-only: no ESN */
    std::string sw = "MDM9607.LE.2.0-00231", model = "EC200S", mfr = "ZENTA", hw = "RB203-V1.1";
    std::string sn = "ZT23A0001234567", iccid = "89860012345678901234", imsi = "460001234567890";
    std::string number = "+8613800000000";
    /* SIM card. */
    bool sim_present = true, sim_busy = false, pin_enabled = false, pin_verified = false;
    std::string pin = "1234", puk = "12345678";
    int pin_retries = 3, puk_retries = 10;
    std::string simlock = "UNLOCK";
    /* Radio and network. */
    int cfun = 1;
    int reg = 1;          /* wanted registration when the radio is on: 0..4 */
    bool roaming = false;
    int mcc = 460, mnc = 0;
    bool mnc3 = false;
    std::string network_name = "CHINA MOBILE", psrat = "FDD LTE";
    bool lte_cell = true;
    int tac = 0x2A1F, pci = 301, gci = 0x1A2B3C, earfcn = 1300;
    int csq = 22, rsrp = -95, rssi = -69, ber = 0;
    std::string neighbours = "302:-110:-1025:-700,17:-120:-1175:-750";
    /* NV items and settings files. */
    int nvburs = 0;
    std::map<std::string, std::string> nv;  /* item -> four-digit text */
    std::map<std::string, std::string> efs; /* path -> two-digit text */
    std::vector<int> cgdcont{1};
    std::set<std::string> write_locked;     /* NV items / paths whose writes never stick */
    /* Stored profiles and calls. */
    std::map<int, WdsProfile> profiles;
    std::map<std::string, DataCall> calls;
    std::string iface = "rmnet_data0", ipv4 = "10.64.12.34", gateway = "10.64.12.33";
    std::string dns1 = "10.64.0.1", dns2 = "10.64.0.2";
    int bearer_tech = 14;
    std::string apn_required; /* non-empty: calls with another APN are refused */
    /* Behaviour switches. */
    bool at_silent = false;
    std::string echo = "on"; /* on, off, joined */
    std::set<std::string> services_down;
    /* Location service clients by name. */
    std::map<std::string, LocClientState> loc_clients;

    /* Registration as the network reports it now (radio off or no SIM: not registered). */
    int effective_reg() const { return cfun == 1 && sim_present && !sim_busy ? reg : 0; }
    bool registered() const { return effective_reg() == 1; }
};

/* Persistence of the provisioning part. */
bool load_state(const std::string &file, ModemState &s);
bool save_state(const std::string &file, const ModemState &s);

} // namespace sim
