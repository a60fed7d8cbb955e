/* The simulated BLE chip DFU bootloader (see dfu_bootloader.h). */
#include "sim/ble/dfu_bootloader.h"

#include "sim/world/peer.h"

#include <cstdio>
#include <cstdlib>

namespace sim {
namespace {

// Decodes SLIP frames, runs each as a request and appends the encoded answer to the caller's
// buffer. An update goes through two kinds of object, the command (type 1) and then the data (type
// 2), each created, written, checked and executed; executing a command opens a new image that
// later data fills. start() clears the session, while the limits and simulated faults set through
// control() last until reset(). There is no locking here, so callers must serialize access.
constexpr uint8_t kSlipEnd = 0xC0, kSlipEsc = 0xDB;
constexpr size_t kMaxFrame = 512;
constexpr auto kRestartQuiet = std::chrono::milliseconds(300);

enum : uint8_t {
    kCreate = 0x01, kReceipts = 0x02, kCrc = 0x03, kExecute = 0x04, kSelect = 0x06, kMtu = 0x07,
    kWrite = 0x08, kPing = 0x09, kAbort = 0x0C, kAnswer = 0x60,
};
enum : uint8_t { kSuccess = 0x01, kNotSupported = 0x02, kInvalidParameter = 0x03, kNoResources = 0x04,
                 kInvalidObject = 0x05, kNotPermitted = 0x08 };

/* Standard CRC-32 (reflected 0xEDB88320), the bootloader's own. */
uint32_t crc32(const uint8_t *d, size_t n) {
    // Empty input gives 0, which is the CRC that select reports for an object with no bytes.
    uint32_t c = 0xFFFFFFFF;
    for (size_t i = 0; i < n; ++i) {
        c ^= d[i];
        for (int b = 0; b < 8; ++b) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

void put32(DfuBootloader::Bytes &b, uint32_t v) {
    // Low byte first: 4096 goes out as 00 10 00 00.
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
uint32_t get32(const DfuBootloader::Bytes &b, size_t off) {
    // The caller must ensure that four bytes exist at off; create does so by requiring a 6-byte
    // request.
    return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 | uint32_t(b[off + 3]) << 24;
}

bool to_u32(const std::string &s, uint32_t *v) { return parse_number(s, v); }

} // namespace

void DfuBootloader::reset() {
    mtu_ = 131;
    max_command_ = 512;
    max_data_ = 4096;
    images_before_restart_ = 1;
    bad_ping_ = crc_skew_ = bad_crc_ = 0;
    fail_opcode_ = fail_result_ = 0;
    start();
}

// Limits and simulated faults are left alone, so they can be set before the bootloader is entered.
// Clearing abort_ matters: left set, it would make restart_due() end the new session at once.
void DfuBootloader::start() {
    frame_.clear();
    wire_len_ = longest_frame_ = 0;
    escape_ = overflow_ = false;
    current_ = 0;
    command_.clear();
    command_size_ = 0;
    data_.clear();
    data_executed_ = data_object_end_ = 0;
    have_init_ = false;
    images_.clear();
    complete_ = 0;
    abort_ = false;
    requests_ = 0;
}

void DfuBootloader::feed(const uint8_t *data, size_t len, Bytes &out, Clock::time_point now) {
    for (size_t i = 0; i < len; ++i) {
        uint8_t b = data[i];
        // Counts raw bytes, including escapes and the end byte, so longest_frame_ shows the size
        // on the wire and not the decoded size.
        ++wire_len_;
        if (b == kSlipEnd) {
            if (wire_len_ > longest_frame_) longest_frame_ = wire_len_;
            wire_len_ = 0;
            // Empty frames, as made by an extra end byte, are skipped. Spoiled frames, or ones
            // ending in the middle of an escape, are dropped without an answer and do not restart
            // the quiet timer.
            if (!frame_.empty() && !overflow_ && !escape_) {
                last_request_ = now;
                ++requests_;
                request(frame_, out);
            }
            frame_.clear();
            escape_ = overflow_ = false;
            continue;
        }
        if (escape_) {
            escape_ = false;
            if (b == 0xDC) b = kSlipEnd;
            else if (b == 0xDD) b = kSlipEsc;
            else overflow_ = true; /* a bad escape spoils the frame */
        } else if (b == kSlipEsc) {
            escape_ = true;
            continue;
        }
        // An oversized frame is swallowed up to its end byte, after which decoding starts afresh.
        if (frame_.size() >= kMaxFrame) overflow_ = true;
        else frame_.push_back(b);
    }
}

bool DfuBootloader::restart_due(Clock::time_point now) const {
    if (abort_) return true;
    // With images set to 2, the first finished image does not cause a restart. The quiet time
    // leaves room for further data objects, since each request moves last_request_ forward.
    return complete_ >= images_before_restart_ && now - last_request_ >= kRestartQuiet;
}

void DfuBootloader::answer(Bytes &out, uint8_t op, uint8_t result, const Bytes &values) {
    Bytes a{kAnswer, op, result};
    // A failed request is answered with three bytes and no values.
    if (result == kSuccess) a.insert(a.end(), values.begin(), values.end());
    for (uint8_t b : a) {
        // Escaping keeps the end byte unique on the wire: a ping with id 0xC0 is answered 60 09 01
        // DB DC C0.
        if (b == kSlipEnd) out.insert(out.end(), {kSlipEsc, 0xDC});
        else if (b == kSlipEsc) out.insert(out.end(), {kSlipEsc, 0xDD});
        else out.push_back(b);
    }
    out.push_back(kSlipEnd);
}

void DfuBootloader::request(const Bytes &r, Bytes &out) {
    // Needs at least one byte; feed() never passes an empty frame.
    const uint8_t op = r[0];
    // The forced result comes before any handling, so the request has no effect, and even a write
    // gets an answer. It repeats until changed; opcode 0 turns it off.
    if (fail_opcode_ && op == fail_opcode_) {
        answer(out, op, fail_result_);
        return;
    }
    switch (op) {
        case kPing: {
            if (r.size() != 2) return answer(out, op, kInvalidParameter);
            uint8_t id = r[1];
            // Spoils the echoed id for the next bad_ping_ pings, counting down to normal
            // behaviour.
            if (bad_ping_) --bad_ping_, ++id;
            return answer(out, op, kSuccess, {id});
        }
        case kReceipts: return answer(out, op, r.size() == 3 ? kSuccess : kInvalidParameter);
        case kMtu: return answer(out, op, kSuccess, {uint8_t(mtu_), uint8_t(mtu_ >> 8)});
        case kSelect: {
            if (r.size() != 2 || (r[1] != 1 && r[1] != 2)) return answer(out, op, kInvalidParameter);
            Bytes v;
            const Bytes &obj = r[1] == 1 ? command_ : data_;
            put32(v, r[1] == 1 ? max_command_ : max_data_);
            // The size received so far, including data not yet executed, tells the sender where it
            // stands.
            put32(v, uint32_t(obj.size()));
            put32(v, crc32(obj.data(), obj.size()));
            return answer(out, op, kSuccess, v);
        }
        case kCreate: {
            if (r.size() != 6 || (r[1] != 1 && r[1] != 2)) return answer(out, op, kInvalidParameter);
            const uint32_t size = get32(r, 2);
            // Refusing size 0 also means that executed data is never empty, which the image count
            // in execute relies on.
            if (size == 0 || size > (r[1] == 1 ? max_command_ : max_data_)) return answer(out, op, kNoResources);
            if (r[1] == 1) {
                command_.clear();
                command_size_ = size;
            } else {
                // Data needs an executed command first, which also guarantees that images_ has an
                // entry for execute to fill.
                if (!have_init_) return answer(out, op, kNotPermitted);
                data_.resize(data_executed_); /* an object never executed is dropped */
                // data_ holds the whole firmware, so the end is an absolute offset. With 4096
                // bytes executed, creating 1000 more sets it to 5096; creating again first cuts
                // data_ back to 4096, which allows a resend.
                data_object_end_ = data_executed_ + size;
            }
            current_ = r[1];
            return answer(out, op, kSuccess);
        }
        case kWrite: {
            /* no answer; bytes past the created object are dropped and spoil it */
            Bytes &obj = current_ == 1 ? command_ : data_;
            const uint32_t end = current_ == 1 ? command_size_ : data_object_end_;
            if (!current_) return;
            for (size_t i = 1; i < r.size(); ++i) {
                if (obj.size() >= end) {
                    // With no current object, execute answers kInvalidObject until a new create
                    // succeeds.
                    current_ = 0;
                    return;
                }
                obj.push_back(r[i]);
            }
            return;
        }
        case kCrc: {
            const Bytes &obj = current_ == 2 ? data_ : command_;
            // Offset and CRC cover everything from the first byte, so for data they include the
            // earlier objects and not just the current one.
            uint32_t offset = uint32_t(obj.size()), crc = crc32(obj.data(), obj.size());
            // Each simulated fault spoils one answer per count; the stored bytes stay intact.
            if (crc_skew_) --crc_skew_, ++offset;
            if (bad_crc_) --bad_crc_, crc ^= 0x1;
            Bytes v;
            put32(v, offset);
            put32(v, crc);
            return answer(out, op, kSuccess, v);
        }
        case kExecute: {
            if (current_ == 1 && command_.size() == command_size_) {
                // The image starts with empty firmware, and the data offsets return to zero for
                // it.
                images_.push_back({command_, {}});
                have_init_ = true;
                data_.clear();
                data_executed_ = data_object_end_ = 0;
                return answer(out, op, kSuccess);
            }
            if (current_ == 2 && data_.size() == data_object_end_) {
                data_executed_ = uint32_t(data_.size());
                // Counted when the image's first data object is executed, because the total size
                // is not known here. Later objects extend the same image without counting again.
                if (images_.back().firmware.empty()) ++complete_;
                images_.back().firmware = data_;
                return answer(out, op, kSuccess);
            }
            return answer(out, op, kInvalidObject);
        }
        case kAbort:
            // The answer still goes out; restart_due() then stays true until the next start().
            abort_ = true;
            return answer(out, op, kSuccess);
        default: return answer(out, op, kNotSupported);
    }
}

std::string DfuBootloader::control(const std::vector<std::string> &a) {
    const char *usage = "ERR dfu mtu|max-command|max-data|images|bad-ping|crc-skew|bad-crc N | dfu fail OPCODE RESULT | dfu reset | dfu status";
    if (a.size() == 1 && a[0] == "reset") {
        reset();
        return "OK";
    }
    if (a.size() == 1 && a[0] == "status") {
        char s[200];
        // With no image yet, size and CRC are printed as 0, which avoids calling back() on an
        // empty list.
        std::snprintf(s, sizeof s, "OK requests=%zu longest=%zu images=%zu complete=%u last_size=%zu last_crc=0x%08X", requests_, longest_frame_,
                      images_.size(), unsigned(complete_), images_.empty() ? size_t(0) : images_.back().firmware.size(),
                      images_.empty() ? 0u : unsigned(crc32(images_.back().firmware.data(), images_.back().firmware.size())));
        return s;
    }
    uint32_t x = 0, y = 0;
    if (a.size() == 3 && a[0] == "fail" && to_u32(a[1], &x) && to_u32(a[2], &y) && x <= 0xFF && y <= 0xFF) {
        fail_opcode_ = uint8_t(x);
        fail_result_ = uint8_t(y);
        return "OK";
    }
    if (a.size() != 2 || !to_u32(a[1], &x)) return usage;
    // A value above 0xFFFF fails this test, matches none of the names below and ends in the usage
    // text.
    if (a[0] == "mtu" && x <= 0xFFFF) mtu_ = uint16_t(x);
    else if (a[0] == "max-command") max_command_ = x;
    else if (a[0] == "max-data") max_data_ = x;
    else if (a[0] == "images") images_before_restart_ = x;
    else if (a[0] == "bad-ping") bad_ping_ = x;
    else if (a[0] == "crc-skew") crc_skew_ = x;
    else if (a[0] == "bad-crc") bad_crc_ = x;
    else return usage;
    return "OK";
}

} // namespace sim
