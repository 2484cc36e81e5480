/*
 * Sets environment variables and an application attribute that the web engine reads at startup, so
 * prepareWebEngine must run before the QApplication is created.
 */
#include "WebEngineSetup.h"

#include "Platform.h"

#include <QCoreApplication>
#include <QtGlobal>

namespace tamvik {

void prepareWebEngine() {
    if (platform::runningAsRoot())
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // Each flag is added only when it is absent, so flags already in the variable are not
    // duplicated.
    for (const char* flag : {"--disable-background-networking", "--disable-component-update", "--no-first-run"}) {
        if (!flags.contains(flag))
            flags += QByteArray(" ") + flag;
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

} // namespace tamvik
