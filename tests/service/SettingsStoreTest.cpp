#include "TEncrypt.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using tamvik::TEncrypt;
using tamvik::TSettingsError;

namespace {

class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
    }
    void TearDown() override { QDir::setCurrent(previous); }

    QString configPath() const { return dir.filePath("config"); }
    QByteArray fileText() const {
        QFile f(configPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeFile(const QByteArray& text) {
        QFile f(configPath());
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
    EXPECT_FALSE(QFile::exists(configPath()));
}

TEST_F(SettingsStore, OpensConfigInTheCurrentDirectoryAtCreation) {
    TEncrypt store;
    QTemporaryDir other;
    QDir::setCurrent(other.path());
    store.SaveString("Username", "a@b.c");
    EXPECT_TRUE(QFile::exists(configPath()));
    EXPECT_FALSE(QFile::exists(other.filePath("config")));
    TEncrypt elsewhere;  // another current directory reads another file
    EXPECT_EQ(elsewhere.LoadString("Username"), "");
}

TEST_F(SettingsStore, EachWriteIsOnDiskAtOnceInSectionInifile) {
    TEncrypt store;
    store.Savebool("Remember", true);
    store.SaveString("Username", "student@example.org");
    const QByteArray text = fileText();
    EXPECT_TRUE(text.startsWith("[inifile]")) << text.constData();
    EXPECT_TRUE(text.contains("Remember=1"));
    EXPECT_TRUE(text.contains("Username=student@example.org"));
    TEncrypt reader;
    EXPECT_TRUE(reader.Loadbool("Remember"));
    EXPECT_EQ(reader.LoadString("Username"), "student@example.org");
}

TEST_F(SettingsStore, FileIsPrivateToItsOwner) {
    ::umask(022);
    TEncrypt store;
    store.SaveString("Password", "1h1i1j");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(configPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A file that exists with wider rights is narrowed at the next write.
    ::chmod(QFile::encodeName(configPath()).constData(), 0644);
    store.Savebool("Remember", false);
    ASSERT_EQ(::stat(QFile::encodeName(configPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsStore, BooleansReadAsIntegers) {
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
    store.Savebool("Remember", false);
    TEncrypt reader;
    EXPECT_FALSE(reader.Loadbool("Remember"));
    EXPECT_EQ(reader.LoadString("Username"), "a@b.c");
    EXPECT_EQ(reader.LoadString("Password"), "XyZ0");
}

TEST_F(SettingsStore, ValuesWithSpecialCharactersRoundTrip) {
    TEncrypt store;
    const QString values[] = {"a, b", "semi;colon", "\"quoted\"", "x=y", " padded ", "caf\u00e9"};
    for (const QString& v : values) {
        store.SaveString("Username", v);
        TEncrypt reader;
        EXPECT_EQ(reader.LoadString("Username"), v) << v.toStdString();
    }
}

TEST_F(SettingsStore, FailedWriteThrowsForTheCaller) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root ignores file permissions";
    TEncrypt store;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0500);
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
        EXPECT_TRUE(e.message().contains("config")) << e.what();
    }
}

TEST_F(SettingsStore, OneFailedWriteDoesNotFailTheNextOnes) {
    TEncrypt store;
    ASSERT_TRUE(QDir(dir.path()).mkdir("config"));
    EXPECT_THROW(store.SaveString("Username", "a@b.c"), TSettingsError);
    ASSERT_TRUE(QDir(dir.path()).rmdir("config"));
    EXPECT_NO_THROW(store.Savebool("Remember", true));
    EXPECT_TRUE(TEncrypt().Loadbool("Remember"));
}

TEST_F(SettingsStore, ALineWithoutEqualsSignDoesNotBlockWrites) {
    writeFile("[inifile]\njunk line\nUsername=kept\n");
    TEncrypt store;
    EXPECT_EQ(store.LoadString("Username"), "kept");
    EXPECT_NO_THROW(store.Savebool("Remember", true));
    EXPECT_NO_THROW(store.SaveString("Password", "XyZ0"));
    TEncrypt reader;
    EXPECT_TRUE(reader.Loadbool("Remember"));
    EXPECT_EQ(reader.LoadString("Password"), "XyZ0");
}

TEST(SettingsCipherOnTheStore, EncryptDecryptAndDigitRoutines) {
    QTemporaryDir dir;
    TEncrypt store(dir.filePath("config"), nullptr);
    const QString alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    EXPECT_EQ(store.Encrypt("abc", alphabet, 8), "1h1i1j");
    EXPECT_EQ(store.Decrypt("1h1i1j", alphabet, 8), "abc");
    EXPECT_EQ(store.CharLength(), 62);
    EXPECT_EQ(store.IntToAZ(62), "10");
    EXPECT_EQ(store.AZToInt(" 5"), 5);
}
