#pragma once

#include <cstdint>

#include "containers/DList.h"
#include "store/LocList.h"

class DBPolygon;

#pragma pack(push, 1)
// One distinct shape of a layer with the locations where it occurs. Pooled in
// _cpgonlMem; released nodes go to the spare list _cpgonl.
struct CPgonNode {
    CPgonNode* next;
    DBPolygon* polygon;  // owned
    CPgonNode* prev;
    // The embedded location list (head, tail, count), packed like the node.
    LocNode* locHead;
    LocNode* locTail;
    int32_t locCount;

    static void* operator new(size_t);
    static void operator delete(void* p);
    static CPgonNode*& SpareHead();
    static void ClearPool();
};
#pragma pack(pop)

class CPgonList : public DListOf<CPgonNode> {
public:
    constexpr CPgonList() = default;
};

extern MemMgr _cpgonlMem;
extern CPgonList _cpgonl;

void CPgonListClear();
int CPgonListReportMemory(bool quiet);
