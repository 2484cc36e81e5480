// A print job through a real CUPS queue: the test starts a CUPS server of its own
// (socket in a temporary folder) with a cups-pdf queue, prints through the dialog and
// reads what the queue wrote. Skipped, and saying why, where no CUPS server with
// cups-pdf can be started.

#include "PDFiumFrame.h"
#include "PrintDlg.h"
#include "PrintSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// Queue name given to lpadmin, looked for among the available printers and chosen by its text in
// the dialog's printer box.
constexpr auto kQueue = "TamvikTestPDF";

// Set once in main from mkdtemp before the application exists; StartServer writes its folders and
// configuration under it, the test writes its document there, and main removes it after all tests.
QString g_dir; // the server's folder; its socket is CUPS_SERVER

// Where cups-pdf writes the jobs of this user (its "Out" setting).
QString CupsPdfOut() {
    // Default when the configuration cannot be read or has no Out line; ${HOME} in it is expanded
    // below just like in a configured value.
    QString out = QStringLiteral("${HOME}/PDF");
    QFile conf(QStringLiteral("/etc/cups/cups-pdf.conf"));
    // Each line starting with Out and a space or tab replaces the value, so the last such line
    // wins; mid(4) drops the keyword and its separator.
    if (conf.open(QIODevice::ReadOnly))
        for (const QByteArray &line : conf.readAll().split('\n'))
            if (line.startsWith("Out ") || line.startsWith("Out\t"))
                out = QString::fromLocal8Bit(line.mid(4)).trimmed();
    // The user's passwd entry supplies home folder and login name; without one, Qt's home path is
    // used and ${USER} becomes empty.
    const passwd *pw = getpwuid(getuid());
    out.replace(QStringLiteral("${HOME}"), pw ? QString::fromLocal8Bit(pw->pw_dir) : QDir::homePath());
    out.replace(QStringLiteral("${USER}"), pw ? QString::fromLocal8Bit(pw->pw_name) : QString());
    return out;
}

} // namespace

// initTestCase starts the private server, the test slot prints and compares what the queue wrote,
// and cleanupTestCase stops the server.
class PrintCupsTest : public QObject {
    Q_OBJECT

    QProcess m_cupsd;
    // Empty when server and queue are up; otherwise the reason handed to QSKIP.
    QString m_skip; // why the queue is not there

    // Returns an empty string on success; otherwise the program's error and standard output, plus
    // a note when it never started. Running past sixty seconds, crashing or a nonzero exit code
    // all count as failure.
    QString Run(const QString &program, const QStringList &args) {
        QProcess p;
        p.start(program, args);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return QString::fromLocal8Bit(p.readAllStandardError() + p.readAllStandardOutput()).trimmed() +
                   (p.error() == QProcess::FailedToStart ? QStringLiteral(" (%1 did not start)").arg(program)
                                                         : QString());
        return {};
    }

    // Starts the server and adds the queue; m_skip says why when that is not possible.
    void StartServer() {
        // With a folder list given, only those folders are searched.
        const QString cupsd = QStandardPaths::findExecutable("cupsd", {"/usr/sbin", "/usr/local/sbin"});
        const QString lpadmin = QStandardPaths::findExecutable("lpadmin", {"/usr/sbin", "/usr/bin"});
        if (cupsd.isEmpty() || lpadmin.isEmpty()) {
            m_skip = "no CUPS server (cupsd, lpadmin) on this machine";
            return;
        }
        // Checks run in order and each failure sets m_skip and returns, so the server is never
        // started when a later requirement is missing.
        const QString ppd = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";
        if (!QFile::exists(ppd) || !QFile::exists("/usr/lib/cups/backend/cups-pdf")) {
            m_skip = "the cups-pdf printer driver is not installed";
            return;
        }
        if (geteuid() != 0) {
            m_skip = "cups-pdf writes files only for a CUPS server running as root";
            return;
        }
        // Every folder named in cups-files.conf below is created before cupsd reads it.
        const QDir d(g_dir);
        for (const char *sub : {"spool", "tmp", "cache", "state", "ppd"})
            d.mkpath(QString::fromLatin1(sub));
        // In Qt's permission flags 0x7777 is read, write and execute for owner, user, group and
        // others.
        QFile::setPermissions(d.filePath("tmp"), QFileDevice::Permissions(0x7777));
        QFile conf(d.filePath("cupsd.conf"));
        conf.open(QIODevice::WriteOnly);
        // The server listens only on the socket in the test folder, the same path main put in
        // CUPS_SERVER; the Location and Policy blocks let any local client add queues and send
        // jobs without authentication.
        conf.write(QStringLiteral("LogLevel warn\nListen %1\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                                  "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                  "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                                  "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
                       .arg(d.filePath("cups.sock"))
                       .toLocal8Bit());
        conf.close();
        QFile files(d.filePath("cups-files.conf"));
        files.open(QIODevice::WriteOnly);
        // Every root, spool, cache, state and log path points into g_dir.
        files.write(QStringLiteral("ServerRoot %1\nRequestRoot %1/spool\nTempDir %1/tmp\nCacheDir %1/cache\n"
                                   "StateDir %1/state\nErrorLog %1/error_log\nAccessLog %1/access_log\n"
                                   "PageLog %1/page_log\nSandboxing Relaxed\n")
                        .arg(g_dir)
                        .toLocal8Bit());
        files.close();
        // Merged channels let the server's whole output be read in one call when it stops.
        m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
        // -f keeps cupsd in the foreground as a child of m_cupsd, so cleanupTestCase can stop it;
        // -c and -s name the two files just written.
        m_cupsd.start(cupsd, {"-f", "-c", d.filePath("cupsd.conf"), "-s", d.filePath("cups-files.conf")});
        if (!m_cupsd.waitForStarted(30000)) {
            m_skip = "the CUPS server did not start: " + m_cupsd.errorString();
            return;
        }
        QString error;
        // Up to 120 tries 500 ms apart, about a minute; the loop ends early on success or when the
        // server has exited.
        for (int i = 0; i < 120; ++i) { // the scheduler answers once it has read its configuration
            // -E enables the queue and lets it accept jobs, -v names the cups-pdf backend and -P
            // the driver file checked above.
            error = Run(lpadmin, {"-p", kQueue, "-E", "-v", "cups-pdf:/", "-P", ppd});
            if (error.isEmpty() || m_cupsd.state() != QProcess::Running)
                break;
            QTest::qWait(500);
        }
        // Checked before the lpadmin error so a dead server reports its own output instead.
        if (m_cupsd.state() != QProcess::Running) {
            m_skip = "the CUPS server stopped: " + QString::fromLocal8Bit(m_cupsd.readAll()).trimmed();
            return;
        }
        if (!error.isEmpty())
            m_skip = "the CUPS server did not take the queue: " + error;
    }

private slots:
    void initTestCase() {
        // A fixed locale keeps text the dialog formats independent of the machine's settings.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        StartServer();
        TPrintDlg::SetReporter([](QWidget *, const QString &message) { qWarning("reported: %s", qPrintable(message)); });
    }

    // Nothing to do if the server never started; otherwise terminate, and kill after thirty
    // seconds without exit.
    void cleanupTestCase() {
        if (m_cupsd.state() != QProcess::NotRunning) {
            m_cupsd.terminate();
            if (!m_cupsd.waitForFinished(30000))
                m_cupsd.kill();
        }
    }

    // Ten numbered pages, four per sheet, to the queue: three sheets reach it, each
    // page upright in its cell; copies are left to the printer.
    void fourPerSheetThroughTheQueue() {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        QVERIFY(QPrinterInfo::availablePrinterNames().contains(kQueue));

        // The token is passed to WriteNumberedPdf and then matched in the names of the files
        // cups-pdf writes, so files of other runs in the same folder are not picked up.
        const QString token = "tamvik-print-" + QUuid::createUuid().toString(QUuid::Id128).left(12);
        const QString docPath = QDir(g_dir).filePath("numbered.pdf");
        QVERIFY(printtest::WriteNumberedPdf(docPath, 10, QSizeF(595, 842), token));
        // A separately loaded copy of the document, handed to ReadSheets.
        IPDFiumPtr source;
        PDF_Create(PDFIUM_VERSION, source);
        QVERIFY(source);
        QCOMPARE(source->LoadFromFile(docPath.toUtf8().constData(), ""), FPDF_ERR_SUCCESS);

        TPDFiumFrame frame;
        frame.LoadFromFile(docPath);
        TPrintDlg dlg(&frame);
        dlg.show();
        auto *printers = dlg.findChild<QComboBox *>("cbPrinters");
        // findText gives -1 for a missing queue, which the following comparison catches.
        printers->setCurrentIndex(printers->findText(kQueue));
        QCOMPARE(printers->currentText(), QString(kQueue));
        QVERIFY(dlg.Options().PaperWidth > 0);
        QVERIFY(dlg.findChild<QLabel *>("lbPageSize")->text().endsWith(" cm"));
        dlg.tabScaleClick(1);
        auto *sheets = dlg.findChild<QComboBox *>("cbSheets");
        sheets->setCurrentIndex(sheets->findText("4"));

        const QDir out(CupsPdfOut());
        dlg.findChild<QPushButton *>("btPrint")->click();
        QVERIFY2(dlg.LastJob().ok, qPrintable(dlg.LastJob().error));
        // Ten pages at four per sheet: ceil(10 / 4) = 3 sheets.
        QCOMPARE(dlg.LastJob().sheets, 3);
        QVERIFY(dlg.Printer().supportsMultipleCopies());

        QString written;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // When several files match, the last one listed is kept.
                for (const QFileInfo &f : out.entryInfoList({"*" + token + "*.pdf"}, QDir::Files))
                    written = f.absoluteFilePath();
                return !written.isEmpty();
            }(),
            180000);
        // cups-pdf writes the file while the job runs: wait until it reads whole.
        std::vector<std::vector<printtest::Placed>> read;
        // Printable area in inches, measured from the paper's top-left corner, as ReadSheets takes
        // it with a 2 by 2 grid of cells.
        const QRectF printable =
            dlg.Printer().pageRect(QPrinter::Inch).translated(-dlg.Printer().paperRect(QPrinter::Inch).topLeft());
        QTRY_VERIFY_WITH_TIMEOUT((read = printtest::ReadSheets(written, *source, printable, 2, 2)).size() == 3, 60000);
        // One inner list per sheet, one entry per cell in order; the two empty entries are the
        // unused cells of the third sheet.
        const std::vector<std::vector<printtest::Placed>> expected{
            {{1, 0}, {2, 0}, {3, 0}, {4, 0}},
            {{5, 0}, {6, 0}, {7, 0}, {8, 0}},
            {{9, 0}, {10, 0}, {}, {}},
        };
        QCOMPARE(read, expected);
        QFile::remove(written);
    }
};

int main(int argc, char **argv) {
    // The server's socket must be known before the printing system is first asked.
    QByteArray dir = QDir::tempPath().toLocal8Bit() + "/tamvik-cups-XXXXXX";
    // mkdtemp replaces the XXXXXX in place and creates the folder; failing that, no test runs and
    // the exit code is 1.
    if (!mkdtemp(dir.data()))
        return 1;
    g_dir = QString::fromLocal8Bit(dir);
    // The socket path matches the Listen line written in StartServer.
    setenv("CUPS_SERVER", (dir + "/cups.sock").constData(), 1);
    int rc = 0;
    {
        QApplication app(argc, argv);
        PrintCupsTest test;
        rc = QTest::qExec(&test, argc, argv);
    }
    QDir(g_dir).removeRecursively();
    return rc;
}

#include "print_cups_test.moc"
