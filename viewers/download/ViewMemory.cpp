/*
 * Keeps page and zoom per address in one JSON object whose "documents" array runs from oldest to
 * newest. Recall and Remember each read the whole file through readEntries, and Remember rewrites
 * it. The file name is the only state.
 */
#include "ViewMemory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>

namespace tamvik::download {

namespace {

// Entries in order of use, the most recent last.
QJsonArray readEntries(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // At most 4 MiB is read. A missing, unreadable or malformed file counts as having no entries.
    const QJsonDocument doc = QJsonDocument::fromJson(f.read(4 << 20));
    return doc.isObject() ? doc.object().value(QStringLiteral("documents")).toArray() : QJsonArray();
}

} // namespace

std::optional<DocumentView> ViewMemory::Recall(const QString& address) const {
    if (address.isEmpty())
        return std::nullopt;
    const QJsonArray entries = readEntries(FFileName);
    for (const QJsonValue& v : entries) {
        const QJsonObject o = v.toObject();
        if (o.value(QStringLiteral("address")).toString() != address)
            continue;
        DocumentView view;
        // Stored values are clamped. A negative page becomes 0, a missing, non-finite or
        // non-positive zoom becomes 100, and a mode outside 0 to 3 becomes 0.
        view.page = std::max(0, o.value(QStringLiteral("page")).toInt());
        const double zoom = o.value(QStringLiteral("zoom")).toDouble(100);
        view.zoom = std::isfinite(zoom) && zoom > 0 ? float(zoom) : 100.0f;
        view.zoomMode = o.value(QStringLiteral("zoomMode")).toInt();
        if (view.zoomMode < 0 || view.zoomMode > 3)
            view.zoomMode = 0;
        return view;
    }
    return std::nullopt;
}

bool ViewMemory::Remember(const QString& address, const DocumentView& view) {
    if (address.isEmpty() || FFileName.isEmpty())
        return false;
    QJsonArray kept;
    for (const QJsonValue& v : readEntries(FFileName))
        if (v.toObject().value(QStringLiteral("address")).toString() != address)
            kept.append(v);
    // The address's old entry is dropped first, then the oldest ones. With 200 other entries, the
    // first goes and the new entry brings the count back to 200.
    while (kept.size() >= kMaxEntries)
        kept.removeFirst();
    kept.append(QJsonObject{{QStringLiteral("address"), address},
                            {QStringLiteral("page"), view.page},
                            {QStringLiteral("zoom"), double(view.zoom)},
                            {QStringLiteral("zoomMode"), view.zoomMode}});
    QDir().mkpath(QFileInfo(FFileName).absolutePath());
    // QSaveFile writes to a temporary file and replaces the old one only on commit, so a failed
    // write leaves the previous entries intact.
    QSaveFile out(FFileName);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(QJsonDocument(QJsonObject{{QStringLiteral("documents"), kept}}).toJson(QJsonDocument::Compact));
    return out.commit();
}

} // namespace tamvik::download
