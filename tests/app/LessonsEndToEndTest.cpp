// Lessons of every kind opened from the catalogue against the real reference service, in
// the real viewer windows (needs a display: runs under xvfb-run).
#include "ILessonViewers.h"
#include "TCatalogueModel.h"
#include "TCataloguePanel.h"
#include "TCloseTabSheet.h"
#include "TDocHitList.h"
#include "ShellTestSupport.h"
#include "../support/CourseServiceProcess.h"
#include "TFBrowserChrome.h"
#include "TFBrowserEdge.h"
#include "TFKelvane.h"
#include "PDFiumFrame.h"
#include "TFViewPDF.h"
#include "TFViewVideo.h"
#include "TLessonViewers.h"
#include "WebEngineSetup.h"

#include <QRegularExpression>
#include <QApplication>
#include <QCheckBox>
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
using tamvik::catalogue::TDocHitList;

namespace {

// The demo account the reference service knows; every Client signs in with it, so each test starts
// from the same catalogue.
const QString kStudent = "student@tamviklabs.example";
const QString kStudentPassword = "Repair-Bench-2026";

// The reference service with its demo data, the web PDF viewer when the build fetched it
// (scripts/test does), and the corpus's real-world PDFs among the lessons; its log is kept.
class CourseService : public test::CourseServiceProcess {
public:
    // The base class is built before any member of this class, so options() is static and checks
    // for the viewer itself instead of reading the pdfjs member, which is set only afterwards.
    CourseService() : CourseServiceProcess(COURSE_SERVER, options()) {}
    // PDFJS_DIR is pasted next to a string literal, so it must expand to a string literal; the
    // check looks only for the minified viewer script, not the whole viewer tree.
    static bool hasPdfjs() { return QFileInfo::exists(PDFJS_DIR "/legacy/build/pdf.min.js"); }
    // Read by the tests to decide whether the pdf.js page label can be checked, or whether the
    // web-viewer test must be skipped.
    const bool pdfjs = hasPdfjs();

private:
    // The log is kept for inspection after the run; --pdfjs goes to the service only when the
    // viewer exists, and TAMVIK_DEMO_PDFS in its environment points it at the corpus folder.
    static Options options() {
        Options o;
        o.keepLog = true;
        if (hasPdfjs())
            o.extra << "--pdfjs" << PDFJS_DIR;
        o.environment.insert("TAMVIK_DEMO_PDFS", CORPUS_DIR);
        return o;
    }
};

// runJavaScript only queues the script, and the callback fills result later. Polling with qWait
// spins the event loop so the callback can run, for at most 200 × 50 ms = 10 s. On timeout an
// invalid QVariant comes back, whose toString() is empty, so a surrounding QTRY_COMPARE simply
// tries again.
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

// sendEvent delivers the event at once, so its handler has run when this returns. The caller
// passes the held-buttons state itself: LeftButton on a press, NoButton on a release.
void mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, const QPoint& pos) {
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

class LessonsEndToEndTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Shared by every test function: started once in initTestCase and destroyed in
    // cleanupTestCase.
    std::unique_ptr<CourseService> service;
    // Numbers the settings files, so each Client gets a file of its own and no setting from one
    // test reaches the next.
    int n = 0;

    // Members are destroyed in reverse order of declaration: the QPointer first, then the viewers,
    // then the window.
    struct Client {
        std::unique_ptr<TFKelvane> w;
        std::unique_ptr<TLessonViewers> viewers;
        // A QPointer rather than an owner: the VIDEO tab owns the player, and the pointer turns
        // null if the tab deletes it.
        QPointer<TFViewVideo> video;
    };

    // A signed-in client with the demo catalogue on screen.
    void signIn(Client& c) {
        // The three bootstrap pages, one per server choice, and the course address all lie on the
        // same service, so whichever server the window picks, it talks to this one process.
        const QString base = service->base();
        // ++n gives config1, config2 and so on inside the test's temporary folder.
        c.w = std::make_unique<TFKelvane>(test::shellConfig(base + "/bootstrap/asia", base + "/bootstrap/global",
                                                            base + "/bootstrap/emergency", base + "/",
                                                            dir.filePath(QString("config%1").arg(++n)), 20000));
        c.video = new TFViewVideo;  // moved into the VIDEO tab, which then owns it
        // The download cache is one folder shared by every client of the run.
        c.viewers = std::make_unique<TLessonViewers>(c.video, dir.filePath("cache"));
        c.w->setLessonViewers(c.viewers.get());
        c.w->show();
        test::signIn(*c.w, kStudent, kStudentPassword);
        // Only logged: the wait below then fails, and this line in the log shows the status the
        // window gave.
        if (!c.w->workspaceShown())
            qWarning() << "sign-in failed:" << c.w->LStatusLogin->text();
        // A failed QTRY here returns from signIn, not from the test, which is why every caller
        // checks QTest::currentTestFailed() right after the call.
        QTRY_VERIFY_WITH_TIMEOUT(!c.w->PSlide->isBusy() && c.w->PSlide->model()->rowCount() > 0, 30000);
    }

    // Double-clicks the lesson in the catalogue tree, as a student does.
    static bool doubleClick(TFKelvane& w, const QString& lesson) {
        // Opening a lesson hides the panel, so it is shown again here; a hidden tree has no
        // geometry to click into.
        w.PSlide->show();
        QTreeView* tree = w.PSlide->TVVantor();
        auto* model = w.PSlide->model();
        // Searches every level from the first top-level row, matching the whole display text, and
        // stops at the first match.
        const QModelIndexList hits =
            model->match(model->index(0, 0), Qt::DisplayRole, lesson, 1, Qt::MatchExactly | Qt::MatchRecursive);
        // An unknown lesson name gives false, which the callers turn into a failure naming the
        // lesson.
        if (hits.isEmpty())
            return false;
        // Every ancestor is expanded, since a row under a collapsed parent has an empty visual
        // rectangle and the click would land elsewhere.
        for (QModelIndex p = hits[0].parent(); p.isValid(); p = p.parent())
            tree->expand(p);
        tree->scrollTo(hits[0]);
        // Lets the expand and the scroll lay out before the rectangle is read.
        QCoreApplication::processEvents();
        const QPoint at = tree->visualRect(hits[0]).center();
        // A double click: press and release, then the second press that the window system
        // turns into a double click, and its release.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        return true;
    }

    // Searches the course documents for text as a student does: the toggle, the text, Enter.
    static TDocHitList* searchDocuments(TFKelvane& w, const QString& text) {
        w.PSlide->show();
        // Clicked only when unchecked, since a click on a checked toggle would clear it; the click
        // lands near the left edge at half height.
        if (!w.PSlide->SearchInDocuments()->isChecked())
            QTest::mouseClick(w.PSlide->SearchInDocuments(), Qt::LeftButton, Qt::NoModifier,
                              QPoint(8, w.PSlide->SearchInDocuments()->height() / 2));
        w.PSlide->SearchContent()->setFocus();
        // Selecting first makes the typed text replace the previous query, which the later
        // searches within one test depend on.
        w.PSlide->SearchContent()->selectAll();
        QTest::keyClicks(w.PSlide->SearchContent(), text);
        QTest::keyClick(w.PSlide->SearchContent(), Qt::Key_Return);
        // The list comes back before any result does: the search runs on, so callers wait for
        // isBusy() to clear and for a count.
        return w.PSlide->LVDocHits();
    }

    // Double-clicks the row of the hit list.
    static void doubleClickHit(TDocHitList* list, int row) {
        // Scrolled into view first, so the item's rectangle lies inside the viewport.
        list->scrollToItem(list->item(row));
        const QPoint at = list->visualItemRect(list->item(row)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

    // Looks only at direct children of the tab; a null tab gives null, so the caller's QVERIFY
    // fails instead of crashing.
    template <typename T>
    static T* viewerOn(QWidget* tab) {
        return tab ? tab->findChild<T*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    }

    // A null page counts as not loaded, which lets this sit in a QTRY condition before the view
    // exists.
    static bool pageLoaded(QWebEnginePage* page, const QString& title) {
        return page && page->title() == title;
    }

private slots:
    void initTestCase() {
        service = std::make_unique<CourseService>();
        // A failure in initTestCase stops the run before any test function, since none can work
        // without the service.
        QVERIFY2(!service->port.isEmpty(), "the course service did not start");
    }
    void cleanupTestCase() { service.reset(); }

    void everyKindOpensFromTheCatalogue() {
        Client c;
        signIn(c);
        // The test must stop here, or the checks below would run on a window that never reached
        // the catalogue.
        if (QTest::currentTestFailed())
            return;
        TFKelvane& w = *c.w;
        // The defaults the configuration gives: PDFs open through pdf.js and web pages in
        // TFBrowserEdge; every case below expects both.
        QVERIFY(w.FPDFJS == "1");
        QVERIFY(w.EBrowser == "EDGE");
        const QString base = service->base();
        // The expected captions keep the first 21 characters of a longer name and add three dots:
        // "Smartphone board anatomy.pdf" shows as "Smartphone board anat...", while "Multimeter
        // basics.tl", 20 characters, shows whole. Red marks a PDF tab, grey a web page, and an
        // invalid colour the video, which gets no tab of its own.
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
        // Baseline of answered lesson-address requests; each open below must add exactly one.
        int requests = service->count("/api/lesson", "lesson ok");
        for (const auto& k : cases) {
            // Taken before each open: the video goes into the existing VIDEO tab and leaves the
            // count as it was, while every other lesson adds one tab.
            const int tabs = w.PCStartView->count();
            QVERIFY2(doubleClick(w, k.lesson), qPrintable(k.lesson));
            // An empty status line means the open raised no error.
            QVERIFY2(w.LOpenStatus->text().isEmpty(), qPrintable(w.LOpenStatus->text()));
            // The service saw the lesson-address request and answered it.
            ++requests;
            // The count is read from the service's log, which can lag the reply, so it is polled
            // for up to 10 s.
            QTRY_COMPARE_WITH_TIMEOUT(service->count("/api/lesson", "lesson ok"), requests, 10000);
            // Opening a lesson hides the catalogue panel.
            QVERIFY(!w.PSlide->isVisible());
            if (!k.colour.isValid()) {
                QCOMPARE(w.PCStartView->count(), tabs);
                QCOMPARE(w.PCStartView->currentWidget(), w.TSVideo);
                // Index 1 is the VIDEO tab, whose caption takes the lesson name.
                QCOMPARE(w.PCStartView->tabText(1), k.caption);
                // The player is reparented into the VIDEO tab when a video opens.
                QCOMPARE(c.video->parentWidget(), w.TSVideo);
                QCOMPARE(CourseService::untokened(c.video->MrlEdit), k.address);
                QVERIFY(c.video->isVisible());
                // The player fetches the video from the service.
                QTRY_VERIFY_WITH_TIMEOUT(service->count("/lessons/video/workbench-intro.mp4") > 0, 30000);
                continue;
            }
            // Every non-video lesson opens in a new tab, which becomes the current one.
            QCOMPARE(w.PCStartView->count(), tabs + 1);
            auto* tab = qobject_cast<workspace::TCloseTabSheet*>(w.PCStartView->currentWidget());
            QVERIFY(tab);
            QCOMPARE(tab->tbColor(), k.colour);
            QCOMPARE(w.PCStartView->tabText(w.PCStartView->currentIndex()), k.caption);
            auto* edge = viewerOn<TFBrowserEdge>(tab);
            QVERIFY(edge);
            QVERIFY(edge->objectName().startsWith("VN"));
            QCOMPARE(CourseService::untokened(edge->EURL->text()), k.address);
            // The address line is set at once, but the web view's URL only once loading starts,
            // hence the wait.
            QTRY_COMPARE_WITH_TIMEOUT(CourseService::untokened(edge->WebBrowser->url().toString()), k.address, 20000);
            // A title appears only once the page has loaded.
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

    // With FPDFJS set to "0" the same lesson opens in the program's own viewer: it gets the file's
    // address directly, and the password that the web viewer received in the address fragment
    // arrives through documentPassword() instead.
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
        // The document download waits for this timer; the test checks only the delay and that the
        // viewer shows, not the document itself.
        QCOMPARE(pdf->TmrDwd->interval(), 2100);
        QVERIFY(pdf->isVisible());
    }

    // Setting EBrowser to "CHROME" before the open makes web-page lessons use TFBrowserChrome
    // instead of TFBrowserEdge.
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
        // The interval the test pins for the viewer's timer.
        QCOMPARE(chrome->tmr->interval(), 2900);
        // Chromium1 is tested for null inside the condition, since the view may not exist yet when
        // the wait begins.
        QTRY_VERIFY_WITH_TIMEOUT(chrome->Chromium1 && pageLoaded(chrome->Chromium1->page(), "Reading a schematic"),
                                 30000);
    }

    // One web page opens with the default viewer and the second after the switch, so one tab of
    // each viewer kind gets closed.
    void closingATabFreesItsWindowAndWebView() {
        Client c;
        signIn(c);
        if (QTest::currentTestFailed())
            return;
        TFKelvane& w = *c.w;
        QVERIFY(doubleClick(w, "Multimeter basics.tl"));
        w.EBrowser = "CHROME";
        QVERIFY(doubleClick(w, "Software tools overview.tl"));
        // HOME, VIDEO and the two lessons.
        QCOMPARE(w.PCStartView->count(), 4);
        // Closed from the last index down, so the index of the tab still to close does not shift.
        for (int closing = 3; closing >= 2; --closing) {
            auto* tab = qobject_cast<workspace::TCloseTabSheet*>(w.PCStartView->widget(closing));
            QVERIFY(tab);
            // The first direct child of the tab is the viewer window; the web view may lie deeper,
            // so it is found recursively. Both QPointers turn null once their objects are deleted.
            QPointer<QWidget> window = tab->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
            QPointer<QWebEngineView> view = tab->findChild<QWebEngineView*>();
            QVERIFY(window && view);
            // Closing only after the page has a title makes the close run on a view that has
            // finished loading.
            QTRY_VERIFY_WITH_TIMEOUT(view->page()->title().size() > 0, 30000);
            // The student presses and releases the close button.
            w.PCStartView->strip()->repaint();
            const QPoint button = tab->FCloseButtonRect.center();
            QVERIFY(!tab->FCloseButtonRect.isEmpty());
            mouse(w.PCStartView->strip(), QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, button);
            mouse(w.PCStartView->strip(), QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, button);
            // No event loop turn runs between the release and these checks, so the window and the
            // view must be deleted while the release is handled, not later.
            QVERIFY(window.isNull());
            QVERIFY(view.isNull());
            // The count drops to the closed index: 3 after closing index 3, then 2 after index 2.
            QCOMPARE(w.PCStartView->count(), closing);
        }
        // The last tab was active: the first one (HOME) is now.
        QCOMPARE(w.PCStartView->currentWidget(), w.TSHome);
        QCOMPARE(w.FBrowserCount, 2);
    }
    void documentSearchOpensTheDocumentAtThePageWithTheHitSelected() {
        Client c;
        signIn(c);
        if (QTest::currentTestFailed())
            return;
        TFKelvane& w = *c.w;
        w.FPDFJS = "0";  // the program's own PDF viewer
        // The demo schematic names the PMIC U2001 on its second sheet; typed in lower case.
        TDocHitList* list = searchDocuments(w, "u2001");
        // The search put the panel into its document mode.
        QVERIFY(w.PSlide->documentMode());
        QTRY_VERIFY_WITH_TIMEOUT(!w.PSlide->isBusy() && list->count() > 0, 30000);
        QVERIFY2(w.PSlide->LDocSearch()->text().contains("mention"), qPrintable(w.PSlide->LDocSearch()->text()));
        QCOMPARE(list->hit(0).lesson, QString("Mainboard schematic A52.pdf"));
        // Page numbers in hits count from 1, while the viewer's PageIndex counts from 0.
        QCOMPARE(list->hit(0).page, 2);
        QVERIFY(list->hit(0).snippet.contains("\u0002U2001\u0003"));

        const int tabs = w.PCStartView->count();
        // The first click selects the row, the double click opens the hit.
        doubleClickHit(list, 0);
        QVERIFY2(w.LOpenStatus->text().isEmpty(), qPrintable(w.LOpenStatus->text()));
        QCOMPARE(w.PCStartView->count(), tabs + 1);
        auto* tab = qobject_cast<workspace::TCloseTabSheet*>(w.PCStartView->currentWidget());
        QVERIFY(tab);
        // The tooltip holds the full lesson name, while the caption may be trimmed.
        QCOMPARE(w.PCStartView->tabToolTip(w.PCStartView->currentIndex()), QString("Mainboard schematic A52.pdf"));
        auto* pdf = viewerOn<TFViewPDF>(tab);
        QVERIFY(pdf);
        // The download starts 2.1 s later; then the document shows at the page, the hit selected.
        QTRY_VERIFY_WITH_TIMEOUT(pdf->PDFium->PageCount() > 0, 60000);
        // Hit page 2 is index 1; the label below reads "2 / 4" for the four-page schematic.
        QCOMPARE(pdf->PDFium->PageIndex(), 1);
        QCOMPARE(pdf->PDFium->GetSelectionText().toUpper(), QString("U2001"));
        QTRY_COMPARE_WITH_TIMEOUT(pdf->lbPages->text(), QString("2 / 4"), 30000);

        // The student reads on elsewhere, then double-clicks the hit again: the open tab goes
        // back to the page, without a second request or a second tab.
        pdf->PDFium->GoPage(3);
        pdf->PDFium->LoadVisiblePages();
        w.PCStartView->setCurrentWidget(w.TSHome);
        // Baseline for proving that the re-open sends no lesson request.
        const int requests = service->count("/api/lesson", "lesson ok");
        // The first open hid the panel, and the hit list lives on it.
        w.PSlide->show();
        doubleClickHit(list, 0);
        QCOMPARE(w.PCStartView->count(), tabs + 1);
        QCOMPARE(w.PCStartView->currentWidget(), tab);
        QCOMPARE(pdf->PDFium->PageIndex(), 1);
        QCOMPARE(pdf->PDFium->GetSelectionText().toUpper(), QString("U2001"));
        // Gives a late request half a second to reach the service's count before it is compared.
        QTest::qWait(500);
        QCOMPARE(service->count("/api/lesson", "lesson ok"), requests);

        // A part found in several documents, one of them protected: each page is listed.
        list = searchDocuments(w, "SY6974");
        QTRY_VERIFY_WITH_TIMEOUT(!w.PSlide->isBusy() && list->count() > 1, 30000);
        QStringList pages;
        for (int i = 0; i < list->count(); ++i)
            pages << list->hit(i).lesson + "#" + QString::number(list->hit(i).page);
        QVERIFY2(pages.contains("Power IC data sheet.pdf#3"), qPrintable(pages.join(", ")));
        QVERIFY2(pages.contains("Charging circuit schematic.pdf#2"), qPrintable(pages.join(", ")));

        // Typed without its accent, the word is found and selected as the page spells it.
        list = searchDocuments(w, "kaltespray");
        QTRY_VERIFY_WITH_TIMEOUT(!w.PSlide->isBusy() && list->count() == 1, 30000);
        QCOMPARE(list->hit(0).lesson, QString("Short circuit hunting.pdf"));
        QCOMPARE(list->hit(0).page, 4);
        doubleClickHit(list, 0);
        auto* hunting = viewerOn<TFViewPDF>(w.PCStartView->currentWidget());
        QVERIFY(hunting && hunting != pdf);
        QTRY_VERIFY_WITH_TIMEOUT(hunting->PDFium->PageCount() > 0, 60000);
        QCOMPARE(hunting->PDFium->PageIndex(), 3);
        // The selection keeps the accent the page prints, although the query had none.
        QCOMPARE(hunting->PDFium->GetSelectionText(), QString("K\u00e4ltespray"));

        // A part number typed without the suffix the real schematic prints (OPA357AIDBVR):
        // found, and the whole word is selected.
        list = searchDocuments(w, "OPA357");
        QTRY_VERIFY_WITH_TIMEOUT(!w.PSlide->isBusy() && list->count() == 1, 30000);
        QCOMPARE(list->hit(0).lesson, QString("Open gamma detector schematic.pdf"));
        QVERIFY(list->hit(0).snippet.contains("\u0002OPA357AIDBVR\u0003"));
        doubleClickHit(list, 0);
        auto* gamma = viewerOn<TFViewPDF>(w.PCStartView->currentWidget());
        QVERIFY(gamma && gamma != pdf && gamma != hunting);
        QTRY_VERIFY_WITH_TIMEOUT(gamma->PDFium->PageCount() > 0, 60000);
        // The viewer index follows from the hit: page − 1, as with the first document.
        QCOMPARE(gamma->PDFium->PageIndex(), list->hit(0).page - 1);
        QCOMPARE(gamma->PDFium->GetSelectionText(), QString("OPA357AIDBVR"));

        // A word on every page: the first 200, and the panel says so.
        list = searchDocuments(w, "capacitor");
        // The list stops at 200 hits, and the summary says so at its start.
        QTRY_VERIFY_WITH_TIMEOUT(!w.PSlide->isBusy() && list->count() == 200, 30000);
        QVERIFY2(w.PSlide->LDocSearch()->text().startsWith("The first 200 pages"),
                 qPrintable(w.PSlide->LDocSearch()->text()));
    }

    void documentSearchHitInTheWebPdfViewerOpensAtThePage() {
        // Skipped, not failed, when the build did not fetch pdf.js.
        if (!service->pdfjs)
            QSKIP("the web PDF viewer was not fetched for this build");
        Client c;
        signIn(c);
        if (QTest::currentTestFailed())
            return;
        TFKelvane& w = *c.w;
        QVERIFY(w.FPDFJS == "1");
        // A two-word query; its space shows up encoded in the viewer's address below.
        TDocHitList* list = searchDocuments(w, "sy6974 charger");
        QTRY_VERIFY_WITH_TIMEOUT(!w.PSlide->isBusy() && list->count() > 0, 30000);
        int row = -1;
        // If several rows name the data sheet, the last one is kept.
        for (int i = 0; i < list->count(); ++i)
            if (list->hit(i).lesson == "Power IC data sheet.pdf")
                row = i;
        QVERIFY(row >= 0);
        QCOMPARE(list->hit(row).page, 3);
        doubleClickHit(list, row);
        auto* tab = qobject_cast<workspace::TCloseTabSheet*>(w.PCStartView->currentWidget());
        QVERIFY(tab);
        auto* edge = viewerOn<TFBrowserEdge>(tab);
        QVERIFY(edge);
        // The address fragment carries the password, then the page and the query, with the space
        // encoded as %20.
        QVERIFY2(edge->EURL->text().endsWith("#password=tamvik-datasheet&page=3&search=sy6974%20charger"),
                 qPrintable(edge->EURL->text()));
        // The viewer page opened the protected document at page 3.
        QTRY_COMPARE_WITH_TIMEOUT(
            evaluate(edge->WebBrowser->page(), "document.getElementById('pages').textContent").toString(),
            QString("3 / 6"), 60000);

        // Paged back, the same hit again: the open tab goes to page 3 once more.
        const int tabs = w.PCStartView->count();
        // Presses the viewer's own previous-page button; the script's return value is not used.
        evaluate(edge->WebBrowser->page(), "document.getElementById('prev').click()");
        QTRY_COMPARE_WITH_TIMEOUT(
            evaluate(edge->WebBrowser->page(), "document.getElementById('pages').textContent").toString(),
            QString("2 / 6"), 30000);
        w.PSlide->show();
        doubleClickHit(list, row);
        // The same hit on an open lesson reuses its tab: no tab is added, and that tab becomes
        // current again.
        QCOMPARE(w.PCStartView->count(), tabs);
        QCOMPARE(w.PCStartView->currentWidget(), tab);
        QTRY_COMPARE_WITH_TIMEOUT(
            evaluate(edge->WebBrowser->page(), "document.getElementById('pages').textContent").toString(),
            QString("3 / 6"), 60000);

        // A hit on another page of the open lesson moves the page within it (the viewer page
        // then finds the text from there: the word is on every page of the demo's text lessons).
        w.openDocumentHit({"Power IC data sheet.pdf", 5, "\u0002capacitor\u0003"}, "capacitor");
        QCOMPARE(w.PCStartView->count(), tabs);
        QTRY_COMPARE_WITH_TIMEOUT(
            evaluate(edge->WebBrowser->page(), "document.getElementById('pages').textContent").toString(),
            QString("5 / 6"), 60000);
        QVERIFY(edge->WebBrowser->url().toString().endsWith("&page=5&search=capacitor"));
    }
};

int main(int argc, char** argv) {
    // Called before the QApplication is built, which is why this test has its own main instead of
    // QTEST_MAIN.
    prepareWebEngine();
    QApplication app(argc, argv);
    LessonsEndToEndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "LessonsEndToEndTest.moc"
