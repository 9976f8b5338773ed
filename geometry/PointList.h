#pragma once

#include <cstdint>

#include "containers/MemMgr.h"

#pragma pack(push, 1)
// One vertex. Pooled in _plMem; released nodes go to the spare list _spl
// through next and are handed out again by the next allocation.
struct PointNode {
    int32_t x;
    int32_t y;
    PointNode* next;  // chain of the owning list (no geometric order)
    PointNode* succ;  // ring successor: the end of the edge starting here
    PointNode* pred;  // ring predecessor
    uint16_t flags;

    static void* operator new(size_t);
    static void operator delete(void* p);
};
#pragma pack(pop)

// Any number of polygons of one layer as vertex rings over pooled nodes.
class PointList {
public:
    PointNode* head = nullptr;
    PointNode* tail = nullptr;
    int32_t count = 0;
    int32_t polygons = 0;

    constexpr PointList() = default;

    // Appends a new unlinked node at (x, y) to the chain.
    PointNode* Add(int32_t x, int32_t y);
    // Takes over all of other's nodes in constant time; other ends empty.
    void Append(PointList& other);
    // Releases all nodes in constant time. On the spare list object it gives
    // the whole pool back.
    void Clear();
};

extern MemMgr _plMem;
extern PointList _spl;

void PointListClear();
int PointListReportMemory(bool quiet);
