#include "store/DSTree.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <initializer_list>
#include <vector>

constinit thread_local MemMgr _dst{sizeof(DSTNode), 35000};

namespace {

thread_local uint64_t moves = 0;

constexpr size_t kFanout = 16;
// A window query packs the tree when more items than this wait, and more
// than a sixteenth of the tree.
constexpr int32_t kMinPending = 64;

DSTNode* NewNode()
{
    return static_cast<DSTNode*>(_dst.Get());
}

bool Overlaps(const DSTNode* n, const Rect& w)
{
    return n->x1 < w.x1 && w.x0 < n->x2 && n->y1 < w.y1 && w.y0 < n->y2;
}

// The node after n's subtree in depth-first order: its next sibling, or the
// next sibling of the nearest ancestor that has one. The packed tree goes on
// into the pending items (their holder follows the root's); null at the end.
DSTNode* After(const DSTNode* n)
{
    while (!n->next) {
        const DSTNode* up = n->up;
        if (up->type == DSTNode::kRootHolder) return (up + 1)->first;
        if (up->type != DSTNode::kBranch) return nullptr;
        n = up;
    }
    return n->next;
}

// The first data item at or after n in depth-first order that overlaps the
// window (any item without one); branches that do not overlap it are passed.
DSTNode* FirstFrom(DSTNode* n, const Rect* w)
{
    while (n) {
        if (n->IsData()) {
            if (!w || Overlaps(n, *w)) return n;
        } else if (n->first && (!w || Overlaps(n, *w))) {
            n = n->first;
            continue;
        }
        n = After(n);
    }
    return nullptr;
}

// Releases a node that is no longer linked from its parent's children. The
// pool's last node moves into the freed slot: its parent's link and its
// children's links follow it, and so do the given pointers.
void Release(DSTNode* node, std::initializer_list<DSTNode**> watched)
{
    auto* from = static_cast<DSTNode*>(_dst.Free(node));
    ++moves;
    if (!from) {
        node->type = DSTNode::kReleased;
        return;
    }
    DSTNode* moved = node;
    if (DSTNode* p = moved->up) {
        if (p->type == DSTNode::kPendingHolder && p->up == from) p->up = moved;
        if (p->first == from) {
            p->first = moved;
        } else {
            for (DSTNode* s = p->first; s; s = s->next)
                if (s->next == from) {
                    s->next = moved;
                    break;
                }
        }
    }
    if (!moved->IsData())
        for (DSTNode* c = moved->first; c; c = c->next) c->up = moved;
    from->type = DSTNode::kReleased;
    from->up = from->next = from->first = nullptr;
    for (DSTNode** p : watched)
        if (*p == from) *p = moved;
}

// Takes the node out of its parent's children (and off the end of the
// pending list, whose holder keeps its last item in up).
void Unlink(DSTNode* n)
{
    DSTNode* p = n->up;
    DSTNode* before = nullptr;
    if (p->first == n) {
        p->first = n->next;
    } else {
        for (before = p->first; before && before->next != n; before = before->next) {
        }
        if (before) before->next = n->next;
    }
    if (p->type == DSTNode::kPendingHolder && p->up == n) p->up = before;
}

// One entry of a level being packed: a box and the range of its children
// in the level below (for items: the item's index).
struct Entry {
    int32_t x1, y1, x2, y2;
    uint32_t begin, end;
};

int64_t CentreX(const Entry& e)
{
    return int64_t(e.x1) + e.x2;
}
int64_t CentreY(const Entry& e)
{
    return int64_t(e.y1) + e.y2;
}

// Sort-tile-recursive order: vertical slices of whole groups by centre x,
// each slice by centre y; consecutive groups of kFanout are then compact.
void SortTiles(std::vector<Entry>& level)
{
    const size_t n = level.size();
    const size_t groups = (n + kFanout - 1) / kFanout;
    const size_t slices = size_t(std::ceil(std::sqrt(double(groups))));
    const size_t perSlice = std::max<size_t>(1, (groups + slices - 1) / slices) * kFanout;
    std::sort(level.begin(), level.end(), [](const Entry& a, const Entry& b) { return CentreX(a) < CentreX(b); });
    for (size_t s = 0; s < n; s += perSlice)
        std::sort(level.begin() + long(s), level.begin() + long(std::min(n, s + perSlice)),
                  [](const Entry& a, const Entry& b) { return CentreY(a) < CentreY(b); });
}

// The level above: one entry per group of kFanout, enclosing it.
std::vector<Entry> Parents(const std::vector<Entry>& level)
{
    std::vector<Entry> up;
    up.reserve((level.size() + kFanout - 1) / kFanout);
    for (size_t g = 0; g < level.size(); g += kFanout) {
        Entry e{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, uint32_t(g), uint32_t(std::min(level.size(), g + kFanout))};
        for (size_t k = e.begin; k < e.end; ++k) {
            e.x1 = std::min(e.x1, level[k].x1);
            e.y1 = std::min(e.y1, level[k].y1);
            e.x2 = std::max(e.x2, level[k].x2);
            e.y2 = std::max(e.y2, level[k].y2);
        }
        up.push_back(e);
    }
    return up;
}

}  // namespace

DSTNode* DSTNode::Next()
{
    return FirstFrom(After(this), nullptr);
}

DSTNode* DSTNode::Next(const Rect& window)
{
    return FirstFrom(After(this), &window);
}

void DSTree::InitHolders()
{
    const DSTNode::Type types[3] = {DSTNode::kRootHolder, DSTNode::kPendingHolder, DSTNode::kSpareHolder};
    for (int h = 0; h < 3; ++h) {
        holders[h] = DSTNode{};
        holders[h].type = types[h];
    }
}

DSTree::DSTree() : DSTree(Rect::Empty()) {}

DSTree::DSTree(const Rect& r) : region(r)
{
    InitHolders();
}

DSTree::DSTree(const DSTree& other) : region(other.region), extent(other.extent), count(other.count)
{
    assert(other.Empty() && "a tree holding items is never copied");
    InitHolders();
}

DSTNode* DSTree::Insert(const BoxData* box)
{
    DSTNode* item = NewNode();
    item->x1 = box->x1;
    item->y1 = box->y1;
    item->x2 = box->x2;
    item->y2 = box->y2;
    item->payload = box->payload;
    item->type = DSTNode::kData;
    // Appended, so that a tree read in full before it packs gives its items
    // in the order they came; the holder's up is the last one.
    DSTNode& waiting = holders[kPending];
    item->up = &waiting;
    item->next = nullptr;
    if (waiting.up)
        waiting.up->next = item;
    else
        waiting.first = item;
    waiting.up = item;
    ++pending;
    ++count;
    extent.Enclose(box->x1, box->y1);
    extent.Enclose(box->x2, box->y2);
    return item;
}

void DSTree::Pack()
{
    if (pending == 0 && (holders[kRoot].first || !holders[kPending].first)) return;
    // Every item and every branch slot of the tree, by a walk with its own stack.
    std::vector<DSTNode*> items, slots;
    items.reserve(size_t(count));
    std::vector<DSTNode*> walk;
    for (DSTNode* top : {holders[kRoot].first, holders[kPending].first, holders[kSpare].first})
        for (DSTNode* n = top; n; n = n->next) walk.push_back(n);
    while (!walk.empty()) {
        DSTNode* n = walk.back();
        walk.pop_back();
        if (n->IsData()) {
            items.push_back(n);
            continue;
        }
        slots.push_back(n);
        for (DSTNode* c = n->first; c; c = c->next) walk.push_back(c);
    }
    std::vector<Entry> level(items.size());
    std::vector<void*> payloads(items.size());
    for (size_t k = 0; k < items.size(); ++k) {
        const DSTNode* n = items[k];
        level[k] = Entry{n->x1, n->y1, n->x2, n->y2, uint32_t(k), uint32_t(k)};
        payloads[k] = n->payload;
    }
    // The levels, each sorted into tiles and grouped by the level above.
    std::vector<std::vector<Entry>> levels;
    SortTiles(level);
    levels.push_back(std::move(level));
    while (!levels.back().empty() && (levels.size() == 1 || levels.back().size() > 1)) {
        std::vector<Entry> up = Parents(levels.back());
        if (up.size() > 1) SortTiles(up);
        levels.push_back(std::move(up));
    }
    // Memory order from the root down: each entry's children follow one
    // another, level by level.
    std::vector<std::vector<uint32_t>> order(levels.size());
    if (!levels.back().empty()) order.back() = {0};
    for (size_t l = levels.size() - 1; l > 0; --l) {
        order[l - 1].reserve(levels[l - 1].size());
        for (uint32_t e : order[l])
            for (uint32_t c = levels[l][e].begin; c < levels[l][e].end; ++c) order[l - 1].push_back(c);
    }
    // Items into their own slots in address order; branches into the old
    // branch slots first. Nothing is released: other trees keep their nodes.
    std::sort(items.begin(), items.end());
    std::sort(slots.begin(), slots.end());
    std::vector<std::vector<DSTNode*>> nodes(levels.size());
    nodes[0].resize(levels[0].size());
    for (size_t k = 0; k < order[0].size(); ++k) {
        const Entry& e = levels[0][order[0][k]];
        DSTNode* item = items[k];
        item->x1 = e.x1;
        item->y1 = e.y1;
        item->x2 = e.x2;
        item->y2 = e.y2;
        item->payload = payloads[e.begin];
        item->type = DSTNode::kData;
        nodes[0][order[0][k]] = item;
    }
    size_t reused = 0;
    for (size_t l = levels.size(); l-- > 1;) {
        nodes[l].resize(levels[l].size());
        for (uint32_t e : order[l]) nodes[l][e] = reused < slots.size() ? slots[reused++] : NewNode();
    }
    for (size_t l = 1; l < levels.size(); ++l)
        for (size_t e = 0; e < levels[l].size(); ++e) {
            const Entry& entry = levels[l][e];
            DSTNode* b = nodes[l][e];
            b->x1 = entry.x1;
            b->y1 = entry.y1;
            b->x2 = entry.x2;
            b->y2 = entry.y2;
            b->type = DSTNode::kBranch;
            b->next = nullptr;
            b->first = nodes[l - 1][entry.begin];
            for (uint32_t c = entry.begin; c < entry.end; ++c) {
                DSTNode* child = nodes[l - 1][c];
                child->up = b;
                child->next = c + 1 < entry.end ? nodes[l - 1][c + 1] : nullptr;
            }
        }
    DSTNode* root = levels.size() > 1 && !levels.back().empty() ? nodes.back()[0] : nullptr;
    holders[kRoot].first = root;
    if (root) {
        root->up = &holders[kRoot];
        root->next = nullptr;
    }
    holders[kPending].first = holders[kPending].up = nullptr;
    pending = 0;
    // Branch slots left over wait for the next packing.
    DSTNode* spare = nullptr;
    for (size_t k = slots.size(); k-- > reused;) {
        DSTNode* s = slots[k];
        s->type = DSTNode::kBranch;
        s->first = nullptr;
        s->up = &holders[kSpare];
        s->next = spare;
        spare = s;
    }
    holders[kSpare].first = spare;
    ++moves;
}

DSTNode* DSTree::Begin()
{
    if (pending > kMinPending && pending > count / 16) Pack();
    return FirstFrom(holders[kRoot].first ? holders[kRoot].first : holders[kPending].first, nullptr);
}

DSTNode* DSTree::Begin(const Rect& window)
{
    if (pending > kMinPending && pending > count / 16) Pack();
    return FirstFrom(holders[kRoot].first ? holders[kRoot].first : holders[kPending].first, &window);
}

DSTNode* DSTree::Delete(DSTNode* item)
{
    DSTNode* successor = item->Next();
    DSTNode* parent = item->up;
    if (parent->type == DSTNode::kPendingHolder) --pending;
    Unlink(item);
    --count;
    Release(item, {&successor, &parent});
    // A branch left without children goes too, and so on upward.
    while (parent->IsBranch() && !parent->first) {
        DSTNode* emptied = parent;
        parent = emptied->up;
        Unlink(emptied);
        Release(emptied, {&successor, &parent});
    }
    // An empty tree keeps no spare branches.
    if (count == 0)
        while (DSTNode* spare = holders[kSpare].first) {
            Unlink(spare);
            Release(spare, {&successor});
        }
    return successor;
}

template <class F>
void DSTree::ForEachNode(const F& f)
{
    for (DSTNode& holder : holders)
        for (DSTNode* n = holder.first; n;) {
            f(n);
            if (!n->IsData() && n->first) {
                n = n->first;
                continue;
            }
            while (n != &holder && !n->next) n = n->up;
            n = n == &holder ? nullptr : n->next;
        }
}

void DSTree::Clear()
{
    ClearAll({this});
}

void DSTree::ClearAll(const std::vector<DSTree*>& trees)
{
    int64_t items = 0;
    for (const DSTree* t : trees) items += t->count;
    if (items < kBulkClear) {
        for (DSTree* t : trees)
            for (DSTNode& holder : t->holders)
                while (DSTNode* n = holder.first) {
                    // The first node without children below the holder's first.
                    while (!n->IsData() && n->first) n = n->first;
                    Unlink(n);
                    Release(n, {});
                }
    } else {
        // Released from the front, a long pending list moves its last item
        // (the pool's last node) into each freed slot, and only a walk along
        // the list finds the link to mend: quadratic. Released from the
        // highest pool index down, the node moved is never one of these
        // trees', and each release costs one mend elsewhere. (A cell's
        // layers go together: each layer's pending list would be walked as
        // another's nodes go.)
        // The trees are walked twice, for the index range and then for the
        // marks, rather than holding an index per node (8 bytes each, at the
        // moment memory is being given back).
        const MemIndex index(_dst);
        int64_t lo = INT64_MAX, hi = -1;
        for (DSTree* t : trees)
            t->ForEachNode([&](const DSTNode* n) {
                const int64_t i = index.Of(n);
                lo = std::min(lo, i);
                hi = std::max(hi, i);
            });
        if (hi >= 0) {
            std::vector<uint64_t> mine(size_t((hi - lo) / 64 + 1), 0);
            for (DSTree* t : trees)
                t->ForEachNode([&](const DSTNode* n) {
                    const int64_t i = index.Of(n) - lo;
                    mine[size_t(i / 64)] |= uint64_t(1) << (i % 64);
                });
            for (int64_t i = hi; i >= lo; --i)
                if (mine[size_t((i - lo) / 64)] >> ((i - lo) % 64) & 1) Release(static_cast<DSTNode*>(_dst.Get(i)), {});
        }
        for (DSTree* t : trees) {
            for (DSTNode& holder : t->holders) holder.first = nullptr;
            t->holders[kPending].up = nullptr;
        }
    }
    for (DSTree* t : trees) t->pending = 0;
}

void DSTree::Move(DSTree& target)
{
    for (DSTNode* n = Begin(); n; n = n->Next()) {
        const BoxData box{n->x1, n->y1, n->x2, n->y2, n->payload};
        target.Insert(&box);
        n->payload = nullptr;
    }
}

DSTNode* DSTree::Find(const void* payload, const Rect& box)
{
    // The box widened by one unit, so that a degenerate item (a text's
    // point) overlaps the window strictly.
    const Rect w{SaturateToInt32(int64_t(box.x0) - 1), SaturateToInt32(int64_t(box.y0) - 1),
                 SaturateToInt32(int64_t(box.x1) + 1), SaturateToInt32(int64_t(box.y1) + 1)};
    for (DSTNode* n = Begin(w); n; n = n->Next(w))
        if (n->payload == payload) return n;
    // Items at the limits of the coordinate range cannot be so enclosed.
    for (DSTNode* n = Begin(); n; n = n->Next())
        if (n->payload == payload) return n;
    return nullptr;
}

void DSTClear()
{
    _dst.Free();
    ++moves;
}

uint64_t DSTMoves()
{
    return moves;
}

int DSTReportMemory(bool quiet)
{
    return PoolReport(_dst, "%d kbytes allocated for DB Search System\n", quiet);
}
