// The row builder on any rows: a faulty row fails with the catalogue's error, and the
// outline stays a tree of at most five levels.

#include "CatalogueError.h"
#include "FuzzInput.h"
#include "TElement.h"
#include "TRowBuilder.h"

using namespace tamvik::catalogue;

namespace {

int depth(const TElement &e) {
    int d = 0;
    for (int i = 0; i < e.Count(); ++i)
        d = std::max(d, 1 + depth(*e.GetItem(i)));
    return d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Input in(data, size);
    TElement root;
    // Names from a small set, so that rows share paths; empty names leave levels out.
    static const char *const names[] = {"", "", "Schematics", "Data sheets", "iPhone", "Samsung",
                                        "A", "a", "A ", "x.pdf", "y.mp4", "\xC3\xA9"};
    TRowBuilder builder(root);
    int rows = 0;
    while (!in.empty() && rows < 300) {
        TCatalogueRow row;
        for (QString &cell : row) {
            const uint8_t b = in.byte();
            cell = b < 240 ? QString::fromUtf8(names[b % (sizeof names / sizeof *names)])
                           : QString::fromUtf8(in.bytes(8).c_str());
        }
        try {
            builder.AddRow(row);
        } catch (const TCatalogueError &) {
        }
        ++rows;
    }
    fuzz::check(depth(root) <= TRowBuilder::kLevels, "outline deeper than five levels");
    return 0;
}
