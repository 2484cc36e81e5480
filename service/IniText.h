// The settings file's INI text, read and written as the platform's private-profile
// functions do: "[section]" lines, "key=value" lines, sections and keys matched ignoring
// case, values trimmed, and one pair of enclosing double quotes taken off a value.
#pragma once

#include <QByteArray>
#include <QString>

namespace tamvik {

// The value of key in section, or an empty text (found false) when there is none.
QString iniValue(const QByteArray& text, const QString& section, const QString& key, bool* found = nullptr);

// text with key in section set to value: the key's line is replaced where it exists, else
// added at the end of the section, else the section is added at the end. Every other line
// stays as it was. A value that would not read back as written (blanks at its ends, or
// enclosed in double quotes) is written in double quotes; line breaks become blanks.
QByteArray iniWithValue(const QByteArray& text, const QString& section, const QString& key, const QString& value);

} // namespace tamvik
