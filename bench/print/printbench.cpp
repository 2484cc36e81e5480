// tamvik-printbench: speed and memory of printing, and a look at the print dialog.
//
//   tamvik-printbench preview [--doc FILE] [--sheets N] [--orientation auto|portrait|landscape]
//                             [--repeat K] [--shot FILE.png] [--hold SECONDS] [--mutool PATH]
//   tamvik-printbench print [--doc FILE] [--sheets N] [--dpi D] [--out FILE.pdf]
//
// preview: the print dialog over the document with N pages per sheet; the preview is
//   repainted after option changes: K page-order changes (the cells keep their sizes)
//   and changes of orientation, grey scale and annotations to combinations not shown
//   before (every page rendered anew); against mutool draw rendering the same pages at
//   one cell's width. --shot saves the dialog, --hold keeps it on screen.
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
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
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
        {"pages", "Pages to print, as typed in the dialog (default all).", "ranges"},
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
    if (cli.isSet("pages")) {
        control<QRadioButton>(dlg, "rbCustomPages")->setChecked(true);
        dlg.rbAllPagesClick();
        control<QLineEdit>(dlg, "edPages")->setText(cli.value("pages"));
    }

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
    // Warm: the page order changes, the cells keep their sizes (rendered tiles are reused).
    // Cold: orientation, grey scale or annotations change to a combination not shown
    // before, so every page is rendered again at its new size or with new flags.
    std::vector<double> same, cold;
    const QSize boxSize = box->size();
    QElapsedTimer t;
    for (int i = 0; i < repeat; ++i) {
        order->setCurrentIndex((order->currentIndex() + 1) % 4);
        t.start();
        box->repaint();
        same.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    auto *gray = control<QCheckBox>(dlg, "cbGrayscale");
    auto *annots = control<QCheckBox>(dlg, "cbAnnotations");
    for (const char *o : {"landscape", "portrait"})
        for (bool g : {true, false})
            for (bool a : {false, true}) {
                if (QString(o) == cli.value("orientation") && !g && a)
                    continue; // the start state, already shown
                setOrientation(dlg, o);
                gray->setChecked(g);
                annots->setChecked(a);
                t.start();
                box->repaint();
                cold.push_back(double(t.nsecsElapsed()) / 1e6);
            }
    out() << QFileInfo(doc).fileName() << ", " << dlg.Options().Pages.size() << " pages in the list, " << sheets
          << " per sheet, preview " << boxSize.width() << "x" << boxSize.height()
          << ": repaint after a page-order change median " << QString::number(median(same), 'f', 2)
          << " ms (worst " << QString::number(*std::max_element(same.begin(), same.end()), 'f', 2)
          << "); first repaint after an orientation / grey scale / annotations change median "
          << QString::number(median(cold), 'f', 1) << " ms (worst "
          << QString::number(*std::max_element(cold.begin(), cold.end()), 'f', 1) << ", " << cold.size()
          << " changes)\n";
    setOrientation(dlg, cli.value("orientation"));
    gray->setChecked(false);
    annots->setChecked(true);
    box->repaint();

    // mutool draw: the same pages at the size of one cell, for comparison.
    const int pages = std::min(int(dlg.Options().Pages.size()), std::max(1, sheets));
    const int cellWidth = box->width() / std::max(1, sheets >= 16 ? 4 : sheets >= 6 ? 3 : sheets >= 2 ? 2 : 1);
    QProcess p;
    QElapsedTimer m;
    m.start();
    QStringList pageList;
    for (int k = 0; k < pages; ++k)
        pageList << QString::number(dlg.Options().Pages[size_t(k)]);
    p.start(cli.value("mutool"), {"draw", "-q", "-w", QString::number(std::max(8, cellWidth)), "-o", "/dev/null",
                                  "-F", "pam", doc, pageList.join(',')});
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
