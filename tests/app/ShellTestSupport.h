// Shared pieces of the main window's tests.
#pragma once

#include "TFKelvane.h"

#include <QLineEdit>
#include <QString>

namespace tamvik::test {

// A configuration with the three bootstrap addresses given, no video player check and no
// forced exit (the test runner must survive the window).
inline TFKelvane::Config shellConfig(const QString& asia, const QString& global, const QString& emergency,
                                     const QString& courseSite, const QString& settingsFile, int timeoutMs) {
    TFKelvane::Config c;
    c.bootstrap = {asia, global, emergency};
    c.courseSite = courseSite;
    c.supportWhatsapp = "http://support.example/wa";
    c.supportFacebook = "http://support.example/fb";
    c.supportYoutube = "http://support.example/yt";
    c.settingsFile = settingsFile;
    c.checkVideoPlayer = false;
    c.forcedExit = false;
    c.requestTimeoutMs = timeoutMs;
    return c;
}

inline void signIn(TFKelvane& w, const QString& user, const QString& password) {
    w.ELUsername->setText(user);
    w.ELPassword->setText(password);
    w.BtnLoginClick();
}

} // namespace tamvik::test
