// The catalogue panel against a real HTTP server on a loopback port.
#include "../support/RecordingServer.h"

#include "CatalogueRules.h"
#include "TCatalogueModel.h"
#include "TCataloguePanel.h"
#include "TDocHitList.h"
#include "TWebserver.h"
#include "Platform.h"

#include <QCheckBox>
#include <QFile>
#include <QScrollBar>
#include <QSignalSpy>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScopeGuard>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrlQuery>

using namespace tamvik;
using namespace tamvik::catalogue;
using tamvik::test::RecordedRequest;
using tamvik::test::RecordingServer;

namespace {

using Rows = QList<QStringList>;

// The enciphered service reply holding rows (ebook1..ebook5, kunci).
std::string rowsReply(const Rows& rows) {
    // Builds the service reply for the given rows. An empty list sends "data" as an empty string,
    // not an empty array. Each row becomes one record with five ebook columns, padded with empty
    // strings, and a "kunci" field that joins the cells with spaces. For example,
    // {"A","B","x.pdf"} gives ebook1 "A", ebook2 "B", ebook3 "x.pdf", ebook4 and ebook5 "", and
    // kunci "A B x.pdf".
    QJsonObject reply{{"status", "oke"}, {"message", ""}};
    if (rows.isEmpty()) {
        reply["data"] = "";
    } else {
        QJsonArray data;
        for (const QStringList& r : rows) {
            QJsonObject record;
            // Cells past the row's length become empty strings, so every record carries all five
            // columns.
            for (int c = 0; c < 5; ++c)
                record[QString("ebook%1").arg(c + 1)] = c < r.size() ? r[c] : QString();
            record["kunci"] = r.join(' ');
            data.append(record);
        }
        reply["data"] = data;
    }
    // The compact JSON goes through TWebserver::AZE and gets a trailing "|", the same shape every
    // canned reply in this test uses.
    return (TWebserver::AZE(QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact))) + "|")
        .toStdString();
}

// The enciphered reply to a document query: records of lesson, page and snippet.
std::string docReply(const QJsonArray& records) {
    QJsonObject reply{{"status", "oke"}, {"message", ""}};
    // Same envelope as rowsReply: no records means "data" is an empty string rather than an empty
    // array.
    reply["data"] = records.isEmpty() ? QJsonValue("") : QJsonValue(records);
    return (TWebserver::AZE(QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact))) + "|")
        .toStdString();
}

// A reply whose status is "error". The tests compare the panel's reported errors with exactly this
// message text, for example "count refused".
std::string errorReply(const QString& message) {
    const QJsonObject reply{{"status", "error"}, {"message", message}, {"data", ""}};
    return (TWebserver::AZE(QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact))) + "|")
        .toStdString();
}

// The SQL text of a posted request.
QString sqlOf(const RecordedRequest& r) {
    // The posted body is read as URL-encoded form fields, and only the "data" field is used.
    const QUrlQuery query(QString::fromStdString(r.body));
    // The final character of the field is dropped before AZD turns the rest into plain text.
    QString plain = TWebserver::AZD(query.queryItemValue("data", QUrl::FullyDecoded).chopped(1));
    const QString head = "{\"sqlcommand\":\"", tail = "\"}\r\n";
    // Strips the {"sqlcommand":"…"} wrapper and its closing CRLF only when both ends match; any
    // other text is returned whole, so an unexpected body still shows up in a comparison.
    return plain.startsWith(head) && plain.endsWith(tail) ? plain.mid(head.size()).chopped(tail.size()) : plain;
}

// Walks the model depth first and writes one line per node: one tab per depth, then the display
// text, "#", and the DrawIndexRole value. Two rows A > B give "A#6\n\tB#6\n".
QString dump(const QAbstractItemModel& m, const QModelIndex& parent = {}, int depth = 0) {
    QString out;
    for (int i = 0; i < m.rowCount(parent); ++i) {
        const QModelIndex ix = m.index(i, 0, parent);
        out += QString(depth, '\t') + ix.data().toString() + "#" +
               ix.data(TCatalogueModel::DrawIndexRole).toString() + "\n";
        out += dump(m, ix, depth + 1);
    }
    return out;
}

// Whether w shows whole inside top: visible, and its rectangle lies inside every parent's
// rectangle up to top (nothing of it is clipped away).
bool shownWhole(const QWidget* w, const QWidget* top) {
    // Maps w's rectangle into each ancestor's coordinates in turn. It fails at the first parent
    // whose own rectangle does not contain it, and also when the chain ends before reaching top.
    if (!w->isVisibleTo(top))
        return false;
    QRect r = w->rect();
    for (const QWidget* c = w; c != top; c = c->parentWidget()) {
        // Adding the widget's position moves r from the widget's coordinates into its parent's.
        // For example, a 20×10 widget at (10,5) becomes (10,5,20,10), which a 25-pixel-wide parent
        // does not contain.
        r.translate(c->pos());
        if (!c->parentWidget() || !c->parentWidget()->rect().contains(r))
            return false;
    }
    return true;
}

// True when every node that has children is expanded, at every depth. Leaves are not checked, and
// an empty model counts as expanded.
bool allExpanded(const QTreeView& view, const QModelIndex& parent = {}) {
    const QAbstractItemModel& m = *view.model();
    for (int i = 0; i < m.rowCount(parent); ++i) {
        const QModelIndex ix = m.index(i, 0, parent);
        if (m.hasChildren(ix) && (!view.isExpanded(ix) || !allExpanded(view, ix)))
            return false;
    }
    return true;
}

} // namespace

// Qt Test calls init() before each private slot and cleanup() after it. Each test therefore gets a
// fresh recording server, webserver client, panel and temporary folder, and sets the fields below
// to script the replies.
class PanelTest : public QObject {
    Q_OBJECT

    std::unique_ptr<RecordingServer> server;
    // The client the panel posts through; the panel only receives its raw pointer.
    std::unique_ptr<TWebserver> ws;
    // The panel under test, created shown at 276×600 in init().
    std::unique_ptr<TCataloguePanel> panel;
    // An outside progress bar handed to the panel as its sign-in gauge. The refresh test expects
    // it to end at the same maximum and value as the panel's own bar.
    std::unique_ptr<QProgressBar> signInGauge;
    // A temporary folder for the download file and the two local tree files.
    std::unique_ptr<QTemporaryDir> dir;
    // Every message the panel sends to its error reporter, in order. Tests compare against this
    // instead of dialogs.
    QStringList errors;
    Rows tableRows;          // what a query returns
    std::string snapshot;    // what GET /tamvik.sql returns
    QString failPost;        // when set, every post fails with this service message
    bool failCount = false;  // when set, the row count query fails
    QJsonArray docRecords;   // what a document query returns

    // Path of a file inside this test's temporary folder.
    QString file(const QString& name) const { return dir->filePath(name); }
    // The SQL of each POST, in the order the server received them. Each entry carries whatever
    // trailing text the panel sent, such as the trailing space the tests expect.
    QStringList posted() const {
        QStringList sql;
        for (const auto& r : server->requests())
            if (r.method == "POST")
                sql << sqlOf(r);
        return sql;
    }
    // Counts GET requests, which here are snapshot downloads and GetDataVantor calls.
    int gets() const {
        int n = 0;
        for (const auto& r : server->requests())
            n += r.method == "GET";
        return n;
    }
    // The idle state every load must end in, whether it succeeded or failed: tree shown, loading
    // bar and checklist hidden, outside gauge hidden, and the refresh button enabled again.
    void expectReady() {
        QVERIFY(!panel->isBusy());
        QVERIFY(panel->TVVantor()->isVisible());
        QVERIFY(!panel->GGetServerTv()->isVisible());
        QVERIFY(!panel->Pceklis()->isVisible());
        QVERIFY(signInGauge->isHidden());
        QVERIFY(panel->BtnRefreshData()->isEnabled());
    }

private slots:
    // Installs one responder for the whole test. Its order of checks decides each reply.
    void init() {
        server = std::make_unique<RecordingServer>();
        server->respond([this](const RecordedRequest& r) {
            // Every GET, whatever its path, is answered with the snapshot text.
            if (r.method == "GET")
                return snapshot;
            // An error set in failPost wins over every kind of POST, including document and count
            // queries.
            if (!failPost.isEmpty())
                return errorReply(failPost);
            // Document queries are recognised before the count check, so a document search never
            // receives catalogue rows.
            if (sqlOf(r).contains("FROM docpages"))
                return docReply(docRecords);
            // The count reply is a single row whose first cell is the number of rows, for example
            // {{"3"}} for three rows. This is the number the refresh caption shows.
            if (sqlOf(r).startsWith("SELECT COUNT(*)"))
                return failCount ? errorReply("count refused") : rowsReply({{QString::number(tableRows.size())}});
            // Any other POST is treated as the catalogue or search query.
            return rowsReply(tableRows);
        });
        ws = std::make_unique<TWebserver>();
        dir = std::make_unique<QTemporaryDir>();
        signInGauge = std::make_unique<QProgressBar>();
        panel = std::make_unique<TCataloguePanel>();
        // The test object lives across slots, so the scripted replies from the previous test are
        // reset here.
        errors.clear();
        tableRows.clear();
        snapshot.clear();
        failPost.clear();
        failCount = false;
        docRecords = QJsonArray();
        panel->setWebserver(ws.get());
        // Queries are posted to /api/catalogue and the snapshot is fetched from /tamvik.sql on the
        // same loopback server.
        panel->setCatalogueLink(QString::fromStdString(server->url("/api/catalogue")));
        panel->setSnapshotUrl(QString::fromStdString(server->url("/tamvik.sql")));
        panel->setDownloadFile(file("tamvik.sql"));
        // pelam.vn is the file Image5Click loads and tamvik.ke the file Image6Click writes, as
        // exportAndLocalLoadUseTheTreeTextFormat shows.
        panel->setLocalFiles(file("pelam.vn"), file("tamvik.ke"));
        panel->setSignInGauge(signInGauge.get());
        // Collects messages instead of showing them, so failures can be checked.
        panel->setErrorReporter([this](const QString& m) { errors << m; });
        panel->resize(276, 600);
        // The panel is shown so that isVisible checks on its children mean something.
        panel->show();
    }
    // The panel goes first because it holds raw pointers to ws and signInGauge. The gauge and
    // folder are replaced by the next init().
    void cleanup() {
        panel.reset();
        ws.reset();
        server.reset();
    }

    // Each control must be reachable by object name through findChild; the loop reports the
    // missing name.
    void controlsCarryTheirNames() {
        for (const char* name : {"TVVantor", "SearchContent", "BtnRefreshData", "SpinEdit1", "GGetServerTv", "Pceklis",
                                 "PMenuATas", "PA01", "PA09", "I1", "I9", "LL1", "LL9"})
            QVERIFY2(panel->findChild<QObject*>(name), name);
        QCOMPARE(panel->objectName(), QString("PSlide"));
        QCOMPARE(panel->SearchContent()->placeholderText(), QString("Search"));
        QCOMPARE(panel->findChild<QLabel*>("LL9")->text(), QString("09.EBOOK"));
    }

    // The number after "#" is the draw index the model gives. In these expectations folders draw
    // 6, .pdf leaves 12, .mp4 13 and .tl 11. The top node "A" draws 6 while "06.PDF Schematics"
    // draws 14.
    void refreshBuildsTheTree_data() {
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QString>("tree");
        QTest::newRow("three rows") << Rows{{"A", "B", "x.pdf"}, {"A", "B", "y.mp4"}, {"A", "C", "z.tl"}}
                                    << "A#6\n\tB#6\n\t\tx.pdf#12\n\t\ty.mp4#13\n\tC#6\n\t\tz.tl#11\n";
        // "IC" must become its own sibling after "Charging IC", not merge into it.
        QTest::newRow("IC after Charging IC")
            << Rows{{"06.PDF Schematics", "Charging IC", "a.pdf"}, {"06.PDF Schematics", "IC", "b.pdf"}}
            << "06.PDF Schematics#14\n\tCharging IC#6\n\t\ta.pdf#12\n\tIC#6\n\t\tb.pdf#12\n";
        QTest::newRow("empty reply") << Rows{} << "";
    }
    // Runs one refresh per data row and checks the tree, the caption, the exact queries sent and
    // both progress bars.
    void refreshBuildsTheTree() {
        QFETCH(Rows, rows);
        QFETCH(QString, tree);
        tableRows = rows;
        QVERIFY(panel->BtnRefreshDataClick());
        QVERIFY(errors.isEmpty());
        QCOMPARE(dump(*panel->model()), tree);
        // The caption carries the row count from the count query and a trailing space: three rows
        // give "Refresh data [3] ", and the empty reply gives "[0] ".
        QCOMPARE(panel->BtnRefreshData()->text(), QString("Refresh data [%1] ").arg(rows.size()));
        // Exactly two posts, the rows query first and then the count query, each followed by one
        // space.
        QCOMPARE(posted(), (QStringList{refreshQuery() + " ", countQuery() + " "}));
        for (QProgressBar* bar : {panel->GGetServerTv(), signInGauge.get()}) {
            // Both bars end full at the row count; for the empty reply both are 0/0.
            QCOMPARE(bar->maximum(), int(rows.size()));
            QCOMPARE(bar->value(), int(rows.size()));
        }
        expectReady();
        // The nodes refer to the refreshed outline, which copied icons by depth.
        if (!rows.isEmpty()) {
            // The refreshed top node carries image 14, which it copied from the outline.
            const QModelIndex top = panel->model()->index(0, 0);
            QCOMPARE(top.data(TCatalogueModel::ImageIndexRole).toInt(), 14);
            // The model node's Data must point at the root outline's first item, not at a copy.
            QCOMPARE(panel->model()->nodeAt(top)->Data, panel->root()->GetItem(0));
        }
    }

    // Tracks the nine-line checklist while a refresh reads rows. The expectations map a category's
    // number prefix to its index: 01→0, 02→1, 05→4.
    void checklistFollowsTheCategories() {
        tableRows = {{"01.Learning Hardware Smartphone", "Board", "a.pdf"},
                     {"02.Hardware Case Study", "Dead phone", "b.mp4"},
                     {"02.Hardware Case Study", "No charge", "c.mp4"}};
        // Stays default-constructed if the hook never sees the second category.
        TChecklist whileSecond{};
        // The second category's rows are read while the reply cursor moves; look at the
        // checklist as the progress bar passes row 3.
        connect(panel->GGetServerTv(), &QProgressBar::valueChanged, this, [&](int) {
            // The hook runs inside BtnRefreshDataClick each time the bar moves, and keeps the
            // checklist as it stood while the second category was current.
            if (panel->Econtent21() == "02.Hardware Case Study")
                whileSecond = panel->checklist();
        });
        QVERIFY(panel->BtnRefreshDataClick());
        // By then the first category is done, the second is loading and the third has not started.
        QCOMPARE(whileSecond[0], TCheckState::Done);
        QCOMPARE(whileSecond[1], TCheckState::Loading);
        QCOMPARE(whileSecond[2], TCheckState::Waiting);
        QCOMPARE(panel->checklist()[6], TCheckState::Done);  // the end marks row 7 done
        expectReady();
        // The next refresh starts from waiting.
        tableRows = {{"05.Hardware Troubleshooting", "x"}};
        // One row of "05." resets the list, so index 0 is waiting again while index 4 loads.
        QVERIFY(panel->BtnRefreshDataClick());
        QCOMPARE(panel->checklist()[0], TCheckState::Waiting);
        QCOMPARE(panel->checklist()[4], TCheckState::Loading);
    }

    // While rows arrive, the bar fills the tree's place and the nine rows of the checklist
    // lie over it, each icon and caption whole; in a splitter the panel takes 276 pixels.
    void loadingStateShowsTheChecklistWhole_data() {
        // Runs the same layout checks for a catalogue refresh and for a search.
        QTest::addColumn<bool>("search");
        QTest::newRow("refresh") << false;
        QTest::newRow("search") << true;
    }
    void loadingStateShowsTheChecklistWhole() {
        QFETCH(bool, search);
        QSplitter splitter;
        QWidget rest;
        // The splitter reparents the panel.
        splitter.addWidget(panel.get());
        // The guard is declared after splitter and rest, so it runs before either is destroyed.
        // The splitter therefore never deletes the panel that the unique_ptr still owns.
        const auto giveBack = qScopeGuard([&] { panel->setParent(nullptr); });  // the fixture owns the panel
        splitter.addWidget(&rest);
        splitter.resize(900, 600);
        // Starts the panel at about 150 pixels so the check below shows it is narrow before the
        // load.
        splitter.setSizes({150, 750});
        splitter.show();
        QVERIFY(QTest::qWaitForWindowExposed(&splitter));
        // With the panel this narrow, the width check during loading proves the panel widens
        // itself.
        QVERIFY(panel->width() < 200);

        // Twenty rows whose categories cycle through the nine checklist labels, so each label
        // occurs. For example, i=10 gives label 1 and "Chapter 10".
        for (int i = 0; i < 20; ++i)
            tableRows << QStringList{checklistLabels()[i % 9], QString("Chapter %1").arg(i), "x.pdf"};
        QStringList faults;
        int looks = 0;
        // Checks the layout each time the bar moves while the checklist is visible.
        connect(panel->GGetServerTv(), &QProgressBar::valueChanged, this, [&](int) {
            if (!panel->Pceklis()->isVisible())
                return;
            ++looks;
            // Loading must give the panel exactly kLoadingWidth, whatever the splitter allowed
            // before.
            if (panel->width() != TCataloguePanel::kLoadingWidth)
                faults << QString("panel width %1").arg(panel->width());
            // The checklist may leave at most 12 pixels of the panel's width unused.
            if (panel->Pceklis()->width() < panel->width() - 12)
                faults << QString("checklist %1 px wide").arg(panel->Pceklis()->width());
            for (int i = 1; i <= 9; ++i) {
                auto* icon = panel->findChild<QLabel*>(QString("I%1").arg(i));
                auto* caption = panel->findChild<QLabel*>(QString("LL%1").arg(i));
                if (!shownWhole(icon, panel.get()))
                    faults << icon->objectName() + " cut";
                // A caption also counts as cut when its label is narrower than its text's advance
                // width.
                if (!shownWhole(caption, panel.get()) ||
                    caption->width() < caption->fontMetrics().horizontalAdvance(caption->text()))
                    faults << caption->objectName() + " cut";
            }
        });
        if (search) {
            // "Chapter" is longer than the three characters that shortSearchReloadsTheSnapshot
            // shows take the snapshot path, so a search query is posted.
            panel->SearchContent()->setText("Chapter");
            QVERIFY(panel->SearchContentInvokeSearch());
        } else {
            QVERIFY(panel->BtnRefreshDataClick());
        }
        // Without at least one look, the empty fault list would prove nothing.
        QVERIFY(looks > 0);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(", ")));
    }

    // The count query after the rows is part of the build: its failure fails the load.
    void failedCountFailsTheLoad_data() {
        // The count failure must fail both kinds of load.
        QTest::addColumn<bool>("search");
        QTest::newRow("refresh") << false;
        QTest::newRow("search") << true;
    }
    void failedCountFailsTheLoad() {
        QFETCH(bool, search);
        tableRows = {{"A", "B", "x.pdf"}};
        failCount = true;
        // The text matters only for the search row, where it must be long enough to post a query.
        panel->SearchContent()->setText("long enough");
        QVERIFY(!(search ? panel->SearchContentInvokeSearch() : panel->BtnRefreshDataClick()));
        QCOMPARE(errors, QStringList{"count refused"});
        // Both the rows query and the failed count query were sent.
        QCOMPARE(posted().size(), 2);
        // The rows already read are not kept: the tree stays empty and the caption keeps its
        // default.
        QCOMPARE(panel->model()->rowCount(), 0);
        QCOMPARE(panel->BtnRefreshData()->text(), QString("Refresh Data"));
        expectReady();
        QVERIFY(panel->TVVantorNotice()->isVisible());
    }

    // The first part is a service error, the second an unreachable service, and the third a normal
    // refresh on the same panel.
    void failedPostShowsTheClientErrorAndANewRefreshWorks() {
        failPost = "Table tamviklab is locked";
        QVERIFY(!panel->BtnRefreshDataClick());
        QCOMPARE(errors, QStringList{"Table tamviklab is locked"});
        expectReady();
        QCOMPARE(panel->BtnRefreshData()->text(), QString("Refresh Data"));
        // The empty tree says what happened and what to do.
        QVERIFY(panel->TVVantorNotice()->isVisible());
        QVERIFY2(panel->TVVantorNotice()->text().contains("Refresh Data"), qPrintable(panel->TVVantorNotice()->text()));

        // Sets a bound on how long the client waits, so the failed connection below ends within a
        // known time.
        ws->setTimeoutMs(5000);
        // closedPort gives a loopback port with nothing listening, so the connection itself fails.
        panel->setCatalogueLink(QString("http://127.0.0.1:%1/api").arg(RecordingServer::closedPort()));
        QVERIFY(!panel->BtnRefreshDataClick());
        QCOMPARE(errors.size(), 2);
        // A transport failure is reported with its own heading, unlike the service's message
        // above.
        QVERIFY2(errors[1].startsWith("Access to Webservice Failed\r\n"), qPrintable(errors[1]));
        expectReady();

        // Still set from the first part; clearing it lets the third refresh get rows.
        failPost.clear();
        panel->setCatalogueLink(QString::fromStdString(server->url("/api/catalogue")));
        tableRows = {{"A", "B"}};
        QVERIFY(panel->BtnRefreshDataClick());
        QCOMPARE(dump(*panel->model()), QString("A#6\n\tB#6\n"));
        // A successful load hides the notice again.
        QVERIFY(!panel->TVVantorNotice()->isVisible());
    }

    void rowThatSkipsALevelIsReportedAndThePanelStaysUsable() {
        // Row 2 has an empty second cell but a filled third one, so its leaf would need a parent
        // that does not exist.
        tableRows = {{"A", "B", "x.pdf"}, {"N", "", "lost.pdf"}};
        QVERIFY(!panel->BtnRefreshDataClick());
        QCOMPARE(errors.size(), 1);
        // The message names the row by its 1-based position and also carries the "List index out
        // of bounds (-1)" text.
        QVERIFY2(errors[0].contains("Catalogue row 2") && errors[0].contains("skips a level"), qPrintable(errors[0]));
        QVERIFY(errors[0].contains("List index out of bounds (-1)"));
        expectReady();
        // Row 1 was valid, but a failed build keeps none of it.
        QCOMPARE(panel->model()->rowCount(), 0);
        tableRows = {{"A", "B", "x.pdf"}};
        QVERIFY(panel->BtnRefreshDataClick());
        QCOMPARE(panel->model()->rowCount(), 1);
    }

    // The service may send an SQL NULL for an unused column: it is no entry, not a "null" node.
    void nullCellsAreAbsentEntries() {
        // Record one ends after B, and record two adds x.pdf under the same A and B. JSON nulls
        // and an empty string both count as no entry. There is no "kunci" field.
        const QJsonObject reply{{"status", "oke"}, {"message", ""},
                                {"data", QJsonArray{QJsonObject{{"ebook1", "A"}, {"ebook2", "B"}, {"ebook3", QJsonValue()},
                                                                {"ebook4", QJsonValue()}, {"ebook5", QJsonValue()}},
                                                    QJsonObject{{"ebook1", "A"}, {"ebook2", "B"}, {"ebook3", "x.pdf"},
                                                                {"ebook4", QJsonValue()}, {"ebook5", ""}}}}};
        const std::string body =
            (TWebserver::AZE(QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact))) + "|").toStdString();
        // Replaces the fixture's responder for this test only. body outlives every request made
        // here.
        server->respond([&](const RecordedRequest&) { return body; });
        QVERIFY(panel->BtnRefreshDataClick());
        // The two records share the path A > B, so the tree holds one A, one B and one leaf.
        QCOMPARE(dump(*panel->model()), QString("A#6\n\tB#6\n\t\tx.pdf#12\n"));
    }

    // An error page is no catalogue: the load fails instead of showing the page as a tree.
    void snapshotWithAnHttpErrorStatusFails() {
        // A separate server that answers every GET with 404 and an HTML body.
        httplib::Server site;
        site.set_keep_alive_max_count(1);  // closes after the reply, so stop() does not wait
        site.Get(".*", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<html>\r\n<body>Not Found</body>\r\n</html>\r\n", "text/html");
        });
        // Binding first gives the port before the panel asks for it. The listening thread then
        // only serves.
        const int port = site.bind_to_any_port("127.0.0.1");
        std::thread thread([&] { site.listen_after_bind(); });
        panel->setSnapshotUrl(QString("http://127.0.0.1:%1/tamvik.sql").arg(port));
        const bool loaded = panel->BtnGetTreeViewSteamClick();
        // The checks come after join: a failed QVERIFY returns from the test, and leaving a
        // joinable std::thread behind would call std::terminate.
        site.stop();
        thread.join();
        QVERIFY(!loaded);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains("404") || errors[0].contains("Not Found"), qPrintable(errors[0]));
        QCOMPARE(panel->model()->rowCount(), 0);
        // The download file is left with no bytes of the error page in it.
        QCOMPARE(QFile(file("tamvik.sql")).size(), 0);
    }

    void snapshotLoadsAndTheDownloadFileIsEmptied() {
        // The first three bytes are the UTF-8 byte order mark, and the expected first node text
        // starts without them. One tab per level, CRLF line ends.
        snapshot = "\xEF\xBB\xBF" "01.Learning Hardware Smartphone\r\n\tBoard\r\n\t\tIntro.pdf\r\n"
                   "\t\tTalk.mp4\r\n09.EBook\r\n\tPage.tl\r\n";
        QVERIFY(panel->BtnGetTreeViewSteamClick());
        QVERIFY(errors.isEmpty());
        // Snapshot nodes have no icon of their own; the drawing rule gives one.
        QCOMPARE(dump(*panel->model()), QString("01.Learning Hardware Smartphone#14\n\tBoard#6\n\t\tIntro.pdf#12\n"
                                                "\t\tTalk.mp4#13\n09.EBook#14\n\tPage.tl#11\n"));
        // Snapshot nodes report image -1, unlike the 14 of a refreshed top node.
        QCOMPARE(panel->model()->index(0, 0).data(TCatalogueModel::ImageIndexRole).toInt(), -1);
        QVERIFY(QFile::exists(file("tamvik.sql")));
        // The downloaded text is used and the file is kept but emptied.
        QCOMPARE(QFile(file("tamvik.sql")).size(), 0);
        // A snapshot load posts no query.
        QVERIFY(posted().isEmpty());
    }

    void snapshotGoesThroughTheDataFolderByDefault() {
        // Test mode points QStandardPaths at test locations, so the default folder used below is
        // not the user's real one.
        QStandardPaths::setTestModeEnabled(true);
        // With no download file set, the panel falls back to tamvik.sql in platform::dataFolder().
        panel->setDownloadFile(QString());
        snapshot = "A\r\n";
        QVERIFY(panel->BtnGetTreeViewSteamClick());
        const QString path = platform::dataFolder() + "/tamvik.sql";
        QVERIFY2(QFile::exists(path), qPrintable(path));
        QCOMPARE(QFile(path).size(), 0);
        QCOMPARE(panel->model()->rowCount(), 1);
    }

    void brokenSnapshotFailsAndStillEmptiesTheFile() {
        // A line with two tabs directly under a top-level line skips level 1.
        snapshot = "Category\r\n\t\tToo deep.pdf\r\n";
        QVERIFY(!panel->BtnGetTreeViewSteamClick());
        // The error gives the level found and the item text exactly.
        QCOMPARE(errors, QStringList{"Invalid level (2) for item \"Too deep.pdf\""});
        QCOMPARE(panel->model()->rowCount(), 0);
        QCOMPARE(QFile(file("tamvik.sql")).size(), 0);

        // The second part fails at the download itself and checks that a file left by an earlier
        // run is emptied as well.
        panel->setSnapshotUrl(QString("http://127.0.0.1:%1/tamvik.sql").arg(RecordingServer::closedPort()));
        QFile stale(file("tamvik.sql"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("left over\r\n");
        stale.close();
        // errors grows by one: the download failure is reported too.
        QVERIFY(!panel->BtnGetTreeViewSteamClick());
        QCOMPARE(errors.size(), 2);
        QCOMPARE(QFile(file("tamvik.sql")).size(), 0);
        QVERIFY(!panel->isBusy());
    }

    // Starts hidden to show that the first load makes the panel visible even when it fails.
    void firstLoadAfterSignInIsSilent() {
        panel->hide();
        panel->setSnapshotUrl(QString("http://127.0.0.1:%1/tamvik.sql").arg(RecordingServer::closedPort()));
        // Does not load at once; it arms tmrLoadDatabase, and the load runs when the timer fires.
        panel->startFirstLoad();
        QVERIFY(panel->tmrLoadDatabase()->isActive());
        // QTRY_VERIFY keeps processing events until the timer has fired and the load has ended, or
        // its default timeout passes.
        QTRY_VERIFY(!panel->tmrLoadDatabase()->isActive() && !panel->isBusy());
        // This load reports nothing even though the download failed.
        QVERIFY(errors.isEmpty());
        QVERIFY(panel->isVisible());  // the ready state shows the panel

        panel->setSnapshotUrl(QString::fromStdString(server->url("/tamvik.sql")));
        // The same start against a working snapshot fills the tree once the timer fires.
        snapshot = "A\r\n\tB\r\n";
        panel->startFirstLoad();
        QTRY_COMPARE(panel->model()->rowCount(), 1);
    }

    void searchSendsOneQuotedPatternAndExpandsTheResult() {
        // The second row has four cells, so its leaf sits one level deeper than the first row's.
        tableRows = {{"01.Learning Hardware Smartphone", "Tom's board", "a.pdf"},
                     {"02.Hardware Case Study", "Tom's phone", "Sub", "b.mp4"}};
        panel->SearchContent()->setText("Tom's");
        QVERIFY(panel->SearchContentInvokeSearch());
        QCOMPARE(posted().value(0), searchQuery("Tom's") + " ");
        // The apostrophe is doubled inside the LIKE pattern: Tom's becomes '%Tom''s%'.
        QVERIFY(posted().value(0).contains("LIKE '%Tom''s%' OR"));
        QCOMPARE(dump(*panel->model()),
                 QString("01.Learning Hardware Smartphone#14\n\tTom's board#6\n\t\ta.pdf#12\n"
                         "02.Hardware Case Study#14\n\tTom's phone#6\n\t\tSub#6\n\t\t\tb.mp4#13\n"));
        // Search results open fully at every depth.
        QVERIFY(allExpanded(*panel->TVVantor()));
        QCOMPARE(panel->BtnRefreshData()->text(), QString("Refresh data [2] "));
        // The search outline holds the two categories as its top nodes.
        QVERIFY(panel->searchRoot() && panel->searchRoot()->Count() == 2);
        QVERIFY(!panel->root());  // the catalogue outline is not touched
        expectReady();
    }

    // The empty tableRows default makes the search reply with no rows.
    void searchWithoutHitsShowsAnEmptyTree() {
        panel->SearchContent()->setText("nothing like it");
        QVERIFY(panel->SearchContentInvokeSearch());
        QCOMPARE(panel->model()->rowCount(), 0);
        // With no rows, the loading bar's maximum stays 0.
        QCOMPARE(panel->GGetServerTv()->maximum(), 0);
        QCOMPARE(panel->BtnRefreshData()->text(), QString("Refresh data [0] "));
        // A line in the tree says so, whole, and how to get the catalogue back.
        QLabel* notice = panel->TVVantorNotice();
        QVERIFY(notice->isVisible());
        // The notice quotes the searched text and tells how to return to the catalogue.
        QVERIFY2(notice->text().contains("nothing like it") && notice->text().contains("Empty the search box"),
                 qPrintable(notice->text()));
        // Measured against the tree's viewport, so the notice must fit inside the tree's visible
        // area.
        QVERIFY(shownWhole(notice, panel->TVVantor()->viewport()));
        // The notice must be tall enough for its wrapped text at its current width.
        QVERIFY(notice->height() >= notice->heightForWidth(notice->width()));

        // Hits take the line away.
        tableRows = {{"A", "B", "x.pdf"}};
        // The same text, now with rows in the reply.
        QVERIFY(panel->SearchContentInvokeSearch());
        QVERIFY(!notice->isVisible());
    }

    void shortSearchReloadsTheSnapshot_data() {
        // Three characters and an empty box both count as short.
        QTest::addColumn<QString>("text");
        QTest::newRow("three characters") << "abc";
        QTest::newRow("empty box") << "";
    }
    void shortSearchReloadsTheSnapshot() {
        QFETCH(QString, text);
        // Only the short search reads this; the first search posts a query.
        snapshot = "A\r\n\tB.pdf\r\n";
        // After a search without hits, the short text brings the catalogue and the
        // button's own caption back.
        panel->SearchContent()->setText("no such lesson");
        QVERIFY(panel->SearchContentInvokeSearch());
        QCOMPARE(panel->BtnRefreshData()->text(), QString("Refresh data [0] "));
        const int searches = posted().size();
        panel->SearchContent()->setText(text);
        // This call returns true although no query is posted.
        QVERIFY(panel->SearchContentInvokeSearch());
        // No new POST; the single GET is the snapshot download.
        QCOMPARE(posted().size(), searches);
        QCOMPARE(gets(), 1);
        QCOMPARE(dump(*panel->model()), QString("A#6\n\tB.pdf#12\n"));
        // The snapshot brings back the plain caption, without a count.
        QCOMPARE(panel->BtnRefreshData()->text(), QString("Refresh Data"));
        QVERIFY(!panel->TVVantorNotice()->isVisible());
    }

    // Each reply is delayed 300 ms. The timer fires at 100 ms while the refresh is still waiting,
    // which only works because the panel runs events while it waits.
    void aSecondLoadWhileOneRunsIsRefused() {
        tableRows = {{"A", "B"}};
        snapshot = "X\r\n";
        server->delay(300);
        QList<bool> nested;
        QTimer::singleShot(100, this, [&] {
            QVERIFY(panel->isBusy());
            QVERIFY(!panel->BtnRefreshData()->isEnabled());
            // All four entry points must return false at once while busy, including the local
            // load.
            nested << panel->BtnRefreshDataClick() << panel->BtnGetTreeViewSteamClick() << panel->Image5Click();
            // Long enough that only the busy state can refuse the search.
            panel->SearchContent()->setText("long enough");
            nested << panel->SearchContentInvokeSearch();
        });
        QVERIFY(panel->BtnRefreshDataClick());
        QCOMPARE(nested, (QList<bool>{false, false, false, false}));
        // The nested calls left no requests behind.
        QCOMPARE(posted().size(), 2);  // the one refresh: query and count
        QCOMPARE(gets(), 0);
        QCOMPARE(dump(*panel->model()), QString("A#6\n\tB#6\n"));
        expectReady();
    }

    void exportAndLocalLoadUseTheTreeTextFormat() {
        // Row 2 ends after C, so C becomes a second child of A with no leaf.
        tableRows = {{"A", "B", "x.pdf"}, {"A", "C"}};
        QVERIFY(panel->BtnRefreshDataClick());
        QVERIFY(panel->Image6Click());
        QFile exported(file("tamvik.ke"));
        QVERIFY(exported.open(QIODevice::ReadOnly));
        // The export uses the snapshot's format: one tab per level and CRLF after each line.
        QCOMPARE(exported.readAll(), QByteArray("A\r\n\tB\r\n\t\tx.pdf\r\n\tC\r\n"));

        // A missing local snapshot is reported and the tree keeps its nodes.
        QVERIFY(!panel->Image5Click());
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains("pelam.vn"), qPrintable(errors[0]));
        QCOMPARE(panel->model()->rowCount(), 1);

        // Feeds the exported file back in as the local snapshot.
        QVERIFY(QFile::copy(file("tamvik.ke"), file("pelam.vn")));
        // Clearing first shows that the tree below comes from the file, not from the refresh.
        panel->model()->clear();
        QVERIFY(panel->Image5Click());
        QCOMPARE(dump(*panel->model()), QString("A#6\n\tB#6\n\t\tx.pdf#12\n\tC#6\n"));
    }

    void fontSpinnerSetsTheTreeFontSize() {
        QSpinBox* spin = panel->SpinEdit1();
        // The spinner allows 8 to 17 points and starts at 10.
        QCOMPARE(spin->minimum(), 8);
        QCOMPARE(spin->maximum(), 17);
        QCOMPARE(spin->value(), 10);
        spin->setValue(14);
        QCOMPARE(panel->TVVantor()->font().pointSize(), 14);
        // QSpinBox clamps 30 to its maximum, so the tree gets 17.
        spin->setValue(30);
        QCOMPARE(panel->TVVantor()->font().pointSize(), 17);
    }

    // --- search "in documents" ------------------------------------------------------------

    void documentModeTakesTheTreesPlaceAndGivesItBack() {
        // A catalogue is loaded first, so it can be checked unchanged after leaving document mode.
        tableRows = {{"A", "B", "x.pdf"}};
        QVERIFY(panel->BtnRefreshDataClick());
        QSignalSpy changed(panel.get(), &TCataloguePanel::documentModeChanged);
        QCheckBox* toggle = panel->findChild<QCheckBox*>("SearchInDocuments");
        QVERIFY(toggle);
        QCOMPARE(toggle->text(), QString("in documents"));
        QVERIFY(shownWhole(toggle, panel.get()));
        QVERIFY(shownWhole(panel->SearchContent(), panel.get()));

        // A user click goes through the checkbox, not through setDocumentMode.
        toggle->click();
        QVERIFY(panel->documentMode());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].toBool(), true);
        QVERIFY(!panel->TVVantor()->isVisible());
        QVERIFY(shownWhole(panel->LVDocHits(), panel.get()));
        QVERIFY(shownWhole(panel->LDocSearch(), panel.get()));
        QVERIFY(!panel->LDocSearch()->text().isEmpty());  // says what to type
        // The search box hint changes with the mode.
        QCOMPARE(panel->SearchContent()->placeholderText(), QString("Search in documents"));

        // Setting the mode in code also unchecks the box and still emits documentModeChanged,
        // bringing the count to two.
        panel->setDocumentMode(false);
        QVERIFY(!toggle->isChecked());
        QCOMPARE(changed.size(), 2);
        QVERIFY(panel->TVVantor()->isVisible());
        QVERIFY(!panel->LVDocHits()->isVisible());
        QCOMPARE(dump(*panel->model()), QString("A#6\n\tB#6\n\t\tx.pdf#12\n"));  // the tree as it was

        // Refresh Data asks for the catalogue: it leaves the mode.
        panel->setDocumentMode(true);
        // Refresh Data leaves the mode, and the load still ends in the ready state.
        QVERIFY(panel->BtnRefreshDataClick());
        QVERIFY(!panel->documentMode());
        expectReady();
    }

    void aNarrowPanelStacksItsRowsRatherThanCutThem() {
        // Shrinks the panel step by step down to 120 pixels. At each width every control must stay
        // whole at its size hint, and the toggle and the search box must not overlap.
        QCheckBox* toggle = panel->SearchInDocuments();
        for (int width : {400, 276, 200, 150, 120}) {
            panel->resize(width, 500);
            QCoreApplication::processEvents();
            QVERIFY2(shownWhole(toggle, panel.get()), qPrintable(QString::number(width)));
            QVERIFY2(toggle->width() >= toggle->sizeHint().width(), qPrintable(QString::number(width)));
            QVERIFY2(shownWhole(panel->SearchContent(), panel.get()), qPrintable(QString::number(width)));
            // The search box keeps at least 40 pixels even at the narrowest width.
            QVERIFY(panel->SearchContent()->width() >= 40);
            QVERIFY(!toggle->geometry().intersects(panel->SearchContent()->geometry()));
            // "Refresh Data" keeps its whole caption too.
            QVERIFY2(shownWhole(panel->BtnRefreshData(), panel.get()), qPrintable(QString::number(width)));
            QVERIFY2(panel->BtnRefreshData()->width() >= panel->BtnRefreshData()->sizeHint().width(),
                     qPrintable(QString::number(width)));
            QVERIFY2(shownWhole(panel->SpinEdit1(), panel.get()), qPrintable(QString::number(width)));
        }
        // At 400 pixels the toggle sits on the search box's row, centred on it. For example, a box
        // at y 4 and 24 high with an 18-high toggle puts the toggle at y 7.
        panel->resize(400, 500);
        QCoreApplication::processEvents();
        QCOMPARE(toggle->y(), panel->SearchContent()->y() + (panel->SearchContent()->height() - toggle->height()) / 2);
        // A longer caption after a load is laid out again at the same width.
        panel->resize(150, 500);
        tableRows = {{"A", "B", "x.pdf"}};
        QVERIFY(panel->BtnRefreshDataClick());
        // Sets the same size again after the caption grew, then lets the layout settle.
        panel->resize(150, 500);
        QCoreApplication::processEvents();
        QVERIFY(panel->BtnRefreshData()->text().startsWith("Refresh data [1]"));
        QVERIFY(shownWhole(panel->BtnRefreshData(), panel.get()));
        QVERIFY(panel->BtnRefreshData()->width() >= panel->BtnRefreshData()->sizeHint().width());
    }

    void documentSearchSendsOneQueryAndListsTheHitsBestFirst() {
        // Page arrives once as the number 3 and once as the text "12", and both are read as page
        // numbers. The third record has no lesson and is not listed, which leaves two hits.
        docRecords = QJsonArray{
            QJsonObject{{"lesson", "iPhone 11 Board.pdf"}, {"page", 3}, {"snippet", "PMIC \u0002U2001\u0003 feeds"}},
            QJsonObject{{"lesson", "Data Sheet.pdf"}, {"page", "12"}, {"snippet", "see \u0002U2001\u0003"}},
            QJsonObject{{"lesson", ""}, {"page", 1}, {"snippet", "no lesson"}}};
        panel->setDocumentMode(true);
        // Quotes, the word OR and a lone apostrophe all go into one query, built by
        // docSearchQuery.
        const QString typed = "u2001 \"NEAR\" OR 'x";
        panel->SearchContent()->setText(typed);
        // Return in the search box starts the search. QTRY waits up to 60 s for the busy state to
        // end.
        QTest::keyClick(panel->SearchContent(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isBusy(), 60000);

        QCOMPARE(posted(), QStringList{docSearchQuery(typed) + " "});
        QCOMPARE(gets(), 0);
        TDocHitList* list = panel->LVDocHits();
        // The hits are listed in the reply's order, and the first one is current.
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->hit(0), (TDocHit{"iPhone 11 Board.pdf", 3, "PMIC \u0002U2001\u0003 feeds"}));
        QCOMPARE(list->hit(1), (TDocHit{"Data Sheet.pdf", 12, "see \u0002U2001\u0003"}));
        QCOMPARE(list->currentRow(), 0);
        QVERIFY2(panel->LDocSearch()->text().startsWith("2 pages mention"), qPrintable(panel->LDocSearch()->text()));
        // The tooltip turns the snippet's marked part into bold HTML and names the page.
        QVERIFY(list->item(0)->toolTip().contains("<b>U2001</b>"));
        QVERIFY(list->item(0)->toolTip().contains("page 3"));
        QVERIFY(errors.isEmpty());
        // The tree is not touched by a document search.
        QCOMPARE(panel->searchRoot(), nullptr);

        QSignalSpy opened(panel.get(), &TCataloguePanel::docHitActivated);
        const QRect second = list->visualItemRect(list->item(1));
        // One click selects the second hit and the double-click activates it; only the activation
        // emits docHitActivated.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0][0].value<TDocHit>(), list->hit(1));
        // The signal carries the hit and the text exactly as typed.
        QCOMPARE(opened[0][1].toString(), typed);
    }

    void documentSearchTooShortSendsNothing_data() {
        QTest::addColumn<QString>("typed");
        // Each of these is refused before anything is posted.
        QTest::newRow("empty") << "";
        QTest::newRow("blanks") << "   ";
        // The spaces around a single character do not count toward the two.
        QTest::newRow("one character") << " x ";
        QTest::newRow("one quote") << "\"";
    }
    void documentSearchTooShortSendsNothing() {
        QFETCH(QString, typed);
        panel->setDocumentMode(true);
        panel->SearchContent()->setText(typed);
        // The call returns false and the server sees no request at all.
        QVERIFY(!panel->SearchContentInvokeSearch());
        QVERIFY(server->requests().empty());
        QVERIFY(panel->LDocSearch()->text().contains("at least two characters"));
        // The hit list stays shown so the message can be read.
        QVERIFY(panel->LVDocHits()->isVisible());
    }

    void documentSearchRefusesTextTheServiceCannotReceive() {
        panel->setDocumentMode(true);
        // The text mixes Chinese characters with plain ASCII.
        panel->SearchContent()->setText("电阻 R2001");
        QVERIFY(!panel->SearchContentInvokeSearch());
        QVERIFY(server->requests().empty());
        // The label quotes, in curly quotes, the first character it refuses.
        QVERIFY2(panel->LDocSearch()->text().contains("“电”"), qPrintable(panel->LDocSearch()->text()));
    }

    void documentSearchSaysWhenNothingIsFoundOrTheServiceFails() {
        panel->setDocumentMode(true);
        panel->SearchContent()->setText("ZZ9999");
        QVERIFY(panel->SearchContentInvokeSearch());
        QCOMPARE(panel->LVDocHits()->count(), 0);
        // The no-hit message quotes the typed text exactly.
        QCOMPARE(panel->LDocSearch()->text(), QString("No page of the course documents mentions \u201CZZ9999\u201D."));

        // A failure keeps the panel usable and says so in the panel, not in a box.
        docRecords = QJsonArray{QJsonObject{{"lesson", "a.pdf"}, {"page", 1}, {"snippet", ""}}};
        QVERIFY(panel->SearchContentInvokeSearch());
        QCOMPARE(panel->LVDocHits()->count(), 1);
        failPost = "no such table: docpages";
        // Under failPost the search returns false and empties the hits that were listed before.
        QVERIFY(!panel->SearchContentInvokeSearch());
        QCOMPARE(panel->LVDocHits()->count(), 0);
        QVERIFY2(panel->LDocSearch()->text().startsWith("The document search failed: no such table: docpages."),
                 qPrintable(panel->LDocSearch()->text()));
        // Document search failures go to the panel's label, never to the error reporter.
        QVERIFY(errors.isEmpty());
        QVERIFY(!panel->isBusy());
        failPost.clear();
        // After the failure the same search works again.
        QVERIFY(panel->SearchContentInvokeSearch());
        QCOMPARE(panel->LVDocHits()->count(), 1);
    }

    void documentSearchShowsThatItRunsAndKeepsTheWindowAlive() {
        panel->setDocumentMode(true);
        docRecords = QJsonArray{QJsonObject{{"lesson", "a.pdf"}, {"page", 1}, {"snippet", ""}}};
        // The reply comes 1500 ms after the request; the timer below looks in at 300 ms.
        server->delay(1500);
        panel->SearchContent()->setText("SY6974");
        QString during;
        bool busyDuring = false, secondRefused = false;
        // The panel is the timer's context, so the lambda does not run once the panel is gone.
        QTimer::singleShot(300, panel.get(), [&] {
            during = panel->LDocSearch()->text();
            busyDuring = panel->isBusy();
            // A second Enter during the running search must be refused without posting.
            secondRefused = !panel->SearchContentInvokeSearch();
        });
        QVERIFY(panel->SearchContentInvokeSearch());
        // While waiting, the label names the search text and ends with an ellipsis.
        QCOMPARE(during, QString("Searching the course documents for \u201CSY6974\u201D\u2026"));
        QVERIFY(busyDuring);
        QVERIFY(secondRefused);
        // Only the first search reached the server.
        QCOMPARE(posted().size(), 1);
        QCOMPARE(panel->LVDocHits()->count(), 1);
    }

    void documentSearchDuringACatalogueLoadSaysWhy() {
        tableRows = {{"A", "B", "x.pdf"}};
        // The refresh takes about 1500 ms. At 300 ms the mode is switched on and a search is
        // tried.
        server->delay(1500);
        QString status;
        bool refused = false;
        QTimer::singleShot(300, panel.get(), [&] {
            panel->setDocumentMode(true);
            panel->SearchContent()->setText("U2001");
            refused = !panel->SearchContentInvokeSearch();
            status = panel->LDocSearch()->text();
        });
        QVERIFY(panel->BtnRefreshDataClick());
        QVERIFY(refused);
        // The refusal is explained in the document label.
        QCOMPARE(status, QString("The catalogue is loading. Press Enter again when it is done."));
        // Only the refresh's rows and count queries were sent, and none of them asks for document
        // pages.
        QVERIFY(posted().size() == 2 && !posted().join("|").contains("docpages"));
        // Done loading, the mode shows its list and the search runs.
        QVERIFY(panel->documentMode());
        QVERIFY(panel->LVDocHits()->isVisible());
        QVERIFY(!panel->TVVantor()->isVisible());
        // Removes the delay so the follow-up search returns at once.
        server->delay(0);
        docRecords = QJsonArray{QJsonObject{{"lesson", "x.pdf"}, {"page", 1}, {"snippet", ""}}};
        QVERIFY(panel->SearchContentInvokeSearch());
        QCOMPARE(panel->LVDocHits()->count(), 1);
    }

    void longSnippetsAndNamesStayInsideTheirRow() {
        // A name of about 180 characters and a snippet of 40 words on each side of the match.
        const QString longName = QString("Very long lesson name ").repeated(8) + ".pdf";
        const QString longSnippet = QString("words ").repeated(40) + "\u0002U2001\u0003" + QString(" more").repeated(40);
        docRecords = QJsonArray{QJsonObject{{"lesson", longName}, {"page", 123}, {"snippet", longSnippet}}};
        panel->setDocumentMode(true);
        panel->SearchContent()->setText("U2001");
        QVERIFY(panel->SearchContentInvokeSearch());
        TDocHitList* list = panel->LVDocHits();
        QCOMPARE(list->count(), 1);
        // One row as wide as the list, two lines high; the whole text in the tooltip.
        const QRect row = list->visualItemRect(list->item(0));
        // The row never grows past the viewport.
        QVERIFY(row.width() <= list->viewport()->width());
        // The row is at least two lines of the list font high.
        QVERIFY(row.height() >= 2 * QFontMetrics(list->font()).height());
        // The tooltip carries the full name, HTML-escaped, and the whole tail of the snippet.
        QVERIFY(list->item(0)->toolTip().contains(longName.toHtmlEscaped()));
        QVERIFY(list->item(0)->toolTip().contains(QString(" more").repeated(40)));
        // Long text must not create horizontal scrolling.
        QVERIFY(list->horizontalScrollBar()->maximum() == 0);
        // Painting it does not fail at any width.
        for (int w : {276, 120, 40}) {
            // These renders have no assertions: painting must only finish, down to 40 pixels.
            panel->resize(w, 400);
            QImage image(list->viewport()->size(), QImage::Format_ARGB32);
            list->viewport()->render(&image);
        }
    }

    void aMatchFarIntoTheSnippetStaysInView() {
        // Measures with the same font object given to visibleParts, so the widths agree even if
        // Tahoma is substituted.
        QFont font("Tahoma");
        font.setPixelSize(13);
        QFont bold = font;
        bold.setBold(true);
        const QFontMetrics fm(font), bm(bold);
        const QString lead = "...This page belongs to the lesson Power management IC data sheet. It is part 3 of the "
                             "course material of Tamvik Labs E-Learning and Hardware Troubleshooting. ";
        // The match comes after a long lead of text and is followed by more words.
        const QString snippet = lead + "\u0002SY6974\u0003 switching charger: 3 A charge current...";
        for (int room : {150, 260, 400}) {
            // Splits the snippet into plain and marked parts that fit in room pixels.
            const QList<TSnippetPart> parts = TDocHitList::visibleParts(snippet, font, room);
            int before = 0;
            int i = 0;
            // Sums the regular-font width of the parts before the match.
            for (; i < parts.size() && !parts[i].marked; ++i)
                before += fm.horizontalAdvance(parts[i].text);
            QVERIFY2(i < parts.size(), "the match is kept");
            QCOMPARE(parts[i].text, QString("SY6974"));
            // The match ends inside the row; the words before it are cut from the left.
            QVERIFY2(before + bm.horizontalAdvance("SY6974") <= room, qPrintable(QString::number(room)));
            QVERIFY(parts.front().text.startsWith("\u2026"));
            // The "..." at the snippet's end is shown as the ellipsis character.
            QVERIFY(parts.back().text.endsWith("charge current\u2026"));
        }
        // A match that fits where it is leaves the snippet as it is (the cuts shown as "…").
        const QList<TSnippetPart> near = TDocHitList::visibleParts("...see \u0002U2001\u0003 here", font, 400);
        // Here the match fits where it is, so nothing is cut: the leading "..." just becomes "…"
        // and the three parts stay in order.
        QCOMPARE(near, (QList<TSnippetPart>{{"\u2026see ", false}, {"U2001", true}, {" here", false}}));
    }

    void getDataVantorReturnsTheBodyOrNothing() {
        snapshot = "20250414";
        // Returns the body of a GET unchanged.
        QCOMPARE(panel->GetDataVantor(QString::fromStdString(server->url("/version"))), QString("20250414"));
        // An unreachable address returns an empty string instead of reporting an error.
        QCOMPARE(panel->GetDataVantor(QString("http://127.0.0.1:%1/").arg(RecordingServer::closedPort())), QString());
    }
};

// Creates the application and runs every private slot of PanelTest. The .moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(PanelTest)
#include "PanelTest.moc"
