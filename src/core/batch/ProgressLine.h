#pragma once

#include <QString>

namespace varomel {

// Text as a terminal line or a log line shows it. File names may hold anything but "/":
// an escape sequence, a carriage return or a line feed in a name must neither move the
// cursor nor break the one line a file gets, so control characters are written as escapes
// ("\n", "\r", "\t", "\x1b", "\u0085").
QString printable(const QString& text);

// The columns a terminal gives the text: two for a wide character (CJK, fullwidth forms,
// most emoji), none for a combining mark, one for anything else.
int columnsOf(const QString& text);

// The longest start of the text that fits in `columns`; a character never splits, and the
// marks combined with the last one kept stay with it.
QString fitToColumns(const QString& text, int columns);

} // namespace varomel
