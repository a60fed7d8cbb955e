/*
 * Runs a private PostgreSQL server from a folder for the tests and creates databases on it.
 * start() makes the data folder on first use, launches the server and returns once it takes
 * connections; database() needs that to have happened and returns a URI to connect with. After a
 * stop, start() may be called again and finds the earlier databases in place.
 */
#include "pg_server.h"
#include "text_file.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace dash_test {
namespace {

const std::string kBin = "/usr/lib/postgresql/15/bin/";

/* As root: the words that run a program as the postgres user. */
std::vector<std::string> as_postgres() {
    // PostgreSQL refuses to run as root, so both initdb and the server get these words in front;
    // for other users the list is empty.
    if (geteuid() != 0)
        return {};
    return {"/usr/bin/setpriv", "--reuid=postgres", "--regid=postgres", "--clear-groups", "--"};
}

} // namespace

// Waits for the program to end, with no time limit, and takes anything but exit code 0 as a
// failure, giving the whole log as the reason.
bool PgServer::run(const std::vector<std::string> &argv, const std::string &log, std::string *why) {
    cloud_test::Child c;
    if (!c.start(argv, log)) {
        *why = "cannot start " + argv[0];
        return false;
    }
    int status = 0;
    waitpid(c.pid(), &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *why = log + ": " + read_file(log);
        return false;
    }
    return true;
}

bool PgServer::start(std::string *why) {
    namespace fs = std::filesystem;
    if (!fs::exists(kBin + "postgres")) {
        *why = "no PostgreSQL 15 server at " + kBin + " (Debian package postgresql-15; scripts/bootstrap)";
        return false;
    }
    std::vector<std::string> pre = as_postgres();
    if (!pre.empty() && !getpwnam("postgres")) {
        *why = "running as root and there is no postgres user to run the server as";
        return false;
    }
    fs::create_directories(dir_);
    const std::string data = dir_ + "/data", sock = dir_ + "/sock";
    fs::create_directories(sock);
    if (!pre.empty()) {
        struct passwd *pw = getpwnam("postgres");
        // The postgres user has to create the data folder inside dir_ and the socket file in sock,
        // so both must belong to it.
        for (const std::string &d : {dir_, sock})
            if (chown(d.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
                *why = "cannot hand " + d + " to the postgres user";
                return false;
            }
    }
    std::vector<std::string> initdb = pre;
    // The empty word marks the place of the data folder and is replaced here.
    for (const char *w : {"initdb", "-D", "", "--auth=trust", "--username=postgres", "--encoding=UTF8", "--no-sync"})
        initdb.push_back(std::string(w) == "initdb" ? kBin + "initdb" : std::string(w).empty() ? data : w);
    // initdb writes PG_VERSION and refuses a folder that is not empty, so a restart skips it and
    // keeps the data.
    if (!fs::exists(data + "/PG_VERSION") && !run(initdb, dir_ + "/initdb.log", why))
        return false;
    std::vector<std::string> server = pre;
    // The socket goes into the test's own folder, since the default one may not be writable. With
    // fsync off, a crash of the machine could lose data, which a test database can bear.
    for (const std::string &w : {kBin + "postgres", std::string("-D"), data, std::string("-k"), sock, std::string("-p"),
                                 std::to_string(port_), std::string("-c"), std::string("listen_addresses=127.0.0.1"),
                                 std::string("-c"), std::string("fsync=off")})
        server.push_back(w);
    if (!proc_.start(server, dir_ + "/server.log")) {
        *why = "cannot start the server";
        return false;
    }
    const std::string uri = "postgresql://postgres@127.0.0.1:" + std::to_string(port_) + "/postgres";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (PQping(uri.c_str()) != PQPING_OK) {
        // A server that has exited, say because its port is taken, ends the wait at once instead
        // of after 60 seconds.
        if (!proc_.running() || std::chrono::steady_clock::now() > deadline) {
            *why = "the server did not take connections: " + read_file(dir_ + "/server.log");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The name goes into the SQL without quotes, where PostgreSQL folds it to lower case, while the
// URI keeps it as given: pass a plain lower-case name such as t1234_1.
std::string PgServer::database(const std::string &name, std::string *why) {
    const std::string base = "postgresql://postgres@127.0.0.1:" + std::to_string(port_);
    PGconn *c = PQconnectdb((base + "/postgres").c_str());
    PGresult *r = PQexec(c, ("CREATE DATABASE " + name).c_str());
    // A failed connection ends up here too: PQexec then gives no result, which PQresultStatus
    // reports as a fatal error.
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok)
        *why = PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
    return ok ? base + "/" + name : "";
}

} // namespace dash_test
