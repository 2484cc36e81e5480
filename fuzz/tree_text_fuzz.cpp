// The catalogue tree text: any bytes read, and whatever was read writes and reads back
// to the same text; a tree built from the input survives writing and reading.

#include "CatalogueError.h"
#include "FuzzInput.h"
#include "TTreeNodes.h"
#include "TTreeText.h"

using namespace tamvik::catalogue;

namespace {

// A name the format can carry: no line break, no leading TAB or space, valid UTF-16.
bool carriable(const QString &name) {
    if (name.startsWith(QLatin1Char('\t')) || name.startsWith(QLatin1Char(' ')))
        return false;
    if (name.contains(QLatin1Char('\r')) || name.contains(QLatin1Char('\n')))
        return false;
    return name.isValidUtf16();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Input in(data, size);
    const bool structured = in.byte() & 1;
    if (!structured) {
        const QByteArray bytes = QByteArray::fromStdString(in.rest());
        TTreeNodes nodes;
        try {
            readTreeText(bytes, nodes);
        } catch (const TCatalogueError &) {
            return 0;
        }
        const QByteArray once = writeTreeText(nodes);
        TTreeNodes back;
        readTreeText(once, back);
        fuzz::check(writeTreeText(back) == once, "tree text does not read back to itself");
        return 0;
    }
    // A tree of names from the input, at levels that the format allows.
    TTreeNodes nodes;
    std::vector<TTreeNode *> path;
    std::vector<QString> names;
    while (!in.empty() && names.size() < 200) {
        const int level = in.byte() % 6;
        const std::u16string units = in.units(24);
        const QString name = QString::fromUtf16(units.data(), qsizetype(units.size()));
        if (!carriable(name))
            continue;
        const size_t depth = std::min<size_t>(size_t(level), path.size());
        path.resize(depth);
        TTreeNode *node = depth == 0 ? nodes.AddTop(name) : path.back()->AddChild(name);
        path.push_back(node);
        names.push_back(name);
    }
    const QByteArray text = writeTreeText(nodes);
    TTreeNodes back;
    readTreeText(text, back);
    fuzz::check(writeTreeText(back) == text, "tree does not survive writing and reading");
    return 0;
}
