/*
 * Formats a time in ms by scanning the pattern two characters at a time for the tokens hh, mm, ss
 * and ms.
 */
#include "VideoTime.h"

namespace tamvik::video {

QString formatTime(qint64 ms, QStringView pattern) {
    if (ms < 0)
        ms = 0;
    const qint64 totalSeconds = ms / 1000;
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    QString out;
    out.reserve(pattern.size() + 4);
    for (qsizetype i = 0; i < pattern.size();) {
        // For example, 3723004 ms through "hh:mm:ss.ms" gives "01:02:03.004". A character that
        // starts no token is copied as it is, and the scan moves on by one.
        const QStringView token = pattern.mid(i, 2);
        if (token == u"hh")
            out += two((totalSeconds / 3600) % 24);
        else if (token == u"mm")
            out += two((totalSeconds / 60) % 60);
        else if (token == u"ss")
            out += two(totalSeconds % 60);
        else if (token == u"ms")
            out += QStringLiteral("%1").arg(ms % 1000, 3, 10, QLatin1Char('0'));
        else {
            out += pattern[i++];
            continue;
        }
        i += 2;
    }
    return out;
}

} // namespace tamvik::video
