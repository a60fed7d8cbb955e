// Signed updates: keys and signatures made by iot-sign, checked by the box. Without a key
// nothing is checked; with one, only a signature of exactly this image verifies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cloud/cloud_env.h"
#include "support/sandbox.h"
#include "update/signature.h"
#include "support/programs.h"

namespace {

// Makes keys and signatures with the real signing tool and has the box's checks judge them, both
// on bytes in memory and on files. The fixture prepares two key pairs and a signed image, but
// leaves the box without a configured key. A test turns checking on by provisioning a key path,
// and from then on anything but a matching signature must be refused.
std::string sign_tool() { return std::string(IOT_BUILD_DIR) + "/tools/sign/iot-sign"; }

// The order in SetUp matters: the keys must exist before signing, and the image must be on disk
// before the tool reads it. The signature lands beside the image with .sig added to its name.
class Signature : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = box_.root().path();
        ASSERT_EQ(run("keygen " + dir_ + "/secret.key " + dir_ + "/iot/conf/update.pub"), 0);
        ASSERT_EQ(run("keygen " + dir_ + "/other.key " + dir_ + "/other.pub"), 0);
        image_.resize(20000);
        for (size_t i = 0; i < image_.size(); ++i)
            image_[i] = uint8_t(i * 7 + 3);
        write("/iot/conf/K20.hex", image_);
        ASSERT_EQ(run("sign " + dir_ + "/secret.key " + dir_ + "/iot/conf/K20.hex"), 0);
    }
    // Returns 0 when the tool succeeds; its output is discarded.
    int run(const std::string &args) { return system((iot_test::program_command(sign_tool()) + " " + args + " >/dev/null 2>&1").c_str()); }
    // Takes a path as the box sees it and puts the sandbox directory in front. The stream closes
    // within the statement, so the tool or the box can read the file right after.
    void write(const std::string &device_path, const std::vector<uint8_t> &bytes) {
        std::ofstream(dir_ + device_path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                                  std::streamsize(bytes.size()));
    }
    std::vector<uint8_t> read(const std::string &device_path) {
        std::ifstream in(dir_ + device_path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // Takes the path as seen by the box, without the sandbox directory, unlike the paths given to
    // the tool.
    void provision(const char *key_path) { iniSetString(IOT_CFG_SECTION, "UpdateKeyFile", key_path); }

    cloud_test::ConfiguredBox box_;
    std::string dir_;
    std::vector<uint8_t> image_;
};

using update::SigVerdict;

// A missing signature, whether a null pointer or an absent file, is no error as long as no key is
// configured.
TEST_F(Signature, WithoutAKeyNothingIsChecked) {
    EXPECT_FALSE(update::signatures_required());
    EXPECT_EQ(update::check_signature(image_.data(), image_.size(), nullptr, 0, "K20.hex"), SigVerdict::kNotRequired);
    EXPECT_EQ(update::check_file_signature("/iot/conf/K20.hex", "/iot/conf/none.sig"), SigVerdict::kNotRequired);
}

TEST_F(Signature, OnlyTheSignatureOfThisImageVerifies) {
    provision("/iot/conf/update.pub");
    std::vector<uint8_t> sig = read("/iot/conf/K20.hex.sig");
    ASSERT_EQ(sig.size(), update::kSignatureSize);
    EXPECT_EQ(update::check_signature(image_.data(), image_.size(), sig.data(), sig.size(), "K20"), SigVerdict::kGood);
    EXPECT_EQ(update::check_file_signature("/iot/conf/K20.hex", "/iot/conf/K20.hex.sig"), SigVerdict::kGood);

    std::vector<uint8_t> flipped = image_;
    // A single bit in the middle of 20000 bytes is enough to spoil the signature.
    flipped[12345] ^= 0x01;
    std::vector<uint8_t> truncated(image_.begin(), image_.end() - 1);
    // Same length as the real image, so its signature can be told apart by content alone.
    std::vector<uint8_t> other(image_.size(), 0x5A);
    write("/iot/conf/other.bin", other);
    ASSERT_EQ(run("sign " + dir_ + "/secret.key " + dir_ + "/iot/conf/other.bin"), 0);
    std::vector<uint8_t> other_sig = read("/iot/conf/other.bin.sig");
    // The extra argument names the output file, which keeps the good K20.hex.sig from being
    // overwritten.
    ASSERT_EQ(run("sign " + dir_ + "/other.key " + dir_ + "/iot/conf/K20.hex " + dir_ + "/wrongkey.sig"), 0);
    std::vector<uint8_t> wrong_key_sig = read("/wrongkey.sig");

    struct Case {
        const char *name;
        // The rows refer to the vectors above instead of copying them, so those must outlive the
        // loop.
        const std::vector<uint8_t> &data;
        const std::vector<uint8_t> *sig;
    } cases[] = {
        {"a flipped byte", flipped, &sig},
        {"a truncated file", truncated, &sig},
        {"the signature of another image", image_, &other_sig},
        {"a signature by another key", image_, &wrong_key_sig},
        {"no signature", image_, nullptr},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(update::check_signature(c.data.data(), c.data.size(), c.sig ? c.sig->data() : nullptr,
                                          c.sig ? c.sig->size() : 0, c.name),
                  SigVerdict::kRefused)
            << c.name;
    }
    // The beginning of a good signature is not accepted in place of the whole.
    std::vector<uint8_t> short_sig(sig.begin(), sig.begin() + 63);
    EXPECT_EQ(update::check_signature(image_.data(), image_.size(), short_sig.data(), short_sig.size(), "short"),
              SigVerdict::kRefused);
    // With a key configured, the absent file that gave kNotRequired before is now a refusal.
    EXPECT_EQ(update::check_file_signature("/iot/conf/K20.hex", "/iot/conf/missing.sig"), SigVerdict::kRefused);
}

// A configured key that cannot be used must not count as having no key, or damaging the key file
// would turn checking off. The signature used here is a good one, so the refusal comes from the
// key alone.
TEST_F(Signature, AKeyThatCannotBeReadRefusesEverything) {
    std::vector<uint8_t> sig = read("/iot/conf/K20.hex.sig");
    provision("/iot/conf/absent.pub");
    EXPECT_EQ(update::check_signature(image_.data(), image_.size(), sig.data(), sig.size(), "K20"), SigVerdict::kRefused);
    // This file exists but holds 40 identical letters, so reading succeeds and the content has to
    // be rejected.
    write("/iot/conf/garbage.pub", std::vector<uint8_t>(40, 'z'));
    provision("/iot/conf/garbage.pub");
    EXPECT_EQ(update::check_signature(image_.data(), image_.size(), sig.data(), sig.size(), "K20"), SigVerdict::kRefused);
}

} // namespace
