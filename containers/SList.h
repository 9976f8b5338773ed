#pragma once

#include <cstdint>

#include "containers/MemMgr.h"

#pragma pack(push, 1)
// Pooled in _slMem; released nodes go to the spare list _ssl.
struct SNode {
    SNode* next;
    void* data;

    static void* operator new(size_t);
    static void operator delete(void* p);
};
#pragma pack(pop)

// Singly linked list; elements come out in the reverse order of insertion.
class SList {
public:
    SNode* head = nullptr;
    SNode* tail = nullptr;
    int32_t count = 0;

    constexpr SList() = default;

    // Puts a new node for data in front of the list.
    SNode* Add(void* data);
    // Constant-time release of all nodes; the elements are untouched.
    void Clear();
};

extern thread_local MemMgr _slMem;
extern thread_local SList _ssl;

void SListClear();
int SListReportMemory(bool quiet);
