/*
 * The answer-header scan of the HTTP download.
 *
 * The input is a piece size byte (1..256), then the bytes of an answer. They are fed in pieces
 * of that size to one scan and at once to another.
 *
 * Properties: the scan never keeps more than its buffer; a finished scan's body starts right
 * after the first LF LF or CR LF CR LF, whichever ends first, and no separator ends before it;
 * the piece size changes nothing (body start, status, Content-Length) while the header fits;
 * a Content-Length is only taken from a field of that name at a line's start (any case), as
 * its digits read; a refused header (Transfer-Encoding, lengths that differ) keeps no length.
 */
#include <strings.h>

#include "cloud/http_get.h"
#include "fuzz/support/fuzz_support.h"

namespace {

/* Offset just after the first separator in b[0..n), or -1. */
int first_end(const char *b, int n) {
    for (int i = 0; i < n; ++i) {
        if (i + 1 < n && b[i] == '\n' && b[i + 1] == '\n') return i + 2;
        if (i + 3 < n && b[i] == '\r' && b[i + 1] == '\n' && b[i + 2] == '\r' && b[i + 3] == '\n') return i + 4;
    }
    return -1;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet_console();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader in(data, size);
    const int piece = int(in.below(256)) + 1;
    const std::vector<uint8_t> answer = in.bytes(in.left());

    static cloud::HttpHeaderScan pieces, whole;
    pieces = cloud::HttpHeaderScan{};
    whole = cloud::HttpHeaderScan{};
    using State = cloud::HttpHeaderScan::State;
    State st = State::more;
    for (size_t at = 0; at < answer.size() && st == State::more; at += size_t(piece)) {
        int n = int(std::min(answer.size() - at, size_t(piece)));
        st = pieces.feed(answer.data() + at, n);
        FUZZ_CHECK(pieces.len <= pieces.kMax, "scan holds %d bytes", pieces.len);
    }
    State all = answer.empty() ? State::more : whole.feed(answer.data(), int(answer.size()));

    const int limit = int(std::min(answer.size(), size_t(cloud::HttpHeaderScan::kMax)));
    const int end = first_end(reinterpret_cast<const char *>(answer.data()), limit);
    if (end < 0) {
        FUZZ_CHECK(st != State::done && all != State::done, "done without a header end");
        return 0;
    }
    FUZZ_CHECK(st == State::done && all == State::done, "header end at %d not seen", end);
    FUZZ_CHECK(pieces.body_at == end && whole.body_at == end, "body at %d / %d, header ends at %d", pieces.body_at,
               whole.body_at, end);
    FUZZ_CHECK(pieces.status == whole.status && pieces.content_length == whole.content_length,
               "pieces of %d change the result", piece);
    FUZZ_CHECK(pieces.refusal == whole.refusal, "pieces of %d change the verdict", piece);
    FUZZ_CHECK(!*whole.refusal || whole.content_length == -1, "a refused header keeps a length");
    if (whole.content_length >= 0) {
        /* some line after the status line names the field, at its start, in any case, and
         * carries the value as its digits read (blanks around them) */
        const char *h = whole.buf;
        bool found = false;
        for (int i = 0; i < end && !found; ++i) {
            if (i == 0 || h[i - 1] != '\n' || end - i < 15 || strncasecmp(h + i, "Content-Length:", 15) != 0) continue;
            const char *p = h + i + 15;
            while (p < h + end && (*p == ' ' || *p == '\t')) ++p;
            int64_t v = 0;
            while (p < h + end && *p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
            found = v == whole.content_length;
        }
        FUZZ_CHECK(found, "length %lld without a field that says it", (long long)whole.content_length);
    }
    return 0;
}
