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

void* Tag(intptr_t id)
{
    return reinterpret_cast<void*>(id);
}
intptr_t Id(const DSTNode* n)
{
    return reinterpret_cast<intptr_t>(n->payload);
}

bool Strict(const Item& a, const Rect& w)
{
    return a.x1 < w.x1 && w.x0 < a.x2 && a.y1 < w.y1 && w.y0 < a.y2;
}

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

// Walks every node of the tree from its data items up: each item once,
// each node's parent holds it among its children and encloses its box;
// returns the numbers of data items and of branches above them.
std::pair<int, int> CheckStructure(DSTree& tree)
{
    std::set<const DSTNode*> seen, branches;
    int data = 0;
    for (DSTNode* n = tree.Begin(); n; n = n->Next()) {
        EXPECT_TRUE(n->IsData());
        EXPECT_TRUE(seen.insert(n).second) << "visited twice";
        ++data;
        for (const DSTNode* c = n; c->up; c = c->up) {
            const DSTNode* p = c->up;
            bool held = false;
            for (const DSTNode* s = p->first; s; s = s->next) held = held || s == c;
            EXPECT_TRUE(held) << "a node missing from its parent's children";
            if (!p->IsBranch()) break;
            EXPECT_TRUE(p->x1 <= c->x1 && p->y1 <= c->y1 && c->x2 <= p->x2 && c->y2 <= p->y2)
                << "a branch that does not enclose its child";
            branches.insert(p);
        }
    }
    EXPECT_EQ(data, tree.count);
    return {data, int(branches.size())};
}

}  // namespace

TEST(DSTree, EmptyTree)
{
    DSTree tree(Rect{0, 0, 100, 100});
    EXPECT_TRUE(tree.Empty());
    EXPECT_EQ(tree.Begin(), nullptr);
    EXPECT_EQ(tree.Begin(Rect{0, 0, 100, 100}), nullptr);
    tree.Pack();
    EXPECT_TRUE(tree.Empty());
    tree.Clear();
}

// Packing groups the items into leaves of at most 16 under one root, the
// children of a branch side by side in memory, and leaves the items'
// payloads and boxes as they were.
TEST(DSTree, PackingLaysLevelsOutInQueryOrder)
{
    DSTClear();
    DSTree tree(Rect{0, 0, 10000, 10000});
    std::map<intptr_t, Item> items;
    std::mt19937 rng(5);
    for (int k = 0; k < 5000; ++k) {
        const int x = int(rng() % 10000), y = int(rng() % 10000);
        items[k] = {x, y, x + int(rng() % 40), y + int(rng() % 40)};
        Insert(tree, k, items[k]);
    }
    EXPECT_EQ(tree.Pending(), 5000);
    tree.Pack();
    EXPECT_EQ(tree.Pending(), 0);
    const auto [data, branches] = CheckStructure(tree);
    EXPECT_EQ(data, 5000);
    EXPECT_LE(branches, 5000 / 15 + 30);
    std::set<const DSTNode*> parents;
    for (DSTNode* n = tree.Begin(); n; n = n->Next()) {
        const DSTNode* leaf = n->up;  // copies: the fields are packed
        if (!parents.insert(leaf).second) continue;
        int children = 0;
        for (const DSTNode* c = leaf->first; c; c = c->next, ++children) {
            const DSTNode* following = c->next;
            if (following) EXPECT_EQ(following, c + 1) << "siblings lie side by side";
        }
        EXPECT_LE(children, 16);
    }
    const Rect all{-1, -1, 20000, 20000};
    EXPECT_EQ(Query(tree, all), BruteForce(items, all));
    for (DSTNode* n = tree.Begin(); n; n = n->Next()) {
        const Item& i = items.at(Id(n));
        EXPECT_TRUE(n->x1 == i.x1 && n->y1 == i.y1 && n->x2 == i.x2 && n->y2 == i.y2);
    }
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
    tree.Pack();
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
    // The pool's last node is a branch of the second tree.
    second.Pack();
    const auto* last = static_cast<const DSTNode*>(_dst.Get(_dst.LastIndex()));
    const std::pair<int, int> before = CheckStructure(second);
    ASSERT_TRUE(last->IsBranch());
    first.Delete(FindItem(first, 0));
    EXPECT_EQ(last->type, DSTNode::kReleased) << "the last node moved";
    EXPECT_EQ(Query(second, Rect{0, 0, 100, 100}), BruteForce(items, Rect{0, 0, 100, 100}));
    EXPECT_EQ(CheckStructure(second), before);
    first.Clear();
    EXPECT_EQ(Query(second, Rect{0, 0, 100, 100}).size(), 30u);
    second.Clear();
}

// Clearing large trees whose nodes lie between other trees' in the pool:
// packed, pending and spare nodes all go, the other trees (one packed, one
// all pending) keep every item, and a cleared tree can be filled again.
// Cleared from the front one by one, each release of a pending item walked
// its pending list, and a hundred thousand of them took minutes.
TEST(DSTree, ClearingLargeTreesKeepsTheOthers)
{
    DSTClear();
    std::mt19937 rng(11);
    DSTree big(Rect{0, 0, 100000, 100000}), bigPending(Rect{0, 0, 100000, 100000});
    DSTree packed(Rect{0, 0, 1000, 1000}), pending(Rect{0, 0, 1000, 1000});
    std::map<intptr_t, Item> packedItems, pendingItems;
    auto box = [&](int side) {
        const int x = int(rng() % unsigned(side)), y = int(rng() % unsigned(side));
        return Item{x, y, x + int(rng() % 20), y + int(rng() % 20)};
    };
    for (int k = 0; k < 100000; ++k) {
        Insert(big, k, box(100000));
        if (k % 2) Insert(bigPending, k, box(100000));
        if (k == 50000) big.Pack();
        if (k % 400 == 0) Insert(packed, k, packedItems[k] = box(1000));
        if (k % 700 == 0) Insert(pending, k, pendingItems[k] = box(1000));
    }
    packed.Pack();
    for (const bool together : {true, false}) {
        SCOPED_TRACE(together ? "together" : "one by one");
        if (together)
            DSTree::ClearAll({&big, &bigPending});
        else
            big.Clear();
        EXPECT_TRUE(big.Empty() && bigPending.Empty());
        EXPECT_EQ(big.Pending(), 0);
        const Rect all{-1, -1, 2000, 2000};
        EXPECT_EQ(Query(packed, all), BruteForce(packedItems, all));
        EXPECT_EQ(Query(pending, all), BruteForce(pendingItems, all));
        EXPECT_EQ(CheckStructure(packed).first, int(packedItems.size()));
        EXPECT_EQ(CheckStructure(pending).first, int(pendingItems.size()));
        for (int k = 0; k < 100000; ++k) Insert(big, k, box(100000));
    }
    Insert(bigPending, 1, {5, 5, 9, 9});
    EXPECT_EQ(Query(bigPending, Rect{0, 0, 10, 10}), std::set<intptr_t>{1});
    DSTree::ClearAll({&big, &bigPending, &packed, &pending});
    EXPECT_EQ(_dst.LastIndex(), -1) << "every node released";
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
            case 0:
                return {x, y, x, y};  // zero size
            case 1:
                return {100, 100, 140, 180};  // identical
            case 2:
                return {-6000, y, 6000, y + int(rng() % 10)};  // crossing everything in x
            case 3:
                return {x, -6000, x + int(rng() % 10), 6000};  // crossing everything in y
            default:
                return {x, y, x + int(rng() % 300), y + int(rng() % 300)};
        }
    };
    intptr_t nextId = 1;
    for (int step = 0; step < 20000; ++step) {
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
        } else if (rng() % 8 == 0) {
            tree.Pack();
        } else {
            const int x = int(rng() % 12000) - 6000, y = int(rng() % 12000) - 6000;
            const int w = int(rng() % 3000), h = int(rng() % 3000);
            Rect window{x, y, x + w, y + h};
            if (rng() % 3 == 0 && !items.empty()) {
                // A window that only touches an item: along one of its sides.
                const Item& i = std::next(items.begin(), long(rng() % items.size()))->second;
                window = rng() % 2 ? Rect{i.x2, i.y1, i.x2 + w, i.y2} : Rect{i.x1, i.y1 - h, i.x2, i.y1};
            }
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
