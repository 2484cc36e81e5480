// Publishing a new client setup: the key in the data folder, the served setup and its
// detached signature.

#include "TestSupport.h"
#include "Updates.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tamvik::server;
namespace fs = std::filesystem;

namespace {

// Only the permission bits are returned. A failed stat gives 0, so a missing file fails a check
// against 0600 and reads no uninitialised mode.
unsigned modeOf(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

} // namespace

TEST(UpdatePublishing, KeyIsMadeOnceAndSignaturesVerify) {
    testsupport::TempDir dir;
    const fs::path first = dir.path() / "setup-1.bin";
    // 3 << 20 is 3,145,728 bytes of 'a', followed by a marker that tells this build apart.
    testsupport::writeFile(first, std::string(3 << 20, 'a') + "build 1"); // several read blocks
    const PublishedSetup p1 = publishSetup(dir.path(), first);
    EXPECT_TRUE(p1.keyCreated);
    // The first publish creates the signing key file, readable and writable by its owner only.
    EXPECT_EQ(modeOf(dir.path() / kSigningKeyFileName), 0600u);
    EXPECT_EQ(p1.setup, dir.path() / "download" / "tamviksetup.exe");
    EXPECT_EQ(testsupport::readFile(p1.setup), testsupport::readFile(first));
    const std::string sig1 = testsupport::readFile(p1.signature);
    // The signature file holds 64 raw bytes, and the public key is 64 hex characters, which is 32
    // bytes once decoded.
    EXPECT_EQ(sig1.size(), 64u);
    EXPECT_EQ(p1.publicKeyHex.size(), 64u);
    EXPECT_TRUE(verifyFile(p1.setup, sig1, fromHex(p1.publicKeyHex)));

    // The next build is signed with the same key; the old signature no longer fits.
    const fs::path second = dir.path() / "setup-2.bin";
    // This second build is short and different, so a signature made for the first one cannot match
    // it.
    testsupport::writeFile(second, "build 2");
    const PublishedSetup p2 = publishSetup(dir.path(), second);
    EXPECT_FALSE(p2.keyCreated);
    EXPECT_EQ(p2.publicKeyHex, p1.publicKeyHex);
    EXPECT_TRUE(verifyFile(p2.setup, testsupport::readFile(p2.signature), fromHex(p2.publicKeyHex)));
    // The first signature checked against the new setup's bytes must fail under the same key.
    EXPECT_FALSE(verifyFile(p2.setup, sig1, fromHex(p1.publicKeyHex)));
    EXPECT_FALSE(fs::exists(p2.setup.string() + ".new"));
}

TEST(UpdatePublishing, DemoSetupUsesTheDemoKey) {
    testsupport::TempDir dir;
    // The build number given here has to appear inside the generated shell script.
    const PublishedSetup p = publishDemoSetup(dir.path(), "20990101");
    EXPECT_EQ(p.publicKeyHex, kDemoPublicKeyHex);
    EXPECT_EQ(toHex(publicKeyOfSeed(fromHex(kDemoSigningSeedHex))), kDemoPublicKeyHex);
    const std::string script = testsupport::readFile(p.setup);
    EXPECT_EQ(script.rfind("#!/bin/sh\n", 0), 0u);
    EXPECT_NE(script.find("build 20990101"), std::string::npos);
    EXPECT_TRUE(verifyFile(p.setup, testsupport::readFile(p.signature), fromHex(kDemoPublicKeyHex)));
    EXPECT_FALSE(fs::exists(dir.path() / "demo-setup.sh"));
}

TEST(UpdatePublishing, RefusesWhatItCannotSign) {
    testsupport::TempDir dir;
    // A source file that does not exist is refused before anything is written.
    EXPECT_THROW(publishSetup(dir.path(), dir.path() / "missing.bin"), std::runtime_error);
    testsupport::writeFile(dir.path() / kSigningKeyFileName, "not a key\n");
    testsupport::writeFile(dir.path() / "setup.bin", "x");
    // A key file with unusable content also throws. The check on the next line shows that no setup
    // was placed in download/.
    EXPECT_THROW(publishSetup(dir.path(), dir.path() / "setup.bin"), std::runtime_error);
    EXPECT_FALSE(fs::exists(dir.path() / "download" / "tamviksetup.exe"));
    // Empty text, odd lengths and non-hex characters all decode to an empty result, never to a
    // partial one.
    for (const char* bad : {"", "0", "zz", "abc"})
        EXPECT_TRUE(fromHex(bad).empty()) << bad;
}
