// The reference course service as a child process with its demo data, in a folder of its own
// and on a free port, for the tests that drive the client against the real service.
#pragma once

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

namespace tamvik::test {

class CourseServiceProcess {
public:
    struct Options {
        QStringList extra;  // more arguments, e.g. --tls-cert
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        bool keepLog = false;  // read the log through log(); otherwise it goes to the test's stderr
        QString scheme = QStringLiteral("http");
    };

    explicit CourseServiceProcess(const QString& program) : CourseServiceProcess(program, Options()) {}

    CourseServiceProcess(const QString& program, const Options& options) : FScheme(options.scheme) {
        const QString portFile = data.filePath(QStringLiteral("port"));
        process.setProcessChannelMode(options.keepLog ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
        process.setProcessEnvironment(options.environment);
        process.start(program, QStringList{"--data", siteFolder(), "--demo", "--listen", "127.0.0.1:0", "--port-file",
                                           portFile} +
                                   options.extra);
        // The demo makes its lesson video and documents first: on a busy machine that takes a while.
        for (int i = 0; i < 2400 && port.isEmpty() && process.state() != QProcess::NotRunning; ++i) {
            QTest::qWait(50);
            QFile f(portFile);
            if (f.open(QIODevice::ReadOnly))
                port = QString::fromLatin1(f.readAll()).trimmed();
        }
    }

    ~CourseServiceProcess() {
        process.terminate();
        if (!process.waitForFinished(10000))
            process.kill();
    }

    bool started() const { return !port.isEmpty(); }
    QString base() const { return FScheme + QStringLiteral("://127.0.0.1:") + port; }
    // The service's data folder (catalogue, accounts, lessons, outbox).
    QString siteFolder() const { return data.filePath(QStringLiteral("site")); }

    // Every log line so far (with keepLog).
    QStringList log() {
        FLog += QString::fromUtf8(process.readAllStandardError());
        return FLog.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // A lesson address without its signed token segment ("/t/TOKEN/"), as the tests name it.
    static QString untokened(QString address) {
        static const QRegularExpression token(QStringLiteral("/lessons/(pdf|video|web)/t/[^/]+/"));
        return address.replace(token, QStringLiteral("/lessons/\\1/"));
    }

    // Log lines that name the address a (token left out) and contain b.
    int count(const QString& a, const QString& b = QString()) {
        int n = 0;
        for (const QString& line : log())
            n += untokened(line).contains(a) && line.contains(b);
        return n;
    }

    QTemporaryDir data;
    QProcess process;
    QString port;

private:
    QString FScheme;
    QString FLog;
};

} // namespace tamvik::test
