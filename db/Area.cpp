/*
 * Walks a Library's cell hierarchy with explicit stacks. Flatten collects each cell's rings per
 * layer key, moved by the composed transforms, down to a depth limit; MarkCells marks every cell
 * reached under an area and widens the rect it was marked over; VisitLoaded reports one cell's
 * shapes, texts and instances over an area. Children are found by window search of the instance
 * layer, and a cell met again on the current path makes RefuseRecursion throw. Cells wholly inside
 * the area are read from compact storage, others through the spatial index.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "db/Library.h"
#include "db/Traversal.h"
#include "foundation/Error.h"

namespace {

// An empty key set selects every key.
bool Wanted(const std::set<int>& keys, int key)
{
    return keys.empty() || keys.count(key);
}

// The elements of an instance whose child box reaches the area: an SRef's
// own placement, or the array elements (columns outer, rows inner).
template <class F>
void ForElements(const SRef* instance, const Rect& childBox, const Rect& area, F f)
{
    // A single instance is passed without an overlap test and f's result is ignored; for an array,
    // ElementRange narrows the columns and rows, each element's moved box is tested, and f
    // returning false ends the walk.
    if (!instance->IsArray()) {
        f(Trans(*instance), -1, -1);
        return;
    }
    const auto* array = static_cast<const ARef*>(instance);
    int c0, c1, r0, r1;
    if (!array->ElementRange(childBox, area, c0, c1, r0, r1)) return;
    for (int i = c0; i <= c1; ++i) {
        for (int j = r0; j <= r1; ++j) {
            const Trans e = array->Element(i, j);
            Rect box = childBox;
            e.Apply(box);
            if (box.Overlaps(area) && !f(e, i, j)) return;
        }
    }
}

// Calls f(instance, child id, child) for every instance the window search of
// the cell's instance layer finds over the area whose child has a box.
template <class F>
void ForPlacedChildren(const Library& lib, Cell* cell, const Rect& area, F f)
{
    const auto it = cell->layers.find(kInstanceLayerKey);
    if (it == cell->layers.end() || it->second.tree.count == 0) return;
    for (DSTNode* n = it->second.tree.Begin(area); n; n = n->Next(area)) {
        const auto* instance = static_cast<const SRef*>(n->payload);
        // Items whose payload was nulled, as Layer::RemoveRefDB does, or whose child id is out of
        // range are skipped, and so are children without a valid bbox.
        if (!instance || size_t(instance->ChildId()) >= lib.cells.size()) continue;
        Cell* child = lib.cells[size_t(instance->ChildId())];
        if (child && child->bbox.IsValid()) f(instance, instance->ChildId(), child);
    }
}

// Meeting a cell of the path again is a cycle.
void RefuseIfOnPath(const std::vector<const Cell*>& path, const Cell* cell)
{
    if (std::find(path.begin(), path.end(), cell) != path.end()) cell->RefuseRecursion();
}

// Keeps the path of an explicit-stack walk: the frame at depth sits below the
// cells on the path.
void EnterPath(std::vector<const Cell*>& path, size_t depth, const Cell* cell)
{
    // Trimming to depth drops cells of branches already finished. Example: path A, B, C and a
    // frame of depth 1 for X leave A, check X against it, then give A, X.
    path.resize(depth);
    RefuseIfOnPath(path, cell);
    path.push_back(cell);
}

}  // namespace

void Library::Flatten(Cell* start, const Rect& startArea, const Trans& startTrans, const std::set<int>& keys,
                      LayerList& out, int clean, size_t levels)
{
    Flatten(
        start, startArea, startTrans, keys, [&](int key, PointList& rings) { out[key].Append(rings); }, clean, levels);
}

void Library::Flatten(Cell* start, const Rect& startArea, const Trans& startTrans, const std::set<int>& keys,
                      const std::function<void(int key, PointList& rings)>& take, int clean, size_t levels)
{
    struct Frame {
        Cell* cell;
        Rect area;
        Trans trans;
        size_t depth;
    };
    // An explicit stack keeps deep hierarchies off the call stack; the path
    // of the frame being read tells a cycle.
    std::vector<Frame> stack{{start, startArea, startTrans, 0}};
    std::vector<const Cell*> visiting;
    while (!stack.empty()) {
        // Copied, because pop_back ends the stored frame.
        const Frame f = stack.back();
        stack.pop_back();
        EnterPath(visiting, f.depth, f.cell);
        Cell* cell = f.cell;
        Need(cell);  // no search node is held between frames

        if (f.area.Contains(cell->bbox)) {
            // Wholly inside: straight from the stored shapes, each decoded once
            // and moved by the difference of the transformed locations.
            for (auto& [key, shapes] : cell->compact) {
                if (!Wanted(keys, key)) continue;
                PointList collected;
                for (CPgonNode* shape = shapes.head; shape; shape = shape->next) {
                    const LocNode* first = shape->locations.head;
                    if (!first) continue;
                    PointList kept;
                    Cell::PlacedRing(first, kept);
                    Cell::TransformRings(kept, f.trans);
                    // px and py hold the previous location, transformed. Example: locations (0,0)
                    // and (5,0) under a shift by (10,0) become (10,0) and (15,0), so the kept ring
                    // moves by (5,0).
                    int px = first->x, py = first->y;
                    f.trans.Apply(px, py);
                    // Each placement is copied out before the ring is moved on to the next.
                    kept.Copy(collected, kept.head);
                    for (const LocNode* l = first->next; l; l = l->next) {
                        int x = l->x, y = l->y;
                        f.trans.Apply(x, y);
                        for (PointNode* v = kept.head; v; v = v->next) {
                            v->x = WrappedAdd(v->x, WrappedDelta(x, px));
                            v->y = WrappedAdd(v->y, WrappedDelta(y, py));
                        }
                        px = x;
                        py = y;
                        kept.Copy(collected, kept.head);
                    }
                    kept.Clear();
                }
                if (collected.head) take(key, collected);
                collected.Clear();
            }
        } else {
            // A cell only partly inside is read through its spatial index, built on first need;
            // rings are clipped to the area in the cell's own coordinates, then transformed.
            if (!cell->Indexed()) cell->BuildDB();
            for (auto& [key, layer] : cell->layers) {
                // Relies on layers coming in key order, so the instance layer and any key above it
                // end the ordinary layers.
                if (key >= kInstanceLayerKey) break;
                if (layer.tree.count == 0 || !Wanted(keys, key)) continue;
                PointList collected;
                if (layer.ConvertLayer(f.area, collected, 0, clean) > 0) {
                    Cell::TransformRings(collected, f.trans);
                    take(key, collected);
                }
                collected.Clear();
            }
        }

        // levels caps the depth: with 0 only the start cell's own shapes are read.
        if (f.depth >= levels) continue;
        std::vector<Frame> children;
        ForPlacedChildren(*this, cell, f.area, [&](const SRef* instance, int, Cell* child) {
            // Refused before its elements are laid out: an array of a cell
            // inside itself would queue every element first.
            RefuseIfOnPath(visiting, child);
            ForElements(instance, child->bbox, f.area, [&](const Trans& e, int, int) {
                Trans composed = e;
                composed.Compose(f.trans);
                // The child is searched over the area as e.Unplaced gives it, and its shapes get e
                // followed by the parent's transform.
                children.push_back({child, e.Unplaced(f.area), composed, f.depth + 1});
                return true;
            });
        });
        // Depth first, in search order: the first child is read next.
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
}

void Library::MarkCells(int startId, const Rect& startArea)
{
    struct Frame {
        int id;
        Rect area;
        size_t depth;
    };
    std::vector<Frame> stack{{startId, startArea, 0}};
    std::vector<const Cell*> visiting;
    while (!stack.empty()) {
        const Frame f = stack.back();
        stack.pop_back();
        Cell* cell = cells[size_t(f.id)];
        EnterPath(visiting, f.depth, cell);
        HCell& h = hierarchy[size_t(f.id)];
        // A cell reached again is skipped when its marked rect already holds the area; otherwise
        // the rect grows to cover both and the whole new area is searched for children again.
        if (cell->flags & Cell::kMarked) {
            if (h.marked.Contains(f.area)) continue;
            h.marked.Enclose(f.area.x0, f.area.y0);
            h.marked.Enclose(f.area.x1, f.area.y1);
        } else {
            // On the first visit the cell is read if not loaded and its marked rect starts at the
            // area.
            if (!Loaded(cell)) ReadCell(cell, true);
            cell->flags |= Cell::kMarked;
            h.marked = f.area;
        }
        std::vector<Frame> children;
        ForPlacedChildren(*this, cell, f.area, [&](const SRef* instance, int child, const Cell* c) {
            if (!instance->IsArray()) {
                children.push_back({child, instance->Unplaced(f.area), f.depth + 1});
                return;
            }
            // Counting stops at two reached elements: one gives that element's area, two or more
            // mark the child over its whole bbox, and none queues nothing.
            int reached = 0;
            Trans only;
            ForElements(instance, c->bbox, f.area, [&](const Trans& e, int, int) {
                only = e;
                return ++reached < 2;
            });
            if (reached == 1) children.push_back({child, only.Unplaced(f.area), f.depth + 1});
            if (reached >= 2) children.push_back({child, c->bbox, f.depth + 1});
        });
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
}

void Library::VisitLoaded(Cell* cell, const Rect& area, const std::set<int>& layers, const CellVisitor& visitor)
{
    std::vector<Point> locations;
    // A cell wholly inside reports each compact shape once with all its locations; otherwise each
    // index item is reported with its one location.
    if (area.Contains(cell->bbox)) {
        for (auto& [key, shapes] : cell->compact) {
            if (!Wanted(layers, key)) continue;
            for (const CPgonNode* s = shapes.head; s; s = s->next) {
                locations.clear();
                for (const LocNode* l = s->locations.head; l; l = l->next) locations.push_back({l->x, l->y});
                visitor.shape(key, *s->polygon, locations);
            }
        }
        for (const DNode* n = cell->texts.head; n; n = n->next) {
            const Text* t = static_cast<const Text*>(n->data);
            if (Wanted(layers, t->key)) visitor.text(*t);
        }
    } else {
        for (auto& [key, layer] : cell->layers) {
            if (key >= kInstanceLayerKey || !Wanted(layers, key)) continue;
            for (DSTNode* item = layer.tree.Begin(area); item; item = item->Next(area)) {
                if (Layer::IsText(item)) {
                    // A text item's payload is the text's DNode, whose data is the Text.
                    visitor.text(*static_cast<const Text*>(static_cast<const DNode*>(item->payload)->data));
                    continue;
                }
                const LocNode* l = static_cast<const LocNode*>(item->payload);
                if (!area.Contains(Cell::PlacedBox(l))) {
                    // Written whole, but only when some of it lies inside.
                    PointList clipped;
                    Cell::PlacedRing(l, clipped);
                    clipped.Chop(area, 0);
                    // The clipped ring is thrown away; it only tells whether any part lies inside.
                    const bool empty = clipped.head == nullptr;
                    clipped.Clear();
                    if (empty) continue;
                }
                locations.assign(1, Point{l->x, l->y});
                visitor.shape(key, *l->owner->polygon, locations);
            }
        }
    }
    ForPlacedChildren(*this, cell, area, [&](const SRef* placement, int, const Cell* child) {
        if (!placement->IsArray()) {
            visitor.instance(*placement);
            return;
        }
        // Restrict keeps the elements reaching the area, and the array is skipped when none do; a
        // single remaining element is reported as a plain SRef.
        ARef reduced = *static_cast<const ARef*>(placement);
        if (!reduced.Restrict(child->bbox, area)) return;
        if (reduced.columns == 1 && reduced.rows == 1)
            visitor.instance(SRef(reduced.ChildId(), reduced));
        else
            visitor.instance(reduced);
    });
}
