// Catalogue loading on a large catalogue: the snapshot download shown in the tree, and
// Refresh Data end to end (query, decipher, parse, build, show), with time and memory.
//
//   tamvik-catbench [--server PATH-TO-tamvik-course-server] [--rows N] [--what snapshot|refresh|both]
//                   [--repeat N]
//
// With --server the reference service is started on a free loopback port with --demo-rows N;
// without it, an in-process loopback server answers with N generated rows. Memory figures are
// the process's resident set (VmRSS) and its peak (VmHWM); run one --what per process for a
// clean peak.
#include "../../tests/support/RecordingServer.h"

#include "CatalogueRules.h"
#include "TCatalogueModel.h"
#include "TCataloguePanel.h"
#include "TCatalogueLoader.h"
#include "TTreeNodes.h"
#include "TTreeText.h"
#include "TWebserver.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QEventLoop>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeView>

#include <cstdio>
#include <memory>

using namespace tamvik;
using namespace tamvik::catalogue;

namespace {

long statusKiB(const char* key) {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLong();
    return -1;
}
double rssMiB() { return statusKiB("VmRSS:") / 1024.0; }
double peakMiB() { return statusKiB("VmHWM:") / 1024.0; }

// Generated catalogue rows in query order, and the same catalogue as a snapshot.
struct Generated {
    std::string reply;
    std::string countReply;
    std::string snapshot;
};

Generated generate(int rows) {
    const QStringList categories = checklistLabels();
    QJsonArray data;
    QString tree;
    QString last[5];
    const char* kinds[] = {".pdf", ".mp4", ".tl.html"};
    for (int i = 0; i < rows; ++i) {
        const int cat = i * 9 / rows;
        const int chapter = i / 400, sub = i / 20, lesson = i;
        const QString r[5] = {categories[cat], QString("Chapter %1 Board repair").arg(chapter, 4, 10, QChar('0')),
                              QString("Section %1 Power and charging").arg(sub, 5, 10, QChar('0')),
                              QString("Lesson %1 measuring the rail%2").arg(lesson, 6, 10, QChar('0')).arg(kinds[i % 3]),
                              QString()};
        QJsonObject rec;
        for (int c = 0; c < 5; ++c)
            rec[QString("ebook%1").arg(c + 1)] = r[c];
        rec["kunci"] = "charging rail measure";
        data.append(rec);
        bool changed = false;
        for (int c = 0; c < 4; ++c) {
            if (changed || r[c] != last[c]) {
                changed = true;
                tree += QString(c, '\t') + r[c] + "\r\n";
                last[c] = r[c];
            }
        }
    }
    auto cipher = [](const QJsonObject& o) {
        return (TWebserver::AZE(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact))) + "|")
            .toStdString();
    };
    Generated g;
    g.reply = cipher(QJsonObject{{"status", "oke"}, {"message", ""}, {"data", data}});
    g.countReply = cipher(QJsonObject{
        {"status", "oke"}, {"message", ""}, {"data", QJsonArray{QJsonObject{{"total_rows", QString::number(rows)}}}}});
    g.snapshot = tree.toUtf8().toStdString();
    return g;
}

qsizetype countNodes(const QAbstractItemModel& m, const QModelIndex& parent = {}) {
    qsizetype n = m.rowCount(parent);
    for (int i = 0; i < m.rowCount(parent); ++i)
        n += countNodes(m, m.index(i, 0, parent));
    return n;
}

// Draws the tree as the screen would.
void show(TCataloguePanel& panel) {
    panel.TVVantor()->viewport()->repaint();
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&](const QString& name, const QString& fallback) {
        const qsizetype i = args.indexOf(name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
    };
    const QString serverBin = option("--server", "");
    const int rows = option("--rows", "100000").toInt();
    const QString what = option("--what", "both");
    const int repeat = option("--repeat", "3").toInt();

    QTemporaryDir dir;
    QString base;
    std::unique_ptr<QProcess> service;
    std::unique_ptr<test::RecordingServer> local;
    const double rssStart = rssMiB();
    if (!serverBin.isEmpty()) {
        service = std::make_unique<QProcess>();
        service->setProcessChannelMode(QProcess::ForwardedOutputChannel);
        service->setStandardErrorFile(dir.filePath("server.log"));
        const QString portFile = dir.filePath("port");
        service->start(serverBin, {"--data", dir.filePath("data"), "--demo", "--demo-rows", QString::number(rows),
                                   "--listen", "127.0.0.1:0", "--port-file", portFile});
        QElapsedTimer wait;
        wait.start();
        while (QFile(portFile).size() == 0 && wait.elapsed() < 120000 && service->state() != QProcess::NotRunning)
            QThread::msleep(50);
        QFile pf(portFile);
        if (!pf.open(QIODevice::ReadOnly) || pf.size() == 0) {
            std::fprintf(stderr, "the service did not start\n");
            return 1;
        }
        base = QString("http://127.0.0.1:%1").arg(QString::fromUtf8(pf.readAll()).trimmed());
        std::printf("service: %s with --demo-rows %d (ready after %lld ms)\n", qPrintable(serverBin), rows,
                    static_cast<long long>(wait.elapsed()));
    } else {
        auto g = std::make_shared<Generated>(generate(rows));
        local = std::make_unique<test::RecordingServer>();
        local->respond([g](const test::RecordedRequest& r) {
            if (r.method == "GET")
                return g->snapshot;
            // The count query is the short request.
            return r.body.size() < 400 ? g->countReply : g->reply;
        });
        base = QString::fromStdString(local->url(""));
        std::printf("in-process server with %d generated rows (reply %.1f MiB, snapshot %.1f MiB)\n", rows,
                    g->reply.size() / 1048576.0, g->snapshot.size() / 1048576.0);
    }

    TWebserver ws;
    TCataloguePanel panel;
    panel.setWebserver(&ws);
    panel.setCatalogueLink(base + "/api/catalogue");
    panel.setSnapshotUrl(base + "/tamvik.sql");
    panel.setDownloadFile(dir.filePath("tamvik.sql"));
    panel.setErrorReporter([](const QString& m) { std::fprintf(stderr, "error: %s\n", qPrintable(m)); });
    panel.resize(276, 700);
    panel.show();
    QCoreApplication::processEvents();
    const double rssBefore = rssMiB();
    std::printf("RSS at start %.1f MiB, with the panel shown %.1f MiB\n", rssStart, rssBefore);

    QElapsedTimer t;
    if (args.contains("--steps")) {
        QNetworkAccessManager http;
        t.start();
        const QByteArray body = TCatalogueLoader::httpGet(http, base + "/tamvik.sql", true);
        std::printf("step GET: %lld ms (%lld bytes)\n", static_cast<long long>(t.elapsed()), static_cast<long long>(body.size()));
        t.start();
        TTreeNodes nodes;
        readTreeText(body, nodes);
        std::printf("step parse: %lld ms\n", static_cast<long long>(t.elapsed()));
        t.start();
        panel.model()->replace(nodes);
        std::printf("step model: %lld ms\n", static_cast<long long>(t.elapsed()));
        t.start();
        show(panel);
        std::printf("step show: %lld ms\n", static_cast<long long>(t.elapsed()));
        // The catalogue query as the client posts it, and the same form without compression.
        ws.SQL() = QStringList{refreshQuery()};
        ws.setURL(base + "/api/catalogue");
        t.start();
        try {
            ws.Post();
            std::printf("step post (client): %lld ms, %d records\n", static_cast<long long>(t.elapsed()), ws.RecordCount());
        } catch (const TWebserverError& e) {
            std::printf("step post (client): failed after %lld ms: %s\n", static_cast<long long>(t.elapsed()), qPrintable(e.message()));
        }
        for (const char* encoding : {"identity", "gzip, deflate", "gzip, deflate, br"}) {
            QNetworkRequest request{QUrl(base + "/api/catalogue")};
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
            request.setRawHeader("Accept-Encoding", encoding);
            t.start();
            QNetworkReply* reply = http.post(request, TWebserver::formBody(ws.EncodedSQL()));
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            std::printf("step post (Accept-Encoding %s): %lld ms, %lld bytes\n", encoding, static_cast<long long>(t.elapsed()),
                        static_cast<long long>(reply->readAll().size()));
            reply->deleteLater();
        }
        t.start();
        std::printf("step none: %lld ms\n", static_cast<long long>(t.elapsed()));
    }
    if (what == "snapshot" || what == "both") {
        for (int i = 0; i < repeat; ++i) {
            t.start();
            if (!panel.BtnGetTreeViewSteamClick())
                return 1;
            show(panel);
            const qint64 ms = t.elapsed();
            std::printf("snapshot shown: %lld ms, %lld nodes, RSS %.1f MiB, peak %.1f MiB\n", static_cast<long long>(ms),
                        static_cast<long long>(countNodes(*panel.model())), rssMiB(), peakMiB());
        }
    }
    if (what == "refresh" || what == "both") {
        for (int i = 0; i < repeat; ++i) {
            t.start();
            if (!panel.BtnRefreshDataClick())
                return 1;
            show(panel);
            const qint64 ms = t.elapsed();
            std::printf("refresh shown: %lld ms, %s, %lld nodes, RSS %.1f MiB, peak %.1f MiB\n",
                        static_cast<long long>(ms), qPrintable(panel.BtnRefreshData()->text()),
                        static_cast<long long>(countNodes(*panel.model())), rssMiB(), peakMiB());
        }
    }

    // Browsing the loaded tree: expand everything, scroll to the end and back, a page at a time.
    QTreeView* view = panel.TVVantor();
    t.start();
    view->expandAll();
    show(panel);
    std::printf("expand all: %lld ms\n", static_cast<long long>(t.elapsed()));
    QScrollBar* bar = view->verticalScrollBar();
    t.start();
    int pages = 0;
    for (int v = 0; v <= bar->maximum() && pages < 2000; v += std::max(1, bar->pageStep()), ++pages) {
        bar->setValue(v);
        view->viewport()->repaint();
    }
    std::printf("scrolling: %d pages in %lld ms (%.2f ms a page)\n", pages, static_cast<long long>(t.elapsed()),
                pages ? double(t.elapsed()) / pages : 0.0);
    t.start();
    view->collapseAll();
    show(panel);
    std::printf("collapse all: %lld ms\n", static_cast<long long>(t.elapsed()));
    std::printf("peak RSS of the process %.1f MiB (panel shown: %.1f MiB)\n", peakMiB(), rssBefore);

    if (service) {
        service->terminate();
        service->waitForFinished(5000);
    }
    return 0;
}
