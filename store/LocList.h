#pragma once

#include <cstdint>

#include "containers/DList.h"

struct CPgonNode;

#pragma pack(push, 1)
// One placement of a stored shape: the absolute position of its origin.
// Pooled in _loclMem; released nodes go to the spare list _locl.
struct LocNode {
    LocNode* next;
    CPgonNode* owner;  // the shape placed here
    LocNode* prev;
    int32_t x;
    int32_t y;

    static void* operator new(size_t);
    static void operator delete(void* p);
    static LocNode*& SpareHead();
    static void ClearPool();

    // -1, 0, 1 by x, then y.
    int operator!=(const LocNode& other) const;
};
#pragma pack(pop)

class LocList : public DListOf<LocNode> {
public:
    constexpr LocList() = default;

    // A new location at the end.
    LocNode* Append(CPgonNode* owner, int32_t x, int32_t y);
    // Moves every node of other to the end of this list, owned by owner.
    void TakeAll(LocList& other, CPgonNode* owner);
    // Orders the nodes by x, then y, keeping equal ones in their order (the
    // nodes themselves move, so references to them stay valid).
    void Sort();
};

int CompareLoc(const void* a, const void* b);

extern thread_local MemMgr _loclMem;
extern thread_local LocList _locl;

void LocListClear();
int LocListReportMemory(bool quiet);
