#include "Updates.h"

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace tamvik::server {

namespace {

void needSodium() {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot be initialised");
}

// Writes bytes to path through a temporary file and a rename, so that readers see the
// old file or the new one, never a part.
void writeAtomically(const fs::path& path, const std::string& bytes, mode_t mode) {
    const fs::path tmp = path.string() + ".new";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        throw std::runtime_error("cannot write " + tmp.string() + ": " + std::strerror(errno));
    ::fchmod(fd, mode);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const std::string why = std::strerror(errno);
            ::close(fd);
            fs::remove(tmp);
            throw std::runtime_error("cannot write " + tmp.string() + ": " + why);
        }
        done += size_t(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0)
        throw std::runtime_error("cannot write " + tmp.string() + ": " + std::strerror(errno));
    fs::rename(tmp, path);
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The multi-part signature state over a whole file, read a block at a time.
void signatureStateOf(std::ifstream& in, crypto_sign_state& state) {
    crypto_sign_init(&state);
    std::vector<char> block(1 << 20);
    while (in) {
        in.read(block.data(), std::streamsize(block.size()));
        const auto n = in.gcount();
        if (n > 0)
            crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(block.data()), static_cast<unsigned long long>(n));
    }
}

} // namespace

std::string toHex(const std::string& bytes) {
    std::string out(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    out.pop_back();
    return out;
}

std::string fromHex(const std::string& hex) {
    std::string out(hex.size() / 2, '\0');
    size_t len = 0;
    if (hex.size() % 2 != 0 ||
        sodium_hex2bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), hex.data(), hex.size(), nullptr, &len,
                       nullptr) != 0 ||
        len != out.size())
        return {};
    return out;
}

std::string publicKeyOfSeed(const std::string& seed) {
    needSodium();
    if (seed.size() != crypto_sign_SEEDBYTES)
        throw std::runtime_error("a signing key is 32 bytes");
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(pk, sk, reinterpret_cast<const unsigned char*>(seed.data()));
    sodium_memzero(sk, sizeof sk);
    return std::string(reinterpret_cast<const char*>(pk), sizeof pk);
}

std::string signFile(const fs::path& file, const std::string& seed) {
    needSodium();
    if (seed.size() != crypto_sign_SEEDBYTES)
        throw std::runtime_error("a signing key is 32 bytes");
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(pk, sk, reinterpret_cast<const unsigned char*>(seed.data()));
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    crypto_sign_state state;
    signatureStateOf(in, state);
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_final_create(&state, sig, nullptr, sk);
    sodium_memzero(sk, sizeof sk);
    return std::string(reinterpret_cast<const char*>(sig), sizeof sig);
}

bool verifyFile(const fs::path& file, const std::string& signature, const std::string& publicKey) {
    needSodium();
    if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    crypto_sign_state state;
    signatureStateOf(in, state);
    std::string sig = signature;
    return crypto_sign_final_verify(&state, reinterpret_cast<unsigned char*>(sig.data()),
                                    reinterpret_cast<const unsigned char*>(publicKey.data())) == 0;
}

std::string loadOrCreateSigningSeed(const fs::path& dataDir, bool* created, const std::string& seedHex) {
    needSodium();
    const fs::path keyFile = dataDir / kSigningKeyFileName;
    if (created)
        *created = false;
    std::error_code ec;
    if (fs::exists(keyFile, ec)) {
        std::string text = readAll(keyFile);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
            text.pop_back();
        const std::string seed = fromHex(text);
        if (seed.size() != crypto_sign_SEEDBYTES)
            throw std::runtime_error(keyFile.string() + " does not hold a signing key (64 hexadecimal digits)");
        return seed;
    }
    std::string seed;
    if (!seedHex.empty()) {
        seed = fromHex(seedHex);
    } else {
        seed.resize(crypto_sign_SEEDBYTES);
        randombytes_buf(seed.data(), seed.size());
    }
    if (seed.size() != crypto_sign_SEEDBYTES)
        throw std::runtime_error("a signing key is 64 hexadecimal digits");
    writeAtomically(keyFile, toHex(seed) + "\n", 0600);
    if (created)
        *created = true;
    return seed;
}

PublishedSetup publishSetup(const fs::path& dataDir, const fs::path& setupFile) {
    std::error_code ec;
    if (!fs::is_regular_file(setupFile, ec))
        throw std::runtime_error("no setup file " + setupFile.string());
    PublishedSetup out;
    const std::string seed = loadOrCreateSigningSeed(dataDir, &out.keyCreated);
    fs::create_directories(dataDir / "download");
    out.setup = dataDir / "download" / kSetupFileName;
    out.signature = dataDir / "download" / (std::string(kSetupFileName) + kSetupSignatureSuffix);
    const std::string bytes = readAll(setupFile);
    writeAtomically(out.setup, bytes, 0644);
    writeAtomically(out.signature, signFile(out.setup, seed), 0644);
    out.publicKeyHex = toHex(publicKeyOfSeed(seed));
    return out;
}

std::string demoSetupScript(const std::string& buildNumber) {
    const std::string build = buildNumber.empty() ? std::string("20250414") : buildNumber;
    return "#!/bin/sh\n"
           "# Tamvik Labs demo setup, build " + build + ".\n"
           "# A stand-in for the installer: it installs nothing. It leaves a marker file beside\n"
           "# itself and prints one line, so that the update path can be watched end to end.\n"
           "marker=\"$(dirname \"$0\")/tamviksetup-ran.txt\"\n"
           "line=\"Tamvik Labs demo setup, build " + build + ": started $(date '+%Y-%m-%d %H:%M:%S'); nothing was installed.\"\n"
           "printf '%s\\n' \"$line\" > \"$marker\"\n"
           "printf '%s\\n' \"$line\"\n";
}

PublishedSetup publishDemoSetup(const fs::path& dataDir, const std::string& buildNumber) {
    loadOrCreateSigningSeed(dataDir, nullptr, kDemoSigningSeedHex);
    const fs::path staged = dataDir / "demo-setup.sh";
    writeAtomically(staged, demoSetupScript(buildNumber), 0644);
    PublishedSetup out = publishSetup(dataDir, staged);
    fs::remove(staged);
    return out;
}

} // namespace tamvik::server
