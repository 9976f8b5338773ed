#include "geometry/PointList.h"

constinit MemMgr _plMem{sizeof(PointNode), 50000};
constinit PointList _spl;

void* PointNode::operator new(size_t) { return PoolTake<PointNode>(_spl.head, _plMem); }
void PointNode::operator delete(void* p) { PoolGive<PointNode>(_spl.head, p); }

PointNode* PointList::Add(int32_t x, int32_t y)
{
    PointNode* node = new PointNode;
    node->x = x;
    node->y = y;
    node->next = node->succ = node->pred = nullptr;
    node->flags = 0;
    if (tail) {
        tail->next = node;
    } else {
        head = node;
    }
    tail = node;
    ++count;
    return node;
}

void PointList::Append(PointList& other)
{
    if (!other.head) return;
    if (!head) {
        *this = other;
    } else {
        tail->next = other.head;
        tail = other.tail;
        count += other.count;
        polygons += other.polygons;
    }
    other.head = other.tail = nullptr;
    other.count = other.polygons = 0;
}

void PointList::Clear()
{
    if (this == &_spl) {
        PointListClear();
        return;
    }
    if (head) PoolGiveChain<PointNode>(_spl.head, head, tail);
    head = tail = nullptr;
    count = polygons = 0;
}

void PointListClear()
{
    _spl.head = _spl.tail = nullptr;
    _spl.count = _spl.polygons = 0;
    _plMem.Free();
}

int PointListReportMemory(bool quiet) { return PoolReport(_plMem, "%d kbytes allocated for Point System\n", quiet); }
