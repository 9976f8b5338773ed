/*
 * Tests MemMgr and the node pools built on it. MemMgr hands out fixed-size elements from blocks
 * listed in a slot table. Blocks are never moved, so addresses survive growth of the table.
 * Free(ptr) keeps elements dense by moving the last one into the hole. Node types put released
 * nodes on a spare list, which later allocations drain before the pool grows. Each type's
 * ReportMemory function returns its size in kbytes, and writes a log line only when called with
 * false.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "containers/DList.h"
#include "containers/MemMgr.h"
#include "containers/SList.h"
#include "containers/WLeftist.h"
#include "foundation/Log.h"
#include "geometry/PointList.h"
#include "store/CPgonList.h"
#include "store/DSTree.h"
#include "store/LocList.h"
#include "support/TestSupport.h"

TEST(MemMgr, GrowthKeepsAddressesAndDoublesTheTable)
{
    // Elements are 8 bytes with 4 per block. The first Get allocates one block of 4 * 8 bytes and
    // a table of kInitialSlots block slots.
    MemMgr pool(8, 4);
    EXPECT_EQ(pool.Allocated(), 0);
    EXPECT_EQ(pool.Used(), 0);
    auto* first = static_cast<long*>(pool.Get());
    EXPECT_EQ(pool.Capacity(), MemMgr::kInitialSlots);
    EXPECT_EQ(pool.Allocated(), 4 * 8);
    *first = 0;
    std::vector<long*> addresses{first};
    const long total = MemMgr::kInitialSlots * 4 + 1;  // the last one needs block 512
    for (long i = 1; i < total; ++i) {
        addresses.push_back(static_cast<long*>(pool.Get()));
        *addresses.back() = i;
    }
    // kInitialSlots blocks hold kInitialSlots * 4 elements. The one extra element needs another
    // block, and the slot table doubles rather than growing by one slot.
    EXPECT_EQ(pool.Capacity(), 2 * MemMgr::kInitialSlots);
    EXPECT_EQ(pool.BlockCount(), uint64_t(MemMgr::kInitialSlots + 1));
    // Get(i) finds element i by its index. The stored values are intact after the table grew, so
    // no block was copied.
    for (long i = 0; i < total; ++i) {
        ASSERT_EQ(pool.Get(i), addresses[size_t(i)]);
        ASSERT_EQ(*addresses[size_t(i)], i);
    }
    EXPECT_EQ(pool.Used(), pool.Allocated());
    pool.Free();
    EXPECT_EQ(pool.Allocated(), 0);
    // LastIndex is the index of the highest element in use, so -1 means the pool is empty.
    EXPECT_EQ(pool.LastIndex(), -1);
    EXPECT_NE(pool.Get(), nullptr) << "usable again after Free()";
}

TEST(MemMgr, CompactingFree)
{
    MemMgr pool(sizeof(long), 4);
    auto* only = static_cast<long*>(pool.Get());
    // Freeing the only element moves nothing, and the pool becomes empty.
    EXPECT_EQ(pool.Free(only), nullptr);
    EXPECT_EQ(pool.LastIndex(), -1);

    std::vector<long*> e;
    for (long i = 0; i < 10; ++i) {
        e.push_back(static_cast<long*>(pool.Get()));
        *e.back() = 100 + i;
    }
    EXPECT_EQ(pool.Free(e[9]), nullptr) << "releasing the last element moves nothing";
    EXPECT_EQ(pool.LastIndex(), 8);
    // Free returns the old address of the element it moved. A caller holding that pointer can then
    // redirect it to the hole, which now holds value 108.
    EXPECT_EQ(pool.Free(e[2]), e[8]) << "the last element moves into the hole";
    EXPECT_EQ(*e[2], 108);
    EXPECT_EQ(pool.LastIndex(), 7);

    // Elements 0..7 fill blocks 0 and 1; a ninth opens block 2. Removing it
    // again while block 2 holds only it keeps block 2 (one spare block).
    pool.Get();
    EXPECT_EQ(pool.BlockCount(), 3u);
    pool.Free(e[0]);  // last index 8 is the first of block 2: nothing to release after it
    EXPECT_EQ(pool.BlockCount(), 3u);
    pool.Free(e[0]);  // last index 7
    pool.Free(e[0]);
    pool.Free(e[0]);
    pool.Free(e[0]);  // last index 4: the first element of block 1, so block 2 goes
    EXPECT_EQ(pool.BlockCount(), 2u);
    EXPECT_EQ(pool.LastIndex(), 3);
    // Four elements remain in use, each the size of a long.
    EXPECT_EQ(pool.Used(), int64_t(4 * sizeof(long)));
}

TEST(Pools, SpareListReuseOrder)
{
    // Resetting the point pool first makes the order of reused addresses predictable.
    PointListClear();
    PointList list;
    std::vector<PointNode*> nodes;
    for (int i = 0; i < 1000; ++i) nodes.push_back(list.PushBack(i, -i));
    EXPECT_EQ(list.count, 1000);
    list.Clear();
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.count, 0);
    // The next allocations take the released nodes back in list order.
    PointList again;
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(again.PushBack(0, 0), nodes[size_t(i)]) << i;
    const int64_t allocated = _plMem.Allocated();
    PointNode* fresh = again.PushBack(1, 1);
    EXPECT_EQ(_plMem.LastIndex(), 1000) << "spare list empty: the pool grows";
    // The 1001st node fits in a block that already exists, so the pool gains an index but no
    // memory.
    EXPECT_EQ(_plMem.Allocated(), allocated);
    EXPECT_NE(fresh, nullptr);
    again.Clear();
    // A single release goes to the front of the spare list.
    PointNode* lone = new PointNode;
    // After again.Clear(), the spare list again starts with nodes[0], so a single new node takes
    // that address.
    EXPECT_EQ(lone, nodes[0]);
    const auto loneAddress = reinterpret_cast<uintptr_t>(lone);
    delete lone;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(new PointNode), loneAddress);
    _spl.Clear();  // on the spare list object: the whole pool goes
    EXPECT_EQ(_plMem.Allocated(), 0);
    EXPECT_EQ(_spl.head, nullptr);
}

// These sizes are fixed expectations for the packed layouts. PointNode at 34 bytes and DSTNode at
// 41 bytes are not multiples of 8, so those records carry no trailing padding.
TEST(Pools, PackedRecordSizes)
{
    EXPECT_EQ(sizeof(PointNode), 34u);
    EXPECT_EQ(sizeof(SNode), 16u);
    EXPECT_EQ(sizeof(DNode), 24u);
    EXPECT_EQ(sizeof(WNode), 32u);
    EXPECT_EQ(sizeof(LocNode), 32u);
    EXPECT_EQ(sizeof(CPgonNode), 48u);  // the embedded location list keeps its aligned layout
    EXPECT_EQ(sizeof(DSTNode), 41u);
}

TEST(Pools, ReportLines)
{
    // Each entry bundles one pool's report and clear functions, a fill step that leaves some
    // memory allocated, and the log line its report should write.
    struct Pool {
        int (*report)(bool);
        void (*clear)();
        void (*fill)();
        const char* line;
    };
    const Pool pools[] = {
        {PointListReportMemory, PointListClear,
         [] {
             PointList l;
             l.PushBack(0, 0);
             l.Clear();
         },
         "%d kbytes allocated for Point System\n"},
        {LocListReportMemory, LocListClear, [] { delete new LocNode; }, "%d kbytes allocated for LocList\n"},
        {CPgonListReportMemory, CPgonListClear, [] { delete new CPgonNode; }, "%d kbytes allocated for CPgonList\n"},
        {DSTReportMemory, DSTClear, [] { _dst.Get(); }, "%d kbytes allocated for DB Search System\n"},
        {SListReportMemory, SListClear,
         [] {
             SList l;
             l.Add(nullptr);
             l.Clear();
         },
         "%d kbytes allocated for SList\n"},
        {DListReportMemory, DListClear, [] { delete new DNode; }, "%d kbytes allocated for DList\n"},
        {WLeftReportMemory, WLeftClear,
         [] {
             WLeftist h;
             h.Insert(nullptr, [](const void*, const void*) { return 0; });
             h.Clear();
         },
         "%d kbytes allocated for Weight Biased Leftist\n"},
    };
    for (const Pool& p : pools) {
        SCOPED_TRACE(p.line);
        p.clear();
        std::ostringstream log;
        AssignLog(&log);
        StdoutCapture quietOut;
        // A pool with nothing allocated reports 0 and writes nothing, even when asked to write.
        EXPECT_EQ(p.report(false), 0) << "nothing allocated: nothing written";
        // Each fill step releases what it allocated, yet the pool keeps its block, so the report
        // below is still above zero.
        p.fill();
        // Passing true returns the size without writing a log line.
        const int kbytes = p.report(true);
        quietOut.Finish();
        EXPECT_EQ(log.str(), "");
        EXPECT_GT(kbytes, 0);
        StdoutCapture loudOut;
        EXPECT_EQ(p.report(false), kbytes);
        loudOut.Finish();
        char expected[128];
        std::snprintf(expected, sizeof expected, p.line, kbytes);
        // The log line is formatted with the same kbytes value that the report returns.
        EXPECT_EQ(log.str(), expected);
        AssignLog(nullptr);
        p.clear();
        // Clearing the pool frees its blocks, so the report drops back to 0.
        EXPECT_EQ(p.report(true), 0);
    }
    MemMgr tiny(10, 100);  // below 1024 bytes
    tiny.Get();
    // 10 * 100 = 1000 bytes is less than 1024 and counts as 0 whole kbytes, so even a report asked
    // to write returns 0.
    EXPECT_EQ(PoolReport(tiny, "%d\n", false), 0);
}
