// Where the student left each document: page and zoom per document address, kept in a
// small JSON file so that a lesson opens again where it was read last. The most recent
// entries are kept; older ones are dropped.
#pragma once

#include <QString>

#include <optional>

namespace tamvik::download {

struct DocumentView {
    int page = 0;        // zero-based
    float zoom = 100;    // percent
    int zoomMode = 0;    // the view's zoom mode (custom, page level, page width)
};

class ViewMemory {
public:
    static constexpr int kMaxEntries = 200;

    explicit ViewMemory(QString fileName) : FFileName(std::move(fileName)) {}

    std::optional<DocumentView> Recall(const QString& address) const;
    // Stores the view of address as the most recent entry; false when the file could not
    // be written.
    bool Remember(const QString& address, const DocumentView& view);

    const QString& fileName() const { return FFileName; }

private:
    QString FFileName;
};

} // namespace tamvik::download
