/*
 * Implements the lesson-opening rules as plain text functions. The Filter functions share rewrite,
 * which cleans the address the service sent and swaps its placeholder prefix for one of the three
 * hosts in Endpoints. A PDF address then either gets the document password and a page fragment for
 * the web viewer, or loses the viewer part for the built-in viewer. refusalReason and
 * openingFailureText turn a reply without an address into the one line shown, and componentName
 * names the tabs and viewer windows.
 */
#include "LessonOpening.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace tamvik::shell {

namespace {

const QString kPdfMarker = QStringLiteral(".pdf");
const QString kVideoMarker = QStringLiteral(".mp4");
const QString kWebMarker = QStringLiteral(".tl");
const QString kPasswordSeparator = QStringLiteral("[0]");
const QString kViewerPart = QStringLiteral("web/viewer.html?file=../");
const QString kQuerySuccess = QStringLiteral("Execute Query Success");

// The order matters: trim, remove every "[0]", trim again, then replace the placeholder. For
// example, " [0] " followed by the placeholder and "a.mp4" becomes the kind's base address
// followed by "a.mp4". Without the second trim, the space after "[0]" would stay in front.
QString rewrite(const QString& AText, const QString& base) {
    QString s = AText.trimmed();
    s.remove(kPasswordSeparator);
    s = s.trimmed();
    s.replace(lessonPlaceholder(), base);
    return s;
}

} // namespace

LessonViewers lessonViewers(const QString& name) {
    LessonViewers v;
    v.pdf = name.contains(kPdfMarker);
    v.video = name.contains(kVideoMarker);
    v.web = name.contains(kWebMarker);
    return v;
}

// The level is tested first, so categories and chapters never open even when their name holds a
// marker.
bool opensOnDoubleClick(const QString& text, int level) {
    return level >= 2 && level <= 5 && lessonViewers(text).any();
}

QString tabCaption(const QString& name) {
    // A 25-character name becomes its first 21 characters plus "...", 24 in all; a name of exactly
    // 21 stays as it is.
    if (name.size() > 21)
        return name.left(21) + QStringLiteral("...");
    return name;
}

QString lessonPlaceholder() { return QStringLiteral("files.tamviklabs.example/error-404/"); }

QString FilterServerVideo(const QString& AText, const Endpoints& endpoints) {
    return rewrite(AText, endpoints.TamAlternatif1);
}

QString FilterServerHtml(const QString& AText, const Endpoints& endpoints) {
    return rewrite(AText, endpoints.TamAlternatif2);
}

QString FilterServerPdfjs(const QString& AText, const Endpoints& endpoints) {
    return rewrite(AText, endpoints.TamAlternatif3);
}

QString FilterServerPdf(const QString& AText, const Endpoints& endpoints) {
    QString s = rewrite(AText, endpoints.TamAlternatif3).trimmed();
    s.remove(kViewerPart);
    return s;
}

QString withDocumentPassword(const QString& viewerAddress, const QString& password) {
    if (password.isEmpty())
        return viewerAddress;
    // An address that already has a fragment gets "&password=..." appended; otherwise a fragment
    // is started with "#".
    const QChar joint = viewerAddress.contains(QLatin1Char('#')) ? QLatin1Char('&') : QLatin1Char('#');
    return viewerAddress + joint + QStringLiteral("password=") + QString::fromLatin1(QUrl::toPercentEncoding(password));
}

QString withPageFragment(const QString& viewerAddress, int page, const QString& search) {
    // The page is raised to at least 1, so page 0 or -3 gives "page=1". After withDocumentPassword
    // this appends "&page=N", keeping both in one fragment.
    const QChar joint = viewerAddress.contains(QLatin1Char('#')) ? QLatin1Char('&') : QLatin1Char('#');
    QString address = viewerAddress + joint + QStringLiteral("page=") + QString::number(qMax(1, page));
    if (!search.isEmpty())
        address += QStringLiteral("&search=") + QString::fromLatin1(QUrl::toPercentEncoding(search));
    return address;
}

bool isLessonAddress(const QString& SrvLink) { return SrvLink.size() > 5; }

QString refusalReason(const QString& replyText) {
    // A reply that is not a JSON object, or has no string "message", gives the empty reason, which
    // the caller counts as NoAddress.
    const QJsonDocument doc = QJsonDocument::fromJson(replyText.toUtf8());
    if (!doc.isObject())
        return QString();
    QString message = doc.object().value(QStringLiteral("message")).toString().trimmed();
    if (message.startsWith(kQuerySuccess))
        message = message.mid(kQuerySuccess.size());
    // What follows the success words is the reason, after a separator.
    while (!message.isEmpty() && (message.front() == QLatin1Char(';') || message.front() == QLatin1Char(':') ||
                                  message.front() == QLatin1Char(',') || message.front().isSpace()))
        message.remove(0, 1);
    // One line: a reason never breaks the message it goes into.
    return message.simplified();
}

QString openingFailureText(const QString& lessonName, OpeningFailure failure, const QString& reason) {
    QString why;
    switch (failure) {
    case OpeningFailure::None:
        return QString();
    case OpeningFailure::Unreachable:
        why = QStringLiteral("the course service cannot be reached");
        break;
    case OpeningFailure::Unreadable:
        why = QStringLiteral("the course service's reply cannot be read");
        break;
    case OpeningFailure::Refused:
        why = reason.isEmpty() ? QStringLiteral("the course service refused it") : reason.simplified();
        break;
    case OpeningFailure::NoAddress:
        why = QStringLiteral("the course service sent no address for it");
        break;
    case OpeningFailure::ViewerFailed:
        why = QStringLiteral("its viewer could not start");
        break;
    }
    // Example: the name "Chapter 1 - Power supply.pdf" (28 characters) with Refused and no reason
    // gives "\"Chapter 1 - Power sup...\" did not open: the course service refused it".
    return QStringLiteral("\"%1\" did not open: %2").arg(tabCaption(lessonName.simplified()), why);
}

QString componentName(const QString& prefix, const QTime& time, int serial) {
    // Two lessons opened in the same second with serials 3 and 4 get, for example, "VN101502_3"
    // and "VN101502_4".
    return prefix + time.toString(QStringLiteral("HHmmss")) + QLatin1Char('_') + QString::number(serial);
}

} // namespace tamvik::shell
