/*
 * Turns the TLS entries of the settings store into a filled option block for the MQTT library, or
 * refuses them with a reason. Reading and checking are separate steps: read_tls_settings only
 * copies text, and tls_prepare tests it. tls_prepare does not look at the on flag, so its caller
 * decides whether TLS applies. The option block holds bare pointers into the TlsFiles object,
 * which must stay unmoved and unchanged while they are in use.
 */
#include "cloud/mqtt_tls.h"

#include <unistd.h>

#include <cstdio>

#include "core/config.h"
#include "core/ini.h"
#include "core/log.h"
#include "platform/host/os/iot_os.h"

namespace cloud {
namespace {

std::string setting(const char *key) {
    char v[INI_LINE_MAX + 1] = {};
    if (!iniGetString(IOT_CFG_SECTION, key, v, sizeof v, nullptr))
        return "";
    return v;
}

/* A readable file below the root, or "" with the reason. */
bool readable(const char *what, const std::string &device_path, std::string *mapped, std::string *why) {
    *mapped = iot_path(device_path);
    if (access(mapped->c_str(), R_OK) == 0)
        return true;
    *why = std::string(what) + " " + device_path + " cannot be read";
    return false;
}

} // namespace

TlsSettings read_tls_settings() {
    TlsSettings s;
    // Just the exact text "1" turns TLS on; "true" or "yes" leaves it off.
    s.on = setting("MqttTls") == "1";
    s.ca_file = setting("MqttTlsCaFile");
    s.cert_file = setting("MqttTlsCertFile");
    s.key_file = setting("MqttTlsKeyFile");
    return s;
}

bool tls_prepare(const TlsSettings &s, TlsFiles *files, MQTTAsync_SSLOptions *ssl, std::string *why) {
    *ssl = MQTTAsync_SSLOptions_initializer;
    *files = TlsFiles{};  // nothing of an earlier connect's settings stays
    if (s.ca_file.empty()) {
        *why = "MqttTls=1 needs MqttTlsCaFile (the CA that signs the broker's certificate)";
        return false;
    }
    if (!readable("CA file", s.ca_file, &files->ca, why))
        return false;
    // Both empty means no client certificate and both set means mutual TLS; exactly one set is
    // refused.
    if (s.cert_file.empty() != s.key_file.empty()) {
        *why = "a client certificate needs both MqttTlsCertFile and MqttTlsKeyFile";
        return false;
    }
    if (!s.cert_file.empty() && (!readable("client certificate", s.cert_file, &files->cert, why) ||
                                 !readable("client key", s.key_file, &files->key, why)))
        return false;
    // The library reads newer members such as ssl_error_cb only if struct_version says they exist.
    ssl->struct_version = 5;
    ssl->trustStore = files->ca.c_str();
    // A null pointer, not an empty path, tells the library that there is no client certificate.
    ssl->keyStore = files->cert.empty() ? nullptr : files->cert.c_str();
    ssl->privateKey = files->key.empty() ? nullptr : files->key.c_str();
    ssl->enableServerCertAuth = 1;  // the broker's chain must verify against the CA
    ssl->verify = 1;                // and its certificate must name the host dialled
    ssl->sslVersion = MQTT_SSL_VERSION_TLS_1_2;
    ssl->disableDefaultTrustStore = 1;  // only the provisioned CA is trusted
    ssl->ssl_error_cb = tls_log_error;
    return true;
}

int tls_log_error(const char *text, size_t len, void *) {
    // The text is taken by length, capped at 400 bytes, and loses its trailing line ends because
    // the formats below add one.
    int n = len > 400 ? 400 : int(len);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r'))
        --n;
    printf("TLS: %.*s\n", n, text);
    mlog(IOT_LOG_ERROR, "TLS: %.*s\n", n, text);
    return 1;
}

} // namespace cloud
