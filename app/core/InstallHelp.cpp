/*
 * Fills InstallHelp records for the web engine and the video player. When the part is present,
 * only title, text and details are set, so package and installer stay empty. Otherwise the Debian
 * package is named, the details give the apt command, and installer becomes the package's "apt:"
 * address.
 */
#include "InstallHelp.h"

namespace tamvik::shell {

namespace {

QUrl aptAddress(const QString& package) { return QUrl(QStringLiteral("apt:") + package); }

} // namespace

InstallHelp webEngineHelp(const QString& helperPath, bool helperPresent) {
    InstallHelp help;
    help.title = QStringLiteral("Install EDGE");
    if (helperPresent) {
        help.text = QStringLiteral("The web engine that shows the lesson pages is installed.");
        help.details = QStringLiteral("Its helper process is %1.").arg(helperPath);
        return help;
    }
    help.package = QStringLiteral("libqt6webenginecore6-bin");
    help.text = QStringLiteral("The web engine that shows the lesson pages is missing its helper process.");
    help.details = QStringLiteral("%1 was not found. On Debian and Ubuntu it comes with the package %2:\n"
                                  "    sudo apt install %2")
                       .arg(helperPath, help.package);
    // installer is made from package, so in both functions an empty package goes with an empty
    // installer, which the caller reads as nothing missing.
    help.installer = aptAddress(help.package);
    return help;
}

InstallHelp videoPlayerHelp(bool playerStarts) {
    InstallHelp help;
    help.title = QStringLiteral("Install VLC");
    if (playerStarts) {
        help.text = QStringLiteral("The video player (libVLC) is installed and starts.");
        help.details = QStringLiteral("Lesson videos play through it.");
        return help;
    }
    help.package = QStringLiteral("vlc");
    help.text = QStringLiteral("The video player (libVLC with its plugins) does not start.");
    help.details = QStringLiteral("Lesson videos need the packages libvlc5 and vlc-plugin-base; on Debian and Ubuntu "
                                  "the package vlc brings both:\n"
                                  "    sudo apt install vlc");
    help.installer = aptAddress(help.package);
    return help;
}

} // namespace tamvik::shell
