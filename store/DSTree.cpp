#include "store/DSTree.h"

constinit MemMgr _dst{sizeof(DSTNode), 35000};

void DSTClear() { _dst.Free(); }

int DSTReportMemory(bool quiet) { return PoolReport(_dst, "%d kbytes allocated for DB Search System\n", quiet); }
