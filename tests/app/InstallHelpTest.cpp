// What the install links tell: a missing part names its package and an installer address;
// a part that is there asks for nothing.
#include "InstallHelp.h"

#include <gtest/gtest.h>

using namespace tamvik::shell;

namespace {

struct Case {
    const char* name;
    InstallHelp help;
    bool missing;
    const char* mentions;  // what the details must name
};

} // namespace

TEST(InstallHelp, MissingPartsNameTheirPackageAndInstallerAddress) {
    const Case cases[] = {
        {"web engine missing", webEngineHelp("/usr/lib/qt6/libexec/QtWebEngineProcess", false), true,
         "libqt6webenginecore6-bin"},
        {"web engine present", webEngineHelp("/usr/lib/qt6/libexec/QtWebEngineProcess", true), false,
         "/usr/lib/qt6/libexec/QtWebEngineProcess"},
        {"video player missing", videoPlayerHelp(false), true, "vlc-plugin-base"},
        {"video player present", videoPlayerHelp(true), false, "videos"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.help.title.isEmpty());
        EXPECT_FALSE(c.help.text.isEmpty());
        EXPECT_TRUE(c.help.details.contains(QString::fromUtf8(c.mentions))) << c.help.details.toStdString();
        EXPECT_EQ(c.help.package.isEmpty(), !c.missing);
        EXPECT_EQ(c.help.installer.isEmpty(), !c.missing);
        if (c.missing) {
            EXPECT_EQ(c.help.installer.scheme(), "apt");
            EXPECT_EQ(c.help.installer.path(), c.help.package);
            EXPECT_TRUE(c.help.details.contains("sudo apt install " + c.help.package));
        }
    }
}
