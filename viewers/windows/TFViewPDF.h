// The PDF lesson window. The start-up instance is never shown; it carries the update
// download. It reads the document password of the last sign-in reply when created.
#pragma once

#include <QTimer>
#include <QWidget>

namespace tamvik {

class TFViewPDF : public QWidget {
    Q_OBJECT
public:
    explicit TFViewPDF(const QString& documentPassword, QWidget* parent = nullptr);
    QString documentPassword() const { return FPassword; }

    // Address of the lesson PDF, set by the lesson opener.
    QString EditURL;
    // Enabled by the lesson opener: the download of EditURL starts 2100 ms later.
    QTimer* TmrDwd = nullptr;

private:
    QString FPassword;
};

extern TFViewPDF* FViewPDF;

} // namespace tamvik
