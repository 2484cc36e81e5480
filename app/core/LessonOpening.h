// The rules of opening a lesson from the catalogue: which nodes open, which viewers a
// lesson name asks for, the tab caption, the rewriting of the address the service sends
// for each kind of lesson, the reading of the service's reply and the names of the new
// tabs and windows. No widgets: the main window runs these and places the viewers.
#pragma once

#include "Bootstrap.h"

#include <QString>
#include <QTime>

namespace tamvik::shell {

// The viewers a lesson name asks for. Each marker is looked for on its own, anywhere in
// the name and case-sensitively, so a name with two markers opens two viewers.
struct LessonViewers {
    bool pdf = false;    // ".pdf"
    bool video = false;  // ".mp4"
    bool web = false;    // ".tl"
    bool any() const { return pdf || video || web; }
    bool operator==(const LessonViewers&) const = default;
};
LessonViewers lessonViewers(const QString& name);

// Whether a double click on a catalogue node opens it: lessons sit at levels 2 to 5;
// categories (0) and chapters (1) never open, whatever their name.
bool opensOnDoubleClick(const QString& text, int level);

// The caption of a lesson's tab: the name itself up to 21 characters, otherwise its first
// 21 characters followed by "...".
QString tabCaption(const QString& name);

// The prefix the service puts in front of every lesson address in place of a host: the
// course file host's domain and "/error-404/", without a scheme.
QString lessonPlaceholder();

// Address rewriting: trim, drop every "[0]", trim again, then replace the placeholder by
// the kind's base address (video TamAlternatif1, web page TamAlternatif2, PDF
// TamAlternatif3). FilterServerPdf also drops the web viewer's part
// "web/viewer.html?file=../", which leaves the PDF file's own address.
QString FilterServerVideo(const QString& AText, const Endpoints& endpoints);
QString FilterServerHtml(const QString& AText, const Endpoints& endpoints);
QString FilterServerPdfjs(const QString& AText, const Endpoints& endpoints);
QString FilterServerPdf(const QString& AText, const Endpoints& endpoints);

// The web PDF viewer's address with the document password the service sent along, in the
// address's fragment ("#password=...", percent-encoded): the viewer page opens the
// document with it instead of asking the student for a password they were never told.
// The fragment stays in the browser; it is never sent to a server. An empty password
// leaves the address as it is.
QString withDocumentPassword(const QString& viewerAddress, const QString& password);

// The web PDF viewer's address opened at page (1-based) with search looked for: "page=N"
// and, when search is not empty, "search=" with it percent-encoded, added to the
// address's fragment after whatever it holds (the document password among it).
QString withPageFragment(const QString& viewerAddress, int page, const QString& search);

// An address of five characters or fewer is no address: nothing opens.
bool isLessonAddress(const QString& SrvLink);

// Why a lesson did not open.
enum class OpeningFailure {
    None,
    Unreachable,    // the request failed (no connection, time-out, cancelled)
    Unreadable,     // the reply could not be read
    Refused,        // the service refused the lesson and said why
    NoAddress,      // the reply carried no address
    ViewerFailed,   // the viewer window could not start
};

// What a deciphered lesson-address reply says beyond the address: the reason of a
// refusal, taken from the reply's message (without its leading "Execute Query
// Success"); empty when there is none.
QString refusalReason(const QString& replyText);

// The one line shown when a lesson did not open, naming the lesson by its tab caption.
QString openingFailureText(const QString& lessonName, OpeningFailure failure, const QString& reason = QString());

// Names of new lesson tabs ("TamvikLabs") and viewer windows ("VN"): the prefix, the time
// as "HHmmss" and, so that two lessons opened within one second never share a name, the
// tab's serial number (FBrowserCount).
QString componentName(const QString& prefix, const QTime& time, int serial);

} // namespace tamvik::shell
