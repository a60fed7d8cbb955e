/*
 * Which slot a new library goes to: always the one the running library was not started from,
 * whatever libiot.ini holds, with the launcher's own name rule; an install into the running
 * slot is refused. And what a killed download left beside the slots is swept at start-up.
 */
#include <string>

#include <gtest/gtest.h>

#include "box/entry.h"
#include "update/lib_slot.h"
#include "update/ota_jobs.h"
#include "update/slot_names.h"
#include "update/update.h"
#include "update_env.h"

using namespace update_test;

namespace {

struct RunningSlot {
    explicit RunningSlot(const char *path) { iot_entry::record_running_slot(path); }
    ~RunningSlot() { iot_entry::record_running_slot(nullptr); }
};

TEST(SlotRule, TheNewLibraryNeverGoesToTheRunningSlot) {
    const char *ini_texts[] = {nullptr, "/iot/lib/libIotSvr.so", "/iot/lib/libIotSvrEx.so",
                               "/iot/lib/libIotSvrEx.so.old", "/iot/lib/libIotSvr.so.old", "garbage"};
    for (const char *running : {update::kMainSlot, update::kExSlot}) {
        RunningSlot r(running);
        for (const char *ini : ini_texts) {
            if (ini)
                write_file("/iot/conf/libiot.ini", ini);
            else
                remove_path("/iot/conf/libiot.ini");
            EXPECT_STRNE(update::choose_slot(), running) << "running " << running << ", libiot.ini " << (ini ? ini : "-");
        }
        /* whatever chose it, an install into the running slot is refused and leaves it */
        write_file(running, "the running library");
        write_file("/iot/conf/libiot.ini", running);
        update::take_reason();
        const uint8_t lib[] = {0x7F, 'E', 'L', 'F'};
        EXPECT_FALSE(update::install_bytes(lib, sizeof lib, running)) << running;
        EXPECT_EQ(read_file(running), "the running library");
        EXPECT_EQ(read_file("/iot/conf/libiot.ini"), running);
        EXPECT_EQ(update::take_reason(), update::OtaReason::running_slot);
        remove_path(running);
    }
}

/* Started from neither slot's path, the box goes by what the launcher would start next, read
 * with the launcher's rule: a name that is only a slot's prefix makes it start the main slot. */
TEST(SlotRule, WithoutARunningSlotTheLaunchersRuleDecides) {
    const std::pair<const char *, const char *> cases[] = {
        {"/iot/lib/libIotSvrEx.so", update::kMainSlot},
        {"/iot/lib/libIotSvrEx.so\r\n", update::kMainSlot},
        {"/iot/lib/libIotSvrEx.so.old", update::kExSlot},
        {"/iot/lib/libIotSvr.so", update::kExSlot},
    };
    for (const auto &[ini, target] : cases) {
        write_file("/iot/conf/libiot.ini", ini);
        EXPECT_STREQ(update::choose_slot(), target) << ini;
        EXPECT_STREQ(slots::slot_path(slots::other_slot(slots::launcher_choice(ini, strlen(ini)))), target) << ini;
    }
    remove_path("/iot/conf/libiot.ini");
}

TEST(SlotRule, StartUpSweepsInterruptedDownloads) {
    for (const char *f : {"/iot/lib/libIotSvrEx.so.download", "/iot/lib/libIotSvr.so.download",
                          "/iot/lib/libIotSvrEx.so.download.sig"})
        write_file(f, std::string(4096, 'x'));
    write_file("/iot/lib/libIotSvrEx.so", "a slot");
    EXPECT_EQ(init_corvan_ecu(), 1);
    EXPECT_FALSE(exists("/iot/lib/libIotSvrEx.so.download"));
    EXPECT_FALSE(exists("/iot/lib/libIotSvr.so.download"));
    EXPECT_FALSE(exists("/iot/lib/libIotSvrEx.so.download.sig"));
    EXPECT_EQ(read_file("/iot/lib/libIotSvrEx.so"), "a slot");
    remove_path("/iot/lib/libIotSvrEx.so");
}

} // namespace
