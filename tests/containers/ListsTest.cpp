/*
 * Checks the intrusive lists. DList::MergeSort must reorder nodes stably by a comparator over
 * their data while keeping prev links, head, tail and count consistent, and DList::Remove returns
 * the node that followed. Released nodes of both list types go to spare lists, so a new node
 * reuses the most recently released address. SList::Clear hands its whole chain to the spare list
 * _ssl in one step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "containers/DList.h"
#include "containers/SList.h"

namespace {

struct Item {
    int key;
    int order;  // input position, to see stability
};

// Three-way comparison of the Items behind two DNodes. Subtracting the two booleans yields -1, 0
// or 1 without the overflow that x->key - y->key could cause.
int CompareKeys(const void* a, const void* b)
{
    const auto* x = static_cast<const Item*>(static_cast<const DNode*>(a)->data);
    const auto* y = static_cast<const Item*>(static_cast<const DNode*>(b)->data);
    return (x->key > y->key) - (x->key < y->key);
}

// Walks forward, checking that each prev link points at the node before it. The walk must end at
// tail after exactly count nodes.
void ExpectLinksConsistent(const DList& list)
{
    int n = 0;
    const DNode* prev = nullptr;
    for (const DNode* node = list.head; node; node = node->next) {
        ASSERT_EQ(node->prev, prev);
        prev = node;
        ++n;
    }
    EXPECT_EQ(prev, list.tail);
    EXPECT_EQ(n, list.count);
}

// Each node points into items, so the vector must outlive the list and must not reallocate while
// the list is in use.
DList Build(std::vector<Item>& items)
{
    DList list;
    for (Item& item : items) {
        DNode* node = new DNode;
        node->next = nullptr;
        node->data = &item;
        list.PushBack(node);
    }
    return list;
}

}  // namespace

TEST(DList, MergeSortIsStableAgainstStdStableSort)
{
    std::mt19937 rng(12345);
    // The sizes include 0, 1 and 2 and values on both sides of 64 and 4096. Key range 1 makes
    // every key equal, so only stability decides the order; range 3 gives many ties, and a million
    // gives nearly distinct keys.
    for (int size : {0, 1, 2, 3, 7, 64, 65, 1000, 4097}) {
        for (int keyRange : {1, 3, 1000000}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " keys " << keyRange);
            std::vector<Item> items;
            for (int i = 0; i < size; ++i) items.push_back({int(rng() % unsigned(keyRange)), i});
            DList list = Build(items);
            // MergeSort rewrites head and tail through its reference arguments, which is why
            // list.tail can be checked afterwards.
            DList::MergeSort(list.head, list.tail, CompareKeys);
            ExpectLinksConsistent(list);
            std::vector<Item> expected = items;
            std::stable_sort(expected.begin(), expected.end(),
                             [](const Item& a, const Item& b) { return a.key < b.key; });
            size_t i = 0;
            for (DNode* node = list.head; node; node = node->next, ++i) {
                const Item* item = static_cast<const Item*>(node->data);
                ASSERT_EQ(item->key, expected[i].key);
                // Matching the input positions of std::stable_sort proves that equal keys keep
                // their input order.
                ASSERT_EQ(item->order, expected[i].order);
            }
            EXPECT_EQ(i, items.size());
            // The nodes are released before items goes out of scope, because their data points
            // into it.
            list.Clear();
        }
    }
}

TEST(DList, MergeSortOrderedReversedAndPairs)
{
    std::vector<Item> ordered, reversed;
    for (int i = 0; i < 100; ++i) {
        ordered.push_back({i, i});
        reversed.push_back({99 - i, i});
    }
    DList a = Build(ordered);
    std::vector<DNode*> before;
    for (DNode* n = a.head; n; n = n->next) before.push_back(n);
    DList::MergeSort(a.head, a.tail, CompareKeys);
    size_t i = 0;
    // Already sorted input keeps the very same node objects in the same order.
    for (DNode* n = a.head; n; n = n->next) EXPECT_EQ(n, before[i++]);
    ExpectLinksConsistent(a);

    DList b = Build(reversed);
    DList::MergeSort(b.head, b.tail, CompareKeys);
    ExpectLinksConsistent(b);
    int expect = 0;
    for (DNode* n = b.head; n; n = n->next) EXPECT_EQ(static_cast<Item*>(n->data)->key, expect++);

    std::vector<Item> pair = {{5, 0}, {2, 1}};
    DList c = Build(pair);
    DNode* first = c.head;
    DNode* second = c.tail;
    DList::MergeSort(c.head, c.tail, CompareKeys);
    // Two nodes out of order swap, so head and tail exchange.
    EXPECT_EQ(c.head, second);
    EXPECT_EQ(c.tail, first);
    ExpectLinksConsistent(c);
    a.Clear();
    b.Clear();
    c.Clear();
}

TEST(DList, RemoveAndRefill)
{
    int values[3] = {1, 2, 3};
    DList list;
    DNode* nodes[3];
    for (int i = 0; i < 3; ++i) {
        nodes[i] = new DNode;
        nodes[i]->next = nullptr;
        nodes[i]->data = &values[i];
        list.PushBack(nodes[i]);
    }
    // Addresses only: the released nodes must not be touched through the old pointers.
    uintptr_t address[3];
    for (int i = 0; i < 3; ++i) address[i] = reinterpret_cast<uintptr_t>(nodes[i]);
    // Remove returns the successor of the removed node.
    EXPECT_EQ(list.Remove(nodes[1]), nodes[2]);
    ExpectLinksConsistent(list);
    EXPECT_EQ(list.Remove(nodes[2]), nullptr) << "removing the tail returns null";
    ExpectLinksConsistent(list);
    // Removing the only node left leaves head, tail and count all cleared.
    EXPECT_EQ(list.Remove(nodes[0]), nullptr);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
    EXPECT_EQ(list.count, 0);
    // Released nodes come back newest first.
    DNode* again0 = new DNode;
    DNode* again2 = new DNode;
    // The nodes were released in the order 1, 2, 0. The first new node therefore takes node 0's
    // address and the second takes node 2's.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(again0), address[0]);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(again2), address[2]);
    again0->next = nullptr;
    list.PushBack(again0);
    ExpectLinksConsistent(list);
    list.Clear();
    EXPECT_EQ(list.count, 0);
    delete again2;
}

TEST(SList, NewestFirstAndConstantTimeClear)
{
    // Emptying the SList spare pool first makes the address checks below independent of earlier
    // tests.
    SListClear();
    int a = 1, b = 2, c = 3;
    SList list;
    list.Add(&a);
    SNode* firstNode = list.head;
    list.Add(&b);
    list.Add(&c);
    EXPECT_EQ(list.count, 3);
    // Add puts each node at the head, so the first node added stays the tail.
    EXPECT_EQ(list.tail, firstNode);
    std::vector<int> seen;
    for (SNode* n = list.head; n; n = n->next) seen.push_back(*static_cast<int*>(n->data));
    EXPECT_EQ(seen, (std::vector<int>{3, 2, 1}));
    SNode* head = list.head;
    list.Clear();
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(_ssl.head, head) << "the chain went to the spare list as a whole";
    list.Add(&a);
    // The next Add takes the front of the spare chain, which is the old head.
    EXPECT_EQ(list.head, head);
    list.Clear();
}
