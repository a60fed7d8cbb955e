/*
 * Shared bench of the update tests: one sandbox root with a simulated modem for the whole
 * binary (the IMEI the jobs need comes from it; the module library keeps its platform clients
 * for the life of the process), the working directory at the root, sleeps that return at
 * once, and a device table whose publish and serial-send slots record what the box sent.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace update_test {

const std::string &root();
/* <root> + device path. */
std::string at(const std::string &device_path);
void write_file(const std::string &device_path, const std::string &content);
std::string read_file(const std::string &device_path);
bool exists(const std::string &device_path);
void remove_path(const std::string &device_path);

struct Sent {
    int link; /* 0 dealer, 1 GD32, 2 BLE/MCU, -1 MQTT */
    std::string topic;
    std::vector<uint8_t> bytes; /* frame, or payload text for MQTT */
};
/* What the box sent since the last call (and forgets it). */
std::vector<Sent> take_sent();

/* Whole file of a path outside the sandbox. */
std::string slurp(const std::string &path);

/* An Ed25519 key pair made with iot-sign below <root>/sign, its public key provisioned as
 * UpdateKeyFile while the object lives. */
class SigningKey {
public:
    SigningKey();
    ~SigningKey();
    SigningKey(const SigningKey &) = delete;
    SigningKey &operator=(const SigningKey &) = delete;
    bool ok() const { return ok_; }
    /* Signs the file at path (outside the sandbox) into sig_path, path + ".sig" when empty. */
    bool sign_file(const std::string &path, const std::string &sig_path = "") const;
    /* The 64-byte signature of content ("" when iot-sign failed). */
    std::string signature_of(const std::string &content) const;

private:
    bool ok_ = false;
};

} // namespace update_test
