#include "store/LocList.h"

constinit MemMgr _loclMem{sizeof(LocNode), 50000};
constinit LocList _locl;

void* LocNode::operator new(size_t) { return PoolTake<LocNode>(_locl.head, _loclMem); }
void LocNode::operator delete(void* p) { PoolGive<LocNode>(_locl.head, p); }
LocNode*& LocNode::SpareHead() { return _locl.head; }
void LocNode::ClearPool() { LocListClear(); }

void LocListClear()
{
    _locl.head = _locl.tail = nullptr;
    _locl.count = 0;
    _loclMem.Free();
}

int LocListReportMemory(bool quiet) { return PoolReport(_loclMem, "%d kbytes allocated for LocList\n", quiet); }
