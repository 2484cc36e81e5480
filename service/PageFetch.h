// Plain HTTP GET of a page or file, waiting in a local event loop with a timeout.
#pragma once

#include <QByteArray>
#include <QString>

class QNetworkAccessManager;

namespace tamvik {

struct FetchResult {
    bool ok = false;
    QByteArray body;
    QString error;  // the network layer's message, or the timeout
};

// GETs url; a failure, an HTTP error status or no complete reply within timeoutMs gives
// ok false. The body is returned as received. With acceptHttpErrors, an error status of
// the server counts as a reply, and its body (an error page) is returned.
FetchResult fetchPage(QNetworkAccessManager& http, const QString& url, int timeoutMs = 30000,
                      bool acceptHttpErrors = false);

} // namespace tamvik
