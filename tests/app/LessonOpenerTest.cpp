// Lesson opening in the main window against a stand-in service, with stand-in viewers:
// the request, the tabs, the routes for each kind, the failures and a second opening.
#include "../support/FakeCourseService.h"

#include "ILessonViewers.h"
#include "LessonOpening.h"
#include "ShellTestSupport.h"
#include "TCataloguePanel.h"
#include "DocSearch.h"
#include "TCloseTabSheet.h"
#include "TFKelvane.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace tamvik;
using tamvik::test::FakeCourseService;

namespace {

const QString P = shell::lessonPlaceholder();
// The account is typed into the sign-in fields of every window. The request test checks that the
// user name is sent as typed, while the password is sent only in the form SetdataLogin gives it.
const QString kUser = "student@tamviklabs.example";
const QString kPassword = "Repair-Bench-2026";

// The lesson-address reply for an address.
QString addressReply(const QString& address) {
    // The address goes first in a data field of six items joined by "[@]". The "too few items"
    // failure below shows that a reply with fewer items cannot be read, and "abc" shows that a
    // short address counts as none.
    return FakeCourseService::signInReply(address + "[@]20250101080000[@]20261231000000[@]7[@]1[@]TVK-0000001-X");
}

// Viewers that record what they were asked to open and leave a plain window in the tab.
struct FakeViewers : ILessonViewers {
    // Each call to a viewer adds one Call. kind names the method that ran: edge, chrome, pdf,
    // page, navigate or video. extra holds the script, the browser count or the password. For page
    // calls, caption holds the page number and address holds the search texts joined by "|".
    struct Call {
        QString kind, name, caption, address, extra;
        // window is a QPointer, so a test can watch it turn null once the tab that owns it is
        // deleted.
        QPointer<QWidget> window;
        QWidget* tab = nullptr;
    };
    // Calls are kept in the order the opener made them, which is how the tests check the order of
    // viewers for names with several markers.
    QList<Call> calls;
    // video is created on the first playVideo and reused by every later one, so tests can show
    // that all videos share a single window.
    QPointer<QWidget> video;  // the one video window, moved into the VIDEO tab

    // place builds a child of the placement's tab, names it at.name and adds it to the tab's
    // layout, so at.tab must already have a layout. Because the tab owns the widget, closing or
    // deleting the tab deletes the widget too, which the closing test relies on.
    QWidget* place(const QString& kind, const Placement& at, const QString& address, const QString& extra) {
        auto* w = new QWidget(at.tab);
        w->setObjectName(at.name);
        at.tab->layout()->addWidget(w);
        calls << Call{kind, at.name, at.caption, address, extra, w, at.tab};
        return w;
    }
    // extra keeps the script, which the kinds test compares with Mjs joined by CR LF.
    QWidget* openEdge(const Placement& at, const QString& address, const QString& script) override {
        return place("edge", at, address, script);
    }
    // Only the browser count is recorded, as text in extra, from the settings passed in.
    QWidget* openChrome(const Placement& at, const QString& address, const ChromeSettings& s) override {
        return place("chrome", at, address, QString::number(s.FBrowserCount));
    }
    QWidget* openPdf(const Placement& at, const QString& address, const QString& password) override {
        return place("pdf", at, address, password);
    }
    // Reports success every time. The page goes into caption and the texts go into address joined
    // by "|", so "SY6974|sy6974" means two texts in that order.
    bool showPdfPage(QWidget* viewer, int page, const QStringList& texts) override {
        calls << Call{"page", viewer ? viewer->objectName() : QString(), QString::number(page), texts.join("|"), "",
                      viewer, viewer ? viewer->parentWidget() : nullptr};
        return true;
    }
    // Records the address a window already open is sent to. This is how re-opening a web-viewer
    // lesson at another page shows up.
    bool navigate(QWidget* viewer, const QString& address) override {
        calls << Call{"navigate", viewer ? viewer->objectName() : QString(), "", address, "", viewer,
                      viewer ? viewer->parentWidget() : nullptr};
        return true;
    }
    // playVideo moves the one video widget into the given tab on every call, so each call lands in
    // whichever tab the opener passes.
    QWidget* playVideo(QWidget* tab, const QString& address) override {
        if (!video)
            video = new QWidget;
        video->setParent(tab);
        calls << Call{"video", "", "", address, "", video, tab};
        return video;
    }
};

} // namespace

// Each private slot is a separate Qt test case. They share dir, and n numbers the config files so
// that every window gets a fresh settings file.
class LessonOpenerTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // n is raised before each use, so the files are named config1, config2 and so on, and no
    // window reads settings left by an earlier one.
    int n = 0;

    // A main window with the service's endpoints in place and the student's account typed.
    std::unique_ptr<TFKelvane> window(FakeCourseService& service, FakeViewers* viewers) {
        // All three bootstrap endpoints point at the one service, so every request from the window
        // reaches it and is recorded there.
        auto c = test::shellConfig(service.bootstrapUrl(), service.bootstrapUrl(), service.bootstrapUrl(),
                                   "http://course.example/", dir.filePath(QString("config%1").arg(++n)), 5000);
        auto w = std::make_unique<TFKelvane>(c);
        // The viewers are set before BtnUpdateClick and BtnStartMenuClick run, and the account is
        // typed before them as well. Windows built here therefore start from those two clicks, in
        // that order.
        w->setLessonViewers(viewers);
        w->ELUsername->setText(kUser);
        w->ELPassword->setText(kPassword);
        w->BtnUpdateClick();
        w->BtnStartMenuClick();
        return w;
    }

    // lessonTabs collects only the TCloseTabSheet pages, in tab order. In a new window there are
    // none, as the video case with no tab colours shows, so the count equals the lesson tabs
    // opened.
    static QList<workspace::TCloseTabSheet*> lessonTabs(TFKelvane& w) {
        QList<workspace::TCloseTabSheet*> out;
        for (int i = 0; i < w.PCStartView->count(); ++i)
            if (auto* s = qobject_cast<workspace::TCloseTabSheet*>(w.PCStartView->widget(i)))
                out << s;
        return out;
    }

private slots:
    // A single opening sends one /content request. Its JSON names the lesson in jovtable and
    // carries the account, a jovidpc that is not empty and "account" in jovsql.
    void theRequestNamesTheLessonWithTheSignInRecord() {
        FakeCourseService service;
        service.contentReply = addressReply(P + "tour.mp4");
        FakeViewers viewers;
        auto w = window(service, &viewers);
        w->BtnGetLinkClick("Workbench tour.mp4");
        const QStringList records = service.records("/content");
        QCOMPARE(records.size(), 1);
        const QJsonObject r = QJsonDocument::fromJson(records[0].toUtf8()).object();
        QCOMPARE(r.value("jovtable").toString(), QString("Workbench tour.mp4"));
        QCOMPARE(r.value("jovusername").toString(), kUser);
        // The password goes out only as SetdataLogin transforms it, never as typed.
        QCOMPARE(r.value("jovpassword").toString(), w->SetdataLogin(kPassword));
        QVERIFY(!r.value("jovidpc").toString().isEmpty());
        QCOMPARE(r.value("jovsql").toString(), QString("account"));
        // Edataresponserver keeps the raw reply while TamKeyContent stays empty. Hiding PSlide
        // gives the lesson the room.
        QCOMPARE(w->Edataresponserver, addressReply(P + "tour.mp4"));
        QVERIFY(w->TamKeyContent.isEmpty());
        QVERIFY(!w->PSlide->isVisible());  // the lesson gets the room
    }

    // Each case sets FPDFJS and EBrowser. PDFs with FPDFJS "1" go to edge with the web-viewer
    // address, while "0" or "PDFIUM" send them to the built-in viewer with the file address.
    // EBrowser picks edge or chrome for web pages, and videos always go to TSVideo.
    void everyKindOpensInItsViewer() {
        const QString pdfAddress = P + "web/viewer.html?file=../files/board.pdf";
        // tabColours tells the kind apart: red tabs are PDFs, grey ones (128, 128, 128) are web
        // pages, and a video adds no tab. So "all.pdf.mp4.tl" expects a red tab, then a grey one.
        const struct {
            const char* name;
            QString address, pdfjs, browser;
            QStringList kinds;        // viewers asked for, in order
            QStringList addresses;    // their addresses
            QList<QColor> tabColours; // of the new lesson tabs, in order
        } cases[] = {
            {"Board anatomy.pdf", pdfAddress, "1", "EDGE", {"edge"},
             {"http://p.hostweb/viewer.html?file=../files/board.pdf"}, {Qt::red}},
            {"Board anatomy.pdf", pdfAddress, "0", "EDGE", {"pdf"}, {"http://p.hostfiles/board.pdf"}, {Qt::red}},
            {"Board anatomy.pdf", pdfAddress, "PDFIUM", "CHROME", {"pdf"}, {"http://p.hostfiles/board.pdf"}, {Qt::red}},
            {"Workbench tour.mp4", P + "tour.mp4", "1", "EDGE", {"video"}, {"http://v.hosttour.mp4"}, {}},
            {"Multimeter basics.tl", P + "pages/m.html", "1", "EDGE", {"edge"}, {"http://w.hostpages/m.html"},
             {QColor(128, 128, 128)}},
            {"Multimeter basics.tl", P + "pages/m.html", "1", "CHROME", {"chrome"}, {"http://w.hostpages/m.html"},
             {QColor(128, 128, 128)}},
            // Two markers: two viewers, each with its own filter.
            {"Board.pdf with tour.mp4", P + "x", "1", "EDGE", {"edge", "video"}, {"http://p.hostx", "http://v.hostx"},
             {Qt::red}},
            {"all.pdf.mp4.tl", P + "x", "0", "CHROME", {"pdf", "video", "chrome"},
             {"http://p.hostx", "http://v.hostx", "http://w.hostx"}, {Qt::red, QColor(128, 128, 128)}},
        };
        // Every case gets a new service, new viewers and a new window, so calls, requests and tabs
        // never carry over from one case to the next.
        for (const auto& c : cases) {
            FakeCourseService service;
            service.contentReply = addressReply(c.address);
            FakeViewers viewers;
            auto w = window(service, &viewers);
            w->FPDFJS = c.pdfjs;
            w->EBrowser = c.browser;
            const int before = w->PCStartView->count();
            w->BtnGetLinkClick(c.name);
            QStringList kinds, addresses;
            for (const auto& call : viewers.calls) {
                kinds << call.kind;
                addresses << call.address;
            }
            // Comparing whole lists checks the order the viewers were asked in as well, pdf then
            // video then web page, as the last case shows.
            QCOMPARE(kinds, c.kinds);
            QCOMPARE(addresses, c.addresses);
            const auto tabs = lessonTabs(*w);
            QCOMPARE(tabs.size(), c.tabColours.size());
            // The page count grows only by the lesson tabs, because a video reuses the TSVideo
            // page already there.
            QCOMPARE(w->PCStartView->count(), before + c.tabColours.size());
            for (int i = 0; i < tabs.size(); ++i) {
                QCOMPARE(tabs[i]->tbColor(), c.tabColours[i]);
                // The caption is cut by tabCaption, while the tooltip keeps the full name.
                QCOMPARE(w->PCStartView->tabText(w->PCStartView->indexOf(tabs[i])), shell::tabCaption(c.name));
                QCOMPARE(w->PCStartView->tabToolTip(w->PCStartView->indexOf(tabs[i])), QString(c.name));
            }
            // Every viewer other than video must sit in one of the new lesson tabs, with a name
            // that starts with "VN". A video must sit in TSVideo instead.
            for (const auto& call : viewers.calls) {
                if (call.kind == "video") {
                    QCOMPARE(call.tab, w->TSVideo);
                    continue;
                }
                QVERIFY(tabs.contains(call.tab));
                QCOMPARE(call.caption, shell::tabCaption(c.name));
                QVERIFY(call.name.startsWith("VN"));
                if (call.kind == "edge")  // the no-context-menu script, lines joined by CR LF
                    QCOMPARE(call.extra, w->Mjs.join("\r\n"));
            }
            // When the opening succeeds, the status line stays empty and hidden.
            QVERIFY(w->LOpenStatus->text().isEmpty());
            QVERIFY(!w->LOpenStatus->isVisible());
        }
    }

    // The reply puts the document password after "[0]" with blanks around it. The opener trims it
    // into Srv.FAPPassword and keeps it out of the file address given to the built-in viewer.
    void thePdfViewerGetsTheDocumentPassword() {
        FakeCourseService service;
        service.contentReply = addressReply(P + "web/viewer.html?file=../files/ds.pdf[0] tamvik-datasheet ");
        FakeViewers viewers;
        auto w = window(service, &viewers);
        w->FPDFJS = "0";
        w->BtnGetLinkClick("Power IC data sheet.pdf");
        QCOMPARE(w->Srv.FAPPassword, QString("tamvik-datasheet"));
        QCOMPARE(viewers.calls.size(), 1);
        QCOMPARE(viewers.calls[0].address, QString("http://p.hostfiles/ds.pdf"));
        QCOMPARE(viewers.calls[0].extra, QString("tamvik-datasheet"));
        // Through the web PDF viewer the password rides in the address's fragment.
        w->FPDFJS = "1";
        // FPDFJS is read again at each opening, so the same lesson now goes to edge, with the
        // password in the fragment.
        w->BtnGetLinkClick("Power IC data sheet.pdf");
        QCOMPARE(viewers.calls.size(), 2);
        QCOMPARE(viewers.calls[1].kind, QString("edge"));
        QCOMPARE(viewers.calls[1].address,
                 QString("http://p.hostweb/viewer.html?file=../files/ds.pdf#password=tamvik-datasheet"));
    }

    void aDocumentHitOpensTheLessonAtItsPage() {
        const catalogue::TDocHit hit{"Power IC data sheet.pdf", 7, "the \u0002SY6974\u0003 charger"};
        // Both PDF routes run: "0" uses the built-in viewer, and "1" uses the web viewer in edge.
        for (const QString route : {"0", "1"}) {
            FakeCourseService service;
            service.contentReply = addressReply(P + "web/viewer.html?file=../files/ds.pdf[0] pw ");
            FakeViewers viewers;
            auto w = window(service, &viewers);
            w->FPDFJS = route;
            // The query's blanks are trimmed, so " sy6974 " is searched as "sy6974".
            w->openDocumentHit(hit, " sy6974 ");
            // Opened as a double click on the leaf opens it: one request naming the lesson.
            QCOMPARE(service.records("/content").size(), 1);
            QVERIFY(!w->PSlide->isVisible());
            const auto tabs = lessonTabs(*w);
            QCOMPARE(tabs.size(), 1);
            QCOMPARE(w->PCStartView->currentWidget(), tabs[0]);
            // On the built-in route, opening is followed by showPdfPage on the same window, with
            // page 7 and the texts "SY6974|sy6974".
            if (route == "0") {
                QCOMPARE(viewers.calls.size(), 2);
                QCOMPARE(viewers.calls[0].kind, QString("pdf"));
                QCOMPARE(viewers.calls[0].address, QString("http://p.hostfiles/ds.pdf"));
                QCOMPARE(viewers.calls[0].extra, QString("pw"));
                QCOMPARE(viewers.calls[1].kind, QString("page"));
                QCOMPARE(viewers.calls[1].window.data(), viewers.calls[0].window.data());
                QCOMPARE(viewers.calls[1].caption, QString("7"));
                QCOMPARE(viewers.calls[1].address, QString("SY6974|sy6974"));
            } else {
                // On the web route, the page and search go into the fragment after the password,
                // so there is one edge call and no page call.
                QCOMPARE(viewers.calls.size(), 1);
                QCOMPARE(viewers.calls[0].kind, QString("edge"));
                QCOMPARE(viewers.calls[0].address,
                         QString("http://p.hostweb/viewer.html?file=../files/ds.pdf#password=pw&page=7&search=sy6974"));
            }

            // The same lesson again: its tab goes to the page, without a new request or tab.
            w->PCStartView->setCurrentWidget(w->TSHome);
            // The count is taken so the second hit can be shown to add exactly one call.
            const int count = viewers.calls.size();
            // The marked text and the query are both "SY6974" here, and the expected texts on the
            // built-in route hold it once, so an equal second text is not repeated.
            w->openDocumentHit({hit.lesson, 2, "\u0002SY6974\u0003"}, "SY6974");
            // The open tab is reused and made current again, with no new request.
            QCOMPARE(service.records("/content").size(), 1);
            QCOMPARE(lessonTabs(*w).size(), 1);
            QCOMPARE(w->PCStartView->currentWidget(), tabs[0]);
            QCOMPARE(viewers.calls.size(), count + 1);
            const auto& again = viewers.calls.last();
            QCOMPARE(again.window.data(), viewers.calls[0].window.data());
            if (route == "0") {
                QCOMPARE(again.kind, QString("page"));
                QCOMPARE(again.caption, QString("2"));
                QCOMPARE(again.address, QString("SY6974"));
            } else {
                // The web route sends the same edge window to an address rebuilt with page 2.
                QCOMPARE(again.kind, QString("navigate"));
                QCOMPARE(again.address,
                         QString("http://p.hostweb/viewer.html?file=../files/ds.pdf#password=pw&page=2&search=SY6974"));
            }

            // Once its tab is closed, the lesson opens anew.
            delete tabs[0];
            // With the tab deleted, the lesson is found closed, so a second request goes out and a
            // new tab appears.
            w->openDocumentHit(hit, "sy6974");
            QCOMPARE(service.records("/content").size(), 2);
            QCOMPARE(lessonTabs(*w).size(), 1);
            // An ordinary opening afterwards carries no page.
            w->BtnGetLinkClick(hit.lesson);
            QVERIFY(!viewers.calls.last().address.contains("page="));
            QVERIFY(viewers.calls.last().kind != "page");
        }
    }

    // Each window built from the same config file reads PSlide's document mode from it and writes
    // any change back. A new file starts with the mode off, and both on and off survive to the
    // next window.
    void theSearchModeIsRememberedInTheSettings() {
        const QString settings = dir.filePath("mode-config");
        const auto config = test::shellConfig("http://127.0.0.1:9/", "http://127.0.0.1:9/", "http://127.0.0.1:9/",
                                              "http://course.example/", settings, 5000);
        {
            TFKelvane w(config);
            QVERIFY(!w.PSlide->documentMode());
            w.PSlide->setDocumentMode(true);
        }
        {
            TFKelvane w(config);
            QVERIFY(w.PSlide->documentMode());
            w.PSlide->setDocumentMode(false);
        }
        TFKelvane w(config);
        QVERIFY(!w.PSlide->documentMode());
    }

    // Each video renames TSVideo after itself with tabCaption and makes it current. The second
    // name runs over 21 characters, so it is cut to "Hot air station basic...".
    void videosShareTheVideoTab() {
        FakeCourseService service;
        FakeViewers viewers;
        auto w = window(service, &viewers);
        w->PCStartView->setCurrentWidget(w->TSHome);
        const int before = w->PCStartView->count();
        const struct {
            QString name, caption, address;
        } videos[] = {{"Workbench tour.mp4", "Workbench tour.mp4", "http://v.hosta.mp4"},
                      {"Hot air station basics for beginners.mp4", "Hot air station basic...", "http://v.hostb.mp4"}};
        for (const auto& v : videos) {
            service.contentReply = addressReply(P + v.address.mid(QString("http://v.host").size()));
            w->BtnGetLinkClick(v.name);
            QCOMPARE(w->PCStartView->tabText(w->PCStartView->indexOf(w->TSVideo)), v.caption);
            QCOMPARE(w->PCStartView->currentWidget(), w->TSVideo);
            QCOMPARE(viewers.calls.last().address, v.address);
            QCOMPARE(viewers.calls.last().window.data(), viewers.video.data());
        }
        QCOMPARE(w->PCStartView->count(), before);  // no tab of their own
    }

    // Four quick openings of the same web lesson raise FBrowserCount to 4. They give four distinct
    // "TamvikLabs" tab names and four window names, because componentName adds a serial that tells
    // apart names made in the same second.
    void lessonsOpenedWithinOneSecondGetTabsAndWindowsOfTheirOwn() {
        FakeCourseService service;
        service.contentReply = addressReply(P + "pages/m.html");
        FakeViewers viewers;
        auto w = window(service, &viewers);
        for (int i = 0; i < 4; ++i)
            w->BtnGetLinkClick("Multimeter basics.tl");
        QCOMPARE(w->FBrowserCount, 4);
        const auto tabs = lessonTabs(*w);
        QCOMPARE(tabs.size(), 4);
        QSet<QString> tabNames, windowNames;
        for (auto* t : tabs) {
            QVERIFY(t->objectName().startsWith("TamvikLabs"));
            tabNames << t->objectName();
        }
        for (const auto& call : viewers.calls)
            windowNames << call.name;
        QCOMPARE(tabNames.size(), 4);
        QCOMPARE(windowNames.size(), 4);
        QCOMPARE(w->PCStartView->currentWidget(), tabs.last());
        // Closing a tab takes its window along; the count of tabs opened stays.
        QPointer<QWidget> window = viewers.calls[1].window;
        w->PCStartView->closeLessonTab(tabs[1]);
        QVERIFY(window.isNull());
        QCOMPARE(w->FBrowserCount, 4);
    }

    // For every failure, the status line names the lesson and the reason, PSlide stays hidden, and
    // no tab or viewer call appears. opening() then reads false, so a later opening can start.
    void failuresSayInOneLineWhatFailed() {
        const struct {
            const char* what;
            QString reply;
            bool unreachable, viewers;
            QString message;
        } cases[] = {
            {"unreachable", "", true, true, "\"Board anatomy.pdf\" did not open: the course service cannot be reached"},
            {"refused", "{\"status\":\"oke\",\"message\":\"Execute Query Success; refused: no such lesson\","
                        "\"data\":\"[@][@][@]0[@][@]-\"}",
             false, true, "\"Board anatomy.pdf\" did not open: refused: no such lesson"},
            {"short address", addressReply("abc"), false, true,
             "\"Board anatomy.pdf\" did not open: the course service sent no address for it"},
            {"no success words", "{\"status\":\"oke\",\"message\":\"\",\"data\":\"x\"}", false, true,
             "\"Board anatomy.pdf\" did not open: the course service sent no address for it"},
            {"too few items", FakeCourseService::signInReply(P + "a.pdf[@]x"), false, true,
             "\"Board anatomy.pdf\" did not open: the course service's reply cannot be read"},
            {"no viewers", addressReply(P + "a.pdf"), false, false,
             "\"Board anatomy.pdf\" did not open: its viewer could not start"},
        };
        for (const auto& c : cases) {
            FakeCourseService service;
            service.contentReply = c.reply;
            FakeViewers viewers;
            // With no viewers set, an address that is otherwise good fails with "its viewer could
            // not start".
            auto w = window(service, c.viewers ? &viewers : nullptr);
            if (c.unreachable)
                w->Tam.TamAwalan = QString("http://127.0.0.1:%1").arg(test::RecordingServer::closedPort());
            const int before = w->PCStartView->count();
            // PSlide is shown first, so finding it hidden afterwards proves the failed opening hid
            // it.
            w->PSlide->show();
            w->BtnGetLinkClick("Board anatomy.pdf");
            QCOMPARE(w->LOpenStatus->text(), c.message);
            QVERIFY2(w->LOpenStatus->isVisible(), c.what);
            QVERIFY2(!w->PSlide->isVisible(), c.what);  // the window stays as the opening left it
            QCOMPARE(w->PCStartView->count(), before);
            QVERIFY(viewers.calls.isEmpty());
            QVERIFY(!w->opening());
            // The next opening that works clears the line.
            service.contentReply = addressReply(P + "web/viewer.html?file=../files/a.pdf");
            w->setLessonViewers(&viewers);
            if (c.unreachable)
                w->BtnUpdateClick();
            w->BtnGetLinkClick("Board anatomy.pdf");
            QVERIFY2(w->LOpenStatus->text().isEmpty(), c.what);
            QCOMPARE(viewers.calls.size(), 1);
        }
    }

    // The service waits 1500 ms before replying. The timer fires at 300 ms, while the first
    // opening still waits, and at that point opening() is true and the second double click is
    // dropped.
    void aSecondOpeningWhileOneWaitsIsIgnored() {
        FakeCourseService service;
        service.contentReply = addressReply(P + "web/viewer.html?file=../files/a.pdf");
        FakeViewers viewers;
        auto w = window(service, &viewers);
        service.server.delay(1500);
        bool secondTried = false;
        // The timer can only fire if the wait keeps processing events, and secondTried confirms
        // that it fired.
        QTimer::singleShot(300, w.get(), [&] {
            QVERIFY(w->opening());
            w->TVVantorDblClick("Second lesson.pdf", 2);
            secondTried = true;
        });
        w->BtnGetLinkClick("First lesson.pdf");
        QVERIFY(secondTried);
        QCOMPARE(service.records("/content").size(), 1);
        QCOMPARE(lessonTabs(*w).size(), 1);
        QCOMPARE(viewers.calls.size(), 1);
        // The one call belongs to the first lesson, whose 16-character name is used as its caption
        // without cutting.
        QCOMPARE(viewers.calls[0].caption, QString("First lesson.pdf"));
        // Once it is done, the next one opens.
        service.server.delay(0);
        // With no delay and the first opening done, the same double click now opens a second tab.
        w->TVVantorDblClick("Second lesson.pdf", 2);
        QCOMPARE(lessonTabs(*w).size(), 2);
    }

    // Request counts add up across the cases. Levels 0 and 1 send nothing, and neither does
    // "Chapter 5", which has no marker. Levels 2 and 5 each send one, reaching 2, and level 6 adds
    // none.
    void doubleClicksOpenOnlyLessons() {
        FakeCourseService service;
        service.contentReply = addressReply(P + "web/viewer.html?file=../files/a.pdf");
        FakeViewers viewers;
        auto w = window(service, &viewers);
        const struct {
            const char* text;
            int level;
            int requests;
        } cases[] = {{"Intro.pdf", 0, 0}, {"Intro.pdf", 1, 0}, {"Chapter 5", 3, 0}, {"Intro.pdf", 2, 1},
                     {"Intro.pdf", 5, 2}, {"Intro.pdf", 6, 2}};
        for (const auto& c : cases) {
            w->TVVantorDblClick(c.text, c.level);
            QCOMPARE(service.records("/content").size(), c.requests);
        }
        // The catalogue panel's double click reaches the opener.
        emit w->PSlide->nodeDoubleClicked("Catalogue.pdf", 3);
        // The catalogue panel's signal at level 3 goes through the same rule, bringing the total
        // to 3.
        QCOMPARE(service.records("/content").size(), 3);
    }
};

// QTEST_MAIN creates the QApplication the widgets need and runs every private slot as a test.
QTEST_MAIN(LessonOpenerTest)
#include "LessonOpenerTest.moc"
