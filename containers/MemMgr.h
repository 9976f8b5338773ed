#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "containers/NodeLinks.h"

// A growable array of equal-sized elements kept in fixed-size blocks, so that
// element addresses never change while the pool grows. Elements in use are the
// dense range 0..LastIndex(); Free(void*) keeps it dense by moving the last
// element into the hole (used by the compacting node types).
//
// A pool is a static object: the constexpr constructor makes it usable before
// any other static initialiser runs. Each thread has its own pools (they are
// thread_local), so a node must be released by the thread that made it and
// must not outlive that thread: work handed to another thread gives back
// plain values.
class MemMgr {
public:
    constexpr MemMgr(int elementSize, int elementsPerBlock) : elemSize(elementSize), perBlock(elementsPerBlock) {}
    ~MemMgr() { Free(); }
    MemMgr(const MemMgr&) = delete;
    MemMgr& operator=(const MemMgr&) = delete;

    static constexpr int64_t kInitialSlots = 512;

    // Empty state with no table and no blocks; releases nothing.
    void Reset(int elementSize, int elementsPerBlock);
    // A new element at the end of the dense range. Out of memory ends the process.
    void* Get();
    void* Get(long index) const { return blocks[index / perBlock] + size_t(index % perBlock) * size_t(elemSize); }
    // Removes element by moving the last one into its place. Returns the former
    // address of the moved element (every reference to it must be redirected),
    // or null when nothing moved.
    void* Free(void* element);
    // Releases every block and the table; the pool can be used again.
    void Free();

    int64_t Allocated() const { return int64_t(blockCount) * perBlock * elemSize; }
    int64_t Used() const { return lastIndex < 0 ? 0 : int64_t(perBlock) * (lastIndex / perBlock + 1) * elemSize; }

    int64_t LastIndex() const { return lastIndex; }
    int64_t Capacity() const { return capacity; }
    uint64_t BlockCount() const { return blockCount; }
    int ElementSize() const { return elemSize; }
    int ElementsPerBlock() const { return perBlock; }

private:
    char** blocks = nullptr;
    int64_t capacity = 0;
    uint64_t blockCount = 0;
    int64_t lastIndex = -1;
    int elemSize;
    int perBlock;
};

// The index of an element of a compacting pool, from its address: how a
// holder of many elements frees them from the highest index down, so that
// none of them is the one Free moves. Valid until the pool next grows or
// frees.
class MemIndex {
public:
    explicit MemIndex(const MemMgr& pool);
    int64_t Of(const void* element) const;

private:
    std::vector<std::pair<const char*, int64_t>> blocks;  // start, first index; by address
    int elemSize;
};

// Spare-list helpers for node types that release into a chain of free nodes
// instead of back into their MemMgr. Link reads and writes the chain link.
template <class Node, class Link = NextLink<Node>>
inline void* PoolTake(Node*& spareHead, MemMgr& pool)
{
    if (Node* n = spareHead) {
        spareHead = Link::Get(n);
        return n;
    }
    return pool.Get();
}

template <class Node, class Link = NextLink<Node>>
inline void PoolGive(Node*& spareHead, void* p)
{
    Node* n = static_cast<Node*>(p);
#ifndef NDEBUG
    // Sanitizers cannot see into a pool: poison the released node so that a
    // stale user reads garbage rather than plausible data.
    std::memset(static_cast<void*>(n), 0xDD, sizeof(Node));
#endif
    Link::Set(n, spareHead);
    spareHead = n;
}

// Releases the chain first..last in constant time.
template <class Node, class Link = NextLink<Node>>
inline void PoolGiveChain(Node*& spareHead, Node* first, Node* last)
{
    Link::Set(last, spareHead);
    spareHead = first;
}

// The pool-report convention: kilobytes allocated, logged with the type's
// line unless quiet or zero.
int PoolReport(const MemMgr& pool, const char* line, bool quiet);
