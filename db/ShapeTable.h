#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "containers/PodArray.h"
#include "foundation/GeomTypes.h"
#include "store/DBPolygon.h"

class BIO;
class Cell;
class CPgonList;
class PointList;

// The shapes of a cell being converted, per layer, in their stored encoding
// with the locations where they occur; each shape is written once. Everything
// sits in a few flat arrays (the encoding as written plus 16 bytes per
// shape), so a flat cell of millions of distinct shapes costs little beyond
// its bytes on disk and nothing is freed shape by shape. Written, the layers
// are byte for byte the compact lists a cell holding the same shapes writes.
// The arrays grow by remapping, so a growing array is never held twice.
class ShapeTable {
public:
    // Where a stored shape was placed: its layer, its entry, the location
    // and the box it covers there.
    struct Placed {
        int key = -1;
        uint32_t shape = 0;
        int32_t x = 0, y = 0;
        Rect box;
    };

    // Stores the ring under the key and empties it; a shape already held
    // only gains a location. Returns the shape's angle class. A ring that is
    // not Storable is dropped: placed then has key -1 and the ring's box.
    // Errors: those of the encoding.
    AngleClass Add(PointList& ring, int key, Placed* placed = nullptr);
    // Stores a rectangle of positive width and height as Add stores its ring,
    // without building the ring (dropped the same way).
    void AddBox(const Rect& box, int key, Placed* placed = nullptr);
    // One more location of a shape stored before.
    void AddLocation(const Placed& placed, int32_t x, int32_t y);
    // Takes over every shape and location of the list and empties it.
    void Absorb(CPgonList& list, int key);
    // Moves every shape into the cell's compact lists, as reading them from
    // a data file would, and empties the table.
    void MoveInto(Cell& cell);

    bool Empty() const { return layers.empty(); }
    // The layers holding shapes, in ascending order.
    std::vector<int> Keys() const;
    // Writes each layer as a cell's layer record and empties the table;
    // returns how many locations were repeated within one shape (written once).
    int Write(BIO& out);
    void Clear() { layers.clear(); }

private:
    struct Location {
        uint32_t shape;
        int32_t x, y;
    };
    // A layer that has gathered this many entries remembers as many shapes
    // met lately, one per hash slot, and stores a repeat of one of them only
    // as a location: those of up to kLongShape words with their words,
    // longer ones by hash and entry.
    static constexpr uint32_t kRecentShapes = 1024;
    static constexpr size_t kLongShape = 4;

    struct Recent {
        uint32_t words[kLongShape];
        uint32_t length;  // 0 when free
        uint32_t shape;
    };

    struct Layer {
        Layer() { start.push_back(0); }
        // Entry s: bytes[start[s] .. start[s + 1]): a shape as its record
        // holds it — header and flag words as they are, the values as
        // chained integers — about half the size of its words for most
        // shapes; equal shapes have equal bytes.
        PodArray<char> bytes;
        PodArray<uint32_t> start;
        std::vector<Recent> recent;
        std::vector<uint64_t> recentLong;  // hash above entry + 1, 0 when free
        PodArray<Location> locations;

        uint32_t Count() const { return uint32_t(start.size() - 1); }
        // The bytes of entry s.
        std::string_view Stored(uint32_t s) const
        {
            return std::string_view(bytes.data() + start[s], start[s + 1] - start[s]);
        }
        // An entry holding these words: a recent one, else a new one.
        uint32_t Intern(const uint32_t* shape, size_t length);
        uint32_t Append(const uint32_t* shape, size_t length);
        // Whether entry s holds these words.
        bool Holds(uint32_t s, const uint32_t* shape, size_t length) const;
        // The words of entry s.
        void Words(uint32_t s, std::vector<uint32_t>& out) const;
        // Three-way order of two shapes, as stored shapes are ordered.
        int Compare(uint32_t a, uint32_t b) const;
        // The same for entries of equal header and length.
        int CompareTail(uint32_t a, uint32_t b) const;
        // Writes the shapes in order with their locations sorted; returns
        // the repeated locations left out.
        int Write(BIO& out);
    };

    uint32_t Store(int key, const uint32_t* shape, size_t length, int32_t x, int32_t y);

    std::map<int, Layer> layers;
    std::vector<uint32_t> scratch;
};
