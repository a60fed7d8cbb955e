/*
 * TLS to the broker, off by default. With MqttTls=1 the session dials "ssl://host:port" and
 * checks the broker's certificate against MqttTlsCaFile and its name against the host it
 * dialled; there is no setting that turns either check off. MqttTlsCertFile and
 * MqttTlsKeyFile add a client certificate (mutual TLS). Files are device paths.
 *
 * A TLS setting that cannot be used (no CA file, a certificate without its key, a file that
 * cannot be read) stops the connect with a log line; the session never falls back to plain
 * TCP, and the normal redial schedule tries again.
 */
#pragma once

#include <MQTTAsync.h>

#include <string>

namespace cloud {

struct TlsSettings {
    bool on = false;
    std::string ca_file;    // device path of the CA certificates (PEM)
    std::string cert_file;  // optional client certificate (PEM)
    std::string key_file;   // its private key (PEM), required with cert_file
};

/* The TLS settings of section IotCfg. */
TlsSettings read_tls_settings();

/* The files the library opens, mapped below the sandbox root in host builds. */
struct TlsFiles {
    std::string ca, cert, key;
};

/* Checks the settings and fills ssl (pointing into files, which must outlive the connect).
 * False with the reason in *why when TLS is on but cannot be used. */
bool tls_prepare(const TlsSettings &s, TlsFiles *files, MQTTAsync_SSLOptions *ssl, std::string *why);

/* Paho's TLS error callback: logs the library's reason ("TLS: certificate verify failed"). */
int tls_log_error(const char *text, size_t len, void *context);

} // namespace cloud
