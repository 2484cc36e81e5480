#pragma once
// Corpus mode of tamvik-pdfbench (see corpusbench.cpp).

#include <QString>
#include <QStringList>

#include <vector>

struct CorpusOptions {
    QString corpus;            // folder with the documents and manifest.tsv
    QStringList docs;          // only these files; all that open when empty
    std::vector<int> zooms{100, 400};
    int pages = 8;             // pages per document, spread evenly; 0 = all
    int reps = 5;
    int inner = 1;             // each page rendered this many times in a row in one process
    QString mutool = QStringLiteral("mutool");
    QString baseline;          // an earlier build of tamvik-pdfbench, timed in the same turns
    QString reference;         // checksum file to compare with (or to write)
    bool writeReference = false;
};

int corpusMain(const CorpusOptions &options);
int corpusRenderPages(const QString &file, const QString &password, int zoom, const QString &pages,
                      bool withChecksums);
// Writes a poster page (one page covered by a large JPEG) for timing renders drawn in bands.
bool writePoster(const QString &file);
