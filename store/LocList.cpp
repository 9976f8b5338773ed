#include "store/LocList.h"

constinit MemMgr _loclMem{sizeof(LocNode), 50000};
constinit LocList _locl;

void* LocNode::operator new(size_t) { return PoolTake<LocNode>(_locl.head, _loclMem); }
void LocNode::operator delete(void* p) { PoolGive<LocNode>(_locl.head, p); }
LocNode*& LocNode::SpareHead() { return _locl.head; }
void LocNode::ClearPool() { LocListClear(); }

int LocNode::operator!=(const LocNode& other) const
{
    if (x != other.x) return x < other.x ? -1 : 1;
    if (y != other.y) return y < other.y ? -1 : 1;
    return 0;
}

int CompareLoc(const void* a, const void* b) { return *static_cast<const LocNode*>(a) != *static_cast<const LocNode*>(b); }

LocNode* LocList::Append(CPgonNode* owner, int32_t x, int32_t y)
{
    LocNode* node = new LocNode;
    node->next = nullptr;
    node->owner = owner;
    node->x = x;
    node->y = y;
    return PushBack(node);
}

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
    _locl.head = _locl.tail = nullptr;
    _locl.count = 0;
    _loclMem.Free();
}

int LocListReportMemory(bool quiet) { return PoolReport(_loclMem, "%d kbytes allocated for LocList\n", quiet); }
