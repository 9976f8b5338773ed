/*
 * Walks a cell's hierarchy depth first with an explicit stack. Begin searches the current cell's
 * layers, pushing a layer entry for a geometry item, or descending into an instance through
 * TryElement, which pushes a placement entry and maps window and transformation into the child.
 * Next advances the top layer entry. Once that is exhausted, it unwinds placement entries,
 * restoring each parent's state and resuming with the next array element, instance or layer.
 * Remember and Refind locate the path again after tree nodes move.
 */
#include "db/Traversal.h"

#include <algorithm>
#include <string>

#include "foundation/Error.h"

void Traversal::Set(Library* lib, Cell* start, const Rect& area, const std::set<int>* layerKeys, int)
{
    library = lib;
    cell = start;
    window = area;
    layers = layerKeys;
}

void Traversal::Remember()
{
    keys.clear();
    for (TraverseNode& entry : stack) {
        // Nodes can move, so each entry notes what finds its item again: the node's payload, its
        // box and the key of its layer.
        entry.payload = entry.node ? entry.node->payload : nullptr;
        entry.box = entry.node ? Rect{entry.node->x1, entry.node->y1, entry.node->x2, entry.node->y2} : Rect{};
        keys.push_back(entry.layer->first);
    }
    remembered = DSTMoves();
}

bool Traversal::Refind()
{
    // Nothing moved since Remember, so the noted nodes still hold, and the walk goes on unless it
    // had already ended.
    if (remembered == DSTMoves() || stack.empty()) return !stack.empty();
    size_t i = 0;
    for (TraverseNode& entry : stack) {
        const auto it = i < keys.size() ? entry.cell->layers.find(keys[i]) : entry.cell->layers.end();
        ++i;
        entry.node = it == entry.cell->layers.end() ? nullptr : it->second.tree.Find(entry.payload, entry.box);
        // One lost entry ends the whole walk; with the stack cleared, Next returns null.
        if (!entry.node) {
            stack.clear();
            node = nullptr;
            return false;
        }
        entry.layer = it;
    }
    node = stack.front().node;
    remembered = DSTMoves();
    return true;
}

bool Traversal::Filtered(int key) const
{
    // The instance layer always passes, so children are still entered; a null or empty set passes
    // every layer.
    return key != kInstanceLayerKey && layers && !layers->empty() && !layers->count(LayerDatatypeOf(key));
}

void Traversal::Restore(const TraverseNode& entry)
{
    cell = entry.cell;
    window = entry.window;
    trans = entry.trans;
    node = entry.node;
}

DSTNode* Traversal::Begin(Trans& itemTrans, int& key)
{
    // The cell is read on first entry. Its layers are indexed when compact or text geometry exists
    // but no geometry layer does yet.
    if (!Library::Loaded(cell)) library->ReadCell(cell, true);
    const bool hasGeometry = !cell->compact.empty() || cell->texts.head;
    if (hasGeometry && (cell->layers.empty() || cell->layers.begin()->first == kInstanceLayerKey)) cell->BuildDB();
    return Begin(cell->layers.begin(), itemTrans, key);
}

DSTNode* Traversal::Begin(LayerPosition position, Trans& itemTrans, int& key)
{
    for (LayerPosition it = position; it != cell->layers.end(); ++it) {
        DSTree& tree = it->second.tree;
        if (tree.count == 0 || Filtered(it->first)) continue;
        if (it->first != kInstanceLayerKey) {
            DSTNode* item = tree.Begin(window);
            if (!item) continue;
            // The layer entry carries the current trans and window, with column -1, so Next
            // resumes this tree after the item.
            stack.push_front({trans, cell, window, it, item, -1, -1, nullptr, Rect{}});
            node = item;
            itemTrans = trans;
            key = it->first;
            return item;
        }
        for (DSTNode* item = tree.Begin(window); item; item = item->Next(window)) {
            node = item;
            if (CheckInst(it, itemTrans, key)) return node;
        }
    }
    return nullptr;
}

bool Traversal::TryElement(LayerPosition position, const Trans& element, int column, int row, Trans& itemTrans,
                           int& key)
{
    const auto* instance = static_cast<const SRef*>(node->payload);
    Cell* child = library->cells[size_t(instance->ChildId())];
    // A cell already on the path would be entered forever.
    bool onPath = child == cell;
    for (const TraverseNode& entry : stack) onPath = onPath || entry.cell == child;
    if (onPath) child->RefuseRecursion();

    // Pushed before window and trans change, so restoring this entry gives back the parent's
    // state.
    stack.push_front({trans, cell, window, position, node, column, row, nullptr, Rect{}});
    // The window goes into the child's coordinates through the element's inverse, and the element
    // is composed with trans, mapping the child into the start cell.
    Trans inverse = element;
    inverse.Reverse();
    inverse.Apply(window);
    Trans composed = element;
    composed.Compose(trans);
    trans = composed;
    cell = child;
    // With nothing found below, the parent's state is restored and the placement entry dropped.
    if (DSTNode* item = Begin(itemTrans, key)) {
        node = item;
        return true;
    }
    Restore(stack.front());
    stack.pop_front();
    return false;
}

// The elements of the current node's array from (column, row) on, in the
// order of entering: the rest of the column, then each following column.
bool Traversal::TryElementsFrom(LayerPosition position, int column, int row, Trans& itemTrans, int& key)
{
    const auto* array = static_cast<const ARef*>(node->payload);
    const Cell* child = library->cells[size_t(array->ChildId())];
    int c0, c1, r0, r1;
    // Resuming at column 2, row 3 with column range 0..4 and row range 1..5 visits rows 3..5 of
    // column 2, then rows 1..5 of columns 3 and 4.
    if (!array->ElementRange(child->bbox, window, c0, c1, r0, r1)) return false;
    for (int i = std::max(column, c0); i <= c1; ++i) {
        for (int j = i == column ? std::max(row, r0) : r0; j <= r1; ++j) {
            const Trans element = array->Element(i, j);
            Rect box = child->bbox;
            element.Apply(box);
            if (!box.Overlaps(window)) continue;
            if (TryElement(position, element, i, j, itemTrans, key)) return true;
        }
    }
    return false;
}

bool Traversal::CheckInst(LayerPosition position, Trans& itemTrans, int& key)
{
    const auto* instance = static_cast<const SRef*>(node->payload);
    if (!instance || size_t(instance->ChildId()) >= library->cells.size()) return false;
    const Cell* child = library->cells[size_t(instance->ChildId())];
    if (!child || !child->bbox.IsValid()) return false;
    // A single instance serves as its own element, noted with column and row -1.
    if (!instance->IsArray()) return TryElement(position, *instance, -1, -1, itemTrans, key);
    return TryElementsFrom(position, 0, 0, itemTrans, key);
}

DSTNode* Traversal::Next(Trans& itemTrans, int& key)
{
    if (stack.empty()) return nullptr;
    TraverseNode& top = stack.front();
    if (DSTNode* item = top.node->Next(top.window)) {
        top.node = item;
        node = item;
        itemTrans = top.trans;
        key = top.layer->first;
        return item;
    }
    // The same cell's later layers come next; cell still holds that cell here.
    const LayerPosition after = std::next(top.layer);
    stack.pop_front();
    if (DSTNode* item = Begin(after, itemTrans, key)) return item;
    while (!stack.empty()) {
        const TraverseNode entry = stack.front();
        stack.pop_front();
        Restore(entry);
        if (entry.column != -1) {
            const auto* array = static_cast<const ARef*>(node->payload);
            // Down the column first: with 3 rows, column 1 row 2 is followed by column 2 row 0.
            const int nextRow = entry.row + 1 < array->rows ? entry.row + 1 : 0;
            const int nextColumn = entry.row + 1 < array->rows ? entry.column : entry.column + 1;
            if (TryElementsFrom(entry.layer, nextColumn, nextRow, itemTrans, key)) return node;
            Restore(entry);
        }
        for (DSTNode* item = entry.node->Next(window); item; item = item->Next(window)) {
            node = item;
            if (CheckInst(entry.layer, itemTrans, key)) return node;
        }
        if (DSTNode* item = Begin(std::next(entry.layer), itemTrans, key)) return item;
    }
    return nullptr;
}

bool Traversal::FindPolygon(bool begin, Rect& box)
{
    Trans itemTrans;
    int key = 0;
    for (DSTNode* item = begin ? Begin(itemTrans, key) : Next(itemTrans, key); item; item = Next(itemTrans, key)) {
        if (Layer::IsText(item)) continue;
        PointList ring;
        Cell::PlacedRing(static_cast<const LocNode*>(item->payload), ring);
        const Rect& area = stack.front().window;
        // Only items reaching past the window are chopped; an empty ring had nothing inside and is
        // skipped.
        if (!area.Contains(Rect{item->x1, item->y1, item->x2, item->y2})) ring.Chop(area, 1);
        if (!ring.head) continue;
        box = ring.GetBbox();
        ring.Clear();
        // The box is taken in the item's cell, then mapped into the start cell.
        itemTrans.Apply(box);
        return true;
    }
    return false;
}
