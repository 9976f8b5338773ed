#pragma once

#include <cstdint>
#include <vector>

#include "containers/MemMgr.h"
#include "foundation/GeomTypes.h"

// What a caller inserts: a box (x1 <= x2, y1 <= y2) and an untyped payload.
struct BoxData {
    int32_t x1, y1, x2, y2;
    void* payload;
};

#pragma pack(push, 1)
// A node of the spatial search tree: a data item, a branch, or one of the
// tree's holders. All trees of a thread share the compacting pool _dst: releasing a node
// moves the pool's last node into its slot, and the links to the moved node
// are mended. Packing a tree (see DSTree) permutes its items within their
// slots. So a pointer to any DSTNode, of any tree, is stale after the next
// Delete, Pack or Clear anywhere; DSTMoves() tells when.
//
// Every node hangs from its parent (up) in the parent's list of children
// (first, then next). Data item: box = the item's box; payload. Branch: box =
// encloses its children.
struct DSTNode {
    int32_t x1, y1, x2, y2;
    DSTNode* up;
    DSTNode* next;
    union {
        DSTNode* first;  // branch, holder: the first child
        void* payload;   // data item
    };
    int8_t type;

    enum Type : int8_t {
        kBranch = 0,
        kData = -1,
        kReleased = -2,
        kRootHolder = 2,
        kPendingHolder = 3,
        kSpareHolder = 4
    };

    bool IsData() const { return type == kData; }
    bool IsBranch() const { return type == kBranch; }

    // The following data item of the tree; null after the last.
    DSTNode* Next();
    // The following data item whose box overlaps the window strictly.
    DSTNode* Next(const Rect& window);
};
#pragma pack(pop)

// A packed R-tree: the items are grouped into leaves of up to 16 by sorting
// them into vertical slices and each slice by height (sort-tile-recursive),
// the leaves likewise into branches, up to one root. Packing lays every
// level out in the order a query reads it: the items of a leaf lie side by
// side in memory, and so do the children of a branch.
//
// Inserted items wait in a pending list, which queries read in full, until
// the tree packs again: when a window query finds more pending items than
// a sixteenth of the tree (at least 64), or when the owner calls Pack after
// building an index.
//
// Window queries report an item only when it overlaps the window strictly:
// an item that merely touches the window's border is not reported.
//
// A tree that holds items is never copied or moved: its holders are part
// of the tree object and its nodes point at them.
class DSTree {
public:
    Rect region;  // the area the owner indexes (kept for the owner)
    Rect extent;  // encloses every item ever inserted
    int32_t count = 0;

    DSTree();
    explicit DSTree(const Rect& r);
    DSTree(const DSTree& other);  // of an empty tree only
    DSTree& operator=(const DSTree&) = delete;

    DSTNode* Insert(const BoxData* box);
    // Packs every item, pending or packed, into one tree.
    void Pack();
    DSTNode* Begin();
    DSTNode* Begin(const Rect& window);
    // Removes a data item; returns the data item following it, or null.
    DSTNode* Delete(DSTNode* item);
    // The item of the payload, whose box was given: how a holder finds an
    // item again once nodes moved. Null when the tree has none.
    DSTNode* Find(const void* payload, const Rect& box);
    // Releases every node; count and extent stay.
    void Clear();
    // Clears the trees together: far quicker than one by one when they
    // hold many items.
    static void ClearAll(const std::vector<DSTree*>& trees);
    // Inserts every item into target and clears this tree's payloads; this
    // tree's nodes stay until it is cleared.
    void Move(DSTree& target);
    bool Empty() const { return !holders[kRoot].first && !holders[kPending].first; }
    int32_t Pending() const { return pending; }

private:
    enum { kRoot = 0, kPending = 1, kSpare = 2 };
    // The packed tree's root, the pending items and the branch nodes kept
    // for the next packing (releasing them would move other trees' nodes).
    DSTNode holders[3];
    int32_t pending = 0;

    // Below this many items a tree is cleared node by node.
    static constexpr int32_t kBulkClear = 256;

    void InitHolders();
    // Calls f on every node below the holders, each before its children.
    template <class F>
    void ForEachNode(const F& f);
};

extern thread_local MemMgr _dst;

void DSTClear();
// Grows whenever a node is released (and others may have moved): a holder
// of node pointers compares it to know whether they are still valid.
uint64_t DSTMoves();
int DSTReportMemory(bool quiet);
