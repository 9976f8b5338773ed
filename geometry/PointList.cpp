/*
 * Keeps polygon vertices as PointNode records on two linkages at once: next chains every node of a
 * list from head to tail, while succ and pred tie a node to its ring neighbours, and a null link
 * marks an open end. Nodes come from a per-thread pool and return to it when deleted or cleared.
 * Scans that must meet each ring once set kVisited and clear it afterwards with
 * ResetProperty(~kVisited). Removals mark nodes kInvalid first, then unlink and delete them in a
 * later pass over next. count and polygons are kept by hand, and ResetCount recounts both.
 */
#include "geometry/PointList.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "containers/MergeSort.h"
#include "foundation/Error.h"
#include "geometry/Exact.h"
#include "geometry/Segment.h"

constinit thread_local MemMgr _plMem{sizeof(PointNode), 50000};
// _spl holds no geometry: its head is what the pool calls take nodes from and give them back
// through.
constinit thread_local PointList _spl;

void* PointNode::operator new(size_t)
{
    return PoolTake<PointNode>(_spl.head, _plMem);
}
void PointNode::operator delete(void* p)
{
    PoolGive<PointNode>(_spl.head, p);
}

namespace {

Point CoordinatesOf(const void* p)
{
    Point pt;
    std::memcpy(&pt, p, sizeof pt);  // nodes are packed; both types start with x, y
    return pt;
}

// Calls f on every vertex of v's ring, starting at v; stops at an open end.
template <class F>
void ForRing(PointNode* v, F f)
{
    PointNode* n = v;
    do {
        // succ is read before f runs so that f may relink the node: after Invert's SwapRingLinks,
        // n->succ is the old predecessor and the walk would turn back.
        PointNode* following = n->succ;
        f(n);
        n = following;
    } while (n && n != v);
}

template <class F>
void ForRing(const PointNode* v, F f)
{
    const PointNode* n = v;
    do {
        f(n);
        n = n->succ;
    } while (n && n != v);
}

// Not std::swap: references to packed fields would assume alignment.
void SwapRingLinks(PointNode* n)
{
    PointNode* succ = n->succ;
    n->succ = n->pred;
    n->pred = succ;
}

void MarkRingVisited(PointNode* v)
{
    ForRing(v, [](PointNode* n) { n->flags |= kVisited; });
}

}  // namespace

bool PointNode::Sorted(int (*compare)(const void*, const void*)) const
{
    for (const PointNode* n = this; n->next; n = n->next)
        if (compare(n->next, n) < 0) return false;
    return true;
}

int PointLess(const void* a, const void* b)
{
    const Point p = CoordinatesOf(a), q = CoordinatesOf(b);
    // Returns -1 or 0 only, never a positive value, so equal and greater are not told apart.
    return (p.x < q.x || (p.x == q.x && p.y < q.y)) ? -1 : 0;
}

int PointCompare(const void* a, const void* b)
{
    const Point p = CoordinatesOf(a), q = CoordinatesOf(b);
    if (p.x != q.x) return p.x < q.x ? -1 : 1;
    if (p.y != q.y) return p.y < q.y ? -1 : 1;
    return 0;
}

int PointNodeCompare0(const void* a, const void* b)
{
    const int byCoordinates = PointCompare(a, b);
    if (byCoordinates != 0) return byCoordinates;
    const bool aLinked = static_cast<const PointNode*>(a)->succ != nullptr;
    const bool bLinked = static_cast<const PointNode*>(b)->succ != nullptr;
    // On equal coordinates, a node with a succ link ranks before one whose succ is null.
    return aLinked == bLinked ? 0 : (aLinked ? -1 : 1);
}

// --- Building and copying

PointNode* PointList::PushFront(int32_t x, int32_t y, uint16_t flags)
{
    PointNode* node = new PointNode;
    node->x = x;
    node->y = y;
    node->succ = node->pred = nullptr;
    node->flags = flags;
    node->next = head;
    head = node;
    if (!tail) tail = node;
    ++count;
    return node;
}

PointNode* PointList::PushBack(int32_t x, int32_t y, uint16_t flags)
{
    PointNode* node = new PointNode;
    node->x = x;
    node->y = y;
    node->next = node->succ = node->pred = nullptr;
    node->flags = flags;
    if (tail) {
        tail->next = node;
    } else {
        head = node;
    }
    tail = node;
    ++count;
    return node;
}

void PointList::Connect(PointNode* a, PointNode* b)
{
    if (a) a->succ = b;
    if (b) b->pred = a;
}

// The ring follows the order of points whichever end of the next chain the nodes join, closed from
// last back to first. One point gives a node linked to itself; no points add nothing and return
// null. polygons is not changed.
PointNode* PointList::AddRing(const std::vector<Point>& points, bool atFront, uint16_t flags)
{
    PointNode* first = nullptr;
    PointNode* last = nullptr;
    for (const Point& p : points) {
        PointNode* node = atFront ? PushFront(p.x, p.y, flags) : PushBack(p.x, p.y, flags);
        Connect(last, node);
        if (!first) first = node;
        last = node;
    }
    Connect(last, first);
    return first;
}

void PointList::Insert(const Rect& box, int markB)
{
    const uint16_t flags = markB ? kOperandB : 0;
    PointNode* a = PushFront(box.x0, box.y0, flags);
    PointNode* b = PushFront(box.x1, box.y0, flags);
    PointNode* c = PushFront(box.x1, box.y1, flags);
    PointNode* d = PushFront(box.x0, box.y1, flags);
    Connect(a, b);
    Connect(b, c);
    Connect(c, d);
    Connect(d, a);
    ++polygons;
}

namespace {

// Copies the chain of ring vertices from start (a ring, or an open chain from
// its first node) to the front of out's chain; returns the first copy.
PointNode* CopyRing(PointList& out, const PointNode* start)
{
    PointNode* first = nullptr;
    PointNode* previous = nullptr;
    const PointNode* n = start;
    do {
        PointNode* copy = out.PushFront(n->x, n->y);
        PointList::Connect(previous, copy);
        if (!first) first = copy;
        previous = copy;
        n = n->succ;
    } while (n && n != start);
    // The copy is closed into a ring only when the walk came back to start; a walk that met a null
    // succ leaves the copy open at the same end.
    if (n == start) PointList::Connect(previous, first);
    return first;
}

}  // namespace

void PointList::Copy(PointList& out, PointNode* start) const
{
    CopyRing(out, start);
    // Counts one polygon in out but leaves the ring unmarked. GetPolygon instead marks it kVisited
    // and counts nothing, leaving the flag set for the caller to clear.
    ++out.polygons;
}

void PointList::GetPolygon(PointList& out, PointNode* start)
{
    CopyRing(out, start);
    MarkRingVisited(start);
}

const PointNode* PointList::ChainStart(const PointNode* v, int limit)
{
    const PointNode* start = v;
    // limit bounds the walk should pred links cycle without passing v again; a null pred marks the
    // first node of an open chain.
    for (int steps = 0; start->pred && start->pred != v && steps < limit; ++steps) start = start->pred;
    return start;
}

int PointList::Copy(PointList& out)
{
    for (PointNode* n = head; n; n = n->next) {
        if (n->flags & kVisited) continue;
        // An open chain is copied from its first node; a ring from anywhere.
        PointNode* start = ChainStart(n, count);
        // An open chain is copied from its first node so none of it is skipped, and marked along
        // succ to its end.
        if (!start->pred) {
            CopyRing(out, start);
            for (PointNode* m = start; m; m = m->succ) m->flags |= kVisited;
        } else {
            CopyRing(out, n);
            MarkRingVisited(n);
        }
    }
    ResetProperty(~kVisited);
    out.polygons += polygons;
    return polygons;
}

void PointList::Append(PointList& other)
{
    if (!other.head) return;
    if (!head) {
        *this = other;
    } else {
        tail->next = other.head;
        tail = other.tail;
        count += other.count;
        polygons += other.polygons;
    }
    // In either branch other ends empty, and its nodes now belong to this list.
    other.head = other.tail = nullptr;
    other.count = other.polygons = 0;
}

void PointList::Clear()
{
    if (this == &_spl) {
        PointListClear();
        return;
    }
    if (head) PoolGiveChain<PointNode>(_spl.head, head, tail);
    head = tail = nullptr;
    count = polygons = 0;
}

void PointList::Unlink(PointNode* prev, PointNode* node)
{
    // Only the next chain changes: succ and pred stay as they were and the node is not freed. prev
    // must be the node before it in next order, or null for the head.
    if (prev) {
        prev->next = node->next;
    } else {
        head = node->next;
    }
    if (tail == node) tail = prev;
    --count;
}

void PointList::CollectDisconnected(PointList& out)
{
    PointNode* prev = nullptr;
    for (PointNode* n = head; n;) {
        PointNode* following = n->next;
        if (!n->succ || !n->pred) {
            Unlink(prev, n);
            n->next = out.head;
            out.head = n;
            if (!out.tail) out.tail = n;
            ++out.count;
        } else {
            prev = n;
        }
        n = following;
    }
}

// --- Measuring and classifying

int PointList::GetCount(const PointNode* v)
{
    int n = 0;
    ForRing(v, [&n](const PointNode*) { ++n; });
    return n;
}

int PointList::ResetCount()
{
    count = polygons = 0;
    int largest = 0;
    for (PointNode* n = head; n; n = n->next) {
        ++count;
        if (n->flags & kVisited) continue;
        int vertices = 0;
        ForRing(n, [&vertices](PointNode* m) {
            m->flags |= kVisited;
            ++vertices;
        });
        ++polygons;
        largest = std::max(largest, vertices);
    }
    ResetProperty(~kVisited);
    return largest;
}

Rect PointList::GetBbox() const
{
    Rect box;
    for (const PointNode* n = head; n; n = n->next) box.Enclose(n->x, n->y);
    return box;
}

double PointList::GetAreaDouble(const PointNode* v)
{
    i128 sum = 0;
    ForRing(v, [&sum](const PointNode* n) {
        // Shoelace form: (x_i - x_{i+1})(y_{i+1} + y_i) summed over a ring is twice its signed
        // area, positive counter-clockwise. The unit square (0,0), (1,0), (1,1), (0,1) gives 0 + 0
        // + 2 + 0 = 2. Each product can need 66 bits, and an open end adds no term.
        if (n->succ) sum += i128(int64_t(n->x) - n->succ->x) * (int64_t(n->succ->y) + n->y);
    });
    return double(sum);
}

__int128 PointList::TwiceArea() const
{
    i128 sum = 0;
    for (const PointNode* n = head; n; n = n->next)
        if (n->succ) sum += i128(int64_t(n->x) - n->succ->x) * (int64_t(n->succ->y) + n->y);
    return sum;
}

void PointList::ForEachRing(const std::function<void(PointNode*)>& f)
{
    for (PointNode* n = head; n; n = n->next) {
        if (n->flags & kVisited) continue;
        // f sees the ring before it is marked. The marks are not cleared here, so the caller must
        // reset kVisited before another scan relies on it.
        f(n);
        ForRing(n, [](PointNode* v) { v->flags |= kVisited; });
    }
}

void PointList::AppendRing(const PointNode* v, std::vector<Point>& out)
{
    ForRing(v, [&out](const PointNode* n) { out.push_back({n->x, n->y}); });
}

PointNode* PointList::GetLeftBottom(PointNode* v)
{
    PointNode* best = v;
    ForRing(v, [&best](PointNode* n) {
        if (n->x < best->x || (n->x == best->x && n->y < best->y)) best = n;
    });
    return best;
}

bool PointList::Manhattan(const PointNode* v)
{
    bool ok = true;
    ForRing(v, [&ok](const PointNode* n) {
        if (n->succ && n->x != n->succ->x && n->y != n->succ->y) ok = false;
    });
    return ok;
}

bool PointList::Manhattan() const
{
    for (const PointNode* n = head; n; n = n->next)
        if (n->succ && n->x != n->succ->x && n->y != n->succ->y) return false;
    return true;
}

bool PointList::Is45(const PointNode* v)
{
    bool ok = true;
    ForRing(v, [&ok](const PointNode* n) {
        if (!n->succ) return;
        const int64_t dx = std::llabs(int64_t(n->succ->x) - n->x);
        const int64_t dy = std::llabs(int64_t(n->succ->y) - n->y);
        if (dx != 0 && dy != 0 && dx != dy) ok = false;
    });
    return ok;
}

// --- Orienting and cleaning

void PointList::Invert(PointNode* v)
{
    ForRing(v, [](PointNode* n) { SwapRingLinks(n); });
}

void PointList::Invert()
{
    for (PointNode* n = head; n; n = n->next) SwapRingLinks(n);
}

void PointList::Legalize()
{
    polygons = 0;
    for (PointNode* n = head; n; n = n->next) {
        if (n->flags & kVisited) continue;
        MarkRingVisited(n);
        // Clockwise rings are reversed, so each ring of nonzero area ends up counter-clockwise;
        // zero-area rings stay as they are.
        if (GetAreaDouble(n) < 0) Invert(n);
        ++polygons;
    }
    ResetProperty(~kVisited);
}

void PointList::SetProperty(int mask)
{
    for (PointNode* n = head; n; n = n->next) n->flags = uint16_t(n->flags | mask);
}

void PointList::ResetProperty(int mask)
{
    for (PointNode* n = head; n; n = n->next) n->flags = uint16_t(n->flags & mask);
}

void PointList::InvalidatePolygon(PointNode* v)
{
    ForRing(v, [](PointNode* n) { n->flags |= kInvalid; });
}

template <class Drop>
int PointList::ReleaseIf(Drop drop)
{
    int removed = 0;
    PointNode* prev = nullptr;
    for (PointNode* n = head; n;) {
        PointNode* following = n->next;
        // drop may relink the node's ring neighbours before returning true; the node then leaves
        // the next chain and is deleted, while polygons is left unchanged.
        if (drop(n)) {
            Unlink(prev, n);
            delete n;
            ++removed;
        } else {
            prev = n;
        }
        n = following;
    }
    return removed;
}

int PointList::RemoveInvalid()
{
    return ReleaseIf([](const PointNode* n) { return (n->flags & kInvalid) != 0; });
}

namespace {

bool Collinear(const PointNode* a, const PointNode* b, const PointNode* c)
{
    return Cross3(a->x, a->y, b->x, b->y, c->x, c->y) == 0;
}

// Signed distance of u from the chord v -> w, rounded half away from zero.
int ChordDistance(const PointNode* v, const PointNode* w, const PointNode* u)
{
    return HalfAway(Segment{v->x, v->y, w->x, w->y}.RDistance(u->x, u->y));
}

bool SharesCoordinate(const PointNode* u, const PointNode* v, const PointNode* w)
{
    return u->x == v->x || u->x == w->x || u->y == v->y || u->y == w->y;
}

}  // namespace

// Exact form (tolerance 0): while v, u = v.succ, w = u.succ are collinear, u
// goes - also when it lies beyond its neighbours (a spike) or repeats one.
// Tolerance form: the window v..w grows while every vertex strictly inside
// lies within tolerance of the chord, axis-aligned jogs excepted.
int PointList::Compress(PointNode* v, int tolerance)
{
    // A ring of one or two vertices cannot be reduced, and -1 asks the caller to drop it; v's ring
    // must be closed.
    if (v->succ == v || v->succ->succ == v) return -1;
    if (tolerance <= 0) {
        PointNode* u = v->succ;
        PointNode* w = u->succ;
        int removed = 0;
        // A spike doubling back and a repeated vertex both give a zero cross product, so they go
        // too. With v (0,0), u (1,0), w (2,0): u goes, v links to w, and the test moves on to
        // (2,0) and its successor. If w comes round to v, -(removed + 1) reports the whole ring
        // gone.
        while (Collinear(v, u, w)) {
            u->flags |= kInvalid;
            Connect(v, w);
            ++removed;
            u = w;
            w = w->succ;
            if (w == v) return -(removed + 1);
        }
        return removed;
    }

    int removable = 0;
    // removable counts the inner vertices of the last chord that passed: passing w = v + 2 and
    // then failing w = v + 3 removes v + 1 only.
    PointNode* w = v->succ->succ;
    while (w != v) {
        bool allMayGo = true;
        for (const PointNode* u = v->succ; u != w; u = u->succ) {
            const int d = ChordDistance(v, w, u);
            // A rounded distance of 0 always passes; otherwise a vertex sharing an x or y with
            // either chord end is kept, so axis-aligned jogs survive any tolerance.
            if (d != 0 && (std::abs(d) > tolerance || SharesCoordinate(u, v, w))) {
                allMayGo = false;
                break;
            }
        }
        if (!allMayGo) break;
        ++removable;
        w = w->succ;
    }
    if (removable == 0) return 0;
    PointNode* after = v->succ;
    for (int i = 0; i < removable; ++i) {
        after->flags |= kInvalid;
        after = after->succ;
    }
    Connect(v, after);
    if (v->succ == v || v->succ->succ == v) return ~removable;
    return removable;
}

int PointList::Compress(int tolerance)
{
    int total = 0;
    for (;;) {
        int removed = 0;
        PointNode* prev = nullptr;
        for (PointNode* v = head; v;) {
            PointNode* following = v->next;
            // Nodes invalidated earlier in this pass are freed as the walk meets them, and prev
            // stays on the last kept node.
            if (v->flags & kInvalid) {
                Unlink(prev, v);
                delete v;
                v = following;
                continue;
            }
            const int r = Compress(v, tolerance);
            if (r < 0) {
                InvalidatePolygon(v);
                --polygons;
                // The ring is dropped whole. -r, plus one when v still has a neighbour, counts all
                // its vertices: three collinear vertices return -2 with v linked to one other,
                // giving 3.
                removed += -r + (v->succ != v ? 1 : 0);
            } else {
                removed += r;
            }
            prev = v;
            v = following;
        }
        if (removed == 0) return total;
        RemoveInvalid();
        total += removed;
        // Later passes use the exact form only and catch triples made collinear by earlier
        // removals, until a pass removes nothing.
        tolerance = 0;
    }
}

int PointList::CompressPartial()
{
    return ReleaseIf([](PointNode* n) {
        // Nodes at an open end are kept. A node collinear with both neighbours, a spike included,
        // is dropped and its neighbours joined. Rings of one or two vertices vanish entirely,
        // because each remaining node's neighbours coincide. Since removal relinks as it goes,
        // later nodes are tested against their new neighbours.
        if (!n->succ || !n->pred || Cross3(n->pred->x, n->pred->y, n->x, n->y, n->succ->x, n->succ->y) != 0)
            return false;
        PointNode* before = n->pred == n ? nullptr : n->pred;
        PointNode* after = n->succ == n ? nullptr : n->succ;
        if (before && after) Connect(before, after);
        return true;
    });
}

int32_t PointList::Snap(int32_t c, int grid)
{
    if (grid < 2 || c % grid == 0) return c;
    // grid * floor(c / grid + 1/2), exactly.
    int64_t snapped = int64_t(FloorDiv(2 * int64_t(c) + grid, 2 * int64_t(grid))) * grid;
    if (snapped > std::numeric_limits<int32_t>::max()) snapped -= grid;
    if (snapped < std::numeric_limits<int32_t>::min()) snapped += grid;
    return int32_t(snapped);
}

void PointList::Snapping(int grid)
{
    if (grid < 2) return;
    for (PointNode* n = head; n; n = n->next) {
        n->x = Snap(n->x, grid);
        n->y = Snap(n->y, grid);
    }
}

void PointList::CheckConnectivity()
{
    // Each ring is walked once along succ. A missing link, a pred that does not point back, or a
    // node already marked by another walk before returning to start throws Error. kVisited is
    // cleared only after all rings pass.
    for (PointNode* start = head; start; start = start->next) {
        if (start->flags & kVisited) continue;
        PointNode* n = start;
        do {
            if (!n->succ || !n->pred) throw Error("Polygon lost connectivity", "DRC", 0);
            n->flags |= kVisited;
            PointNode* following = n->succ;
            if (following != start && (following->flags & kVisited)) throw Error("Polygon is in loop", "DRC", 0);
            if (following->pred != n) throw Error("Polygon lost backward connectivity", "DRC", 0);
            n = following;
        } while (n != start);
    }
    ResetProperty(~kVisited);
}

void PointList::MergeSort(int (*compare)(const void*, const void*))
{
    RunMergeSort<PointNode, NextLink<PointNode>, NoLink>(head, tail, compare);
}

void PointListClear()
{
    _spl.head = _spl.tail = nullptr;
    _spl.count = _spl.polygons = 0;
    _plMem.Free();
}

int PointListReportMemory(bool quiet)
{
    return PoolReport(_plMem, "%d kbytes allocated for Point System\n", quiet);
}
