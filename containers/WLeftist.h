#pragma once

#include <cstdint>

#include "containers/MemMgr.h"

using CompareFn = int (*)(const void*, const void*);

#pragma pack(push, 1)
// Pooled in _wleftMem; released nodes are chained through left on _wleft.
struct WNode {
    WNode* left;
    WNode* right;
    void* data;
    int32_t leftWeight;   // nodes in the left subtree
    int32_t rightWeight;  // nodes in the right subtree

    static void* operator new(size_t);
    static void operator delete(void* p);
};
#pragma pack(pop)

// Weight-biased leftist min-heap: the event queue of the scan-line engine.
// Insertion and deletion are top-down along the right spine (no recursion),
// so both are O(log n). Ties: a new element goes above equal ones.
class WLeftist {
public:
    WNode* root = nullptr;

    constexpr WLeftist() = default;

    void Insert(void* data, CompareFn compare);
    // Removes the root; the caller reads root->data first. Not on an empty heap.
    void DeleteMin(CompareFn compare);
    // Releases every node. On the spare-list object it gives the pool back.
    void Clear();
    bool Empty() const { return root == nullptr; }
};

extern thread_local MemMgr _wleftMem;
extern thread_local WLeftist _wleft;

void WLeftClear();
int WLeftReportMemory(bool quiet);
