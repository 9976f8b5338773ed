/*
 * Keeps a cell's geometry in two forms: compact per-key lists of shapes, each a DBPolygon with the
 * locations it is placed at, and per-key Layers whose DSTree items each point at one location or
 * one text node. Adding writes the compact form and, where an index exists, indexes the new item;
 * removal takes it out of both. BuildDB builds the index from compact shapes and texts, and
 * Indexed tells whether any non-instance layer exists. Layer::ConvertLayer and Layer::Remove read
 * rings out over an area.
 */
#include "db/Cell.h"

#include <vector>

#include "db/Instance.h"
#include "foundation/Error.h"

namespace {

bool IsBox(const DBPolygon* p)
{
    return p->header == DBPolygon::kSquareHeader || p->header == DBPolygon::kRectangleHeader;
}

bool Wanted(const std::set<int>& keys, int key)
{
    return keys.empty() || keys.count(key);
}

void Index(Layer& layer, LocNode* location)
{
    // An item's box is the shape's bbox moved to the location, and its payload the LocNode, so
    // removal finds the shape through owner.
    const Rect box = Cell::PlacedBox(location);
    const BoxData data{box.x0, box.y0, box.x1, box.y1, location};
    layer.tree.Insert(&data);
}

// Takes a placed polygon's location out of its shape, and the shape out of
// the list when that was its last location.
void RemoveLocation(CPgonList& shapes, LocNode* location)
{
    CPgonNode* shape = location->owner;
    shape->locations.Remove(location);
    if (shape->locations.count > 0) return;
    // The polygon is destroyed with its last location.
    DBPolygon::Destroy(shape->polygon);
    shape->polygon = nullptr;
    shapes.Remove(shape);
}

void IndexText(Layer& layer, DNode* node)
{
    const Text* t = static_cast<const Text*>(node->data);
    const BoxData data{t->x, t->y, t->x, t->y, node};
    layer.tree.Insert(&data);
}

}  // namespace

Rect Cell::PlacedBox(const LocNode* location)
{
    const Rect shape = location->owner->polygon->GetBbox();
    return Rect{WrappedAdd(shape.x0, location->x), WrappedAdd(shape.y0, location->y), WrappedAdd(shape.x1, location->x),
                WrappedAdd(shape.y1, location->y)};
}

Layer& Cell::SpatialLayer(int key)
{
    // Creates the key's layer on first use, constructed from the cell's bbox at that time.
    return layers.try_emplace(key, bbox).first->second;
}

void LayerList::Merge(LayerList& other)
{
    for (auto& [key, list] : other) (*this)[key].Append(list);
}

void LayerList::ClearAll()
{
    for (auto& [key, list] : *this) list.Clear();
    clear();
}

void Cell::AddPolygonPure(const Rect& box, int key, CPgonNode*& node)
{
    // Stores a box without indexing it, placed at its lower left corner. Example: (0,0)-(10,4)
    // gives a rectangle with data 10, 4 at location (0,0); a square keeps one length.
    if (!DBPolygon::Storable(box)) throw Error("Polygon too large", "DB", 0);
    bbox.Enclose(box);
    const int32_t w = WrappedDelta(box.x1, box.x0), h = WrappedDelta(box.y1, box.y0);
    auto* polygon = new DBPolygon(w == h ? DBPolygon::kSquareHeader : DBPolygon::kRectangleHeader);
    polygon->data.push_back(w);
    if (w != h) polygon->data.push_back(h);
    node = EditLayer(key).Append(polygon);
    node->locations.Append(node, box.x0, box.y0);
}

AngleClass Cell::AddPolygonPure(PointList& ring, int key, CPgonNode*& node, Rect& box, int& count)
{
    ring.Legalize();
    box = ring.GetBbox();
    bbox.Enclose(box);
    // The polygon is stored relative to the ring's left-bottom point, which becomes its location;
    // count returns the key's shape count.
    PointNode* origin = PointList::GetLeftBottom(ring.head);
    DBPolygon* polygon = PointList2DBPolygon(ring, origin);
    ring.ResetProperty(~kVisited);
    CPgonList& list = EditLayer(key);
    node = list.Append(polygon);
    node->locations.Append(node, origin->x, origin->y);
    count = list.count;
    return DBPolygon::AngleOf(polygon->header);
}

DNode* Cell::AddText(int32_t x, int32_t y, int32_t key, int32_t index)
{
    // The text is not indexed here; PlaceText indexes a text.
    DNode* node = new DNode;
    node->next = nullptr;
    node->data = new Text{x, y, key, index};
    texts.PushBack(node);
    bbox.Enclose(Text::Box(x, y));
    return node;
}

LocNode* Cell::AddPolygonCompressed(PointList& ring, int key)
{
    PointNode* origin = PointList::GetLeftBottom(ring.head);
    DBPolygon* polygon = PointList2DBPolygon(ring, origin);
    ring.ResetProperty(~kVisited);
    CPgonNode* node = EditLayer(key).Add(polygon, origin->x, origin->y);
    return node->locations.tail;
}

bool Cell::Indexed() const
{
    // The instance layer alone does not count as an index.
    for (const auto& [key, layer] : layers)
        if (key != kInstanceLayerKey) return true;
    return false;
}

// Re-indexes one key's layer: one item per location of its compact layer,
// plus the key's texts.
void Cell::IndexLayer(int key)
{
    // The old layer is dropped first so the rebuild holds no item twice.
    if (auto it = layers.find(key); it != layers.end()) layers.erase(it);
    Layer& layer = SpatialLayer(key);
    if (auto it = compact.find(key); it != compact.end())
        for (CPgonNode* shape = it->second.head; shape; shape = shape->next)
            for (LocNode* l = shape->locations.head; l; l = l->next) Index(layer, l);
    for (DNode* t = texts.head; t; t = t->next)
        if (static_cast<const Text*>(t->data)->key == key) IndexText(layer, t);
}

bool Cell::InsertPolygon(PointList& ring, int key)
{
    ring.Compress(0);
    ring.Legalize();
    LocNode* location = AddPolygonCompressed(ring, key);
    Layer& layer = SpatialLayer(key);
    Index(layer, location);
    flags |= kModified;
    // AddPolygonCompressed does not widen bbox; Grow does, and tells whether it grew.
    return Grow(PlacedBox(location));
}

bool Cell::PlaceText(DNode* text, int key, int32_t x, int32_t y)
{
    auto* t = static_cast<Text*>(text->data);
    t->x = x;
    t->y = y;
    t->key = key;
    IndexText(SpatialLayer(key), text);
    flags |= kModified;
    return Grow(Text::Box(x, y));
}

bool Cell::Grow(const Rect& box)
{
    if (bbox.Contains(box)) return false;
    bbox.Enclose(box);
    return true;
}

Rect Cell::TextsBbox() const
{
    Rect box;
    for (const DNode* n = texts.head; n; n = n->next) {
        const auto* t = static_cast<const Text*>(n->data);
        box.Enclose(Text::Box(t->x, t->y));
    }
    return box;
}

void Cell::RemoveElement(int key, DSTNode* node)
{
    const auto it = layers.find(key);
    // Nothing happens without the key's layer or for a non-data node. A polygon location leaves
    // its shape, and the key's compact list goes when empty; the tree item is deleted last.
    if (it == layers.end() || !node || !node->IsData()) return;
    if (Layer::IsText(node)) {
        auto* text = static_cast<DNode*>(node->payload);
        delete static_cast<Text*>(text->data);
        texts.Remove(text);
    } else {
        CPgonList& list = EditLayer(key);
        RemoveLocation(list, static_cast<LocNode*>(node->payload));
        if (!list.head) compact.erase(key);
    }
    it->second.tree.Delete(node);
    flags |= kModified;
}

int Cell::AddPolygons(PointList& rings, int key, bool index)
{
    // Returns 1 with no rings or no growth, 2 when the bbox grew. When indexing is asked for
    // loaded but unindexed geometry, BuildDB runs first so the index covers older shapes;
    // IndexLayer then rebuilds this key's layer whole, so nothing is indexed twice.
    if (!rings.head) return 1;
    const bool geometryLoaded = !compact.empty() || texts.head;
    if (index && !Indexed() && geometryLoaded) BuildDB();
    // Index and compact layers stay consistent once an index exists.
    const bool indexing = index || Indexed();
    const Rect box = rings.GetBbox();
    rings.Legalize();
    EditLayer(key).ConvertFrom(rings);
    rings.ResetProperty(~kVisited);
    if (indexing) IndexLayer(key);
    flags |= kModified;
    return Grow(box) ? 2 : 1;
}

void Cell::BuildDB()
{
    // Items are added without clearing the layers; callers here run it only when Indexed is false.
    for (auto& [key, list] : compact) {
        Layer& layer = SpatialLayer(key);
        for (CPgonNode* shape = list.head; shape; shape = shape->next)
            for (LocNode* l = shape->locations.head; l; l = l->next) Index(layer, l);
    }
    for (DNode* t = texts.head; t; t = t->next) IndexText(SpatialLayer(static_cast<const Text*>(t->data)->key), t);
}

bool Cell::RemoveLCPgons()
{
    bool any = false;
    for (auto& [key, list] : compact) {
        any = any || list.head;
        list.DeleteAll();
    }
    compact.clear();
    stored.clear();
    return any;
}

void Cell::RemoveLayers()
{
    // Instance payloads are freed before the trees go; texts and compact shapes are freed, then
    // every tree is cleared in one call.
    if (auto it = layers.find(kInstanceLayerKey); it != layers.end()) it->second.RemoveRefDB();
    RemoveLCPgons();
    for (DNode* t = texts.head; t; t = t->next) delete static_cast<Text*>(t->data);
    texts.Clear();
    std::vector<DSTree*> trees;
    for (auto& [key, layer] : layers) trees.push_back(&layer.tree);
    DSTree::ClearAll(trees);
    layers.clear();
}

void Layer::RemoveRefDB()
{
    for (DSTNode* n = tree.Begin(); n; n = n->Next()) {
        if (!n->IsData()) continue;
        // Nulled so ForPlacedChildren skips the item.
        delete static_cast<SRef*>(n->payload);
        n->payload = nullptr;
    }
}

int Layer::Remove(const Rect& area, CPgonList& shapes, PointList& out, int mark)
{
    // Takes every polygon item reaching the area out of the index and the compact list, appending
    // its whole ring to out; texts stay. A non-box polygon not inside the area is kept when
    // clipping leaves nothing of it. Returns the count removed.
    int removed = 0;
    auto overlaps = [&](const DSTNode* n) {
        // Strict comparisons: an item only touching the area's edge does not overlap.
        return n->x1 < area.x1 && area.x0 < n->x2 && n->y1 < area.y1 && area.y0 < n->y2;
    };
    DSTNode* item = tree.Begin(area);
    while (item) {
        if (IsText(item)) {
            item = item->Next(area);
            continue;
        }
        auto* location = static_cast<LocNode*>(item->payload);
        CPgonNode* shape = location->owner;
        const DBPolygon* polygon = shape->polygon;
        if (polygon->header == DBPolygon::kSquareHeader || polygon->header == DBPolygon::kRectangleHeader) {
            out.Insert(Rect{item->x1, item->y1, item->x2, item->y2}, mark);
        } else {
            PointList ring;
            polygon->Convert(ring);
            for (PointNode* v = ring.head; v; v = v->next) {
                v->x = WrappedAdd(v->x, location->x);
                v->y = WrappedAdd(v->y, location->y);
            }
            const Rect box = ring.GetBbox();
            if (!(box.x0 >= area.x0 && box.y0 >= area.y0 && box.x1 <= area.x1 && box.y1 <= area.y1)) {
                PointList clipped;
                ring.Copy(clipped, ring.head);
                clipped.Chop(area, 0);
                const bool reaches = clipped.head != nullptr;
                clipped.Clear();
                if (!reaches) {
                    ring.Clear();
                    item = item->Next(area);
                    continue;
                }
            }
            if (mark) ring.SetProperty(kOperandB);
            out.Append(ring);
        }
        RemoveLocation(shapes, location);
        ++removed;
        item = tree.Delete(item);
        // Delete returns the following tree node, which may be an inner node or an item outside
        // the area; only an overlapping data item is used as it is.
        if (item && !(item->IsData() && overlaps(item))) item = item->Next(area);
    }
    return removed;
}

namespace {

bool Selected(const std::set<int>* keys, int key)
{
    return !keys || keys->empty() || keys->count(key);
}

}  // namespace

Rect Cell::CalculateDirectBbox(const std::set<int>* keys) const
{
    Rect box;
    for (const auto& [key, shapes] : compact) {
        // Stops at the first key OrdinaryLayer rejects, relying on key order; works from stored
        // shapes, while GetDirectBbox reads the trees' extents.
        if (!OrdinaryLayer(key)) break;
        if (!shapes.head || !Selected(keys, key)) continue;
        for (const CPgonNode* shape = shapes.head; shape; shape = shape->next) {
            for (const LocNode* l = shape->locations.head; l; l = l->next) {
                const Rect placed = PlacedBox(l);
                box.Enclose(placed.x0, placed.y0);
                box.Enclose(placed.x1, placed.y1);
            }
        }
    }
    return box;
}

Rect Cell::GetDirectBbox(const std::set<int>* keys) const
{
    Rect box;
    for (const auto& [key, layer] : layers) {
        if (!OrdinaryLayer(key)) break;
        if (layer.tree.count == 0 || !Selected(keys, key)) continue;
        box.Enclose(layer.tree.extent.x0, layer.tree.extent.y0);
        box.Enclose(layer.tree.extent.x1, layer.tree.extent.y1);
    }
    return box;
}

void Cell::RefuseRecursion() const
{
    throw Error(("Recursive reference to cell " + (name ? *name : std::string())).c_str(), "DB", 0);
}

void Cell::TransformRings(PointList& list, const Trans& t)
{
    for (PointNode* v = list.head; v; v = v->next) {
        int x = v->x, y = v->y;
        t.Apply(x, y);
        v->x = x;
        v->y = y;
    }
    // Mirroring orientations, orient & 7 at or above kMR0, reverse the winding of every ring, so
    // the list is inverted.
    if ((t.orient & 7) >= kMR0) list.Invert();
}

void Cell::PlacedRing(const LocNode* location, PointList& out)
{
    PointList ring;
    location->owner->polygon->Convert(ring);
    for (PointNode* v = ring.head; v; v = v->next) {
        v->x = WrappedAdd(v->x, location->x);
        v->y = WrappedAdd(v->y, location->y);
    }
    out.Append(ring);
}

// Mode 0 is the only mode there is.
void Cell::GetDirectLayers(const Rect& area, const std::set<int>& keys, LayerList& out, int, int clean)
{
    for (auto& [key, layer] : layers) {
        if (!OrdinaryLayer(key) || key == kInstanceLayerKey) break;
        // Filter and output both use LayerDatatypeOf(key), so keys that map to one value collect
        // into one list.
        if (layer.tree.count == 0 || !Wanted(keys, LayerDatatypeOf(key))) continue;
        PointList scratch;
        if (layer.ConvertLayer(area, scratch, 0, clean) > 0) out[LayerDatatypeOf(key)].Append(scratch);
        scratch.Clear();
    }
}

int Layer::ConvertLayer(const Rect& area, PointList& out, int mark, int clean)
{
    int taken = 0;
    for (DSTNode* n = tree.Begin(area); n; n = n->Next(area)) {
        if (IsText(n)) continue;
        const auto* location = static_cast<const LocNode*>(n->payload);
        const Rect box{n->x1, n->y1, n->x2, n->y2};
        // Boxes are clipped by min and max. Example: item (0,0)-(10,10) in area (5,-5)-(20,20)
        // gives (5,0)-(10,10).
        if (IsBox(location->owner->polygon)) {
            out.Insert(Rect{std::max(box.x0, area.x0), std::max(box.y0, area.y0), std::min(box.x1, area.x1),
                            std::min(box.y1, area.y1)},
                       mark);
            ++taken;
            continue;
        }
        PointList ring;
        Cell::PlacedRing(location, ring);
        // With kWholeAnyAngle, shapes that are not axis-parallel stay whole; others not inside are
        // chopped, the low bit of clean going to Chop, and a ring chopped to nothing is not
        // counted.
        const bool whole =
            (clean & kWholeAnyAngle) && DBPolygon::AngleOf(location->owner->polygon->header) != kAxisParallel;
        if (!whole && !area.Contains(box)) ring.Chop(area, clean & 1);
        if (!ring.head) continue;
        if (mark) ring.SetProperty(kOperandB);
        out.Append(ring);
        ++taken;
    }
    return taken;
}
