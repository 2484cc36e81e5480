#include "TFViewPDF.h"

namespace tamvik {

TFViewPDF* FViewPDF = nullptr;

TFViewPDF::TFViewPDF(const QString& documentPassword, QWidget* parent)
    : QWidget(parent), FPassword(documentPassword) {
    setObjectName(QStringLiteral("FViewPDF"));
    setWindowFlag(Qt::FramelessWindowHint);
    resize(1110, 597);
    TmrDwd = new QTimer(this);
    TmrDwd->setObjectName(QStringLiteral("TmrDwd"));
    TmrDwd->setInterval(2100);
}

} // namespace tamvik
