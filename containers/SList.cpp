/*
 * Pools SList nodes per thread: new takes a node from the spare chain held in _ssl or from _slMem,
 * delete pushes it back on that chain, and Clear hands a whole list to the spares in one step.
 */
#include "containers/SList.h"

constinit thread_local MemMgr _slMem{sizeof(SNode), 100000};
constinit thread_local SList _ssl;

void* SNode::operator new(size_t)
{
    return PoolTake<SNode>(_ssl.head, _slMem);
}
void SNode::operator delete(void* p)
{
    PoolGive<SNode>(_ssl.head, p);
}

SNode* SList::Add(void* data)
{
    SNode* node = new SNode;
    node->data = data;
    node->next = head;
    head = node;
    // Nodes go in front, so tail stays the first node added; Clear needs it to splice the whole
    // chain onto the spares.
    if (!tail) tail = node;
    ++count;
    return node;
}

void SList::Clear()
{
    if (this == &_ssl) {
        SListClear();
        return;
    }
    if (head) PoolGiveChain<SNode>(_ssl.head, head, tail);
    head = tail = nullptr;
    count = 0;
}

void SListClear()
{
    _ssl.head = _ssl.tail = nullptr;
    _ssl.count = 0;
    _slMem.Free();
}

int SListReportMemory(bool quiet)
{
    return PoolReport(_slMem, "%d kbytes allocated for SList\n", quiet);
}
