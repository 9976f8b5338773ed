#include "store/CPgonList.h"

constinit MemMgr _cpgonlMem{sizeof(CPgonNode), 50000};
constinit CPgonList _cpgonl;

void* CPgonNode::operator new(size_t) { return PoolTake<CPgonNode>(_cpgonl.head, _cpgonlMem); }
void CPgonNode::operator delete(void* p) { PoolGive<CPgonNode>(_cpgonl.head, p); }
CPgonNode*& CPgonNode::SpareHead() { return _cpgonl.head; }
void CPgonNode::ClearPool() { CPgonListClear(); }

void CPgonListClear()
{
    _cpgonl.head = _cpgonl.tail = nullptr;
    _cpgonl.count = 0;
    _cpgonlMem.Free();
}

int CPgonListReportMemory(bool quiet) { return PoolReport(_cpgonlMem, "%d kbytes allocated for CPgonList\n", quiet); }
