#pragma once

#include <cstdint>

#include "containers/MemMgr.h"

#pragma pack(push, 1)
// A node of the spatial search tree, branch or data item. Nodes live in the
// compacting pool _dst: releasing one moves the last node of the pool into its
// slot, so no pointer to a tree node stays valid across a deletion.
struct DSTNode {
    int32_t x1, y1, x2, y2;
    DSTNode* up;
    DSTNode* next;
    DSTNode* low;   // data node: 16-bit count and 16-bit side bits
    DSTNode* high;  // data node: the payload
    int8_t type;    // 0 x-split, 1 y-split, -1 data, -2 released slot, 2 root holder
};
#pragma pack(pop)

extern MemMgr _dst;

void DSTClear();
int DSTReportMemory(bool quiet);
