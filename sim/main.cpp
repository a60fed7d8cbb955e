/*
 * iot-sim: the world around a box in a sandbox root.
 *
 *   iot-sim --root DIR [--peers a,b,...]   create the tree, start the peers, serve control
 *   iot-sim --init DIR                      only create the sandbox tree and default files
 *     [--index K] [--broker HOST:PORT]      ... as box K of a fleet (its own IMEI, serial,
 *                                           ICCID and IMSI), dialling the broker HOST:PORT
 *   iot-sim --root DIR --control "LINE"     send one control line to a running world
 *   iot-sim [--root DIR] PEER VERB [ARGS]   the same, words as arguments ("iot-sim app lock",
 *                                           "iot-sim factory run"); the root defaults to
 *                                           $IOT_ROOT, else /tmp/iot-demo
 *
 * An answer of several rows separates them with tabs; each row is printed on its own line.
 * The world stops on SIGINT or SIGTERM.
 */
#include <csignal>
#include <pthread.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "sim/world/box_identity.h"
#include "sim/world/events.h"
#include "sim/world/world.h"

namespace {

int send_control(const std::string &root, const std::string &line) {
    std::string sock = root + "/.sim/control.sock";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", sock.c_str());
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        fprintf(stderr, "iot-sim: no world is running in %s (start one with iot-sim --root %s, or scripts/demo)\n",
                root.c_str(), root.c_str());
        if (fd >= 0)
            close(fd);
        return 2;
    }
    auto read_line = [fd] {
        std::string answer;
        char c;
        while (read(fd, &c, 1) == 1 && c != '\n')
            answer += c;
        return answer;
    };
    /* Relative file names in the line resolve against this program's directory. */
    char cwd[4096];
    std::string out;
    if (getcwd(cwd, sizeof cwd) && !strchr(cwd, '"'))
        out = std::string("world cd \"") + cwd + "\"\n";
    out += line + "\n";
    if (write(fd, out.data(), out.size()) < 0)
        return 2;
    std::string answer = read_line();
    if (out.rfind("world cd ", 0) == 0)
        answer = read_line();
    close(fd);
    for (char &ch : answer)
        if (ch == '\t')
            ch = '\n';
    printf("%s\n", answer.c_str());
    return answer.rfind("OK", 0) == 0 ? 0 : 1;
}

void usage() {
    fprintf(stderr, "usage: iot-sim --root DIR [--peers a,b] | --init DIR [--index K] [--broker HOST:PORT] |"
                    " --root DIR --control LINE | [--root DIR] PEER VERB [ARGS]\n");
}

/* The fleet options of --init: box K's identity and the broker, written into the new tree. */
int init_tree(const std::string &root, const std::string &index, const std::string &broker) {
    uint32_t k = 0;
    std::string host;
    unsigned port = 0;
    if (!index.empty() && !sim::parse_number(index, &k, sim::kMaxBoxIndex)) {
        fprintf(stderr, "iot-sim: --index takes a box number 0..%u, not \"%s\"\n", sim::kMaxBoxIndex, index.c_str());
        return 2;
    }
    if (!broker.empty() && !sim::parse_broker(broker, &host, &port)) {
        fprintf(stderr, "iot-sim: --broker takes HOST:PORT (port 1..65535), not \"%s\"\n", broker.c_str());
        return 2;
    }
    if (!sim::World::create_tree(root)) {
        fprintf(stderr, "iot-sim: cannot create the sandbox tree in %s\n", root.c_str());
        return 1;
    }
    if (!index.empty() && !sim::write_box_identity(root, sim::box_identity(k))) {
        fprintf(stderr, "iot-sim: cannot write the identity of box %u into %s\n", k, root.c_str());
        return 1;
    }
    if (!broker.empty() && !sim::write_box_broker(root, host, port)) {
        fprintf(stderr, "iot-sim: cannot write the broker into %s/iot/conf/iot.ini\n", root.c_str());
        return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char **argv) {
    std::string root, control, peers, index, broker;
    bool init_only = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--root" || a == "--init") && i + 1 < argc) {
            root = argv[++i];
            init_only = init_only || a == "--init";
        } else if (a == "--control" && i + 1 < argc) {
            control = argv[++i];
        } else if (a == "--index" && i + 1 < argc) {
            index = argv[++i];
        } else if (a == "--broker" && i + 1 < argc) {
            broker = argv[++i];
        } else if (a == "--peers" && i + 1 < argc) {
            peers = argv[++i];
        } else if (a.rfind("--", 0) != 0 && control.empty()) {
            for (int j = i; j < argc; ++j)
                control += std::string(j > i ? " " : "") + argv[j];
            break;
        } else {
            usage();
            return 2;
        }
    }
    if (root.empty() && !control.empty()) {
        const char *env = getenv("IOT_ROOT");
        root = env && *env ? env : "/tmp/iot-demo";
    }
    if (root.empty()) {
        usage();
        return 2;
    }
    if (!init_only && (!index.empty() || !broker.empty())) {
        fprintf(stderr, "iot-sim: --index and --broker go with --init\n");
        return 2;
    }
    if (!control.empty())
        return send_control(root, control);
    if (init_only)
        return init_tree(root, index, broker);

    std::vector<std::string> names;
    for (size_t p = 0; !peers.empty() && p != std::string::npos;) {
        size_t c = peers.find(',', p);
        names.push_back(peers.substr(p, c == std::string::npos ? c : c - p));
        p = c == std::string::npos ? c : c + 1;
    }
    /* The stop signals are blocked before any thread exists, so every thread inherits the mask
     * and only the main thread takes them, in sigwait: a signal delivered to a peer's thread
     * would leave the main thread paused for ever. */
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    sim::enable_events(true);
    sim::World world(root);
    if (!world.start(names))
        return 1;
    printf("iot-sim: world running in %s\n", root.c_str());
    fflush(stdout);
    int sig = 0;
    sigwait(&stop_signals, &sig);
    world.stop();
    return 0;
}
