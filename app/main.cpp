#include "TFKelvane.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tamviklabs"));
    QApplication::setApplicationDisplayName(
        QStringLiteral("Tamvik Labs I E-Learning & Hardware Troubleshooting - Schematic"));
    tamvik::TFKelvane window;
    tamvik::FKelvane = &window;
    window.show();
    return app.exec();
}
