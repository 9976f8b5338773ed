#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "containers/DList.h"
#include "foundation/GeomTypes.h"
#include "geometry/PointList.h"
#include "store/CPgonList.h"
#include "store/DSTree.h"

// Layer keys: layer * 256 + datatype (texttype for texts).
constexpr int kInstanceLayerKey = 0x400000;
constexpr int kOverlayLayerKeys = 0x20000;  // polygon-file layers start here; never stored

constexpr int LayerKey(int layer, int datatype)
{
    return layer * 256 + datatype;
}
inline int LayerOf(int key)
{
    return key >> 8;
}
inline int DatatypeOf(int key)
{
    return key & 255;
}
// The layer and datatype part of a key, without the marks above them (the
// instance key, polygon-file layers): what layer selections hold.
inline int LayerDatatypeOf(int key)
{
    return key & 0xffff;
}
// Ordinary layers end at the first key whose layer part exceeds 255.
inline bool OrdinaryLayer(int key)
{
    return int16_t(key >> 8) <= 255;
}

// One loaded text: owned by the text list node that holds it.
struct Text {
    int32_t x, y;
    int32_t key;
    int32_t index;  // into the library's texts

    // What a text covers in its cell's box: the one-unit dot it is drawn
    // as, (x, y - 1)-(x + 1, y). So a cell holding only texts has an area
    // and is kept, placed and written like any other.
    static Rect Box(int32_t x, int32_t y) { return Rect{x, y == INT32_MIN ? y : y - 1, x == INT32_MAX ? x : x + 1, y}; }
};

// The spatial index of one layer of a loaded cell. Payloads: the LocNode of
// a placed polygon, the text list node of a text (a zero-size box), the
// SRef/ARef of an instance (instance layer only, owned by the item).
class Layer {
public:
    DSTree tree;

    explicit Layer(const Rect& region) : tree(region) {}
    Layer(const Layer& other) : tree(other.tree) {}  // of an empty layer only
    ~Layer() { tree.Clear(); }
    Layer& operator=(const Layer&) = delete;

    static bool IsText(const DSTNode* item) { return item->x1 == item->x2 && item->y1 == item->y2; }

    // Takes out every polygon of this layer that reaches into the area:
    // rectangles go to out as boxes, other shapes as their decoded rings
    // (kOperandB set when mark is non-zero); shapes is the same key's compact
    // layer. Returns how many polygons were taken out.
    int Remove(const Rect& area, CPgonList& shapes, PointList& out, int mark);
    // Deletes every item's payload object (the instance layer owns them).
    void RemoveRefDB();
    // The layer's geometry under the area, clipped, appended to out; returns
    // how many items were taken. Texts are skipped. With kWholeAnyAngle in
    // clean, a shape with other than axis-parallel edges is taken whole:
    // clipping moves its vertices onto the border, which bends its edges.
    static constexpr int kWholeAnyAngle = 2;
    int ConvertLayer(const Rect& area, PointList& out, int mark, int clean);
};

// Geometry collected per layer key, the result of area collection and flattening.
class LayerList : public std::map<int, PointList> {
public:
    // Moves every point list of other to the end of this list's one.
    void Merge(LayerList& other);
    void ClearAll();
};

class Error;

class Cell {
public:
    static constexpr uint16_t kModified = 0x8000;
    static constexpr uint16_t kNoInstances = 0x2000;
    static constexpr uint16_t kMarked = 0x0001;

    const std::string* name = nullptr;
    uint16_t flags = 0;
    int16_t dataFile = 0;
    int32_t dataOffset = -1;
    int32_t instanceOffset = -1;
    int32_t endOffset = -1;
    Rect bbox;
    std::map<int, Layer> layers;       // spatial layers; kInstanceLayerKey holds the instances
    std::map<int, CPgonList> compact;  // stored shapes with their locations
    DList texts;                       // Text records, in file order
    uint64_t lastUse = 0;              // the library's use clock when last loaded or used

    // Where a shape layer read from a record lies in its data file, kept
    // while no edit touches the layer: Save copies those bytes instead of
    // encoding the layer again.
    struct StoredLayer {
        int16_t file;
        int32_t offset, length;
        uint32_t shapes;  // as read: a layer holding other than that count was edited
    };
    std::map<int, StoredLayer> stored;

    Cell() = default;
    Cell(const Cell&) = delete;
    Cell& operator=(const Cell&) = delete;
    ~Cell() { RemoveLayers(); }

    // The spatial layer of the instances, made (empty, over the cell's box)
    // when missing.
    Layer& InstanceLayer() { return layers.try_emplace(kInstanceLayerKey, bbox).first->second; }

    // A box as a square or rectangle shape at (x0, y0), appended unsorted.
    void AddPolygonPure(const Rect& box, int key, CPgonNode*& node);
    // A ring, legalized and encoded from its left-bottom vertex, appended
    // unsorted; box receives its box, count the layer's shape count. Returns
    // its angle class.
    AngleClass AddPolygonPure(PointList& ring, int key, CPgonNode*& node, Rect& box, int& count);
    // A text appended to the text list, its position enclosed in the box;
    // returns its list node.
    DNode* AddText(int32_t x, int32_t y, int32_t key, int32_t index);
    // A ring placed into the sorted, merged layer; returns its location.
    LocNode* AddPolygonCompressed(PointList& ring, int key);
    // One ring, legalized, placed into the key's layer and indexed there
    // (the spatial layer made when missing); the box grows to hold it.
    // Returns whether it grew.
    bool InsertPolygon(PointList& ring, int key);
    // Moves a text record of the list to (x, y) on the key's layer and
    // indexes it there; returns whether the box grew.
    bool PlaceText(DNode* text, int key, int32_t x, int32_t y);
    // Takes the element of the spatial layer's node out of the cell: a
    // placed polygon's location (its shape too when that was the last), or
    // a text's record. The node is deleted.
    void RemoveElement(int key, DSTNode* node);
    // Every ring of the list, merged into the key's layer with its index kept
    // exact. Returns 1, or 2 when the cell's box grew.
    int AddPolygons(PointList& rings, int key, bool index);

    // The box of the cell's own stored polygons on ordinary layers (only the
    // given keys when the set is given and not empty).
    Rect CalculateDirectBbox(const std::set<int>* keys) const;
    // The box of the texts' dots alone.
    Rect TextsBbox() const;
    // The same from the spatial layers, texts included.
    Rect GetDirectBbox(const std::set<int>* keys) const;

    // The cell's own geometry on ordinary layers under the area, clipped,
    // per key's low 16 bits (a loaded and indexed cell).
    void GetDirectLayers(const Rect& area, const std::set<int>& keys, LayerList& out, int mode, int clean);

    // The compact layer of the key for changing it: its stored bytes no
    // longer hold it. Every change to a loaded layer's shapes or locations
    // goes through here or a method of this class.
    CPgonList& EditLayer(int key)
    {
        stored.erase(key);
        return compact[key];
    }

    // Indexes the loaded geometry and texts (not the instances).
    void BuildDB();
    // Whether any spatial layer other than the instance layer exists.
    bool Indexed() const;
    // Releases every shape, location and polygon; whether there was any.
    bool RemoveLCPgons();
    // Unloads the cell; the summary fields stay.
    void RemoveLayers();

    // The box of a placed shape: its polygon's box moved to the location.
    static Rect PlacedBox(const LocNode* location);
    // Applies the placement to every vertex; a mirroring placement reverses
    // the rings so that they stay counter-clockwise.
    static void TransformRings(PointList& list, const Trans& t);
    // The ring of a placed shape, appended to out.
    static void PlacedRing(const LocNode* location, PointList& out);
    // The error of a walk that meets this cell again on its own path.
    [[noreturn]] void RefuseRecursion() const;

private:
    // Encloses the box; whether the cell's box grew.
    bool Grow(const Rect& box);
    Layer& SpatialLayer(int key);
    void IndexLayer(int key);
};
