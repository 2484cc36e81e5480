// Time texts of the video player: a time in ms through a pattern such as "hh:mm:ss".
#pragma once

#include <QString>
#include <QStringView>

namespace tamvik::video {

// Replaces "hh" by the hours modulo 24, "mm" by the minutes and "ss" by the seconds (two
// digits each) and "ms" by the milliseconds (three digits); other characters stay. A
// negative time counts as 0.
QString formatTime(qint64 ms, QStringView pattern);

inline QString timeText(qint64 ms) { return formatTime(ms, u"hh:mm:ss"); }
inline QString timeTextMs(qint64 ms) { return formatTime(ms, u"hh:mm:ss.ms"); }

} // namespace tamvik::video
