/*
 * Builds log lines timed from the first entry's tick and keeps at most capacity lines; capacity 0
 * or less keeps every line. tickCount gives the steady clock's milliseconds cut to 32 bits.
 */
#include "EventLog.h"

#include <chrono>

namespace tamvik::video {

QString EventLog::add(const QString& text, quint32 tick) {
    if (lines_.isEmpty())
        start_ = tick;
    // The subtraction wraps. For example, start 4294967000 and tick 296 give 592.
    const quint32 elapsed = tick - start_;
    QString line = QString::number(elapsed) + QStringLiteral(" ms  ") + text;
    lines_.append(line);
    while (capacity_ > 0 && lines_.size() > capacity_)
        lines_.removeFirst();
    return line;
}

quint32 tickCount() {
    using namespace std::chrono;
    return static_cast<quint32>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace tamvik::video
