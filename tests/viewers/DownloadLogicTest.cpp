// The viewer's download rules, its temporary files, its view memory and the checks a new
// setup passes before anyone is asked to start it.

#include "DownloadLogic.h"
#include "Platform.h"
#include "UpdateCheck.h"
#include "ViewMemory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

using namespace tamvik::download;

TEST(DownloadSpeed, BytesPerSecondAndItsTexts) {
    struct Case {
        qint64 bytes, ms, speed;
        const char* label;
    };
    // Speed is bytes times 1000 over milliseconds, and the label shows whole KB of 1024 bytes:
    // 1048576 bytes in 2000 ms is 524288 B/s, or 512 KB/s; 1000000 B/s is 976 KB/s after
    // truncation; 1023 B/s shows as 0 KB/s.
    const Case cases[] = {
        {1048576, 2000, 524288, "Global speed: 512 KB/s"},
        {0, 0, 0, "Global speed: 0 KB/s"},
        {1000, 0, 1000000, "Global speed: 976 KB/s"}, // the start's own millisecond counts as one
        {1023, 1000, 1023, "Global speed: 0 KB/s"},
        {5000000000LL, 1000, 5000000000LL, "Global speed: 4882812 KB/s"}, // beyond 32 bits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DownloadSpeed(c.bytes, c.ms), c.speed) << c.bytes << " in " << c.ms;
        EXPECT_EQ(SpeedText(DownloadSpeed(c.bytes, c.ms)), QString::fromLatin1(c.label));
    }
    // Speed and both byte counts are shown in KB (1048576 bytes as 1024KB, 2097152 as 2048KB); the
    // runs of spaces are part of the expected text.
    EXPECT_EQ(StatusText(20250501, 524288, 1048576, 2097152),
              QStringLiteral("Download Setup Build 20250501          speed download: 512 KB/s    quenue 1024KB|2048KB"));
}

TEST(DownloadZoomStep, IntegerOrTwentyFive) {
    // Only a whole number is taken as it is; empty text, letters and "12.5" all fall back to 25.
    const std::pair<const char*, int> cases[] = {{"10", 10}, {"25", 25}, {"x", 25}, {"", 25}, {"12.5", 25}, {"40", 40}};
    for (const auto& [text, step] : cases)
        EXPECT_EQ(ZoomStep(QString::fromLatin1(text)), step) << text;
}

TEST(DownloadStatusPhrase, StatusAndReason) {
    // An empty or blank reason is replaced by the standard phrase of a known code; an unknown code
    // such as 599 gives just the number.
    EXPECT_EQ(StatusPhrase(404, QStringLiteral("Not Found")), QStringLiteral("404 Not Found"));
    EXPECT_EQ(StatusPhrase(404, QString()), QStringLiteral("404 Not Found"));
    EXPECT_EQ(StatusPhrase(503, QStringLiteral(" ")), QStringLiteral("503 Service Unavailable"));
    EXPECT_EQ(StatusPhrase(599, QString()), QStringLiteral("599"));
}

TEST(DownloadTempFile, NamesFollowTheClockAndNeverCollide) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDateTime t(QDate(2026, 3, 7), QTime(9, 5, 59));
    // The name is day, month, hour, minute and second followed by ".log": 7 March 09:05:59 gives
    // "0703090559.log".
    EXPECT_EQ(TempFileName(t), QStringLiteral("0703090559.log"));

    // Three downloads within the same second: three files, the later ones a second on.
    QStringList names;
    // While a name is taken, CreateTempFile moves one second on: 09:05:59, then 09:06:00, then
    // 09:06:01.
    for (int i = 0; i < 3; ++i)
        names << CreateTempFile(dir.path(), t);
    EXPECT_EQ(names, QStringList({"0703090559.log", "0703090600.log", "0703090601.log"}));
    for (const QString& n : names) {
        EXPECT_TRUE(tamvik::platform::isTempDownloadName(n)) << n.toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(n)).constData(), &st), 0);
        // Each file is created empty and only its owner may read and write it.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << n.toStdString();
        EXPECT_EQ(st.st_size, 0);
    }

    // The last second of the year goes on into the next day's names.
    const QDateTime newYear(QDate(2026, 12, 31), QTime(23, 59, 59));
    // Taking the 31 December 23:59:59 name forces the next second, 1 January 00:00:00; the year is
    // not part of the name.
    QFile taken(dir.filePath(TempFileName(newYear)));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    EXPECT_EQ(CreateTempFile(dir.path(), newYear), QStringLiteral("0101000000.log"));
}

TEST(DownloadTempFile, FolderThatCannotHoldFiles) {
    QTemporaryDir dir;
    QString error;
    QFile plain(dir.filePath("file"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // A path below a regular file cannot be a folder, so creation returns an empty name and fills
    // in the error; an empty folder path also gives an empty name.
    EXPECT_TRUE(CreateTempFile(dir.filePath("file/sub"), QDateTime::currentDateTime(), &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(CreateTempFile(QString(), QDateTime::currentDateTime(), &error).isEmpty());
}

TEST(DownloadPrivateFile, EmptiesAndRestrictsAnExistingFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("tamviksetup");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old setup");
    f.close();
    // ReadOther is set first, so the test can show that CreatePrivateFile takes it away while
    // emptying the file.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    ASSERT_TRUE(CreatePrivateFile(path));
    EXPECT_EQ(QFileInfo(path).size(), 0);
    EXPECT_FALSE(QFileInfo(path).permissions() & QFile::ReadOther);
}

TEST(ViewMemoryStore, RecallsTheLastViewPerAddress) {
    QTemporaryDir dir;
    // The "sub" folder does not exist yet, so Remember must create it before it can report
    // success.
    ViewMemory memory(dir.filePath("sub/viewmemory.json"));
    EXPECT_FALSE(memory.Recall(QStringLiteral("http://x/a.pdf")));
    ASSERT_TRUE(memory.Remember(QStringLiteral("http://x/a.pdf"), {41, 180.5f, 0}));
    ASSERT_TRUE(memory.Remember(QStringLiteral("http://x/b.pdf"), {2, 100, 3}));
    // A second Remember for the same address replaces the earlier view.
    ASSERT_TRUE(memory.Remember(QStringLiteral("http://x/a.pdf"), {7, 55, 0}));
    // A new ViewMemory on the same file reads what the first one saved, so entries outlive the
    // object.
    const auto a = ViewMemory(memory.fileName()).Recall(QStringLiteral("http://x/a.pdf"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->page, 7);
    EXPECT_FLOAT_EQ(a->zoom, 55);
    const auto b = memory.Recall(QStringLiteral("http://x/b.pdf"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->zoomMode, 3);
    // An empty address recalls nothing.
    EXPECT_FALSE(memory.Recall(QString()));
}

TEST(ViewMemoryStore, KeepsTheMostRecentEntries) {
    QTemporaryDir dir;
    ViewMemory memory(dir.filePath("viewmemory.json"));
    // Entries are dropped oldest first, so kMaxEntries plus five insertions leave doc-0 to doc-4
    // out.
    for (int i = 0; i < ViewMemory::kMaxEntries + 5; ++i)
        ASSERT_TRUE(memory.Remember(QStringLiteral("doc-%1").arg(i), {i, 100, 0}));
    // Using an old entry again keeps it.
    ASSERT_TRUE(memory.Remember(QStringLiteral("doc-5"), {5, 100, 0}));
    // Refreshing doc-5 made it the newest, so adding doc-new drops doc-6, the oldest one left.
    ASSERT_TRUE(memory.Remember(QStringLiteral("doc-new"), {1, 100, 0}));
    EXPECT_FALSE(memory.Recall(QStringLiteral("doc-6")));
    EXPECT_FALSE(memory.Recall(QStringLiteral("doc-0")));
    EXPECT_TRUE(memory.Recall(QStringLiteral("doc-5")));
    EXPECT_TRUE(memory.Recall(QStringLiteral("doc-7")));
    EXPECT_TRUE(memory.Recall(QStringLiteral("doc-new")));
}

TEST(ViewMemoryStore, DamagedFileIsStartedAfresh) {
    QTemporaryDir dir;
    const QString path = dir.filePath("viewmemory.json");
    // The cases are broken JSON, a top level that is not an object, and an entry with a negative
    // page, a text zoom and an unknown zoom mode.
    for (const char* junk : {"{not json", "[1,2]", "{\"documents\":[{\"address\":\"a\",\"page\":-4,\"zoom\":\"x\",\"zoomMode\":9}]}"}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(junk);
        f.close();
        ViewMemory memory(path);
        // A damaged entry may be dropped; if it is still recalled, it must hold the defaults: page
        // 0, zoom 100 and mode 0.
        if (const auto v = memory.Recall(QStringLiteral("a"))) {
            EXPECT_EQ(v->page, 0);
            EXPECT_FLOAT_EQ(v->zoom, 100);
            EXPECT_EQ(v->zoomMode, 0);
        }
        // Remember must still work and replace the damaged file.
        ASSERT_TRUE(memory.Remember(QStringLiteral("b"), {3, 90, 0})) << junk;
        EXPECT_EQ(memory.Recall(QStringLiteral("b"))->page, 3);
    }
}

namespace {

struct KeyPair {
    QByteArray pk, sk;
};

KeyPair makeKeys() {
    // sodium_init returns 1 when libsodium is already initialised, so the check at or above 0
    // allows repeated calls.
    EXPECT_GE(sodium_init(), 0);
    KeyPair k{QByteArray(crypto_sign_PUBLICKEYBYTES, 0), QByteArray(crypto_sign_SECRETKEYBYTES, 0)};
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(k.pk.data()), reinterpret_cast<unsigned char*>(k.sk.data()));
    return k;
}

// Ed25519ph over the bytes, as the service signs.
QByteArray sign(const QByteArray& bytes, const QByteArray& sk) {
    crypto_sign_state st;
    crypto_sign_init(&st);
    crypto_sign_update(&st, reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
    QByteArray sig(crypto_sign_BYTES, 0);
    // nullptr skips reporting the signature length, since it is always crypto_sign_BYTES.
    crypto_sign_final_create(&st, reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(sk.constData()));
    return sig;
}

} // namespace

TEST(UpdateCheck, OnlyThePublishedSetupPasses) {
    QTemporaryDir dir;
    const KeyPair keys = makeKeys();
    const KeyPair other = makeKeys();
    const QByteArray setup = QByteArray("#!/bin/sh\necho setup\n").repeated(5000); // over one read block
    const QString file = dir.filePath("tamviksetup");
    auto write = [&](const QByteArray& bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    // good() describes a correctly published download; each case then changes one thing.
    auto good = [&] {
        UpdateFacts f;
        f.fileName = file;
        f.status = 200;
        f.reason = QStringLiteral("OK");
        f.announcedSize = setup.size();
        f.received = setup.size();
        f.signatureFetched = true;
        f.signature = sign(setup, keys.sk);
        f.publicKey = keys.pk;
        return f;
    };
    QByteArray tampered = setup;
    // One byte inside the body is flipped, so a signature over the original no longer matches.
    tampered[1000] = 'X';

    struct Case {
        const char* name;
        QByteArray onDisk;
        std::function<void(UpdateFacts&)> change;
        const char* reasonStart; // nullptr: accepted
    };
    const std::vector<Case> cases = {
        {"published", setup, [](UpdateFacts&) {}, nullptr},
        {"one byte changed", tampered, [](UpdateFacts&) {}, "The new setup does not carry a valid Tamvik Labs signature"},
        {"signed by another key", setup, [&](UpdateFacts& f) { f.signature = sign(setup, other.sk); },
         "The new setup does not carry a valid Tamvik Labs signature"},
        {"signature of another file", setup, [&](UpdateFacts& f) { f.signature = sign(tampered, keys.sk); },
         "The new setup does not carry a valid Tamvik Labs signature"},
        {"signature cut short", setup, [](UpdateFacts& f) { f.signature.chop(1); },
         "The new setup does not carry a valid Tamvik Labs signature"},
        {"no signature published", setup,
         [](UpdateFacts& f) {
             f.signatureFetched = false;
             f.signatureError = QStringLiteral("404 Not Found");
         },
         "The new setup is not signed by Tamvik Labs (404 Not Found)"},
        {"error page", QByteArray("<html>Not Found</html>"),
         [](UpdateFacts& f) {
             f.status = 404;
             f.reason = QStringLiteral("Not Found");
         },
         "The new setup could not be downloaded: 404 Not Found"},
        {"connection lost", setup.left(100),
         [](UpdateFacts& f) { f.networkError = QStringLiteral("Connection closed"); },
         "The new setup could not be downloaded: Connection closed"},
        {"truncated body", setup.left(100), [](UpdateFacts& f) { f.received = 100; },
         "The new setup arrived incomplete (100 of"},
        {"file changed on disk", setup + "x", [](UpdateFacts&) {}, "The new setup arrived incomplete"},
        {"empty body", QByteArray(), [](UpdateFacts& f) { f.received = 0, f.announcedSize = 0; },
         "The new setup arrived incomplete"},
        {"no key in the program", setup, [](UpdateFacts& f) { f.publicKey.clear(); },
         "The new setup cannot be checked"},
    };
    // The file is rewritten before each check, because CheckUpdate reads the setup from disk; that
    // is how a file that differs from the received size is caught.
    for (const Case& c : cases) {
        write(c.onDisk);
        UpdateFacts f = good();
        c.change(f);
        const UpdateVerdict v = CheckUpdate(f);
        if (!c.reasonStart) {
            EXPECT_TRUE(v.accepted) << c.name << ": " << v.reason.toStdString();
        } else {
            EXPECT_FALSE(v.accepted) << c.name;
            // Only the start is compared, because some reasons go on with more text, such as the
            // byte counts after "100 of".
            EXPECT_TRUE(v.reason.startsWith(QString::fromLatin1(c.reasonStart)))
                << c.name << ": " << v.reason.toStdString();
        }
    }
}

TEST(UpdateCheck, BuiltInKeyIsThirtyTwoBytes) {
    // The key built into the program must have the length the signature check expects.
    EXPECT_EQ(DefaultUpdatePublicKey().size(), kUpdatePublicKeyBytes);
}
