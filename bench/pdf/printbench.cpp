// tamvik-printbench: speed and memory of printing, and a look at the print dialog.
//
//   tamvik-printbench preview [--doc FILE] [--sheets N] [--orientation auto|portrait|landscape]
//                             [--repeat K] [--shot FILE.png] [--hold SECONDS] [--mutool PATH]
//   tamvik-printbench print [--doc FILE] [--sheets N] [--dpi D] [--out FILE.pdf]
//
// preview: the print dialog over the document with N pages per sheet; the preview is
//   repainted after an option change K times (page order, which keeps the cells' sizes,
//   and orientation, which changes them) and the paint times are reported; against
//   mutool draw rendering the same pages at the cells' size. --shot saves the dialog,
//   --hold keeps it on screen.
// print: the whole document N per sheet through the dialog's "PDF file" entry at D dpi:
//   wall time, sheets, and peak resident memory (VmHWM) against the memory before.

#include "PDFiumFrame.h"
#include "PrintDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

QTextStream &out() {
    static QTextStream s(stdout);
    return s;
}

long statusKiB(const char *key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLong();
    return -1;
}

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class T> T *control(TPrintDlg &dlg, const char *name) {
    T *w = dlg.findChild<T *>(QString::fromLatin1(name));
    if (!w)
        qFatal("no control %s", name);
    return w;
}

void setSheets(TPrintDlg &dlg, int sheets) {
    if (sheets <= 1) {
        dlg.tabScaleClick(0);
        return;
    }
    dlg.tabScaleClick(1);
    auto *c = control<QComboBox>(dlg, "cbSheets");
    c->setCurrentIndex(c->findText(QString::number(sheets)));
}

void setOrientation(TPrintDlg &dlg, const QString &o) {
    const char *name = o == "portrait" ? "rbPortrait" : o == "landscape" ? "rbLandscape" : "rbAuto";
    control<QRadioButton>(dlg, name)->setChecked(true);
    dlg.rbAutoClick(o == "portrait" ? 1 : o == "landscape" ? 2 : 0);
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addPositionalArgument("mode", "preview or print");
    cli.addOptions({
        {"doc", "Document.", "file", QStringLiteral(TAMVIK_PDF_CORPUS "/open-gamma-detector_schematic.pdf")},
        {"sheets", "Pages per sheet.", "n", "16"},
        {"orientation", "auto, portrait or landscape.", "o", "auto"},
        {"repeat", "Repaints measured.", "k", "20"},
        {"shot", "Save the dialog as an image.", "file"},
        {"hold", "Keep the dialog on screen.", "seconds", "0"},
        {"mutool", "mutool program.", "path", "mutool"},
        {"dpi", "Printer resolution.", "dpi", "300"},
        {"out", "Output file.", "file"},
    });
    cli.addHelpOption();
    cli.process(app);
    const QString mode = cli.positionalArguments().value(0, "preview");
    const QString doc = cli.value("doc");
    const int sheets = cli.value("sheets").toInt();

    TPDFiumFrame frame;
    frame.resize(800, 600);
    frame.LoadFromFile(doc);
    if (frame.PageCount() == 0) {
        out() << "cannot open " << doc << "\n";
        return 1;
    }
    TPrintDlg dlg(&frame);
    auto *printers = control<QComboBox>(dlg, "cbPrinters");
    printers->setCurrentIndex(printers->count() - 1); // "PDF file"

    if (mode == "print") {
        QTemporaryDir dir;
        const QString file = cli.isSet("out") ? cli.value("out") : dir.filePath("out.pdf");
        TPrintDlg::SetFileChooser([file](QWidget *, const QString &) { return file; });
        dlg.Printer().setResolution(cli.value("dpi").toInt());
        setSheets(dlg, sheets);
        setOrientation(dlg, cli.value("orientation"));
        const long before = statusKiB("VmRSS:");
        QElapsedTimer t;
        t.start();
        dlg.btPrintClick();
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        const PrintJobResult &r = dlg.LastJob();
        out() << QFileInfo(doc).fileName() << ": " << frame.PageCount() << " pages, " << sheets << " per sheet, "
              << cli.value("dpi") << " dpi: " << (r.ok ? "ok" : "FAILED " + r.error) << ", " << r.sheets
              << " sheets in " << QString::number(seconds, 'f', 1) << " s ("
              << QString::number(seconds * 1000 / std::max(1, r.sheets), 'f', 0) << " ms a sheet), RSS before "
              << before / 1024 << " MiB, peak " << statusKiB("VmHWM:") / 1024 << " MiB, file "
              << QFileInfo(file).size() / (1024 * 1024) << " MiB\n";
        return r.ok ? 0 : 1;
    }

    dlg.show();
    setSheets(dlg, sheets);
    setOrientation(dlg, cli.value("orientation"));
    QApplication::processEvents();
    auto *box = dlg.findChild<QWidget *>("PaintBox");
    auto *order = control<QComboBox>(dlg, "cbPageOrder");
    const int repeat = std::max(1, cli.value("repeat").toInt());
    std::vector<double> same, resized;
    QElapsedTimer t;
    for (int i = 0; i < repeat; ++i) {
        order->setCurrentIndex((order->currentIndex() + 1) % 4);
        t.start();
        box->repaint();
        same.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    for (int i = 0; i < repeat; ++i) {
        setOrientation(dlg, i % 2 ? "landscape" : "portrait");
        t.start();
        box->repaint();
        resized.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    setOrientation(dlg, cli.value("orientation"));
    box->repaint();
    out() << QFileInfo(doc).fileName() << ", " << sheets << " per sheet, preview " << box->width() << "x"
          << box->height() << ": repaint after a page-order change median "
          << QString::number(median(same), 'f', 2) << " ms (worst "
          << QString::number(*std::max_element(same.begin(), same.end()), 'f', 2)
          << "), after an orientation change median " << QString::number(median(resized), 'f', 2) << " ms (worst "
          << QString::number(*std::max_element(resized.begin(), resized.end()), 'f', 2) << ")\n";

    // mutool draw: the same pages at the size of one cell, for comparison.
    const int pages = std::min(frame.PageCount(), std::max(1, sheets));
    const int cellWidth = box->width() / std::max(1, sheets >= 16 ? 4 : sheets >= 6 ? 3 : sheets >= 2 ? 2 : 1);
    QProcess p;
    QElapsedTimer m;
    m.start();
    p.start(cli.value("mutool"), {"draw", "-q", "-w", QString::number(std::max(8, cellWidth)), "-o", "/dev/null",
                                  "-F", "pam", doc, QStringLiteral("1-%1").arg(pages)});
    if (p.waitForFinished(60000) && p.exitCode() == 0)
        out() << "mutool draw, the same " << pages << " pages " << cellWidth << " px wide: "
              << QString::number(double(m.nsecsElapsed()) / 1e6, 'f', 1) << " ms (process included)\n";

    if (cli.isSet("shot")) {
        dlg.grab().save(cli.value("shot"));
        box->grab().save(cli.value("shot") + ".box.png");
    }
    const int hold = cli.value("hold").toInt();
    if (hold > 0) {
        QTimer::singleShot(hold * 1000, &app, &QApplication::quit);
        return app.exec();
    }
    return 0;
}
