// The main window.
#pragma once

#include <QWidget>

namespace tamvik {

class TFKelvane : public QWidget {
    Q_OBJECT
public:
    explicit TFKelvane(QWidget* parent = nullptr);
};

extern TFKelvane* FKelvane;

} // namespace tamvik
