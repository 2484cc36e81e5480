// A status line that always shows its whole text: it wraps at word boundaries (anywhere
// inside a word too long for a line) and, when even the wrapped text needs more room
// than the label has, draws it in a smaller font, down to a floor.
#pragma once

#include <QLabel>

namespace tamvik::ui {

// The largest font, base or smaller by whole pixels down to minPixelSize, in which text
// wrapped to room.width() fits room.height(). minPixelSize when none does.
QFont fittingFont(const QFont& base, const QString& text, const QSize& room, int minPixelSize = 7);
// The text flags that wrap text in a line of width pixels: at word boundaries, or
// anywhere when a single word is wider than the line.
int wrapFlags(const QFontMetrics& metrics, const QString& text, int width);

class TStatusLabel : public QLabel {
public:
    explicit TStatusLabel(const QString& text, QWidget* parent = nullptr);

    // The font the text is drawn in at the label's present size.
    QFont shownFont() const;
    // Whether the whole text is shown (no part of it is cut off).
    bool showsWholeText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tamvik::ui
