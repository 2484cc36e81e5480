// The PDF viewer's toolbar icons, drawn as vector shapes at whatever size and pixel
// ratio the screen asks for, so that they stay sharp at every scale.
#pragma once

#include <QIcon>

namespace tamvik::icons {

enum class Tool {
    Keyboard,
    SelectText,
    HandTool,
    FitHeight,
    FitWidth,
    ZoomOut,
    ZoomIn,
    First,
    Prev,
    Next,
    Last,
    Search,
};

QIcon ToolIcon(Tool tool);

} // namespace tamvik::icons
