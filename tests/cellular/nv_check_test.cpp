/* Modem NV provisioning checks against the simulated modem: single checks, the sequence, its
 * corrections and reboots (in fresh processes: a reboot ends the process). */
#include <cstring>
#include <string>

#include "bench.h"
#include "cellular/nv_check.h"
#include "platform/host/os/iot_os.h"

namespace cell_test {
namespace {

using NvCheck = CellTest;

constexpr const char *kUsage = "/nv/item_files/modem/mmode/ue_usage_setting";
constexpr const char *kIms = "/nv/item_files/ims/IMS_enable";

// The modem's state is shared with the simulator, so the value is copied out while its lock is
// held.
std::string nv(const std::string &item) {
    std::lock_guard<std::mutex> lk(modem().mu);
    return modem().s.nv[item];
}
std::string efs(const std::string &path) {
    std::lock_guard<std::mutex> lk(modem().mu);
    return modem().s.efs[path];
}

// A check returns 2 when the value was right, 1 after a correction, even one that never held, and
// 0 for an unknown item. check_gps_ldm is the exception and returns 2 after its write too.
TEST_F(NvCheck, SingleChecksReadCorrectAndConfirm) {
    struct Case {
        const char *name;
        std::vector<std::string> controls;
        int (*check)();
        int result;
        const char *write_prefix;
        int writes;
    } cases[] = {
        {"ps ok", {}, check_ps, 2, "at+nvrw=1,850", 0},
        {"ps wrong", {"nv 850 0002"}, check_ps, 1, "at+nvrw=1,850", 1},
        {"ps writes never stick", {"nv 850 0002", "nvlock 850 on"}, check_ps, 1, "at+nvrw=1,850", 3},
        {"qos wrong", {std::string("efs ") + kUsage + " 00"}, check_data_qos, 1, "at+efsrw=1,0", 1},
        {"ims on", {std::string("efs ") + kIms + " 01"}, disable_ims, 1, "at+efsrw=1,0", 1},
        {"gps ldm corrected", {"nv 5596 0001"}, check_gps_ldm, 2, "at+nvrw=1,5596", 1},
        {"burst wrong", {"nvburs 1"}, check_nvburs, 1, "at+nvburs=0", 1},
        {"burst ok", {}, check_nvburs, 2, "at+nvburs=0", 0},
        {"contexts ok", {"cgdcont 1,2,3"}, check_cgdcont, 2, "at+cgdcont=", 0},
        {"unknown item", {}, [] { return check_nv_common(777, "0001"); }, 0, "at+nvrw=1", 0},
        {"generic nv", {}, [] { return check_nv_common(850, "0001"); }, 2, "at+nvrw=1", 0},
        {"generic efs", {}, [] { return check_efs_common(kIms, "01"); }, 1, "at+efsrw=1,0", 1},
        {"enable ps", {}, enable_ps, 1, "at+nvrw=1,850", 1},
    };
    for (const Case &c : cases) {
        // The reset also clears the command counts, so the expected writes are plain totals for
        // one case.
        modem().reset();
        for (const std::string &line : c.controls)
            ASSERT_EQ(ctl(line), "OK") << line;
        EXPECT_EQ(c.check(), c.result) << c.name;
        EXPECT_EQ(at_count(c.write_prefix), c.writes) << c.name;
    }
    // Depends on the table order: enable_ps is the last case, and it stores 0002 where check_ps
    // wants 0001.
    EXPECT_EQ(nv("850"), "0002") << "enable_ps wrote the opposite setting";
}

TEST_F(NvCheck, CorrectionsAreStoredByTheModem) {
    ctl("nv 850 0002");
    EXPECT_EQ(check_ps(), 1);
    EXPECT_EQ(nv("850"), "0001");
    EXPECT_EQ(check_ps(), 2) << "the next check finds the corrected value";
    ctl(std::string("efs ") + kUsage + " 00");
    EXPECT_EQ(check_data_qos(), 1);
    EXPECT_EQ(efs(kUsage), "01");
    // The corrected value is also in the modem's state file and not just in its memory.
    EXPECT_NE(read_file("/.sim/modem/state.ini").find("nv.850=0001"), std::string::npos);
}

// These results are the status itself: 1 for an item holding 1111, 0 for 0000. A 1 does not mean a
// correction here, as it does for the checks above.
TEST_F(NvCheck, StatusItemsReadTheTwentySeventhCharacter) {
    ctl("nv 50003 1111");
    ctl("nv 50004 0000");
    EXPECT_EQ(check_lte_calibration(), 1);
    EXPECT_EQ(check_PCBA_test1(), 0);
}

TEST_F(NvCheck, SequenceWithCorrectValuesEndsWithoutReboot) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(nv_check_loop(), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("check  NV success, don't need reboot system."), std::string::npos);
    EXPECT_EQ(at_count("at+nvrw=1") + at_count("at+efsrw=1") + at_count("at+cgdcont="), 0);
}

// With checknv=0 the sequence asks for the burst setting, the contexts and item 5596, then ends.
// The wrong value planted in item 850 is neither read nor changed.
TEST_F(NvCheck, CheckNvOffRunsOnlyTheFirstThreeChecks) {
    set_config("checknv=0\n");
    ctl("nv 850 0002");
    EXPECT_EQ(nv_check_loop(), 0);
    EXPECT_EQ(at_count("at+nvburs=2"), 1);
    EXPECT_EQ(at_count("at+cgdcont?"), 1);
    EXPECT_EQ(at_count("at+nvrw=0,5596"), 1);
    EXPECT_EQ(at_count("at+nvrw=0,850"), 0);
    EXPECT_EQ(nv("850"), "0002");
}

// An unanswered query is sent four times before the check gives up. Without a value nothing is
// judged wrong, so nothing is written and the loop returns 0.
TEST_F(NvCheck, SilentModemEndsTheSequenceWithoutWritesOrReboot) {
    ctl("silent on");
    EXPECT_EQ(nv_check_loop(), 0);
    EXPECT_EQ(at_count("at+nvburs=2"), 4);
    /* A silent exchange still reports the bytes written, and an empty context list is accepted. */
    EXPECT_EQ(at_count("at+cgdcont?"), 1);
    EXPECT_EQ(at_count("at+nvrw=0,850"), 4);
    EXPECT_EQ(at_count("at+nvrw=1") + at_count("at+efsrw=1") + at_count("at+nvburs=0"), 0);
}

TEST_F(NvCheck, ValueThatNeverSticksRebootsAfterThreeWritesPerAttempt) {
    // Four attempts with three writes each make 12 writes. Each attempt reads once at the start
    // and once after each write, which makes 16 reads. The delayed reboot is held back so that
    // these counts can be checked before the process ends.
    EXPECT_EXIT(
        {
            hold_other_threads(true);
            ctl("nv 850 0002");
            ctl("nvlock 850 on");
            bool ok = nv_check_loop() == 1;
            ok = ok && at_count("at+nvrw=1,850") == 12 && at_count("at+nvrw=0,850") == 16;
            if (!ok)
                child_exit(false);
            release_and_wait_for_exit();
        },
        ::testing::ExitedWithCode(IOT_EXIT_REBOOT), "");
}

TEST_F(NvCheck, CorrectionRebootsAndTheNextBootFindsItCorrect) {
    // A return of 1 means that a reboot is on its way. The second disable_ims stands in for the
    // check after that reboot: the modem kept the corrected value, so it returns 2.
    EXPECT_EXIT(
        {
            hold_other_threads(true);
            ctl(std::string("efs ") + kIms + " 01");
            bool ok = nv_check_loop() == 1 && efs(kIms) == "00" && at_count("at+efsrw=1,0") == 1;
            ok = ok && disable_ims() == 2;
            if (!ok)
                child_exit(false);
            release_and_wait_for_exit();
        },
        ::testing::ExitedWithCode(IOT_EXIT_REBOOT), "");
}

TEST_F(NvCheck, DuplicatedContextIsRemovedAndRebootsAtOnce) {
    // The context check alone ends the sequence: one removal is sent, and the read of item 5596,
    // which would come next, does not follow.
    EXPECT_EXIT(
        {
            hold_other_threads(true);
            ctl("cgdcont 1,1,2");
            bool ok = nv_check_loop() == 1 && at_count("at+cgdcont=2") == 1 && at_count("at+nvrw=0,5596") == 0;
            if (!ok)
                child_exit(false);
            release_and_wait_for_exit();
        },
        ::testing::ExitedWithCode(IOT_EXIT_REBOOT), "");
}

} // namespace
} // namespace cell_test
