// The catalogue's fixed rules: lesson kinds, icon numbers, the checklist's categories and
// the SQL texts of the catalogue queries.
#pragma once

#include <QString>
#include <QStringList>
#include <array>

namespace tamvik::catalogue {

// Lesson kinds, found by their marker anywhere in a name, case-sensitively, in this order:
// ".pdf", ".mp4", ".tl". Any other name is a category, chapter or sub-chapter.
enum class TLessonKind { None, Pdf, Video, Web };
TLessonKind lessonKind(const QString& name);

// Icon numbers in the catalogue image list.
namespace icon {
inline constexpr int Category = 14;
inline constexpr int Pdf = 12;
inline constexpr int Video = 13;
inline constexpr int Web = 11;
inline constexpr int Other = 6;
inline constexpr int ImageCount = 15;
} // namespace icon

// The icon an outline copy gives a node: 14 at the top level, then by lesson kind, 6 for
// anything else.
int elementImageIndex(const QString& name, int level);
// The icon a node is drawn with: by lesson kind first, then 14 when the text contains a
// known category name, else 6. Used on every draw, so nodes without an icon of their own
// (snapshot loads) get the right one.
int drawImageIndex(const QString& text);

// Category names recognised by the drawing rule.
const QStringList& categoryNames();
// The nine captions of the loading checklist, top to bottom.
const QStringList& checklistLabels();

enum class TCheckState { Waiting, Loading, Done };
using TChecklist = std::array<TCheckState, 9>;
// Moves the checklist for a newly loaded category: every row whose caption occurs in
// category turns to loading and marks the row above it done.
void advanceChecklist(const QString& category, TChecklist& states);

// The catalogue queries.
QString refreshQuery();
QString countQuery();
// text as an SQL string literal: enclosed in single quotes, every single quote doubled.
QString sqlLiteral(const QString& text);
// The search query for the text as typed: "%" + text + "%" matched against kunci and
// ebook1..ebook4.
QString searchQuery(const QString& text);
// Texts under four characters are not searched; they bring the full catalogue back.
bool isShortSearch(const QString& text);

} // namespace tamvik::catalogue
