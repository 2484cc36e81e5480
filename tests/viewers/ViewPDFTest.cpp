// The PDF viewer window: its toolbar, search list and labels over real documents, and its
// downloads against the course service on loopback (lessons and the signed update).

#include "DownloadLogic.h"
#include "PDFiumFrame.h"
#include "TFViewPDF.h"
#include "RecordingServer.h"
#include "TestServer.h"
#include "Updates.h"
#include "ViewerHost.h"

#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <atomic>
#include <map>

using namespace tamvik;
namespace fs = std::filesystem;

namespace {

// Every QTRY wait in the test uses this ceiling in milliseconds; a check that passes sooner
// returns as soon as it holds.
constexpr int kLong = 60000; // generous waits: the machine may be loaded

// A document of `pages` text pages; every page holds the words the search tests look for.
std::string searchPdf(int pages) {
    // Page p gets the title "Board notes p", the same two search lines on every page, and a
    // closing line naming p. So "rail", "regulator", "vcc@main" and "50%1" each hit once per page,
    // and a search over n pages lists n rows.
    server::PdfWriter w;
    for (int p = 1; p <= pages; ++p)
        w.addTextPage("Board notes " + std::to_string(p),
                      {"Measure the rail vcc@main before the battery line.", "The regulator runs at 50%1 duty here.",
                       "Page " + std::to_string(p) + " ends the notes."},
                      p);
    // The builder's title is the same for every page count, so documents differ only in their
    // pages.
    return w.build("Board notes");
}

// A PDF of exactly `size` bytes: a comment in the page's content stream fills it up.
std::string pdfOfSize(size_t size) {
    // The padding grows until the built file has exactly `size` bytes. Pass one builds with no
    // padding, say N bytes, and sets pad to size - N. If the file then grows by more than the
    // padding alone, the next pass adds what is still missing.
    size_t pad = 0;
    // Eight passes at most; if none matches, an empty string comes back and the caller's size
    // check fails.
    for (int i = 0; i < 8; ++i) {
        server::PdfWriter w;
        // The "%" starts a PDF comment, so the x's make the content stream longer without changing
        // what the page draws.
        w.addPage("BT /F1 24 Tf 72 720 Td (One million bytes) Tj ET\n%" + std::string(pad, 'x'));
        const std::string pdf = w.build("Million");
        if (pdf.size() == size)
            return pdf;
        pad += size - pdf.size();
    }
    return {};
}

// A missing file reads as "<missing>" rather than an empty string, so comparing it with the
// expected overwrite text fails instead of matching by chance.
QString readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
}

// Answers the message boxes the window opens, by their names, and remembers what they said.
class BoxAnswers : public QObject {
public:
    // Keyed by the box's objectName; a box whose name is absent here is answered with Ok.
    std::map<QString, QMessageBox::StandardButton> answers;
    // Filled in the order the boxes were answered, so index 0 is the first box the window opened.
    QStringList seen; // "name: text"

    // A 30 ms timer polls the active modal widget, because a modal QMessageBox blocks the code
    // that opened it until it closes. Only a QMessageBox is handled.
    BoxAnswers() {
        FTimer.setInterval(30);
        connect(&FTimer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // The "answered" property stops one box from being logged and clicked twice while it
            // is still closing across several ticks.
            if (!box || box->property("answered").toBool())
                return;
            const auto it = answers.find(box->objectName());
            const QMessageBox::StandardButton b = it == answers.end() ? QMessageBox::Ok : it->second;
            box->setProperty("answered", true);
            seen << box->objectName() + QStringLiteral(": ") + box->text();
            // If the box lacks the chosen button, it is rejected instead, so no box is left open
            // to block the test.
            if (QAbstractButton* button = box->button(b))
                button->click();
            else
                box->reject();
        });
        FTimer.start();
    }

private:
    QTimer FTimer;
};

} // namespace

// Qt Test runs initTestCase once, then init before each test slot and its data rows, and
// cleanupTestCase at the end. The course server and the second server live across all tests, while
// the home folder and host hooks are fresh for each.
class ViewPDFTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::RunningServer> FServer;
    // A new temporary folder for each test holds the host's data and cache folders, so temp files
    // counted by tempFiles belong to the current test only.
    std::unique_ptr<QTemporaryDir> FHome;
    // The status label, gauge and refresh button stand in for the main window's widgets; init
    // hands their addresses to the host, and the update and download tests read their text.
    QLabel FStatus;
    QProgressBar FGauge;
    QPushButton FRefresh;
    // Read through the host's zoomStep hook each time it is called, so a test can change it before
    // opening a window.
    QString FZoomStep = QStringLiteral("25");
    // Read through the host's closeFlag hook; closeFlagClosesTheDocument sets it to "1" while a
    // document is open.
    QString FCloseFlag;
    // Counts calls to the host's exitProgram hook in place of ending the process.
    int FExitCalls = 0;
    // A second server for replies the course service never gives.
    httplib::Server FOdd;
    // Runs FOdd.listen_after_bind until cleanupTestCase stops the server and joins the thread.
    std::thread FOddThread;
    int FOddPort = 0;
    // Written by the test thread and read by the server thread inside the slow provider, hence
    // atomic.
    std::atomic<bool> FStopSlow{false};
    // Incremented each time a slow.pdf reply ends because the client went away or the stop flag
    // was set.
    std::atomic<int> FSlowClosed{0};

    // The signed address the course service gives a student for a PDF lesson file.
    QString lessonUrl(const QString& file) const {
        // The path comes from the course server, which signs it for files under lessons/pdf/files,
        // the folder putLesson writes to.
        return QStringLiteral("http://127.0.0.1:%1").arg(FServer->port) +
               QString::fromStdString(FServer->lessonPath("pdf", "files/" + file.toStdString()));
    }
    QString oddUrl(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(FOddPort).arg(path); }
    void putLesson(const std::string& name, const std::string& bytes) {
        testsupport::writeFile(FServer->dir.path() / "lessons" / "pdf" / "files" / name, bytes);
    }
    QStringList tempFiles() const {
        // Lists plain files only, so subfolders in the cache do not count.
        return QDir(FHome->filePath("cache")).entryList(QDir::Files);
    }
    // A lesson window whose download of url has ended.
    std::unique_ptr<TFViewPDF> downloaded(const QString& url, const QString& password = {}) {
        // The password goes to the window's constructor and applies to the document this download
        // opens.
        auto w = std::make_unique<TFViewPDF>(password);
        w->show();
        w->EditURL = url;
        // The spy must exist before the click, or a quick downloadEnded emission could be missed.
        QSignalSpy ended(w.get(), &TFViewPDF::downloadEnded);
        w->BStartDownloadClick();
        // QTRY macros return from the enclosing function on failure, and that function must return
        // void, so each check here runs inside a lambda that is called at once.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(ended.count() == 1, kLong); }();
        return w;
    }
    // A window showing a document loaded straight from memory.
    std::unique_ptr<TFViewPDF> showing(const std::string& pdf) {
        auto w = std::make_unique<TFViewPDF>(QString());
        w->show();
        [&] { QVERIFY(QTest::qWaitForWindowExposed(w.get())); }();
        // Loading from memory skips the download path altogether, so these tests cover the view
        // alone.
        w->PDFium->LoadFromMemory(pdf.data(), qint64(pdf.size()));
        w->PDFium->LoadVisiblePages();
        w->PDFium->SetZoomMode(pdfview::zmPageLevel);
        // Waiting for the "1 / N" label makes sure the view has painted and reported its first
        // page before the caller goes on.
        [&] { QTRY_COMPARE_WITH_TIMEOUT(w->lbPages->text(), QStringLiteral("1 / %1").arg(w->PDFium->PageCount()), kLong); }();
        return w;
    }
    // Whether the page (zero-based) is on screen holding the selection.
    static bool hitOnScreen(TFViewPDF& w, int page) {
        // Loads the pages now in view so that Visible and the selection reflect the latest scroll
        // position.
        w.PDFium->LoadVisiblePages();
        const TPDFiumFrame::TPDFPage* p = w.PDFium->FindPage(page);
        // A page counts only when it is partly visible and holds a selection of at least one
        // character.
        return p && p->Visible > 0 && p->SelLength() > 0;
    }
    // Each row is the four columns joined by '|': text, page (one-based), position and length.
    QStringList listed(TFViewPDF& w) const {
        QStringList rows;
        for (int i = 0; i < w.LVSearchData->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* it = w.LVSearchData->topLevelItem(i);
            rows << QStringList{it->text(0), it->text(1), it->text(2), it->text(3)}.join(QLatin1Char('|'));
        }
        return rows;
    }

private slots:
    void initTestCase() {
        // The course server starts once; its folder is shared by all tests, and putLesson and
        // updateRefused change it.
        FServer = std::make_unique<testsupport::RunningServer>();
        FOdd.Get("/truncated.pdf", [](const httplib::Request&, httplib::Response& res) {
            // The reply declares 5000 bytes but sends 100 on the first call and fails on the next,
            // so the client sees the connection end short.
            res.set_content_provider(5000, "application/pdf", [](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset > 0)
                    return false; // the connection ends after 100 of 5000 bytes
                sink.write("%PDF-1.4\n", 9);
                sink.write(std::string(91, ' ').data(), 91);
                return true;
            });
        });
        const std::string chunked = searchPdf(3);
        FOdd.Get("/chunked.pdf", [chunked](const httplib::Request&, httplib::Response& res) {
            // A chunked reply carries no Content-Length, and the data goes out in pieces of at
            // most 4096 bytes until sink.done().
            res.set_chunked_content_provider("application/pdf", [chunked](size_t offset, httplib::DataSink& sink) {
                if (offset >= chunked.size()) {
                    sink.done();
                    return true;
                }
                sink.write(chunked.data() + offset, std::min<size_t>(4096, chunked.size() - offset));
                return true;
            });
        });
        // HEAD is answered with the size alone, so the viewer learns the 100000000-byte length
        // before the GET starts.
        FOdd.Get("/slow.pdf", [this](const httplib::Request& req, httplib::Response& res) {
            if (req.method == "HEAD") {
                res.set_header("Content-Length", "100000000");
                return;
            }
            // The body trickles out at 2048 bytes every 20 ms, far too slowly to finish within a
            // test.
            res.set_content_provider(100000000, "application/pdf", [this](size_t, size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                // Stops and counts once the test asks it to stop or the client is gone; returning
                // false ends the connection.
                if (FStopSlow || !sink.is_writable() || !sink.write(std::string(2048, 'x').data(), 2048)) {
                    ++FSlowClosed;
                    return false;
                }
                return true;
            });
        });
        // Binding first fixes the port before any URL is built with FOddPort.
        FOddPort = FOdd.bind_to_any_port("127.0.0.1");
        FOddThread = std::thread([this] { FOdd.listen_after_bind(); });
        // The tests may request at once, so startup waits until the server is actually listening.
        while (!FOdd.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void cleanupTestCase() {
        // Set before stop() so a slow.pdf reply still being written returns and lets the server
        // thread end for the join.
        FStopSlow = true;
        FOdd.stop();
        FOddThread.join();
        FServer.reset();
    }

    void init() {
        // The previous test's temporary folder is removed when its QTemporaryDir is replaced here.
        FHome = std::make_unique<QTemporaryDir>();
        TViewerHost& host = ViewerHost();
        // The shared host is reset to its defaults, then every hook the window reads is pointed
        // back at this test's fields.
        host = TViewerHost();
        host.zoomStep = [this] { return FZoomStep; };
        host.closeFlag = [this] { return FCloseFlag; };
        host.buildNumber = [] { return 20250501; };
        host.updateAddress = [this] {
            return QStringLiteral("http://127.0.0.1:%1/download/tamviksetup.exe").arg(FServer->port);
        };
        host.gauge = &FGauge;
        host.status = &FStatus;
        host.refreshButton = &FRefresh;
        host.exitProgram = [this] { ++FExitCalls; };
        // The demo public key the course server's setup signature is checked against.
        host.updatePublicKey = QByteArray::fromHex(server::kDemoPublicKeyHex);
        host.dataFolder = FHome->filePath("data");
        host.tempFolder = FHome->filePath("cache");
        // Each row of zoomStepFromTheSetting starts from the default step of 25.
        FZoomStep = QStringLiteral("25");
        FCloseFlag.clear();
        FExitCalls = 0;
        FStatus.clear();
        FRefresh.setText(QStringLiteral("Refresh Data"));
    }

    // --- the window over a document ---------------------------------------------------

    void labelsBeforeAndAfterADocument() {
        // With no document, the page label reads "0 / 0" and the zoom label "100".
        TFViewPDF w{QString()};
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.lbPages->text(), QStringLiteral("0 / 0"));
        QCOMPARE(w.LZoom->text(), QStringLiteral("100"));
        // The last-page button without a document goes nowhere.
        w.BtnLast->click();
        // PageIndex -1 means no page; the last-page button leaves it there.
        QCOMPARE(w.PDFium->PageIndex(), -1);

        auto shown = showing(searchPdf(8));
        TFViewPDF& v = *shown;
        // The last-page handler moves to page 8, and the label follows it.
        v.BtnLastClick();
        QTRY_COMPARE_WITH_TIMEOUT(v.lbPages->text(), QStringLiteral("8 / 8"), kLong);
        const QString zoom = v.LZoom->text();
        QCOMPARE(zoom, QString::number(std::lround(v.PDFium->Zoom())));
        // Closing the document leaves both labels showing their last values instead of resetting
        // them.
        v.PDFium->CloseDocument();
        QTest::qWait(300);
        QCOMPARE(v.lbPages->text(), QStringLiteral("8 / 8"));
        QCOMPARE(v.LZoom->text(), zoom);
    }

    // A step that is not a number, or is empty, falls back to 25.
    void zoomStepFromTheSetting_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("step");
        QTest::newRow("10") << "10" << 10;
        QTest::newRow("x") << "x" << 25;
        QTest::newRow("empty") << "" << 25;
    }
    // From a custom zoom of 150, one zoom-in gives 150 + step (160 for the "10" row), and two
    // zoom-outs give 150 - step (140). The mode stays custom throughout.
    void zoomStepFromTheSetting() {
        QFETCH(QString, setting);
        QFETCH(int, step);
        FZoomStep = setting;
        auto w = showing(searchPdf(2));
        w->PDFium->SetZoomMode(pdfview::zmCustom);
        w->PDFium->SetZoom(150);
        w->BtnZoomP->click();
        QCOMPARE(w->PDFium->Zoom(), float(150 + step));
        QCOMPARE(w->LZoom->text(), QString::number(150 + step));
        QCOMPARE(int(w->PDFium->ZoomMode()), int(pdfview::zmCustom));
        w->BtnZoomM->click();
        w->BtnZoomM->click();
        QCOMPARE(w->PDFium->Zoom(), float(150 - step));
        QCOMPARE(w->LZoom->text(), QString::number(150 - step));
        // The view's own bounds hold.
        w->PDFium->SetZoom(1);
        w->BtnZoomM->click();
        QCOMPARE(w->PDFium->Zoom(), pdfview::MIN_ZOOM);
        // Fit-width switches to page-width mode; fit-height switches to page-level mode.
        w->BtnFWidth->click();
        QCOMPARE(int(w->PDFium->ZoomMode()), int(pdfview::zmPageWidth));
        w->BtnFHeight->click();
        QCOMPARE(int(w->PDFium->ZoomMode()), int(pdfview::zmPageLevel));
    }

    void searchWithoutHits() {
        // The search list stays hidden until the first search.
        auto w = showing(searchPdf(3));
        QVERIFY(w->PListSearch->isHidden());
        w->edSearch->setText(QStringLiteral("no such words"));
        w->edSearchInvokeSearch();
        QCOMPARE(w->LVSearchData->topLevelItemCount(), 0);
        // The button counts hits as "<n> Data"; a search with no hits still opens the list,
        // showing "0 Data".
        QCOMPARE(w->BtnDataSearch->text(), QStringLiteral("0 Data"));
        QVERIFY(w->PListSearch->isVisible());
        // An empty search box leaves the list as it was.
        w->edSearch->setText(QStringLiteral("rail"));
        // "rail" is once on each of the three pages, so the count is 3.
        w->edSearchInvokeSearch();
        QCOMPARE(w->BtnDataSearch->text(), QStringLiteral("3 Data"));
        w->edSearch->clear();
        // An empty box is not searched at all, so the count stays at 3.
        w->edSearchInvokeSearch();
        QCOMPARE(w->BtnDataSearch->text(), QStringLiteral("3 Data"));
        w->Button4->click();
        QVERIFY(w->PListSearch->isHidden());
    }

    void searchFromAPageAndAfterAHitWasShown() {
        // With fit-width, a page is taller than the window, so the page index is the one page at
        // the top.
        auto w = showing(searchPdf(8));
        w->BtnFWidth->click(); // a page taller than the window: one page at the top
        w->PDFium->GoPage(4);
        w->PDFium->LoadVisiblePages();
        QCOMPARE(w->PDFium->PageIndex(), 4);
        w->edSearch->setText(QStringLiteral("rail"));
        // Searching from page index 4 lists only pages 5 to 8 (one-based), four hits.
        w->edSearchInvokeSearch();
        QStringList pages;
        for (const QString& row : listed(*w))
            pages << row.section(QLatin1Char('|'), 1, 1);
        QCOMPARE(pages, QStringList({"5", "6", "7", "8"}));
        QCOMPARE(w->BtnDataSearch->text(), QStringLiteral("4 Data"));

        // A hit shown from the list: the next search covers the whole document.
        w->LVSearchData->setCurrentItem(w->LVSearchData->topLevelItem(2));
        // Row 2 is the hit on page 7; showing it sets CBClikList and selects "rail" on page index
        // 6.
        w->LVSearchDataClick();
        QVERIFY(w->CBClikList);
        QTRY_VERIFY_WITH_TIMEOUT(hitOnScreen(*w, 6), kLong);
        QVERIFY(w->PDFium->GetSelectionText().contains(QStringLiteral("rail")));
        // With CBClikList set, the search starts from page 1 and clears the flag, listing all
        // eight pages.
        w->edSearchInvokeSearch();
        QVERIFY(!w->CBClikList);
        pages.clear();
        for (const QString& row : listed(*w))
            pages << row.section(QLatin1Char('|'), 1, 1);
        QCOMPARE(pages, QStringList({"1", "2", "3", "4", "5", "6", "7", "8"}));
    }

    void searchTextsWithRecordSyntax_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("at sign") << "vcc@main";
        QTest::newRow("percent one") << "50%1";
    }
    // Each of the three pages holds the text once, so row i is page i + 1, at a positive position,
    // with a length equal to the text's.
    void searchTextsWithRecordSyntax() {
        QFETCH(QString, text);
        auto w = showing(searchPdf(3));
        w->edSearch->setText(text);
        w->edSearchInvokeSearch();
        const QStringList rows = listed(*w);
        QCOMPARE(rows.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const QStringList f = rows[i].split(QLatin1Char('|'));
            QCOMPARE(f[0], text);
            QCOMPARE(f[1], QString::number(i + 1));
            QVERIFY(f[2].toInt() > 0);
            QCOMPARE(f[3], QString::number(text.size()));
        }
        // The hit on page 3 shows, selected.
        w->LVSearchData->setCurrentItem(w->LVSearchData->topLevelItem(2));
        // Showing row 2 selects exactly the searched text on page index 2.
        w->LVSearchDataClick();
        QTRY_VERIFY_WITH_TIMEOUT(hitOnScreen(*w, 2), kLong);
        QCOMPARE(w->PDFium->GetSelectionText(), text);
    }

    void firstColumnFollowsTheListWidth() {
        auto w = showing(searchPdf(2));
        w->edSearch->setText(QStringLiteral("rail"));
        w->edSearchInvokeSearch();
        // The window is resized to three sizes. After each resize, column 0 takes the list width
        // minus column 1's 32 and a 29-pixel margin: a 300-wide list gives 239. Columns 2 and 3
        // stay hidden.
        for (const QSize size : {QSize(1110, 597), QSize(800, 420), QSize(1400, 900)}) {
            w->resize(size);
            QTRY_COMPARE_WITH_TIMEOUT(w->LVSearchData->columnWidth(0),
                                      w->LVSearchData->width() - w->LVSearchData->columnWidth(1) - 29, kLong);
            QCOMPARE(w->LVSearchData->columnWidth(1), 32);
            QVERIFY(w->LVSearchData->isColumnHidden(2) && w->LVSearchData->isColumnHidden(3));
            // The gauge lies under the whole view; the list sits right of the view.
            QCOMPARE(w->ProgressBarDownload->geometry(),
                     QRect(0, 0, w->PViewVideo->width() + 5, w->PViewVideo->height() + 5));
            QVERIFY(w->PDFium->geometry().right() < w->PListSearch->geometry().left());
        }
    }

    void toolsShortcutPanelAndCopy() {
        auto w = showing(searchPdf(2));
        // The bars under the tool buttons carry their colour in the "barColour" property: cyan for
        // the tool in use and red for the other.
        auto colour = [](QFrame* bar) { return bar->property("barColour").value<QColor>(); };
        QCOMPARE(colour(w->SST), QColor(0, 255, 255));
        QCOMPARE(colour(w->SHT), QColor(255, 0, 0));
        QVERIFY(!w->PDFium->HandTool());
        // The hand-tool button turns on the view's hand tool and swaps the two colours; the
        // select-tool button turns it off again.
        w->IHT->click();
        QVERIFY(w->PDFium->HandTool());
        QCOMPARE(colour(w->SHT), QColor(0, 255, 255));
        QCOMPARE(colour(w->SST), QColor(255, 0, 0));
        w->IST->click();
        QVERIFY(!w->PDFium->HandTool());
        QCOMPARE(colour(w->SST), QColor(0, 255, 255));

        QVERIFY(w->PInfo->isHidden());
        // The shortcut panel is shown by Image1 and hidden by Button2. Its text has 25 lines,
        // beginning with the scroll-wheel entry.
        w->Image1->click();
        QVERIFY(w->PInfo->isVisible());
        QCOMPARE(w->Mog21->toPlainText().split(QLatin1Char('\n')).size(), 25);
        QVERIFY(w->Mog21->toPlainText().startsWith(QStringLiteral("Scroll Mouse          := Zoom;\n")));
        w->Button2->click();
        QVERIFY(w->PInfo->isHidden());

        // "copy" with nothing selected empties the search box and the clipboard.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        w->edSearch->setText(QStringLiteral("typed"));
        // With no selection, the copy action empties both the search box and the clipboard.
        w->copy1->trigger();
        QCOMPARE(w->edSearch->text(), QString());
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
        // With a hit selected, the hit.
        w->edSearch->setText(QStringLiteral("regulator"));
        w->edSearchInvokeSearch();
        w->LVSearchData->setCurrentItem(w->LVSearchData->topLevelItem(0));
        // Showing hit 0 selects "regulator", so copy puts that text in the clipboard and leaves it
        // in the box.
        w->LVSearchDataClick();
        w->copy1->trigger();
        QCOMPARE(w->edSearch->text(), QStringLiteral("regulator"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("regulator"));
    }

    void findKeys() {
        auto w = showing(searchPdf(4));
        // Focus must be on the view for Ctrl+F to reach the window's shortcut.
        w->activateWindow();
        w->PDFium->setFocus();
        QTest::keyClick(w->PDFium, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(w->edSearch->hasFocus(), kLong);
        QTest::keyClicks(w->edSearch, QStringLiteral("rail"));
        QTest::keyClick(w->edSearch, Qt::Key_Return);
        // Return in the box runs the search: four pages, four hits.
        QCOMPARE(w->LVSearchData->topLevelItemCount(), 4);
        // F3 walks the hits in order and starts again after the last.
        for (const int page : {1, 2, 3, 4, 1}) {
            // F3 goes to the next hit; after the fourth it wraps to the first, so the fifth press
            // lands on page 1 again.
            QTest::keyClick(w.get(), Qt::Key_F3);
            QTRY_VERIFY_WITH_TIMEOUT(hitOnScreen(*w, page - 1), kLong);
            QCOMPARE(w->PDFium->GetSelectionText(), QStringLiteral("rail"));
        }
    }

    void printKeyOpensThePrintDialog() {
        TFViewPDF empty{QString()};
        empty.show();
        QVERIFY(QTest::qWaitForWindowExposed(&empty));
        bool opened = false;
        QTimer watch;
        // A 30 ms poll notes whether the modal is the "PrintDlg" and closes any modal it finds, so
        // a dialog never blocks the test.
        watch.setInterval(30);
        connect(&watch, &QTimer::timeout, this, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                opened = opened || modal->objectName() == QLatin1String("PrintDlg");
                modal->close();
            }
        });
        watch.start();
        // Nothing to print: no dialog.
        QTest::keyClick(&empty, Qt::Key_P, Qt::ControlModifier);
        QTest::qWait(300);
        QVERIFY(!opened);
        auto w = showing(searchPdf(2));
        w->activateWindow();
        w->PDFium->setFocus();
        QTest::keyClick(w->PDFium, Qt::Key_P, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(opened, kLong);
    }

    void closeFlagClosesTheDocument() {
        auto w = showing(searchPdf(2));
        // The document must still be there after half a second while the flag is empty.
        QTest::qWait(500);
        QCOMPARE(w->PDFium->PageCount(), 2);
        FCloseFlag = QStringLiteral("1");
        // Once the host's flag reads "1", the window closes the document, leaving no pages.
        QTRY_COMPARE_WITH_TIMEOUT(w->PDFium->PageCount(), 0, kLong);
    }

    // --- lesson downloads ---------------------------------------------------------------

    void lessonOfAMillionBytes() {
        // Exactly one million bytes, so the gauge's maximum and final value can be compared with
        // the size.
        const std::string pdf = pdfOfSize(1000000);
        QCOMPARE(pdf.size(), size_t(1000000));
        putLesson("million.pdf", pdf);
        TFViewPDF w{QString()};
        w.show();
        w.EditURL = lessonUrl(QStringLiteral("million.pdf"));
        QSignalSpy ended(&w, &TFViewPDF::downloadEnded);
        // Starting the download timer runs the same download a click would; the timer is no longer
        // active when the download ends.
        w.TmrDwd->start();
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() == 1, kLong);
        QVERIFY(!w.TmrDwd->isActive());
        QCOMPARE(w.PDFium->PageCount(), 1);
        QCOMPARE(int(w.PDFium->ZoomMode()), int(pdfview::zmPageLevel));
        // A downloaded lesson opens in page-level mode at the page-level zoom.
        QCOMPARE(w.PDFium->Zoom(), w.PDFium->PageLevelZoom());
        QTRY_COMPARE_WITH_TIMEOUT(w.lbPages->text(), QStringLiteral("1 / 1"), kLong);
        QCOMPARE(w.downloadMessage(), QString());
        QCOMPARE(w.ProgressBarDownload->maximum(), 1000000);
        QCOMPARE(w.ProgressBarDownload->value(), 1000000);

        // The temporary file holds the two lines instead of the PDF.
        const QStringList temp = tempFiles();
        // One file in the cache, named by ten digits and ".log". After the load, its content is
        // the overwrite lines with a trailing newline, not the PDF, and it is not readable by
        // group or others.
        QCOMPARE(temp.size(), 1);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9]{10}\\.log$")).match(temp[0]).hasMatch());
        QCOMPARE(temp[0], w.EditFileName);
        QCOMPARE(readText(w.LFileName), download::OverwriteLines().join(QLatin1Char('\n')) + QLatin1Char('\n'));
        QCOMPARE(QFileInfo(w.LFileName).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

        // Memo1 starts with its own name, logs the HEAD reply and the download line with size and
        // paths, and ends with the finish and status lines.
        QCOMPARE(w.Memo1.first(), QStringLiteral("Memo1"));
        QVERIFY(w.Memo1.contains(QStringLiteral("Head response: 200 - OK")));
        QVERIFY(w.Memo1.contains(QStringLiteral("Downloading: \"%1\" (1000000 Bytes) into \"%2\"").arg(w.EditFileName, w.LFileName)));
        QCOMPARE(w.Memo1.mid(w.Memo1.size() - 2), QStringList({"Download Finished!", "Status: 200 - OK"}));
        QVERIFY(w.LabelGlobalSpeed.startsWith(QStringLiteral("Global speed: ")));
        // The main window's button keeps the speed and status text of the last progress step.
        QVERIFY(QRegularExpression(QStringLiteral("^Global speed: \\d+ KB/sDownload Setup Build 20250501          "
                                                  "speed download: \\d+ KB/s    quenue \\d+KB\\|\\d+KB$"))
                    .match(FRefresh.text())
                    .hasMatch());
        // The host's status label gets the finish text even for a lesson download.
        QCOMPARE(FStatus.text(), QStringLiteral("Download Setup Build 20250501 Finished!"));
    }

    void lessonFailures_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("message");
        // The first two rows keep their reason after the prefix; for "truncated" and "no server"
        // only the prefix is fixed, because the error text comes from the transport.
        QTest::newRow("404") << "course:missing.pdf" << "The lesson could not be downloaded: 404 Not Found";
        QTest::newRow("truncated") << "odd:/truncated.pdf" << "The lesson could not be downloaded: ";
        QTest::newRow("no server") << "closed" << "The lesson could not be downloaded: ";
        QTest::newRow("not a PDF") << "course:notes.pdf" << "The lesson could not be opened: it is not a readable PDF document";
    }
    void lessonFailures() {
        QFETCH(QString, url);
        QFETCH(QString, message);
        // Written on every row; only the "not a PDF" row downloads it.
        putLesson("notes.pdf", "<html>this is no PDF</html>");
        QString address;
        // "course:" takes the file name after 7 characters and "odd:" the path after 4; any other
        // row uses a port with no listener.
        if (url.startsWith(QStringLiteral("course:")))
            address = lessonUrl(url.mid(7));
        else if (url.startsWith(QStringLiteral("odd:")))
            address = oddUrl(url.mid(4));
        else
            address = QStringLiteral("http://127.0.0.1:%1/x.pdf").arg(tamvik::test::RecordingServer::closedPort());
        auto w = downloaded(address);
        QVERIFY2(w->downloadMessage().startsWith(message), qPrintable(w->downloadMessage()));
        // The message stays on one line.
        QVERIFY(!w->downloadMessage().contains(QLatin1Char('\n')));
        QVERIFY(w->LDownloadMessage->isVisible());
        QCOMPARE(w->PDFium->PageCount(), 0);
        // Nothing of the reply stays on disk.
        QCOMPARE(readText(w->LFileName), download::OverwriteLines().join(QLatin1Char('\n')) + QLatin1Char('\n'));
        // The tab stays usable: the next download shows its lesson and clears the message.
        putLesson("good.pdf", searchPdf(2));
        // The same window downloads again; success clears the previous message and shows both
        // pages.
        w->EditURL = lessonUrl(QStringLiteral("good.pdf"));
        QSignalSpy ended(w.get(), &TFViewPDF::downloadEnded);
        w->BStartDownloadClick();
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() == 1, kLong);
        QCOMPARE(w->PDFium->PageCount(), 2);
        QCOMPARE(w->downloadMessage(), QString());
    }

    void lessonWithoutContentLength() {
        TFViewPDF w{QString()};
        w.show();
        w.EditURL = oddUrl(QStringLiteral("/chunked.pdf"));
        QSignalSpy head(&w, &TFViewPDF::downloadEnded);
        w.BStartDownloadClick();
        QTRY_VERIFY_WITH_TIMEOUT(head.count() == 1, kLong);
        // The chunked reply still loads all three pages.
        QCOMPARE(w.PDFium->PageCount(), 3);
        QVERIFY(w.Memo1.contains(QStringLiteral("Head response: 200 - OK")));
        // No size: the gauge showed a busy bar.
        QCOMPARE(w.ProgressBarDownload->maximum(), 0);
        QCOMPARE(w.downloadMessage(), QString());
    }

    void protectedLesson_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("pages");
        // Only the demo password opens the document; a wrong one and an empty one both leave no
        // pages and the same message.
        QTest::newRow("password from the lesson address") << QString::fromLatin1(server::kDemoDocumentPassword) << 1;
        QTest::newRow("wrong password") << "not-the-password" << 0;
        QTest::newRow("no password") << "" << 0;
    }
    void protectedLesson() {
        QFETCH(QString, password);
        QFETCH(int, pages);
        auto w = downloaded(lessonUrl(QStringLiteral("power-ic-datasheet.pdf")), password);
        // The window keeps the password it was constructed with, unchanged.
        QCOMPARE(w->documentPassword(), password);
        if (pages > 0) {
            // The demo document's page count is not fixed here, so the check asks for at least one
            // page.
            QVERIFY(w->PDFium->PageCount() >= pages);
            QCOMPARE(w->downloadMessage(), QString());
        } else {
            QCOMPARE(w->PDFium->PageCount(), 0);
            QCOMPARE(w->downloadMessage(),
                     QStringLiteral("The lesson could not be opened: the document password does not match"));
        }
    }

    void twoDownloadsInOneSecond() {
        putLesson("first.pdf", searchPdf(5));
        putLesson("second.pdf", searchPdf(3));
        // Neither window is shown: the downloads do not need a visible window.
        TFViewPDF a{QString()}, b{QString()};
        a.EditURL = lessonUrl(QStringLiteral("first.pdf"));
        b.EditURL = lessonUrl(QStringLiteral("second.pdf"));
        QSignalSpy endedA(&a, &TFViewPDF::downloadEnded), endedB(&b, &TFViewPDF::downloadEnded);
        a.BStartDownloadClick();
        b.BStartDownloadClick();
        // The two temp file names must differ even when both downloads start at the same moment,
        // or one would overwrite the other.
        QVERIFY(a.EditFileName != b.EditFileName);
        QTRY_VERIFY_WITH_TIMEOUT(endedA.count() == 1 && endedB.count() == 1, kLong);
        QCOMPARE(a.PDFium->PageCount(), 5);
        QCOMPARE(b.PDFium->PageCount(), 3);
        // Both temp files stay in the cache, each overwritten on its own.
        QCOMPARE(tempFiles().size(), 2);
        for (const TFViewPDF* w : {&a, &b})
            QCOMPARE(readText(w->LFileName), download::OverwriteLines().join(QLatin1Char('\n')) + QLatin1Char('\n'));
    }

    void closingMidDownload() {
        FSlowClosed = 0;
        auto w = std::make_unique<TFViewPDF>(QString());
        w->show();
        w->EditURL = oddUrl(QStringLiteral("/slow.pdf"));
        w->BStartDownloadClick();
        // More than 4096 bytes means at least three 2048-byte pieces arrived, so the download is
        // truly under way.
        QTRY_VERIFY_WITH_TIMEOUT(w->ProgressBarDownload->value() > 4096, kLong);
        QVERIFY(w->downloading());
        QCOMPARE(w->ProgressBarDownload->maximum(), 100000000);
        const QString temp = w->LFileName;
        // Destroying the window must end the connection; the server sees it when its next write
        // fails or the sink is no longer writable.
        w.reset(); // the tab closes
        // The server sees the connection go; nothing of the lesson stays on disk.
        QTRY_VERIFY_WITH_TIMEOUT(FSlowClosed.load() > 0, kLong);
        // The temp path was read before the window went, and its file still gets the overwrite
        // lines.
        QCOMPARE(readText(temp), download::OverwriteLines().join(QLatin1Char('\n')) + QLatin1Char('\n'));
    }

    void reopensWhereTheStudentLeft() {
        putLesson("handbook.pdf", searchPdf(12));
        const QString url = lessonUrl(QStringLiteral("handbook.pdf"));
        {
            // The inner scope destroys the first window, which stores its page and zoom for this
            // URL.
            auto w = downloaded(url);
            QCOMPARE(int(w->PDFium->ZoomMode()), int(pdfview::zmPageLevel));
            w->PDFium->SetZoomMode(pdfview::zmCustom);
            w->PDFium->SetZoom(175);
            w->PDFium->GoPage(6);
            w->PDFium->LoadVisiblePages();
            QCOMPARE(w->PDFium->PageIndex(), 6);
        }
        // The same URL reopens at page index 6 ("7 / 12") with a custom zoom of 175.
        auto again = downloaded(url);
        QCOMPARE(again->PDFium->PageIndex(), 6);
        QCOMPARE(again->PDFium->Zoom(), 175.0f);
        QTRY_COMPARE_WITH_TIMEOUT(again->lbPages->text(), QStringLiteral("7 / 12"), kLong);
        // Another document opens at page level from its first page.
        putLesson("other.pdf", searchPdf(4));
        // A URL with nothing stored opens at page index 0 in page-level mode.
        auto other = downloaded(lessonUrl(QStringLiteral("other.pdf")));
        QCOMPARE(other->PDFium->PageIndex(), 0);
        QCOMPARE(int(other->PDFium->ZoomMode()), int(pdfview::zmPageLevel));
    }

    void showsAPageWithTheHitSelected() {
        auto w = showing(searchPdf(8));
        // Fit-width keeps a single page in view, so the page index is the page shown.
        w->BtnFWidth->click();  // one page at a time in view
        // The first text the page holds wins; the others are not looked for.
        w->ShowPageHit(6, {QStringLiteral("nowhere"), QStringLiteral("Page 6 ends"), QStringLiteral("rail")});
        QCOMPARE(w->PDFium->PageIndex(), 5);
        QCOMPARE(w->PDFium->GetSelectionText(), QStringLiteral("Page 6 ends"));
        QCOMPARE(w->edSearch->text(), QStringLiteral("Page 6 ends"));
        QVERIFY(w->CBClikList);  // the next search in the box covers the whole document
        QTRY_VERIFY_WITH_TIMEOUT(hitOnScreen(*w, 5), kLong);
        QTRY_COMPARE_WITH_TIMEOUT(w->lbPages->text(), QStringLiteral("6 / 8"), kLong);

        // A page beyond the document is its last; a text the page lacks selects nothing.
        w->ShowPageHit(99, {QStringLiteral("nowhere")});
        QCOMPARE(w->PDFium->PageIndex(), 7);
        QVERIFY(w->PDFium->GetSelectionText().isEmpty());
    }

    void aHitAskedForDuringTheDownloadShowsOnceTheDocumentIsThere() {
        putLesson("hits.pdf", searchPdf(9));
        const QString url = lessonUrl(QStringLiteral("hits.pdf"));
        {
            auto w = downloaded(url);
            // The first window stores page index 7 for this URL when it is destroyed at the end of
            // the scope.
            w->PDFium->GoPage(7);  // remembered for the next opening
            w->PDFium->LoadVisiblePages();
        }
        auto w = std::make_unique<TFViewPDF>(QString());
        w->show();
        w->EditURL = url;
        // Asked before any document exists, the hit is kept until the download ends.
        w->ShowPageHit(3, {QStringLiteral("regulator")});
        QCOMPARE(w->PDFium->PageCount(), 0);
        QSignalSpy ended(w.get(), &TFViewPDF::downloadEnded);
        w->BStartDownloadClick();
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() == 1, kLong);
        // The hit's page, not the page last seen.
        QCOMPARE(w->PDFium->PageIndex(), 2);
        QCOMPARE(w->PDFium->GetSelectionText(), QStringLiteral("regulator"));
        QTRY_VERIFY_WITH_TIMEOUT(hitOnScreen(*w, 2), kLong);
    }

    // --- the update -------------------------------------------------------------------------

    void updateInstalledOnYes() {
        // The address box is answered with Ok and the install question with Yes.
        BoxAnswers boxes;
        boxes.answers = {{QStringLiteral("UpdateAddressBox"), QMessageBox::Ok},
                         {QStringLiteral("InstallQuestionBox"), QMessageBox::Yes}};
        TFViewPDF w{QString()};
        QSignalSpy ended(&w, &TFViewPDF::downloadEnded);
        w.Downloadupdate();
        // The first box shows the host's update address as its text.
        QCOMPARE(boxes.seen.value(0), QStringLiteral("UpdateAddressBox: ") + ViewerHost().updateAddress());
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() == 1, kLong);
        // The downloaded setup passes the signature check against the host's public key.
        QVERIFY(w.updateVerified());
        QCOMPARE(FStatus.text(), QStringLiteral("Download Setup Build 20250501 Finished!"));
        QVERIFY(FGauge.isHidden());
        // The setup is saved in the data folder, not the cache, and is made executable.
        const QString setup = QDir(FHome->filePath("data")).filePath(QStringLiteral("tamviksetup"));
        QCOMPARE(w.LFileName, setup);
        QVERIFY(QFileInfo(setup).isExecutable());
        // The install question, then the setup runs and the program ends.
        QTRY_COMPARE_WITH_TIMEOUT(FExitCalls, 1, kLong);
        QCOMPARE(boxes.seen.value(1),
                 QStringLiteral("InstallQuestionBox: Apakah anda ingin menginstal setup terbaru ?"));
        const QString marker = QDir(FHome->filePath("data")).filePath(QStringLiteral("tamviksetup-ran.txt"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker) && QFileInfo(marker).size() > 0, kLong);
        QVERIFY(readText(marker).startsWith(QStringLiteral("Tamvik Labs demo setup, build ")));
    }

    void updateKeptOnNo() {
        BoxAnswers boxes;
        // The address box gets the default Ok; No to the install question keeps the setup but
        // neither runs it nor exits.
        boxes.answers = {{QStringLiteral("InstallQuestionBox"), QMessageBox::No}};
        TFViewPDF w{QString()};
        w.Downloadupdate();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 2, kLong);
        // The extra wait leaves time for an exit or run that must not happen.
        QTest::qWait(500);
        QCOMPARE(FExitCalls, 0);
        QVERIFY(QFileInfo(w.LFileName).isExecutable());
        QVERIFY(!QFileInfo::exists(QDir(FHome->filePath("data")).filePath(QStringLiteral("tamviksetup-ran.txt"))));
    }

    void updateRefused_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("reason");
        // The changes are: tamper adds bytes to the setup, unsign deletes its signature, rekey
        // signs it with another 32-byte key, and remove deletes the setup. Tamper and rekey give
        // the same invalid-signature reason.
        QTest::newRow("tampered") << "tamper" << "The new setup does not carry a valid Tamvik Labs signature";
        QTest::newRow("unsigned") << "unsign" << "The new setup is not signed by Tamvik Labs (404 Not Found)";
        QTest::newRow("other key") << "rekey" << "The new setup does not carry a valid Tamvik Labs signature";
        QTest::newRow("missing") << "remove" << "The new setup could not be downloaded: 404 Not Found";
    }
    void updateRefused() {
        QFETCH(QString, change);
        QFETCH(QString, reason);
        // The update is served from the course server's download folder; the setup and its
        // signature file sit side by side there.
        const fs::path download = FServer->dir.path() / "download";
        const fs::path setup = download / server::kSetupFileName;
        const fs::path sig = download / (std::string(server::kSetupFileName) + server::kSetupSignatureSuffix);
        // Both files are read before the change so they can be written back after the download.
        const std::string original = testsupport::readFile(setup);
        const std::string signature = testsupport::readFile(sig);
        if (change == QLatin1String("tamper"))
            testsupport::writeFile(setup, original + "\ntouch /tmp/owned\n");
        else if (change == QLatin1String("unsign"))
            fs::remove(sig);
        else if (change == QLatin1String("rekey"))
            testsupport::writeFile(sig, server::signFile(setup, std::string(32, '\x07')));
        else
            fs::remove(setup);

        BoxAnswers boxes;
        TFViewPDF w{QString()};
        QSignalSpy ended(&w, &TFViewPDF::downloadEnded);
        w.Downloadupdate();
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() == 1, kLong);
        // The originals go back before the checks, so the following tests see a validly signed
        // setup.
        testsupport::writeFile(setup, original);
        testsupport::writeFile(sig, signature);

        QVERIFY(!w.updateVerified());
        // Two boxes: the address box, then the refusal box carrying the reason, which the status
        // label shows too.
        QCOMPARE(boxes.seen.size(), 2);
        QVERIFY2(boxes.seen[1].startsWith(QStringLiteral("UpdateRefusedBox: ") + reason), qPrintable(boxes.seen[1]));
        QCOMPARE(FStatus.text(), reason);
        // A refused setup does not stay on disk.
        QVERIFY(!QFileInfo::exists(w.LFileName));
        // No install question follows, and the program keeps running.
        QTest::qWait(2500);
        QCOMPARE(boxes.seen.size(), 2);
        QCOMPARE(FExitCalls, 0);
    }
};

QTEST_MAIN(ViewPDFTest)
#include "ViewPDFTest.moc"
