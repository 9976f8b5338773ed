/*
 * Keeps a per-thread pool of LocNode placements. New nodes come from the spare list at _locl.head
 * or from _loclMem, delete puts nodes back on that spare list, and LocListClear drops the spare
 * list and frees _loclMem. LocList chains nodes both ways: Append fills one node and adds it at
 * the tail, TakeAll splices in another list's nodes under a new owner, and Sort orders them by x,
 * then y.
 */
#include "store/LocList.h"

#include <algorithm>
#include <vector>

// constinit demands constant initialisation, which LocList's constexpr default constructor allows,
// so both objects are ready before any dynamic initialiser runs.
constinit thread_local MemMgr _loclMem{sizeof(LocNode), 50000};
constinit thread_local LocList _locl;

void* LocNode::operator new(size_t)
{
    return PoolTake<LocNode>(_locl.head, _loclMem);
}
void LocNode::operator delete(void* p)
{
    PoolGive<LocNode>(_locl.head, p);
}
LocNode*& LocNode::SpareHead()
{
    return _locl.head;
}
void LocNode::ClearPool()
{
    LocListClear();
}

// Three-way despite its name, so it still tests as true exactly when positions differ. For
// example, (1,5) against (1,9) gives -1, (2,0) against (1,9) gives 1, and equal positions give 0.
int LocNode::operator!=(const LocNode& other) const
{
    if (x != other.x) return x < other.x ? -1 : 1;
    if (y != other.y) return y < other.y ? -1 : 1;
    return 0;
}

int CompareLoc(const void* a, const void* b)
{
    return *static_cast<const LocNode*>(a) != *static_cast<const LocNode*>(b);
}

void LocList::Sort()
{
    // Long lists sort as a flat array of positions, which stays in cache far
    // better than merging the linked nodes.
    if (count < 64) {
        MergeSort(head, tail, CompareLoc);
        return;
    }
    struct Entry {
        int32_t x, y;
        LocNode* node;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(count));
    for (LocNode* n = head; n; n = n->next) entries.push_back({n->x, n->y, n});
    // stable_sort keeps equal positions in list order, as the merge sort path does.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    LocNode* previous = nullptr;
    for (const Entry& e : entries) {
        e.node->prev = previous;
        if (previous)
            previous->next = e.node;
        else
            head = e.node;
        previous = e.node;
    }
    previous->next = nullptr;
    tail = previous;
}

LocNode* LocList::Append(CPgonNode* owner, int32_t x, int32_t y)
{
    LocNode* node = new LocNode;
    node->next = nullptr;
    node->owner = owner;
    node->x = x;
    node->y = y;
    return PushBack(node);
}

// An empty other returns here after the owner loop, leaving this list as it was.
void LocList::TakeAll(LocList& other, CPgonNode* owner)
{
    for (LocNode* n = other.head; n; n = n->next) n->owner = owner;
    if (!other.head) return;
    if (tail) {
        tail->next = other.head;
        other.head->prev = tail;
    } else {
        head = other.head;
    }
    tail = other.tail;
    count += other.count;
    other.head = other.tail = nullptr;
    other.count = 0;
}

void LocListClear()
{
    // The spare list is emptied before Free so it keeps no pointers into released memory.
    _locl.head = _locl.tail = nullptr;
    _locl.count = 0;
    _loclMem.Free();
}

int LocListReportMemory(bool quiet)
{
    return PoolReport(_loclMem, "%d kbytes allocated for LocList\n", quiet);
}
