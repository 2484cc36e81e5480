// Corpus mode of tamvik-pdfbench: whole pages of every corpus document through the
// engine against `mutool draw -O 0` on the same pages, run as child processes in turn
// (engine, mutool, engine, mutool, ...), with each child's peak resident memory; and
// checksums of the engine's renders, compared with a stored reference.

#include "corpusbench.h"

#include "CraftedPdf.h"
#include "PDFium.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QLinearGradient>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QRegularExpression>
#include <QTextStream>
#include <QThread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

QTextStream &out() {
    static QTextStream s(stdout);
    return s;
}

struct Doc {
    QString file;
    int pages = 0;
    QString password;
};

// Documents of the corpus that open, from its manifest.
std::vector<Doc> corpusDocs(const QString &dir) {
    std::vector<Doc> docs;
    QFile f(dir + QStringLiteral("/manifest.tsv"));
    if (!f.open(QIODevice::ReadOnly))
        return docs;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList c = lines[i].split(u'\t');
        if (c.size() < 4)
            continue;
        bool ok = false;
        const int pages = c[2].toInt(&ok);
        if (ok && pages > 0)
            docs.push_back({c[0], pages, c[3]});
    }
    return docs;
}

// Up to n pages spread evenly over the document (0-based); every page when n <= 0.
std::vector<int> samplePages(int count, int n) {
    std::vector<int> pages;
    if (n <= 0 || n > count)
        n = count;
    for (int i = 0; i < n; ++i)
        pages.push_back(int(qint64(i) * count / n));
    return pages;
}

// Pages as a list of 1-based numbers, each repeated times times in a row.
QString pageList(const std::vector<int> &pages, int times = 1) {
    QStringList s;
    for (int p : pages)
        for (int i = 0; i < times; ++i)
            s << QString::number(p + 1);
    return s.join(u',');
}

struct ChildResult {
    QByteArray output;
    long peakKiB = 0;
    int status = -1;
};

// Runs a program to its end, collecting its standard output and error and its peak
// resident memory as the kernel accounts it.
ChildResult runChild(const QString &program, const QStringList &args) {
    ChildResult r;
    std::vector<QByteArray> storage;
    storage.push_back(program.toLocal8Bit());
    for (const QString &a : args)
        storage.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0)
        return r;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return r;
    }
    if (pid == 0) {
        // Every contestant keeps the memory it frees for its next page: glibc would
        // otherwise map blocks over 32 MB afresh for every page and fault them in,
        // which a 24-bit pixmap escapes on pages where a 32-bit image does not.
        setenv("MALLOC_MMAP_MAX_", "0", 1);
        setenv("MALLOC_TRIM_THRESHOLD_", "4294967296", 1);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        r.output.append(buf, qsizetype(n));
    }
    close(fds[0]);
    int status = 0;
    struct rusage ru {};
    if (wait4(pid, &status, 0, &ru) == pid) {
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.peakKiB = ru.ru_maxrss;
    }
    return r;
}

// "page <file> <n> <ms>ms" lines, as mutool draw -s t and the render child print them;
// a page listed several times gets the mean of its times.
std::map<int, double> pageTimes(const QByteArray &output) {
    std::map<int, std::pair<double, int>> sums;
    static const QRegularExpression re(QStringLiteral("^page \\S+ (\\d+) ([0-9.]+)ms"),
                                       QRegularExpression::MultilineOption);
    for (auto it = re.globalMatch(QString::fromUtf8(output)); it.hasNext();) {
        const auto m = it.next();
        auto &[sum, n] = sums[m.captured(1).toInt()];
        sum += m.captured(2).toDouble();
        ++n;
    }
    std::map<int, double> times;
    for (const auto &[page, s] : sums)
        times[page] = s.first / s.second;
    return times;
}

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// mutool reports whole milliseconds: a page that takes 2.6 ms reads 2 or 3. The mean
// over the repetitions, without the highest and lowest, undoes that rounding where
// the median cannot.
double trimmedMean(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t from = 0, to = v.size();
    if (v.size() >= 5) {
        ++from;
        --to;
    }
    double s = 0;
    for (size_t i = from; i < to; ++i)
        s += v[i];
    return s / double(to - from);
}

// Checksum of an image's pixels, alpha byte ignored, independent of row padding.
QByteArray checksum(const QImage &img) {
    QCryptographicHash h(QCryptographicHash::Sha1);
    std::vector<quint32> row(size_t(img.width()));
    for (int y = 0; y < img.height(); ++y) {
        const auto *line = reinterpret_cast<const quint32 *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            row[size_t(x)] = line[x] | 0xFF000000u;
        h.addData(QByteArrayView(reinterpret_cast<const char *>(row.data()), qsizetype(row.size() * 4)));
    }
    return h.result().toHex().left(16);
}

QSize pageSize(IPDFium &pdf, int index, double scale) {
    TPointsSizeF s;
    pdf.GetPageSize(index, s);
    return {std::max(1, int(s.cx * scale + 0.5)), std::max(1, int(s.cy * scale + 0.5))};
}

QImage whitePage(QSize size) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

} // namespace

// Child: renders the listed pages (1-based) as whole pages through the engine and
// prints their times like mutool draw -s t; with checksums, also the pixels' checksums
// of the whole page and of the other ways the view and the printer get pixels.
int corpusRenderPages(const QString &file, const QString &password, int zoom, const QString &pages,
                      bool withChecksums) {
    IPDFiumPtr pdf;
    if (PDF_Create(PDFIUM_VERSION, pdf) != 0)
        return 1;
    const QString name = QFileInfo(file).fileName();
    if (pdf->LoadFromFile(file.toUtf8().constData(), password.toUtf8().constData()) != 0) {
        out() << "cannot open " << name << "\n";
        return 1;
    }
    const double scale = zoom / 100.0 * 96 / 72;
    {
        // Qt's painter is warm in the program (the first painter of a process sets up
        // its raster engine); mutool has no such cost.
        QImage warm(8, 8, QImage::Format_RGB32);
        QPainter painter(&warm);
        painter.drawImage(0, 0, QImage(4, 4, QImage::Format_RGB32));
    }
    // The images' memory is kept from page to page, as mutool's allocator keeps its
    // pixmaps' (see runChild).
    std::unique_ptr<uchar[]> memory;
    size_t memoryBytes = 0;
    QElapsedTimer total;
    total.start();
    for (const QString &p : pages.split(u',', Qt::SkipEmptyParts)) {
        const int index = p.toInt() - 1;
        QElapsedTimer t;
        t.start();
        IPDFPagePtr page;
        if (pdf->GetPage(index, page) != 0) {
            out() << "no page " << p << "\n";
            continue;
        }
        // The page covers every pixel of its image: the image needs no fill first.
        const QSize size = pageSize(*pdf, index, scale);
        const size_t bytes = size_t(size.width()) * size_t(size.height()) * 4;
        if (bytes > memoryBytes) {
            memory.reset(); // the old block goes back first, as a page's pixmap does
            memory.reset(new uchar[bytes]);
            memoryBytes = bytes;
        }
        QImage img(memory.get(), size.width(), size.height(), qsizetype(size.width()) * 4, QImage::Format_RGB32);
        {
            QPainter painter(&img);
            page->Render(&painter, img.rect(), 0, FPDF_ANNOT);
        }
        const double ms = double(t.nsecsElapsed()) / 1e6;
        out() << "page " << name << " " << p << " " << QString::number(ms, 'f', 3) << "ms" << Qt::endl;
        if (withChecksums) {
            const QString dump = qEnvironmentVariable("PDFBENCH_DUMP");
            if (!dump.isEmpty())
                img.save(QStringLiteral("%1/%2-%3-%4-whole.png").arg(dump, name, p).arg(zoom));
            out() << "sum " << p << " " << zoom << " whole " << checksum(img) << Qt::endl;
        }
    }
    out() << "total " << QString::number(double(total.nsecsElapsed()) / 1e6, 'f', 1) << "ms" << Qt::endl;
    if (!withChecksums)
        return 0;

    // The other ways pixels are made, at this zoom, on the same pages.
    for (const QString &p : pages.split(u',', Qt::SkipEmptyParts)) {
        const int index = p.toInt() - 1;
        IPDFPagePtr page;
        if (pdf->GetPage(index, page) != 0)
            continue;
        const QSize size = pageSize(*pdf, index, scale);
        auto report = [&](const char *what, const QImage &img) {
            // PDFBENCH_DUMP=folder keeps the images, to look at a render that differs.
            const QString dump = qEnvironmentVariable("PDFBENCH_DUMP");
            if (!dump.isEmpty())
                img.save(QStringLiteral("%1/%2-%3-%4-%5.png").arg(dump, name, p).arg(zoom).arg(what));
            out() << "sum " << p << " " << zoom << " " << what << " " << checksum(img) << Qt::endl;
        };
        // Grey scale and a quarter turn, as printing asks for them.
        {
            QImage img = whitePage(size);
            QPainter painter(&img);
            page->Render(&painter, img.rect(), 0, FPDF_ANNOT | FPDF_GRAYSCALE);
            painter.end();
            report("grey", img);
        }
        {
            QImage img = whitePage(size.transposed());
            QPainter painter(&img);
            page->Render(&painter, img.rect(), 1, FPDF_ANNOT);
            painter.end();
            report("turned", img);
        }
        // Through the tile cache (a 24-bit target is not drawn into directly), as
        // the view paints a page.
        {
            QImage img(size, QImage::Format_RGB888);
            img.fill(Qt::white);
            QPainter painter(&img);
            page->Render(&painter, img.rect(), 0, FPDF_ANNOT);
            painter.end();
            report("tiles", img.convertToFormat(QImage::Format_RGB32));
        }
        // A window of the page at device pixel ratio 2, offset.
        {
            const QRect laid(QPoint(0, 0), size / 2);
            const QRect window = QRect(laid.width() / 3, laid.height() / 4, 500, 400) & laid;
            if (!window.isEmpty()) {
                QImage img = whitePage(window.size() * 2);
                img.setDevicePixelRatio(2);
                QPainter painter(&img);
                painter.translate(-window.topLeft());
                page->Render(&painter, laid, 0, FPDF_ANNOT);
                painter.end();
                report("window", img);
            }
        }
        // The bitmap a page with form fields is painted from.
        {
            IPDFBitmapPtr bmp;
            if (page->GetBitmap(QRect(QPoint(0, 0), size), QRect(QPoint(0, 0), size), 0, FPDF_ANNOT, bmp) == 0 &&
                bmp) {
                QImage img = whitePage(bmp->Size());
                QPainter painter(&img);
                bmp->Draw(&painter, 0, 0);
                painter.end();
                report("bitmap", img);
            }
        }
    }
    // Rendered in the background, then drawn once everything is ready.
    {
        IPDFiumPtr bg;
        PDF_Create(PDFIUM_VERSION, bg);
        bg->SetRenderCallback([] {});
        bg->LoadFromFile(file.toUtf8().constData(), password.toUtf8().constData());
        for (const QString &p : pages.split(u',', Qt::SkipEmptyParts)) {
            const int index = p.toInt() - 1;
            IPDFPagePtr page;
            if (bg->GetPage(index, page) != 0)
                continue;
            const QSize size = pageSize(*bg, index, scale);
            // The view's window, not more: a whole page at 400 % would be drawn in bands.
            const QRect window(0, 0, std::min(size.width(), 1280), std::min(size.height(), 900));
            QImage img = whitePage(window.size());
            auto draw = [&] {
                img.fill(Qt::white);
                QPainter painter(&img);
                page->Render(&painter, QRect(QPoint(0, 0), size), 0, FPDF_ANNOT | FPDF_BACKGROUND);
            };
            draw();
            while (bg->PendingRenders() > 0)
                QThread::msleep(2);
            draw();
            out() << "sum " << p << " " << zoom << " background " << checksum(img) << Qt::endl;
        }
        bg->SetRenderCallback(nullptr);
    }
    return 0;
}

// A poster: one 1800 x 3600 pt page covered by a 3000 x 6000 pixel JPEG photo-like
// picture (a gradient under thousands of circles), about 5 MB.
bool writePoster(const QString &file) {
    const int w = 3000, h = 6000;
    QImage picture(w, h, QImage::Format_RGB32);
    {
        QPainter p(&picture);
        QLinearGradient g(0, 0, w, h);
        g.setColorAt(0, Qt::red);
        g.setColorAt(0.5, Qt::yellow);
        g.setColorAt(1, Qt::blue);
        p.fillRect(picture.rect(), g);
        quint32 seed = 1;
        auto next = [&seed](int n) {
            seed = seed * 1103515245u + 12345u;
            return int((seed >> 8) % quint32(n));
        };
        for (int i = 0; i < 4000; ++i) {
            p.setPen(QColor(next(256), next(256), next(256)));
            p.drawEllipse(next(w), next(h), next(300), next(300));
        }
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "JPG", 85))
        return false;
    const QByteArray content = "q 1800 0 0 3600 0 0 cm /Im Do Q";
    const QByteArray pdf = crafted::assemble(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1800 3600] /Contents 4 0 R "
         "/Resources << /XObject << /Im 5 0 R >> >> >>",
         "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
         "<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(w) + " /Height " + QByteArray::number(h) +
             " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
             QByteArray::number(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream"});
    QFile f(file);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(pdf) == pdf.size();
}

int corpusMain(const CorpusOptions &o) {
    std::vector<Doc> docs = corpusDocs(o.corpus);
    if (!o.docs.isEmpty()) {
        std::vector<Doc> chosen;
        for (const Doc &d : docs)
            if (o.docs.contains(d.file))
                chosen.push_back(d);
        docs = chosen;
    }
    if (docs.empty()) {
        out() << "no documents in " << o.corpus << "\n";
        return 1;
    }
    const QString self = QCoreApplication::applicationFilePath();
    auto childArgs = [&](const Doc &d, int zoom, const QString &pages, bool sums) {
        QStringList a{QStringLiteral("--render-pages"), o.corpus + u'/' + d.file, QStringLiteral("--password"),
                      d.password, QStringLiteral("--zoom"), QString::number(zoom), QStringLiteral("--page-list"),
                      pages};
        if (sums)
            a << QStringLiteral("--checksums");
        return a;
    };

    // Checksums against the stored reference (or written as the new reference).
    if (!o.reference.isEmpty()) {
        QMap<QString, QString> sums; // "file page zoom what" -> checksum
        for (const Doc &d : docs)
            for (int zoom : o.zooms) {
                const QString pages = pageList(samplePages(d.pages, o.pages));
                const ChildResult r = runChild(self, childArgs(d, zoom, pages, true));
                for (const QByteArray &line : r.output.split('\n'))
                    if (line.startsWith("sum ")) {
                        const QList<QByteArray> f = line.split(' ');
                        if (f.size() == 5)
                            sums[QStringLiteral("%1\t%2\t%3\t%4").arg(d.file, f[1], f[2], f[3])] =
                                QString::fromLatin1(f[4]);
                    }
                out() << "." << Qt::flush;
            }
        out() << "\n";
        if (o.writeReference) {
            QFile f(o.reference);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                out() << "cannot write " << o.reference << "\n";
                return 1;
            }
            f.write("file\tpage\tzoom\trender\tchecksum\n");
            for (auto it = sums.cbegin(); it != sums.cend(); ++it)
                f.write((it.key() + u'\t' + it.value() + u'\n').toUtf8());
            out() << sums.size() << " checksums written to " << o.reference << "\n";
            return 0;
        }
        QFile f(o.reference);
        if (!f.open(QIODevice::ReadOnly)) {
            out() << "cannot read " << o.reference << "\n";
            return 1;
        }
        int same = 0, differ = 0, missing = 0;
        QMap<QString, QString> want;
        const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
        for (int i = 1; i < lines.size(); ++i) {
            const int tab = lines[i].lastIndexOf(u'\t');
            want[lines[i].left(tab)] = lines[i].mid(tab + 1);
        }
        for (auto it = sums.cbegin(); it != sums.cend(); ++it) {
            if (!want.contains(it.key()))
                continue; // not in the reference (other pages or zooms)
            if (want[it.key()] == it.value()) {
                ++same;
            } else {
                ++differ;
                out() << "differs\t" << it.key() << "\n";
            }
        }
        for (auto it = want.cbegin(); it != want.cend(); ++it)
            if (!sums.contains(it.key()) && o.docs.isEmpty())
                ++missing;
        out() << same << " renders identical to the reference, " << differ << " differ, " << missing
              << " not rendered\n";
        return differ || missing ? 1 : 0;
    }

    // Speed and memory against mutool draw, in turns; with a baseline, an earlier
    // build of this program takes its turn as well (before and after in one run).
    struct Contestant {
        QString name;
        QString program;
        QStringList args; // %P for the page list, filled in per document
        std::map<int, std::vector<double>> times;
        long peak = 0;
    };
    const bool baseline = !o.baseline.isEmpty();
    out() << "corpus " << o.corpus << ": " << docs.size() << " documents, " << o.reps
          << " repetitions in turns, pages per document " << (o.pages > 0 ? QString::number(o.pages) : "all")
          << (o.inner > 1 ? QStringLiteral(", each page %1 times in a row").arg(o.inner) : QString())
          << (baseline ? ", baseline " + o.baseline : QString()) << "\n";
    out() << "ms = per page, mean of the repetitions without the extremes, median over the document's pages; "
             "ratio = engine / mutool per page, median and worst over the pages; "
             "MiB = largest resident memory of a run\n";
    for (int zoom : o.zooms) {
        out() << QStringLiteral("\n%1 %\n%2 %3 %4 %5 %6 %7 %8 %9")
                     .arg(zoom)
                     .arg(QStringLiteral("document"), -42)
                     .arg(QStringLiteral("pages"), 5)
                     .arg(QStringLiteral("engine"), 8)
                     .arg(QStringLiteral("mutool"), 8)
                     .arg(QStringLiteral("median"), 7)
                     .arg(QStringLiteral("worst"), 7)
                     .arg(QStringLiteral("MiB"), 5)
                     .arg(QStringLiteral("mutool"), 6);
        if (baseline)
            out() << QStringLiteral(" %1 %2 %3 %4").arg(QStringLiteral("before"), 8).arg(QStringLiteral("median"), 7)
                         .arg(QStringLiteral("worst"), 7).arg(QStringLiteral("MiB"), 5);
        out() << "\n";
        std::vector<double> zoomRatios, zoomBefore;
        for (const Doc &d : docs) {
            const std::vector<int> sample = samplePages(d.pages, o.pages);
            const QString pages = pageList(sample, o.inner);
            std::vector<Contestant> c;
            c.push_back({QStringLiteral("engine"), self, childArgs(d, zoom, pages, false), {}, 0});
            QStringList mutoolArgs{QStringLiteral("draw"), QStringLiteral("-O"), QStringLiteral("0"),
                                   QStringLiteral("-s"), QStringLiteral("t"), QStringLiteral("-r"),
                                   QString::number(96 * zoom / 100)};
            if (!d.password.isEmpty())
                mutoolArgs << QStringLiteral("-p") << d.password;
            mutoolArgs << o.corpus + u'/' + d.file << pages;
            c.push_back({QStringLiteral("mutool"), o.mutool, mutoolArgs, {}, 0});
            if (baseline)
                c.push_back({QStringLiteral("before"), o.baseline, childArgs(d, zoom, pages, false), {}, 0});
            for (int rep = 0; rep < o.reps; ++rep) {
                // The order turns from repetition to repetition, so that none always
                // follows another.
                for (size_t k = 0; k < c.size(); ++k) {
                    Contestant &t = c[(k + size_t(rep)) % c.size()];
                    const ChildResult r = runChild(t.program, t.args);
                    for (const auto &[page, ms] : pageTimes(r.output))
                        t.times[page].push_back(ms);
                    t.peak = std::max(t.peak, r.peakKiB);
                }
            }
            // Per page: mean times, and ratios to mutool.
            auto ratiosOf = [&](Contestant &t, std::vector<double> &ms) {
                std::vector<double> ratios;
                for (auto &[page, times] : t.times) {
                    if (!c[1].times.count(page))
                        continue;
                    const double e = trimmedMean(times), m = trimmedMean(c[1].times[page]);
                    ms.push_back(e);
                    ratios.push_back(e / std::max(m, 0.5));
                }
                return ratios;
            };
            std::vector<double> et, mt, bt;
            const std::vector<double> ratios = ratiosOf(c[0], et);
            for (auto &[page, times] : c[1].times)
                mt.push_back(trimmedMean(times));
            auto worst = [](const std::vector<double> &v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); };
            out() << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                         .arg(d.file.left(42), -42)
                         .arg(int(sample.size()), 5)
                         .arg(median(et), 8, 'f', 1)
                         .arg(median(mt), 8, 'f', 1)
                         .arg(median(ratios), 7, 'f', 2)
                         .arg(worst(ratios), 7, 'f', 2)
                         .arg(double(c[0].peak) / 1024, 5, 'f', 0)
                         .arg(double(c[1].peak) / 1024, 6, 'f', 0);
            if (baseline) {
                const std::vector<double> before = ratiosOf(c[2], bt);
                out() << QStringLiteral(" %1 %2 %3 %4")
                             .arg(median(bt), 8, 'f', 1)
                             .arg(median(before), 7, 'f', 2)
                             .arg(worst(before), 7, 'f', 2)
                             .arg(double(c[2].peak) / 1024, 5, 'f', 0);
                zoomBefore.insert(zoomBefore.end(), before.begin(), before.end());
            }
            out() << Qt::endl;
            zoomRatios.insert(zoomRatios.end(), ratios.begin(), ratios.end());
        }
        out() << QStringLiteral("all pages at %1 %: median ratio %2, worst %3 (%4 pages)")
                     .arg(zoom)
                     .arg(median(zoomRatios), 0, 'f', 2)
                     .arg(zoomRatios.empty() ? 0 : *std::max_element(zoomRatios.begin(), zoomRatios.end()), 0, 'f', 2)
                     .arg(zoomRatios.size());
        if (baseline)
            out() << QStringLiteral("; before: median %1, worst %2")
                         .arg(median(zoomBefore), 0, 'f', 2)
                         .arg(zoomBefore.empty() ? 0 : *std::max_element(zoomBefore.begin(), zoomBefore.end()), 0,
                              'f', 2);
        out() << Qt::endl;
    }
    return 0;
}
