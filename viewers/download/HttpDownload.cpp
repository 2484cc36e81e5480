/*
 * Runs one download on a thread of its own. HttpDownload creates a DownloadWorker, moves it to a
 * new QThread and starts it with a queued call. The worker then chains a HEAD request, a GET
 * streamed into the file and, when a signature address is valid, a small GET of the signature.
 * Only one reply is open at a time, and a single-shot timer aborts it after the timeout passes
 * with no data. Signals reach the owner queued, and abort and teardown reach the worker the same
 * way.
 */
#include "HttpDownload.h"

#include "DownloadLogic.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace tamvik::download {

// Lives on the download's thread; everything it does happens there.
class DownloadWorker : public QObject {
    Q_OBJECT
public:
    // This must run on the worker's thread. The network manager and timer are created here as
    // children of the worker, so they live and end with it.
    void start(const DownloadRequest& request) {
        FRequest = request;
        FResult = {};
        FNet = new QNetworkAccessManager(this);
        FTimer = new QTimer(this);
        FTimer->setSingleShot(true);
        connect(FTimer, &QTimer::timeout, this, [this] {
            if (FReply)
                FReply->abort(); // nothing arrived for the whole timeout
        });
        QNetworkRequest head(FRequest.url);
        head.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        FReply = FNet->head(head);
        FTimer->start(FRequest.timeoutMs);
        connect(FReply, &QNetworkReply::finished, this, &DownloadWorker::headFinished);
    }

    void abort() {
        // The flag lets the finish handlers tell a user cancel from a timeout, since both end the
        // reply with the same cancel error.
        FAborted = true;
        if (FReply)
            FReply->abort();
    }

signals:
    void headDone(const tamvik::download::HeadReply& head);
    void progress(qint64 bytesRead, qint64 bytesPerSecond);
    void finished(const tamvik::download::DownloadResult& result);

private:
    static QString errorText(QNetworkReply* r, bool timedOut) {
        if (timedOut)
            return QStringLiteral("no reply from the server");
        return r->errorString();
    }

    // FReply is cleared and the timer stopped first, so a late timeout has nothing to abort, and
    // deleteLater keeps r readable for the rest of this call. A missing status means no HTTP reply
    // came. The error then reads cancelled, timed out or the network error; otherwise the size
    // comes from Content-Length.
    void headFinished() {
        QNetworkReply* r = FReply;
        FReply = nullptr;
        FTimer->stop();
        r->deleteLater();
        HeadReply h;
        const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            h.error = FAborted ? QStringLiteral("cancelled") : errorText(r, r->error() == QNetworkReply::OperationCanceledError);
        } else {
            h.status = status.toInt();
            h.reason = r->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
            bool ok = false;
            const qint64 n = r->rawHeader("Content-Length").toLongLong(&ok);
            h.size = ok && n >= 0 ? n : -1;
        }
        FResult.head = h;
        emit headDone(h);
        // A HEAD error or a cancel ends the whole download here. An HTTP error status does not:
        // the GET still runs.
        if (FAborted || !h.error.isEmpty()) {
            FResult.aborted = FAborted;
            FResult.error = h.error;
            emit finished(FResult);
            return;
        }
        startGet();
    }

    void startGet() {
        QString fileError;
        FFile.setFileName(FRequest.fileName);
        // CreatePrivateFile first creates or empties the file with mode 0600, and only then does
        // QFile open it. The error text prefers the system message from that first step.
        if (!CreatePrivateFile(FRequest.fileName, &fileError) || !FFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            FResult.error = QStringLiteral("cannot write %1: %2")
                                .arg(FRequest.fileName, fileError.isEmpty() ? FFile.errorString() : fileError);
            emit finished(FResult);
            return;
        }
        QNetworkRequest get(FRequest.url);
        get.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        FClock.start();
        FReply = FNet->get(get);
        FTimer->start(FRequest.timeoutMs);
        connect(FReply, &QNetworkReply::readyRead, this, &DownloadWorker::readBody);
        connect(FReply, &QNetworkReply::finished, this, &DownloadWorker::getFinished);
    }

    void readBody() {
        if (!FReply)
            return;
        // Each readyRead restarts the timer, so the timeout limits the silence between chunks, not
        // the length of the body.
        FTimer->start(FRequest.timeoutMs);
        const QByteArray chunk = FReply->readAll();
        if (chunk.isEmpty())
            return;
        // A short write aborts the reply, and getFinished then reports the file error in place of
        // the cancel this causes.
        if (FFile.write(chunk) != chunk.size()) {
            FWriteError = FFile.errorString();
            FReply->abort();
            return;
        }
        FResult.received += chunk.size();
        emit progress(FResult.received, DownloadSpeed(FResult.received, FClock.elapsed()));
    }

    void getFinished() {
        QNetworkReply* r = FReply;
        // This drains bytes still buffered before the reply is dropped. It restarts the timer,
        // which is stopped right after.
        readBody();
        FReply = nullptr;
        FTimer->stop();
        r->deleteLater();
        FFile.close();
        const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        FResult.aborted = FAborted;
        if (status.isValid()) {
            FResult.status = status.toInt();
            FResult.reason = r->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
            bool ok = false;
            const qint64 n = r->rawHeader("Content-Length").toLongLong(&ok);
            FResult.announcedSize = ok && n >= 0 ? n : -1;
        }
        // The order picks one cause: file error first, then user cancel, then timeout (the timer's
        // abort shows as OperationCanceledError). Any other network error counts only when no HTTP
        // status of 400 or more already explains the failure.
        if (!FWriteError.isEmpty())
            FResult.error = QStringLiteral("cannot write %1: %2").arg(FRequest.fileName, FWriteError);
        else if (FAborted)
            FResult.error = QStringLiteral("cancelled");
        else if (r->error() == QNetworkReply::OperationCanceledError)
            FResult.error = QStringLiteral("no data from the server for %1 s").arg(FRequest.timeoutMs / 1000);
        else if (r->error() != QNetworkReply::NoError && !(status.isValid() && FResult.status >= 400))
            FResult.error = r->errorString();
        // The signature is fetched only after an error-free 200, and the result is held back until
        // that fetch ends.
        if (FResult.error.isEmpty() && FResult.status == 200 && FRequest.signatureUrl.isValid()) {
            startSignature();
            return;
        }
        emit finished(FResult);
    }

    void startSignature() {
        QNetworkRequest get(FRequest.signatureUrl);
        get.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        FReply = FNet->get(get);
        FTimer->start(FRequest.timeoutMs);
        connect(FReply, &QNetworkReply::finished, this, [this] {
            QNetworkReply* r = FReply;
            FReply = nullptr;
            FTimer->stop();
            r->deleteLater();
            // toInt yields 0 when no status came, which selects the network error text below.
            const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // A signature is 64 bytes; anything much longer is not one.
            const QByteArray body = r->read(4096);
            if (r->error() == QNetworkReply::NoError && status == 200) {
                FResult.signatureFetched = true;
                FResult.signature = body;
            } else {
                FResult.signatureError = status > 0 ? StatusPhrase(status, r->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
                                                    : r->errorString();
            }
            emit finished(FResult);
        });
    }

    DownloadRequest FRequest;
    DownloadResult FResult;
    QNetworkAccessManager* FNet = nullptr;
    QTimer* FTimer = nullptr;
    QPointer<QNetworkReply> FReply;
    QFile FFile;
    QElapsedTimer FClock;
    QString FWriteError;
    bool FAborted = false;
};

HttpDownload::HttpDownload(QObject* parent) : QObject(parent) {
    // Registration lets these structs travel through the queued connections between the two
    // threads.
    qRegisterMetaType<HeadReply>();
    qRegisterMetaType<DownloadResult>();
    qRegisterMetaType<DownloadRequest>();
}

HttpDownload::~HttpDownload() {
    abort();
    if (FThread) {
        FThread->quit();
        FThread->wait();
        delete FThread;
    }
}

void HttpDownload::start(const DownloadRequest& request) {
    // A new start replaces a running download. The old thread is stopped and deleted the same way
    // as in the destructor, and both pointers are cleared before new ones are made.
    if (FThread) {
        abort();
        FThread->quit();
        FThread->wait();
        delete FThread;
        FThread = nullptr;
        FWorker = nullptr;
    }
    FThread = new QThread;
    FThread->setObjectName(QStringLiteral("download"));
    FWorker = new DownloadWorker;
    FWorker->moveToThread(FThread);
    // The worker and its network objects end with the thread's event loop.
    connect(FThread, &QThread::finished, FWorker, &QObject::deleteLater);
    connect(FWorker, &DownloadWorker::headDone, this, &HttpDownload::headDone);
    connect(FWorker, &DownloadWorker::progress, this, &HttpDownload::progress);
    // FRunning is cleared on the owner's thread before the result is passed on, so a handler of
    // finished sees running() as false.
    connect(FWorker, &DownloadWorker::finished, this, [this](const DownloadResult& r) {
        FRunning = false;
        emit finished(r);
    });
    FRunning = true;
    FThread->start();
    // With the worker as context object, the lambda runs on the download thread once its event
    // loop runs. The request is captured by value.
    QMetaObject::invokeMethod(FWorker, [w = FWorker, request] { w->start(request); }, Qt::QueuedConnection);
}

void HttpDownload::abort() {
    // The call is queued so the reply is touched only on its own thread, and nothing is posted
    // once the download has finished.
    if (FWorker && FRunning)
        QMetaObject::invokeMethod(FWorker, [w = FWorker] { w->abort(); }, Qt::QueuedConnection);
}

} // namespace tamvik::download

#include "HttpDownload.moc"
