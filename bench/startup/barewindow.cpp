// A bare Qt window of the sign-in panel's size and kind (borderless, 410 x 502, centred):
// the start-up benchmark's yardstick for what any Qt program needs to get a window on screen.
#include <QApplication>
#include <QScreen>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle(QStringLiteral("Tamvik bare window"));
    w.setWindowFlag(Qt::FramelessWindowHint);
    w.setFixedSize(410, 502);
    if (QScreen* s = QGuiApplication::primaryScreen())
        w.move(s->availableGeometry().center() - QPoint(205, 251));
    w.show();
    return app.exec();
}
