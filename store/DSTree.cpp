#include "store/DSTree.h"

#include <cassert>
#include <initializer_list>
#include <vector>

constinit MemMgr _dst{sizeof(DSTNode), 35000};

namespace {

uint64_t moves = 0;

enum Slot { kNextSlot, kLowSlot, kHighSlot };

// A split-line distance below this keeps a list from splitting.
constexpr int64_t kMinSplitExtent = 20;
constexpr uint16_t kSplitCount = 9;
constexpr uint16_t kBelow = 1, kAbove = 2;

DSTNode* NewNode() { return static_cast<DSTNode*>(_dst.Get()); }

int64_t Lo(const DSTNode* b) { return b->type == DSTNode::kSplitX ? b->x1 : b->y1; }
int64_t Hi(const DSTNode* b) { return b->type == DSTNode::kSplitX ? b->x2 : b->y2; }
// Midpoints in 64 bits: the same values, no overflow near the 32-bit limits.
int64_t Mid(const DSTNode* b) { return (Lo(b) + Hi(b)) >> 1; }
int64_t MinOn(const DSTNode* n, int axis) { return axis == 0 ? n->x1 : n->y1; }
int64_t MaxOn(const DSTNode* n, int axis) { return axis == 0 ? n->x2 : n->y2; }

DSTNode* Content(const DSTNode* p, Slot s) { return s == kNextSlot ? p->next : s == kLowSlot ? p->low : p->high; }

void SetContent(DSTNode* p, Slot s, DSTNode* v)
{
    if (s == kNextSlot) {
        p->next = v;
    } else if (s == kLowSlot) {
        p->low = v;
    } else {
        p->high = v;
    }
}

Slot SlotOf(const DSTNode* p, const DSTNode* child)
{
    if (p->next == child) return kNextSlot;
    return p->low == child ? kLowSlot : kHighSlot;
}

uint16_t SideBit(const DSTNode* item, int axis, int64_t line)
{
    if (MaxOn(item, axis) <= line) return kBelow;
    if (MinOn(item, axis) >= line) return kAbove;
    return 0;
}

// The side bit of the first item of a new list in slot s of p: against the
// line a branch replacing the list would split on.
uint16_t FirstSide(const DSTNode* p, Slot s, const Rect& region, const DSTNode* item)
{
    if (p->type == DSTNode::kRootHolder) return SideBit(item, 0, (int64_t(region.x0) + region.x1) >> 1);
    if (s == kNextSlot) {
        if (p->type != DSTNode::kSplitX) return 0;
        return SideBit(item, 1, (int64_t(p->y1) + p->y2) >> 1);
    }
    const int64_t mid = Mid(p);
    return SideBit(item, p->type, s == kLowSlot ? (Lo(p) + mid) >> 1 : (Hi(p) + mid) >> 1);
}

// The side bit a further item adds: on the holder's axis against its own mid
// (for the root list on x against the region's x-midpoint).
uint16_t HolderSide(const DSTNode* p, const Rect& region, const DSTNode* item)
{
    if (p->type == DSTNode::kRootHolder) return SideBit(item, 0, (int64_t(region.x0) + region.x1) >> 1);
    return SideBit(item, p->type, Mid(p));
}

void Place(DSTNode* from, DSTNode* item, const Rect& region, int level);

// Replaces the list in slot s of holder by a branch and places its items
// again from there, with an empty region so that nothing splits meanwhile.
void Split(DSTNode* head, DSTNode* holder, Slot s, const Rect& region, int level)
{
    DSTNode* b = NewNode();
    b->type = int8_t(level);
    b->up = holder;
    b->next = b->low = b->high = nullptr;
    if (holder->type == DSTNode::kRootHolder) {
        b->x1 = region.x0;
        b->y1 = region.y0;
        b->x2 = region.x1;
        b->y2 = region.y1;
    } else {
        b->x1 = holder->x1;
        b->y1 = holder->y1;
        b->x2 = holder->x2;
        b->y2 = holder->y2;
        // A low or high list becomes a branch over that half of the holder.
        const int32_t mid = int32_t(Mid(holder));
        const bool alongX = holder->type == DSTNode::kSplitX;
        if (s == kLowSlot) {
            if (alongX) {
                b->x2 = mid;
            } else {
                b->y2 = mid;
            }
        } else if (s == kHighSlot) {
            if (alongX) {
                b->x1 = mid;
            } else {
                b->y1 = mid;
            }
        }
    }
    SetContent(holder, s, b);

    std::vector<DSTNode*> items;
    for (DSTNode* n = head; n; n = n->next) items.push_back(n);
    const Rect none = Rect::Empty();
    for (DSTNode* item : items) {
        item->up = item->next = nullptr;
        item->list.count = 1;
        item->list.sides = 0;
        Place(b, item, none, level);
    }
}

void AddToList(DSTNode* head, DSTNode* item, DSTNode* holder, Slot s, const Rect& region, int level)
{
    item->up = head;
    item->next = head->next;
    if (item->next) item->next->up = item;
    head->next = item;
    ++head->list.count;
    head->list.sides |= HolderSide(holder, region, item);
    const bool holderWideEnough = holder->type == DSTNode::kRootHolder || Hi(holder) - Lo(holder) > kMinSplitExtent;
    if (level <= 1 && region.IsValid() && holderWideEnough &&
        (head->list.sides == (kBelow | kAbove) || head->list.count >= kSplitCount))
        Split(head, holder, s, region, level);
}

void Place(DSTNode* b, DSTNode* item, const Rect& region, int level)
{
    for (;;) {
        Slot s = kNextSlot;
        if (b->type != DSTNode::kRootHolder) {
            const int64_t mid = Mid(b);
            if (MaxOn(item, b->type) <= mid) {
                s = kLowSlot;
            } else if (MinOn(item, b->type) >= mid) {
                s = kHighSlot;
            } else {
                ++level;
            }
        }
        DSTNode* content = Content(b, s);
        if (!content) {
            item->up = b;
            item->list.count = 1;
            item->list.sides = FirstSide(b, s, region, item);
            SetContent(b, s, item);
            return;
        }
        if (content->IsBranch()) {
            b = content;
            continue;
        }
        AddToList(content, item, b, s, region, level);
        return;
    }
}

bool LowAllowed(const DSTNode* b, const Rect* w)
{
    return !w || (b->type == DSTNode::kSplitX ? w->x0 : w->y0) < Mid(b);
}

bool HighAllowed(const DSTNode* b, const Rect* w)
{
    return !w || Mid(b) < (b->type == DSTNode::kSplitX ? w->x1 : w->y1);
}

// The first node of the post-order of a slot's content.
DSTNode* FirstIn(DSTNode* content, const Rect* w)
{
    for (;;) {
        if (content->IsData()) {
            while (content->next) content = content->next;
            return content;
        }
        if (content->next) {
            content = content->next;
        } else if (content->low && LowAllowed(content, w)) {
            content = content->low;
        } else if (content->high && HighAllowed(content, w)) {
            content = content->high;
        } else {
            return content;
        }
    }
}

// The node that follows the content of slot s of p.
DSTNode* After(DSTNode* p, Slot s, const Rect* w)
{
    if (p->type == DSTNode::kRootHolder) return nullptr;
    if (s == kNextSlot && p->low && LowAllowed(p, w)) return FirstIn(p->low, w);
    if (s != kHighSlot && p->high && HighAllowed(p, w)) return FirstIn(p->high, w);
    return p;
}

DSTNode* Following(DSTNode* n, const Rect* w)
{
    if (n->IsData() && n->up->IsData()) return n->up;
    return After(n->up, SlotOf(n->up, n), w);
}

bool Overlaps(const DSTNode* n, const Rect& w) { return n->x1 < w.x1 && w.x0 < n->x2 && n->y1 < w.y1 && w.y0 < n->y2; }

// Releases a node into the compacting pool. The pool's last node moves into
// the freed slot; its neighbours' links and the given pointers follow it.
void Release(DSTNode* node, std::initializer_list<DSTNode**> watched)
{
    auto* from = static_cast<DSTNode*>(_dst.Free(node));
    ++moves;
    if (!from) {
        node->type = DSTNode::kReleased;
        return;
    }
    DSTNode* moved = node;
    if (moved->next) moved->next->up = moved;
    if (moved->IsBranch()) {
        if (moved->low) moved->low->up = moved;
        if (moved->high) moved->high->up = moved;
    }
    if (DSTNode* h = moved->up) {
        if (h->next == from) {
            h->next = moved;
        } else if (h->IsBranch()) {
            if (h->low == from) {
                h->low = moved;
            } else if (h->high == from) {
                h->high = moved;
            }
        }
    }
    from->type = DSTNode::kReleased;
    from->up = from->next = from->low = from->high = nullptr;
    for (DSTNode** p : watched)
        if (*p == from) *p = moved;
}

}  // namespace

DSTNode* DSTNode::Next() { return Following(this, nullptr); }

DSTNode* DSTNode::Next(const Rect& window)
{
    DSTNode* n = this;
    do {
        n = Following(n, &window);
    } while (n && !(n->IsData() && Overlaps(n, window)));
    return n;
}

DSTree::DSTree() : DSTree(Rect::Empty()) {}

DSTree::DSTree(const Rect& r) : region(r)
{
    holder = DSTNode{};
    holder.type = DSTNode::kRootHolder;
}

DSTree::DSTree(const DSTree& other) : region(other.region), extent(other.extent), count(other.count)
{
    assert(other.Empty() && "a tree holding items is never copied");
    holder = DSTNode{};
    holder.type = DSTNode::kRootHolder;
}

DSTNode* DSTree::Insert(const BoxData* box)
{
    DSTNode* item = NewNode();
    item->x1 = box->x1;
    item->y1 = box->y1;
    item->x2 = box->x2;
    item->y2 = box->y2;
    item->up = item->next = nullptr;
    item->low = nullptr;
    item->list.count = 1;
    item->list.sides = 0;
    item->payload = box->payload;
    item->type = DSTNode::kData;
    ++count;
    extent.Enclose(box->x1, box->y1);
    extent.Enclose(box->x2, box->y2);
    if (!holder.next) {
        item->up = &holder;
        holder.next = item;
    } else {
        Place(&holder, item, region, 0);
    }
    return item;
}

DSTNode* DSTree::Begin() { return holder.next ? FirstIn(holder.next, nullptr) : nullptr; }

DSTNode* DSTree::Begin(const Rect& window)
{
    if (!holder.next) return nullptr;
    DSTNode* n = FirstIn(holder.next, &window);
    if (n && !(n->IsData() && Overlaps(n, window))) n = n->Next(window);
    return n;
}

DSTNode* DSTree::Delete(DSTNode* item)
{
    DSTNode* successor = Following(item, nullptr);
    DSTNode* emptied = nullptr;  // a branch that may have lost its last content
    DSTNode* up = item->up;
    if (up->IsData()) {
        up->next = item->next;
        if (item->next) item->next->up = up;
        DSTNode* head = up;
        while (head->up->IsData()) head = head->up;
        --head->list.count;
    } else {
        const Slot s = SlotOf(up, item);
        if (DSTNode* follower = item->next) {
            follower->up = up;
            follower->list.count = uint16_t(item->list.count - 1);
            follower->list.sides = item->list.sides;
            SetContent(up, s, follower);
        } else {
            SetContent(up, s, nullptr);
            emptied = up;
        }
    }
    --count;
    Release(item, {&successor, &emptied});

    while (emptied && emptied->IsBranch() && !emptied->next && !emptied->low && !emptied->high) {
        DSTNode* branch = emptied;
        DSTNode* p = branch->up;
        const Slot s = SlotOf(p, branch);
        if (successor == branch) successor = After(p, s, nullptr);
        SetContent(p, s, nullptr);
        emptied = p;
        Release(branch, {&successor, &emptied});
    }
    return holder.next ? successor : nullptr;
}

void DSTree::Clear()
{
    DSTNode* n = Begin();
    while (n) {
        DSTNode* next = Following(n, nullptr);
        DSTNode* p = n->up;
        if (p->IsData()) {
            p->next = nullptr;
        } else {
            SetContent(p, SlotOf(p, n), nullptr);
        }
        Release(n, {&next});
        n = next;
    }
}

void DSTree::Move(DSTree& target)
{
    for (DSTNode* n = Begin(); n; n = n->Next()) {
        if (!n->IsData()) continue;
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
        if (n->IsData() && n->payload == payload) return n;
    return nullptr;
}

void DSTClear()
{
    _dst.Free();
    ++moves;
}

uint64_t DSTMoves() { return moves; }

int DSTReportMemory(bool quiet) { return PoolReport(_dst, "%d kbytes allocated for DB Search System\n", quiet); }
