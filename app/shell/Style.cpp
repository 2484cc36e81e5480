/*
 * Loads a named style sheet from the compiled-in resources and applies it to the whole
 * application, reporting a missing one through the optional error text.
 */
#include "Style.h"

#include <QApplication>
#include <QFile>

static void initStyleResources() { Q_INIT_RESOURCE(styles); }

namespace tamvik {

bool applyStyle(QApplication& app, const QString& name, QString* error) {
    initStyleResources();
    QFile file(QStringLiteral(":/styles/%1.qss").arg(name));
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("The style \"%1\" is not available").arg(name);
        return false;
    }
    app.setStyleSheet(QString::fromUtf8(file.readAll()));
    return true;
}

} // namespace tamvik
