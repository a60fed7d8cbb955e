/*
 * iot-sign: Ed25519 keys and detached signatures for signed updates.
 *
 *   iot-sign keygen SECRET PUBLIC      a key pair: SECRET (64 raw bytes, mode 0600) and PUBLIC
 *                                      (64 hex digits, the box's UpdateKeyFile)
 *   iot-sign sign SECRET FILE [SIG]    the 64-byte signature of FILE into SIG (FILE.sig)
 *   iot-sign verify PUBLIC FILE [SIG]  exit 0 when SIG (FILE.sig) verifies
 */
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool read_file(const std::string &path, std::vector<unsigned char> *out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // Stream buffer iterators copy the bytes as they are; formatted extraction would skip
    // whitespace bytes inside keys and signatures.
    out->assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

bool write_file(const std::string &path, const void *data, size_t len, mode_t mode) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0)
        return false;
    bool ok = write(fd, data, len) == ssize_t(len);
    // close() stands first so the descriptor is released even after a short write, which counts as
    // failure. An error reported at close fails the call too.
    return close(fd) == 0 && ok;
}

// Gives exit status 1 for an operation that failed, apart from the 2 that usage() gives for a
// wrong command line.
int fail(const std::string &what) {
    fprintf(stderr, "iot-sign: %s\n", what.c_str());
    return 1;
}

int usage() {
    fputs("usage: iot-sign keygen SECRET PUBLIC | sign SECRET FILE [SIG] | verify PUBLIC FILE [SIG]\n", stderr);
    return 2;
}

// Takes the hex text that keygen writes, with or without its line end, or the 32 raw bytes. The
// length left after trimming decides which.
bool public_key(const std::string &path, unsigned char key[crypto_sign_PUBLICKEYBYTES]) {
    std::vector<unsigned char> text;
    if (!read_file(path, &text))
        return false;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.size() == crypto_sign_PUBLICKEYBYTES) {
        memcpy(key, text.data(), text.size());
        return true;
    }
    size_t n = 0;
    // With no end pointer, sodium_hex2bin fails unless it consumes all the text. The count then
    // refuses shorter keys: 64 digits give n = 32, while 62 digits decode but give 31.
    return sodium_hex2bin(key, crypto_sign_PUBLICKEYBYTES, reinterpret_cast<const char *>(text.data()), text.size(),
                          nullptr, &n, nullptr) == 0 &&
           n == crypto_sign_PUBLICKEYBYTES;
}

} // namespace

int main(int argc, char **argv) {
    // libsodium must be initialised before its other calls. A repeated initialisation returns 1,
    // so just negative values are errors.
    if (sodium_init() < 0)
        return fail("libsodium cannot start");
    if (argc < 4)
        return usage();
    std::string verb = argv[1];
    if (verb == "keygen" && argc == 4) {
        unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
        crypto_sign_keypair(pk, sk);
        // Room for 64 digits, the newline appended below and the terminating zero: 66 bytes.
        char hex[2 * crypto_sign_PUBLICKEYBYTES + 2];
        sodium_bin2hex(hex, sizeof hex, pk, sizeof pk);
        strcat(hex, "\n");
        // The public key is written only if the secret key was stored. The result is kept in ok so
        // that the secret is wiped from the stack on both outcomes.
        bool ok = write_file(argv[2], sk, sizeof sk, 0600) && write_file(argv[3], hex, strlen(hex), 0644);
        sodium_memzero(sk, sizeof sk);
        return ok ? 0 : fail("cannot write the keys");
    }
    if ((verb == "sign" || verb == "verify") && argc <= 5) {
        std::string file = argv[3], sig_path = argc == 5 ? argv[4] : file + ".sig";
        std::vector<unsigned char> data;
        if (!read_file(file, &data))
            return fail("cannot read " + file);
        unsigned char sig[crypto_sign_BYTES];
        if (verb == "sign") {
            std::vector<unsigned char> sk;
            if (!read_file(argv[2], &sk) || sk.size() != crypto_sign_SECRETKEYBYTES)
                return fail(std::string("no secret key in ") + argv[2]);
            // The length pointer may be null because an Ed25519 detached signature has a fixed
            // size of 64 bytes.
            crypto_sign_detached(sig, nullptr, data.data(), data.size(), sk.data());
            sodium_memzero(sk.data(), sk.size());
            return write_file(sig_path, sig, sizeof sig, 0644) ? 0 : fail("cannot write " + sig_path);
        }
        unsigned char pk[crypto_sign_PUBLICKEYBYTES];
        std::vector<unsigned char> s;
        if (!public_key(argv[2], pk))
            return fail(std::string("no public key in ") + argv[2]);
        // The size must be checked first: the verify call takes no signature length and reads 64
        // bytes.
        if (!read_file(sig_path, &s) || s.size() != crypto_sign_BYTES)
            return fail("no signature in " + sig_path);
        if (crypto_sign_verify_detached(s.data(), data.data(), data.size(), pk) != 0)
            return fail("the signature of " + file + " does not verify");
        puts("good signature");
        return 0;
    }
    return usage();
}
