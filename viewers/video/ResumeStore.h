// Where the student stopped in each lesson video, and the chosen speed, kept in a small
// JSON file in the program's data folder. Only addresses and times are kept, never media.
#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace tamvik::video {

class ResumeStore {
public:
    // Positions closer than this to the end count as finished; earlier than kMinResumeMs
    // as not started.
    static constexpr qint64 kFinishedMarginMs = 2000;
    static constexpr qint64 kMinResumeMs = 1000;
    static constexpr int kMaxLessons = 300;

    // Loads the file; a missing or unreadable file starts empty.
    explicit ResumeStore(QString file);

    // Where a video opened again continues, or nothing (never watched, finished, or
    // stopped right at the start).
    std::optional<qint64> resumeAt(const QString& address) const;
    // Notes the position of a video (in memory; save() writes it).
    void remember(const QString& address, qint64 ms, qint64 lengthMs);
    // The video was watched to its end: it starts from the beginning next time.
    void finished(const QString& address);

    // The speed in percent for the next video (100 until one was chosen).
    int rate() const { return rate_; }
    void setRate(int rate);

    // Writes the file if something changed (atomically); false when writing failed.
    bool save();
    const QString& file() const { return file_; }

    // The key of an address: without query and fragment, which may carry per-request tokens.
    static QString key(const QString& address);

private:
    struct Entry {
        QString key;
        qint64 ms = 0;
        qint64 length = 0;
        qint64 updated = 0;  // sequence number, larger is newer
    };
    Entry* find(const QString& key);
    const Entry* find(const QString& key) const;

    QString file_;
    std::vector<Entry> entries_;
    int rate_ = 100;
    qint64 sequence_ = 0;
    bool dirty_ = false;
};

} // namespace tamvik::video
