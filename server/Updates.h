// Publishing a new client setup: the file goes into the folder the service serves under
// /download/, beside it a detached Ed25519 signature (libsodium's multi-part form,
// Ed25519ph) made with the service's signing key, which lives in the data folder.
#pragma once

#include <filesystem>
#include <string>

namespace tamvik::server {

// File names below DIR/download/, as the bootstrap page announces them.
inline constexpr const char* kSetupFileName = "tamviksetup.exe";
inline constexpr const char* kSetupSignatureSuffix = ".sig";
// The signing key: the 32-byte seed in hex, one line, readable by the owner only.
inline constexpr const char* kSigningKeyFileName = "update-signing.key";

// The demo's key pair. It is public (it sits in the source) and serves the demo and the
// tests only: a real deployment lets publish-setup generate its own key.
inline constexpr const char* kDemoSigningSeedHex = "c75436001f5f545c4585d72889fcd21f3d5d622183ad89f3962bbd43b608da5f";
inline constexpr const char* kDemoPublicKeyHex = "9af73a52518101281257e61538e8d5acf0ea62783376f30bd5b2407fcc1bb205";

struct PublishedSetup {
    std::filesystem::path setup;
    std::filesystem::path signature;
    std::string publicKeyHex;
    bool keyCreated = false;
};

// Copies setupFile into DIR/download/ as the published setup and signs it. Creates the
// signing key when the data folder has none. Throws std::runtime_error on failure.
PublishedSetup publishSetup(const std::filesystem::path& dataDir, const std::filesystem::path& setupFile);

// The demo's setup: a small shell program that installs nothing, writes a marker file
// beside itself and prints one line. Uses the demo key unless the folder holds another.
PublishedSetup publishDemoSetup(const std::filesystem::path& dataDir, const std::string& buildNumber);

// The demo setup program's text.
std::string demoSetupScript(const std::string& buildNumber);

// Signature (64 bytes) of a file's bytes with the key of a 32-byte seed.
std::string signFile(const std::filesystem::path& file, const std::string& seed);
bool verifyFile(const std::filesystem::path& file, const std::string& signature, const std::string& publicKey);

// Reads DIR's signing key, making one (random, or from seedHex) when there is none.
std::string loadOrCreateSigningSeed(const std::filesystem::path& dataDir, bool* created = nullptr,
                                    const std::string& seedHex = {});
std::string publicKeyOfSeed(const std::string& seed);

std::string toHex(const std::string& bytes);
std::string fromHex(const std::string& hex); // empty on malformed input

} // namespace tamvik::server
