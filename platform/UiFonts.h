// The program's two typefaces, named in one place. The windows were designed for Segoe UI
// and Tahoma; on Linux we use the closest free faces, installed with the program's
// packages: Open Sans for Segoe UI and DejaVu Sans for Tahoma.
#pragma once

#include <QFont>
#include <QStringList>

namespace tamvik::ui {

inline QFont segoe(int pixelSize = 12) {
    QFont f;
    f.setFamilies({QStringLiteral("Open Sans"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")});
    f.setPixelSize(pixelSize);
    return f;
}

inline QFont tahoma(int pixelSize = 11) {
    QFont f;
    f.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    f.setPixelSize(pixelSize);
    return f;
}

} // namespace tamvik::ui
