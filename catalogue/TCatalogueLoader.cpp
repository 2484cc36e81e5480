#include "TCatalogueLoader.h"

#include "CatalogueError.h"
#include "CatalogueRules.h"
#include "TElement.h"
#include "TRowBuilder.h"
#include "TTreeNodes.h"
#include "TTreeText.h"
#include "TWebserver.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>

namespace tamvik::catalogue {

namespace {

const QString kColumns[TRowBuilder::kLevels] = {QStringLiteral("ebook1"), QStringLiteral("ebook2"),
                                                QStringLiteral("ebook3"), QStringLiteral("ebook4"),
                                                QStringLiteral("ebook5")};

// A cell's text; an SQL NULL (JSON null) is an absent entry like the empty text.
QString cellText(const TWebserver& ws, int column) {
    QString text = ws.GetString(kColumns[column]);
    if (text == QLatin1String("null")) {
        const QJsonValue cell = ws.json()
                                    .value(QLatin1String("data"))
                                    .toArray()
                                    .at(ws.position())
                                    .toObject()
                                    .value(kColumns[column]);
        if (cell.isNull())
            text.clear();
    }
    return text;
}

// Empties a file on every way out of the scope.
class FileEmptier {
public:
    explicit FileEmptier(QString path) : FPath(std::move(path)) {}
    ~FileEmptier() {
        QFile file(FPath);
        (void)file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }

private:
    QString FPath;
};

} // namespace

int TCatalogueLoader::buildFromTable(TWebserver& ws, const QString& link, const QString& query, TElement& root,
                                     TBuildObserver* observer) {
    ws.SQL().clear();
    ws.SQL().append(query);
    ws.setURL(link);
    ws.Post();

    const int total = ws.RecordCount();
    if (observer)
        observer->buildStarted(total);
    TRowBuilder builder(root);
    TCatalogueRow row;
    for (int i = 0; i < total; ++i) {
        for (int c = 0; c < TRowBuilder::kLevels; ++c)
            row[static_cast<size_t>(c)] = cellText(ws, c);
        if (builder.AddRow(row) && observer)
            observer->categoryStarted(builder.newCategory());
        ws.Next();
        if (observer)
            observer->rowsDone(i + 1);
    }

    ws.SQL().clear();
    ws.SQL().append(countQuery());
    try {
        ws.Post();
    } catch (const std::exception&) {
        // The count is not read; the outline is complete without it.
    }
    return total;
}

QByteArray TCatalogueLoader::httpGet(QNetworkAccessManager& http, const QString& url, bool requireSuccess,
                                     int timeoutMs) {
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Plain bodies: servers that compress with brotli at its highest quality take seconds
    // per megabyte, far longer than sending the text as it is.
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply* reply = http.get(request);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    if (!reply->isFinished()) {
        timer.start(timeoutMs);
        loop.exec();
    }
    timer.stop();
    const QByteArray body = reply->readAll();
    const QNetworkReply::NetworkError error = reply->error();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString cause = timedOut ? QStringLiteral("No reply from %1 within %2 s").arg(url).arg(timeoutMs / 1000.0)
                                   : reply->errorString();
    reply->deleteLater();
    const bool httpError = error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownServerError;
    if (timedOut || (error != QNetworkReply::NoError && !(httpError && !requireSuccess)))
        throw TCatalogueError(QStringLiteral("Download of %1 failed: %2").arg(url, cause));
    if (requireSuccess && status >= 400)
        throw TCatalogueError(QStringLiteral("Download of %1 failed: HTTP status %2").arg(url).arg(status));
    return body;
}

void TCatalogueLoader::loadSnapshot(QNetworkAccessManager& http, const QString& url, const QString& filePath,
                                    TTreeNodes& nodes, int timeoutMs) {
    FileEmptier emptier(filePath);
    {
        QByteArray body = httpGet(http, url, true, timeoutMs);
        QFile file(filePath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw TCatalogueError(QStringLiteral("Cannot create file \"%1\". %2").arg(filePath, file.errorString()));
        if (file.write(body) != body.size())
            throw TCatalogueError(QStringLiteral("Cannot write file \"%1\". %2").arg(filePath, file.errorString()));
    }
    readTreeFile(filePath, nodes);
}

void TCatalogueLoader::readTreeFile(const QString& path, TTreeNodes& nodes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TCatalogueError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw TCatalogueError(QStringLiteral("Cannot read file \"%1\". %2").arg(path, file.errorString()));
    file.close();
    readTreeText(bytes, nodes);
}

void TCatalogueLoader::writeTreeFile(const QString& path, const TTreeNodes& nodes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(writeTreeText(nodes)) < 0 || !file.commit())
        throw TCatalogueError(QStringLiteral("Cannot write file \"%1\". %2").arg(path, file.errorString()));
}

QString TCatalogueLoader::snapshotUrl(const QString& courseSite) {
    QString url = courseSite;
    if (!url.endsWith(QLatin1Char('/')))
        url += QLatin1Char('/');
    return url + QStringLiteral("tamvik.sql");
}

} // namespace tamvik::catalogue
