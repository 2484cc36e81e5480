/*
 * Performs one blocking GET by running a local QEventLoop until the reply finishes, is destroyed,
 * or a single-shot timer aborts it, then turns the outcome into a FetchResult. The QPointer lets
 * each later step notice a reply deleted during the wait. The timedOut flag, set by the timer
 * lambda, tells a timeout abort apart from other network errors. The body is kept only when ok,
 * and any reply that still exists is released with deleteLater.
 */
#include "PageFetch.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace tamvik {

FetchResult fetchPage(QNetworkAccessManager& http, const QString& url, int timeoutMs, bool acceptHttpErrors) {
    FetchResult result;
    const QUrl target(url);
    // An address without a scheme, such as "example.org/page", fails here before any request is
    // made.
    if (url.isEmpty() || !target.isValid() || target.scheme().isEmpty()) {
        result.error = QStringLiteral("Invalid address \"%1\"").arg(url);
        return result;
    }
    QNetworkRequest request(target);
    // Pages and catalogue snapshots come as they are: compressing them costs the service
    // more time than the transfer saves on the way.
    request.setRawHeader("Accept-Encoding", "identity");
    const QPointer<QNetworkReply> reply = http.get(request);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QObject::destroyed, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        if (reply)
            reply->abort();
    });
    // A reply that is already finished, for example after an immediate error, skips the loop and
    // never starts the timer.
    if (!reply->isFinished()) {
        timer.start(timeoutMs);
        loop.exec();
    }
    if (!reply || !reply->isFinished()) {
        // The wait ended early (the application is quitting, or the manager went).
        if (reply) {
            reply->abort();
            reply->deleteLater();
        }
        result.error = QStringLiteral("The download of %1 was cancelled").arg(url);
        return result;
    }
    result.body = reply->readAll();
    if (timedOut)
        result.error = QStringLiteral("No reply from %1 within %2 s").arg(url).arg(timeoutMs / 1000.0);
    else if (reply->error() != QNetworkReply::NoError) {
        const QNetworkReply::NetworkError e = reply->error();
        // Qt reports HTTP error statuses in the range ContentAccessDenied through
        // UnknownServerError (a 404 maps to ContentNotFoundError). Only these can be accepted as a
        // reply; connection errors always fail.
        const bool serverStatus = e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownServerError;
        if (!(serverStatus && acceptHttpErrors))
            result.error = reply->errorString();
    }
    // ok follows only from an empty error, so a timeout reports ok false and its partial body is
    // cleared.
    result.ok = result.error.isEmpty();
    if (!result.ok)
        result.body.clear();
    reply->deleteLater();
    return result;
}

} // namespace tamvik
