// One download: a HEAD request for the size, then a GET of the body into a file, both on
// a worker thread of their own. Progress and the result reach the owner's thread as
// queued signals; the worker never waits for the owner. Destroying the object (or
// abort()) stops a running download and closes its file.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUrl>

class QThread;

namespace tamvik::download {

struct DownloadRequest {
    QUrl url;
    QString fileName;    // receives the body (created or emptied, owner-only)
    QUrl signatureUrl;   // when valid: fetched into memory after a successful GET
    int timeoutMs = 30000; // HEAD and signature; the body may take as long as it needs
                           // while data keeps arriving within this time
};

struct HeadReply {
    QString error;       // network error, empty when a reply came
    int status = 0;
    QString reason;
    qint64 size = -1;    // Content-Length, -1 when none
};

struct DownloadResult {
    HeadReply head;
    QString error;       // network or file error of the GET, empty when a reply came
    int status = 0;
    QString reason;
    qint64 announcedSize = -1; // the GET's Content-Length, -1 when none
    qint64 received = 0;       // bytes written to the file
    bool aborted = false;
    bool signatureFetched = false;
    QString signatureError;
    QByteArray signature;
};

class DownloadWorker;

class HttpDownload : public QObject {
    Q_OBJECT
public:
    explicit HttpDownload(QObject* parent = nullptr);
    ~HttpDownload() override;

    void start(const DownloadRequest& request);
    void abort();
    bool running() const { return FRunning; }

signals:
    void headDone(const tamvik::download::HeadReply& head);
    // Bytes written so far and the average speed since the GET started (bytes/s).
    void progress(qint64 bytesRead, qint64 bytesPerSecond);
    void finished(const tamvik::download::DownloadResult& result);

private:
    QThread* FThread = nullptr;
    DownloadWorker* FWorker = nullptr;
    bool FRunning = false;
};

} // namespace tamvik::download

Q_DECLARE_METATYPE(tamvik::download::HeadReply)
Q_DECLARE_METATYPE(tamvik::download::DownloadResult)
Q_DECLARE_METATYPE(tamvik::download::DownloadRequest)
