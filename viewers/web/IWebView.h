// What the main window needs from a web view window to show a page in the HOME tab.
#pragma once

#include <QString>

class QWidget;

namespace tamvik {

class IWebView {
public:
    virtual ~IWebView() = default;
    // The window, to be placed into a tab.
    virtual QWidget* window() = 0;
    // Shows url: puts it into the address field and presses "GO" (or navigates).
    virtual void showAddress(const QString& url) = 0;
};

} // namespace tamvik
