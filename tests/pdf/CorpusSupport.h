/*
 * Helpers that find the PDF corpus directory, set by the TAMVIK_PDF_CORPUS build macro, and parse
 * its tab-separated manifest into Entry records. A test can list all entries or look one up by
 * file name. Every lookup reads the file again, and a missing or unreadable manifest gives no
 * entries.
 */
#pragma once
// Access to the shared PDF corpus and its manifest.

#include <QFile>
#include <QString>
#include <QStringList>

#include <vector>

namespace corpus {

struct Entry {
    QString file;
    int pages = -1; // -1: neither tool can open it
    QString password;
    QStringList features;
    QString title;

    // A feature matches only as a whole entry of the comma list, with matching case.
    bool has(const char *feature) const { return features.contains(QLatin1String(feature)); }
};

inline QString dir() { return QStringLiteral(TAMVIK_PDF_CORPUS); }
inline QString path(const QString &file) { return dir() + u'/' + file; }

inline std::vector<Entry> manifest() {
    std::vector<Entry> out;
    QFile f(path(QStringLiteral("manifest.tsv")));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // Starting at 1 skips the header line. A row with fewer than six tab-separated fields is
    // dropped, and column 1 is never read.
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList c = lines[i].split(u'\t');
        if (c.size() < 6)
            continue;
        Entry e;
        e.file = c[0];
        bool ok = false;
        e.pages = c[2].toInt(&ok);
        // A page count that is not an integer is stored as -1, the same as a file no tool can
        // open.
        if (!ok)
            e.pages = -1;
        e.password = c[3];
        e.features = c[4].split(u',', Qt::SkipEmptyParts);
        e.title = c[5];
        out.push_back(e);
    }
    return out;
}

// A name that is not in the manifest gives a default Entry with an empty file name and pages -1.
inline Entry find(const QString &file) {
    for (const Entry &e : manifest())
        if (e.file == file)
            return e;
    return {};
}

} // namespace corpus
