/*
 * Defines the per-thread pool and spare list behind DNode. new reuses a spare node before growing
 * the pool, delete pushes the node onto the spare list, and DListClear drops both at once.
 */
#include "containers/DList.h"

constinit thread_local MemMgr _dlMem{sizeof(DNode), 100000};
constinit thread_local DList _ddl;

void* DNode::operator new(size_t)
{
    return PoolTake<DNode>(_ddl.head, _dlMem);
}
void DNode::operator delete(void* p)
{
    PoolGive<DNode>(_ddl.head, p);
}
DNode*& DNode::SpareHead()
{
    return _ddl.head;
}
void DNode::ClearPool()
{
    DListClear();
}

void DListClear()
{
    _ddl.head = _ddl.tail = nullptr;
    _ddl.count = 0;
    _dlMem.Free();
}

int DListReportMemory(bool quiet)
{
    return PoolReport(_dlMem, "%d kbytes allocated for DList\n", quiet);
}
