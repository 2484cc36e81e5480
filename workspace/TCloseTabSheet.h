// A closable lesson tab: a page of the lesson strip with a face colour and a close button
// that the strip draws. It hosts one viewer window, which goes with it.
#pragma once

#include <QColor>
#include <QRect>
#include <QWidget>
#include <functional>

namespace tamvik::workspace {

class TCloseTabSheet : public QWidget {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TCloseTabSheet* sender)>;

    // An orange face until the opener chooses the lesson kind's colour.
    static inline const QColor kDefaultColor = QColor(255, 134, 13);

    explicit TCloseTabSheet(QWidget* parent = nullptr);
    ~TCloseTabSheet() override;

    // Runs OnClose, then frees the tab and with it the viewer window placed on it.
    virtual void DoClose();

    TNotifyEvent OnClose() const { return FOnClose; }
    void setOnClose(TNotifyEvent handler) { FOnClose = std::move(handler); }
    QColor tbColor() const { return FtbColor; }
    void settbColor(const QColor& color) { FtbColor = color; }

    // Where the close button was drawn last, in the strip's coordinates; empty until the
    // tab is first drawn, so that a press on a tab never drawn closes nothing.
    QRect FCloseButtonRect;

private:
    TNotifyEvent FOnClose;
    QColor FtbColor = kDefaultColor;
};

} // namespace tamvik::workspace
