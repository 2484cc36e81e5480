// The catalogue's loading steps without any window: the row-by-row build from the
// catalogue table, the snapshot download through the data-folder file, local tree files
// and the plain HTTP GET.
#pragma once

#include <QByteArray>
#include <QString>

class QNetworkAccessManager;

namespace tamvik {
class TWebserver;
}

namespace tamvik::catalogue {

class TElement;
class TTreeNodes;

// What a table build reports while it runs.
class TBuildObserver {
public:
    virtual ~TBuildObserver() = default;
    // The reply has arrived with total rows.
    virtual void buildStarted(int total) {}
    // A new category begins (the checklist follows it).
    virtual void categoryStarted(const QString& name) {}
    // done rows of total have been placed.
    virtual void rowsDone(int done) {}
};

class TCatalogueLoader {
public:
    static constexpr int kTimeoutMs = 30000;

    // Posts query to link with ws and builds the rows below root, in the order received.
    // Returns the number of rows read. Afterwards the row count query is posted to the
    // same address; its reply is not read, but a failed count fails the build like a
    // failed row query.
    // Raises TWebserverError for a failed post (its message is the client's error text)
    // and TCatalogueError for a row that skips a level; root then holds the rows before.
    static int buildFromTable(TWebserver& ws, const QString& link, const QString& query, TElement& root,
                              TBuildObserver* observer = nullptr);

    // Downloads the snapshot at url, writes it to filePath, reads it back into nodes and
    // then empties filePath, also when a step failed, so the catalogue does not stay
    // readable on disk. An HTTP error status counts as a failure (an error page is no
    // catalogue). Raises TCatalogueError with the reason; nodes are then unchanged.
    static void loadSnapshot(QNetworkAccessManager& http, const QString& url, const QString& filePath,
                             TTreeNodes& nodes, int timeoutMs = kTimeoutMs);

    // GET url; the body. Raises TCatalogueError on a network failure or, with
    // requireSuccess, on an HTTP error status.
    static QByteArray httpGet(QNetworkAccessManager& http, const QString& url, bool requireSuccess,
                              int timeoutMs = kTimeoutMs);

    // Tree files in the tree text format. Raise TCatalogueError when the file cannot be
    // opened, read or written, or is malformed; nodes are unchanged on failure.
    static void readTreeFile(const QString& path, TTreeNodes& nodes);
    static void writeTreeFile(const QString& path, const TTreeNodes& nodes);

    // The snapshot's address on the course web site.
    static QString snapshotUrl(const QString& courseSite);
};

} // namespace tamvik::catalogue
