// The tree text format of catalogue snapshots: one node a line in depth-first order, the
// node's text preceded by one TAB per level.
//
// Reading: a leading byte-order mark selects UTF-8 or UTF-16 (either byte order), else the
// text is UTF-8. Lines end with CR LF, LF or CR. Every leading TAB or space counts as one
// level; the first line is a top-level node whatever its indentation; a line may go at
// most one level deeper than the line before it and any number of levels back up.
// Writing: UTF-8 without a mark (unless the first name itself starts with U+FEFF), one
// TAB per level, every line ended by CR LF.
#pragma once

#include <QByteArray>
#include <QString>

namespace tamvik::catalogue {

class TTreeNodes;

// The text of a snapshot file's bytes, by its byte-order mark.
QString decodeTreeText(const QByteArray& bytes);

// Replaces nodes by the tree in bytes. A line that goes more than one level deeper raises
// TCatalogueError "Invalid level (level) for item "text"", leaving nodes unchanged.
void readTreeText(const QByteArray& bytes, TTreeNodes& nodes);
void readTreeText(const QString& text, TTreeNodes& nodes);

QByteArray writeTreeText(const TTreeNodes& nodes);

} // namespace tamvik::catalogue
