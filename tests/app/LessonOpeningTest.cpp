// The rules of lesson opening: which nodes open, the viewers a name asks for, the tab
// caption, the address filters, the reading of refusals and the unique component names.
#include "LessonOpening.h"

#include "../catalogue/QtPrinters.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace tamvik::shell;

namespace {

// P is replaced by the filters below with the host of each kind.
const QString P = lessonPlaceholder();

// hosts sets TamAlternatif1 for video, 2 for web pages and 3 for PDFs, as the filter expectations
// show. The hosts differ, so each output shows which endpoint was used.
Endpoints hosts() {
    Endpoints e;
    e.TamAlternatif1 = "http://video.host/lessons/video/";
    e.TamAlternatif2 = "http://web.host/lessons/web/";
    e.TamAlternatif3 = "http://pdf.host/lessons/pdf/";
    return e;
}

} // namespace

// A node opens only at levels 2 to 5 and only if its text holds a lowercase lesson marker
// anywhere. So "notes.tlx" opens through ".tl", while "Intro.PDF" and empty text do not.
TEST(LessonOpening, DoubleClickOpensLessonsAtLevelsTwoToFive) {
    const struct {
        const char* text;
        int level;
        bool opens;
    } cases[] = {
        {"Intro.pdf", 0, false},       {"Intro.pdf", 1, false},      {"Intro.pdf", 2, true},
        {"Intro.pdf", 3, true},        {"Intro.pdf", 4, true},       {"Intro.pdf", 5, true},
        {"Intro.pdf", 6, false},       {"Intro.pdf", -1, false},     {"Tour.mp4", 3, true},
        {"Multimeter.tl", 4, true},    {"Chapter 5", 3, false},      {"Intro.PDF", 2, false},
        {"", 2, false},                {"09.EBook", 0, false},       {"notes.tlx", 2, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(opensOnDoubleClick(c.text, c.level), c.opens) << c.text << " at level " << c.level;
}

// LessonViewers lists pdf, video and web page in that order, and each marker sets its own flag
// independently of the others.
TEST(LessonOpening, EachMarkerAsksForItsViewerOnItsOwn) {
    const struct {
        const char* name;
        LessonViewers viewers;
    } cases[] = {
        {"Board anatomy.pdf", {true, false, false}},
        {"Workbench tour.mp4", {false, true, false}},
        {"Multimeter basics.tl", {false, false, true}},
        {"Schematic.pdf and tour.mp4", {true, true, false}},
        {"all.pdf.mp4.tl", {true, true, true}},
        // Markers are case-sensitive and found anywhere in the name.
        {"Handbook.PDF", {false, false, false}},
        {"my.pdfs folder", {true, false, false}},
        {"Chapter 5", {false, false, false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lessonViewers(c.name), c.viewers) << c.name;
}

// A name of up to 21 characters is kept as it is. A longer name keeps its first 21 characters and
// gets "...", so the 22-character name becomes 24 characters.
TEST(LessonOpening, CaptionKeepsTwentyOneCharacters) {
    const struct {
        QString name, caption;
    } cases[] = {
        {"", ""},
        {"Short.pdf", "Short.pdf"},
        {"Exactly 21 chars..pdf", "Exactly 21 chars..pdf"},
        {"Twenty-two characters!", "Twenty-two characters..."},
        {"Smartphone repair handbook.pdf", "Smartphone repair han..."},
    };
    // These checks confirm that the boundary names really are 21 and 22 characters long, so the
    // cases test the cut where it happens.
    ASSERT_EQ(cases[2].name.size(), 21);
    ASSERT_EQ(cases[3].name.size(), 22);
    for (const auto& c : cases)
        EXPECT_EQ(tabCaption(c.name), c.caption) << c.name.toStdString();
}

// Each filter removes every "[0]", trims the result and replaces every P with its host. The PDF
// filter also turns "web/viewer.html?file=../files/" into "files/". The trailing blank left by
// removing "[0]" is gone in the result, so trimming happens after the removal.
TEST(LessonOpening, FiltersRewriteTheAddressForEachKind) {
    const Endpoints e = hosts();
    const QString pdfjs = P + "web/viewer.html?file=../files/board.pdf";
    const struct {
        const char* what;
        // Each case names the filter it checks through a plain function pointer.
        QString (*filter)(const QString&, const Endpoints&);
        QString in, out;
    } cases[] = {
        {"pdf.js keeps the viewer", FilterServerPdfjs, pdfjs,
         "http://pdf.host/lessons/pdf/web/viewer.html?file=../files/board.pdf"},
        {"built-in viewer gets the file", FilterServerPdf, pdfjs, "http://pdf.host/lessons/pdf/files/board.pdf"},
        {"video", FilterServerVideo, P + "tour.mp4", "http://video.host/lessons/video/tour.mp4"},
        {"web page", FilterServerHtml, P + "pages/multimeter.html", "http://web.host/lessons/web/pages/multimeter.html"},
        // Blanks around, a document password separator inside.
        {"trimmed, no [0]", FilterServerVideo, "  " + P + "tour[0].mp4 [0]  ", "http://video.host/lessons/video/tour.mp4"},
        {"password text stays", FilterServerPdf, P + "web/viewer.html?file=../files/ds.pdf[0]secret",
         "http://pdf.host/lessons/pdf/files/ds.pdfsecret"},
        // Without the placeholder only trimming and "[0]" removal apply.
        {"foreign address", FilterServerHtml, " http://elsewhere.example/page.html ", "http://elsewhere.example/page.html"},
        {"foreign viewer address", FilterServerPdfjs, "http://x.example/web/viewer.html?file=../a.pdf",
         "http://x.example/web/viewer.html?file=../a.pdf"},
        // Every occurrence is replaced, case-sensitively.
        {"twice", FilterServerVideo, P + P, "http://video.host/lessons/video/http://video.host/lessons/video/"},
        {"other case", FilterServerVideo, P.toUpper() + "a.mp4", P.toUpper() + "a.mp4"},
        {"blank inside [0] gone", FilterServerHtml, "[0] " + P + "x.html", "http://web.host/lessons/web/x.html"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.filter(c.in, e), c.out) << c.what;
}

// The password is percent-encoded into a "password=" fragment, with é sent as its UTF-8 bytes. An
// existing fragment gets "&password=" appended, and an empty password leaves the address
// unchanged.
TEST(LessonOpening, ViewerAddressCarriesTheDocumentPasswordInItsFragment) {
    const QString viewer = "http://pdf.host/web/viewer.html?file=../files/ds.pdf";
    const struct {
        QString address, password, out;
    } cases[] = {
        {viewer, "", viewer},
        {viewer, "tamvik-datasheet", viewer + "#password=tamvik-datasheet"},
        {viewer, "a b&c#d=é", viewer + "#password=a%20b%26c%23d%3D%C3%A9"},
        {viewer + "#page=3", "pw", viewer + "#page=3&password=pw"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withDocumentPassword(c.address, c.password), c.out);
}

// page= comes before search=, which is encoded, and an empty search is left out. Page 0 is written
// as page=1.
TEST(LessonOpening, PageAndSearchGoIntoTheFragmentAfterThePassword) {
    const struct {
        QString address;
        int page;
        QString search, out;
    } cases[] = {
        {"http://h/web/viewer.html?file=../a.pdf", 3, "U2001", "http://h/web/viewer.html?file=../a.pdf#page=3&search=U2001"},
        {"http://h/v.html?file=../a.pdf#password=p%26q", 12, "", "http://h/v.html?file=../a.pdf#password=p%26q&page=12"},
        {"http://h/v.html", 2, "a&b #c=d", "http://h/v.html#page=2&search=a%26b%20%23c%3Dd"},
        {"http://h/v.html", 0, "x", "http://h/v.html#page=1&search=x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withPageFragment(c.address, c.page, c.search), c.out);
}

// Only text longer than five characters counts as an address, so six characters is the shortest
// one accepted.
TEST(LessonOpening, AddressesOfFiveCharactersOrFewerAreNone) {
    EXPECT_FALSE(isLessonAddress(""));
    EXPECT_FALSE(isLessonAddress("abcde"));
    EXPECT_TRUE(isLessonAddress("abcdef"));
}

// The reason is the message after "Execute Query Success; ", with line breaks turned into blanks.
// An accepted reply gives nothing, an error status gives the whole message, and non-JSON or empty
// text gives nothing.
TEST(LessonOpening, RefusalReasonComesFromTheReplyMessage) {
    const struct {
        const char* what;
        QString reply, reason;
    } cases[] = {
        {"accepted", R"({"status":"oke","message":"Execute Query Success","data":"a[@]b[@]c[@]d[@]e[@]f"})", ""},
        {"no such lesson",
         R"({"status":"oke","message":"Execute Query Success; refused: no such lesson","data":"[@][@][@]0[@][@]-"})",
         "refused: no such lesson"},
        {"expired account", R"({"status":"oke","message":"Execute Query Success; Account expired","data":""})",
         "Account expired"},
        {"error reply", R"({"status":"error","message":"malformed request","data":""})", "malformed request"},
        {"two lines become one", "{\"message\":\"Execute Query Success; first\\nsecond\"}", "first second"},
        {"not JSON", "Access denied", ""},
        {"empty", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusalReason(c.reply), c.reason) << c.what;
}

// Each failure kind has its own fixed text. A Refused failure with an empty reason falls back to
// "the course service refused it", and None gives an empty line.
TEST(LessonOpening, FailureTextIsOneLineNamingTheLesson) {
    const struct {
        OpeningFailure failure;
        QString reason, text;
    } cases[] = {
        {OpeningFailure::Unreachable, "", "\"Board anatomy.pdf\" did not open: the course service cannot be reached"},
        {OpeningFailure::Unreadable, "", "\"Board anatomy.pdf\" did not open: the course service's reply cannot be read"},
        {OpeningFailure::Refused, "Account expired", "\"Board anatomy.pdf\" did not open: Account expired"},
        {OpeningFailure::Refused, "", "\"Board anatomy.pdf\" did not open: the course service refused it"},
        {OpeningFailure::NoAddress, "", "\"Board anatomy.pdf\" did not open: the course service sent no address for it"},
        {OpeningFailure::ViewerFailed, "", "\"Board anatomy.pdf\" did not open: its viewer could not start"},
        {OpeningFailure::None, "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(openingFailureText("Board anatomy.pdf", c.failure, c.reason), c.text);
    // A long name is shortened like its caption; line breaks never reach the line.
    EXPECT_EQ(openingFailureText("Smartphone repair\nhandbook.pdf", OpeningFailure::Refused, "a\r\nb"),
              "\"Smartphone repair han...\" did not open: a b");
}

// A name joins the prefix, the time as hhmmss, "_" and the serial. Within one second only the
// serial differs, so 50 serials give 50 distinct names.
TEST(LessonOpening, NamesWithinOneSecondDiffer) {
    const QTime t(9, 5, 7);
    EXPECT_EQ(componentName("TamvikLabs", t, 1), "TamvikLabs090507_1");
    EXPECT_EQ(componentName("VN", t, 12), "VN090507_12");
    QSet<QString> names;
    for (int serial = 1; serial <= 50; ++serial)
        names.insert(componentName("TamvikLabs", t, serial));
    EXPECT_EQ(names.size(), 50);
}
