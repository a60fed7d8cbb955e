/*
 * HTTP downloads against real servers in the test's network namespace: nginx for ordinary
 * files, and a scripted server for the answers nginx never gives (LF-only headers, short
 * bodies, silence, early close, a header that never ends).
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/loopback_listener.h"

#include "bench_peers.h"
#include "cloud/http_get.h"
#include "platform/host/os/iot_os.h"
#include "support/sandbox.h"

namespace {

/* Serves one connection: reads the request, then sends each step after its pause, then closes. */
class ScriptedServer {
public:
    struct Step {
        std::string bytes;
        int pause_ms = 0;
    };
    ScriptedServer(int port, std::vector<Step> steps) : steps_(std::move(steps)) {
        fd_ = iot_test::listen_loopback(port);
        ok_ = fd_ >= 0;
        if (ok_) thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedServer() {
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return ok_; }
    /* The request as received (after the exchange). */
    std::string request() {
        if (thread_.joinable()) thread_.join();
        return request_;
    }

private:
    void serve() {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) return;
        int c = accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        char buf[1024];
        pollfd q{c, POLLIN, 0};
        // The client ends its request with three line feeds. The search covers all the text so
        // far, so an end split over two reads is still found. A request without that end is
        // answered after one second of silence.
        while (request_.find("\n\n\n") == std::string::npos && poll(&q, 1, 1000) > 0) {
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            request_.append(buf, size_t(n));
        }
        for (const Step &s : steps_) {
            if (s.pause_ms) std::this_thread::sleep_for(std::chrono::milliseconds(s.pause_ms));
            // A client that has given up closes its end. MSG_NOSIGNAL turns the next write into an
            // error that ends the script, where SIGPIPE would kill the test program.
            if (send(c, s.bytes.data(), s.bytes.size(), MSG_NOSIGNAL) < 0) break;
        }
        close(c);
    }
    int fd_ = -1;
    bool ok_ = false;
    std::vector<Step> steps_;
    std::string request_;
    std::thread thread_;
};

// Repeatable content that differs from block to block: the product alone repeats every 256 bytes,
// and i >> 7 breaks that up. With seed 3, byte 0 is 3 but byte 256 is 3 ^ 2 = 1, so a lost or
// doubled block shows in the comparison.
std::string body_of(size_t n, uint8_t seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + seed) ^ (i >> 7));
    return s;
}

std::string md5_hex(const uint8_t d[16]) {
    char out[33];
    // Each call writes two digits and a terminator that the next call overwrites; the last
    // terminator lands in out[32].
    for (int i = 0; i < 16; ++i) snprintf(out + 2 * i, 3, "%02x", d[i]);
    return out;
}

// Takes the digest from the md5sum tool, as a check independent of the code under test. On failure
// it returns an empty string, which never equals the 32 digits of md5_hex().
std::string md5sum_of(const std::string &path) {
    std::string cmd = "md5sum '" + path + "'";
    FILE *p = popen(cmd.c_str(), "r");
    char buf[64] = {0};
    if (p) {
        if (!fgets(buf, sizeof buf, p)) buf[0] = 0;
        pclose(p);
    }
    return std::string(buf).substr(0, 32);
}

TEST(UrlInfo, Splits) {
    const std::string host63(63, 'h'), host64(64, 'h');
    const std::string rest127 = "a:1/" + std::string(123, 'p');
    struct Case {
        std::string url;
        int ok;
        const char *host;
        uint16_t port;
        const char *path;
    } cases[] = {
        {"http://fw.example:8080/img/K20.hex", 1, "fw.example", 8080, "/img/K20.hex"},
        {"https://fw.example/img/K20.hex?v=2", 1, "fw.example", 80, "/img/K20.hex?v=2"},
        {"xxhttp://10.0.0.1:81/a b", 1, "10.0.0.1", 81, "/a"},   /* ends at the blank */
        {"http://h:81/a*b", 1, "h", 81, "/a"},                   /* '*' ends the text */
        {"http://h:81/a~b", 1, "h", 81, "/a"},                   /* so does anything past 'z' */
        {"http://fw.example/img", 0, "", 0, ""},                 /* http needs a port */
        {"http://h/p:80", 0, "", 0, ""},                         /* that colon is in the path */
        {"http://h:8x/p", 0, "", 0, ""},
        {"http://h:70000/p", 0, "", 0, ""},
        {"http://:80/p", 0, "", 0, ""},
        {"https://fw.example", 0, "", 0, ""},                    /* no path */
        {"ftp://h:21/p", 0, "", 0, ""},
        {"http://", 0, "", 0, ""},
        {"http://" + host63 + ":80/p", 1, host63.c_str(), 80, "/p"},
        {"http://" + host64 + ":80/p", 0, "", 0, ""},
        {"https://" + host64 + "/p", 0, "", 0, ""},
        {"http://" + rest127, 1, "a", 1, nullptr},
        {"http://" + rest127 + "p", 0, "", 0, ""},
    };
    // The outputs are compared only for accepted URLs; what a refusal leaves in them is not
    // checked. A null path in a case means that the path is not compared.
    for (const auto &c : cases) {
        char host[URL_HOST_SIZE] = {0};
        char path[URL_PATH_SIZE] = {0};
        uint16_t port = 0;
        EXPECT_EQ(get_url_info(c.url.c_str(), host, &port, path), c.ok) << c.url;
        if (c.ok) {
            EXPECT_STREQ(host, c.host) << c.url;
            EXPECT_EQ(port, c.port) << c.url;
            if (c.path) {
                EXPECT_STREQ(path, c.path) << c.url;
            }
        }
    }
}

// file is a path inside the sandbox, as http_get() and root.read() take it; root(file) gives the
// real path that outside tools need. Each download in a test goes to this same file.
class HttpGet : public ::testing::Test {
protected:
    iot_test::SandboxRoot root;
    uint8_t md5[16] = {0};
    const char *file = "/iot/conf/K20.hex";
    int get(int port, const char *path = "/fw.bin") { return http_get("127.0.0.1", unsigned(port), path, file, md5); }
};

TEST_F(HttpGet, FromNginx) {
    cloud_test::HttpServer nginx(root("/srv"));
    ASSERT_TRUE(nginx.start()) << "nginx (package nginx-light) must be installed";
    // 102417 bytes: the odd 17 make the last piece of the download a partial one.
    const std::string big = body_of(100 * 1024 + 17, 3);
    // The temporary stream closes at the end of the statement, so the file is complete before
    // nginx is asked for it.
    std::ofstream(nginx.www() + "/fw.bin", std::ios::binary) << big;
    std::ofstream(nginx.www() + "/min.bin", std::ios::binary) << body_of(HTTP_MIN_BODY, 5);
    std::ofstream(nginx.www() + "/small.bin", std::ios::binary) << body_of(5000, 4);

    ASSERT_EQ(get(nginx.port()), 1);
    EXPECT_TRUE(root.read(file) == big);
    // Has to come before the next get(), which stores over the same file.
    EXPECT_EQ(md5_hex(md5), md5sum_of(root(file)));
    EXPECT_EQ(get(nginx.port(), "/min.bin"), 1);
    EXPECT_EQ(root.read(file).size(), size_t(HTTP_MIN_BODY));
    EXPECT_EQ(get(nginx.port(), "/small.bin"), 0) << "below the minimum size";
    EXPECT_EQ(get(nginx.port(), "/missing.bin"), 0);

    char first[513];
    ASSERT_EQ(http_get_lib_info("127.0.0.1", unsigned(nginx.port()), "/fw.bin", first), 1);
    // rfind() from position 0 matches only at the start, so this asks whether the text begins with
    // the status line.
    EXPECT_EQ(std::string(first).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
}

/* The small variant (detached signatures): the same exchange, a body of 1 to max bytes. */
TEST_F(HttpGet, SmallFileWithinItsBound) {
    cloud_test::HttpServer nginx(root("/srv"));
    ASSERT_TRUE(nginx.start()) << "nginx (package nginx-light) must be installed";
    const std::string sig = body_of(64, 7);
    std::ofstream(nginx.www() + "/fw.sig", std::ios::binary) << sig;
    std::ofstream(nginx.www() + "/empty.sig", std::ios::binary);
    std::ofstream(nginx.www() + "/big.sig", std::ios::binary) << body_of(513, 8);
    const char *sig_file = "/iot/conf/K20.hex.sig";
    struct Case {
        const char *path;
        int ok;
    } cases[] = {{"/fw.sig", 1}, {"/empty.sig", 0}, {"/big.sig", 0}, {"/missing.sig", 0}};
    // The bound is 512 bytes: the 64-byte file passes, while the empty one and the one of 513
    // bytes, one too many, are refused.
    for (const auto &c : cases) {
        EXPECT_EQ(cloud::http_get_small("127.0.0.1", unsigned(nginx.port()), c.path, sig_file, 512), c.ok) << c.path;
        if (c.ok) {
            EXPECT_TRUE(root.read(sig_file) == sig) << c.path;
        }
    }
    EXPECT_EQ(get(nginx.port(), "/fw.sig"), 0) << "an image still needs its minimum size";
}

TEST_F(HttpGet, ScriptedAnswers) {
    const std::string body = body_of(12000, 9);
    // Still 12000 bytes, as two are replaced and none added. The header must end at its own blank
    // line; taking the later LF LF as the end would lose the start of the body.
    const std::string with_blank_lines = "\n\n" + body.substr(2); /* a body that itself holds LF LF */
    struct Case {
        const char *what;
        std::vector<ScriptedServer::Step> steps;
        int ok;
        std::string stored;
    } cases[] = {
        {"LF-only header, body in pieces, bytes past the length ignored",
         {{"HTTP/1.1 200 OK\nContent-Length: 12000\n\n" + body.substr(0, 100)}, {body.substr(100, 5000), 20},
          {body.substr(5100) + "TRAILING", 20}},
         1, body},
        {"CRLF header, the body starts with LF LF",
         {{"HTTP/1.1 200 OK\r\nContent-Length: 12000\r\n\r\n" + with_blank_lines}}, 1, with_blank_lines},
        {"header end split across pieces",
         {{"HTTP/1.1 200 OK\r\nServer: s\r\nContent-Length: 12000\r\n\r"}, {"\n" + body, 30}}, 1, body},
        {"Content-Length below the minimum", {{"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + body.substr(0, 5000)}},
         0, ""},
        {"no Content-Length", {{"HTTP/1.1 200 OK\r\n\r\n" + body}}, 0, ""},
        {"not found", {{"HTTP/1.1 404 Not Found\r\nContent-Length: 12000\r\n\r\n" + body}}, 0, ""},
        {"closed in the middle of the body",
         {{"HTTP/1.1 200 OK\r\nContent-Length: 12000\r\n\r\n" + body.substr(0, 6000)}}, 0, ""},
    };
    // Each case gets a port of its own, from 18081 to 18087, so no case meets a connection left
    // over from the one before.
    int port = 18081;
    for (const auto &c : cases) {
        ScriptedServer server(port, c.steps);
        ASSERT_TRUE(server.ok());
        EXPECT_EQ(http_get("127.0.0.1", unsigned(port), "/dir/fw.hex", file, md5), c.ok) << c.what;
        // request() waits for the server thread, so the whole script has been played by now. The
        // text is compared byte for byte, including the bare line feeds and the three at the end
        // that serve() waits for.
        EXPECT_EQ(server.request(),
                  "GET /dir/fw.hex HTTP/1.1\nHost: 127.0.0.1\nContent-Type: application/x-www-form-urlencoded\n\n\n")
            << c.what;
        if (c.ok) {
            EXPECT_TRUE(root.read(file) == c.stored) << c.what;
        }
        ++port;
    }
}

std::atomic<int64_t> g_fake_ms{0};

/* Header fields are matched by name at a line's start, ignoring case; what would make the
 * file something else than the body (a Transfer-Encoding, lengths that disagree) is refused,
 * and so is a length past the target's room, read in 64 bits. */
TEST_F(HttpGet, HeaderFields) {
    const std::string body = body_of(22556, 4);
    const std::string small = body.substr(0, 12000);
    struct Case {
        const char *what;
        std::string header;
        std::string sent;
        int64_t room; /* 0: http_get */
        int ok;
    } cases[] = {
        {"a field whose name ends in Content-Length comes first",
         "HTTP/1.1 200 OK\r\nX-Original-Content-Length: 11280\r\nContent-Length: 22556\r\n\r\n", body, 0, 1},
        {"the name in lower case, no blank after the colon", "HTTP/1.1 200 OK\r\ncontent-length:12000\r\n\r\n", small, 0, 1},
        {"two equal lengths", "HTTP/1.1 200 OK\r\nContent-Length: 12000\r\nContent-Length: 12000\r\n\r\n", small, 0, 1},
        {"two lengths that differ", "HTTP/1.1 200 OK\r\nContent-Length: 11280\r\nContent-Length: 22556\r\n\r\n", body, 0, 0},
        {"chunked", "HTTP/1.1 200 OK\r\nContent-Length: 12000\r\nTransfer-Encoding: chunked\r\n\r\n", small, 0, 0},
        {"any transfer encoding, any case", "HTTP/1.1 200 OK\r\ntransfer-encoding: identity\r\nContent-Length: 12000\r\n\r\n",
         small, 0, 0},
        {"a length that is no number", "HTTP/1.1 200 OK\r\nContent-Length: 12000x\r\n\r\n", small, 0, 0},
        /* 2^32 + 12000: a 32-bit long would read 12000 and take the body as complete */
        {"ten digits past 32 bits", "HTTP/1.1 200 OK\r\nContent-Length: 4294979296\r\n\r\n", small, 0, 0},
        {"more than the target's room", "HTTP/1.1 200 OK\r\nContent-Length: 12000\r\n\r\n", small, 11999, 0},
        {"exactly the target's room", "HTTP/1.1 200 OK\r\nContent-Length: 12000\r\n\r\n", small, 12000, 1},
    };
    int port = 18100;
    for (const auto &c : cases) {
        ScriptedServer server(port, {{c.header + c.sent}});
        ASSERT_TRUE(server.ok());
        int r = c.room ? cloud::http_get_within("127.0.0.1", unsigned(port), "/fw.bin", file, md5, c.room) : get(port);
        EXPECT_EQ(r, c.ok) << c.what;
        if (c.ok) {
            EXPECT_TRUE(root.read(file) == c.sent) << c.what;
        }
        server.request();
        ++port;
    }
}

/* The status is read from the status line only, never from the body after a header that
 * ends early (a fuzz finding: "HTTP/1.0 " with the status in the body read as 200). */
TEST(HttpHeaderScan, StatusOnlyFromTheStatusLine) {
    const std::string answer = "HTTP/1.0 \r\n\r\n200 OK\r\nContent-Length: 12000\r\n\r\n";
    cloud::HttpHeaderScan whole, pieces;
    EXPECT_EQ(whole.feed(reinterpret_cast<const uint8_t *>(answer.data()), int(answer.size())),
              cloud::HttpHeaderScan::State::done);
    for (size_t at = 0; at < answer.size() && pieces.body_at < 0; at += 2)
        pieces.feed(reinterpret_cast<const uint8_t *>(answer.data()) + at, 2);
    EXPECT_EQ(whole.status, 0);
    EXPECT_EQ(pieces.status, 0);
    EXPECT_EQ(whole.content_length, -1);
}

/* A server that keeps a download alive by trickling fails at the deadline its declared size
 * gives (the clock seam moves 11 s on each read: here after 1 s + 12 s). */
TEST_F(HttpGet, TricklingDownloadEndsAtItsDeadline) {
    static const IotClockSeam seam{nullptr, [] { return g_fake_ms.fetch_add(11000) + 11000; }, nullptr};
    const std::string body = body_of(12000, 5);
    std::vector<ScriptedServer::Step> steps = {{"HTTP/1.1 200 OK\r\nContent-Length: 12000\r\n\r\n"}};
    for (size_t at = 0; at < body.size(); at += 1000) steps.push_back({body.substr(at, 1000), 20});
    ScriptedServer server(18120, steps);
    ASSERT_TRUE(server.ok());
    cloud::set_download_pace({1000, 1000});
    iot_clock_set_seam(&seam);
    testing::internal::CaptureStdout();
    int r = get(18120);
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    iot_clock_set_seam(nullptr);
    cloud::set_download_pace({});
    EXPECT_EQ(r, 0);
    EXPECT_NE(out.find("too slow"), std::string::npos) << out;
    EXPECT_EQ(cloud::download_deadline_ms(2 * 1024 * 1024), 60000 + 2048000) << "the box's own pace";
}

TEST_F(HttpGet, SilenceInTheBodyFails) {
    const std::string body = body_of(12000, 1);
    // The two pieces together make the full 12000 bytes, so the 2.6 seconds of silence between
    // them are the only reason for this download to fail.
    ScriptedServer server(18090, {{"HTTP/1.1 200 OK\r\nContent-Length: 12000\r\n\r\n" + body.substr(0, 4000)},
                                  {body.substr(4000), 2600}});
    ASSERT_TRUE(server.ok());
    EXPECT_EQ(get(18090), 0);
}

TEST_F(HttpGet, HeaderWithoutEndGivesUpAfterTwentySeconds) {
    /* every clock read moves 11 s on: the third header piece arrives "22 s" after the start */
    static const IotClockSeam seam{nullptr, [] { return g_fake_ms.fetch_add(11000) + 11000; }, nullptr};
    // No piece holds a blank line, so the header never ends. The later pieces come 30 ms apart,
    // which keeps the connection from falling silent before the overall limit is reached.
    std::vector<ScriptedServer::Step> steps = {{"HTTP/1.1 200 OK\r\nContent-Length: 12000\r\n"}};
    for (int i = 0; i < 6; ++i) steps.push_back({"X-Pad: " + std::to_string(i) + "\r\n", 30});
    ScriptedServer server(18091, steps);
    ASSERT_TRUE(server.ok());
    // From here the clock reads 11000, 22000, 33000 and so on: two reads after the first, 22
    // seconds seem to have passed, which is over the limit of twenty. The server thread sleeps in
    // real time and is not affected.
    iot_clock_set_seam(&seam);
    // A result of 0 would also follow from the server closing after its last piece. The printed
    // word "timeout" shows that the time limit was the cause.
    testing::internal::CaptureStdout();
    int r = get(18091);
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    // Put back before the checks, so that later tests run on the real clock.
    iot_clock_set_seam(nullptr);
    EXPECT_EQ(r, 0);
    EXPECT_NE(out.find("timeout"), std::string::npos) << out;
}

// Failures before any data is exchanged: a port where nobody listens and a name that does not
// resolve. Both give the same 0 as a bad answer.
TEST_F(HttpGet, NoServer) {
    EXPECT_EQ(get(18099), 0) << "connection refused";
    EXPECT_EQ(http_get("no-such-host", 80, "/p", file, md5), 0) << "not in the sandbox's hosts";
    char first[513];
    EXPECT_EQ(http_get_lib_info("127.0.0.1", 18099, "/p", first), 0);
}

} // namespace
