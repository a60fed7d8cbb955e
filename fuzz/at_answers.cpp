/*
 * The readers of the modem's AT answers: serial number, signal quality, SIM state, radio
 * standard, the OK commands, the NV and settings-file checks, the NV status digits.
 *
 * The target stands in for exec_at and exec_at_timeout: each call takes the next answer of
 * the script and, like the real channel, puts it (behind the command's echo when asked)
 * into the caller's buffer, one byte short of its size, and returns the count of the last
 * chunk. The input is a script of steps: a reader to call, then its answers (count; per
 * answer a flags byte: bit 0 echo, bit 1 "the port could not be opened"; then the text).
 *
 * Properties: a reader writes nothing past its output (guard bytes behind it stay intact) and
 * reads nothing past the answer buffer (ASan); results stay in their documented ranges and
 * agree with the answers (a serial number is text the modem sent before a '"', "SIM ready" only
 * for an answer with READY, a check that found its value writes no correction); every command
 * sent is one line ending in CR LF, whatever the answers held.
 */
#include <functional>
#include <string>

#include "cellular/identity.h"
#include "cellular/nv_check.h"
#include "fuzz/support/fuzz_support.h"

namespace {

struct Answer {
    bool echo, no_port;
    std::string text;
};
std::vector<Answer> answers;
size_t next_answer = 0;
std::vector<std::string> commands;
std::vector<std::string> delivered; /* what each call put into the caller's buffer */

int stand_in(const char *cmd, char *buf, int size) {
    FUZZ_CHECK(cmd && buf && size > 1, "exec_at(%p, %p, %d)", (const void *)cmd, (void *)buf, size);
    std::string c(cmd);
    FUZZ_CHECK(c.size() >= 2 && c.compare(c.size() - 2, 2, "\r\n") == 0 && c.find_first_of("\r\n") == c.size() - 2,
               "command \"%s\" is not one line ending in CR LF", cmd);
    commands.push_back(c);
    if (next_answer >= answers.size()) return 0; /* the modem is gone: the port does not open */
    const Answer &a = answers[next_answer++];
    if (a.no_port) return 0;
    std::string in = (a.echo ? c : std::string()) + a.text;
    size_t n = std::min(in.size(), size_t(size - 1));
    std::memcpy(buf, in.data(), n);
    delivered.emplace_back(in, 0, n);
    return a.text.empty() ? int(c.size()) : int(std::min(a.text.size(), n));
}

/* The text was in a buffer the channel filled (echo included: the channel keeps it). */
bool answered_with(const char *needle) {
    for (const std::string &d : delivered)
        if (d.find(needle) != std::string::npos) return true;
    return false;
}

bool wrote_correction(size_t from) {
    for (size_t i = from; i < commands.size(); ++i)
        if (commands[i].rfind("at+nvrw=1,", 0) == 0 || commands[i].rfind("at+efsrw=1,", 0) == 0) return true;
    return false;
}

constexpr uint8_t kGuard = 0xC3;

void serial_number() {
    char out[32 + 16];
    std::memset(out, kGuard, sizeof out);
    int n = get_sn(out);
    FUZZ_CHECK(n >= 0 && n < 32, "serial number of %d characters", n);
    for (size_t i = size_t(n); i < sizeof out; ++i) FUZZ_CHECK(uint8_t(out[i]) == kGuard, "get_sn wrote byte %zu of %d", i, n);
    if (n > 0) {
        std::string sn(out, size_t(n));
        FUZZ_CHECK(sn.find('"') == std::string::npos && answered_with((sn + "\"").c_str()), "serial number \"%s\" not sent", sn.c_str());
    }
}

void signal_quality() {
    uint8_t v = 0xA7;
    FUZZ_CHECK(get_csq(&v) == 0, "get_csq result");
    if (v != 0xA7) FUZZ_CHECK(answered_with("+CSQ:"), "signal %u without a +CSQ answer", v);
}

void sim_ready() {
    int r = check_modem();
    FUZZ_CHECK(r == 0 || (r == 1 && answered_with("READY")), "check_modem %d", r);
}

void standard() {
    int r = get_standard();
    FUZZ_CHECK(r >= 0 && r <= 3, "radio standard %d", r);
    if (r) FUZZ_CHECK(answered_with("PSRAT"), "standard %d without a PSRAT answer", r);
}

void ok_commands() {
    int r = network_set_airplane_on();
    FUZZ_CHECK(r == 0 || r == -1, "airplane on %d", r);
    r = network_set_airplane_off();
    FUZZ_CHECK(r == 0 || r == -1, "airplane off %d", r);
    r = lte_restart();
    FUZZ_CHECK(r == 0 || r == 1, "restart %d", r);
}

/* A check's result: 2 when it found its value (then it wrote nothing), 1 after writing a
 * correction, 0 when the modem did not answer usefully. The GPS LDM check reports 2 after a
 * correction too. */
void check_result(const char *name, const std::function<int()> &check, bool two_after_write = false) {
    size_t from = commands.size();
    int r = check();
    FUZZ_CHECK(r >= 0 && r <= 2, "%s returned %d", name, r);
    if (r == 2 && !two_after_write) FUZZ_CHECK(!wrote_correction(from), "%s found its value and still wrote a correction", name);
}

void nv_items() {
    check_result("check_nv_common", [] { return check_nv_common(850, "0001"); });
}
void efs_items() {
    check_result("check_efs_common", [] { return check_efs_common("/nv/item_files/ims/IMS_enable", "01"); });
}
void fixed_checks() {
    check_result("check_gps_ldm", check_gps_ldm, true);
    check_result("check_data_qos", check_data_qos);
}
void list_checks() {
    int r = check_nvburs();
    FUZZ_CHECK(r >= 0 && r <= 2, "check_nvburs %d", r);
    r = check_cgdcont();
    FUZZ_CHECK(r >= 0 && r <= 2, "check_cgdcont %d", r);
}
void status_digits() {
    for (int (*f)() : {check_lte_calibration, check_PCBA_test1, check_PCBA_test2}) {
        int d = f();
        FUZZ_CHECK(d >= 0 && d <= 9, "status digit %d", d);
    }
}

using Reader = void (*)();
constexpr Reader kReaders[] = {serial_number, signal_quality, sim_ready, standard, ok_commands,
                               nv_items,      efs_items,      fixed_checks, list_checks, status_digits};

} // namespace

extern "C" int exec_at(const char *cmd, char *buf, int size) { return stand_in(cmd, buf, size); }
extern "C" int exec_at_timeout(const char *cmd, char *buf, int size, int) { return stand_in(cmd, buf, size); }

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz::prepare(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader in(data, size);
    while (in.left() > 0) {
        Reader reader = kReaders[in.below(std::size(kReaders))];
        answers.clear();
        commands.clear();
        delivered.clear();
        next_answer = 0;
        for (size_t n = in.below(8); n > 0; --n) {
            uint8_t flags = in.u8();
            std::vector<uint8_t> text = in.bytes(in.u16() % 700);
            answers.push_back({bool(flags & 1), bool(flags & 2), std::string(text.begin(), text.end())});
        }
        reader();
    }
    return 0;
}
