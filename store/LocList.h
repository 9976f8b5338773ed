#pragma once

#include <cstdint>

#include "containers/DList.h"

struct CPgonNode;

#pragma pack(push, 1)
// One placement of a stored shape. Pooled in _loclMem; released nodes go to
// the spare list _locl.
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
};
#pragma pack(pop)

class LocList : public DListOf<LocNode> {
public:
    constexpr LocList() = default;
};

extern MemMgr _loclMem;
extern LocList _locl;

void LocListClear();
int LocListReportMemory(bool quiet);
