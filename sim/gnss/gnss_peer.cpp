/* The simulated GNSS receiver (see gnss_peer.h). */
#include "sim/gnss/gnss_peer.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "sim/modem/loc_service.h"
#include "sim/world/events.h"

namespace sim {
namespace {

// Runs one of three modes, silent, captured or scripted, on a single feeder thread. The feeder
// sleeps until due_ passes, takes one epoch under mu_, releases the lock and hands the sentences
// over. Control verbs change mode, capture and route under the same mutex; those that switch the
// mode notify the feeder, which then checks everything again from the top of its loop.
bool number(const std::string &text, double *out) {
    char *end = nullptr;
    *out = std::strtod(text.c_str(), &end);
    // The whole text must be consumed: "12.5" passes, "12x" stops at the x and fails. Empty text
    // needs its own test, because strtod leaves end at the terminator there too.
    return !text.empty() && end && *end == '\0';
}

long utc_seconds_now() { return long(std::time(nullptr) % 86400); }

} // namespace

bool GnssPeer::start(const std::string &root) {
    root_ = root;
    stopping_ = false;
    feeder_ = std::thread(&GnssPeer::run, this);
    return true;
}

void GnssPeer::stop() {
    {
        // Setting the flag under the mutex keeps it from slipping in between the feeder's check
        // and its wait, where the notify would be lost and the join would hang.
        std::lock_guard<std::mutex> lk(mu_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (feeder_.joinable())
        feeder_.join();
}

void GnssPeer::run() {
    std::unique_lock<std::mutex> lk(mu_);
    while (!stopping_) {
        if (mode_ == Mode::Off) {
            cv_.wait(lk);
            continue;
        }
        if (Clock::now() < due_) {
            // A notify can end this wait early with a new mode or due time, so the loop starts
            // over instead of assuming the epoch is due.
            cv_.wait_until(lk, due_);
            continue;
        }
        std::vector<std::string> batch = next_epoch_locked();
        sent_ += long(batch.size());
        lk.unlock();
        for (const std::string &s : batch)
            loc_feed(root_, s);
        lk.lock();
    }
}

std::vector<std::string> GnssPeer::next_epoch_locked() {
    std::vector<std::string> out;
    if (mode_ == Mode::Route) {
        out = route_epoch(route_, utc_seconds_now());
        // Advancing after building makes the first epoch report exactly the position given in the
        // command.
        route_advance(route_, 1.0);
        due_ += std::chrono::seconds(1);
    } else if (mode_ == Mode::Replay) {
        if (next_ >= capture_.size()) {
            if (!loop_) {
                mode_ = Mode::Off;
                event("gnss: the capture ended, the receiver is silent");
                return out;
            }
            /* Said once per replay: a short capture loops every few seconds. */
            if (!looped_)
                event("gnss: the capture starts again, and will over and over (said once)");
            looped_ = true;
            next_ = 0;
        }
        const CaptureEpoch &e = capture_[next_++];
        out = e.sentences;
        // Counting on from due_ rather than from now keeps feeding time from adding up as drift.
        // An epoch of 1 s at speed 4 adds 250000 microseconds.
        due_ += std::chrono::microseconds(long(e.seconds / speed_ * 1e6));
    }
    /* A feeder that fell far behind (a stopped process) starts afresh instead of bursting. */
    if (due_ < Clock::now() - std::chrono::seconds(2))
        due_ = Clock::now();
    return out;
}

std::string GnssPeer::status_locked() const {
    const char *mode = mode_ == Mode::Off ? "off" : mode_ == Mode::Replay ? "replay" : "route";
    char buf[160];
    snprintf(buf, sizeof buf, "OK mode=%s sent=%ld epoch=%zu/%zu lat=%.6f lon=%.6f sats=%d", mode, sent_, next_,
             capture_.size(), route_.lat, route_.lon, route_.satellites);
    return buf;
}

std::string GnssPeer::control(const std::vector<std::string> &a) {
    const std::string verb = a.empty() ? "" : a[0];
    std::unique_lock<std::mutex> lk(mu_);
    if (verb == "status")
        return status_locked();
    if (verb == "off") {
        mode_ = Mode::Off;
        cv_.notify_all();
        return "OK";
    }
    if (verb == "replay") {
        if (a.size() < 2)
            return "ERR replay FILE [speed X] [once]";
        double speed = 1.0;
        bool loop = true;
        for (size_t i = 2; i < a.size(); ++i) {
            if (a[i] == "once")
                loop = false;
            else if (a[i] == "speed" && i + 1 < a.size() && number(a[i + 1], &speed) && speed > 0)
                ++i;
            else
                return "ERR replay FILE [speed X] [once]";
        }
        // Loading into a local leaves the current source untouched when the file is refused.
        std::vector<CaptureEpoch> epochs;
        std::string why;
        if (!load_capture(caller_path(a[1]), &epochs, &why))
            return "ERR " + why;
        capture_ = std::move(epochs);
        next_ = 0;
        looped_ = false;
        speed_ = speed;
        loop_ = loop;
        mode_ = Mode::Replay;
        due_ = Clock::now();
        cv_.notify_all();
        return "OK epochs=" + std::to_string(capture_.size());
    }
    if (verb == "route") {
        double lat, lon, kmh, heading, sats = 8;
        // The short-circuit order matters: the ranges are tested only after each number has been
        // parsed.
        if (a.size() < 5 || !number(a[1], &lat) || !number(a[2], &lon) || !number(a[3], &kmh) ||
            !number(a[4], &heading) || (a.size() > 5 && !number(a[5], &sats)) || lat < -90 || lat > 90 ||
            lon < -180 || lon > 180 || kmh < 0 || sats < 0 || sats > 12)
            return "ERR route LAT LON KMH HEADING [SATS 0..12]";
        route_ = RouteState{lat, lon, kmh, heading, int(sats), 35.0};
        mode_ = Mode::Route;
        due_ = Clock::now();
        cv_.notify_all();
        return "OK";
    }
    if (verb == "sats") {
        double n;
        if (a.size() < 2 || !number(a[1], &n) || n < 0 || n > 12)
            return "ERR sats 0..12";
        // No notify is needed, since the due time stays the same and the next route epoch reads
        // the new count. A later "route" without SATS returns it to 8.
        route_.satellites = int(n);
        return "OK";
    }
    if (verb == "send") {
        if (a.size() < 2)
            return "ERR send TEXT";
        std::string text = a[1];
        for (size_t i = 2; i < a.size(); ++i)
            text += " " + a[i];
        // As in the feeder, the sentence is fed without the lock; it is not counted in sent_.
        lk.unlock();
        return loc_feed(root_, text + "\r\n") ? "OK" : "ERR no modem running";
    }
    return "ERR gnss off|replay|route|sats|send|status";
}

IOT_SIM_REGISTER_PEER("gnss", GnssPeer);

} // namespace sim
