// Allocating and releasing ten million vertex nodes: the pool with its
// constant-time list release against new/delete of the same record.
#include <cstdio>
#include <cstdlib>

#include "bench/BenchUtil.h"
#include "geometry/PointList.h"

namespace {

// Sets the default node count; a count given on the command line replaces it.
constexpr int kNodes = 10'000'000;

// The same fields, from the general heap.
struct HeapNode {
    int32_t x, y;
    // next links the nodes for the release walk, while succ and pred stay null, so each node
    // carries the same fields as the pool node without linking a ring.
    HeapNode* next;
    HeapNode* succ;
    HeapNode* pred;
    uint16_t flags;
};

}  // namespace

int main(int argc, char** argv)
{
    const int nodes = argc > 1 ? std::atoi(argv[1]) : kNodes;
    // Each resident-memory figure is a difference from a reading taken just before its pass, so
    // the process's own baseline cancels out.
    const long rss0 = ResidentKBytes();
    double poolAlloc, poolRelease, poolReuse;
    long poolRss;
    {
        PointList list;
        Stopwatch sw;
        for (int i = 0; i < nodes; ++i) list.PushBack(i, -i);
        poolAlloc = sw.Seconds();
        poolRss = ResidentKBytes() - rss0;
        Stopwatch release;
        list.Clear();
        // Times Clear alone, which releases the whole list at once; the second fill then takes its
        // nodes from the spare list that Clear left.
        poolRelease = release.Seconds();
        Stopwatch reuse;
        for (int i = 0; i < nodes; ++i) list.PushBack(i, i);
        poolReuse = reuse.Seconds();
        list.Clear();
        // Runs before rss1 is read, so the heap pass measures its growth from the state this call
        // leaves.
        PointListClear();
    }
    const long rss1 = ResidentKBytes();
    double heapAlloc, heapRelease;
    long heapRss;
    {
        HeapNode* head = nullptr;
        Stopwatch sw;
        for (int i = 0; i < nodes; ++i) {
            // Each node is pushed at the front, so head ends as the last node made and the delete
            // loop starts from it.
            HeapNode* n = new HeapNode{i, -i, head, nullptr, nullptr, 0};
            head = n;
        }
        heapAlloc = sw.Seconds();
        heapRss = ResidentKBytes() - rss1;
        Stopwatch release;
        while (head) {
            // Reads next before the delete, because the node cannot be touched once freed.
            HeapNode* next = head->next;
            delete head;
            head = next;
        }
        heapRelease = release.Seconds();
    }
    std::printf("%d nodes (%zu bytes each in the pool)\n", nodes, sizeof(PointNode));
    std::printf("pool : allocate %.3f s, release list %.6f s, reallocate from spare list %.3f s, +%ld MB resident\n",
                poolAlloc, poolRelease, poolReuse, poolRss / 1024);
    std::printf("heap : new      %.3f s, delete each   %.3f s, +%ld MB resident\n", heapAlloc, heapRelease,
                heapRss / 1024);
    return 0;
}
