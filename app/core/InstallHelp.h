// What the sign-in panel's "Install EDGE" and "Install VLC" links tell on Linux: which
// part the program needs, whether it is there, which package provides it, and the
// address under which a desktop's software installer offers that package.
#pragma once

#include <QString>
#include <QUrl>

namespace tamvik::shell {

struct InstallHelp {
    QString title;     // the dialog's title
    QString text;      // the state of the part in one sentence
    QString details;   // which packages provide it and how to install them
    QString package;   // the package to install (empty when nothing is missing)
    QUrl installer;    // "apt:" address of the package for a software installer (empty: none)
};

// The web engine shows the lesson pages; it needs its helper process at helperPath.
InstallHelp webEngineHelp(const QString& helperPath, bool helperPresent);
// The video player is libVLC with its plugins; playerStarts tells whether it starts.
InstallHelp videoPlayerHelp(bool playerStarts);

} // namespace tamvik::shell
