/*
 * Post-update system backup. After a self-update the box restarts with the pending-recovery
 * flag set; ten seconds after that start a thread of its own runs the backup once (remount the
 * system partition, build its image, write it to the backup partition) and clears the flag,
 * whatever the outcome, so a failing backup is not retried at every start.
 *
 * Every step is a shell command through the OS boundary (host builds record mount, mkfs.ubifs
 * and ubiformat instead of running them); a failed step ends the backup with result 0.
 */
#include <cstdio>

#include "core/config.h"
#include "core/files.h"
#include "core/thread.h"
#include "core/utils.h"
#include "platform/host/os/iot_os.h"
#include "update/update.h"

namespace {

constexpr uint32_t kDelaySeconds = 10;
constexpr const char *kImage = "/run/runsysfs.ubi";

bool run(const char *cmd) {
    if (execute_cmd_ignore_output(cmd) == 1) return true;
    printf("%d/%s backup step failed: %s\r\n", __LINE__, __func__, cmd);
    return false;
}

int fail_unmounted() {
    run("umount /sdcard/");
    return 0;
}

} // namespace

extern "C" {

int ota_opencpu_recovery_handle(void) {
    run("rm -rf /iot/log/*");
    run("umount /sdcard/");
    if (!run("mount -t ubifs /dev/ubi0_0 /sdcard")) return 0;
    if (check_file_exist("/sdcard/iot/bin/iotSvr") != 1) {
        printf("%d/%s recover remount fs failed.\r\n", __LINE__, __func__);
        return fail_unmounted();
    }
    run("rm -rf /run/fs.ubifs");
    if (!run("mkfs.ubifs -r /sdcard/ -o /run/fs.ubifs -m 2048 -e 126976 -c 2146 -F")) return fail_unmounted();
    printf(" fsfile_size=%d\r\n", get_filesize("/run/fs.ubifs"));
    run("rm -rf /run/fs.ubifs");
    /* The UBI image of the system must be there for the format; without it the backup
     * partition would be formatted from nothing. */
    if (check_file_exist(kImage) != 1) {
        printf("%d/%s no system image %s: backup partition left as it is.\r\n", __LINE__, __func__, kImage);
        return fail_unmounted();
    }
    bool formatted = run("ubiformat /dev/mtd16 -f /run/runsysfs.ubi");
    run("rm -rf /run/runsysfs.ubi");
    run("umount /sdcard/");
    if (!formatted) return 0;
    printf("%d/%s recover sys_bak success.\r\n", __LINE__, __func__);
    return 2;
}

/* Thread body started once at start-up. */
void *rp200_recovery_handle_loop(void *) {
    Thread_set_name("recovery");
    iot_sleep(kDelaySeconds);
    if (get_systerm_backup() != 1) return nullptr;
    if (ota_opencpu_recovery_handle() == 2)
        printf("\r\n OPENCPU: backup_system_success. \r");
    else
        printf("\r\n OPENCPU: backup_system_failed. \r");
    set_systerm_backup(0);
    return nullptr;
}

} // extern "C"
