// The library interfaces over MuPDF, checked against the shared corpus.

#include "CorpusSupport.h"
#include "PDFium.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>

#include <chrono>
#include <cstdlib>
#include <atomic>
#include <future>
#include <string>
#include <thread>

namespace {

IPDFiumPtr makeLibrary() {
    IPDFiumPtr pdf;
    EXPECT_EQ(PDF_Create(PDFIUM_VERSION, pdf), FPDF_ERR_SUCCESS);
    EXPECT_TRUE(pdf);
    return pdf;
}

QByteArray readFile(const QString &file) {
    QFile f(corpus::path(file));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

int nonWhitePixels(const QImage &img) {
    const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            if (qGray(line[x]) < 200)
                ++n;
    }
    return n;
}

QString pageText(IPDFText &t) {
    std::u16string buf(size_t(t.CharCount()) + 1, u'\0');
    const int n = t.GetText(0, t.CharCount(), buf.data());
    return QString::fromUtf16(buf.data(), n);
}

// Runs work on its own thread; a damaged file that hangs the engine fails the test
// instead of stalling the run. The bound is generous: the engine's goal is 5 s.
template <class F> void withWatchdog(const QString &what, F work) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([done, work]() mutable {
        work();
        done->set_value();
    }).detach();
    if (finished.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << what.toStdString() << " did not finish within the watchdog bound";
        std::_Exit(1); // the worker still holds the engine: nothing sound is left to run
    }
}

std::string testName(const testing::TestParamInfo<corpus::Entry> &info) {
    std::string s = info.param.file.toStdString();
    for (char &c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return s;
}

} // namespace

TEST(PdfLibrary, CreateChecksTheInterfaceVersion) {
    IPDFiumPtr pdf;
    EXPECT_NE(PDF_Create(PDFIUM_VERSION + 1, pdf), FPDF_ERR_SUCCESS);
    EXPECT_FALSE(pdf);
    EXPECT_EQ(PDF_Create(PDFIUM_VERSION, pdf), FPDF_ERR_SUCCESS);
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->GetPageCount(), 0);
}

TEST(PdfLibrary, MissingFileAndEmptyBlockFailWithoutPages) {
    IPDFiumPtr pdf = makeLibrary();
    EXPECT_EQ(pdf->LoadFromFile("/nonexistent/file.pdf", ""), FPDF_ERR_FILE);
    EXPECT_EQ(pdf->GetPageCount(), 0);
    EXPECT_NE(pdf->LoadFromMemory(nullptr, 0, ""), FPDF_ERR_SUCCESS);
    const char junk[] = "this is not a PDF at all";
    EXPECT_EQ(pdf->LoadFromMemory(junk, sizeof junk, ""), FPDF_ERR_FORMAT);
    EXPECT_EQ(pdf->GetPageCount(), 0);
    IPDFPagePtr page;
    EXPECT_EQ(pdf->GetPage(0, page), FPDF_ERR_PAGE);
    EXPECT_FALSE(page);
}

// Every file of the corpus opens with the manifest's page count or fails cleanly,
// with its password where it needs one, and its first page renders and gives text
// as the manifest says.
class PdfCorpusFile : public testing::TestWithParam<corpus::Entry> {};

TEST_P(PdfCorpusFile, OpensRendersAndReadsAsTheManifestSays) {
    const corpus::Entry e = GetParam();
    withWatchdog(e.file, [e] {
        IPDFiumPtr pdf = makeLibrary();
        const QByteArray name = corpus::path(e.file).toUtf8();
        const int rc = pdf->LoadFromFile(name.constData(), e.password.toUtf8().constData());
        if (e.pages <= 0) {
            EXPECT_NE(rc, FPDF_ERR_SUCCESS);
            EXPECT_EQ(pdf->GetPageCount(), 0);
            return;
        }
        ASSERT_EQ(rc, FPDF_ERR_SUCCESS);
        ASSERT_EQ(pdf->GetPageCount(), e.pages);
        for (int i = 0; i < e.pages; ++i) {
            TPointsSizeF s;
            ASSERT_EQ(pdf->GetPageSize(i, s), FPDF_ERR_SUCCESS);
            EXPECT_GT(s.cx, 0);
            EXPECT_GT(s.cy, 0);
        }
        TPointsSizeF bad;
        EXPECT_EQ(pdf->GetPageSize(e.pages, bad), FPDF_ERR_PAGE);

        IPDFPagePtr page;
        ASSERT_EQ(pdf->GetPage(0, page), FPDF_ERR_SUCCESS);
        QImage img(160, 200, QImage::Format_RGB32);
        img.fill(Qt::white);
        {
            QPainter p(&img);
            EXPECT_EQ(page->Render(&p, img.rect(), 0, FPDF_ANNOT), FPDF_ERR_SUCCESS);
        }

        // Text layer of the first pages.
        bool anyText = false;
        for (int i = 0; i < std::min(e.pages, 3) && !anyText; ++i) {
            IPDFPagePtr pg;
            ASSERT_EQ(pdf->GetPage(i, pg), FPDF_ERR_SUCCESS);
            IPDFTextPtr t;
            pg->GetText(t);
            anyText = t && t->CharCount() > 0;
        }
        if (e.has("no-text")) {
            EXPECT_FALSE(anyText);
        } else if (e.has("text") && !e.has("damaged")) {
            EXPECT_TRUE(anyText);
        }

        if (!e.title.isEmpty()) {
            const int bytes = pdf->GetMetaText("Title", nullptr, 0);
            ASSERT_GT(bytes, 2);
            std::u16string buf(size_t(bytes / 2), u'\0');
            EXPECT_EQ(pdf->GetMetaText("Title", buf.data(), bytes), bytes);
            EXPECT_EQ(QString::fromUtf16(buf.data(), bytes / 2 - 1), e.title);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Manifest, PdfCorpusFile, testing::ValuesIn(corpus::manifest()), testName);

TEST(PdfLibrary, CorpusManifestIsPresent) {
    EXPECT_GE(corpus::manifest().size(), 30u) << "corpus not found in " << corpus::dir().toStdString();
}

// Encrypted files: no or a wrong password gives FPDF_ERR_PASSWORD and no pages;
// the right one opens them, from a file and from memory.
TEST(PdfLibrary, PasswordsOfEncryptedFiles) {
    int checked = 0;
    for (const corpus::Entry &e : corpus::manifest()) {
        if (!e.has("encrypted"))
            continue;
        ++checked;
        SCOPED_TRACE(e.file.toStdString());
        IPDFiumPtr pdf = makeLibrary();
        const QByteArray name = corpus::path(e.file).toUtf8();
        EXPECT_EQ(pdf->LoadFromFile(name.constData(), ""), FPDF_ERR_PASSWORD);
        EXPECT_EQ(pdf->GetPageCount(), 0);
        EXPECT_EQ(pdf->LoadFromFile(name.constData(), "wrong password"), FPDF_ERR_PASSWORD);
        EXPECT_EQ(pdf->GetPageCount(), 0);
        IPDFPagePtr page;
        EXPECT_EQ(pdf->GetPage(0, page), FPDF_ERR_PAGE);

        const QByteArray pw = e.password.toUtf8();
        EXPECT_EQ(pdf->LoadFromFile(name.constData(), pw.constData()), FPDF_ERR_SUCCESS);
        EXPECT_EQ(pdf->GetPageCount(), e.pages);
        const QByteArray data = readFile(e.file);
        EXPECT_EQ(pdf->LoadFromMemory(data.constData(), data.size(), ""), FPDF_ERR_PASSWORD);
        EXPECT_EQ(pdf->LoadFromMemory(data.constData(), data.size(), pw.constData()), FPDF_ERR_SUCCESS);
        EXPECT_EQ(pdf->GetPageCount(), e.pages);
    }
    EXPECT_GE(checked, 5);
    // Permissions-only encryption opens without a password.
    IPDFiumPtr pdf = makeLibrary();
    EXPECT_EQ(pdf->LoadFromFile(corpus::path("dmca.pdf").toUtf8().constData(), ""), FPDF_ERR_SUCCESS);
    EXPECT_EQ(pdf->GetPageCount(), 18);
}

// The block handed to LoadFromMemory may be freed at once: pages still render and
// give their text afterwards.
TEST(PdfLibrary, MemoryBlockMayBeFreedAfterLoading) {
    IPDFiumPtr pdf = makeLibrary();
    {
        QByteArray data = readFile("tracemonkey.pdf");
        ASSERT_FALSE(data.isEmpty());
        ASSERT_EQ(pdf->LoadFromMemory(data.constData(), data.size(), ""), FPDF_ERR_SUCCESS);
        data.fill('\0');
    }
    ASSERT_EQ(pdf->GetPageCount(), 14);
    IPDFPagePtr page;
    ASSERT_EQ(pdf->GetPage(13, page), FPDF_ERR_SUCCESS);
    IPDFTextPtr text;
    ASSERT_EQ(page->GetText(text), FPDF_ERR_SUCCESS);
    ASSERT_TRUE(text);
    EXPECT_GT(text->CharCount(), 100);
    QImage img(300, 400, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        page->Render(&p, img.rect(), 0, 0);
    }
    EXPECT_GT(nonWhitePixels(img), 100);
}

// A page object outlives CloseDocument and a new load without crashing.
TEST(PdfLibrary, PageSurvivesClosingItsDocument) {
    IPDFiumPtr pdf = makeLibrary();
    ASSERT_EQ(pdf->LoadFromFile(corpus::path("tracemonkey.pdf").toUtf8().constData(), ""), 0);
    IPDFPagePtr page;
    ASSERT_EQ(pdf->GetPage(0, page), 0);
    pdf->CloseDocument();
    EXPECT_EQ(pdf->GetPageCount(), 0);
    ASSERT_EQ(pdf->LoadFromFile(corpus::path("trivial.pdf").toUtf8().constData(), ""), 0);
    QImage img(100, 100, QImage::Format_RGB32);
    QPainter p(&img);
    EXPECT_EQ(page->Render(&p, img.rect(), 0, 0), FPDF_ERR_SUCCESS);
}

TEST(PdfLibrary, MetadataMissingEntryIsAnEmptyText) {
    IPDFiumPtr pdf = makeLibrary();
    ASSERT_EQ(pdf->LoadFromFile(corpus::path("tracemonkey.pdf").toUtf8().constData(), ""), 0);
    EXPECT_EQ(pdf->GetMetaText("Title", nullptr, 0), 2);
    ASSERT_EQ(pdf->LoadFromFile(corpus::path("annotated_pdf.pdf").toUtf8().constData(), ""), 0);
    const int bytes = pdf->GetMetaText("Title", nullptr, 0);
    EXPECT_EQ(bytes, int(sizeof(u"Annotated PDF")));
    char16_t small[4] = {u'x', 0, 0, 0};
    pdf->GetMetaText("Title", small, sizeof small); // too small: left untouched
    EXPECT_EQ(small[0], u'x');
}

// Form-field annotations are reported with subtype FPDF_ANNOT_WIDGET; other
// annotations with their own subtypes.
TEST(PdfLibrary, AnnotationSubtypes) {
    struct Case {
        const char *file;
        bool widgets;
        int minAnnots;
    };
    for (const Case &c : {Case{"libreoffice-form.pdf", true, 9}, Case{"issue9972-1.pdf", true, 6},
                          Case{"prefilled_f1040.pdf", true, 10}, Case{"annotTest.pdf", false, 10},
                          Case{"tracemonkey.pdf", false, 0}}) {
        SCOPED_TRACE(c.file);
        IPDFiumPtr pdf = makeLibrary();
        ASSERT_EQ(pdf->LoadFromFile(corpus::path(c.file).toUtf8().constData(), ""), 0);
        IPDFPagePtr page;
        ASSERT_EQ(pdf->GetPage(0, page), 0);
        const int n = page->GetAnnotationCount();
        EXPECT_GE(n, c.minAnnots);
        bool widget = false;
        for (int i = 0; i < n; ++i) {
            IPDFAnnotationPtr a;
            ASSERT_EQ(page->GetAnnotation(i, a), 0);
            widget = widget || a->GetSubtype() == FPDF_ANNOT_WIDGET;
            EXPECT_GT(a->GetSubtype(), 0);
        }
        EXPECT_EQ(widget, c.widgets);
        IPDFAnnotationPtr none;
        EXPECT_NE(page->GetAnnotation(n, none), 0);
    }
}

TEST(PdfLibrary, PageRotationAndDisplayedSize) {
    IPDFiumPtr pdf = makeLibrary();
    ASSERT_EQ(pdf->LoadFromFile(corpus::path("nics-background-checks-2015-11-rotated.pdf").toUtf8().constData(), ""), 0);
    IPDFPagePtr page;
    ASSERT_EQ(pdf->GetPage(0, page), 0);
    EXPECT_EQ(page->GetRotation(), 1);
    TPointsSizeF s;
    pdf->GetPageSize(0, s);
    EXPECT_FLOAT_EQ(s.cx, 612); // its 1008 x 612 media box turned a quarter
    EXPECT_FLOAT_EQ(s.cy, 1008);

    ASSERT_EQ(pdf->LoadFromFile(corpus::path("habibi-rotated.pdf").toUtf8().constData(), ""), 0);
    std::vector<int> rotations;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(pdf->GetPage(i, page), 0);
        rotations.push_back(page->GetRotation());
    }
    std::sort(rotations.begin(), rotations.end());
    EXPECT_EQ(rotations, (std::vector<int>{0, 1, 2, 3}));
}

class PdfTraceMonkey : public testing::Test {
protected:
    void SetUp() override {
        pdf = makeLibrary();
        ASSERT_EQ(pdf->LoadFromFile(corpus::path("tracemonkey.pdf").toUtf8().constData(), ""), 0);
        ASSERT_EQ(pdf->GetPage(0, page), 0);
        ASSERT_EQ(page->GetText(text), 0);
        ASSERT_TRUE(text);
        content = pageText(*text);
    }
    IPDFiumPtr pdf;
    IPDFPagePtr page;
    IPDFTextPtr text;
    QString content;
};

TEST_F(PdfTraceMonkey, TextLayerReadsTheTitle) {
    EXPECT_TRUE(content.startsWith(QStringLiteral("Trace-based Just-in-Time Type Specialization")));
    char16_t buf[6];
    EXPECT_EQ(text->GetText(0, 5, buf), 5);
    EXPECT_EQ(QString::fromUtf16(buf), QStringLiteral("Trace"));
    EXPECT_EQ(text->GetText(text->CharCount() - 2, 10, buf), 2);
    EXPECT_EQ(text->GetText(text->CharCount(), 1, buf), 0);
}

// Searches ignore case, run both ways over the same hits and give positions at
// which the page's text holds the searched word.
TEST_F(PdfTraceMonkey, SearchForwardAndBackwardFindTheSameHits) {
    const QString word = QStringLiteral("TRACE");
    const std::u16string w = word.toStdU16String();
    IPDFSearchTextPtr s;
    ASSERT_EQ(text->Search(w.c_str(), 0, 0, s), 0);
    std::vector<int> forward;
    while (s->FindNext()) {
        int start = -1, len = 0;
        s->GetPosition(start, len);
        EXPECT_EQ(len, word.size());
        EXPECT_EQ(content.mid(start, len).compare(word, Qt::CaseInsensitive), 0);
        forward.push_back(start);
    }
    ASSERT_GE(forward.size(), 3u);
    EXPECT_EQ(forward.front(), 0);

    ASSERT_EQ(text->Search(w.c_str(), 0, -1, s), 0);
    std::vector<int> backward;
    while (s->FindPrev()) {
        int start = -1, len = 0;
        s->GetPosition(start, len);
        backward.push_back(start);
    }
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(forward, backward);

    // From a start index: the first hit at or after it.
    ASSERT_EQ(text->Search(w.c_str(), 0, forward[1], s), 0);
    ASSERT_TRUE(s->FindNext());
    int start = 0, len = 0;
    s->GetPosition(start, len);
    EXPECT_EQ(start, forward[1]);

    ASSERT_EQ(text->Search(u"no-such-word-here", 0, 0, s), 0);
    EXPECT_FALSE(s->FindNext());
    EXPECT_FALSE(s->FindPrev());
}

// The box of a character leads back to the character; its rectangles cover it.
TEST_F(PdfTraceMonkey, CharacterPositionsAndRectangles) {
    ASSERT_GT(text->GetRectCount(0, 5), 0);
    TRectD r;
    ASSERT_TRUE(text->GetRect(0, r));
    EXPECT_LT(r.Left, r.Right);
    EXPECT_LT(r.Top, r.Bottom);
    const TPointsSize centre{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
    const int i = text->CharIndexAtPos(centre, 0);
    EXPECT_GE(i, 0);
    EXPECT_LT(i, 5);
    EXPECT_LT(text->CharIndexAtPos({-500, -500}, 5), 0);
    EXPECT_GE(text->CharIndexAtPos({-500, -500}, 65535), 0);
    // Two lines of text give at least two rectangles.
    const int nl = content.indexOf(u'\n');
    ASSERT_GT(nl, 0);
    EXPECT_GE(text->GetRectCount(0, nl + 5), 2);
}

TEST_F(PdfTraceMonkey, DeviceAndPageSpaceRoundTrip) {
    const QRect laid(100, 50, 612, 792); // 1 pixel per point
    double px = 0, py = 0;
    page->DeviceToPage(laid, 400, 300, px, py);
    EXPECT_NEAR(px, 300, 1e-6);
    EXPECT_NEAR(py, 250, 1e-6);
    int x = 0, y = 0;
    page->PageToDevice(QRect(0, 0, 1224, 1584), px, py, x, y);
    EXPECT_EQ(x, 600);
    EXPECT_EQ(y, 500);
}

// Rendering: annotations by flag, grey scale, quarter turns, and a zoom far beyond
// what a whole-page image could hold: only the painter's visible area is drawn.
TEST_F(PdfTraceMonkey, RenderFlagsRotationAndHugeZoom) {
    QImage colour(306, 396, QImage::Format_RGB32);
    colour.fill(Qt::white);
    {
        QPainter p(&colour);
        page->Render(&p, colour.rect(), 0, 0);
    }
    EXPECT_GT(nonWhitePixels(colour), 500);

    QImage grey = colour;
    grey.fill(Qt::red);
    {
        QPainter p(&grey);
        page->Render(&p, grey.rect(), 0, FPDF_GRAYSCALE);
    }
    bool allGrey = true;
    for (int y = 0; y < grey.height(); y += 7)
        for (int x = 0; x < grey.width(); x += 7) {
            const QRgb c = grey.pixel(x, y);
            allGrey = allGrey && qRed(c) == qGreen(c) && qGreen(c) == qBlue(c);
        }
    EXPECT_TRUE(allGrey);

    // A quarter turn clockwise equals the upright rendering turned by 90 degrees.
    QImage turned(396, 306, QImage::Format_RGB32);
    turned.fill(Qt::white);
    {
        QPainter p(&turned);
        page->Render(&p, turned.rect(), 1, 0);
    }
    const QImage expected = colour.transformed(QTransform().rotate(90));
    ASSERT_EQ(expected.size(), turned.size());
    int differ = 0;
    for (int y = 0; y < turned.height(); ++y)
        for (int x = 0; x < turned.width(); ++x)
            if (qAbs(qGray(turned.pixel(x, y)) - qGray(expected.pixel(x, y))) > 96)
                ++differ;
    EXPECT_LT(differ, turned.width() * turned.height() / 100);

    // 6400 % at 96 dpi: about 52000 x 68000 pixels; the painter sees 200 x 200 of it.
    QImage window(200, 200, QImage::Format_RGB32);
    window.fill(Qt::white);
    {
        QPainter p(&window);
        p.translate(-6000, -4000);
        EXPECT_EQ(page->Render(&p, QRect(0, 0, 52224, 67584), 0, 0), FPDF_ERR_SUCCESS);
    }
    SUCCEED();
}

// On a HiDPI target the page is rasterised at the device's pixel density: a page
// drawn at logical size 306 x 396 on a 2x image equals the page drawn at 612 x 792.
TEST_F(PdfTraceMonkey, RendersAtTheDevicePixelRatio) {
    QImage hi(612, 792, QImage::Format_RGB32), direct(612, 792, QImage::Format_RGB32);
    hi.fill(Qt::white);
    direct.fill(Qt::white);
    hi.setDevicePixelRatio(2.0);
    {
        QPainter p(&hi);
        page->Render(&p, QRect(0, 0, 306, 396), 0, 0);
    }
    {
        QPainter p(&direct);
        page->Render(&p, QRect(0, 0, 612, 792), 0, 0);
    }
    hi.setDevicePixelRatio(1.0);
    int differ = 0;
    for (int y = 0; y < 792; ++y)
        for (int x = 0; x < 612; ++x)
            if (qAbs(qGray(hi.pixel(x, y)) - qGray(direct.pixel(x, y))) > 8)
                ++differ;
    EXPECT_LT(differ, 50);
    EXPECT_GT(nonWhitePixels(direct), 2000);
}

// A page image too large for the tile cache is drawn band by band; it must match the
// same page drawn through tiles, window by window.
TEST_F(PdfTraceMonkey, LargeImageMatchesTiledWindows) {
    const QRect laid(0, 0, 4080, 5280); // 500 % at 96 dpi: 86 MB of pixels
    QImage whole(laid.size(), QImage::Format_RGB32);
    whole.fill(Qt::white);
    {
        QPainter p(&whole);
        page->Render(&p, laid, 0, FPDF_ANNOT);
    }
    int differ = 0, dark = 0;
    for (const QRect &win : {QRect(0, 0, 1000, 700), QRect(1500, 2000, 900, 900), QRect(3080, 4580, 1000, 700)}) {
        QImage part(win.size(), QImage::Format_RGB32);
        part.fill(Qt::white);
        {
            QPainter p(&part);
            p.translate(-win.topLeft());
            page->Render(&p, laid, 0, FPDF_ANNOT);
        }
        for (int y = 0; y < win.height(); y += 2)
            for (int x = 0; x < win.width(); x += 2) {
                const int a = qGray(part.pixel(x, y)), b = qGray(whole.pixel(win.left() + x, win.top() + y));
                differ += qAbs(a - b) > 8;
                dark += a < 128;
            }
    }
    EXPECT_GT(dark, 1000);
    EXPECT_LT(differ, 20);
}

TEST(PdfLibrary, BitmapOfAViewRectangle) {
    IPDFiumPtr pdf = makeLibrary();
    ASSERT_EQ(pdf->LoadFromFile(corpus::path("libreoffice-form.pdf").toUtf8().constData(), ""), 0);
    IPDFPagePtr page;
    ASSERT_EQ(pdf->GetPage(0, page), 0);
    IPDFBitmapPtr bmp;
    ASSERT_EQ(page->GetBitmap(QRect(0, 0, 595, 842), QRect(0, 0, 300, 200), 0, FPDF_ANNOT, bmp), 0);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->Size(), QSize(300, 200));
    EXPECT_NE(page->GetBitmap(QRect(0, 0, 595, 842), QRect(1000, 1000, 10, 10), 0, 0, bmp), 0);
}

// With a render callback, Render draws only what is ready and rasterises the rest on
// another thread, calling back as it goes; the next Render draws it.
TEST(PdfLibrary, BackgroundRenderingCompletesAndCallsBack) {
    IPDFiumPtr pdf = makeLibrary();
    std::atomic<int> calls{0};
    pdf->SetRenderCallback([&calls] { ++calls; });
    ASSERT_EQ(pdf->LoadFromFile(corpus::path("tracemonkey.pdf").toUtf8().constData(), ""), 0);
    IPDFPagePtr page;
    ASSERT_EQ(pdf->GetPage(0, page), 0);
    QImage img(612, 792, QImage::Format_RGB32);
    auto draw = [&] {
        img.fill(Qt::white);
        QPainter p(&img);
        EXPECT_EQ(page->Render(&p, img.rect(), 0, FPDF_BACKGROUND), FPDF_ERR_SUCCESS);
    };
    // Without the flag (printing, images) the rendering is complete at once.
    {
        IPDFPagePtr last;
        ASSERT_EQ(pdf->GetPage(13, last), 0);
        QImage whole(612, 792, QImage::Format_RGB32);
        whole.fill(Qt::white);
        QPainter p(&whole);
        last->Render(&p, whole.rect(), 0, 0);
        p.end();
        EXPECT_GT(nonWhitePixels(whole), 2000);
    }
    draw();
    EXPECT_LT(nonWhitePixels(img), 50); // nothing ready yet
    for (int i = 0; i < 500 && (pdf->PendingRenders() > 0 || calls == 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(pdf->PendingRenders(), 0);
    EXPECT_GT(calls.load(), 0);
    draw();
    EXPECT_GT(nonWhitePixels(img), 2000);

    // Closing while the worker is busy, and dropping the library, are safe.
    ASSERT_EQ(pdf->GetPage(1, page), 0);
    draw();
    page.reset();
    pdf->CloseDocument();
    pdf->SetRenderCallback(nullptr);
    pdf.reset();
}
