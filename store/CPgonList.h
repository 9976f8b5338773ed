#pragma once

#include <cstdint>

#include "containers/DList.h"
#include "store/DBPolygon.h"
#include "store/LocList.h"

class BIO;
class PointList;

#pragma pack(push, 1)
// One distinct shape of a layer with the locations where it occurs. Pooled
// in _cpgonlMem; released nodes go to the spare list _cpgonl. The embedded
// location list keeps its own (aligned) layout, so the record is 48 bytes.
struct CPgonNode {
    CPgonNode* next;
    DBPolygon* polygon;  // owned; destroyed by the list's owner
    CPgonNode* prev;
    LocList locations;

    static void* operator new(size_t);
    static void operator delete(void* p);
    static CPgonNode*& SpareHead();
    static void ClearPool();

    // The order of the two shapes.
    int operator!=(const CPgonNode& other) const;
    // The polygon, then the location count and the locations as deltas.
    void Write(BIO& out) const;
};
#pragma pack(pop)

// The stored geometry of one layer: distinct shapes in ascending shape
// order, each with at least one location.
class CPgonList : public DListOf<CPgonNode> {
public:
    constexpr CPgonList() = default;

    // A new node at the end holding polygon (owned from now on), no locations.
    CPgonNode* Append(DBPolygon* polygon);
    // A new node before `before` (at the end when null).
    CPgonNode* InsertBefore(CPgonNode* before, DBPolygon* polygon);
    // Unlinks the node and releases its locations; the polygon is the
    // caller's to destroy first. Returns the following node.
    CPgonNode* Remove(CPgonNode* node);
    // Destroys every polygon, releases every location and node.
    void DeleteAll();
    // The first node whose shape is not less than polygon, or null.
    CPgonNode* Find(const DBPolygon* polygon) const;
    // Adds the shape at (x, y), keeping the order: an equal shape takes the
    // location and polygon is destroyed.
    CPgonNode* Add(DBPolygon* polygon, int32_t x, int32_t y);
    // Appends deep copies of every node to target.
    void Copy(CPgonList& target) const;
    // Builds the list from every ring of source; returns the number of
    // duplicate locations removed. Leaves the rings marked visited.
    int ConvertFrom(PointList& source);
    // Appends one ring per location of every node.
    void ConvertTo(PointList& target) const;
    // Merges equal neighbours of a list sorted by shape and removes duplicate
    // locations; returns the number of locations removed.
    int Compress();
    void Write(BIO& out) const;
    // Appends the shapes of a list written by Write. Errors (LIBIN): those of
    // DBPolygon::Read, "Insufficient Cell Data" when the list is cut short,
    // "Wrong format" for a shape without locations.
    void Read(BIO& in);
};

int CompareCPgon(const void* a, const void* b);

extern thread_local MemMgr _cpgonlMem;
extern thread_local CPgonList _cpgonl;

void CPgonListClear();
int CPgonListReportMemory(bool quiet);
