#include "TFKelvane.h"

namespace tamvik {

TFKelvane* FKelvane = nullptr;

TFKelvane::TFKelvane(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FKelvane"));
    resize(376, 520);
}

} // namespace tamvik
