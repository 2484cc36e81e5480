/*
 * Implements the catalogue loading steps declared in the header. buildFromTable posts the row
 * query through the web-service client, fills one five-level row per record, feeds it to
 * TRowBuilder and reports progress to an optional observer, then posts the count query.
 * loadSnapshot downloads with httpGet, writes the body to a file, parses it back through
 * readTreeFile, and relies on FileEmptier to truncate that file on every exit. Tree files are read
 * whole and parsed by readTreeText; writes go through QSaveFile.
 */
#include "TCatalogueLoader.h"

#include "PageFetch.h"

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

// Indexed by level, so kColumns[0] fills row[0], the top level of the outline.
const QString kColumns[TRowBuilder::kLevels] = {QStringLiteral("ebook1"), QStringLiteral("ebook2"),
                                                QStringLiteral("ebook3"), QStringLiteral("ebook4"),
                                                QStringLiteral("ebook5")};

// A cell's text. An SQL NULL (JSON null) is an absent entry like the empty text; a
// missing column fails as the client's getter does.
QString cellText(const TWebserver& ws, const QJsonObject& record, int column) {
    const QJsonValue cell = record.value(kColumns[column]);
    if (cell.isString())
        return cell.toString();
    if (cell.isNull())
        return QString();
    return ws.GetString(kColumns[column]);  // numbers as their text; a missing column raises
}

// Empties a file on every way out of the scope.
class FileEmptier {
public:
    explicit FileEmptier(QString path) : FPath(std::move(path)) {}
    // Truncating cuts the file to zero bytes but leaves it at its path; a failed open is simply
    // ignored here.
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
    // Clearing first keeps an earlier query's text from being sent along with this one.
    ws.SQL().clear();
    ws.SQL().append(query);
    ws.setURL(link);
    ws.Post();

    // The loop runs to the client's record count, not to the size of the parsed array.
    const int total = ws.RecordCount();
    if (observer)
        observer->buildStarted(total);
    TRowBuilder builder(root);
    TCatalogueRow row;
    // Each record is looked up once; the client's cursor moves along for its getters.
    const QJsonArray records = ws.json().value(QLatin1String("data")).toArray();
    for (int i = 0; i < total; ++i) {
        // A record past the end of the array becomes an empty object, so every column is absent
        // and cellText falls through to the client's getter at the cursor. For example, with total
        // 3 and two records, row 3 is read only through GetString.
        const QJsonObject record = i < records.size() ? records.at(i).toObject() : QJsonObject();
        for (int c = 0; c < TRowBuilder::kLevels; ++c)
            row[static_cast<size_t>(c)] = cellText(ws, record, c);
        // AddRow is true when the row opens a new category, and only then is the observer told its
        // name.
        if (builder.AddRow(row) && observer)
            observer->categoryStarted(builder.newCategory());
        // Next must follow the cell reads, because the getter fallback reads the current record.
        ws.Next();
        // Reported after the row is placed, so done runs 1..total.
        if (observer)
            observer->rowsDone(i + 1);
    }

    // Posted last, so the rows built from the first reply are already in root when this post
    // fails.
    ws.SQL().clear();
    ws.SQL().append(countQuery());
    ws.Post();  // its reply is not read, but the service must still answer it
    return total;
}

QByteArray TCatalogueLoader::httpGet(QNetworkAccessManager& http, const QString& url, bool requireSuccess,
                                     int timeoutMs) {
    // A false ok becomes a TCatalogueError carrying the url and the fetch's error text.
    const FetchResult r = fetchPage(http, url, timeoutMs, !requireSuccess);
    if (!r.ok)
        throw TCatalogueError(QStringLiteral("Download of %1 failed: %2").arg(url, r.error));
    return r.body;
}

void TCatalogueLoader::loadSnapshot(QNetworkAccessManager& http, const QString& url, const QString& filePath,
                                    TTreeNodes& nodes, int timeoutMs) {
    // Constructed before anything else, so its destructor runs after readTreeFile, and also when
    // httpGet or a write throws.
    FileEmptier emptier(filePath);
    {
        QByteArray body = httpGet(http, url, true, timeoutMs);
        QFile file(filePath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw TCatalogueError(QStringLiteral("Cannot create file \"%1\". %2").arg(filePath, file.errorString()));
        // A short write counts as a failure, as an error does.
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
    // readAll returns what it got without failing, so a read error is found only through error().
    if (file.error() != QFileDevice::NoError)
        throw TCatalogueError(QStringLiteral("Cannot read file \"%1\". %2").arg(path, file.errorString()));
    file.close();
    readTreeText(bytes, nodes);
}

void TCatalogueLoader::writeTreeFile(const QString& path, const TTreeNodes& nodes) {
    QSaveFile file(path);
    // The checks short-circuit in order, and QSaveFile replaces the target only on commit, so a
    // failed write leaves the old file in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(writeTreeText(nodes)) < 0 || !file.commit())
        throw TCatalogueError(QStringLiteral("Cannot write file \"%1\". %2").arg(path, file.errorString()));
}

// Exactly one slash joins the parts: "site/course" and "site/course/" both give
// "site/course/tamvik.sql".
QString TCatalogueLoader::snapshotUrl(const QString& courseSite) {
    QString url = courseSite;
    if (!url.endsWith(QLatin1Char('/')))
        url += QLatin1Char('/');
    return url + QStringLiteral("tamvik.sql");
}

} // namespace tamvik::catalogue
