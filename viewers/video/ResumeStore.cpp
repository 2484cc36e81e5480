/*
 * Keeps each video's resume position and one play rate in memory. They are loaded once from a JSON
 * file, and save writes them back only after a change. Every address is first reduced by key, and
 * all lookups and updates go through find on that key. Each remember stamps its entry with a
 * rising sequence number, and that number decides which entry goes once more than kMaxLessons are
 * held.
 */
#include "ResumeStore.h"

#include "PlayRate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>

namespace tamvik::video {

ResumeStore::ResumeStore(QString file) : file_(std::move(file)) {
    QFile f(file_);
    // A file that can't be opened or is over 4 MiB is not read, so the store starts empty with
    // rate 100.
    if (!f.open(QIODevice::ReadOnly) || f.size() > 4 * 1024 * 1024)
        return;
    const QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
    // A missing or non-integer rate gives 100, and so does any value outside 1 to 1000.
    const int rate = root.value(QStringLiteral("rate")).toInt(100);
    rate_ = acceptedRate(rate) ? rate : 100;
    for (const QJsonValue& v : root.value(QStringLiteral("lessons")).toArray()) {
        const QJsonObject o = v.toObject();
        Entry e;
        e.key = o.value(QStringLiteral("address")).toString();
        e.ms = static_cast<qint64>(o.value(QStringLiteral("ms")).toDouble());
        e.length = static_cast<qint64>(o.value(QStringLiteral("length")).toDouble());
        e.updated = static_cast<qint64>(o.value(QStringLiteral("updated")).toDouble());
        // Entries without an address, with a negative position or with a key already loaded are
        // skipped, so the first one in the file wins.
        if (e.key.isEmpty() || e.ms < 0 || find(e.key))
            continue;
        // sequence_ starts from the largest stored stamp, so stamps given by later remember calls
        // are newer than every loaded entry.
        sequence_ = std::max(sequence_, e.updated);
        entries_.push_back(std::move(e));
    }
}

QString ResumeStore::key(const QString& address) {
    const QUrl url(address.trimmed());
    // Text that isn't a URL with a scheme, such as a plain path, is its own key once trimmed.
    if (!url.isValid() || url.scheme().isEmpty())
        return address.trimmed();
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

ResumeStore::Entry* ResumeStore::find(const QString& k) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == k; });
    return it == entries_.end() ? nullptr : &*it;
}

const ResumeStore::Entry* ResumeStore::find(const QString& k) const {
    return const_cast<ResumeStore*>(this)->find(k);
}

std::optional<qint64> ResumeStore::resumeAt(const QString& address) const {
    const Entry* e = find(key(address));
    // For example, 500 ms gives nothing. 59000 ms of 60000 gives nothing too, because 59000 >=
    // 58000. An unknown length (0) applies only the start check.
    if (!e || e->ms < kMinResumeMs)
        return std::nullopt;
    if (e->length > 0 && e->ms >= e->length - kFinishedMarginMs)
        return std::nullopt;
    return e->ms;
}

void ResumeStore::remember(const QString& address, qint64 ms, qint64 lengthMs) {
    const QString k = key(address);
    if (k.isEmpty())
        return;
    Entry* e = find(k);
    if (!e) {
        entries_.push_back(Entry{k});
        e = &entries_.back();
    }
    // A negative position is stored as 0, and a length of 0 or less keeps the length known before.
    e->ms = std::max<qint64>(ms, 0);
    if (lengthMs > 0)
        e->length = lengthMs;
    e->updated = ++sequence_;
    dirty_ = true;
    // One entry goes per call over the limit: the one with the smallest stamp. The entry just
    // stamped holds the largest stamp, so it is never the one chosen.
    if (static_cast<int>(entries_.size()) > kMaxLessons) {
        auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                       [](const Entry& a, const Entry& b) { return a.updated < b.updated; });
        entries_.erase(oldest);
    }
}

void ResumeStore::finished(const QString& address) {
    const QString k = key(address);
    // The store is marked dirty only when an entry was actually removed.
    auto it = std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == k; });
    if (it != entries_.end()) {
        entries_.erase(it, entries_.end());
        dirty_ = true;
    }
}

void ResumeStore::setRate(int rate) {
    // A rejected rate or an unchanged rate leaves the store clean.
    if (!acceptedRate(rate) || rate == rate_)
        return;
    rate_ = rate;
    dirty_ = true;
}

bool ResumeStore::save() {
    // Having nothing to write counts as success.
    if (!dirty_)
        return true;
    QJsonArray lessons;
    for (const Entry& e : entries_)
        lessons.append(QJsonObject{{QStringLiteral("address"), e.key},
                                   {QStringLiteral("ms"), static_cast<double>(e.ms)},
                                   {QStringLiteral("length"), static_cast<double>(e.length)},
                                   {QStringLiteral("updated"), static_cast<double>(e.updated)}});
    const QJsonObject root{{QStringLiteral("rate"), rate_}, {QStringLiteral("lessons"), lessons}};
    // QSaveFile writes beside the target and replaces it only on commit, so a failed save keeps
    // the old file. dirty_ stays set, so the next save tries again.
    QDir().mkpath(QFileInfo(file_).absolutePath());
    QSaveFile f(file_);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    if (!f.commit())
        return false;
    dirty_ = false;
    return true;
}

} // namespace tamvik::video
