// tamvik-pdfbench: speed and memory of the PDF view.
//
//   tamvik-pdfbench [--doc FILE] [--vector FILE] [--word WORD] [--pages N] [--mutool PATH]
//   tamvik-pdfbench --corpus [--docs A.pdf,B.pdf] [--zooms 100,400] [--pages N] [--reps N]
//                   [--inner N] [--baseline EARLIER-BUILD]
//   tamvik-pdfbench --make-poster FILE   (a poster page, for renders drawn in bands)
//   tamvik-pdfbench --render-pages FILE --zoom PERCENT --page-list 1,2 [--checksums]
//   tamvik-pdfbench --corpus --reference FILE [--write-reference]
//
// Figures (see NOTES.md in this folder for how to read them):
//   a  time to the first painted page of a long document whose bytes are in memory
//   b  render time per page at 100 % and 400 % through the view, against mutool draw
//   c  one viewport repaint while scrolling (median, 95th percentile, worst)
//   d  a word searched through the whole document, against mutool draw -F txt
//   e  resident memory while scrolling through the whole document
// Corpus mode: every document of the corpus that opens, whole pages through the engine
// against mutool draw -O 0, or the engine's pixels against a stored reference.

#include "PDFiumFrame.h"
#include "corpusbench.h"
#include "PDFium.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

QTextStream &out() {
    static QTextStream s(stdout);
    return s;
}

double ms(qint64 ns) { return double(ns) / 1e6; }

long rssKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

struct Stats {
    std::vector<double> v;
    void add(double x) { v.push_back(x); }
    double pct(double p) {
        if (v.empty())
            return 0;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
    }
    double sum() const {
        double s = 0;
        for (double x : v)
            s += x;
        return s;
    }
    double mean() const { return v.empty() ? 0 : sum() / double(v.size()); }
};

std::unique_ptr<TPDFiumFrame> makeFrame(QSize client, bool background = false) {
    auto f = std::make_unique<TPDFiumFrame>();
    f->SetBackgroundRendering(background);
    f->setFrameShape(QFrame::NoFrame);
    f->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    f->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    f->SetPixelsPerInch(96);
    f->resize(client);
    f->show();
    return f;
}

// Paints the view once into an off-screen image, as a screen update would.
void paint(TPDFiumFrame &f, QImage &target) {
    f.viewport()->render(&target);
}

// Per-page times reported by mutool draw -s t.
std::vector<double> mutoolPageTimes(const QString &mutool, const QStringList &args) {
    QProcess p;
    p.start(mutool, args);
    p.waitForFinished(-1);
    const QString text = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    std::vector<double> times;
    static const QRegularExpression re(QStringLiteral("^page \\S+ (\\d+) (\\d+)ms"), QRegularExpression::MultilineOption);
    for (auto it = re.globalMatch(text); it.hasNext();)
        times.push_back(it.next().captured(2).toDouble());
    return times;
}

double processSeconds(const QString &program, const QStringList &args) {
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(program, args);
    p.waitForFinished(-1);
    return double(t.nsecsElapsed()) / 1e9;
}

QString pageList(const std::vector<int> &pages) {
    QStringList s;
    for (int p : pages)
        s << QString::number(p + 1);
    return s.join(u',');
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The corpus mode's render child needs no windows: it starts as the engine alone
    // would, so its memory is the engine's.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--make-poster") == 0 && i + 1 < argc) {
            QCoreApplication core(argc, argv);
            return writePoster(QString::fromLocal8Bit(argv[i + 1])) ? 0 : 1;
        }
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--render-pages") == 0 && i + 1 < argc) {
            QCoreApplication core(argc, argv);
            QCommandLineParser child;
            child.addOptions({{QStringLiteral("render-pages"), QString(), QStringLiteral("file")},
                              {QStringLiteral("password"), QString(), QStringLiteral("pw")},
                              {QStringLiteral("zoom"), QString(), QStringLiteral("percent"), QStringLiteral("100")},
                              {QStringLiteral("page-list"), QString(), QStringLiteral("1,2,3")},
                              {QStringLiteral("checksums"), QString()}});
            child.process(core);
            return corpusRenderPages(child.value("render-pages"), child.value("password"),
                                     child.value("zoom").toInt(), child.value("page-list"),
                                     child.isSet("checksums"));
        }
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QString corpus = QStringLiteral(TAMVIK_PDF_CORPUS);
    parser.addOptions({
        {QStringLiteral("doc"), QStringLiteral("Long document."), QStringLiteral("file"), corpus + "/freeculture.pdf"},
        {QStringLiteral("vector"), QStringLiteral("Vector-heavy document."), QStringLiteral("file"),
         corpus + "/open-gamma-detector_schematic.pdf"},
        {QStringLiteral("word"), QStringLiteral("Word to search."), QStringLiteral("word"), QStringLiteral("copyright")},
        {QStringLiteral("pages"), QStringLiteral("Pages sampled for b."), QStringLiteral("n"), QStringLiteral("12")},
        {QStringLiteral("mutool"), QStringLiteral("mutool program."), QStringLiteral("path"), QStringLiteral("mutool")},
        {QStringLiteral("only"), QStringLiteral("Run only these figures (letters)."), QStringLiteral("abcde"), QStringLiteral("abcde")},
        {QStringLiteral("corpus"), QStringLiteral("Corpus mode: every document against mutool draw.")},
        {QStringLiteral("corpus-dir"), QStringLiteral("Corpus folder (with manifest.tsv)."), QStringLiteral("dir"), corpus},
        {QStringLiteral("docs"), QStringLiteral("Corpus mode: only these files."), QStringLiteral("a.pdf,b.pdf")},
        {QStringLiteral("zooms"), QStringLiteral("Corpus mode: zooms in percent."), QStringLiteral("list"), QStringLiteral("100,400")},
        {QStringLiteral("reps"), QStringLiteral("Corpus mode: repetitions."), QStringLiteral("n"), QStringLiteral("5")},
        {QStringLiteral("inner"), QStringLiteral("Corpus mode: renders of each page in a row in one process (pages mutool times in whole milliseconds)."), QStringLiteral("n"), QStringLiteral("1")},
        {QStringLiteral("baseline"), QStringLiteral("Corpus mode: an earlier build of this program, timed in the same turns."), QStringLiteral("program")},
        {QStringLiteral("reference"), QStringLiteral("Corpus mode: compare checksums with this file."), QStringLiteral("file")},
        {QStringLiteral("write-reference"), QStringLiteral("Corpus mode: write the checksums as the reference.")},
    });
    parser.process(app);
    if (parser.isSet("corpus") || parser.isSet("reference")) {
        CorpusOptions o;
        o.corpus = parser.value("corpus-dir");
        if (parser.isSet("docs"))
            o.docs = parser.value("docs").split(u',', Qt::SkipEmptyParts);
        o.zooms.clear();
        for (const QString &z : parser.value("zooms").split(u',', Qt::SkipEmptyParts))
            o.zooms.push_back(z.toInt());
        o.pages = parser.isSet("pages") ? parser.value("pages").toInt() : 8;
        o.reps = std::max(1, parser.value("reps").toInt());
        o.inner = std::max(1, parser.value("inner").toInt());
        o.mutool = parser.value("mutool");
        o.baseline = parser.value("baseline");
        o.reference = parser.value("reference");
        o.writeReference = parser.isSet("write-reference");
        return corpusMain(o);
    }
    const QString docPath = parser.value("doc");
    const QString vecPath = parser.value("vector");
    const QString mutool = parser.value("mutool");
    const QString only = parser.value("only");
    const QSize client(1280, 900);
    QImage target(client, QImage::Format_RGB32);

    QFile file(docPath);
    if (!file.open(QIODevice::ReadOnly)) {
        out() << "cannot read " << docPath << "\n";
        return 1;
    }
    const QByteArray bytes = file.readAll();
    out() << "document " << docPath << " (" << bytes.size() / 1024 << " KiB)\n";
    out() << "vector   " << vecPath << "\n";
    out() << "client " << client.width() << "x" << client.height() << " at 96 dpi\n\n";

    // a: bytes in memory -> first page painted.
    if (only.contains(u'a')) {
        Stats first;
        int pages = 0;
        for (int run = 0; run < 5; ++run) {
            auto f = makeFrame(client);
            QElapsedTimer t;
            t.start();
            f->LoadFromMemory(bytes.constData(), bytes.size());
            paint(*f, target);
            first.add(ms(t.nsecsElapsed()));
            pages = f->PageCount();
        }
        out() << QStringLiteral("a  first page painted, %1 pages: median %2 ms, worst %3 ms\n")
                     .arg(pages).arg(first.pct(0.5), 0, 'f', 1).arg(first.pct(1.0), 0, 'f', 1);
        out().flush();
    }

    // b: per page at 100 % and 400 %: through the view (viewport) and as a whole page
    // through the engine, against mutool draw on the same pages.
    if (only.contains(u'b')) {
        for (const QString &path : {docPath, vecPath}) {
            IPDFiumPtr probe;
            PDF_Create(PDFIUM_VERSION, probe);
            probe->LoadFromFile(path.toUtf8().constData(), "");
            const int count = probe->GetPageCount();
            std::vector<int> sample;
            const int n = std::min(count, parser.value("pages").toInt());
            for (int i = 0; i < n; ++i)
                sample.push_back(int(qint64(i) * count / n));
            out() << "b  " << QFileInfo(path).fileName() << ", pages " << pageList(sample) << "\n";
            for (int zoom : {100, 400}) {
                // The view: a fresh view scrolled to the page, then its first paint of
                // the window, drawn completely (no background rendering).
                Stats view;
                for (int p : sample) {
                    auto f = makeFrame(client);
                    f->LoadFromFile(path);
                    f->SetZoom(float(zoom));
                    f->GoPage(p);
                    QElapsedTimer t;
                    t.start();
                    paint(*f, target);
                    view.add(ms(t.nsecsElapsed()));
                }
                // Whole pages through the engine (fresh library: nothing cached).
                IPDFiumPtr pdf;
                PDF_Create(PDFIUM_VERSION, pdf);
                pdf->LoadFromFile(path.toUtf8().constData(), "");
                Stats whole;
                for (int p : sample) {
                    QElapsedTimer t;
                    t.start();
                    IPDFPagePtr page;
                    pdf->GetPage(p, page);
                    TPointsSizeF s;
                    pdf->GetPageSize(p, s);
                    const double scale = zoom / 100.0 * 96 / 72;
                    QImage img(int(s.cx * scale + 0.5), int(s.cy * scale + 0.5), QImage::Format_RGB32);
                    img.fill(Qt::white);
                    QPainter painter(&img);
                    page->Render(&painter, img.rect(), 0, FPDF_ANNOT);
                    painter.end();
                    whole.add(ms(t.nsecsElapsed()));
                }
                const std::vector<double> mt = mutoolPageTimes(
                    mutool, {"draw", "-s", "t", "-r", QString::number(96 * zoom / 100), path, pageList(sample)});
                Stats m;
                for (double x : mt)
                    m.add(x);
                out() << QStringLiteral("   %1 %: view %2 ms/page (window %3x%4), whole page %5 ms/page, "
                                        "mutool draw %6 ms/page, ratio whole/mutool %7\n")
                             .arg(zoom)
                             .arg(view.mean(), 0, 'f', 1)
                             .arg(client.width())
                             .arg(client.height())
                             .arg(whole.mean(), 0, 'f', 1)
                             .arg(m.mean(), 0, 'f', 1)
                             .arg(m.mean() > 0 ? whole.mean() / m.mean() : 0, 0, 'f', 2);
                out().flush();
            }
        }
    }

    // c: repaints while scrolling by wheel-sized steps (81 px), drawing everything in
    // the paint (sync) or with background rendering (the view's default): then the
    // paint itself and the time until the window is complete are both given.
    if (only.contains(u'c')) {
        for (const QString &path : {docPath, vecPath}) {
            for (int zoom : {100, 400}) {
                for (bool background : {false, true}) {
                    auto f = makeFrame(client, background);
                    f->LoadFromFile(path);
                    f->SetZoom(float(zoom));
                    paint(*f, target);
                    Stats frames, complete;
                    const int steps = 120;
                    for (int i = 0; i < steps; ++i) {
                        f->SetVertPosition(f->VertPosition() + 81);
                        QElapsedTimer t;
                        t.start();
                        paint(*f, target);
                        frames.add(ms(t.nsecsElapsed()));
                        if (background) {
                            while (f->Library()->PendingRenders() > 0)
                                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                            complete.add(ms(t.nsecsElapsed()));
                            QCoreApplication::processEvents();
                        }
                    }
                    out() << QStringLiteral("c  %1 at %2 %, %3: paint median %4 ms, p95 %5 ms, worst %6 ms")
                                 .arg(QFileInfo(path).fileName())
                                 .arg(zoom)
                                 .arg(background ? "background" : "in paint")
                                 .arg(frames.pct(0.5), 0, 'f', 2)
                                 .arg(frames.pct(0.95), 0, 'f', 2)
                                 .arg(frames.pct(1.0), 0, 'f', 2);
                    if (background)
                        out() << QStringLiteral("; window complete median %1 ms, p95 %2 ms")
                                     .arg(complete.pct(0.5), 0, 'f', 1)
                                     .arg(complete.pct(0.95), 0, 'f', 1);
                    out() << QStringLiteral(" (%1 steps of 81 px)\n").arg(steps);
                    out().flush();
                }
            }
        }
    }

    // d: a word through the whole document, as the viewer collects its hit list.
    if (only.contains(u'd')) {
        auto f = makeFrame(client);
        f->LoadFromMemory(bytes.constData(), bytes.size());
        paint(*f, target);
        const QString word = parser.value("word");
        const long rssBefore = rssKiB();
        QElapsedTimer t;
        t.start();
        int hits = 0;
        while (f->Search(word, true, true))
            ++hits;
        const double view = double(t.nsecsElapsed()) / 1e9;
        const long rssAfter = rssKiB();
        const double mt = processSeconds(mutool, {"draw", "-F", "txt", "-o", "/dev/null", docPath});
        out() << QStringLiteral("d  \"%1\" through %2 pages: %3 hits in %4 s; mutool draw -F txt %5 s; "
                                "resident memory %6 -> %7 MiB\n")
                     .arg(word)
                     .arg(f->PageCount())
                     .arg(hits)
                     .arg(view, 0, 'f', 2)
                     .arg(mt, 0, 'f', 2)
                     .arg(rssBefore / 1024)
                     .arg(rssAfter / 1024);
        out().flush();
    }

    // e: resident memory while scrolling through the whole document.
    if (only.contains(u'e')) {
        const long before = rssKiB();
        auto f = makeFrame(client, true); // as the viewer runs it: background rendering
        f->LoadFromMemory(bytes.constData(), bytes.size());
        paint(*f, target);
        auto settle = [&] {
            while (f->Library()->PendingRenders() > 0)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            QCoreApplication::processEvents();
        };
        settle();
        const long loaded = rssKiB();
        QStringList samples;
        const int step = client.height() / 2;
        int i = 0;
        long peak = 0;
        // Twice through the whole document: memory must level off, not keep growing.
        for (int pass = 0; pass < 2; ++pass) {
            f->SetVertPosition(0);
            paint(*f, target);
            settle();
            while (true) {
                const int v = f->VertPosition();
                f->SetVertPosition(v + step);
                paint(*f, target);
                settle();
                peak = std::max(peak, rssKiB());
                if (++i % 150 == 0)
                    samples << QString::number(rssKiB() / 1024);
                if (f->VertPosition() == v)
                    break;
            }
            samples << QStringLiteral("|");
        }
        out() << QStringLiteral("e  resident memory: start %1 MiB, loaded %2 MiB, scrolling twice through the document "
                                "(every 150 steps, | between passes) %3 MiB, peak %4 MiB, end %5 MiB, %6 steps, "
                                "%7 page objects alive\n")
                     .arg(before / 1024)
                     .arg(loaded / 1024)
                     .arg(samples.join(u' '))
                     .arg(peak / 1024)
                     .arg(rssKiB() / 1024)
                     .arg(i)
                     .arg(f->Pages().size());
    }
    return 0;
}
