#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <vector>

#include "db/Library.h"

// One entry of the traversal's stack: a layer entry (the layer that holds the
// current item) on top, placement entries (the instance item through which
// the level below was entered, and the array element) below it.
struct TraverseNode {
    Trans trans;  // this entry's cell -> the start cell
    Cell* cell = nullptr;
    Rect window;  // in this cell's coordinates
    std::map<int, Layer>::iterator layer;
    DSTNode* node = nullptr;
    int32_t column = -1;
    int32_t row = -1;
    // The node's payload and box, noted by Traversal::Remember.
    const void* payload = nullptr;
    Rect box;
};

// A lazy, resumable walk through all levels below a cell, one geometry item
// at a time, with the transformation into the start cell's coordinates. Its
// stack is always the hierarchy path of the current item. Depth first: a
// cell's geometry layers in key order, then its instances in window-search
// order, array elements column by column. Items that only touch the window
// are not reached.
class Traversal {
public:
    Library* library = nullptr;
    const std::set<int>* layers = nullptr;  // low 16 bits of the keys to visit; null or empty: every layer
    std::list<TraverseNode> stack;          // the top is the front
    Cell* cell = nullptr;
    Rect window;
    Trans trans;
    DSTNode* node = nullptr;

    void Set(Library* lib, Cell* start, const Rect& area, const std::set<int>* keys, int);
    // The first item (or null); trans receives its transformation, key its layer.
    DSTNode* Begin(Trans& itemTrans, int& key);
    // The next item, or null when the walk is over (the stack is then empty).
    DSTNode* Next(Trans& itemTrans, int& key);

    // Layer inspection: starts the walk (begin) or goes on with it to the next
    // polygon, texts skipped, of which something lies inside the window of its
    // cell; box receives the box of that part in the start cell's
    // coordinates. False when the walk ended without one.
    bool FindPolygon(bool begin, Rect& box);

    // Nodes move whenever any tree releases one: a walk kept across
    // editing notes its path (Remember) and finds it again before it goes
    // on (Refind). False, the walk ended, when an item of the path is gone.
    void Remember();
    bool Refind();

    using LayerPosition = std::map<int, Layer>::iterator;
    // Searches the current cell's layers from the position on.
    DSTNode* Begin(LayerPosition position, Trans& itemTrans, int& key);
    // Enters the instance of the current node; true when that yields an item.
    bool CheckInst(LayerPosition position, Trans& itemTrans, int& key);

private:
    uint64_t remembered = 0;
    std::vector<int> keys;  // of the entries' layers, as remembered

    bool Filtered(int key) const;
    bool TryElement(LayerPosition position, const Trans& element, int column, int row, Trans& itemTrans, int& key);
    bool TryElementsFrom(LayerPosition position, int column, int row, Trans& itemTrans, int& key);
    void Restore(const TraverseNode& entry);
};
