/*
 * Checks WLeftist, a weight-biased leftist min-heap of untyped data pointers ordered by a
 * comparator the caller passes on each call. Every node's left weight must be at least its right
 * weight, and no child may come before its parent. Random sequences of inserts and deletes are
 * compared with std::priority_queue, and a full drain must give sorted output with each element
 * exactly once. Clear returns nodes to the spare list _wleft, and _wleft.Clear frees the pool
 * itself.
 */
#include <gtest/gtest.h>

#include <queue>
#include <random>
#include <vector>

#include "containers/WLeftist.h"

namespace {

struct Event {
    int x, y;
    int id;
};

// Orders by x and then by y. The id is ignored, so two events at the same position compare equal.
int CompareXY(const void* a, const void* b)
{
    const auto* p = static_cast<const Event*>(a);
    const auto* q = static_cast<const Event*>(b);
    if (p->x != q->x) return p->x < q->x ? -1 : 1;
    if (p->y != q->y) return p->y < q->y ? -1 : 1;
    return 0;
}

// Checks heap order and weights below node; returns the subtree size.
int CheckSubtree(const WNode* node)
{
    if (!node) return 0;
    const int left = CheckSubtree(node->left);
    const int right = CheckSubtree(node->right);
    // A weight is the node count of that subtree, so each stored weight must equal the count
    // recomputed from its children.
    EXPECT_EQ(node->leftWeight, left);
    EXPECT_EQ(node->rightWeight, right);
    EXPECT_GE(node->leftWeight, node->rightWeight);
    if (node->left) {
        EXPECT_LE(CompareXY(node->data, node->left->data), 0);
    }
    if (node->right) {
        EXPECT_LE(CompareXY(node->data, node->right->data), 0);
    }
    return left + right + 1;
}

struct Greater {
    // std::priority_queue keeps the largest element on top, so inverting CompareXY makes it hand
    // out the smallest first, as the heap does.
    bool operator()(const Event* a, const Event* b) const { return CompareXY(a, b) > 0; }
};

}  // namespace

TEST(WLeftist, MatchesPriorityQueueOnRandomInterleavings)
{
    WLeftClear();
    std::mt19937 rng(7);
    for (int range : {4, 50, 100000}) {
        SCOPED_TRACE(range);
        std::vector<Event> events(3000);
        // With y limited to 5 values, and x to 4 in the first round, many events tie.
        for (int i = 0; i < 3000; ++i) events[size_t(i)] = {int(rng() % unsigned(range)), int(rng() % 5), i};
        WLeftist heap;
        std::priority_queue<const Event*, std::vector<const Event*>, Greater> reference;
        size_t next = 0;
        int size = 0;
        while (next < events.size() || size > 0) {
            // The loop must insert when the heap is empty, and otherwise inserts about two times
            // in three. The heap therefore grows while it is also being drained.
            const bool insert = next < events.size() && (size == 0 || rng() % 3 != 0);
            if (insert) {
                heap.Insert(&events[next], CompareXY);
                reference.push(&events[next]);
                ++next;
                ++size;
            } else {
                const auto* top = static_cast<const Event*>(heap.root->data);
                // Only positions are compared, because among equal events the two structures may
                // surface different ids.
                ASSERT_EQ(CompareXY(top, reference.top()), 0);
                heap.DeleteMin(CompareXY);
                reference.pop();
                --size;
            }
            // The full structural check is slow, so it runs only now and then and whenever the
            // heap is nearly empty.
            if (next % 97 == 0 || size < 5) {
                ASSERT_EQ(CheckSubtree(heap.root), size);
            }
        }
        EXPECT_TRUE(heap.Empty());
    }
}

TEST(WLeftist, SortsAndKeepsEqualElements)
{
    std::mt19937 rng(99);
    std::vector<Event> events(1000);
    for (int i = 0; i < 1000; ++i) events[size_t(i)] = {int(rng() % 100), int(rng() % 100), i};
    WLeftist heap;
    for (Event& e : events) heap.Insert(&e, CompareXY);
    EXPECT_EQ(CheckSubtree(heap.root), 1000);
    std::vector<bool> seen(1000, false);
    const Event* previous = nullptr;
    while (!heap.Empty()) {
        const auto* e = static_cast<const Event*>(heap.root->data);
        if (previous) {
            ASSERT_LE(CompareXY(previous, e), 0);
        }
        // Each id may come out only once. Together with the count after the loop, this shows that
        // no element is lost or repeated.
        ASSERT_FALSE(seen[size_t(e->id)]);
        seen[size_t(e->id)] = true;
        previous = e;
        heap.DeleteMin(CompareXY);
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 1000);

    // Ties go to the newer element; deleting the only element empties the heap.
    Event a{1, 1, 0}, b{1, 1, 1};
    heap.Insert(&a, CompareXY);
    heap.Insert(&b, CompareXY);
    // Of two equal elements, the newer one ends up at the root.
    EXPECT_EQ(heap.root->data, &b);
    heap.DeleteMin(CompareXY);
    heap.DeleteMin(CompareXY);
    EXPECT_TRUE(heap.Empty());
    heap.Insert(&a, CompareXY);
    EXPECT_EQ(heap.root->data, &a);
    heap.Clear();
    EXPECT_TRUE(heap.Empty());
}

TEST(WLeftist, ClearReleasesEveryNode)
{
    // Starting from an empty pool makes LastIndex a count of the nodes this test uses.
    WLeftClear();
    std::vector<Event> events(500);
    WLeftist heap;
    for (int i = 0; i < 500; ++i) {
        events[size_t(i)] = {500 - i, 0, i};
        heap.Insert(&events[size_t(i)], CompareXY);
    }
    heap.Clear();
    EXPECT_EQ(heap.root, nullptr);
    // All 500 nodes are on the spare list: the next 500 come from it.
    const int64_t used = _wleftMem.LastIndex();
    for (int i = 0; i < 500; ++i) heap.Insert(&events[size_t(i)], CompareXY);
    // LastIndex is unchanged, so no fresh pool element was needed for the second round of 500.
    EXPECT_EQ(_wleftMem.LastIndex(), used);
    heap.Clear();
    _wleft.Clear();
    // Clearing the spare list itself releases the pool's memory.
    EXPECT_EQ(_wleftMem.Allocated(), 0);
}
