#include "Platform.h"
#include "Style.h"
#include "TFKelvane.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tamviklabs"));
    QApplication::setOrganizationName(QStringLiteral("TamvikLabs"));
    QApplication::setApplicationDisplayName(
        QStringLiteral("Tamvik Labs I E-Learning & Hardware Troubleshooting - Schematic"));
    tamvik::platform::dataFolder();

    QString error;
    if (!tamvik::applyStyle(app, QStringLiteral("Sky"), &error))
        QMessageBox::critical(nullptr, QApplication::applicationDisplayName(), error);

    tamvik::TFKelvane window;
    tamvik::FKelvane = &window;
    window.show();
    return app.exec();
}
