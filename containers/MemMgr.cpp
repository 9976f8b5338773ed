/*
 * Implements the block pool: a table of block pointers that doubles when every slot is full, with
 * blocks allocated lazily as the dense range reaches them. Free(void*) keeps the range dense by
 * moving the last element into the hole. MemIndex maps addresses back to indices by searching the
 * blocks sorted by start address.
 */
#include "containers/MemMgr.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/Log.h"

namespace {

// Running out of memory is not reported to the caller; it is logged and ends the process.
[[noreturn]] void OutOfMemory()
{
    Log("Error: Out of memory\n");
    std::fputs("Error: Out of memory\n", stderr);
    std::exit(1);
}

}  // namespace

void MemMgr::Reset(int elementSize, int elementsPerBlock)
{
    blocks = nullptr;
    capacity = 0;
    blockCount = 0;
    lastIndex = -1;
    elemSize = elementSize;
    perBlock = elementsPerBlock;
}

void* MemMgr::Get()
{
    if (!blocks) {
        blocks = new (std::nothrow) char*[kInitialSlots]();
        if (!blocks) OutOfMemory();
        capacity = kInitialSlots;
    } else if (lastIndex + 1 == capacity * perBlock) {
        char** grown = new (std::nothrow) char*[size_t(capacity) * 2]();
        if (!grown) OutOfMemory();
        std::memcpy(grown, blocks, size_t(capacity) * sizeof(char*));
        delete[] blocks;
        blocks = grown;
        capacity *= 2;
    }
    ++lastIndex;
    const int64_t block = lastIndex / perBlock;
    // A block that was kept after a Free is reused without allocating again.
    if (blocks[block]) return blocks[block] + size_t(lastIndex % perBlock) * size_t(elemSize);
    char* fresh = static_cast<char*>(std::malloc(size_t(perBlock) * size_t(elemSize)));
    if (!fresh) OutOfMemory();
    blocks[block] = fresh;
    ++blockCount;
    // A block is only missing when the new element opens it, so the element is at the block's
    // start.
    return fresh;
}

void* MemMgr::Free(void* element)
{
    if (lastIndex < 0) return nullptr;
    if (lastIndex == 0) {
        lastIndex = -1;
        return nullptr;
    }
    const int64_t last = lastIndex;
    const int64_t block = last / perBlock;
    // Keep at most one empty block after the last block in use.
    if (last % perBlock == 0 && block + 1 < capacity && blocks[block + 1]) {
        std::free(blocks[block + 1]);
        blocks[block + 1] = nullptr;
        --blockCount;
    }
    lastIndex = last - 1;
    char* lastElement = blocks[block] + size_t(last % perBlock) * size_t(elemSize);
    if (element == lastElement) return nullptr;
    // The last element's bytes overwrite the hole, and its old address is returned so that the
    // caller can redirect references to it.
    std::memcpy(element, lastElement, size_t(elemSize));
    return lastElement;
}

void MemMgr::Free()
{
    if (blocks) {
        // Blocks in use form a prefix of the table, so the first null slot ends the loop.
        for (int64_t k = 0; k < capacity && blocks[k]; ++k) std::free(blocks[k]);
        delete[] blocks;
    }
    blocks = nullptr;
    capacity = 0;
    blockCount = 0;
    lastIndex = -1;
}

int PoolReport(const MemMgr& pool, const char* line, bool quiet)
{
    const int kbytes = int(pool.Allocated() / 1024);
    if (kbytes != 0 && !quiet) Log(line, kbytes);
    return kbytes;
}

MemIndex::MemIndex(const MemMgr& pool) : elemSize(pool.ElementSize())
{
    const int64_t per = pool.ElementsPerBlock();
    // One entry per block up to the last index, recording the block's start address and the index
    // of its first element.
    for (int64_t first = 0; first <= pool.LastIndex(); first += per)
        blocks.emplace_back(static_cast<const char*>(pool.Get(first)), first);
    std::sort(blocks.begin(), blocks.end());
}

int64_t MemIndex::Of(const void* element) const
{
    const char* p = static_cast<const char*>(element);
    auto it = std::upper_bound(blocks.begin(), blocks.end(), p,
                               [](const char* q, const std::pair<const char*, int64_t>& b) { return q < b.first; });
    // upper_bound finds the first block starting after p, so the block before it holds p. Example:
    // with 16-byte elements, p at block start + 48 in the block that begins at index 100 gives
    // index 103.
    --it;
    return it->second + (p - it->first) / elemSize;
}
