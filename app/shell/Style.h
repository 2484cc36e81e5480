#pragma once

#include <QString>

class QApplication;

namespace tamvik {

// Applies the visual style named name (a style sheet among the program's resources).
// Returns false, with the reason, when the style cannot be found.
bool applyStyle(QApplication& app, const QString& name, QString* error = nullptr);

} // namespace tamvik
