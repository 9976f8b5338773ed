/*
 * Carries out the editing commands on a library's cells: transforms of the edit ring, polygon,
 * text and instance edits, layer booleans, cell creation and deletion, recalculation and saving.
 * Edits such as Insert, InsertText, Merge and AddRings first load the cell when its data is only
 * on file. They then change its layers and set the cell's kModified and the library's change
 * flags, which Save reads to decide what to rewrite. Layer booleans take the polygons out as
 * rings, work on a copy and put back either the result or, on an exception, the original rings.
 * Instance edits first record the traversal path as Levels and later find each tree item again by
 * its instance and box.
 */
#include "commands/Edit.h"

#include <cmath>
#include <vector>

#include "foundation/Error.h"
#include "geometry/Boolean.h"
#include "geometry/Circle.h"
#include "geometry/Path.h"
#include "store/DBPolygon.h"

namespace Edit {

namespace {

// Visits the vertices in list order along head/next and stores whatever f leaves in x and y; an
// empty ring is left as it is.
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
        // The sum is taken in 64 bits and clamped, so x = 2147483600 becomes 2147483647 instead of
        // wrapping.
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
        // Only the mirrored coordinate changes; the other passes through.
        v = SaturateToInt32(axis - v);
    });
}

void Rotate(PointList& ring)
{
    if (!ring.head) return;
    // The first vertex is the pivot and stays fixed; each offset (dx, dy) becomes (-dy, dx), so
    // with the pivot at (0,0) the point (10,0) goes to (0,10).
    const int64_t cx = ring.head->x, cy = ring.head->y;
    ForEachVertex(ring, [&](int& x, int& y) {
        const int64_t dx = x - cx, dy = y - cy;
        x = SaturateToInt32(cx - dy);
        y = SaturateToInt32(cy + dx);
    });
}

void Snap(PointList& ring, int grid)
{
    ring.Snapping(grid);
}

void Size(PointList& ring, int amount)
{
    if (!ring.head) return;
    // The ring is united before sizing, and the sized outlines are united again because grown
    // pieces can overlap. Each intermediate list is cleared as soon as it has been read, and the
    // input ring is emptied until the result is appended.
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
    // Nothing is read for a cell already loaded, one marked modified (its memory copy is kept),
    // one without a data file, or one whose record range is empty.
    if (Library::Loaded(&cell) || (cell.flags & Cell::kModified) || cell.dataFile <= 0 ||
        cell.dataOffset >= cell.endOffset)
        return;
    lib.ReadCell(&cell, true);
}

namespace {

// Adds the rings back into the layer, indexed when it was; sets the marks.
void PutBack(Library& lib, Cell& cell, int key, PointList& rings, bool index)
{
    // Only a return of 2 also marks the info and the boxes for recalculation; every call sets the
    // data marks.
    if (cell.AddPolygons(rings, key, index) == 2)
        lib.flags |= Library::kInfoModified | Library::kBboxNeedsRecalculation;
    // The rings are cleared in every case, so the caller's list ends up consumed.
    rings.Clear();
    cell.flags |= Cell::kModified;
    lib.flags |= Library::kCellDataModified;
}

// Takes the layer's polygons out, all of them or those reaching into the
// area, as rings; whether the layer was indexed.
bool TakeOut(Cell& cell, int key, const Rect* area, PointList& taken)
{
    // With an area and an indexed layer, only the polygons reaching into the area leave through
    // the spatial index, and the layer stays indexed (true). Otherwise the whole compact list is
    // converted to rings, emptied and dropped together with its spatial layer (false).
    const auto indexed = cell.layers.find(key);
    if (area && indexed != cell.layers.end()) {
        CPgonList& shapes = cell.EditLayer(key);
        indexed->second.Remove(*area, shapes, taken, 0);
        if (!shapes.head) cell.compact.erase(key);
        return true;
    }
    CPgonList& shapes = cell.EditLayer(key);
    shapes.ConvertTo(taken);
    shapes.DeleteAll();
    cell.compact.erase(key);
    if (indexed != cell.layers.end()) cell.layers.erase(indexed);
    return false;
}

// Runs the boolean work on what was taken out; on an Error the taken rings
// go back unchanged.
template <class Work>
void Rework(Library& lib, Cell& cell, int key, PointList& taken, bool index, Work&& work)
{
    // Any exception, not only Error, puts the taken rings back and is rethrown; on success the
    // taken rings are discarded and the result goes in instead.
    PointList result;
    try {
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

void AddRings(Library& lib, Cell& cell, int key, PointList& rings)
{
    Load(lib, cell);
    PutBack(lib, cell, key, rings, true);
}

LayerResult Merge(Library& lib, Cell& cell, int key, const Rect* area)
{
    Load(lib, cell);
    // count is checked first because compact[key] on a missing key would create an empty entry.
    if (!cell.compact.count(key) || !cell.compact[key].head) return LayerResult::kNoLayer;
    PointList taken;
    // An invalid area counts as none, so the whole layer is merged.
    const bool index = TakeOut(cell, key, area && area->IsValid() ? area : nullptr, taken);
    // The result is indexed again when the cell is indexed, even though TakeOut removed the whole
    // layer and returned false.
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
    // Exactly four vertices with axis-parallel edges make the rectangle; anything else is refused
    // before the cell is loaded.
    if (rectangle.count != 4 || !rectangle.Manhattan()) return LayerResult::kNoRectangle;
    Load(lib, cell);
    if (!cell.compact.count(key) || !cell.compact[key].head) return LayerResult::kNoLayer;
    const Rect r = rectangle.GetBbox();
    // Cutting into the cell's border may shrink its box, so the library boxes are marked stale.
    if (r.Overlaps(cell.bbox)) lib.flags |= Library::kBboxNeedsRecalculation;
    // Indexing first gives the layer its tree, which the covered test and TakeOut's area path
    // need.
    if (!cell.Indexed()) cell.BuildDB();
    const auto indexed = cell.layers.find(key);
    // A rectangle (0,0)-(100,100) over a layer whose extent is (10,10)-(50,50) covers it, so the
    // layer is deleted without any boolean work.
    const bool covered =
        r.Contains(cell.bbox) || (indexed != cell.layers.end() && r.Contains(indexed->second.tree.extent));
    // The marks come before the branch so that both the deletion and the boolean path record the
    // change.
    cell.flags |= Cell::kModified;
    lib.flags |= Library::kCellDataModified;
    if (covered) {
        cell.EditLayer(key).DeleteAll();
        cell.compact.erase(key);
        cell.layers.erase(key);
        return LayerResult::kDone;
    }
    PointList taken;
    TakeOut(cell, key, &r, taken);
    // The result goes back indexed, since the cell was indexed above.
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

// Taking out an element that reaches the cell's border may shrink the
// cell: its box is then recalculated. One inside leaves the box as it is,
// and saving needs no walk over every cell of the library.
void MarkRemoved(Library& lib, const Cell& cell, const DSTNode* node)
{
    const Rect box{node->x1, node->y1, node->x2, node->y2};
    // A touching side counts: with the cell at x 0..100, an element at x 0..20 triggers
    // recalculation, one at 10..20 does not.
    if (box.x0 <= cell.bbox.x0 || box.y0 <= cell.bbox.y0 || box.x1 >= cell.bbox.x1 || box.y1 >= cell.bbox.y1)
        lib.flags |= Library::kBboxNeedsRecalculation;
}

bool Closed(const PointList& ring)
{
    // An open polyline has an end without a succ or pred link; Insert rejects an empty ring before
    // this test.
    for (const PointNode* n = ring.head; n; n = n->next)
        if (!n->succ || !n->pred) return false;
    return true;
}

}  // namespace

InsertResult Insert(Library& lib, Cell& opened, const Selection* selected, PointList& edit, int key)
{
    if (!edit.head) return InsertResult::kEmpty;
    if (!Closed(edit)) return InsertResult::kNotConnected;
    // Refused before the selected element is taken out.
    if (edit.count > int(DBPolygon::kMaxVertices)) throw Error("Number of points exceeded limit", "DB", 0);
    // The element is written into the cell that held the selected element, or else into the opened
    // cell.
    Cell& target = selected ? *selected->holder : opened;
    Load(lib, target);
    // The selected node and layers.at below live in the spatial layers, so a cell with content is
    // indexed first; an empty cell stays unindexed.
    if (!target.Indexed() && (!target.compact.empty() || target.texts.head)) target.BuildDB();
    DNode* text = nullptr;
    if (selected) {
        // The border test reads the node's box, so it runs before the node is removed.
        MarkRemoved(lib, target, selected->node);
        if (Layer::IsText(selected->node)) {
            // The record stays; only its place changes.
            text = static_cast<DNode*>(selected->node->payload);
            target.layers.at(selected->key).tree.Delete(selected->node);
        } else {
            target.RemoveElement(selected->key, selected->node);
        }
        // The edit ring is in opened-cell coordinates; the reversed placement takes it into the
        // holding cell's coordinates.
        Trans back = selected->trans;
        back.Reverse();
        Cell::TransformRings(edit, back);
    }
    edit.Legalize();
    const Rect box = edit.GetBbox();
    // A text is placed at the box's x0 and y1; both calls report whether the cell's box grew.
    const bool grew = text ? target.PlaceText(text, key, box.x0, box.y1) : target.InsertPolygon(edit, key);
    edit.Clear();
    if (grew) lib.flags |= Library::kInfoModified | Library::kBboxNeedsRecalculation;
    target.flags |= Cell::kModified;
    lib.flags |= Library::kCellDataModified;
    return InsertResult::kDone;
}

void Delete(Library& lib, const Selection& selected)
{
    // The node's box is read for the border test before RemoveElement takes the node out.
    MarkRemoved(lib, *selected.holder, selected.node);
    selected.holder->RemoveElement(selected.key, selected.node);
    lib.flags |= Library::kCellDataModified;
}

bool FindElement(Traversal& traversal, bool begin, PointList& ring, int& key, bool& text)
{
    // The ring is emptied first, so a finished walk leaves it empty.
    ring.Clear();
    Trans itemTrans;
    for (DSTNode* item = begin ? traversal.Begin(itemTrans, key) : traversal.Next(itemTrans, key); item;
         item = traversal.Next(itemTrans, key)) {
        text = Layer::IsText(item);
        if (text) {
            Point at{item->x1, item->y1};
            itemTrans.Apply(at.x, at.y);
            ring.Insert(Text::Box(at.x, at.y), 0);
            ring.polygons = 1;
            return true;
        }
        Cell::PlacedRing(static_cast<const LocNode*>(item->payload), ring);
        // Only a polygon of which something lies under the pointer is taken.
        PointList clipped;
        ring.Copy(clipped);
        // The clip test runs in the holding cell's coordinates, against the window of the front
        // stack entry, before the ring is transformed.
        clipped.Chop(traversal.stack.front().window, 1);
        const bool under = clipped.head != nullptr;
        clipped.Clear();
        if (!under) {
            ring.Clear();
            continue;
        }
        // Only a hit is transformed into opened-cell coordinates.
        Cell::TransformRings(ring, itemTrans);
        ring.Legalize();
        return true;
    }
    return false;
}

Selection Selected(const Traversal& traversal)
{
    Selection s;
    // Without a stack or a current node, the selection keeps its null holder.
    if (traversal.stack.empty() || !traversal.node) return s;
    // The front entry is the level that holds the element: its cell, node, layer key and
    // placement.
    const TraverseNode& top = traversal.stack.front();
    s.holder = top.cell;
    s.node = top.node;
    s.key = top.layer->first;
    s.trans = top.trans;
    return s;
}

bool MakePath(PointList& lines, int halfWidth, bool extend)
{
    lines.CompressPartial();
    // The polyline from its open end, in the order it was drawn.
    PointNode* start = lines.head ? PointList::ChainStart(lines.head, lines.count) : nullptr;
    Path path;
    // Follows succ from the open end and stops at the end of the chain, or on coming back to the
    // start when the chain is closed.
    for (PointNode* n = start; n; n = n->succ) {
        path.points.push_back({n->x, n->y});
        if (n->succ == start) break;
    }
    // A half width of 5 gives a width of 10; doubling is done in 64 bits and clamped.
    path.width = SaturateToInt32(2 * int64_t(halfWidth));
    path.type = extend ? Path::kHalfWidth : Path::kFlush;
    PointList outline;
    // On a failed conversion the drawn lines are not replaced.
    if (!path.Convert(outline)) return false;
    lines.Clear();
    lines.Append(outline);
    return true;
}

void MakeCircle(PointList& line, int points, int innerRadius, int start, int end)
{
    // Only a line of exactly two points becomes a circle.
    if (line.count != 2) return;
    // Both the requested and the rounded count are checked before anything is built.
    if (points > int(DBPolygon::kMaxVertices) || Circle::RoundCount(points) > int(DBPolygon::kMaxVertices))
        throw Error("Number of points exceeded limit", "DB", 0);
    PointNode* first = PointList::ChainStart(line.head, line.count);
    // Without a succ link, the second point is taken as the other end of the two-node list.
    PointNode* second = first->succ ? first->succ : (first == line.head ? line.tail : line.head);
    const Point centre{first->x, first->y};
    const double dx = double(second->x) - first->x, dy = double(second->y) - first->y;
    // The radius is the rounded distance: points (0,0) and (3,4) give 5.
    Circle outer(centre, RoundToInt32(std::sqrt(dx * dx + dy * dy)), points);
    outer.Construct();
    // Indices outside the circle's count name the same points modulo it.
    const auto reduce = [&](int index) { return ((index % outer.count) + outer.count) % outer.count; };
    PointList ring;
    if (innerRadius != 0) {
        Circle inner(centre, innerRadius, points);
        inner.Construct();
        ring.CreateRing(outer, inner, reduce(start), reduce(end));
    } else {
        ring.ConvertFrom(outer, reduce(start), reduce(end));
    }
    line.Clear();
    line.Append(ring);
}

bool InsertText(Library& lib, Cell& cell, int key, Point at, const std::string& text)
{
    // The string is checked before the cell is loaded, so a refused text changes nothing.
    if (!ValidText(text)) return false;
    Load(lib, cell);
    const int index = lib.TextIndex(text);
    const bool indexed = cell.Indexed();
    const Rect before = cell.bbox;
    DNode* node = cell.AddText(at.x, at.y, key, index);
    // The text goes into the spatial layer only when the cell was indexed, so an unindexed cell
    // stays unindexed.
    if (indexed) cell.PlaceText(node, key, at.x, at.y);
    // AddText may grow the cell's box; only growth past the previous box marks the info and the
    // boxes.
    if (!before.Contains(cell.bbox)) lib.flags |= Library::kInfoModified | Library::kBboxNeedsRecalculation;
    cell.flags |= Cell::kModified;
    lib.flags |= Library::kCellDataModified;
    return true;
}

const std::string& TextOf(const Library& lib, const Selection& selected)
{
    // The selection must be a text: its payload is read as a DNode holding a Text.
    const auto* node = static_cast<const DNode*>(selected.node->payload);
    return lib.TextOf(static_cast<const Text*>(node->data)->index);
}

bool ReplaceText(Library& lib, const Selection& selected, const std::string& text)
{
    // Only the text's string index changes; its position and its tree item stay.
    if (!ValidText(text) || !selected.node || !Layer::IsText(selected.node)) return false;
    auto* node = static_cast<DNode*>(selected.node->payload);
    static_cast<Text*>(node->data)->index = lib.TextIndex(text);
    selected.holder->flags |= Cell::kModified;
    lib.flags |= Library::kCellDataModified;
    return true;
}

namespace {

Cell* ChildOf(const Library& lib, const SRef& instance)
{
    const size_t id = size_t(instance.ChildId());
    // An id past the table gives null, and so does a slot emptied by DeleteCell.
    return id < lib.cells.size() ? lib.cells[id] : nullptr;
}

// Whether the cell is the wanted one or holds it at any depth. Cells not
// in memory are read for their instances and released again: a cell
// holding only its instances would pass for loaded.
bool Holds(Library& lib, Cell* cell, const Cell* wanted)
{
    // The search works depth first with an explicit stack; seen, indexed by child id, lets each
    // child be queued once, so shared subcells are visited once.
    std::vector<Cell*> pending{cell}, readHere;
    std::vector<bool> seen(lib.cells.size(), false);
    bool found = false;
    while (!pending.empty() && !found) {
        Cell* c = pending.back();
        pending.pop_back();
        // found ends the loop as soon as the wanted cell is popped.
        found = c == wanted;
        if (!Library::Loaded(c) && !(c->flags & Cell::kModified) && c->dataFile > 0) {
            readHere.push_back(c);
            lib.ReadCellH(c);
        }
        const auto it = c->layers.find(kInstanceLayerKey);
        if (it == c->layers.end()) continue;
        for (DSTNode* n = it->second.tree.Begin(); n; n = n->Next()) {
            if (!n->IsData() || !n->payload) continue;
            const auto* instance = static_cast<const SRef*>(n->payload);
            Cell* child = ChildOf(lib, *instance);
            if (child && !seen[size_t(instance->ChildId())]) {
                seen[size_t(instance->ChildId())] = true;
                pending.push_back(child);
            }
        }
    }
    // Cells read for the search are released even when the search ended early.
    for (Cell* c : readHere) c->RemoveLayers();
    return found;
}

SRef* CopyPlacement(const SRef& placement)
{
    // An array placement is copied as ARef so that its array fields survive.
    if (placement.IsArray()) return new ARef(static_cast<const ARef&>(placement));
    return new SRef(placement);
}

// Indexes the instance in the parent, whose box grows to hold it.
DSTNode* PlaceInstance(Library& lib, Cell& parent, SRef* instance)
{
    // The child must exist: its box, through the placement, gives the item's box.
    const Rect box = instance->GetBbox(ChildOf(lib, *instance)->bbox);
    if (!parent.bbox.Contains(box)) {
        parent.bbox.Enclose(box);
        lib.flags |= Library::kInfoModified | Library::kBboxNeedsRecalculation;
    }
    const BoxData item{box.x0, box.y0, box.x1, box.y1, instance};
    return parent.InstanceLayer().tree.Insert(&item);
}

void MarkInstancesChanged(Library& lib, Cell& parent)
{
    // Clears kNoInstances and sets kModified in one step; kParentsModified makes Save write the
    // parents file.
    parent.flags = uint16_t((parent.flags & ~Cell::kNoInstances) | Cell::kModified);
    lib.flags |= Library::kCellDataModified | Library::kParentsModified;
}

// A level of the hierarchy path: its instance and the box its item has,
// taken before a deletion moves the nodes.
struct Level {
    TraverseNode* entry;
    SRef* instance;
    Rect box;
};

std::vector<Level> Remember(std::list<TraverseNode>& stack, std::list<TraverseNode>::iterator from)
{
    std::vector<Level> levels;
    // Walks from the entry to the end of the stack and keeps each entry that stands on a data node
    // with a payload in a cell holding instances.
    for (auto entry = from; entry != stack.end(); ++entry)
        if (entry->node && entry->node->IsData() && entry->node->payload &&
            entry->cell->layers.count(kInstanceLayerKey))
            levels.push_back({&*entry, static_cast<SRef*>(entry->node->payload),
                              Rect{entry->node->x1, entry->node->y1, entry->node->x2, entry->node->y2}});
    return levels;
}

// Takes the level's instance item out of its parent's tree; the placement
// object stays with the caller.
SRef* Unindex(Library& lib, const Level& level)
{
    Cell& parent = *level.entry->cell;
    DSTree& tree = parent.layers.at(kInstanceLayerKey).tree;
    // The item is looked up by instance and recorded box because the stored node may be stale;
    // when it is not found nothing is deleted, and the entry's node is cleared either way.
    if (DSTNode* n = tree.Find(level.instance, level.box)) {
        MarkRemoved(lib, parent, n);
        tree.Delete(n);
    }
    level.entry->node = nullptr;
    return level.instance;
}

}  // namespace

PlaceResult InsertInstance(Library& lib, Cell& parent, const SRef& placement)
{
    Cell* child = ChildOf(lib, placement);
    if (!child || !child->bbox.IsValid()) return PlaceResult::kEmptyCell;
    Load(lib, parent);
    if (Holds(lib, child, &parent)) return PlaceResult::kRecursive;
    PlaceInstance(lib, parent, CopyPlacement(placement));
    MarkInstancesChanged(lib, parent);
    return PlaceResult::kDone;
}

void DeleteInstance(Library& lib, std::list<TraverseNode>& stack, std::list<TraverseNode>::iterator entry)
{
    const std::vector<Level> levels = Remember(stack, entry);
    // Nothing happens unless the entry itself is the first recorded level.
    if (levels.empty() || levels.front().entry != &*entry) return;
    Layer& layer = entry->cell->layers.at(kInstanceLayerKey);
    // Unindex leaves the placement with the caller, so it is freed here.
    delete Unindex(lib, levels.front());
    // An instance layer left empty is removed.
    if (layer.tree.Empty()) entry->cell->layers.erase(kInstanceLayerKey);
    MarkInstancesChanged(lib, *entry->cell);
}

namespace {

// Boxes every level's instance from its child's box again, from the lowest
// level up, each parent grown to hold it.
void Rebox(Library& lib, const std::vector<Level>& levels)
{
    for (const Level& level : levels) {
        const Cell* child = ChildOf(lib, *level.instance);
        if (!child || !child->bbox.IsValid()) continue;
        const Rect box = level.instance->GetBbox(child->bbox);
        Cell& parent = *level.entry->cell;
        DSTree& tree = parent.layers.at(kInstanceLayerKey).tree;
        DSTNode* n = tree.Find(level.instance, level.box);
        // With an unchanged box the item stays and the entry just gets its current node back.
        if (n && box == level.box) {
            level.entry->node = n;
            continue;
        }
        if (n) tree.Delete(n);
        level.entry->node = PlaceInstance(lib, parent, level.instance);
        parent.flags |= Cell::kModified;
        lib.flags |= Library::kCellDataModified | Library::kInfoModified;
    }
}

// Puts the changed placement back into its parent, and the levels above
// in order when the parent grew.
void Reindex(Library& lib, TraverseNode& entry, SRef* instance, const std::vector<Level>& above)
{
    const Rect before = entry.cell->bbox;
    entry.node = PlaceInstance(lib, *entry.cell, instance);
    MarkInstancesChanged(lib, *entry.cell);
    // The levels above are re-boxed only when the parent's box grew.
    if (!before.Contains(entry.cell->bbox)) Rebox(lib, above);
}

}  // namespace

PlaceResult ReplaceInstance(Library& lib, std::list<TraverseNode>& stack, std::list<TraverseNode>::iterator entry,
                            int cellId)
{
    // Reading cells to look for a cycle may move the nodes: the path is
    // taken first and found again by its instances.
    std::vector<Level> levels = Remember(stack, entry);
    if (levels.empty() || levels.front().entry != &*entry) return PlaceResult::kDone;
    SRef* instance = levels.front().instance;
    // Choosing the cell already placed changes nothing.
    if (cellId == instance->ChildId()) return PlaceResult::kDone;
    Cell* child = size_t(cellId) < lib.cells.size() ? lib.cells[size_t(cellId)] : nullptr;
    if (!child || !child->bbox.IsValid()) return PlaceResult::kEmptyCell;
    // The new child must not hold the cell the instance sits in.
    if (Holds(lib, child, entry->cell)) return PlaceResult::kRecursive;
    Unindex(lib, levels.front());
    // The array mark bit is kept and only the cell id is replaced.
    instance->cell = (instance->cell & SRef::kArrayMark) | cellId;
    levels.erase(levels.begin());
    Reindex(lib, *entry, instance, levels);
    return PlaceResult::kDone;
}

void ModifyInstance(Library& lib, std::list<TraverseNode>& stack, std::list<TraverseNode>::iterator entry,
                    const SRef& placement)
{
    std::vector<Level> levels = Remember(stack, entry);
    if (levels.empty() || levels.front().entry != &*entry) return;
    SRef* instance = Unindex(lib, levels.front());
    levels.erase(levels.begin());
    const Trans& t = placement;
    // An array placement becomes a new ARef with the old cell id plus the array mark. A single
    // placement overwrites only the Trans part, so an existing ARef keeps its array fields.
    if (placement.IsArray()) {
        auto* array = new ARef(static_cast<const ARef&>(placement));
        array->cell = instance->cell | SRef::kArrayMark;
        delete instance;
        instance = array;
    } else {
        static_cast<Trans&>(*instance) = t;
    }
    Reindex(lib, *entry, instance, levels);
}

void UpdatePathBbox(Library& lib, std::list<TraverseNode>& stack, std::list<TraverseNode>::iterator from)
{
    Rebox(lib, Remember(stack, from));
}

int CreateCell(Library& lib, const std::string& name)
{
    // An existing name gives -1 and nothing is created.
    if (lib.CellId(name) >= 0) return -1;
    const int id = lib.CreateCell(name.c_str());
    lib.cells[size_t(id)]->flags |= Cell::kModified;
    lib.flags |= Library::kCellDataModified | Library::kBboxNeedsRecalculation | Library::kInfoModified |
                 Library::kNamesModified;
    // mapRecords doubles when too short, and reaches at least id + 1: size 4 with id 4 becomes 8.
    if (size_t(id) >= lib.mapRecords.size()) lib.mapRecords.resize(std::max(2 * lib.mapRecords.size(), size_t(id) + 1));
    return id;
}

void DeleteCell(Library& lib, int id)
{
    if (id < 0 || size_t(id) >= lib.cells.size() || !lib.cells[size_t(id)]) return;
    Cell* cell = lib.cells[size_t(id)];
    if (cell->name) lib.cellNames.erase(*cell->name);
    // The slot is nulled rather than removed, so the ids of other cells stay valid.
    lib.cells[size_t(id)] = nullptr;
    std::erase(lib.roots, id);
    delete cell;
    lib.flags |= Library::kInfoModified | Library::kNamesModified | Library::kBboxNeedsRecalculation;
}

void IncrementCell(Library& lib, Cell& cell)
{
    if (!cell.bbox.IsValid()) return;
    const Rect b = cell.bbox;
    const int64_t w = b.Width(), h = b.Height();
    // A box from 0..10 by 0..20 becomes -10..20 by -20..40; each side is clamped to 32 bits.
    cell.bbox = Rect{SaturateToInt32(b.x0 - w), SaturateToInt32(b.y0 - h), SaturateToInt32(b.x1 + w),
                     SaturateToInt32(b.y1 + h)};
    lib.flags |= Library::kInfoModified;
}

bool ValidText(const std::string& text)
{
    // Refused: "" and "a\nb".
    return !text.empty() && text.find_first_of("\r\n") == std::string::npos;
}

void Recalculate(Library& lib)
{
    std::vector<Cell*> loadedHere;
    for (Cell* cell : lib.cells) {
        // Cells without a valid box are skipped entirely.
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
    // The flag is cleared last, so an exception above leaves the recalculation pending.
    lib.flags &= ~Library::kBboxNeedsRecalculation;
}

void Save(Library& lib)
{
    // Boxes are recalculated first because WriteInfo stores them.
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
    // Parents are written only when the hierarchy table matches the cell table in size.
    if ((lib.flags & Library::kParentsModified) && lib.hierarchy.size() == lib.cells.size()) lib.WriteParents();
}

}  // namespace Edit
