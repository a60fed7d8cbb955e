// TLS to the broker against a real mosquitto TLS listener with certificates made here by
// openssl: a good server certificate connects; a wrong CA, an expired certificate, a wrong
// host name and a missing client certificate (mutual TLS) are refused with a log line, and the
// session keeps its normal redial schedule. Without TLS settings the session stays plain TCP.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "bench_peers.h"
#include "box/device_table.h"
#include "cellular/identity.h"
#include "cellular/lte.h"
#include "cloud/mqtt_session.h"
#include "cloud_env.h"
#include "session_bench.h"
#include "console_client.h"
#include "lib/zt_common_api/zt_common_api.h"
#include "platform/host/os/iot_os.h"
#include "sim/world/world.h"
#include "support/namespace.h"

namespace {


/* Runs openssl in dir; true on success. */
bool openssl(const std::string &dir, const std::string &args) {
    std::string cmd = "cd '" + dir + "' && openssl " + args + " >>openssl.log 2>&1";
    return system(cmd.c_str()) == 0;
}

/* A CA, server certificates for 127.0.0.1 (good, expired, another name), a second CA and a
 * client certificate, all below dir/pki. */
bool make_pki(const std::string &dir) {
    std::string pki = dir + "/pki";
    if (system(("mkdir -p '" + pki + "/db/certs' && touch '" + pki + "/db/index.txt' && echo 1000 > '" + pki +
                "/db/serial'")
                   .c_str()) != 0)
        return false;
    std::ofstream(pki + "/ca.cnf") << "[ca]\ndefault_ca=bench\n[bench]\ndir=db\ndatabase=db/index.txt\n"
                                      "new_certs_dir=db/certs\nserial=db/serial\ndefault_md=sha256\n"
                                      "policy=any\ncopy_extensions=copy\nunique_subject=no\n[any]\ncommonName=supplied\n";
    const char *key = "req -newkey rsa:2048 -nodes -keyout ";
    auto req = [&](const std::string &name, const std::string &cn, const std::string &san) {
        return openssl(pki, std::string(key) + name + ".key -out " + name + ".csr -subj /CN=" + cn +
                                (san.empty() ? "" : " -addext subjectAltName=" + san));
    };
    auto sign = [&](const std::string &name, const std::string &ca, const std::string &dates) {
        return openssl(pki, "ca -batch -config ca.cnf -cert " + ca + ".crt -keyfile " + ca + ".key -in " + name +
                                ".csr -out " + name + ".crt " + dates);
    };
    const std::string valid = "-days 30";
    return openssl(pki, std::string(key) + "ca.key -x509 -days 30 -out ca.crt -subj /CN=bench-ca") &&
           openssl(pki, std::string(key) + "other-ca.key -x509 -days 30 -out other-ca.crt -subj /CN=other-ca") &&
           req("server", "bench-broker", "IP:127.0.0.1") && sign("server", "ca", valid) &&
           req("expired", "bench-broker", "IP:127.0.0.1") &&
           sign("expired", "ca", "-startdate 20200101000000Z -enddate 20200102000000Z") &&
           req("wrongname", "broker.example", "DNS:broker.example") && sign("wrongname", "ca", valid) &&
           req("named", "broker.test", "DNS:broker.test") && sign("named", "ca", valid) &&
           req("client", "866123456789012", "") && sign("client", "ca", valid);
}

class Tls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!iot_test::in_private_network())
            return;
        bench_ = new cloud_test::SessionBench("WorkingMode=1\n");
        iniSetString(IOT_CFG_SECTION, "MqttPort", "8883");
        ready_ = bench_->ready() && make_pki(bench_->root().path() + "/iot/conf");
    }
    static void TearDownTestSuite() { delete bench_; }
    static bool data_call_up() { return cloud_test::SessionBench::data_call_up(); }
    void SetUp() override {
        ASSERT_TRUE(ready_) << "needs a private network, mosquitto, openssl and the simulated modem";
        free_mqtt();
        ASSERT_TRUE(data_call_up());
        cloud::session_reset_counters();
    }
    void TearDown() override {
        free_mqtt();
        broker_.reset();
    }
    /* A TLS listener on 8883 with the given server certificate; client_certs asks for one. */
    bool broker(const std::string &cert, bool client_certs = false) {
        std::string pki = bench_->root().path() + "/iot/conf/pki/";
        std::string extra = "cafile " + pki + "ca.crt\ncertfile " + pki + cert + ".crt\nkeyfile " + pki + cert +
                            ".key\n" + (client_certs ? "require_certificate true\n" : "");
        broker_ = std::make_unique<cloud_test::Broker>(bench_->root().path(), 8883, extra);
        return broker_->start();
    }
    static void settings(const std::string &tls, const std::string &ca, const std::string &cert = "",
                         const std::string &key = "") {
        iniSetString(IOT_CFG_SECTION, "MqttTls", tls.c_str());
        iniSetString(IOT_CFG_SECTION, "MqttTlsCaFile", ca.c_str());
        iniSetString(IOT_CFG_SECTION, "MqttTlsCertFile", cert.c_str());
        iniSetString(IOT_CFG_SECTION, "MqttTlsKeyFile", key.c_str());
    }
    /* Supervision passes for up to max_ms; true as soon as one reports a healthy session. */
    static bool healthy_within(int max_ms) {
        for (int waited = 0; waited < max_ms; waited += 25) {
            if (check_mqqt_connected() == 0 && get_mqqt_connected() == 1)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    /* What the box prints while a tap is open: its console, where its log lines also go on
     * the bench. Standard output goes to a file that the test reads as it grows. */
    struct StdoutTap {
        std::string path;
        int saved = -1;
        explicit StdoutTap(const std::string &file) : path(file) {
            fflush(stdout);
            saved = dup(1);
            int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            close(fd);
        }
        ~StdoutTap() {
            fflush(stdout);
            dup2(saved, 1);
            close(saved);
        }
        std::string text() const {
            fflush(stdout);
            std::ifstream in(path);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }
    };
    /* Supervision passes of a refused connection until the box has logged why and dialled
     * again: never healthy, and the failure brings the next redial. */
    /* dials: whether each attempt creates a client (a TLS failure) or stops before it (a
     * setting that cannot be used, logged at every attempt). */
    static void expect_refused(const std::string &why, bool dials = true) {
        ASSERT_TRUE(data_call_up());
        cloud::session_reset_counters();
        const int before = cloud::session_clients_created();
        bool healthy = false, said = false, again = false;
        std::string console;
        {
            StdoutTap tap(bench_->root().path() + "/console.txt");
            for (int waited = 0; waited < 15000 && !healthy && !(said && again); waited += 25) {
                healthy = check_mqqt_connected() == 0 && get_mqqt_connected() == 1;
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
                std::string text = tap.text();
                size_t first = text.find(why);
                said = first != std::string::npos;
                again = dials ? cloud::session_clients_created() >= before + 2
                              : said && text.find(why, first + why.size()) != std::string::npos;
            }
            console = tap.text();
        }
        EXPECT_FALSE(healthy);
        EXPECT_TRUE(said) << "the console does not say \"" << why << "\":\n" << console.substr(0, 3000);
        EXPECT_TRUE(again) << "no redial followed the refusal";
    }
    static cloud_test::SessionBench *bench_;
    static bool ready_;
    std::unique_ptr<cloud_test::Broker> broker_;
};
cloud_test::SessionBench *Tls::bench_ = nullptr;
bool Tls::ready_ = false;

TEST_F(Tls, GoodServerCertificateConnects) {
    ASSERT_TRUE(broker("server"));
    settings("1", "/iot/conf/pki/ca.crt");
    EXPECT_TRUE(healthy_within(10000));
    EXPECT_EQ(opencpu_mqtt_post("cv/test/topic", "0102", 4), 1);

    // The cloud console speaks TLS too, with the same checks.
    std::string pki = bench_->root().path() + "/iot/conf/pki/";
    console::BrokerOptions o;
    o.port = 8883;
    o.ca_file = pki + "ca.crt";
    std::string err;
    console::Client good;
    EXPECT_TRUE(good.connect(o, &err)) << err;
    o.ca_file = pki + "other-ca.crt";
    console::Client refused;
    EXPECT_FALSE(refused.connect(o, &err));
}

TEST_F(Tls, MutualTlsWithTheClientCertificateConnects) {
    ASSERT_TRUE(broker("server", true));
    settings("1", "/iot/conf/pki/ca.crt", "/iot/conf/pki/client.crt", "/iot/conf/pki/client.key");
    EXPECT_TRUE(healthy_within(10000));
}

struct Refusal {
    const char *name, *server_cert, *ca;
    bool client_certs;
    const char *log;  // what the log line says
};

TEST_F(Tls, BadCertificatesAreRefusedWithALogLineAndTheRedialsGoOn) {
    const Refusal cases[] = {
        {"wrong CA", "server", "/iot/conf/pki/other-ca.crt", false, "certificate verify failed"},
        {"expired", "expired", "/iot/conf/pki/ca.crt", false, "certificate verify failed"},
        {"wrong host name", "wrongname", "/iot/conf/pki/ca.crt", false, "MQTT connect failed"},
        {"no client certificate", "server", "/iot/conf/pki/ca.crt", true, "MQTT connect failed"},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.name);
        free_mqtt();
        cloud::session_reset_counters();
        ASSERT_TRUE(broker(c.server_cert, c.client_certs));
        settings("1", c.ca);
        expect_refused(c.log);
        if (HasFailure())
            std::cerr << bench_->root().read("/mosquitto-8883.log");
        free_mqtt();
        broker_.reset();
    }
}

/* A broker named in the sandbox's hosts: the box dials the name (which the machine cannot
 * resolve) and checks the certificate against that name, not the address it found. */
TEST_F(Tls, TheCertificateIsCheckedAgainstTheNameDialled) {
    bench_->root().write("/etc/hosts", "127.0.0.1 broker.test\n");
    cloud_test::ScopedSetting host("MqttHost", "broker.test", "127.0.0.1");
    ASSERT_TRUE(broker("named"));
    settings("1", "/iot/conf/pki/ca.crt");
    EXPECT_TRUE(healthy_within(10000)) << "a certificate for broker.test";
    free_mqtt();
    broker_.reset();
    // The certificate of 127.0.0.1 (the address broker.test stands for) is not one for the name.
    ASSERT_TRUE(broker("server"));
    expect_refused("MQTT connect failed");
}

TEST_F(Tls, UnusableSettingsNeverFallBackToPlainTcp) {
    // A plain listener on the TLS port: a session that fell back to TCP would get through.
    broker_ = std::make_unique<cloud_test::Broker>(bench_->root().path(), 8883);
    ASSERT_TRUE(broker_->start());
    settings("1", "");
    expect_refused("MqttTls=1 needs MqttTlsCaFile", false);
    settings("1", "/iot/conf/pki/missing.crt");
    expect_refused("CA file /iot/conf/pki/missing.crt cannot be read", false);
    settings("1", "/iot/conf/pki/ca.crt", "/iot/conf/pki/client.crt", "");
    expect_refused("needs both MqttTlsCertFile and MqttTlsKeyFile", false);
    // Off: the plain listener takes the session.
    settings("0", "");
    ASSERT_TRUE(data_call_up());
    cloud::session_reset_counters();
    EXPECT_TRUE(healthy_within(10000));
}

} // namespace
