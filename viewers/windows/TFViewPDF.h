// The PDF lesson window. The start-up instance is never shown; it carries the update
// download. It reads the document password of the last sign-in reply when created.
#pragma once

#include <QWidget>

namespace tamvik {

class TFViewPDF : public QWidget {
    Q_OBJECT
public:
    explicit TFViewPDF(const QString& documentPassword, QWidget* parent = nullptr);
    QString documentPassword() const { return FPassword; }

private:
    QString FPassword;
};

extern TFViewPDF* FViewPDF;

} // namespace tamvik
