// Catalogue loading on a large catalogue: the snapshot download shown in the tree, and
// Refresh Data end to end (query, decipher, parse, build, show), with time and memory.
//
//   tamvik-catbench [--server PATH-TO-tamvik-course-server] [--rows N] [--what snapshot|refresh|both]
//                   [--repeat N]
//
// The panel talks to an in-process loopback HTTP server. Its bodies are N generated rows
// or, with --server, the snapshot and catalogue reply of the reference service started with
// --demo-rows N (fetched once, uncompressed). With --server the tool also times the
// service's own answers. Memory: the process's resident set (VmRSS) and its peak (VmHWM);
// run one --what per process for a clean peak.
#include "CatalogueRules.h"
#include "TCatalogueLoader.h"
#include "TCatalogueModel.h"
#include "TCataloguePanel.h"
#include "TElement.h"
#include "TWebserver.h"

#include <httplib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeView>
#include <QUrlQuery>

#include <cstdio>
#include <memory>
#include <thread>

using namespace tamvik;
using namespace tamvik::catalogue;

namespace {

// Reads the Linux /proc/self/status file and returns the number after the key, in KiB. A line such
// as "VmRSS:   123456 kB" has the key cut off, is trimmed, and its first space-separated word
// "123456" is parsed. Returns -1 when the file cannot be read or no line starts with the key.
long statusKiB(const char* key) {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLong();
    return -1;
}
// Converts KiB to MiB by dividing by 1024; a failed read (-1) shows as about -0.0 rather than an
// error.
double rssMiB() { return statusKiB("VmRSS:") / 1024.0; }
double peakMiB() { return statusKiB("VmHWM:") / 1024.0; }
// Starts a new peak (VmHWM) from the current resident set.
void resetPeak() {
    QFile f("/proc/self/clear_refs");
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}
// Returned as long long so it matches the %lld in every printf below.
long long ms(const QElapsedTimer& t) { return static_cast<long long>(t.elapsed()); }

// The three bodies the loopback server hands out. They are filled once, by generate or by
// fromService, and read by both server handlers for the rest of the run.
struct Bodies {
    std::string reply;       // the catalogue query's reply
    std::string countReply;  // the row count query's reply
    std::string snapshot;
};

std::string cipher(const QJsonObject& o) {
    return (TWebserver::AZE(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact))) + "|").toStdString();
}

// Rows in query order: nine categories, chapters of 400 rows, sections of 20 lessons.
Bodies generate(int rows) {
    // Row i goes to category i*9/rows; the product is widened to qsizetype so i*9 cannot overflow
    // int for large row counts. With 100000 rows, rows 0 to 11111 fall in the first category. Rows
    // 0 gives empty data, an empty snapshot and a count of "0".
    const QStringList categories = checklistLabels();
    QJsonArray data;
    QString tree;
    QString last[4];
    const char* kinds[] = {".pdf", ".mp4", ".tl.html"};
    for (int i = 0; i < rows; ++i) {
        const QString r[4] = {categories[static_cast<qsizetype>(i) * 9 / rows],
                              QString("Chapter %1 Board repair").arg(i / 400, 4, 10, QChar('0')),
                              QString("Section %1 Power and charging").arg(i / 20, 5, 10, QChar('0')),
                              QString("Lesson %1 measuring the rail%2").arg(i, 6, 10, QChar('0')).arg(kinds[i % 3])};
        data.append(QJsonObject{{"ebook1", r[0]}, {"ebook2", r[1]}, {"ebook3", r[2]}, {"ebook4", r[3]},
                                {"ebook5", ""}, {"kunci", "charging rail measure"}});
        // Builds the tab-indented snapshot outline. Once one level differs from the previous row,
        // every deeper level is written again even if its text is unchanged. Row 0 writes all four
        // lines, row 20 writes a section and a lesson, and row 400 writes chapter, section and
        // lesson.
        bool changed = false;
        for (int c = 0; c < 4; ++c)
            if (changed || r[c] != last[c]) {
                changed = true;
                tree += QString(c, '\t') + r[c] + "\r\n";
                last[c] = r[c];
            }
    }
    Bodies b;
    b.reply = cipher(QJsonObject{{"status", "oke"}, {"message", ""}, {"data", data}});
    // The count reply carries total_rows as a string, not a JSON number.
    b.countReply = cipher(QJsonObject{
        {"status", "oke"}, {"message", ""}, {"data", QJsonArray{QJsonObject{{"total_rows", QString::number(rows)}}}}});
    b.snapshot = tree.toUtf8().toStdString();
    return b;
}

// Blocking fetch: a local event loop runs until the reply finishes or 120 s pass. On timeout the
// body is whatever has arrived, and elapsed is about 120000. Accept-Encoding is set explicitly, so
// "identity" asks for an uncompressed body, and the gzip fetch's size is the size on the wire.
QByteArray fetch(QNetworkAccessManager& http, const QString& url, const QByteArray* form, const char* encoding,
                 long long* elapsed) {
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("Accept-Encoding", encoding);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    QElapsedTimer t;
    t.start();
    QNetworkReply* reply = form ? http.post(request, *form) : http.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    *elapsed = ms(t);
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

// The reference service's snapshot and catalogue reply, with its own timings.
bool fromService(const QString& bin, int rows, const QString& dir, Bodies& b) {
    QProcess service;
    service.setStandardOutputFile(QProcess::nullDevice());
    service.setStandardErrorFile(dir + "/server.log");
    const QString portFile = dir + "/port";
    QElapsedTimer wait;
    wait.start();
    service.start(bin, {"--data", dir + "/data", "--demo", "--demo-rows", QString::number(rows), "--listen",
                        "127.0.0.1:0", "--port-file", portFile});
    // Polls every 50 ms until the service has written its port, 120 s have passed, or it has
    // exited. A missing or empty port file afterwards makes the function return false.
    while (QFile(portFile).size() == 0 && wait.elapsed() < 120000 && service.state() != QProcess::NotRunning)
        QThread::msleep(50);
    QFile pf(portFile);
    if (!pf.open(QIODevice::ReadOnly) || pf.size() == 0)
        return false;
    const QString base = QString("http://127.0.0.1:%1").arg(QString::fromUtf8(pf.readAll()).trimmed());
    std::printf("reference service with --demo-rows %d ready after %lld ms\n", rows, ms(wait));

    QNetworkAccessManager http;
    long long t = 0;
    b.snapshot = fetch(http, base + "/tamvik.sql", nullptr, "identity", &t).toStdString();
    std::printf("  service GET /tamvik.sql, uncompressed: %lld ms, %.1f MiB\n", t, b.snapshot.size() / 1048576.0);
    TWebserver ws;
    ws.SQL() = QStringList{refreshQuery()};
    // The request form: the flattened SQL goes into a JSON object with "\r\n" appended, is
    // enciphered with AZE, and is wrapped by formBody.
    const QByteArray form = TWebserver::formBody(TWebserver::AZE("{\"sqlcommand\":\"" + ws.flattenedSQL() + "\"}\r\n"));
    b.reply = fetch(http, base + "/api/catalogue", &form, "identity", &t).toStdString();
    std::printf("  service catalogue query, uncompressed: %lld ms, %.1f MiB\n", t, b.reply.size() / 1048576.0);
    // This body is used only for its size; b.reply keeps the uncompressed answer.
    const QByteArray gz = fetch(http, base + "/api/catalogue", &form, "gzip, deflate", &t);
    std::printf("  service catalogue query, gzip: %lld ms, %.1f MiB on the wire\n", t, gz.size() / 1048576.0);
    ws.SQL() = QStringList{countQuery()};
    const QByteArray countForm =
        TWebserver::formBody(TWebserver::AZE("{\"sqlcommand\":\"" + ws.flattenedSQL() + "\"}\r\n"));
    b.countReply = fetch(http, base + "/api/catalogue", &countForm, "identity", &t).toStdString();

    // The client as it stands: Qt asks for brotli too, which the service then applies.
    ws.SQL() = QStringList{refreshQuery()};
    ws.setURL(base + "/api/catalogue");
    ws.setTimeoutMs(10000);
    QElapsedTimer post;
    post.start();
    try {
        // Post has a 10 s timeout here; a failure is printed but does not make fromService fail.
        ws.Post();
        std::printf("  TWebserver::Post as it stands: %lld ms, %d records\n", ms(post), ws.RecordCount());
    } catch (const TWebserverError& e) {
        std::printf("  TWebserver::Post as it stands: failed after %lld ms (%s)\n", ms(post),
                    qPrintable(e.message().simplified()));
    }
    // Asks the service to end, kills it if it has not ended within 5 s, then waits again so it is
    // reaped.
    service.terminate();
    if (!service.waitForFinished(5000))
        service.kill();
    service.waitForFinished(5000);
    return !b.reply.empty() && !b.snapshot.empty();
}

// Counts every row at every depth of column 0, not counting the invisible root. Two top rows with
// three children each give 2 + 6 = 8.
qsizetype countNodes(const QAbstractItemModel& m, const QModelIndex& parent = {}) {
    qsizetype n = m.rowCount(parent);
    for (int i = 0; i < m.rowCount(parent); ++i)
        n += countNodes(m, m.index(i, 0, parent));
    return n;
}

// Draws the tree as the screen would.
void show(TCataloguePanel& panel) {
    // repaint draws the viewport at once, and processEvents runs what is still queued, so the
    // timing before this call includes the drawing.
    panel.TVVantor()->viewport()->repaint();
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char** argv) {
    // Defaults to the offscreen platform so the tool runs without a display; a value already set
    // is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Returns the word after the flag, or the fallback when the flag is absent or is the last
    // argument. A non-numeric --rows or --repeat becomes 0.
    auto option = [&](const QString& name, const QString& fallback) {
        const qsizetype i = args.indexOf(name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
    };
    const QString serverBin = option("--server", "");
    const int rows = option("--rows", "100000").toInt();
    const QString what = option("--what", "both");
    const int repeat = option("--repeat", "3").toInt();

    // Holds the port file, server log, service data and the panel's download file; it is removed
    // when main returns.
    QTemporaryDir dir;
    const double rssStart = rssMiB();
    Bodies bodies;
    if (!serverBin.isEmpty()) {
        if (!fromService(serverBin, rows, dir.path(), bodies)) {
            std::fprintf(stderr, "the reference service gave no catalogue\n");
            return 1;
        }
    } else {
        bodies = generate(rows);
        std::printf("%d generated rows\n", rows);
    }
    std::printf("reply %.1f MiB, snapshot %.1f MiB\n", bodies.reply.size() / 1048576.0,
                bodies.snapshot.size() / 1048576.0);

    // Served as octet-stream so the server library sends it uncompressed.
    httplib::Server server;
    server.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(bodies.snapshot, "application/octet-stream");
    });
    server.Post(".*", [&](const httplib::Request& req, httplib::Response& res) {
        // The POST handler drops the last character of the form's "data" value and deciphers the
        // rest. It answers with the count reply when the plain text contains COUNT(*), and with
        // the catalogue reply otherwise.
        const bool count = TWebserver::AZD(QUrlQuery(QString::fromStdString(req.body))
                                               .queryItemValue("data", QUrl::FullyDecoded)
                                               .chopped(1))
                               .contains("COUNT(*)");
        res.set_content(count ? bodies.countReply : bodies.reply, "application/octet-stream");
    });
    // Port 0 lets the system pick a free port. The server listens on its own thread because the
    // main thread runs the Qt event loop, and the busy wait keeps requests from going out before
    // it accepts them.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serverThread([&] { server.listen_after_bind(); });
    while (!server.is_running())
        QThread::msleep(1);
    const QString base = QString("http://127.0.0.1:%1").arg(port);

    QCoreApplication::processEvents();
    const double rssBodies = rssMiB();
    int status = 0;
    // Runs in a lambda so a failed load can return early and still reach server.stop and join; the
    // panel and client are destroyed before the server stops.
    [&] {
        TWebserver ws;
        TCataloguePanel panel;
        panel.setWebserver(&ws);
        panel.setCatalogueLink(base + "/api/catalogue");
        panel.setSnapshotUrl(base + "/tamvik.sql");
        panel.setDownloadFile(dir.filePath("tamvik.sql"));
        panel.setErrorReporter([](const QString& m) { std::fprintf(stderr, "error: %s\n", qPrintable(m)); });
        // A fixed panel size keeps the drawing and scrolling figures comparable between runs.
        panel.resize(276, 700);
        panel.show();
        QCoreApplication::processEvents();
        const double rssPanel = rssMiB();
        std::printf("RSS: at start %.1f MiB, with the served bodies %.1f MiB, with the panel shown %.1f MiB\n",
                    rssStart, rssBodies, rssPanel);

        QElapsedTimer t;
        if (what == "snapshot" || what == "both")
            for (int i = 0; i < repeat; ++i) {
                resetPeak();
                t.start();
                // A false return stops the whole measurement with exit status 1.
                if (!panel.BtnGetTreeViewSteamClick()) {
                    status = 1;
                    return;
                }
                show(panel);
                std::printf("snapshot shown: %lld ms, %lld nodes, RSS %.1f MiB, peak %.1f MiB\n", ms(t),
                            static_cast<long long>(countNodes(*panel.model())), rssMiB(), peakMiB());
            }
        if (what == "refresh" || what == "both")
            for (int i = 0; i < repeat; ++i) {
                resetPeak();
                t.start();
                if (!panel.BtnRefreshDataClick()) {
                    status = 1;
                    return;
                }
                show(panel);
                std::printf("refresh shown: %lld ms, %s, %lld nodes, RSS %.1f MiB, peak %.1f MiB\n", ms(t),
                            qPrintable(panel.BtnRefreshData()->text()),
                            static_cast<long long>(countNodes(*panel.model())), rssMiB(), peakMiB());
            }

        if (what == "refresh" || what == "both") {
            // The web service client's share: post, decipher, parse.
            ws.SQL() = QStringList{refreshQuery()};
            ws.setURL(base + "/api/catalogue");
            resetPeak();
            // The peak is reset first, so peakMiB minus this resident set is the extra memory Post
            // needed at its highest point.
            const double before = rssMiB();
            t.start();
            ws.Post();
            std::printf("  of which TWebserver::Post alone (post, decipher, parse): %lld ms, peak +%.1f MiB\n", ms(t),
                        peakMiB() - before);
            QElapsedTimer d;
            d.start();
            // Times only the transport decipher, on the text before the "|" of the served reply.
            const QString plain = TWebserver::AZD(QString::fromStdString(bodies.reply).section('|', 0, 0));
            std::printf("  of which the transport decipher of the reply: %lld ms\n", ms(d));

            // The catalogue's share: rows to outline (after the reply has arrived), outline to view.
            struct Clock : TBuildObserver {
                QElapsedTimer t;
                void buildStarted(int) override { t.start(); }
            } clock;
            TElement root;
            TCatalogueLoader::buildFromTable(ws, base + "/api/catalogue", refreshQuery(), root, &clock);
            std::printf("  rows to outline after the reply (with the count query): %lld ms\n", ms(clock.t));
            TCatalogueModel model;
            t.start();
            model.assign(root);
            std::printf("  outline copied into tree nodes: %lld ms\n", ms(t));
            // Frees the copied nodes before browsing starts, so they do not swell the final
            // resident set.
            model.clear();
        }

        // Browsing: expand everything, page through to the end, collapse.
        QTreeView* view = panel.TVVantor();
        t.start();
        view->expandAll();
        show(panel);
        std::printf("expand all: %lld ms\n", ms(t));
        QScrollBar* bar = view->verticalScrollBar();
        t.start();
        int pages = 0;
        // Limits scrolling to about 500 steps plus one. A maximum of 250000 gives a step of 500
        // and positions 0 to 250000, which is 501 in all. Any maximum below 1000 gives a step of
        // 1.
        const int step = std::max(1, bar->maximum() / 500);
        for (int v = 0; v <= bar->maximum(); v += step, ++pages) {
            bar->setValue(v);
            view->viewport()->repaint();
        }
        std::printf("scrolling: %d positions over %d rows in %lld ms (%.2f ms each)\n", pages, bar->maximum(), ms(t),
                    pages ? double(t.elapsed()) / pages : 0.0);
        t.start();
        view->collapseAll();
        show(panel);
        std::printf("collapse all: %lld ms\n", ms(t));
        std::printf("RSS at the end %.1f MiB (with the panel shown before loading: %.1f MiB)\n", rssMiB(), rssPanel);
    }();
    // Stopping makes listen_after_bind return, so the join cannot hang.
    server.stop();
    serverThread.join();
    return status;
}
