#include "db/Edit.h"

#include <vector>

#include "geometry/Boolean.h"

namespace Edit {

namespace {

template <class F>
void ForEachVertex(PointList& ring, F&& f)
{
    for (PointNode* n = ring.head; n; n = n->next) {
        int x = n->x, y = n->y;  // copies: the fields are packed
        f(x, y);
        n->x = x;
        n->y = y;
    }
}

}  // namespace

void Paste(PointList& ring)
{
    ForEachVertex(ring, [](int& x, int& y) {
        x = SaturateToInt32(int64_t(x) + 100);
        y = SaturateToInt32(int64_t(y) - 100);
    });
}

void Mirror(PointList& ring, bool alongX)
{
    if (!ring.head) return;
    const Rect box = ring.GetBbox();
    // The sum rounded down to even: a box from 1 to 4 maps 1 to 3 and 4 to 0.
    const int64_t sum = alongX ? int64_t(box.x0) + box.x1 : int64_t(box.y0) + box.y1;
    const int64_t axis = sum & ~int64_t(1);
    ForEachVertex(ring, [&](int& x, int& y) {
        int& v = alongX ? x : y;
        v = SaturateToInt32(axis - v);
    });
}

void Rotate(PointList& ring)
{
    if (!ring.head) return;
    const int64_t cx = ring.head->x, cy = ring.head->y;
    ForEachVertex(ring, [&](int& x, int& y) {
        const int64_t dx = x - cx, dy = y - cy;
        x = SaturateToInt32(cx - dy);
        y = SaturateToInt32(cy + dx);
    });
}

void Snap(PointList& ring, int grid) { ring.Snapping(grid); }

void Size(PointList& ring, int amount)
{
    if (!ring.head) return;
    ring.Legalize();
    PointList united, sized, result;
    ring.Boolean(&united, kUnion, 0);
    ring.Clear();
    united.Sizing(sized, amount, 1);
    united.Clear();
    sized.Boolean(&result, kUnion, 0);
    sized.Clear();
    result.Boolean(nullptr, kJoinHoles, 0);
    ring.Append(result);
}

int CreateCell(Library& lib, const std::string& name)
{
    if (lib.CellId(name) >= 0) return -1;
    const int id = lib.CreateCell(name.c_str());
    lib.cells[size_t(id)]->flags |= Cell::kModified;
    lib.flags |= Library::kCellDataModified | Library::kBboxNeedsRecalculation | Library::kInfoModified |
                 Library::kNamesModified;
    if (size_t(id) >= lib.mapRecords.size()) lib.mapRecords.resize(std::max(2 * lib.mapRecords.size(), size_t(id) + 1));
    return id;
}

void IncrementCell(Library& lib, Cell& cell)
{
    if (!cell.bbox.IsValid()) return;
    const Rect b = cell.bbox;
    const int64_t w = b.Width(), h = b.Height();
    cell.bbox = Rect{SaturateToInt32(b.x0 - w), SaturateToInt32(b.y0 - h), SaturateToInt32(b.x1 + w),
                     SaturateToInt32(b.y1 + h)};
    lib.flags |= Library::kInfoModified;
}

bool ValidText(const std::string& text)
{
    return !text.empty() && text.find_first_of("\r\n") == std::string::npos;
}

int TextIndex(Library& lib, const std::string& text) { return lib.TextIndex(text); }

void Recalculate(Library& lib)
{
    std::vector<Cell*> loadedHere;
    for (Cell* cell : lib.cells) {
        if (!cell || !cell->bbox.IsValid()) continue;
        if (!Library::Loaded(cell)) {
            // Only the instances are needed to box the parents.
            lib.ReadCellH(cell);
            loadedHere.push_back(cell);
        } else if (cell->flags & Cell::kModified) {
            Rect box = cell->CalculateDirectBbox(nullptr);
            // Texts count too: a cell of texts only must keep its box.
            for (const DNode* n = cell->texts.head; n; n = n->next) {
                const auto* t = static_cast<const Text*>(n->data);
                box.Enclose(Text::Box(t->x, t->y));
            }
            cell->bbox = box;
        }
    }
    lib.CreateHCells();
    lib.TopologicalSort(0);
    lib.SetRoots();
    lib.RecalculateBbox();
    lib.flags |= Library::kInfoModified;
    for (Cell* cell : loadedHere) cell->RemoveLayers();
    lib.flags &= ~Library::kBboxNeedsRecalculation;
}

void Save(Library& lib)
{
    if (lib.flags & Library::kBboxNeedsRecalculation) Recalculate(lib);
    if (lib.flags & Library::kCellDataModified) {
        lib.RewriteCells();
        // The info points at the new records: it must follow, even after a
        // failure below.
        lib.flags |= Library::kInfoModified;
    }
    if (lib.flags & Library::kTextsModified) lib.WriteTexts();
    if (lib.flags & Library::kNamesModified) lib.WriteNames();
    if (lib.flags & Library::kInfoModified) lib.WriteInfo();
    if ((lib.flags & Library::kParentsModified) && lib.hierarchy.size() == lib.cells.size()) lib.WriteParents();
}

}  // namespace Edit
