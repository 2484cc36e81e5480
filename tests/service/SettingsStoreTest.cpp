/*
 * Tests the settings store TEncrypt, which keeps Remember, Username and Password in the [inifile]
 * section of a file named "config", and the INI text helpers beneath it. The fixture moves the
 * process into a fresh temporary folder before each test and back afterwards, because a
 * default-built store fixes its file in the current directory when it is created. Each save is
 * written to disk at once, in place and owner-only. A failed write throws TSettingsError without
 * blocking later writes. The final tests check iniValue, iniWithValue and the store's cipher
 * methods directly.
 */
#include "IniText.h"
#include "TEncrypt.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using tamvik::TEncrypt;
using tamvik::TSettingsError;
using tamvik::iniValue;
using tamvik::iniWithValue;

namespace {

class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The current directory is process-wide, so it is saved here for TearDown to restore
        // before other tests run.
        previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
    }
    void TearDown() override { QDir::setCurrent(previous); }

    QString configPath() const { return dir.filePath("config"); }
    QByteArray fileText() const {
        QFile f(configPath());
        // A missing file reads as empty bytes, so the tests can check content without first
        // checking that the file exists.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeFile(const QByteArray& text) {
        QFile f(configPath());
        // Truncate replaces any earlier content completely.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    QTemporaryDir dir;
    QString previous;
};

} // namespace

TEST_F(SettingsStore, FirstStartReadsEmptyAndCreatesNoFile) {
    TEncrypt store;
    EXPECT_EQ(store.Version(), "1.0.5.29");
    EXPECT_FALSE(store.Loadbool("Remember"));
    EXPECT_EQ(store.LoadString("Username"), "");
    EXPECT_EQ(store.LoadString("Password"), "");
    // Reads alone never create the file.
    EXPECT_FALSE(QFile::exists(configPath()));
}

TEST_F(SettingsStore, OpensConfigInTheCurrentDirectoryAtCreation) {
    TEncrypt store;
    QTemporaryDir other;
    // The directory changes after the store exists. The save below must still land in the first
    // folder.
    QDir::setCurrent(other.path());
    store.SaveString("Username", "a@b.c");
    EXPECT_TRUE(QFile::exists(configPath()));
    EXPECT_FALSE(QFile::exists(other.filePath("config")));
    TEncrypt elsewhere;  // another current directory reads another file
    // This store opened other/config, which holds nothing.
    EXPECT_EQ(elsewhere.LoadString("Username"), "");
}

TEST_F(SettingsStore, EachWriteIsOnDiskAtOnceInSectionInifile) {
    TEncrypt store;
    store.Savebool("Remember", true);
    store.SaveString("Username", "student@example.org");
    const QByteArray text = fileText();
    // In a new file, the section header comes first.
    EXPECT_TRUE(text.startsWith("[inifile]")) << text.constData();
    EXPECT_TRUE(text.contains("Remember=1"));
    EXPECT_TRUE(text.contains("Username=student@example.org"));
    // A fresh store reads the values, so they come from the file and not from the writer's memory.
    TEncrypt reader;
    EXPECT_TRUE(reader.Loadbool("Remember"));
    EXPECT_EQ(reader.LoadString("Username"), "student@example.org");
}

TEST_F(SettingsStore, FileIsPrivateToItsOwner) {
    ::umask(022);
    // With umask 022, a plain create would give 0644, yet the store must produce 0600.
    TEncrypt store;
    store.SaveString("Password", "1h1i1j");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(configPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A file that exists with wider rights is narrowed at the next write.
    ::chmod(QFile::encodeName(configPath()).constData(), 0644);
    // Any write narrows a file that was loosened to 0644 back to 0600.
    store.Savebool("Remember", false);
    ASSERT_EQ(::stat(QFile::encodeName(configPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsStore, BooleansReadAsIntegers) {
    // Any non-zero integer reads as true. Text that is not an integer, such as "true" or "yes",
    // and an empty value read as false.
    const struct {
        const char* stored;
        bool value;
    } cases[] = {{"1", true}, {"0", false}, {"yes", false}, {"true", false}, {"2", true}, {"-1", true}, {"", false}};
    // One file per case: within a process the settings layer caches files by name.
    int n = 0;
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString("case%1.ini").arg(++n));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("[inifile]\nRemember=") + c.stored + "\n");
        f.close();
        TEncrypt store(path, nullptr);
        EXPECT_EQ(store.Loadbool("Remember"), c.value) << c.stored;
    }
    // A file with no Remember key reads as false.
    writeFile("[inifile]\nUsername=x\n");
    TEncrypt store;
    EXPECT_FALSE(store.Loadbool("Remember"));
}

TEST_F(SettingsStore, ClearingRememberKeepsTheStoredAccount) {
    {
        TEncrypt store;
        store.SaveString("Username", "a@b.c");
        store.SaveString("Password", "XyZ0");
        store.Savebool("Remember", true);
    }
    TEncrypt store;
    // Only the Remember line changes, and the account lines remain.
    store.Savebool("Remember", false);
    TEncrypt reader;
    EXPECT_FALSE(reader.Loadbool("Remember"));
    EXPECT_EQ(reader.LoadString("Username"), "a@b.c");
    EXPECT_EQ(reader.LoadString("Password"), "XyZ0");
}

TEST_F(SettingsStore, ValuesWithSpecialCharactersRoundTrip) {
    TEncrypt store;
    // Commas, semicolons, quotes, '=', blanks at the edges and non-ASCII text all come back
    // unchanged. The edge blanks survive because the writer quotes them.
    const QString values[] = {"a, b", "semi;colon", "\"quoted\"", "x=y", " padded ", "caf\u00e9"};
    for (const QString& v : values) {
        store.SaveString("Username", v);
        TEncrypt reader;
        EXPECT_EQ(reader.LoadString("Username"), v) << v.toStdString();
    }
}

TEST_F(SettingsStore, FailedWriteThrowsForTheCaller) {
    // The test relies on a folder that refuses new files, which root would ignore.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root ignores file permissions";
    TEncrypt store;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0500);
    // The folder is read-only and config does not exist yet, so the file cannot be created.
    EXPECT_THROW(store.SaveString("Username", "a@b.c"), TSettingsError);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
}

TEST_F(SettingsStore, FailedWriteThrowsWhenTheFileIsADirectory) {
    // Works as root too: "config" exists but cannot be written as a file.
    ASSERT_TRUE(QDir(dir.path()).mkdir("config"));
    TEncrypt store;
    try {
        store.SaveString("Username", "a@b.c");
        FAIL() << "no error";
    } catch (const TSettingsError& e) {
        // The error message names the file that could not be written.
        EXPECT_TRUE(e.message().contains("config")) << e.what();
    }
}

TEST_F(SettingsStore, OneFailedWriteDoesNotFailTheNextOnes) {
    TEncrypt store;
    ASSERT_TRUE(QDir(dir.path()).mkdir("config"));
    // The first write fails. Once the folder is gone, the same store writes again, and a fresh
    // store reads the result.
    EXPECT_THROW(store.SaveString("Username", "a@b.c"), TSettingsError);
    ASSERT_TRUE(QDir(dir.path()).rmdir("config"));
    EXPECT_NO_THROW(store.Savebool("Remember", true));
    EXPECT_TRUE(TEncrypt().Loadbool("Remember"));
}

TEST_F(SettingsStore, ALineWithoutEqualsSignDoesNotBlockWrites) {
    // A line without '=' is skipped on reading and kept around the lines being written.
    writeFile("[inifile]\njunk line\nUsername=kept\n");
    TEncrypt store;
    EXPECT_EQ(store.LoadString("Username"), "kept");
    EXPECT_NO_THROW(store.Savebool("Remember", true));
    EXPECT_NO_THROW(store.SaveString("Password", "XyZ0"));
    TEncrypt reader;
    EXPECT_TRUE(reader.Loadbool("Remember"));
    EXPECT_EQ(reader.LoadString("Password"), "XyZ0");
}

// The file is written where it is, as the platform's INI functions do: no temporary file
// and rename, so hard links keep seeing it and a folder that refuses new files is no
// obstacle when the file itself is writable.
TEST_F(SettingsStore, WritesGoIntoTheFileInPlace) {
    writeFile("[inifile]\nUsername=old\n");
    const QByteArray path = QFile::encodeName(configPath());
    const QByteArray link = QFile::encodeName(dir.filePath("link"));
    // A hard link shares the inode. After the save, the same inode number and the new value read
    // through the link both show the file was rewritten where it stands.
    ASSERT_EQ(::link(path.constData(), link.constData()), 0);
    struct stat before {}, after {};
    ASSERT_EQ(::stat(path.constData(), &before), 0);
    TEncrypt store;
    store.SaveString("Username", "new@b.c");
    ASSERT_EQ(::stat(path.constData(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(TEncrypt(dir.filePath("link"), nullptr).LoadString("Username"), "new@b.c");
    EXPECT_EQ(after.st_mode & 0777, 0600u);

    if (::geteuid() == 0)
        GTEST_SKIP() << "root ignores folder permissions";
    ::chmod(QFile::encodeName(dir.path()).constData(), 0500);
    // Only the folder is read-only now. The existing file can still be written in place.
    EXPECT_NO_THROW(store.Savebool("Remember", true));
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    EXPECT_TRUE(TEncrypt().Loadbool("Remember"));
}

TEST(IniText, ReadsAsThePrivateProfileFunctions) {
    // The cases cover section and key names matched in any case, trimmed values, keys outside the
    // section or before any section, one outer pair of quotes removed, ';' comment lines, a
    // missing final line break and UTF-8 values.
    const struct {
        const char* text;
        const char* key;
        const char* value;
        bool found;
    } cases[] = {
        {"[inifile]\nUsername=a@b.c\n", "Username", "a@b.c", true},
        {"[INIFILE]\r\nusername = a@b.c \r\n", "Username", "a@b.c", true},  // names ignore case, values trimmed
        {"[other]\nUsername=x\n[inifile]\nPassword=p\n", "Username", "", false},
        {"Username=x\n[inifile]\n", "Username", "", false},                  // outside any section
        {"[inifile]\nUsername=\" padded \"\n", "Username", " padded ", true}, // one pair of quotes off
        {"[inifile]\nUsername=\"\"q\"\"\n", "Username", "\"q\"", true},
        {"[inifile]\n;Username=x\nUsername=y\n", "Username", "y", true},     // comment
        {"[inifile]\njunk\nUsername=y", "Username", "y", true},              // no final line break
        {"[inifile]\nUsername=caf\xc3\xa9\n", "Username", "caf\u00e9", true},
        {"", "Username", "", false},
    };
    for (const auto& c : cases) {
        // found starts as the opposite of the expected value, so the check proves iniValue sets it
        // in both cases.
        bool found = !c.found;
        EXPECT_EQ(iniValue(c.text, "inifile", c.key, &found), QString::fromUtf8(c.value)) << c.text;
        EXPECT_EQ(found, c.found) << c.text;
    }
}

TEST(IniText, WritesOneLineAndKeepsTheRest) {
    // The cases cover an empty text that gains the section, a key replaced on its own line with
    // the name written as given, a new key placed before the section's blank lines and in the
    // file's CR LF style, and a missing section appended after a line break is added. Edge blanks
    // are quoted, and CR LF inside a value becomes a blank.
    const struct {
        const char* before;
        const char* value;
        const char* after;
    } cases[] = {
        {"", "1", "[inifile]\nRemember=1\n"},
        {"[inifile]\nRemember=0\nUsername=a\n", "1", "[inifile]\nRemember=1\nUsername=a\n"},
        {"[inifile]\r\nUsername=a\r\n\r\n[other]\r\nk=v\r\n", "1",
         "[inifile]\r\nUsername=a\r\nRemember=1\r\n\r\n[other]\r\nk=v\r\n"},
        {"; kept\n[other]\nk=v", "0", "; kept\n[other]\nk=v\n[inifile]\nRemember=0\n"},
        {"[inifile]\nremember = 1 \n", " x ", "[inifile]\nRemember=\" x \"\n"},
        {"[inifile]\n", "a\r\nb", "[inifile]\nRemember=a b\n"},
    };
    for (const auto& c : cases) {
        const QByteArray out = iniWithValue(c.before, "inifile", "Remember", QString::fromUtf8(c.value));
        EXPECT_EQ(out, QByteArray(c.after)) << c.before;
        // The expected read-back also turns CR LF into a blank, as the writer does.
        QString v = QString::fromUtf8(c.value).replace("\r\n", " ");
        EXPECT_EQ(iniValue(out, "inifile", "Remember"), v) << c.before;
    }
}

TEST(SettingsCipherOnTheStore, EncryptDecryptAndDigitRoutines) {
    QTemporaryDir dir;
    TEncrypt store(dir.filePath("config"), nullptr);
    const QString alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // With key 8 on this 62-character alphabet, "abc" becomes "1h1i1j", with no key numeral in
    // front.
    EXPECT_EQ(store.Encrypt("abc", alphabet, 8), "1h1i1j");
    EXPECT_EQ(store.Decrypt("1h1i1j", alphabet, 8), "abc");
    EXPECT_EQ(store.CharLength(), 62);
    // 62 in base 62 is "10", using the alphabet passed to the last Encrypt or Decrypt.
    EXPECT_EQ(store.IntToAZ(62), "10");
    // Leading blanks are trimmed before the numeral is read.
    EXPECT_EQ(store.AZToInt(" 5"), 5);
}
