/*
 * Edits a library's cells in memory, and Save writes the changes back. Per-ring transforms (paste
 * offset, mirror, rotate, snap, size) change a point ring in place. Layer edits (Merge, Subtract)
 * load the cell's record when needed, take the layer's polygons out as rings, run the boolean
 * engine, and add the result back through AddPolygons; on an Error they put the original rings
 * back. Insert and Delete work on a selected element of the spatial index. Every change sets the
 * cell's kModified mark and library flags, which Save reads to decide what to recalculate and
 * rewrite.
 */
#include "db/Edit.h"

#include <vector>

#include "geometry/Boolean.h"

namespace Edit {

namespace {

template <class F>
void ForEachVertex(PointList& ring, F&& f)
{
    for (PointNode* n = ring.head; n; n = n->next) {
        // Packed fields cannot bind to int&, so the lambda works on copies that are stored back.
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
        // A fixed offset of +100 in x and -100 in y, saturating at the int32 limits.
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
    // Rotates 90 degrees counter-clockwise about the first vertex: with the first vertex at (0,0),
    // (2,1) goes to (-1,2).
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
    // The ring is united before sizing so overlaps grow as one shape, united again so grown shapes
    // merge, and its holes are then joined; the result replaces the ring.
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

void Load(Library& lib, Cell& cell)
{
    // Skipped when the cell is already loaded, when it is modified (its record is stale), when it
    // has no file, or when its record is empty.
    if (Library::Loaded(&cell) || (cell.flags & Cell::kModified) || cell.dataFile <= 0 ||
        cell.dataOffset >= cell.endOffset)
        return;
    lib.ReadCell(&cell, true);
}

namespace {

// Adds the rings back into the layer, indexed when it was; sets the marks.
void PutBack(Library& lib, Cell& cell, int key, PointList& rings, bool index)
{
    // AddPolygons returns 2 when the cell's box grew.
    if (cell.AddPolygons(rings, key, index) == 2)
        lib.flags |= Library::kInfoModified | Library::kBboxNeedsRecalculation;
    rings.Clear();
    cell.flags |= Cell::kModified;
    lib.flags |= Library::kCellDataModified;
}

// Takes the layer's polygons out, all of them or those reaching into the
// area, as rings; whether the layer was indexed.
bool TakeOut(Cell& cell, int key, const Rect* area, PointList& taken)
{
    const auto indexed = cell.layers.find(key);
    // With an area and an indexed layer, only polygons reaching into the area leave; otherwise the
    // whole layer is taken, and both its compact and spatial layers are dropped.
    if (area && indexed != cell.layers.end()) {
        indexed->second.Remove(*area, cell.compact[key], taken, 0);
        if (!cell.compact[key].head) cell.compact.erase(key);
        return true;
    }
    cell.compact[key].ConvertTo(taken);
    cell.compact[key].DeleteAll();
    cell.compact.erase(key);
    if (indexed != cell.layers.end()) cell.layers.erase(indexed);
    return false;
}

// Runs the boolean work on what was taken out; on an Error the taken rings
// go back unchanged.
template <class Work>
void Rework(Library& lib, Cell& cell, int key, PointList& taken, bool index, Work&& work)
{
    PointList result;
    try {
        // The taken rings must survive an Error, so that they can be put back unchanged.
        work(result);
    } catch (...) {
        result.Clear();
        PutBack(lib, cell, key, taken, index);
        throw;
    }
    taken.Clear();
    PutBack(lib, cell, key, result, index);
}

}  // namespace

LayerResult Merge(Library& lib, Cell& cell, int key, const Rect* area)
{
    Load(lib, cell);
    if (!cell.compact.count(key) || !cell.compact[key].head) return LayerResult::kNoLayer;
    PointList taken;
    // An invalid area counts as no area, so the whole layer is merged.
    const bool index = TakeOut(cell, key, area && area->IsValid() ? area : nullptr, taken);
    // The result is indexed when the layer was indexed, or when any other layer is, so an indexed
    // cell stays fully indexed.
    Rework(lib, cell, key, taken, index || cell.Indexed(), [&](PointList& result) {
        // The engine changes its input, which must survive an Error.
        PointList copy;
        taken.Copy(copy);
        copy.Legalize();
        copy.Boolean(&result, kUnion, 0);
        copy.Clear();
        result.Boolean(nullptr, kJoinHoles, 0);
    });
    return LayerResult::kDone;
}

LayerResult Subtract(Library& lib, Cell& cell, int key, const PointList& rectangle)
{
    // Only a four-vertex rectangle with axis-parallel edges is accepted.
    if (rectangle.count != 4 || !rectangle.Manhattan()) return LayerResult::kNoRectangle;
    Load(lib, cell);
    if (!cell.compact.count(key) || !cell.compact[key].head) return LayerResult::kNoLayer;
    const Rect r = rectangle.GetBbox();
    // Subtracting where the cell's box lies may shrink the cell.
    if (r.Overlaps(cell.bbox)) lib.flags |= Library::kBboxNeedsRecalculation;
    // The index is needed so that TakeOut takes only polygons reaching into the rectangle.
    if (!cell.Indexed()) cell.BuildDB();
    const auto indexed = cell.layers.find(key);
    // When the rectangle covers the whole cell or the layer's whole extent, the layer is dropped
    // without a boolean run.
    const bool covered = r.Contains(cell.bbox) || (indexed != cell.layers.end() && r.Contains(indexed->second.tree.extent));
    cell.flags |= Cell::kModified;
    lib.flags |= Library::kCellDataModified;
    if (covered) {
        cell.compact[key].DeleteAll();
        cell.compact.erase(key);
        cell.layers.erase(key);
        return LayerResult::kDone;
    }
    PointList taken;
    TakeOut(cell, key, &r, taken);
    Rework(lib, cell, key, taken, true, [&](PointList& result) {
        PointList operands;
        taken.Copy(operands);
        operands.Legalize();
        operands.Insert(r, 1);
        operands.Boolean(&result, kSubtraction, 0);
        operands.Clear();
        result.Boolean(nullptr, kJoinHoles, 0);
    });
    return LayerResult::kDone;
}

namespace {

// Deleting an element may shrink the cell: its box is then recalculated.
void MarkRemoved(Library& lib, const Cell& cell, const DSTNode* node)
{
    // The test is inclusive, so a box that only touches the cell's border counts.
    const Rect box{node->x1, node->y1, node->x2, node->y2};
    if (box.x0 <= cell.bbox.x1 && cell.bbox.x0 <= box.x1 && box.y0 <= cell.bbox.y1 && cell.bbox.y0 <= box.y1)
        lib.flags |= Library::kBboxNeedsRecalculation;
}

bool Closed(const PointList& ring)
{
    // Every vertex needs both neighbour links; a single missing link means the ring is open.
    for (const PointNode* n = ring.head; n; n = n->next)
        if (!n->succ || !n->pred) return false;
    return true;
}

}  // namespace

// The edit ring is in the opened cell's coordinates. When it replaces a selected element, that
// element is removed first and the ring is mapped back into the holder's coordinates by the
// reversed placement.
InsertResult Insert(Library& lib, Cell& opened, const Selection* selected, PointList& edit, int key)
{
    if (!edit.head) return InsertResult::kEmpty;
    if (!Closed(edit)) return InsertResult::kNotConnected;
    Cell& target = selected ? *selected->holder : opened;
    Load(lib, target);
    // Built before removal, because the selection's node lives in the spatial index.
    if (!target.Indexed() && (!target.compact.empty() || target.texts.head)) target.BuildDB();
    DNode* text = nullptr;
    if (selected) {
        MarkRemoved(lib, target, selected->node);
        if (Layer::IsText(selected->node)) {
            // The record stays; only its place changes.
            text = static_cast<DNode*>(selected->node->payload);
            target.layers.at(selected->key).tree.Delete(selected->node);
        } else {
            target.RemoveElement(selected->key, selected->node);
        }
        Trans back = selected->trans;
        back.Reverse();
        Cell::TransformRings(edit, back);
    }
    edit.Legalize();
    const Rect box = edit.GetBbox();
    // A moved text takes the box's left-top corner (x0, y1), the corner Text::Box puts at the
    // text's position.
    const bool grew = text ? target.PlaceText(text, key, box.x0, box.y1) : target.InsertPolygon(edit, key);
    edit.Clear();
    if (grew) lib.flags |= Library::kInfoModified | Library::kBboxNeedsRecalculation;
    target.flags |= Cell::kModified;
    lib.flags |= Library::kCellDataModified;
    return InsertResult::kDone;
}

void Delete(Library& lib, const Selection& selected)
{
    // Called before RemoveElement, which deletes the node whose box it reads.
    MarkRemoved(lib, *selected.holder, selected.node);
    selected.holder->RemoveElement(selected.key, selected.node);
    lib.flags |= Library::kCellDataModified;
}

int CreateCell(Library& lib, const std::string& name)
{
    // Returns -1 when the name is already taken.
    if (lib.CellId(name) >= 0) return -1;
    const int id = lib.CreateCell(name.c_str());
    lib.cells[size_t(id)]->flags |= Cell::kModified;
    lib.flags |= Library::kCellDataModified | Library::kBboxNeedsRecalculation | Library::kInfoModified |
                 Library::kNamesModified;
    // mapRecords grows to twice its size, or to id + 1 when that is larger.
    if (size_t(id) >= lib.mapRecords.size()) lib.mapRecords.resize(std::max(2 * lib.mapRecords.size(), size_t(id) + 1));
    return id;
}

void IncrementCell(Library& lib, Cell& cell)
{
    if (!cell.bbox.IsValid()) return;
    const Rect b = cell.bbox;
    // The box grows by its own width and height on each side: x0 = 0 and x1 = 10 become -10 and
    // 20.
    const int64_t w = b.Width(), h = b.Height();
    cell.bbox = Rect{SaturateToInt32(b.x0 - w), SaturateToInt32(b.y0 - h), SaturateToInt32(b.x1 + w),
                     SaturateToInt32(b.y1 + h)};
    lib.flags |= Library::kInfoModified;
}

bool ValidText(const std::string& text)
{
    // A valid text is non-empty and holds no CR or LF.
    return !text.empty() && text.find_first_of("\r\n") == std::string::npos;
}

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
            box.Enclose(cell->TextsBbox());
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
    // Boxes are settled first, since RewriteCells skips cells whose box is not valid.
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
    // Parents are written only when the hierarchy has one entry per cell.
    if ((lib.flags & Library::kParentsModified) && lib.hierarchy.size() == lib.cells.size()) lib.WriteParents();
}

}  // namespace Edit
