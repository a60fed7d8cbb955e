/*
 * Plays a scripted motion into the sensor's files from one sampler thread. sample_loop sleeps
 * until the next period, a read by the box or a stop; a period writes the attitude for the current
 * time, while a fall advances by reads instead. Both ways end in write_attitude, which derives the
 * gyroscope rate from the attitude written before it. control() changes the script from the
 * caller's thread under the mutex that the sampler takes after waking. start() has to create the
 * files and the watch before the thread begins.
 */
#include "sim/sensor/sensor_sim.h"
#include "sim/world/verbs.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <sys/inotify.h>
#include <unistd.h>

namespace sim {
namespace {

constexpr auto kSamplePeriod = std::chrono::milliseconds(100);

bool parse_number(const std::string &s, double *out) {
    char *end = nullptr;
    *out = strtod(s.c_str(), &end);
    // strtod stops at the first character it cannot use, so "12x" fails on *end. An empty word
    // leaves *end at '\0' and needs its own test. *out is written even when the answer is false.
    return end && *end == '\0' && !s.empty();
}

} // namespace

double SensorSim::now_s() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

SensorSim::~SensorSim() {
    // The sampler polls and reads reads_fd_, so it must be joined before the descriptor is closed.
    stop();
    if (reads_fd_ >= 0)
        close(reads_fd_);
}

bool SensorSim::start(const std::string &root) {
    files_ = std::make_unique<SensorFiles>(root);
    if (!files_->create())
        return false;
    if (reads_fd_ < 0)
        reads_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The watch needs an existing file, hence after create(). IN_ACCESS reports reads, so the
    // sampler's own writes do not wake it.
    if (reads_fd_ < 0 || inotify_add_watch(reads_fd_, (files_->gyro_dir() + "/gyro_value").c_str(), IN_ACCESS) < 0)
        return false;
    // After an earlier stop() the signal is still raised, and the new thread would leave its loop
    // at once.
    stop_.reset();
    script_.start(MotionScript::Move::Rest, now_s());
    write_sample(now_s());
    thread_ = std::thread([this] { sample_loop(); });
    return true;
}

void SensorSim::stop() {
    stop_.raise();
    if (thread_.joinable())
        thread_.join();
}

void SensorSim::sample_loop() {
    using clock = std::chrono::steady_clock;
    auto next = clock::now() + kSamplePeriod;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - clock::now()).count();
        // Clamped to 0 when the deadline has passed, because poll takes a negative time-out as no
        // limit.
        int r = stop_.wait(reads_fd_, int(std::max<long long>(0, left)));
        // wait() answers 0 both on time-out and on a stop; raised() tells them apart.
        if (r < 0 || stop_.raised())
            break;
        unsigned reads = 0;
        if (r == 1) {
            alignas(inotify_event) char buf[4096];
            ssize_t n;
            while ((n = read(reads_fd_, buf, sizeof buf)) > 0)
                for (char *p = buf; p < buf + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event *>(p)->len)
                    ++reads;
        }
        std::lock_guard<std::mutex> lk(mu_);
        if (reads)
            on_box_reads(reads);
        if (clock::now() >= next) {
            // The deadline moves by a fixed step, not from the current time, so lateness does not
            // add up. It moves while held or falling too; otherwise the wait above would stay at 0
            // and the loop would spin.
            next += kSamplePeriod;
            if (!frozen_ && !script_.follows_reads())
                write_sample(now_s());
        }
    }
}

/* Called with mu_ held: the box has read the gyroscope `reads` times since the last call
 * (one per pass; two when this thread came late). A fall goes on by as many reads. */
void SensorSim::on_box_reads(unsigned reads) {
    // Counted even while readings are held, so a fall resumes at the read count reached by then.
    script_reads_ += reads;
    if (!frozen_ && script_.follows_reads())
        write_attitude(script_.at_read(script_reads_));
}

/* Called with mu_ held (or before the thread starts). */
void SensorSim::write_sample(double t) { write_attitude(script_.at(t)); }

/* The gyroscope shows the change since the last reading over one sample period, as the box
 * integrates it. */
void SensorSim::write_attitude(const Attitude &a) {
    auto acc = counts_for_tilt(a.pitch, a.roll);
    // The divisor 0.1 is kSamplePeriod in seconds and must change with it: pitch going from 10 to
    // 12 degrees gives 20 degrees per second. The first reading has no predecessor and shows no
    // rotation.
    double dp = have_last_ ? (a.pitch - last_.pitch) / 0.1 : 0, dr = have_last_ ? (a.roll - last_.roll) / 0.1 : 0;
    files_->write_acc(acc[0], acc[1], acc[2]);
    files_->write_gyro(int32_t(std::lround(dp * kGyroCountsPerDps)), int32_t(std::lround(dr * kGyroCountsPerDps)), 0);
    last_ = a;
    have_last_ = true;
    ++samples_;
}

namespace {
// Feeds the help and usage answers only; control() compares the verbs itself, so a new verb needs
// a row here and a branch there.
const VerbHelp kSensorVerbs[] = {
    {"rest", "", "standing still"},
    {"ride", "", "riding: small shakes"},
    {"tilt", "PITCH [ROLL]", "lean to these degrees (within +-90)"},
    {"fall", "", "the bike falls over, is stood up and falls again, over the box's next 32 reads"},
    {"carry", "[SECONDS]", "carried away for SECONDS (3; at most 600)"},
    {"raw", "X Y Z", "hold these accelerometer counts"},
    {"resume", "", "back to the script after raw"},
    {"status", "", "the move, pitch, roll, samples"},
};
const VerbTable kSensorTable("sensor", kSensorVerbs);
} // namespace

// Accepted moves and "resume" reach the end, where the hold is lifted. "raw", "status" and refused
// arguments return earlier and leave the script as it was.
std::string SensorSim::control(const std::vector<std::string> &args) {
    if (args.empty() || args[0] == "help")
        return kSensorTable.help();
    const std::string &verb = args[0];
    std::lock_guard<std::mutex> lk(mu_);
    double t = now_s();
    using Move = MotionScript::Move;
    if (verb == "rest" || verb == "ride" || verb == "fall") {
        script_.start(verb == "rest" ? Move::Rest : verb == "ride" ? Move::Ride : Move::Fall, t);
        script_reads_ = 0;
        if (script_.follows_reads())
            write_attitude(script_.at_read(0)); /* what the box's next read finds */
    } else if (verb == "tilt") {
        Attitude target;
        if (args.size() < 2 || !parse_number(args[1], &target.pitch) ||
            (args.size() > 2 && !parse_number(args[2], &target.roll)) || std::fabs(target.pitch) > 90 ||
            std::fabs(target.roll) > 90)
            return "ERR tilt <pitch> [roll], degrees within +-90";
        script_.start(Move::Tilt, t, target);
    } else if (verb == "carry") {
        double seconds = 3;
        if (args.size() > 1 && (!parse_number(args[1], &seconds) || seconds <= 0 || seconds > 600))
            return "ERR carry [seconds], 0 < seconds <= 600";
        script_.start(Move::Carry, t, {}, seconds);
    } else if (verb == "raw") {
        double v[3];
        if (args.size() != 4 || !parse_number(args[1], &v[0]) || !parse_number(args[2], &v[1]) || !parse_number(args[3], &v[2]))
            return "ERR raw <x> <y> <z> (counts)";
        frozen_ = true;
        // Fractions are cut towards zero: 12.9 is written as 12. The gyroscope file and last_ stay
        // untouched, so the first rate after "resume" is measured from the last scripted attitude.
        files_->write_acc(int32_t(v[0]), int32_t(v[1]), int32_t(v[2]));
        return "OK held";
    } else if (verb == "resume") {
        // The script is not restarted: a timed move continues where the clock has brought it, not
        // where it was held.
        frozen_ = false;
    } else if (verb == "status") {
        // Shows the script's attitude even while raw counts are held; " held" in the answer marks
        // that case.
        Attitude a = script_.follows_reads() ? script_.at_read(script_reads_) : script_.at(t);
        char line[160];
        snprintf(line, sizeof line, "OK move=%s pitch=%.1f roll=%.1f samples=%lu%s enable=%s", MotionScript::name(script_.move()),
                 a.pitch, a.roll, samples_, frozen_ ? " held" : "", files_->read_accel_attr("enable").c_str());
        return line;
    } else {
        return kSensorTable.usage(verb);
    }
    frozen_ = false;
    return "OK " + verb;
}

IOT_SIM_REGISTER_PEER("sensor", SensorSim);

} // namespace sim
