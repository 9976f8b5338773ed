#pragma once

#include <cstdint>

#include "containers/MemMgr.h"
#include "foundation/GeomTypes.h"

// What a caller inserts: a box (x1 <= x2, y1 <= y2) and an untyped payload.
struct BoxData {
    int32_t x1, y1, x2, y2;
    void* payload;
};

#pragma pack(push, 1)
// A node of the spatial search tree, branch or data item. All trees share
// the compacting pool _dst: releasing a node moves the pool's last node into
// its slot, and the tree mends every link to the moved node. So a pointer to
// any DSTNode, of any tree, is stale after the next Delete or Clear anywhere.
//
// Branch: box = its area; up = its holder; next = the items crossing its
// split line (a list, or the y-partition that replaced it); low / high = the
// subtrees or lists of the items entirely at or below / above the line.
// Data item: box = the item's box; up = the holder for a list's head, else
// the item before it; next = the following item; for the head, low holds the
// item count and the side bits; high holds the payload.
struct DSTNode {
    int32_t x1, y1, x2, y2;
    DSTNode* up;
    DSTNode* next;
    union {
        DSTNode* low;
        struct {
            uint16_t count;  // items in the list
            uint16_t sides;  // 1: an item at or below the test line; 2: one at or above it
        } list;
    };
    union {
        DSTNode* high;
        void* payload;
    };
    int8_t type;

    enum Type : int8_t { kSplitX = 0, kSplitY = 1, kData = -1, kReleased = -2, kRootHolder = 2 };

    bool IsData() const { return type == kData; }
    bool IsBranch() const { return type == kSplitX || type == kSplitY; }

    // The following node in the full post-order (branch: next slot, low
    // slot, high slot, the branch; a list from its last item back to the
    // head); null after the last.
    DSTNode* Next();
    // The following data item whose box overlaps the window strictly.
    DSTNode* Next(const Rect& window);
};
#pragma pack(pop)

// A two-level binary partition over boxes: an x-partition whose branches keep
// the items crossing their split line in a list, and such lists, once large,
// become y-partitions (level 1) over the same area; level-2 lists never split.
// Lists split lazily (9 items, or items on both sides of their test line),
// never below an extent of 21 units, so degenerate data stays in lists.
//
// Window queries report an item only when it overlaps the window strictly:
// an item that merely touches the window's border is not reported.
//
// A tree that holds items is never copied or moved: the root's up link
// points into the tree object.
class DSTree {
public:
    Rect region;  // splits the root; set by the owner; empty disables splitting
    Rect extent;  // encloses every item ever inserted
    int32_t count = 0;

    DSTree();
    explicit DSTree(const Rect& r);
    DSTree(const DSTree& other);  // of an empty tree only
    DSTree& operator=(const DSTree&) = delete;

    DSTNode* Insert(const BoxData* box);
    DSTNode* Begin();
    DSTNode* Begin(const Rect& window);
    // Removes a data item; returns the node following it in the full
    // post-order, or null when none follows or the tree became empty.
    DSTNode* Delete(DSTNode* item);
    // The item of the payload, whose box was given: how a holder finds an
    // item again once nodes moved. Null when the tree has none.
    DSTNode* Find(const void* payload, const Rect& box);
    // Releases every node; count and extent stay.
    void Clear();
    // Inserts every item into target and clears this tree's payloads; this
    // tree's nodes stay until it is cleared.
    void Move(DSTree& target);
    bool Empty() const { return holder.next == nullptr; }
    DSTNode* Root() const { return holder.next; }

private:
    DSTNode holder;  // the root holder: its next slot is the root
};

extern MemMgr _dst;

void DSTClear();
// Grows whenever a node is released (and others may have moved): a holder
// of node pointers compares it to know whether they are still valid.
uint64_t DSTMoves();
int DSTReportMemory(bool quiet);
