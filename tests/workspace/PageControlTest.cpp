// The lesson strip: tab faces, the close button driven with real mouse events, closing
// and the page that becomes active afterwards.
#include "TCloseTabSheet.h"
#include "TPageControl.h"

#include <QApplication>
#include <QImage>
#include <QLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>

using namespace tamvik::workspace;

namespace {

const QColor kRed(255, 0, 0), kGray(128, 128, 128), kAqua(0, 255, 255);

// Sends one mouse event to the strip, as the window system would.
void mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, const QPoint& pos) {
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
void press(QWidget* w, const QPoint& p, Qt::MouseButton b = Qt::LeftButton) {
    mouse(w, QEvent::MouseButtonPress, b, b, p);
}
void moveHeld(QWidget* w, const QPoint& p) { mouse(w, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, p); }
void release(QWidget* w, const QPoint& p, Qt::MouseButton b = Qt::LeftButton) {
    mouse(w, QEvent::MouseButtonRelease, b, Qt::NoButton, p);
}
void leave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

// A strip as the main window has it: HOME and VIDEO, then lesson pages, each with a
// viewer stand-in on it.
struct Strip {
    TPageControl pc;
    QWidget* home = new QWidget;
    QWidget* video = new QWidget;
    QList<QPointer<TCloseTabSheet>> sheets;
    QList<QPointer<QWidget>> viewers;
    QStringList closed;

    explicit Strip(int lessons) {
        pc.resize(1000, 300);
        pc.addTab(home, "          HOME");
        pc.addTab(video, "VIDEO");
        for (int i = 0; i < lessons; ++i) {
            auto* sheet = pc.openLessonTab(QString("TamvikLabs%1").arg(i), QString("Lesson %1.pdf").arg(i),
                                           i % 2 ? kGray : kRed,
                                           [this](TCloseTabSheet* s) { closed << s->objectName(); });
            auto* viewer = new QWidget(sheet);
            sheet->layout()->addWidget(viewer);
            sheets << sheet;
            viewers << viewer;
        }
        pc.show();
        draw();
    }
    // Paints the strip, which places the close buttons.
    QImage draw() { return pc.strip()->grab().toImage(); }
    QWidget* strip() { return pc.strip(); }
    QPoint closeCentre(int lesson) { return sheets[lesson]->FCloseButtonRect.center(); }
    QRect closeRect(int lesson) { return sheets[lesson]->FCloseButtonRect; }
    QColor faceAt(const QImage& image, int index) {
        const QRect r = pc.strip()->tabRect(index);
        const qreal dpr = image.devicePixelRatio();
        return image.pixelColor(QPoint(r.left() + 3, r.bottom() - 2) * dpr);
    }
};

} // namespace

class PageControlTest : public QObject {
    Q_OBJECT

private slots:
    void init() { qApp->setStyleSheet(QString()); }

    void facesAndCloseButtons() {
        Strip s(2);
        const QImage image = s.draw();
        const struct {
            int index;
            QColor face;
            bool closable;
        } cases[] = {{0, kAqua, false}, {1, kAqua, false}, {2, kRed, true}, {3, kGray, true}};
        for (const auto& c : cases) {
            QCOMPARE(s.pc.strip()->tabRect(c.index).width(), 179);
            QCOMPARE(s.faceAt(image, c.index), c.face);
            QCOMPARE(qobject_cast<TCloseTabSheet*>(s.pc.widget(c.index)) != nullptr, c.closable);
        }
        // Each close button sits inside its own tab, at its right end.
        for (int i = 0; i < 2; ++i) {
            const QRect tab = s.pc.strip()->tabRect(2 + i);
            QVERIFY(tab.contains(s.closeRect(i)));
            QCOMPARE(s.closeRect(i).left() + s.closeRect(i).width(), tab.left() + tab.width() - 5);
        }
        // A new sheet without a colour of its own is orange.
        TCloseTabSheet plain;
        QCOMPARE(plain.tbColor(), QColor(255, 134, 13));
        QVERIFY(plain.FCloseButtonRect.isNull());
    }

    void aTabNeverDrawnHasNoCloseButton() {
        TPageControl pc;
        pc.addTab(new QWidget, "HOME");
        pc.addTab(new QWidget, "VIDEO");
        auto* sheet = pc.openLessonTab("TamvikLabs1", "Never drawn", kRed, {});
        QVERIFY(sheet->FCloseButtonRect.isNull());
        for (const QPoint p : {QPoint(0, 0), QPoint(5, 5), QPoint(400, 10), QPoint(520, 12)}) {
            press(pc.strip(), p);
            QCOMPARE(pc.closeButtonMouseDownTab(), nullptr);
            release(pc.strip(), p);
        }
        QCOMPARE(pc.count(), 3);
    }

    void pressDragOffAndBackThenReleaseCloses() {
        Strip s(2);
        s.pc.setCurrentIndex(0);
        const QPoint on = s.closeCentre(0), off = on + QPoint(0, 60);
        press(s.strip(), on);
        QCOMPARE(s.pc.closeButtonMouseDownTab(), s.sheets[0].data());
        QVERIFY(s.pc.closeButtonShowPushed());
        // A press on a close button does not switch tabs.
        QCOMPARE(s.pc.currentIndex(), 0);
        moveHeld(s.strip(), off);
        QVERIFY(!s.pc.closeButtonShowPushed());
        QCOMPARE(s.pc.closeButtonMouseDownTab(), s.sheets[0].data());
        moveHeld(s.strip(), on);
        QVERIFY(s.pc.closeButtonShowPushed());
        release(s.strip(), on);
        QVERIFY(s.sheets[0].isNull());
        QVERIFY(s.viewers[0].isNull());  // the viewer went with its tab
        QCOMPARE(s.closed, QStringList{"TamvikLabs0"});
        QCOMPARE(s.pc.count(), 3);
        QCOMPARE(s.pc.closeButtonMouseDownTab(), nullptr);
        QCOMPARE(s.pc.currentIndex(), 0);  // an inactive tab closed: the active one stays
    }

    void releaseOffTheButtonKeepsTheTabArmed() {
        Strip s(2);
        const QPoint on = s.closeCentre(1), off = on + QPoint(-80, 0);
        press(s.strip(), on);
        moveHeld(s.strip(), off);
        release(s.strip(), off);
        QVERIFY(!s.sheets[1].isNull());
        QVERIFY(!s.pc.closeButtonShowPushed());
        QCOMPARE(s.pc.closeButtonMouseDownTab(), s.sheets[1].data());
        // A press that hits no close button leaves the armed tab; a release over its
        // button then closes it.
        const QPoint body = s.pc.strip()->tabRect(0).center();
        press(s.strip(), body);
        QCOMPARE(s.pc.closeButtonMouseDownTab(), s.sheets[1].data());
        release(s.strip(), on);
        QVERIFY(s.sheets[1].isNull());
        QCOMPARE(s.closed, QStringList{"TamvikLabs1"});
    }

    void leavingTheStripDropsThePressedLook() {
        Strip s(1);
        const QPoint on = s.closeCentre(0);
        press(s.strip(), on);
        QVERIFY(s.pc.closeButtonShowPushed());
        leave(s.strip());
        QVERIFY(!s.pc.closeButtonShowPushed());
        QCOMPARE(s.pc.closeButtonMouseDownTab(), s.sheets[0].data());
        // Back in with the button still held: pressed again on the next move.
        moveHeld(s.strip(), on);
        QVERIFY(s.pc.closeButtonShowPushed());
        // A move without the left button changes nothing.
        mouse(s.strip(), QEvent::MouseMove, Qt::NoButton, Qt::NoButton, on + QPoint(0, 60));
        QVERIFY(s.pc.closeButtonShowPushed());
        release(s.strip(), on);
        QVERIFY(s.sheets[0].isNull());
    }

    void otherButtonsDoNothing() {
        Strip s(1);
        const QPoint on = s.closeCentre(0);
        for (Qt::MouseButton b : {Qt::RightButton, Qt::MiddleButton}) {
            press(s.strip(), on, b);
            QCOMPARE(s.pc.closeButtonMouseDownTab(), nullptr);
            QVERIFY(!s.pc.closeButtonShowPushed());
            release(s.strip(), on, b);
            QVERIFY(!s.sheets[0].isNull());
        }
        // Armed by the left button, a right release does not close either.
        press(s.strip(), on);
        release(s.strip(), on, Qt::RightButton);
        QVERIFY(!s.sheets[0].isNull());
        QCOMPARE(s.pc.closeButtonMouseDownTab(), s.sheets[0].data());
    }

    void activePageAfterAClose() {
        // Pages: 0 HOME, 1 VIDEO, then the lessons from 2 on. "next" is the page that is
        // active afterwards, counted before the close.
        const struct {
            const char* what;
            int lessons, active, closed, next, activeAfter;
        } cases[] = {
            {"active last: the first page", 3, 4, 2, 0, 0},
            {"active in the middle: its right neighbour", 3, 3, 1, 4, 3},
            {"active first lesson: its right neighbour", 3, 2, 0, 3, 2},
            {"inactive before the active one", 3, 4, 0, 4, 3},
            {"inactive after the active one", 3, 1, 2, 1, 1},
            {"the only lesson, active", 1, 2, 0, 0, 0},
        };
        for (const auto& c : cases) {
            Strip s(c.lessons);
            s.pc.setCurrentIndex(c.active);
            QWidget* expected = s.pc.widget(c.next);
            s.draw();
            const QPoint on = s.closeCentre(c.closed);
            press(s.strip(), on);
            release(s.strip(), on);
            QVERIFY2(s.sheets[c.closed].isNull(), c.what);
            QVERIFY2(s.pc.currentWidget() == expected, c.what);
            QCOMPARE(s.pc.currentIndex(), c.activeAfter);
        }
    }

    void styledCloseButtonIsOnePixelWider() {
        Strip classic(1);
        const QRect plain = classic.closeRect(0);
        qApp->setStyleSheet("QTabWidget::pane { border: 1px solid #9cc3e0; }");
        Strip styled(1);
        QVERIFY(styled.pc.visualStyleEnabled());
        const QRect wide = styled.closeRect(0);
        QCOMPARE(wide.width(), plain.width() + 1);
        QCOMPARE(wide.left(), plain.left() - 1);
        QCOMPARE(wide.right(), plain.right());
        qApp->setStyleSheet(QString());
    }

    void pressedButtonLooksPressed() {
        for (const bool styled : {false, true}) {
            qApp->setStyleSheet(styled ? "QTabWidget::pane { border: 1px solid #9cc3e0; }" : "");
            Strip s(1);
            const QRect r = s.closeRect(0);
            const QImage normal = s.draw().copy(r);
            press(s.strip(), r.center());
            const QImage pushed = s.draw().copy(r);
            QVERIFY2(normal != pushed, styled ? "styled" : "classic");
            moveHeld(s.strip(), r.center() + QPoint(0, 60));
            QCOMPARE(s.draw().copy(r), normal);
        }
        qApp->setStyleSheet(QString());
    }

    void captionsStayClearOfTheCloseButton() {
        Strip s(0);
        auto* sheet = s.pc.openLessonTab("TamvikLabs9", "WWWWWWWWWWWWWWWWWWWWW...", kRed, {});
        s.draw();
        const QRect tab = s.pc.strip()->tabRect(s.pc.indexOf(sheet));
        const QRect close = sheet->FCloseButtonRect;
        // Between the caption's end and the close button the face colour shows.
        const QImage image = s.draw();
        const qreal dpr = image.devicePixelRatio();
        for (int y = tab.top() + 4; y < tab.bottom() - 2; ++y)
            QCOMPARE(image.pixelColor(QPoint(close.left() - 2, y) * dpr), kRed);
    }
};

QTEST_MAIN(PageControlTest)
#include "PageControlTest.moc"
