/*
 * Modem NV provisioning checks (see nv_check.h). One pass on its own thread; every exchange
 * goes through exec_at (the AT lock), waits through the clock seam. A check's read, write and
 * read again are not atomic as a whole.
 */
#include "cellular/nv_check.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cellular/cellular_internal.h"
#include "cellular/identity.h"
#include "core/config.h"
#include "core/thread.h"
#include "core/utils.h"
#include "platform/host/os/iot_os.h"

namespace {

constexpr int kBuf = 512;
// Larger than kBuf because the answer to at+cgdcont? lists several contexts in one text, and
// check_cgdcont scans for numbers 1 to 8.
constexpr int kListBuf = 688;

/* One NV item or settings-file check: texts, minimum answer length and messages (printf
 * formats taking the line and the check's name; reset_msg also the attempt). */
struct NvItem {
    const char *name;
    // expected is searched as a substring of the answer and carries no closing quote, so text
    // after the value is not compared.
    std::string read_cmd, expected, write_cmd;
    size_t min_len;
    // These are used directly as printf formats: ok_msg and written_ok_msg must take an int and a
    // string, reset_msg an int, a string and a further int.
    const char *ok_msg, *written_ok_msg, *reset_msg;
    int after_write; /* result after the write attempts */
};

/* An answer that cannot be examined: shorter than the item's minimum, or an error answer (the
 * modem does not know the item; writing it would fail the same way and only force a reboot on
 * every start). */
bool unreadable(const char *buf, size_t min_len) {
    return std::strlen(buf) < min_len || std::strstr(buf, "ERROR") != nullptr;
}

/* Exchange into a cleared buffer; true when the answer is usable (result >= 2). */
bool read_answer(const std::string &cmd, char *buf, int size) {
    // Clearing first keeps the text of an earlier exchange in the same buffer from being taken for
    // this answer.
    std::memset(buf, 0, static_cast<size_t>(size));
    return exec_at(cmd.c_str(), buf, size) >= 2;
}

// Reads the item, returns 2 when it already matches, and otherwise writes and reads back up to
// three times. After the write attempts the result is after_write whether or not a read-back
// matched, so 1 says that a correction was sent; repeat_check finds out whether it took by running
// the check again.
int run_check(const NvItem &it) {
    char buf[kBuf];
    if (!read_answer(it.read_cmd, buf, kBuf)) {
        std::printf("%d/%s failed\n", __LINE__, it.name);
        return 0;
    }
    if (unreadable(buf, it.min_len)) {
        std::printf("%d/%s[%s]\n", __LINE__, it.name, buf);
        return 0;
    }
    if (std::strstr(buf, it.expected.c_str())) {
        std::printf(it.ok_msg, __LINE__, it.name);
        return 2;
    }
    std::printf("set NV %s [%s]\n", it.write_cmd.c_str(), buf);
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The result of the write is ignored; the read-back after the 3 s pause decides. An
        // unusable read-back adds 2 s before the next attempt, so the waits come to at most 15 s.
        read_answer(it.write_cmd, buf, kBuf);
        iot_sleep(3);
        if (!read_answer(it.read_cmd, buf, kBuf)) {
            std::printf("%d/%s failed\n", __LINE__, it.name);
            iot_sleep(2);
        } else if (unreadable(buf, it.min_len)) {
            std::printf("%d/%s[%s]\n", __LINE__, it.name, buf);
            iot_sleep(2);
        } else if (std::strstr(buf, it.expected.c_str())) {
            std::printf(it.written_ok_msg, __LINE__, it.name);
            break;
        } else {
            std::printf(it.reset_msg, __LINE__, it.name, attempt);
        }
    }
    std::printf("set NV %s \n", it.write_cmd.c_str());
    return it.after_write;
}

// Builds the texts for one numbered item. Item 850 with value 0001 reads with at+nvrw=0,850, looks
// for VRW:"0001 in the answer and writes with at+nvrw=1,850,"0001". The first argument of the
// command selects read (0) or write (1).
NvItem nv_item(const char *name, int item, const char *value, const char *ok, const char *written_ok,
               const char *reset, int after_write = 1) {
    char n[16];
    std::snprintf(n, sizeof(n), "%d", item);
    return {name,
            std::string("at+nvrw=0,") + n + "\r\n",
            std::string("VRW:\"") + value,
            std::string("at+nvrw=1,") + n + ",\"" + value + "\"\r\n",
            16,
            ok,
            written_ok,
            reset,
            after_write};
}

// Same scheme for a settings file addressed by path. The value is quoted in the write command but
// expected without quotes in the answer, as in EFSRW:01.
NvItem efs_item(const char *name, const char *path, const char *value, const char *ok, const char *written_ok,
                const char *reset) {
    return {name,
            std::string("at+efsrw=0,0,\"") + path + "\"\r\n",
            std::string("EFSRW:") + value,
            std::string("at+efsrw=1,0,\"") + path + "\",\"" + value + "\"\r\n",
            6,
            ok,
            written_ok,
            reset,
            1};
}

constexpr const char *kUsagePath = "/nv/item_files/modem/mmode/ue_usage_setting";
constexpr const char *kImsPath = "/nv/item_files/ims/IMS_enable";

/* Repeats a check up to 4 times, 1 s apart, until it returns 2. Returns whether any attempt
 * wrote a correction. */
bool repeat_check(int (*check)(), const char *ok_line) {
    // A typical correction takes two rounds: the first check writes and returns 1, the second, a
    // second later, finds the value and returns 2, and the function returns true. A 0 is retried
    // like a 1 but does not count as a write.
    bool wrote = false;
    for (int i = 0; i < 4; ++i) {
        if (i)
            iot_sleep(1);
        int r = check();
        if (r == 1)
            wrote = true;
        if (r == 2) {
            std::printf("%s\n", ok_line);
            break;
        }
    }
    return wrote;
}

/* Digit at the 27th character of an NV item's answer. */
int nv_status_digit(int item) {
    char cmd[32], buf[kBuf];
    std::snprintf(cmd, sizeof(cmd), "at+nvrw=0,%d\r\n", item);
    // The length test guarantees that index 26 lies inside the answer. A failed read, a short
    // answer and a non-digit all give 0, which callers cannot tell from a real digit 0.
    if (!read_answer(cmd, buf, kBuf) || std::strlen(buf) < 27)
        return 0;
    char c = buf[26];
    return c >= '0' && c <= '9' ? c - '0' : 0;
}

void *nv_thread(void *) {
    Thread_set_name("nv check");
    nv_check_loop();
    return nullptr;
}

thread_type nv_check_thread = 0;

} // namespace

extern "C" {

int check_nvburs(void) {
    char buf[kBuf];
    if (!read_answer("at+nvburs=2\r\n", buf, kBuf)) {
        std::printf("%d/%s failed\n", __LINE__, __func__);
        return 0;
    }
    if (std::strlen(buf) < 6) {
        std::printf("%d/%s[%s]\n", __LINE__, __func__, buf);
        return 0;
    }
    if (std::strstr(buf, "nvburs: 0")) {
        std::printf("%d/%s NV burse ok .\n", __LINE__, __func__);
        return 2;
    }
    std::printf("%s need NV nvburs.\n", __func__);
    // Nothing is read back here; the next round of repeat_check asks for the state again.
    read_answer("at+nvburs=0\r\n", buf, kBuf);
    iot_sleep(3);
    std::printf("set NV nvburs=0 %s \n", buf);
    return 1;
}

// Looks for a context number that is listed twice. Numbers are searched in ascending order, each
// from the place where the one before was found, and the first number not found ends the scan with
// result 2.
int check_cgdcont(void) {
    char buf[kListBuf];
    if (!read_answer("at+cgdcont?\r\n", buf, kListBuf)) {
        std::printf("%d/%s failed\n", __LINE__, __func__);
        return 0;
    }
    const char *pos = buf;
    for (int n = 1; n <= 8; ++n) {
        char key[24];
        std::snprintf(key, sizeof(key), "+CGDCONT: %d,", n);
        const char *found = std::strstr(pos, key);
        if (!found)
            break;
        // The key is 12 characters long, so 11 moves to its final comma: past the start of this
        // entry, which therefore cannot match itself in the second search.
        pos = found + 11;
        if (std::strstr(pos, key)) {
            char cmd[32];
            std::snprintf(cmd, sizeof(cmd), "at+cgdcont=%d\r\n", n + 1);
            // This overwrites buf, into which pos points, so the scan cannot go on and the
            // function returns. The command carries n + 1: a repeated 1 sends at+cgdcont=2.
            read_answer(cmd, buf, kListBuf);
            std::printf("%s ----check failed,call [%s]--- \r\n", __func__, cmd);
            iot_sleep(4);
            return 1;
        }
    }
    std::printf("%d/%s check list success\n", __LINE__, __func__);
    return 2;
}

int check_gps_ldm(void) {
    iot_sleep(1);
    // The last argument 2 reports a correction as a right value, so this item gives no cause for a
    // restart.
    return run_check(nv_item(__func__, 5596, "0000", "%d/%s gps ldm ok .\n", "%d/%s  gps ldm ok .\n",
                             "%d/%s reset gps ldm %d .\n", 2));
}

int check_ps(void) {
    return run_check(nv_item(__func__, 850, "0001", "%d/%s PSOnly ok .\n", "%d/%s PSOnly ok .\n",
                             "%d/%s reset PSOnly %d .\n"));
}

int check_data_qos(void) {
    return run_check(efs_item(__func__, kUsagePath, "01", "%d/%s DataQos ok .\n", "%d/%s DataQos ok .\n",
                              "%d/%s reset DataQos %d .\n"));
}

int disable_ims(void) {
    return run_check(efs_item(__func__, kImsPath, "00", "%d/%s IMS_Enable ok .\n", "%d/%s IMS_enable ok .\n",
                              "%d/%s reset IMS_enable %d .\n"));
}

// Writes the same item as check_ps with another value. With the NV check enabled, the next
// nv_check_loop pass sets it back to 0001; enable_data_qos and enable_ims are undone in the same
// way.
int enable_ps(void) {
    return run_check(nv_item(__func__, 850, "0002", "%d/%s PSOnly ok .\n", "%d/%s PSOnly ok .\n",
                             "%d/%s reset PSOnly %d .\n"));
}

int enable_data_qos(void) {
    return run_check(efs_item(__func__, kUsagePath, "00", "%d/%s DataQos ok .\n", "%d/%s DataQos ok .\n",
                              "%d/%s reset DataQos %d .\n"));
}

int enable_ims(void) {
    return run_check(efs_item(__func__, kImsPath, "01", "%d/%s IMS_Enable ok .\n", "%d/%s IMS_enable ok .\n",
                              "%d/%s reset IMS_enable %d .\n"));
}

int check_nv_common(int item, const char *value) {
    // Refused arguments give 0, the same result as an unreadable item. The value goes into the
    // quoted command text unescaped.
    if (!value || std::strlen(value) > 8)
        return 0;
    return run_check(nv_item(__func__, item, value, "%d/%s NV ok .\n", "%d/%s NV ok .\n", "%d/%s reset NV %d .\n"));
}

int check_efs_common(const char *path, const char *value) {
    if (!path || !value || std::strlen(path) > 200 || std::strlen(value) > 8)
        return 0;
    return run_check(efs_item(__func__, path, value, "%d/%s EFS ok .\n", "%d/%s EFS ok .\n", "%d/%s reset EFS %d .\n"));
}

int check_lte_calibration(void) { return nv_status_digit(50003); }
int check_PCBA_test1(void) { return nv_status_digit(50004); }
int check_PCBA_test2(void) { return nv_status_digit(50005); }

int nv_check_loop(void) {
    iot_sleep(5);
    // The result is dropped, so a write made here does not by itself lead to a reboot.
    repeat_check(check_nvburs, " re check_nvburs ok.");
    for (int i = 0; i < 4; ++i) {
        if (i)
            iot_sleep(1);
        int r = check_cgdcont();
        if (r == 2) {
            std::printf(" re check_cgdcont ok.\n");
            break;
        }
        // A changed context list ends the pass at once; the remaining checks wait for the next
        // start. reboot_system only starts a delayed thread and comes back, hence the return.
        if (r == 1) {
            CELL_LOG("%d/%s modify NV cgdcont rebooted.\n", __LINE__, __func__);
            reboot_system();
            return 1;
        }
    }
    check_gps_ldm();
    // The checks above run whatever this setting says; it governs the three below.
    if (get_enable_check_nv() != 1) {
        std::printf("check NV Flag zero, don't need check NV.\n");
        return 0;
    }
    bool restart = repeat_check(check_ps, " re check_ps ok.");
    // The call stands left of || so that it runs even when restart is already true; the other
    // order would skip it. One reboot then covers the corrections of all three checks.
    restart = repeat_check(check_data_qos, " re check_data_qos ok.") || restart;
    restart = repeat_check(disable_ims, " re check_ims ok.") || restart;
    if (restart) {
        std::printf("set NV reboot system.\n");
        reboot_system();
        return 1;
    }
    std::printf("check  NV success, don't need reboot system.\n");
    return 0;
}

// Returns without waiting for the pass, which sleeps 5 s before its first exchange.
void check_default_nv(void) { nv_check_thread = Thread_start(nv_thread, nullptr); }

} // extern "C"
