// Lessons of every kind opened from the catalogue against the real reference service, in
// the real viewer windows (needs a display: runs under xvfb-run).
#include "ILessonViewers.h"
#include "TCatalogueModel.h"
#include "TCataloguePanel.h"
#include "TCloseTabSheet.h"
#include "ShellTestSupport.h"
#include "../support/CourseServiceProcess.h"
#include "TFBrowserChrome.h"
#include "TFBrowserEdge.h"
#include "TFKelvane.h"
#include "TFViewPDF.h"
#include "TFViewVideo.h"
#include "TLessonViewers.h"
#include "WebEngineSetup.h"

#include <QRegularExpression>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QWebEnginePage>
#include <QWebEngineView>

using namespace tamvik;

namespace {

const QString kStudent = "student@tamviklabs.example";
const QString kStudentPassword = "Repair-Bench-2026";

// The reference service with its demo data, the web PDF viewer when the build fetched it
// (scripts/test does), and the corpus's real-world PDFs among the lessons; its log is kept.
class CourseService : public test::CourseServiceProcess {
public:
    CourseService() : CourseServiceProcess(COURSE_SERVER, options()) {}
    static bool hasPdfjs() { return QFileInfo::exists(PDFJS_DIR "/legacy/build/pdf.min.js"); }
    const bool pdfjs = hasPdfjs();

private:
    static Options options() {
        Options o;
        o.keepLog = true;
        if (hasPdfjs())
            o.extra << "--pdfjs" << PDFJS_DIR;
        o.environment.insert("TAMVIK_DEMO_PDFS", CORPUS_DIR);
        return o;
    }
};

QVariant evaluate(QWebEnginePage* page, const QString& js) {
    QVariant result;
    bool done = false;
    page->runJavaScript(js, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    for (int i = 0; i < 200 && !done; ++i)
        QTest::qWait(50);
    return result;
}

void mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, const QPoint& pos) {
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

class LessonsEndToEndTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    std::unique_ptr<CourseService> service;
    int n = 0;

    struct Client {
        std::unique_ptr<TFKelvane> w;
        std::unique_ptr<TLessonViewers> viewers;
        QPointer<TFViewVideo> video;
    };

    // A signed-in client with the demo catalogue on screen.
    void signIn(Client& c) {
        const QString base = service->base();
        c.w = std::make_unique<TFKelvane>(test::shellConfig(base + "/bootstrap/asia", base + "/bootstrap/global",
                                                            base + "/bootstrap/emergency", base + "/",
                                                            dir.filePath(QString("config%1").arg(++n)), 20000));
        c.video = new TFViewVideo;  // moved into the VIDEO tab, which then owns it
        c.viewers = std::make_unique<TLessonViewers>(c.video, dir.filePath("cache"));
        c.w->setLessonViewers(c.viewers.get());
        c.w->show();
        test::signIn(*c.w, kStudent, kStudentPassword);
        if (!c.w->workspaceShown())
            qWarning() << "sign-in failed:" << c.w->LStatusLogin->text();
        QTRY_VERIFY_WITH_TIMEOUT(!c.w->PSlide->isBusy() && c.w->PSlide->model()->rowCount() > 0, 30000);
    }

    // Double-clicks the lesson in the catalogue tree, as a student does.
    static bool doubleClick(TFKelvane& w, const QString& lesson) {
        w.PSlide->show();
        QTreeView* tree = w.PSlide->TVVantor();
        auto* model = w.PSlide->model();
        const QModelIndexList hits =
            model->match(model->index(0, 0), Qt::DisplayRole, lesson, 1, Qt::MatchExactly | Qt::MatchRecursive);
        if (hits.isEmpty())
            return false;
        for (QModelIndex p = hits[0].parent(); p.isValid(); p = p.parent())
            tree->expand(p);
        tree->scrollTo(hits[0]);
        QCoreApplication::processEvents();
        const QPoint at = tree->visualRect(hits[0]).center();
        // A double click: press and release, then the second press that the window system
        // turns into a double click, and its release.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        return true;
    }

    template <typename T>
    static T* viewerOn(QWidget* tab) {
        return tab ? tab->findChild<T*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    }

    static bool pageLoaded(QWebEnginePage* page, const QString& title) {
        return page && page->title() == title;
    }

private slots:
    void initTestCase() {
        service = std::make_unique<CourseService>();
        QVERIFY2(!service->port.isEmpty(), "the course service did not start");
    }
    void cleanupTestCase() { service.reset(); }

    void everyKindOpensFromTheCatalogue() {
        Client c;
        signIn(c);
        if (QTest::currentTestFailed())
            return;
        TFKelvane& w = *c.w;
        QVERIFY(w.FPDFJS == "1");
        QVERIFY(w.EBrowser == "EDGE");
        const QString base = service->base();
        const struct {
            QString lesson, caption;
            QColor colour;  // invalid: the VIDEO tab
            QString address;
            QString pages;  // in the pdf.js viewer
        } cases[] = {
            {"Smartphone board anatomy.pdf", "Smartphone board anat...", Qt::red,
             base + "/lessons/pdf/web/viewer.html?file=../files/smartphone-board-anatomy.pdf", "8"},
            {"Power IC data sheet.pdf", "Power IC data sheet.p...", Qt::red,
             base + "/lessons/pdf/web/viewer.html?file=../files/power-ic-datasheet.pdf#password=tamvik-datasheet", "6"},
            {"Smartphone repair handbook.pdf", "Smartphone repair han...", Qt::red,
             base + "/lessons/pdf/web/viewer.html?file=../files/smartphone-repair-handbook.pdf", "320"},
            {"Free Culture e-book.pdf", "Free Culture e-book.p...", Qt::red,
             base + "/lessons/pdf/web/viewer.html?file=../files/freeculture.pdf", "352"},
            {"Mainboard schematic A52.pdf", "Mainboard schematic A...", Qt::red,
             base + "/lessons/pdf/web/viewer.html?file=../files/mainboard-schematic-a52.pdf", "4"},
            {"Open gamma detector schematic.pdf", "Open gamma detector s...", Qt::red,
             base + "/lessons/pdf/web/viewer.html?file=../files/open-gamma-detector_schematic.pdf", "1"},
            {"Multimeter basics.tl", "Multimeter basics.tl", QColor(128, 128, 128),
             base + "/lessons/web/pages/multimeter-basics.html", ""},
            {"Workbench tour.mp4", "Workbench tour.mp4", QColor(), base + "/lessons/video/workbench-intro.mp4", ""},
        };
        int requests = service->count("/api/lesson", "lesson ok");
        for (const auto& k : cases) {
            const int tabs = w.PCStartView->count();
            QVERIFY2(doubleClick(w, k.lesson), qPrintable(k.lesson));
            QVERIFY2(w.LOpenStatus->text().isEmpty(), qPrintable(w.LOpenStatus->text()));
            // The service saw the lesson-address request and answered it.
            ++requests;
            QTRY_COMPARE_WITH_TIMEOUT(service->count("/api/lesson", "lesson ok"), requests, 10000);
            QVERIFY(!w.PSlide->isVisible());
            if (!k.colour.isValid()) {
                QCOMPARE(w.PCStartView->count(), tabs);
                QCOMPARE(w.PCStartView->currentWidget(), w.TSVideo);
                QCOMPARE(w.PCStartView->tabText(1), k.caption);
                QCOMPARE(c.video->parentWidget(), w.TSVideo);
                QCOMPARE(CourseService::untokened(c.video->MrlEdit), k.address);
                QVERIFY(c.video->isVisible());
                // The player fetches the video from the service.
                QTRY_VERIFY_WITH_TIMEOUT(service->count("/lessons/video/workbench-intro.mp4") > 0, 30000);
                continue;
            }
            QCOMPARE(w.PCStartView->count(), tabs + 1);
            auto* tab = qobject_cast<workspace::TCloseTabSheet*>(w.PCStartView->currentWidget());
            QVERIFY(tab);
            QCOMPARE(tab->tbColor(), k.colour);
            QCOMPARE(w.PCStartView->tabText(w.PCStartView->currentIndex()), k.caption);
            auto* edge = viewerOn<TFBrowserEdge>(tab);
            QVERIFY(edge);
            QVERIFY(edge->objectName().startsWith("VN"));
            QCOMPARE(CourseService::untokened(edge->EURL->text()), k.address);
            QTRY_COMPARE_WITH_TIMEOUT(CourseService::untokened(edge->WebBrowser->url().toString()), k.address, 20000);
            QTRY_VERIFY_WITH_TIMEOUT(edge->WebBrowser->isVisible() && !edge->WebBrowser->page()->title().isEmpty(),
                                     30000);
            // In the pdf.js viewer the document is open: its page count shows.
            if (service->pdfjs && !k.pages.isEmpty())
                QTRY_COMPARE_WITH_TIMEOUT(
                    evaluate(edge->WebBrowser->page(), "document.getElementById('pages').textContent").toString(),
                    "1 / " + k.pages, 30000);
        }
        // Every lesson page shows its own title once loaded: the web page lesson its heading,
        // the PDFs the viewer page, which fetched its document.
        QTRY_VERIFY_WITH_TIMEOUT(service->count("/lessons/pdf/files/power-ic-datasheet.pdf") > 0, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(service->count("/lessons/pdf/files/mainboard-schematic-a52.pdf") > 0, 30000);
    }

    void pdfInTheProgramsOwnViewer() {
        Client c;
        signIn(c);
        if (QTest::currentTestFailed())
            return;
        TFKelvane& w = *c.w;
        w.FPDFJS = "0";
        QVERIFY(doubleClick(w, "Power IC data sheet.pdf"));
        auto* tab = qobject_cast<workspace::TCloseTabSheet*>(w.PCStartView->currentWidget());
        QVERIFY(tab);
        QCOMPARE(tab->tbColor(), QColor(Qt::red));
        auto* pdf = viewerOn<TFViewPDF>(tab);
        QVERIFY(pdf);
        QCOMPARE(CourseService::untokened(pdf->EditURL), service->base() + "/lessons/pdf/files/power-ic-datasheet.pdf");
        QCOMPARE(pdf->documentPassword(), QString("tamvik-datasheet"));
        QCOMPARE(pdf->TmrDwd->interval(), 2100);
        QVERIFY(pdf->isVisible());
    }

    void webPageInChromium() {
        Client c;
        signIn(c);
        if (QTest::currentTestFailed())
            return;
        TFKelvane& w = *c.w;
        w.EBrowser = "CHROME";
        QVERIFY(doubleClick(w, "Reading a schematic.tl"));
        auto* tab = qobject_cast<workspace::TCloseTabSheet*>(w.PCStartView->currentWidget());
        QVERIFY(tab);
        QCOMPARE(tab->tbColor(), QColor(128, 128, 128));
        auto* chrome = viewerOn<TFBrowserChrome>(tab);
        QVERIFY(chrome);
        QCOMPARE(CourseService::untokened(chrome->EURL->text()), service->base() + "/lessons/web/pages/reading-a-schematic.html");
        QCOMPARE(chrome->tmr->interval(), 2900);
        QTRY_VERIFY_WITH_TIMEOUT(chrome->Chromium1 && pageLoaded(chrome->Chromium1->page(), "Reading a schematic"),
                                 30000);
    }

    void closingATabFreesItsWindowAndWebView() {
        Client c;
        signIn(c);
        if (QTest::currentTestFailed())
            return;
        TFKelvane& w = *c.w;
        QVERIFY(doubleClick(w, "Multimeter basics.tl"));
        w.EBrowser = "CHROME";
        QVERIFY(doubleClick(w, "Software tools overview.tl"));
        QCOMPARE(w.PCStartView->count(), 4);
        for (int closing = 3; closing >= 2; --closing) {
            auto* tab = qobject_cast<workspace::TCloseTabSheet*>(w.PCStartView->widget(closing));
            QVERIFY(tab);
            QPointer<QWidget> window = tab->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
            QPointer<QWebEngineView> view = tab->findChild<QWebEngineView*>();
            QVERIFY(window && view);
            QTRY_VERIFY_WITH_TIMEOUT(view->page()->title().size() > 0, 30000);
            // The student presses and releases the close button.
            w.PCStartView->strip()->repaint();
            const QPoint button = tab->FCloseButtonRect.center();
            QVERIFY(!tab->FCloseButtonRect.isEmpty());
            mouse(w.PCStartView->strip(), QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, button);
            mouse(w.PCStartView->strip(), QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, button);
            QVERIFY(window.isNull());
            QVERIFY(view.isNull());
            QCOMPARE(w.PCStartView->count(), closing);
        }
        // The last tab was active: the first one (HOME) is now.
        QCOMPARE(w.PCStartView->currentWidget(), w.TSHome);
        QCOMPARE(w.FBrowserCount, 2);
    }
};

int main(int argc, char** argv) {
    prepareWebEngine();
    QApplication app(argc, argv);
    LessonsEndToEndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "LessonsEndToEndTest.moc"
