// Events the web view windows post, with the numbers of the browser's window messages.
#pragma once

#include <QEvent>

namespace tamvik {

inline constexpr QEvent::Type CEFBROWSER_CREATED = static_cast<QEvent::Type>(0x8100);
inline constexpr QEvent::Type CEFBROWSER_CHILDDESTROYED = static_cast<QEvent::Type>(0x8101);
inline constexpr QEvent::Type CEFBROWSER_DESTROY = static_cast<QEvent::Type>(0x8102);
inline constexpr QEvent::Type CEFBROWSER_INITIALIZED = static_cast<QEvent::Type>(0x8103);

} // namespace tamvik
