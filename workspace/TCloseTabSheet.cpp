#include "TCloseTabSheet.h"

#include <QVBoxLayout>

namespace tamvik::workspace {

TCloseTabSheet::TCloseTabSheet(QWidget* parent) : QWidget(parent) {
    // A one-pixel border around the viewer that fills the tab.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
}

TCloseTabSheet::~TCloseTabSheet() = default;

void TCloseTabSheet::DoClose() {
    if (FOnClose)
        FOnClose(this);
    delete this;
}

} // namespace tamvik::workspace
