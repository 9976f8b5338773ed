#pragma once

#include <cstdint>

#include "containers/MemMgr.h"
#include "containers/MergeSort.h"

using CompareFn = int (*)(const void*, const void*);

// Doubly linked list over pooled nodes whose first three fields are next, a
// pointer-sized field and prev (DNode, LocNode, CPgonNode). The list owns its
// nodes, not what they point to. Node supplies SpareHead() (its spare list's
// first link) and ClearPool() (its clear function).
template <class Node>
class DListOf {
public:
    Node* head = nullptr;
    Node* tail = nullptr;
    int32_t count = 0;

    constexpr DListOf() = default;

    // Appends an allocated node whose next is null; the caller sets its data.
    Node* PushBack(Node* node)
    {
        node->prev = tail;
        if (tail) {
            tail->next = node;
        } else {
            head = node;
        }
        tail = node;
        ++count;
        return node;
    }

    // Unlinks and releases the node; returns the node that followed it.
    Node* Remove(Node* node)
    {
        Node* following = node->next;
        if (node->prev) {
            node->prev->next = following;
        } else {
            head = following;
        }
        if (following) {
            following->prev = node->prev;
        } else {
            tail = node->prev;
        }
        --count;
        delete node;
        return following;
    }

    // Releases every node in constant time. On the spare list object itself it
    // gives the whole pool back instead.
    void Clear()
    {
        if (&head == &Node::SpareHead()) {
            Node::ClearPool();
            return;
        }
        if (head) PoolGiveChain<Node>(Node::SpareHead(), head, tail);
        head = tail = nullptr;
        count = 0;
    }

    static void MergeSort(Node*& first, Node*& last, CompareFn compare) { RunMergeSort<Node>(first, last, compare); }
};

#pragma pack(push, 1)
// Pooled in _dlMem; released nodes go to the spare list _ddl and are reused
// by the next allocation, so a released node must not be touched again.
struct DNode {
    DNode* next;
    void* data;
    DNode* prev;

    static void* operator new(size_t);
    static void operator delete(void* p);
    static DNode*& SpareHead();
    static void ClearPool();
};
#pragma pack(pop)

using DList = DListOf<DNode>;

extern thread_local MemMgr _dlMem;
extern thread_local DList _ddl;

void DListClear();
int DListReportMemory(bool quiet);
