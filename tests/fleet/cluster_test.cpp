/* A fleet on a broker cluster: one RabbitMQ node of three is killed under twenty boxes (the
 * scenario is tests/fleet/node_kill.sh, run by scripts/fleet once the fleet is connected). */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ClusterNodeKill, EveryBoxComesBackAndAnswersAfterANodeDies) {
    for (const char *prog : {"/usr/lib/rabbitmq/bin/rabbitmq-server", "/usr/sbin/haproxy", "/usr/sbin/mosquitto"})
        ASSERT_EQ(access(prog, X_OK), 0) << prog << " is missing: scripts/bootstrap installs it";
    char dir[] = "/tmp/iot-flt-XXXXXX";  // short: the boxes' Unix socket paths must fit 108 bytes
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string out = std::string(dir) + ".log";
    std::string cmd = std::string("BUILD_DIR='") + IOT_BUILD_DIR + "' timeout 600 bash '" + IOT_SOURCE_DIR +
                      "/scripts/fleet' 20 --cluster --dir '" + dir + "' --then '" + IOT_SOURCE_DIR +
                      "/tests/fleet/node_kill.sh' > '" + out + "' 2>&1";
    int rc = system(cmd.c_str());
    std::string log = read_file(out);
    EXPECT_EQ(rc, 0) << log;
    EXPECT_NE(log.find("node-kill: PASS"), std::string::npos) << log;
    EXPECT_NE(log.find("boxes connected:       20 of 20"), std::string::npos) << log;
    std::remove(out.c_str());
    std::string rm = std::string("rm -rf '") + dir + "'";
    EXPECT_EQ(system(rm.c_str()), 0);
}

} // namespace
