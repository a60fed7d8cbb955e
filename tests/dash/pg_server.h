/*
 * A PostgreSQL 15 server of the test's own: initdb into a fresh folder, the server listening
 * on 127.0.0.1 in the test's private network namespace, trust authentication. PostgreSQL will
 * not run as root, so as root it runs as the postgres system user (setpriv).
 */
#pragma once

#include <string>

#include "cloud/bench_peers.h"

namespace dash_test {

class PgServer {
public:
    explicit PgServer(std::string dir, int port = 5432) : dir_(std::move(dir)), port_(port) {}
    ~PgServer() { stop(); }
    /* Creates the cluster (unless it is there: a restart), starts the server and waits until
     * it takes connections; false with the reason in *why. */
    bool start(std::string *why);
    void stop() { proc_.stop(); }
    /* The URI of a fresh database `name` (created on first use). */
    std::string database(const std::string &name, std::string *why);

private:
    bool run(const std::vector<std::string> &argv, const std::string &log, std::string *why);
    std::string dir_;
    int port_;
    cloud_test::Child proc_;
};

} // namespace dash_test
