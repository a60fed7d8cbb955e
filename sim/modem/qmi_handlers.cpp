/*
 * Platform-service requests of the simulated modem ("REQ <svc> <msg> fields"): one table of
 * {service, message id, handler}; each handler fills the answer fields under the state lock.
 * Field names are listed in docs/modem-sim.md.
 */
#include <string>

#include "sim/modem/loc_service.h"
#include "sim/modem/modem.h"

namespace sim {
namespace {

using modem_wire::Line;
using modem_wire::Writer;

/* Answer line builders. */
Writer success() {
    // The builder goes back by value with result and error already in front, so a handler chains
    // its own fields behind them and calls text() last.
    Writer w("RESP");
    w.field("result", 0).field("error", 0);
    return w;
}
Writer failure(int error) {
    // The returned line stays open for more fields: the profile handlers add ext and pin_answer()
    // adds the retry counters.
    Writer w("RESP");
    w.field("result", 1).field("error", error);
    return w;
}

// kErrInternal doubles as the catch-all: an unknown message, an unsupported SIM file and a full
// profile table get the same code.
constexpr int kErrInternal = 3, kErrNoNetwork = 0x0E, kErrIncorrectPin = 0x0C, kErrPinBlocked = 0x23,
              kErrSimNotInit = 0x24, kErrInvalidProfile = 0x27;

// A character outside 0-9 becomes nibble F, the value also used as padding, so a stray letter in
// an identity raises no error.
int digit(char c) { return c >= '0' && c <= '9' ? c - '0' : 0x0F; }

/* ICCID digits -> EF content: two digits per byte, low nibble first, odd count padded with F. */
std::string iccid_content(const std::string &digits) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < digits.size(); i += 2) {
        // "898" gives lo 8 and hi 9, byte 0x98, then a lone 8 padded to 0xF8: text pairs come out
        // swapped.
        int lo = digit(digits[i]), hi = i + 1 < digits.size() ? digit(digits[i + 1]) : 0x0F;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return modem_wire::to_hex(out.data(), out.size());
}

/* IMSI digits -> EF content: length byte, first digit with the identity type, then pairs. */
std::string imsi_content(const std::string &digits) {
    std::vector<uint8_t> out;
    // Must come before digits[0] is read below; an unset IMSI gives empty content without even a
    // length byte.
    if (digits.empty())
        return "";
    bool odd = digits.size() % 2 == 1;
    // Counts the bytes that follow, not the digits: 15 digits give (15 + 2) / 2 = 8, which is the
    // first-digit byte plus seven pairs. 14 digits also give 8, the last pair being padded.
    out.push_back(static_cast<uint8_t>((digits.size() + 2) / 2));
    // The low nibble carries the parity, 9 for an odd digit count and 1 for an even one, so a
    // reader can tell padding from data. 460001234567890 starts 08 49 06 00 21.
    out.push_back(static_cast<uint8_t>(digit(digits[0]) << 4 | (odd ? 9 : 1)));
    for (size_t i = 1; i < digits.size(); i += 2) {
        int lo = digit(digits[i]), hi = i + 1 < digits.size() ? digit(digits[i + 1]) : 0x0F;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return modem_wire::to_hex(out.data(), out.size());
}

/* MCC/MNC -> PLMN bytes (3GPP TS 24.008 order). */
std::string plmn_hex(int mcc, int mnc, bool mnc3) {
    int m1 = mcc / 100 % 10, m2 = mcc / 10 % 10, m3 = mcc % 10;
    int n1, n2, n3;
    // The integer alone cannot tell MNC 00 from 000, so the flag decides the digit count; a
    // two-digit MNC gets F as its third digit.
    if (mnc3) {
        n1 = mnc / 100 % 10, n2 = mnc / 10 % 10, n3 = mnc % 10;
    } else {
        n1 = mnc / 10 % 10, n2 = mnc % 10, n3 = 0x0F;
    }
    // The third MNC digit shares a byte with the third MCC digit. 460 with two-digit MNC 0 gives
    // 64 F0 00, with three-digit MNC 0 it gives 64 00 00.
    uint8_t b[3] = {static_cast<uint8_t>(m2 << 4 | m1), static_cast<uint8_t>(n3 << 4 | m3),
                    static_cast<uint8_t>(n2 << 4 | n1)};
    return modem_wire::to_hex(b, 3);
}

using Handler = std::string (*)(Modem &, ModemState &, const Line &);

std::string dms_serials(Modem &, ModemState &s, const Line &) {
    return success().field("esn", s.esn).field("imei", s.imei).field("meid", s.meid).text();
}
std::string dms_sw(Modem &, ModemState &s, const Line &) { return success().field("sw", s.sw).text(); }

std::string nas_signal(Modem &, ModemState &s, const Line &l) {
    // Needs the radio on, a present and idle SIM, and reg equal to 1; the other reg values are
    // refused here too.
    if (!s.registered())
        return failure(kErrNoNetwork).text();
    Writer w = success();
    w.field("rssi", s.rssi).field("radio_if", 8).field("ber", s.ber);
    // rsrp is sent on request: bit 7 of the mask asks for it.
    if (l.num("mask") & 0x80)
        w.field("rsrp", s.rsrp);
    return w.text();
}
std::string nas_serving(Modem &m, ModemState &, const Line &) {
    // qmi() already holds the state mutex, which is not recursive, so this path must use helpers
    // that do not lock. The fields are joined to the finished answer with a space.
    return success().text() + " " + m.serving_fields_locked();
}
std::string nas_cell(Modem &, ModemState &s, const Line &) {
    Writer w = success();
    // Having no LTE cell is a successful answer with lte=0 and the cell fields left out, so a
    // caller has to test lte before reading tac or gci.
    bool lte = s.registered() && s.lte_cell && s.psrat.find("LTE") != std::string::npos;
    w.field("lte", lte ? 1 : 0);
    if (lte)
        w.field("plmn", plmn_hex(s.mcc, s.mnc, s.mnc3)).field("tac", s.tac).field("gci", s.gci)
            .field("earfcn", s.earfcn).field("pci", s.pci).field("ngbr", s.neighbours);
    return w.text();
}
std::string nas_sysinfo(Modem &, ModemState &s, const Line &) {
    bool reg = s.registered();
    bool lte = s.psrat.find("LTE") != std::string::npos;
    // Lack of service is no error here, unlike in nas_signal(): mode, srv and roam all drop to 0.
    // A roaming flag left on while cfun is 0 is therefore not reported.
    return success().field("mode", reg ? (lte ? 8 : 5) : 0).field("srv", reg ? 2 : 0)
        .field("roam", reg && s.roaming ? 1 : 0).text();
}

std::string uim_read(Modem &, ModemState &s, const Line &l) {
    if (!s.sim_present || s.sim_busy)
        return failure(kErrSimNotInit).text();
    std::string file = l.str("file");
    // The ICCID file is matched by id alone, the IMSI file by id and path together. Both are exact
    // text comparisons, so another spelling of the path ends in the internal error.
    if (file == "2FE2")
        return success().field("content", iccid_content(s.iccid)).text();
    if (file == "6F07" && l.str("path") == "003FFF7F")
        return success().field("content", imsi_content(s.imsi)).text();
    return failure(kErrInternal).text();
}

/* PIN bookkeeping shared by the four PIN requests. */
std::string pin_answer(ModemState &s, bool ok) {
    // Reads the counter after check_pin() has lowered it. Starting from 3, the first two wrong
    // PINs answer incorrect and the third, which brings it to 0, already answers blocked.
    Writer w = ok ? success() : failure(s.pin_retries == 0 ? kErrPinBlocked : kErrIncorrectPin);
    return w.field("verify_left", s.pin_retries).field("unblock_left", s.puk_retries).text();
}
bool check_pin(ModemState &s, const std::string &pin) {
    // Once blocked, even the right PIN fails and the counter is left alone, so it cannot go below
    // 0. uim_unblock() refills it.
    if (s.pin_retries == 0)
        return false;
    if (pin == s.pin) {
        s.pin_retries = 3;
        s.pin_verified = true;
        return true;
    }
    --s.pin_retries;
    return false;
}
std::string uim_protect(Modem &m, ModemState &s, const Line &l) {
    if (!s.sim_present)
        return failure(kErrSimNotInit).text();
    bool ok = check_pin(s, l.str("pin"));
    if (ok) {
        // Op 1 turns the PIN request on, any other value turns it off. Either way the current PIN
        // has to be right, and a wrong one costs a try.
        s.pin_enabled = l.num("op") == 1;
        m.persist_locked();
    }
    return pin_answer(s, ok);
}
std::string uim_verify(Modem &, ModemState &s, const Line &l) {
    if (!s.sim_present)
        return failure(kErrSimNotInit).text();
    return pin_answer(s, check_pin(s, l.str("pin")));
}
std::string uim_unblock(Modem &m, ModemState &s, const Line &l) {
    // A used-up PUK is answered like a missing card, before the comparison, so the counter stops
    // at 0 and even the right PUK no longer helps.
    if (!s.sim_present || s.puk_retries == 0)
        return failure(kErrSimNotInit).text();
    bool ok = l.str("puk") == s.puk;
    if (ok) {
        // The PUK replaces the old PIN as proof, so the new PIN is stored directly and both
        // counters return to full.
        s.pin = l.str("new");
        s.pin_retries = 3;
        s.puk_retries = 10;
        s.pin_verified = true;
        m.persist_locked();
    } else {
        --s.puk_retries;
    }
    return pin_answer(s, ok);
}
std::string uim_change(Modem &m, ModemState &s, const Line &l) {
    if (!s.sim_present)
        return failure(kErrSimNotInit).text();
    // The old PIN goes through the same counter as uim_verify(), so failed changes and failed
    // verifications add up to one block.
    bool ok = check_pin(s, l.str("old"));
    if (ok) {
        s.pin = l.str("new");
        m.persist_locked();
    }
    return pin_answer(s, ok);
}
std::string uim_card(Modem &, ModemState &s, const Line &) {
    Writer w = success();
    if (!s.sim_present)
        return w.field("card", 0).text();
    w.field("card", 1).field("err", 0);
    // These defaults describe a ready card with its PIN switched off; the branches below override
    // them, first match winning. The PUK test must precede the PIN test: with both counters at 0
    // the answer is 3/5, not 3/4. An enabled PIN gives 7/2 once verified and 2/1 before.
    int app_state = 7, pin1 = 3;
    if (s.sim_busy) {
        app_state = 1;
        pin1 = 0;
    } else if (s.puk_retries == 0) {
        app_state = 3;
        pin1 = 5;
    } else if (s.pin_retries == 0) {
        app_state = 3;
        pin1 = 4;
    } else if (s.pin_enabled) {
        app_state = s.pin_verified ? 7 : 2;
        pin1 = s.pin_verified ? 2 : 1;
    }
    return w.field("app_type", 2).field("app_state", app_state).field("pin1", pin1)
        .field("pin1_retries", s.pin_retries).field("puk1_retries", s.puk_retries).text();
}

std::string wds_create(Modem &m, ModemState &s, const Line &l) {
    // Takes the lowest free index, so gaps left by wds_delete() are reused: with 1 and 3 stored,
    // the new profile is 2. Reaching 17 means all sixteen are taken.
    int index = 1;
    while (s.profiles.count(index))
        ++index;
    if (index > 16)
        return failure(kErrInternal).text();
    WdsProfile p;
    // Without a ctx field the context number follows the profile index. APN and credentials start
    // empty until wds_modify() fills them.
    p.ctx = static_cast<int>(l.num("ctx", index));
    p.pdp = static_cast<int>(l.num("pdp"));
    s.profiles[index] = p;
    m.persist_locked();
    return success().field("type", 0).field("index", index).text();
}
std::string wds_modify(Modem &m, ModemState &s, const Line &l) {
    auto it = s.profiles.find(static_cast<int>(l.num("index")));
    if (it == s.profiles.end())
        return failure(kErrInvalidProfile).field("ext", 1).text();
    // Fields absent from the request keep their stored value, so a request with just apn leaves
    // user, password and pdp as they were.
    if (l.has("apn"))
        it->second.apn = l.str("apn");
    if (l.has("user"))
        it->second.user = l.str("user");
    if (l.has("pass"))
        it->second.password = l.str("pass");
    if (l.has("pdp"))
        it->second.pdp = static_cast<int>(l.num("pdp"));
    m.persist_locked();
    return success().text();
}
std::string wds_delete(Modem &m, ModemState &s, const Line &l) {
    // erase() returns the number of entries removed; 0 means the index was not stored, and nothing
    // is persisted.
    if (s.profiles.erase(static_cast<int>(l.num("index"))) == 0)
        return failure(kErrInvalidProfile).field("ext", 1).text();
    m.persist_locked();
    return success().text();
}
std::string wds_get(Modem &, ModemState &s, const Line &l) {
    auto it = s.profiles.find(static_cast<int>(l.num("index")));
    if (it == s.profiles.end())
        return failure(kErrInvalidProfile).field("ext", 1).text();
    const WdsProfile &p = it->second;
    return success().field("apn", p.apn).field("user", p.user).field("pass", p.password).field("ctx", p.ctx)
        .field("pdp", p.pdp).text();
}

// Service and message id form the key together, as ids repeat between services: 0x28 is
// uim_change() under uim and wds_modify() under wds.
struct Row {
    const char *svc;
    unsigned msg;
    Handler handler;
};
constexpr Row kRows[] = {
    {"dms", 0x25, dms_serials}, {"dms", 0x51, dms_sw},
    {"nas", 0x20, nas_signal},  {"nas", 0x24, nas_serving}, {"nas", 0x43, nas_cell}, {"nas", 0x4D, nas_sysinfo},
    {"uim", 0x20, uim_read},    {"uim", 0x25, uim_protect}, {"uim", 0x26, uim_verify},
    {"uim", 0x27, uim_unblock}, {"uim", 0x28, uim_change},  {"uim", 0x2F, uim_card},
    {"wds", 0x27, wds_create},  {"wds", 0x28, wds_modify},  {"wds", 0x29, wds_delete}, {"wds", 0x2B, wds_get},
    {"loc", 0x21, loc_register_events}, {"loc", 0x22, loc_start}, {"loc", 0x23, loc_stop},
};

} // namespace

std::string Modem::qmi(const Line &l) {
    std::string svc = l.word(1);
    // Base 0 accepts "0x25" as well as "37". Text that is no number becomes 0, which matches no
    // row.
    unsigned msg = static_cast<unsigned>(std::strtoul(l.word(2).c_str(), nullptr, 0));
    // Held until the handler has returned, so handlers edit the state directly and must not lock
    // mu again.
    std::lock_guard<std::mutex> lk(mu);
    // Logged before the service check, so requests to a downed service are recorded too. The id is
    // written in decimal: 0x25 appears as 37.
    qmi_log.push_back("REQ " + svc + " " + std::to_string(msg));
    // A downed service answers with this bare word instead of a RESP line, which sets it apart
    // from a request that failed.
    if (s.services_down.count(svc))
        return "DOWN";
    for (const Row &r : kRows)
        if (svc == r.svc && msg == r.msg)
            return r.handler(*this, s, l);
    return failure(kErrInternal).text();
}

} // namespace sim
