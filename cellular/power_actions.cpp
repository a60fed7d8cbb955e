/*
 * Reboot, power-off and restart of the service.
 *
 * The delayed forms run on a thread of their own so the caller can finish its answer first.
 * Everything ends in the OS boundary (iot_platform_reboot / iot_platform_poweroff), which on
 * host builds ends the process with a documented exit code. State: the reboot flag and the
 * uptime when it was set (atomics).
 */
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "cellular/identity.h"
#include "core/entry.h"
#include "core/log.h"
#include "core/thread.h"
#include "core/utils.h"
#include "platform/host/os/iot_console.h"
#include "platform/host/os/iot_os.h"

namespace {

std::atomic<int> sys_reboot_flag{0};
std::atomic<uint64_t> up_time{0};

constexpr uint32_t kRebootDelaySeconds = 5;
constexpr uint32_t kPoweroffRetrySeconds = 10;

/* The kernel refused to reboot: remember it and let the modem reset the box. */
void reset_through_modem(bool record_flag) {
    if (record_flag)
        set_reboot_flag();
    char answer[320];
    exec_at("at+RESET\r\n", answer, sizeof answer);
    printf("......at+RESET........\r");
    fflush(stdout);
}

void *reboot_later(void *) {
    iot_sleep(kRebootDelaySeconds);
    iot_platform_sync();
    iot_platform_reboot();
    reset_through_modem(true);
    return nullptr;
}

void *poweroff_now(void *) {
    char answer[320];
    exec_at("at+Poweroff\r\n", answer, sizeof answer);
    printf("......at+Poweroff........\r");
    fflush(stdout);
    /* The modem cuts the power; when it has not after the retry time, the kernel does. */
    iot_sleep(kPoweroffRetrySeconds);
    iot_platform_poweroff();
    return nullptr;
}

void *reload_later(void *) {
    execute_command("force_reboot_bt");
    iot_sleep(kRebootDelaySeconds);
    fflush(nullptr);
    iot_console_flush();
    iot_platform_sync();
    /* _exit: other threads still run, so static destructors must not. */
    _exit(0);
}

} // namespace

extern "C" {

int set_reboot_flag(void) {
    uint64_t up = 0;
    if (!get_system_uptime(&up)) {
        mlog(1, "%d/%s get system uptime failed.\n", __LINE__, __func__);
        return 0;
    }
    up_time.store(up);
    sys_reboot_flag.store(1);
    return 1;
}

int get_reboot_flag(void) { return sys_reboot_flag.load(); }
uint64_t get_reboot_uptime(void) { return up_time.load(); }

void reboot_system(void) { Thread_start(reboot_later, nullptr); }

void reboot_system_now(void) {
    iot_platform_sync();
    iot_platform_reboot();
    reset_through_modem(false);
}

int reboot_system_immediately(void) {
    struct Step {
        const char *file;
        const char *value;
    };
    static constexpr Step kSteps[] = {
        {"/proc/sys/kernel/sysrq", "1"}, /* enable */
        {"/proc/sysrq-trigger", "s"},    /* sync */
        {"/proc/sysrq-trigger", "u"},    /* remount read-only */
        {"/proc/sysrq-trigger", "b"},    /* reboot */
    };
    for (const Step &s : kSteps) {
        char cmd[96];
        snprintf(cmd, sizeof cmd, "echo %s > %s", s.value, s.file);
        if (!execute_cmd_ignore_output(cmd)) {
            if (&s == &kSteps[0])
                mlog(0, "%d/%s wirte sysrq error\r\n", __LINE__, __func__);
            else
                mlog(0, "%d/%s write sysrq-trigger error\r\n", __LINE__, __func__);
            return 0;
        }
    }
    return 1;
}

void poweroff_system(void) { Thread_start(poweroff_now, nullptr); }

void reload_app(void) { Thread_start(reload_later, nullptr); }

} // extern "C"
