// The video window's event log: one line per player event, with the ms since the first.
#pragma once

#include <QStringList>

namespace tamvik::video {

class EventLog {
public:
    explicit EventLog(int capacity = 500) : capacity_(capacity) {}

    // Adds "elapsed ms  text", elapsed counted from the tick of the first entry in 32-bit
    // unsigned arithmetic (a wrap-around of the tick count is counted through). Past the
    // capacity the oldest lines go. Returns the line.
    QString add(const QString& text, quint32 tick);

    const QStringList& lines() const { return lines_; }
    bool isEmpty() const { return lines_.isEmpty(); }
    quint32 start() const { return start_; }

private:
    int capacity_;
    quint32 start_ = 0;
    QStringList lines_;
};

// The system's tick count in ms, wrapping at 2^32.
quint32 tickCount();

} // namespace tamvik::video
