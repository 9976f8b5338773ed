#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "store/DSTree.h"

namespace {

struct Item {
    int32_t x1, y1, x2, y2;
};

void* Tag(intptr_t id) { return reinterpret_cast<void*>(id); }
intptr_t Id(const DSTNode* n) { return reinterpret_cast<intptr_t>(n->payload); }

bool Strict(const Item& a, const Rect& w) { return a.x1 < w.x1 && w.x0 < a.x2 && a.y1 < w.y1 && w.y0 < a.y2; }

std::set<intptr_t> Query(DSTree& tree, const Rect& w)
{
    std::set<intptr_t> found;
    for (DSTNode* n = tree.Begin(w); n; n = n->Next(w)) {
        EXPECT_TRUE(n->IsData());
        EXPECT_TRUE(found.insert(Id(n)).second) << "reported twice";
    }
    return found;
}

std::set<intptr_t> BruteForce(const std::map<intptr_t, Item>& items, const Rect& w)
{
    std::set<intptr_t> found;
    for (const auto& [id, item] : items)
        if (Strict(item, w)) found.insert(id);
    return found;
}

DSTNode* Insert(DSTree& tree, intptr_t id, const Item& i)
{
    const BoxData box{i.x1, i.y1, i.x2, i.y2, Tag(id)};
    return tree.Insert(&box);
}

DSTNode* FindItem(DSTree& tree, intptr_t id)
{
    for (DSTNode* n = tree.Begin(); n; n = n->Next())
        if (n->IsData() && Id(n) == id) return n;
    return nullptr;
}

// Walks the whole tree in post-order: every node once, every node before
// the node it hangs from, data items placed on the right side of each split
// line; returns the numbers of data and branch nodes.
std::pair<int, int> CheckStructure(DSTree& tree)
{
    std::map<const DSTNode*, int> order;
    int data = 0, branches = 0, index = 0;
    for (DSTNode* n = tree.Begin(); n; n = n->Next()) {
        EXPECT_TRUE(order.emplace(n, index++).second) << "visited twice";
        EXPECT_TRUE(n->IsData() || n->IsBranch());
        (n->IsData() ? data : branches)++;
    }
    for (const auto& [n, at] : order) {
        const DSTNode* up = n->up;
        EXPECT_NE(up, nullptr);
        if (up->type == DSTNode::kRootHolder) continue;
        EXPECT_GT(order.at(up), at) << "a node comes before its holder";
        if (up->IsBranch() && up->next != n) {
            const int axis = up->type;
            const int64_t lo = axis ? up->y1 : up->x1, hi = axis ? up->y2 : up->x2, mid = (lo + hi) >> 1;
            // Everything in the low or high slot stays on its side of the line.
            for (const DSTNode* m = n; m; m = m->IsData() ? m->next : nullptr) {
                if (!m->IsData()) break;
                if (up->low == n) {
                    EXPECT_LE(int64_t(axis ? m->y2 : m->x2), mid);
                } else {
                    EXPECT_GE(int64_t(axis ? m->y1 : m->x1), mid);
                }
            }
        }
    }
    EXPECT_EQ(data, tree.count);
    return {data, branches};
}

}  // namespace

TEST(DSTree, EmptyTree)
{
    DSTree tree(Rect{0, 0, 1000, 1000});
    EXPECT_EQ(tree.Begin(), nullptr);
    EXPECT_EQ(tree.Begin(Rect{0, 0, 10, 10}), nullptr);
    DSTree copy = tree;  // only an empty tree is ever copied
    EXPECT_EQ(copy.region, tree.region);
    EXPECT_TRUE(copy.Empty());
}

TEST(DSTree, ListsSplitLazily)
{
    DSTClear();
    DSTree tree(Rect{0, 0, 1000, 1000});
    std::map<intptr_t, Item> items;
    for (int k = 0; k < 8; ++k) {  // all cross the region's x-midpoint 500
        items[k] = {490 - k, 10 * k, 510 + k, 10 * k + 5};
        Insert(tree, k, items[k]);
    }
    EXPECT_TRUE(tree.Root()->IsData()) << "eight crossing items stay in the root list";
    EXPECT_EQ(int(tree.Root()->list.count), 8);
    EXPECT_EQ(Query(tree, Rect{0, 0, 1000, 32}), BruteForce(items, Rect{0, 0, 1000, 32}));
    EXPECT_EQ(Query(tree, Rect{0, 0, 1000, 30}).size(), 3u) << "an item touching the window is not found";

    items[8] = {495, 300, 505, 400};
    Insert(tree, 8, items[8]);
    EXPECT_TRUE(tree.Root()->IsBranch()) << "a ninth item splits";
    EXPECT_EQ(Query(tree, Rect{0, 0, 1000, 1000}).size(), 9u);
    const auto [data, branches] = CheckStructure(tree);
    EXPECT_EQ(data, 9);
    EXPECT_GE(branches, 1);

    // An item equal to the window is found; one sharing only an edge is not.
    items[9] = {100, 100, 200, 200};
    items[10] = {200, 100, 300, 200};
    Insert(tree, 9, items[9]);
    Insert(tree, 10, items[10]);
    EXPECT_EQ(Query(tree, Rect{100, 100, 200, 200}), (std::set<intptr_t>{9}));
    tree.Clear();
    EXPECT_EQ(_dst.LastIndex(), -1) << "every node went back to the pool";
}

TEST(DSTree, EmptyRegionNeverSplits)
{
    DSTree tree;  // empty region
    std::map<intptr_t, Item> items;
    for (int k = 0; k < 100; ++k) {
        items[k] = {k * 10, 0, k * 10 + 5, 5};
        Insert(tree, k, items[k]);
    }
    EXPECT_TRUE(tree.Root()->IsData());
    EXPECT_EQ(Query(tree, Rect{0, 0, 301, 3}), BruteForce(items, Rect{0, 0, 301, 3}));
    EXPECT_EQ(tree.extent, (Rect{0, 0, 995, 5}));
    tree.Clear();
}

TEST(DSTree, DeletingEverythingEmptiesTheTree)
{
    DSTClear();
    std::mt19937 rng(3);
    DSTree tree(Rect{0, 0, 10000, 10000});
    for (int k = 0; k < 3000; ++k) {
        const int x = int(rng() % 10000), y = int(rng() % 10000);
        Insert(tree, k, {x, y, x + int(rng() % 50), y + int(rng() % 50)});
    }
    EXPECT_GT(CheckStructure(tree).second, 10);
    std::set<intptr_t> deleted;
    DSTNode* n = tree.Begin();
    while (n) {
        if (n->IsData()) {
            EXPECT_TRUE(deleted.insert(Id(n)).second);
            n = tree.Delete(n);
        } else {
            n = n->Next();
        }
    }
    EXPECT_EQ(deleted.size(), 3000u);
    EXPECT_TRUE(tree.Empty());
    EXPECT_EQ(tree.count, 0);
    EXPECT_EQ(_dst.LastIndex(), -1) << "no branch node is left";
}

TEST(DSTree, DeletingInOneTreeMovesANodeOfAnother)
{
    DSTClear();
    DSTree first(Rect{0, 0, 100, 100}), second(Rect{0, 0, 100, 100});
    std::map<intptr_t, Item> items;
    for (int k = 0; k < 30; ++k) Insert(first, k, {k, k, k + 2, k + 2});
    for (int k = 0; k < 30; ++k) {
        items[k] = {3 * k % 97, k, 3 * k % 97 + 1, k + 1};
        Insert(second, k, items[k]);
    }
    // The pool's last node belongs to the second tree.
    const auto* last = static_cast<const DSTNode*>(_dst.Get(_dst.LastIndex()));
    const std::pair<int, int> before = CheckStructure(second);
    ASSERT_TRUE(last->IsData() || last->IsBranch());
    first.Delete(FindItem(first, 0));
    EXPECT_EQ(last->type, DSTNode::kReleased) << "the last node moved";
    EXPECT_EQ(Query(second, Rect{0, 0, 100, 100}), BruteForce(items, Rect{0, 0, 100, 100}));
    EXPECT_EQ(CheckStructure(second), before);
    first.Clear();
    EXPECT_EQ(Query(second, Rect{0, 0, 100, 100}).size(), 30u);
    second.Clear();
}

// Thousands of random boxes - tiny, zero-size, identical and long crossing
// ones - with interleaved inserts, deletes and window queries against a list.
TEST(DSTree, AgreesWithBruteForce)
{
    DSTClear();
    std::mt19937 rng(2718);
    DSTree tree(Rect{-5000, -5000, 5000, 5000});
    DSTree other(Rect{-5000, -5000, 5000, 5000});  // shares the pool, so deletions move its nodes
    std::map<intptr_t, Item> items, otherItems;
    auto randomItem = [&]() -> Item {
        const int x = int(rng() % 12000) - 6000, y = int(rng() % 12000) - 6000;
        switch (rng() % 6) {
        case 0: return {x, y, x, y};                                   // zero size
        case 1: return {100, 100, 140, 180};                           // identical
        case 2: return {-6000, y, 6000, y + int(rng() % 10)};          // crossing everything in x
        case 3: return {x, -6000, x + int(rng() % 10), 6000};          // crossing everything in y
        default: return {x, y, x + int(rng() % 300), y + int(rng() % 300)};
        }
    };
    intptr_t nextId = 1;
    for (int step = 0; step < 12000; ++step) {
        const unsigned action = rng() % 10;
        if (action < 5 || items.empty()) {
            const Item item = randomItem();
            items[nextId] = item;
            Insert(tree, nextId++, item);
        } else if (action < 8) {
            auto it = items.begin();
            std::advance(it, rng() % items.size());
            DSTNode* node = FindItem(tree, it->first);
            ASSERT_NE(node, nullptr);
            tree.Delete(node);
            items.erase(it);
        } else if (action < 9) {
            const Item item = randomItem();
            otherItems[nextId] = item;
            Insert(other, nextId++, item);
        } else {
            const int x = int(rng() % 12000) - 6000, y = int(rng() % 12000) - 6000;
            const int w = int(rng() % 3000), h = int(rng() % 3000);
            const Rect window{x, y, x + w, y + h};
            ASSERT_EQ(Query(tree, window), BruteForce(items, window)) << "step " << step;
        }
        if (step % 2000 == 0) CheckStructure(tree);
    }
    EXPECT_EQ(int(items.size()), tree.count);
    CheckStructure(tree);
    const Rect all{-7000, -7000, 7000, 7000};
    EXPECT_EQ(Query(other, all), BruteForce(otherItems, all));

    // Move: every item to a fresh tree, payloads cleared here.
    DSTree target(Rect{-5000, -5000, 5000, 5000});
    tree.Move(target);
    EXPECT_EQ(Query(target, all), BruteForce(items, all));
    for (DSTNode* n = tree.Begin(); n; n = n->Next())
        if (n->IsData()) {
            EXPECT_EQ(static_cast<void*>(n->payload), nullptr);
        }
    tree.Clear();
    other.Clear();
    EXPECT_EQ(Query(target, all), BruteForce(items, all));
    target.Clear();
    EXPECT_EQ(_dst.LastIndex(), -1);
}
