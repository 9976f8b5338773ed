#include "geometry/Boolean.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <deque>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "containers/WLeftist.h"
#include "foundation/Error.h"
#include "foundation/Log.h"
#include "geometry/Exact.h"
#include "geometry/PointList.h"
#include "geometry/Segment.h"

namespace {

constexpr uint16_t kMarkBits = uint16_t(kVisited) | kSuccSelected | kSuccReversed | kPredSelected | kPredForward;

bool Less(const PointNode* a, const PointNode* b)
{
    return a->x < b->x || (a->x == b->x && a->y < b->y);
}
bool SamePoint(const PointNode* a, const PointNode* b)
{
    return a->x == b->x && a->y == b->y;
}

[[noreturn]] void WrongOrdering()
{
    throw Error("Wrong segment ordering", "DRC", 0);
}
[[noreturn]] void ConnectionFailed()
{
    throw Error("Polygon connection failed", "DRC", 0);
}

Segment SegmentOf(const SegmentNode& e)
{
    return Segment{e.lo->x, e.lo->y, e.hi->x, e.hi->y};
}

// Twice... the direction cross product of two edges, exactly.
i128 DirectionCross(const SegmentNode& a, const SegmentNode& b)
{
    const int64_t adx = int64_t(a.hi->x) - a.lo->x, ady = int64_t(a.hi->y) - a.lo->y;
    const int64_t bdx = int64_t(b.hi->x) - b.lo->x, bdy = int64_t(b.hi->y) - b.lo->y;
    return i128(adx) * bdy - i128(ady) * bdx;
}

bool OnLine(const SegmentNode& e, const PointNode* p)
{
    return Cross3(e.lo->x, e.lo->y, e.hi->x, e.hi->y, p->x, p->y) == 0;
}

// The mark of a group's selected edge: the result lies above or below it,
// and the ring runs along it left to right (forward) or right to left.
uint16_t GetMarkEdge(bool resultAbove, bool forward)
{
    if (resultAbove) return forward ? kSuccSelected : uint16_t(kPredSelected | kPredForward);
    return forward ? uint16_t(kSuccSelected | kSuccReversed) : kPredSelected;
}

bool InRegion(int type, int a, int b)
{
    switch (type) {
        case kIntersection:
            return a > 0 && b > 0;
        case kSubtraction:
            return a > 0 && b <= 0;
        case kNonZero:
            return a != 0;
        case kXorNonZero:
            return (a != 0) != (b != 0);
        default:
            return a > 0;
    }
}

}  // namespace

bool SegmentNode::Vertical() const
{
    return lo->x == hi->x;
}

int SegmentNode::YAt(int x) const
{
    return SegmentOf(*this).CrossY(x);
}

int SegmentNode::Compare(const SegmentNode& other, int x) const
{
    if (sentinel || other.sentinel) return sentinel == other.sentinel ? 0 : (sentinel < other.sentinel ? -1 : 1);
    const bool mineVertical = Vertical(), theirsVertical = other.Vertical();
    if (mineVertical && theirsVertical) return lo->y == other.lo->y ? 0 : (lo->y < other.lo->y ? -1 : 1);
    if (mineVertical) return lo->y < other.YAt(x) ? -1 : 1;
    if (theirsVertical) return other.lo->y < YAt(x) ? 1 : -1;
    // Heights at x as exact fractions n / d (d > 0).
    const int64_t d1 = int64_t(hi->x) - lo->x, d2 = int64_t(other.hi->x) - other.lo->x;
    const i128 n1 = i128(lo->y) * d1 + i128(int64_t(hi->y) - lo->y) * (int64_t(x) - lo->x);
    const i128 n2 = i128(other.lo->y) * d2 + i128(int64_t(other.hi->y) - other.lo->y) * (int64_t(x) - other.lo->x);
    const i128 l = n1 * d2, r = n2 * d1;
    if (l != r) return l < r ? -1 : 1;
    if (x < hi->x && x < other.hi->x) {
        // From the common point: the edge turning upward lies above.
        const int turn = Sign(DirectionCross(*this, other));
        return turn > 0 ? -1 : (turn < 0 ? 1 : 0);
    }
    return 0;
}

namespace {

// One run of the sweep over a point list sorted by (x, y).
class Sweep {
public:
    Sweep(PointList& operands, PointList* edgesOut, int operation, bool crossingsChecked)
        : list(operands), edges(edgesOut), type(operation), checkCrossings(crossingsChecked)
    {
        bottom.sentinel = -1;
        top.sentinel = 1;
        bottom.next = &top;
        top.prev = &bottom;
        cursor = &bottom;
    }
    // On every exit, also after an Error: no pending point, active edge or
    // sweep mark survives into the next operation.
    ~Sweep()
    {
        heap.Clear();
        list.ResetProperty(~(kMarkBits | uint16_t(kHoleStart)));
    }
    Sweep(const Sweep&) = delete;
    Sweep& operator=(const Sweep&) = delete;

    void Run();

private:
    static int ComparePoints(const void* a, const void* b) { return PointCompare(a, b); }

    SegmentNode* NewSegment(PointNode* lo, PointNode* hi, bool forward)
    {
        SegmentNode* s;
        if (!spare.empty()) {
            s = spare.back();
            spare.pop_back();
        } else {
            storage.emplace_back();
            s = &storage.back();
        }
        *s = SegmentNode{};
        s->lo = lo;
        s->hi = hi;
        s->forward = forward;
        return s;
    }

    void Unlink(SegmentNode* s)
    {
        s->prev->next = s->next;
        s->next->prev = s->prev;
        if (cursor == s) cursor = s->prev;
        spare.push_back(s);
    }

    void Event(PointNode* v);
    void FinishColumn(int x);
    void ProcessStart(PointNode* lo, PointNode* hi, bool forward);
    void ProcessEnd(PointNode* lo, PointNode* hi, bool forward);
    SegmentNode* Locate(PointNode* lo, PointNode* hi, bool forward);
    void CheckIntersect(SegmentNode* lower, SegmentNode* upper);
    void SplitLine(int px, int py, SegmentNode* edge);
    void ScanEdges(int x);
    void ScanVEdges(size_t& index, int limit, int& a, int& b);
    size_t CountColinear(SegmentNode* first, SegmentNode*& after);
    void EmitPiece(PointNode* from, PointNode* to);
    void ConnectHoles(int x);
    void JoinHole(SegmentNode* hole, SegmentNode* above, int x);

    PointList& list;
    PointList* edges;
    int type;
    bool checkCrossings;
    WLeftist heap;
    SegmentNode bottom, top;
    SegmentNode* cursor;
    std::deque<SegmentNode> storage;
    std::vector<SegmentNode*> spare;
    std::vector<SegmentNode> verticals;  // the column's ended vertical edges
    PointNode* current = nullptr;        // the event being processed
};

void Sweep::Run()
{
    PointNode* next = list.head;
    bool started = false;
    int column = 0;
    for (;;) {
        PointNode* v = nullptr;
        if (heap.root && (!next || PointCompare(heap.root->data, next) <= 0)) {
            v = static_cast<PointNode*>(heap.root->data);
            heap.DeleteMin(ComparePoints);
        } else if (next) {
            v = next;
            next = next->next;
        } else {
            break;
        }
        if (started && v->x != column) FinishColumn(column);
        started = true;
        column = v->x;
        Event(v);
    }
    if (started) FinishColumn(column);
}

void Sweep::Event(PointNode* v)
{
    current = v;
    PointNode* p = v->pred;
    PointNode* s = v->succ;
    if (!p || !s) return;  // an open end carries no edge to sweep
    if (Less(p, v)) ProcessEnd(p, v, true);
    if (Less(s, v)) ProcessEnd(s, v, false);
    if (Less(v, s)) ProcessStart(v, s, true);
    if (Less(v, p)) ProcessStart(v, p, false);
}

void Sweep::FinishColumn(int x)
{
    if (type == kJoinHoles) {
        ConnectHoles(x);
    } else {
        ScanEdges(x);
    }
    verticals.clear();
}

void Sweep::ProcessStart(PointNode* lo, PointNode* hi, bool forward)
{
    SegmentNode* edge = NewSegment(lo, hi, forward);
    const int x = lo->x;
    SegmentNode* at = cursor;
    while (at != &bottom && edge->Compare(*at, x) <= 0) at = at->prev;
    while (at->next != &top && edge->Compare(*at->next, x) > 0) at = at->next;
    edge->prev = at;
    edge->next = at->next;
    at->next->prev = edge;
    at->next = edge;
    cursor = edge;
    if (checkCrossings) {
        if (edge->prev != &bottom) CheckIntersect(edge->prev, edge);
        if (edge->next != &top) CheckIntersect(edge, edge->next);
    }
}

SegmentNode* Sweep::Locate(PointNode* lo, PointNode* hi, bool forward)
{
    SegmentNode probe;
    probe.lo = lo;
    probe.hi = hi;
    const int x = hi->x;
    SegmentNode* at = cursor;
    while (at != &bottom && probe.Compare(*at, x) < 0) at = at->prev;
    while (at != &top && probe.Compare(*at, x) > 0) at = at->next;
    // Among the edges level with it there, by identity.
    for (SegmentNode* s = at; s != &top && s != &bottom && probe.Compare(*s, x) == 0; s = s->next)
        if (s->lo == lo && s->hi == hi && s->forward == forward) return s;
    for (SegmentNode* s = at->prev; s != &bottom && probe.Compare(*s, x) == 0; s = s->prev)
        if (s->lo == lo && s->hi == hi && s->forward == forward) return s;
    // Rounded crossings can leave an edge slightly out of order: look for it
    // by identity before giving up.
    for (SegmentNode* s = bottom.next; s != &top; s = s->next)
        if (s->lo == lo && s->hi == hi && s->forward == forward) return s;
    return nullptr;
}

void Sweep::ProcessEnd(PointNode* lo, PointNode* hi, bool forward)
{
    if (type != kJoinHoles && lo->x == hi->x) {
        SegmentNode vertical;
        vertical.lo = lo;
        vertical.hi = hi;
        vertical.forward = forward;
        verticals.push_back(vertical);
    }
    SegmentNode* edge = Locate(lo, hi, forward);
    if (!edge) WrongOrdering();
    SegmentNode* below = edge->prev;
    SegmentNode* above = edge->next;
    cursor = below;
    Unlink(edge);
    if (edges) {
        if (forward && (lo->flags & kSuccSelected)) {
            if (lo->flags & kSuccReversed) {
                EmitPiece(hi, lo);
            } else {
                EmitPiece(lo, hi);
            }
            lo->flags &= uint16_t(~(kSuccSelected | kSuccReversed));
        } else if (!forward && (lo->flags & kPredSelected)) {
            if (lo->flags & kPredForward) {
                EmitPiece(lo, hi);
            } else {
                EmitPiece(hi, lo);
            }
            lo->flags &= uint16_t(~(kPredSelected | kPredForward));
        }
    }
    if (checkCrossings && below != &bottom && above != &top) CheckIntersect(below, above);
}

void Sweep::EmitPiece(PointNode* from, PointNode* to)
{
    PointNode* a = edges->PushBack(from->x, from->y);
    PointNode* b = edges->PushBack(to->x, to->y);
    PointList::Connect(a, b);
}

void Sweep::CheckIntersect(SegmentNode* lower, SegmentNode* upper)
{
    if (DirectionCross(*lower, *upper) == 0) {
        if (!OnLine(*lower, upper->lo)) return;  // parallel, apart
        // Collinear: overlapping unless one ends at or before the other starts.
        if (!Less(lower->lo, upper->hi) || !Less(upper->lo, lower->hi)) return;
        if (Less(upper->lo, lower->lo)) {
            SplitLine(lower->lo->x, lower->lo->y, upper);
        } else if (Less(lower->lo, upper->lo)) {
            SplitLine(upper->lo->x, upper->lo->y, lower);
        } else if (!SamePoint(lower->hi, upper->hi)) {
            SegmentNode* longer = Less(lower->hi, upper->hi) ? upper : lower;
            const PointNode* end = longer == upper ? lower->hi : upper->hi;
            SplitLine(end->x, end->y, longer);
        }
        return;
    }
    if (SamePoint(lower->lo, upper->lo) || SamePoint(lower->lo, upper->hi) || SamePoint(lower->hi, upper->lo) ||
        SamePoint(lower->hi, upper->hi))
        return;
    int x, y;
    if (SegmentOf(*lower).Intersect(SegmentOf(*upper), x, y) != 1) return;
    // A rounded crossing may land below the event being processed in the same
    // column, which the column still handles; one that rounds into a finished
    // column is taken at the current one.
    if (x < current->x) x = current->x;
    SplitLine(x, y, lower);
    SplitLine(x, y, upper);
}

void Sweep::SplitLine(int px, int py, SegmentNode* edge)
{
    PointNode* lo = edge->lo;
    PointNode* hi = edge->hi;
    if ((px == lo->x && py == lo->y) || (px == hi->x && py == hi->y)) return;
    PointNode* v = list.PushFront(px, py, uint16_t(lo->flags & kOperandB));
    heap.Insert(v, ComparePoints);
    if (edge->forward) {
        PointList::Connect(lo, v);
        PointList::Connect(v, hi);
    } else {
        PointList::Connect(hi, v);
        PointList::Connect(v, lo);
        v->flags = hi->flags;
        hi->flags = uint16_t(lo->flags & kOperandB);
    }
    edge->hi = v;
}

size_t Sweep::CountColinear(SegmentNode* first, SegmentNode*& after)
{
    size_t n = 1;
    after = first->next;
    while (after != &top && after->lo->y == first->lo->y && OnLine(*first, after->lo) && OnLine(*first, after->hi)) {
        after = after->next;
        ++n;
    }
    return n;
}

void Sweep::ScanVEdges(size_t& index, int limit, int& a, int& b)
{
    while (index < verticals.size() && verticals[index].lo->y < limit) {
        // A group of coincident vertical edges: the walk's counts lie on its
        // right; the left adds each edge (+1 where the ring runs upward).
        const SegmentNode& first = verticals[index];
        int leftA = a, leftB = b;
        size_t end = index;
        while (end < verticals.size() && verticals[end].lo->y == first.lo->y && verticals[end].hi->y == first.hi->y) {
            const int c = verticals[end].forward ? 1 : -1;
            if (verticals[end].lo->flags & kOperandB) {
                leftB += c;
            } else {
                leftA += c;
            }
            ++end;
        }
        const bool right = InRegion(type, a, b), left = InRegion(type, leftA, leftB);
        if (left != right && edges) {
            if (left) {
                EmitPiece(first.lo, first.hi);  // upward: the result on its left
            } else {
                EmitPiece(first.hi, first.lo);
            }
        }
        index = end;
    }
}

void Sweep::ScanEdges(int x)
{
    std::sort(verticals.begin(), verticals.end(), [](const SegmentNode& p, const SegmentNode& q) {
        return p.lo->y != q.lo->y ? p.lo->y < q.lo->y : p.hi->y < q.hi->y;
    });
    size_t vertical = 0;
    int a = 0, b = 0;
    for (SegmentNode* e = bottom.next; e != &top;) {
        ScanVEdges(vertical, e->YAt(x), a, b);
        SegmentNode* after;
        CountColinear(e, after);
        const bool below = InRegion(type, a, b);
        bool marked = false;
        SegmentNode* first = e;
        for (SegmentNode* g = e; g != after; g = g->next) {
            const int c = g->forward ? 1 : -1;
            if (g->lo->flags & kOperandB) {
                b += c;
            } else {
                a += c;
            }
            marked = marked || (g->lo->flags & (g->forward ? kSuccSelected : kPredSelected));
            if (Less(g->hi, first->hi)) first = g;
        }
        const bool above = InRegion(type, a, b);
        if (below != above && !marked) first->lo->flags |= GetMarkEdge(above, first->forward);
        e = after;
    }
    ScanVEdges(vertical, 2147483647, a, b);
}

void Sweep::ConnectHoles(int x)
{
    for (SegmentNode* e = bottom.next; e != &top; e = e->next) {
        PointNode* v = e->lo;
        if (!(v->flags & kHoleStart)) continue;
        SegmentNode* above = e->next;
        while (above != &top && above->lo == v) above = above->next;
        if (above != &top && above->forward) above = above->next;
        if (above == &top) ConnectionFailed();
        v->flags &= uint16_t(~kHoleStart);
        JoinHole(e, above, x);
    }
}

// Joins the hole whose leftmost, topmost vertex V starts `hole` into the ring
// of `above` by two coincident vertical cuts at x: the ring runs along the
// upper edge to C, down to V, around the hole back to a copy of V, up to a
// copy of C and on along the upper edge.
void Sweep::JoinHole(SegmentNode* hole, SegmentNode* above, int x)
{
    PointNode* v = hole->lo;
    PointNode* vp = v->pred;
    const int y = above->YAt(x);
    PointNode* first = above->forward ? above->lo : above->hi;  // first.succ runs along the upper edge
    PointNode* c;
    const bool atExisting = above->lo->x == x && above->lo->y == y;
    if (atExisting) {
        c = above->lo;
    } else {
        c = list.PushFront(x, y, uint16_t(above->lo->flags & kOperandB));
        PointNode* second = first->succ;
        PointList::Connect(first, c);
        PointList::Connect(c, second);
    }
    PointNode* after = c->succ;
    PointNode* cCopy = list.PushFront(x, y, uint16_t(c->flags & kOperandB));
    PointNode* vCopy = list.PushFront(v->x, v->y, uint16_t(v->flags & kOperandB));
    PointList::Connect(c, v);
    PointList::Connect(vp, vCopy);
    PointList::Connect(vCopy, cCopy);
    PointList::Connect(cCopy, after);
    --list.polygons;

    // The active edges keep naming the nodes the ring now runs through.
    if (!atExisting) {
        if (above->forward) {
            above->lo = cCopy;
        } else {
            above->lo = c;
        }
    } else {
        for (SegmentNode* s = bottom.next; s != &top; s = s->next)
            if (s->lo == c && s->hi == after && s->forward) s->lo = cCopy;
    }
    for (SegmentNode* s = bottom.next; s != &top; s = s->next)
        if (s->lo == v && s->hi == vp && !s->forward) s->lo = vCopy;
}

// At every point where selected edges meet, each arriving edge continues with
// the leaving edge next to it clockwise: the two bound the same wedge of the
// result. Two nodes merge directly; any even number pairs by angle.
struct Spoke {
    PointNode* node;
    int64_t dx, dy;
    bool leaving;
};

int HalfOf(const Spoke& s)
{
    return (s.dy < 0 || (s.dy == 0 && s.dx < 0)) ? 1 : 0;
}

// By direction only: -1, 0 (same direction), 1.
int CompareDirections(const Spoke& a, const Spoke& b)
{
    const int ha = HalfOf(a), hb = HalfOf(b);
    if (ha != hb) return ha < hb ? -1 : 1;
    const i128 cross = i128(a.dx) * b.dy - i128(a.dy) * b.dx;
    return cross > 0 ? -1 : cross < 0 ? 1 : 0;
}

bool CounterClockwiseBefore(const Spoke& a, const Spoke& b)
{
    const int order = CompareDirections(a, b);
    return order != 0 ? order < 0 : a.leaving && !b.leaving;
}

// Whether the segment meets the pixel of (px, py): the half-open unit square
// that rounding half up maps to that point, so pixels never share a point
// and the true crossing of two edges lies in the pixel of its rounding.
bool MeetsPixel(const Segment& s, int32_t px, int32_t py)
{
    // Along s as x1 + t * dx, t in [0, 1], in doubled coordinates so that
    // the pixel's sides are integers; each bound on t is a fraction num / den
    // with den > 0, open when the bound itself is excluded.
    struct Bound {
        i128 num, den;
        bool open;
    };
    Bound lo{0, 1, false}, hi{1, 1, false};
    auto compare = [](const Bound& a, const Bound& b) { return Sign(a.num * b.den - b.num * a.den); };
    auto raise = [&](Bound b) {
        const int c = compare(b, lo);
        if (c > 0 || (c == 0 && b.open)) lo = b;
    };
    auto lower = [&](Bound b) {
        const int c = compare(b, hi);
        if (c < 0 || (c == 0 && b.open)) hi = b;
    };
    // from <= p + t d < to, for one axis.
    auto within = [&](int64_t p, int64_t d, int64_t from, int64_t to) {
        if (d == 0) return p >= from && p < to;
        if (d > 0) {
            raise({from - p, d, false});
            lower({to - p, d, true});
        } else {
            lower({p - from, -d, false});
            raise({p - to, -d, true});
        }
        return true;
    };
    if (!within(2 * int64_t(s.x1), 2 * s.Dx(), 2 * int64_t(px) - 1, 2 * int64_t(px) + 1)) return false;
    if (!within(2 * int64_t(s.y1), 2 * s.Dy(), 2 * int64_t(py) - 1, 2 * int64_t(py) + 1)) return false;
    const int c = compare(lo, hi);
    return c < 0 || (c == 0 && !lo.open && !hi.open);
}

// Rounded crossing points bend the edges they split, and a bent edge can
// cross what its straight original did not: splitting crossing by crossing
// may never end, and a sweep that finds crossings only between neighbours
// can miss one and select a wrong region. So input that is not axis-parallel
// (whose crossings are exact) is snap rounded first, with hot pixels only
// where a crossing had to be rounded: the two edges of a crossing are bent
// through the point of the grid near it that moves the least area (see
// LeastMoving), every other edge that passes that point's pixel is routed
// through it as well, and the crossings the bent edges make anew are
// rounded in turn, round after round, until every edge meets another only
// at a point of the grid on both (split exactly afterwards) or along a
// common piece. Edges that cross nothing and pass no hot pixel keep their
// exact ends and line, so shapes that touch or lie apart unite to exactly
// the sum of their areas. Should the rounds not settle, the last one rounds
// to the nearest points and makes every vertex hot as well, which settles
// at once (the classic snap rounding). Bound: an output edge lies within
// one DBU, per round it was bent in, of the line of the input edge it
// comes from (sqrt(2)/2 for an edge only passing a hot pixel); bent edges
// are rare and rounds beyond the second rarer (kMaxRounds caps them).
class CrossingResolver {
public:
    explicit CrossingResolver(PointList& edges) : list(edges) {}

    // Rounds of hot pixels before every vertex is made hot too.
    static constexpr int kMaxRounds = 8;

    void Run()
    {
        constexpr int kMaxPasses = 32;
        list.ResetProperty(~kTouched);
        SnapRound();
        for (int pass = 0; pass < kMaxPasses && Pass(); ++pass) {
        }
        list.ResetProperty(~kTouched);
    }

private:
    // Marks the start node of an edge made or changed by a split: only pairs
    // with such an edge can meet anew.
    static constexpr uint16_t kTouched = 0x0020;

    struct Edge {
        PointNode* from;  // from->succ is the other end
        int32_t minX, maxX, minY, maxY;
        bool touched;

        Segment Line() const { return {from->x, from->y, from->succ->x, from->succ->y}; }
    };

    // A uniform grid over the edges' boxes, cells about as large as an
    // average edge and at most ~4 per edge, each listing the edges whose
    // boxes reach into it.
    struct Grid {
        int64_t x0 = INT64_MAX, y0 = INT64_MAX, cell = 1, columns = 0;
        std::vector<uint32_t> start, members;  // cell c's edges: start[c] .. start[c + 1]

        explicit Grid(const std::vector<Edge>& edges)
        {
            int64_t x1 = INT64_MIN, y1 = INT64_MIN, extent = 0;
            for (const Edge& e : edges) {
                x0 = std::min<int64_t>(x0, e.minX);
                y0 = std::min<int64_t>(y0, e.minY);
                x1 = std::max<int64_t>(x1, e.maxX);
                y1 = std::max<int64_t>(y1, e.maxY);
                extent += std::max<int64_t>(int64_t(e.maxX) - e.minX, int64_t(e.maxY) - e.minY);
            }
            const int64_t n = int64_t(edges.size());
            cell = std::max<int64_t>(1, extent / n);
            while ((x1 - x0) / cell + 1 > 4096 || ((x1 - x0) / cell + 1) * ((y1 - y0) / cell + 1) > 4 * n + 16)
                cell *= 2;
            columns = (x1 - x0) / cell + 1;
            Pack(
                size_t(columns * ((y1 - y0) / cell + 1)), edges.size(),
                [&](size_t k, auto&& f) { ForCells(edges[k], f); }, start, members);
        }

        // Lists items 0 .. n - 1 by cell, packed: cell c's are members[start[c]
        // .. start[c + 1]); cellsOf(k, f) calls f(c) for each cell of item k.
        template <class CellsOf>
        static void Pack(size_t cells, size_t n, CellsOf&& cellsOf, std::vector<uint32_t>& start,
                         std::vector<uint32_t>& members)
        {
            start.assign(cells + 1, 0);
            for (size_t k = 0; k < n; ++k) cellsOf(k, [&](size_t c) { ++start[c + 1]; });
            for (size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
            members.resize(start.back());
            std::vector<uint32_t> fill(start.begin(), start.end() - 1);
            for (size_t k = 0; k < n; ++k) cellsOf(k, [&](size_t c) { members[fill[c]++] = uint32_t(k); });
        }

        size_t Cells() const { return start.size() - 1; }

        // Whether the box meets the box of one of the items listed.
        bool Meets(const std::vector<Edge>& items, const Edge& box) const
        {
            const int64_t rows = int64_t(Cells()) / columns;
            const int64_t i0 = std::max<int64_t>(0, (box.minX - x0) / cell),
                          j0 = std::max<int64_t>(0, (box.minY - y0) / cell);
            const int64_t i1 = std::min<int64_t>(columns - 1, (int64_t(box.maxX) - x0) / cell);
            const int64_t j1 = std::min<int64_t>(rows - 1, (int64_t(box.maxY) - y0) / cell);
            if (box.maxX < x0 || box.maxY < y0) return false;
            for (int64_t j = j0; j <= j1; ++j)
                for (int64_t i = i0; i <= i1; ++i)
                    for (uint32_t k = start[size_t(j * columns + i)]; k < start[size_t(j * columns + i) + 1]; ++k) {
                        const Edge& e = items[members[k]];
                        if (e.minX <= box.maxX && box.minX <= e.maxX && e.minY <= box.maxY && box.minY <= e.maxY)
                            return true;
                    }
            return false;
        }

        bool Contains(int64_t x, int64_t y) const
        {
            return x >= x0 && y >= y0 && (x - x0) / cell < columns && (y - y0) / cell < int64_t(Cells()) / columns;
        }
        size_t CellOf(int64_t x, int64_t y) const { return size_t((y - y0) / cell * columns + (x - x0) / cell); }

        template <class F>
        void ForCells(const Edge& e, F&& f) const
        {
            for (int64_t i = (e.minX - x0) / cell; i <= (e.maxX - x0) / cell; ++i)
                for (int64_t j = (e.minY - y0) / cell; j <= (e.maxY - y0) / cell; ++j) f(size_t(j * columns + i));
        }

        // Calls f(a, b) once for each pair of edges whose boxes meet, in the
        // cell holding the lower-left corner of the boxes' overlap; with
        // touchedOnly, for the pairs with a touched edge.
        template <class F>
        void ForPairs(const std::vector<Edge>& edges, bool touchedOnly, F&& f) const
        {
            for (size_t c = 0; c < Cells(); ++c) {
                // Boxes that meet, tested in this cell, not neighbours in a ring.
                auto pair = [&](const Edge& a, const Edge& e) {
                    if (a.maxY < e.minY || e.maxY < a.minY || a.maxX < e.minX || e.maxX < a.minX) return;
                    if (CellOf(std::max(a.minX, e.minX), std::max(a.minY, e.minY)) != c) return;
                    if (a.from->succ == e.from || e.from->succ == a.from) return;
                    f(a, e);
                };
                for (uint32_t u = start[c]; u < start[c + 1]; ++u) {
                    const Edge& a = edges[members[u]];
                    if (touchedOnly && !a.touched) continue;
                    for (uint32_t w = u + 1; w < start[c + 1]; ++w) pair(a, edges[members[w]]);
                    if (!touchedOnly) continue;
                    // Earlier members that are not touched pair with a here.
                    for (uint32_t w = start[c]; w < u; ++w)
                        if (!edges[members[w]].touched) pair(a, edges[members[w]]);
                }
            }
        }
    };

    std::vector<Edge> Collect()
    {
        std::vector<Edge> edges;
        for (PointNode* n = list.head; n; n = n->next) {
            const bool touched = (n->flags & kTouched) != 0;
            n->flags &= uint16_t(~kTouched);
            if (!n->succ || (n->x == n->succ->x && n->y == n->succ->y)) continue;
            const int32_t ax = n->x, bx = n->succ->x, ay = n->y, by = n->succ->y;  // copies: the fields are packed
            edges.push_back({n, std::min(ax, bx), std::max(ax, bx), std::min(ay, by), std::max(ay, by), touched});
        }
        return edges;
    }

    // After the first round only the edges the last one bent can cross anew,
    // and only edges near them can cross them or pass the pixels where their
    // crossings are rounded: the touched edges and those whose boxes come
    // within two units of a touched edge's box. On a large input the later
    // rounds then cost a walk over the edges, not a grid of them all.
    static std::vector<Edge> NearTouched(std::vector<Edge> edges)
    {
        const size_t bent = size_t(std::count_if(edges.begin(), edges.end(), [](const Edge& e) { return e.touched; }));
        if (bent == 0) return {};
        // Most of them bent (the round after the first, on crowded input):
        // filtering would cost more than it saves.
        if (bent > edges.size() / 4) return edges;
        std::vector<Edge> touched;
        touched.reserve(bent);
        for (Edge e : edges) {
            if (!e.touched) continue;
            e.minX = int32_t(std::max<int64_t>(INT32_MIN, int64_t(e.minX) - 2));
            e.minY = int32_t(std::max<int64_t>(INT32_MIN, int64_t(e.minY) - 2));
            e.maxX = int32_t(std::min<int64_t>(INT32_MAX, int64_t(e.maxX) + 2));
            e.maxY = int32_t(std::min<int64_t>(INT32_MAX, int64_t(e.maxY) + 2));
            touched.push_back(e);
        }
        const Grid grid(touched);
        std::erase_if(edges, [&](const Edge& e) { return !e.touched && !grid.Meets(touched, e); });
        return edges;
    }

    // Splits the ring edge from -> from.succ at (x, y) unless that is an end.
    PointNode* Split(PointNode* from, int x, int y)
    {
        PointNode* to = from->succ;
        if ((from->x == x && from->y == y) || (to->x == x && to->y == y)) return nullptr;
        PointNode* v = list.PushFront(x, y, uint16_t((from->flags & kOperandB) | kTouched));
        from->flags |= kTouched;
        PointList::Connect(from, v);
        PointList::Connect(v, to);
        return v;
    }

    using Pixel = std::pair<int32_t, int32_t>;

    // Whether the rounded crossing (x, y) lies exactly on both edges: then
    // splitting there moves nothing.
    static bool OnBoth(const Segment& a, const Segment& b, int x, int y)
    {
        return Cross3(a.x1, a.y1, a.x2, a.y2, x, y) == 0 && Cross3(b.x1, b.y1, b.x2, b.y2, x, y) == 0;
    }

    // A proper crossing of edges a and b (indices into the round's edges)
    // off the grid: the parameters along both and the nearest point.
    struct Crossing {
        uint32_t a, b;
        double ta, tb;
        int x, y;
    };

    // Each edge's crossings in order along it: edge e's are entries
    // start[e] .. start[e + 1] of (parameter, crossing index).
    struct Along {
        std::vector<uint32_t> start;
        std::vector<std::pair<double, uint32_t>> entries;

        Along(size_t edges, const std::vector<Crossing>& crossings) : start(edges + 1, 0), entries(2 * crossings.size())
        {
            for (const Crossing& c : crossings) {
                ++start[c.a + 1];
                ++start[c.b + 1];
            }
            for (size_t e = 1; e < start.size(); ++e) start[e] += start[e - 1];
            std::vector<uint32_t> fill(start.begin(), start.end() - 1);
            for (uint32_t k = 0; k < crossings.size(); ++k) {
                entries[fill[crossings[k].a]++] = {crossings[k].ta, k};
                entries[fill[crossings[k].b]++] = {crossings[k].tb, k};
            }
            for (size_t e = 0; e < edges; ++e)
                if (start[e + 1] - start[e] > 1) std::sort(entries.begin() + start[e], entries.begin() + start[e + 1]);
        }

        // The crossings next to parameter t on edge e (0 and 1 its ends).
        std::pair<double, double> Neighbours(uint32_t e, double t) const
        {
            const auto first = entries.begin() + start[e], last = entries.begin() + start[e + 1];
            const auto before = std::lower_bound(first, last, std::pair{t, uint32_t(0)});
            const auto after = std::upper_bound(first, last, std::pair{t, UINT32_MAX});
            return {before == first ? 0.0 : (before - 1)->first, after == last ? 1.0 : after->first};
        }
    };

    // Where along a (0 at its start, 1 at its end) it crosses b.
    static double Param(const Segment& a, const Segment& b)
    {
        const i128 num = i128(int64_t(b.y1) - a.y1) * b.Dx() - i128(int64_t(b.x1) - a.x1) * b.Dy();
        const i128 den = i128(b.Dx()) * a.Dy() - i128(b.Dy()) * a.Dx();
        return double((long double)num / (long double)den);
    }

    // The point of the grid a crossing moves to. Its two edges are bent
    // through it; on each side of the crossing an edge runs on to its next
    // crossing or its end (a piece of length h), and a point at distance d
    // from the edge's line moves at most h * d / 2 of area there. The nearest
    // point bounds that sum over the two edges' longer pieces; among the
    // points that lie within one unit of both lines (the corners of the
    // crossing's unit square and, for a shallow crossing, points along the
    // longer edge up to kReach away) and do not exceed the nearest one's
    // bound, the choice is the one that moves a union's corner least: there
    // the boundary comes in along the piece of one edge outside the other's
    // shape (on its right) and goes on along the other's outer piece, and
    // moving the corner from the crossing P to Q changes the area by
    // (Q - P) x (W - U) / 2, U and W the pieces' far ends. Rounding to the
    // nearest point instead moves about a third of a unit times the pieces'
    // lengths, which long edges (a ring around a chip, a filleted path across
    // a reticle) make large.
    static constexpr int kReach = 8;
    static Pixel LeastMoving(const std::vector<Edge>& edges, const Crossing& c, const Along& along)
    {
        const Segment a = edges[c.a].Line(), b = edges[c.b].Line();
        // The crossing, to some 2^-20 of a unit (parameters in doubles): the
        // choice weighs areas, and any point of the grid it makes keeps the
        // topology.
        const double px = a.x1 + c.ta * a.Dx(), py = a.y1 + c.ta * a.Dy();
        const int64_t fx = int64_t(std::floor(px)), fy = int64_t(std::floor(py));
        const auto [a0, a1] = along.Neighbours(c.a, c.ta);
        const auto [b0, b1] = along.Neighbours(c.b, c.tb);
        const double la = std::sqrt(double(a.Dx()) * a.Dx() + double(a.Dy()) * a.Dy());
        const double lb = std::sqrt(double(b.Dx()) * b.Dx() + double(b.Dy()) * b.Dy());
        // The longer piece of each edge, over its length: the weight of the
        // distance from its line (a cross product with the edge is that
        // distance times its length).
        const double wa = std::max(c.ta - a0, a1 - c.ta), wb = std::max(c.tb - b0, b1 - c.tb);
        // In along a when its start lies right of b, else in along b; the
        // corner's chord W - U.
        const bool aIn = Cross3(b.x1, b.y1, b.x2, b.y2, a.x1, a.y1) < 0;
        const double t0 = aIn ? a0 : b0, t1 = aIn ? b1 : a1;
        const Segment& in = aIn ? a : b;
        const Segment& out = aIn ? b : a;
        const double cx = (out.x1 + t1 * out.Dx()) - (in.x1 + t0 * in.Dx());
        const double cy = (out.y1 + t1 * out.Dy()) - (in.y1 + t0 * in.Dy());
        Pixel best{c.x, c.y};
        double bound = -1, least = 0;
        auto consider = [&](int64_t x, int64_t y) {
            if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return;
            const double qx = double(x - px), qy = double(y - py);
            // Distances from the lines times their lengths: P lies on both.
            const double da = std::fabs(qy * double(a.Dx()) - qx * double(a.Dy()));
            const double db = std::fabs(qy * double(b.Dx()) - qx * double(b.Dy()));
            const double worst = wa * da + wb * db, change = std::fabs(qx * cy - qy * cx);
            if (bound < 0) {  // the nearest point, first
                bound = worst;
                least = change;
                return;
            }
            if (da > la || db > lb || worst > bound || change >= least) return;
            least = change;
            best = {int32_t(x), int32_t(y)};
        };
        consider(c.x, c.y);
        for (int64_t i = 0; i <= 1; ++i)
            for (int64_t j = 0; j <= 1; ++j) consider(fx + i, fy + j);
        // Along the longer edge, by its major axis: the two points of the
        // grid either side of its line at each step.
        const Segment& line = la >= lb ? a : b;
        const bool byX = std::abs(int64_t(line.Dx())) >= std::abs(int64_t(line.Dy()));
        const int64_t dMajor = byX ? line.Dx() : line.Dy(), dMinor = byX ? line.Dy() : line.Dx();
        const int64_t major1 = byX ? line.x1 : line.y1, minor1 = byX ? line.y1 : line.x1;
        const int64_t f = byX ? fx : fy;
        const double slope = double(dMinor) / double(dMajor);
        // k steps along, the other line lies about k * sin(angle) away: only
        // a shallow crossing has points to offer beyond the corners.
        const double sine = std::fabs(double(a.Dx()) * b.Dy() - double(a.Dy()) * b.Dx()) / (la * lb);
        const int64_t reach = sine * kReach > 1 ? int64_t(1 / sine) : kReach;
        if (reach <= 1) return best;
        for (int64_t m = f + 1 - reach; m <= f + reach; ++m) {
            const int64_t low = int64_t(std::floor(double(minor1) + double(m - major1) * slope));
            for (int64_t n = low; n <= low + 1; ++n) consider(byX ? m : n, byX ? n : m);
        }
        return best;
    }

    // Routes every edge through the centres of the hot pixels it passes, and
    // each edge of a rounded crossing through the point the crossing moved
    // to (moved[k] for crossing k), which need not lie in a pixel it passes.
    void Route(const std::vector<Edge>& edges, const Grid& grid, const std::vector<Pixel>& hot, const Along& along,
               const std::vector<Pixel>& moved)
    {
        // The hot pixels by grid cell.
        std::vector<uint32_t> start, members;
        // A pixel outside every edge's box is passed by none.
        Grid::Pack(
            grid.Cells(), hot.size(),
            [&](size_t k, auto&& f) {
                if (grid.Contains(hot[k].first, hot[k].second)) f(grid.CellOf(hot[k].first, hot[k].second));
            },
            start, members);
        std::vector<std::pair<i128, Pixel>> passed;
        for (const Edge& e : edges) {
            const Segment s = e.Line();  // copies: the fields are packed
            passed.clear();
            grid.ForCells(e, [&](size_t c) {
                for (uint32_t k = start[c]; k < start[c + 1]; ++k) {
                    const auto [x, y] = hot[members[k]];
                    if (x < e.minX || x > e.maxX || y < e.minY || y > e.maxY) continue;
                    if ((x == s.x1 && y == s.y1) || (x == s.x2 && y == s.y2) || !MeetsPixel(s, x, y)) continue;
                    passed.push_back({i128(x - int64_t(s.x1)) * s.Dx() + i128(y - int64_t(s.y1)) * s.Dy(), {x, y}});
                }
            });
            const size_t index = size_t(&e - edges.data());
            for (uint32_t k = along.start[index]; k < along.start[index + 1]; ++k) {
                const auto [x, y] = moved[along.entries[k].second];
                passed.push_back({i128(x - int64_t(s.x1)) * s.Dx() + i128(y - int64_t(s.y1)) * s.Dy(), {x, y}});
            }
            std::sort(passed.begin(), passed.end());
            PointNode* at = e.from;
            for (const auto& [offset, p] : passed)
                if (PointNode* v = Split(at, p.first, p.second)) at = v;
        }
    }

    void SnapRound()
    {
        for (int round = 0; round < kMaxRounds; ++round) {
            // Not settled by the last round: every crossing and every vertex
            // is hot then, and routing cannot cross anew.
            const bool last = round + 1 == kMaxRounds;
            std::vector<Edge> edges = Collect();
            if (round > 0 && !last) edges = NearTouched(std::move(edges));
            if (edges.size() < 2) return;
            const Grid grid(edges);
            std::vector<Pixel> hot;
            std::vector<Crossing> crossings;
            // After the first round only edges bent by the last one can
            // cross anew.
            grid.ForPairs(edges, round > 0 && !last, [&](const Edge& a, const Edge& b) {
                int x, y;
                const Segment sa = a.Line(), sb = b.Line();
                if (sa.Intersect(sb, x, y) != 1) return;
                // The last round is the classic one, nearest points: every
                // crossing lies in its own hot pixel, which is what settles it.
                if (last) {
                    hot.emplace_back(x, y);
                    return;
                }
                if (OnBoth(sa, sb, x, y)) return;
                crossings.push_back(
                    {uint32_t(&a - edges.data()), uint32_t(&b - edges.data()), Param(sa, sb), Param(sb, sa), x, y});
            });
            // The point of the grid each crossing moves to, which both its
            // edges are routed through.
            const Along along(edges.size(), crossings);
            std::vector<Pixel> moved;
            moved.reserve(crossings.size());
            for (const Crossing& c : crossings) {
                moved.push_back(LeastMoving(edges, c, along));
                hot.push_back(moved.back());
            }
            if (hot.empty()) return;
            if (last)
                for (const Edge& e : edges) {
                    const Segment s = e.Line();  // copies: the fields are packed
                    hot.emplace_back(s.x1, s.y1);
                    hot.emplace_back(s.x2, s.y2);
                }
            std::sort(hot.begin(), hot.end());
            hot.erase(std::unique(hot.begin(), hot.end()), hot.end());
            Route(edges, grid, hot, along, moved);
        }
    }

    // Splits where the two edges cross, touch or overlap; true if anything split.
    bool Resolve(PointNode* p, PointNode* q)
    {
        const Segment s{p->x, p->y, p->succ->x, p->succ->y}, t{q->x, q->y, q->succ->x, q->succ->y};
        int x, y;
        const int r = s.Intersect(t, x, y);
        if (r == 1) {
            const bool a = Split(p, x, y) != nullptr;
            const bool b = Split(q, x, y) != nullptr;
            return a || b;
        }
        if (r != 0) return false;
        // Collinear: each edge is cut at the other's ends that lie inside it.
        bool split = false;
        auto inside = [](const Segment& e, int px, int py) {
            const Rect box = e.Bbox();
            return px >= box.x0 && px <= box.x1 && py >= box.y0 && py <= box.y1 && !(px == e.x1 && py == e.y1) &&
                   !(px == e.x2 && py == e.y2);
        };
        for (const auto& [edge, seg, other] : {std::tuple{p, s, t}, std::tuple{q, t, s}}) {
            for (const auto& [px, py] : {std::pair{other.x1, other.y1}, std::pair{other.x2, other.y2}}) {
                if (!inside(seg, px, py)) continue;
                // Cut the piece of this edge that still contains the point:
                // an earlier cut of this call may have split the edge once.
                PointNode* from = edge;
                auto piece = [](const PointNode* n) { return Segment{n->x, n->y, n->succ->x, n->succ->y}; };
                for (int step = 0; step < 2 && !inside(piece(from), px, py); ++step) from = from->succ;
                if (inside(piece(from), px, py)) split = Split(from, px, py) != nullptr || split;
            }
        }
        return split;
    }

    // One pass of exact splits over the pairs with a touched edge.
    bool Pass()
    {
        const std::vector<Edge> edges = Collect();
        if (edges.size() < 2) return false;
        bool split = false;
        Grid(edges).ForPairs(edges, true,
                             [&](const Edge& a, const Edge& b) { split = Resolve(a.from, b.from) || split; });
        return split;
    }

    PointList& list;
};

}  // namespace

void PointList::CreateIntersections(PointList* edges, int type, bool checkCrossings)
{
    Sweep sweep(*this, edges, type, checkCrossings);
    sweep.Run();
}

namespace {

// Rounded crossings can snap onto existing corners and leave two edges
// between the same points running opposite ways: a spike of zero width that
// encloses nothing. Both edges of every such pair are marked invalid before
// the edges are connected.
void CancelOppositeEdges(PointList& list)
{
    using Key = std::array<int32_t, 4>;
    std::map<Key, std::vector<PointNode*>> edges;
    for (PointNode* m = list.head; m; m = m->next)
        if (m->succ && !m->pred && !m->succ->succ) edges[{m->x, m->y, m->succ->x, m->succ->y}].push_back(m);
    for (auto& [key, forward] : edges) {
        const Key reverse{key[2], key[3], key[0], key[1]};
        if (!(key < reverse)) continue;
        const auto it = edges.find(reverse);
        if (it == edges.end()) continue;
        const size_t pairs = std::min(forward.size(), it->second.size());
        for (size_t k = 0; k < pairs; ++k)
            for (PointNode* start : {forward[k], it->second[k]}) {
                start->flags |= kInvalid;
                start->succ->flags |= kInvalid;
            }
    }
}

// Joins each arriving spoke to the leaving spoke before it in counter-
// clockwise order; false, joining nothing, when they do not alternate.
bool JoinSpokes(std::vector<Spoke>& spokes)
{
    for (size_t i = 0; i < spokes.size(); ++i)
        if (spokes[i].leaving == spokes[(i + spokes.size() - 1) % spokes.size()].leaving) return false;
    for (size_t i = 0; i < spokes.size(); ++i) {
        if (spokes[i].leaving) continue;
        const Spoke& partner = spokes[(i + spokes.size() - 1) % spokes.size()];
        PointList::Connect(spokes[i].node->pred, partner.node);
        spokes[i].node->pred = nullptr;
        spokes[i].node->flags |= kInvalid;
    }
    return true;
}

}  // namespace

void PointList::ConnectPolygon()
{
    CancelOppositeEdges(*this);
    std::vector<Spoke> spokes;
    for (PointNode* n = head; n;) {
        PointNode* end = n->next;
        while (end && end->x == n->x && end->y == n->y) end = end->next;
        spokes.clear();
        size_t spokeCount = 0;
        for (PointNode* m = n; m != end; m = m->next) {
            if (m->flags & kInvalid) continue;
            ++spokeCount;
            if (m->succ && !m->pred) {
                spokes.push_back({m, int64_t(m->succ->x) - m->x, int64_t(m->succ->y) - m->y, true});
            } else if (m->pred && !m->succ) {
                spokes.push_back({m, int64_t(m->pred->x) - m->x, int64_t(m->pred->y) - m->y, false});
            }
        }
        if (spokeCount == 0) {
            n = end;
            continue;
        }
        auto leaving = std::count_if(spokes.begin(), spokes.end(), [](const Spoke& s) { return s.leaving; });
        if (spokeCount == 1 || spokes.size() != spokeCount || leaving * 2 != long(spokeCount)) {
            if (spokeCount == 1) {
                Log("Program Error: lost connection at (%d, %d)\n", n->x, n->y);
            } else {
                Log("Program Error: wrong connection condition at (%d, %d)\n", n->x, n->y);
            }
            ConnectionFailed();
        }
        // Spokes in the same direction (a leaving and an arriving one) stand
        // in either order; the order that alternates is the right one.
        std::sort(spokes.begin(), spokes.end(), CounterClockwiseBefore);
        if (!JoinSpokes(spokes)) {
            std::sort(spokes.begin(), spokes.end(), [](const Spoke& a, const Spoke& b) {
                const int order = CompareDirections(a, b);
                return order != 0 ? order < 0 : !a.leaving && b.leaving;
            });
            if (!JoinSpokes(spokes)) {
                Log("Program Error: wrong connection condition at (%d, %d)\n", n->x, n->y);
                ConnectionFailed();
            }
        }
        n = end;
    }
    RemoveInvalid();
}

void PointList::ConnectEdges(int check)
{
    MergeSort(PointNodeCompare0);
    ConnectPolygon();
    if (check) CheckConnectivity();
    ResetCount();
    Compress(0);
}

PointNode* PointList::IsInverted(PointNode* v)
{
    PointNode* best = v;
    PointNode* n = v;
    do {
        n->flags |= kVisited;
        if (n->x < best->x || (n->x == best->x && n->y > best->y)) best = n;
        n = n->succ;
    } while (n && n != v);
    if (!best->succ || !best->pred) return nullptr;
    const i128 cross = Cross3(best->x, best->y, best->succ->x, best->succ->y, best->pred->x, best->pred->y);
    return cross < 0 ? best : nullptr;
}

int PointList::FindHoles(PointList*, int)
{
    int found = 0;
    for (PointNode* n = head; n; n = n->next) {
        if (n->flags & kVisited) continue;
        if (PointNode* start = IsInverted(n)) {
            start->flags |= kHoleStart;
            ++found;
        }
    }
    ResetProperty(~kVisited);
    return found;
}

int PointList::Boolean(PointList* out, int type, int keepEdges)
{
    if (type == kJoinHoles) {
        if (FindHoles(nullptr, 0) == 0) return 0;
        if (head && !head->Sorted(PointLess)) MergeSort(PointLess);
        CreateIntersections(nullptr, type, false);
        Compress(0);
        return 0;
    }
    if (!Manhattan()) CrossingResolver(*this).Run();
    if (head && !head->Sorted(PointLess)) MergeSort(PointLess);
    PointList scratch;
    try {
        CreateIntersections(&scratch, type, true);
        if (!keepEdges && scratch.head) scratch.ConnectEdges(0);
    } catch (...) {
        scratch.Clear();
        throw;
    }
    if (out) {
        out->Append(scratch);
    } else {
        scratch.Clear();
    }
    return 0;
}

namespace {

bool ProperlyCross(const PointNode* a, const PointNode* b)
{
    const PointNode *a2 = a->succ, *b2 = b->succ;
    const int s1 = Sign(Cross3(a->x, a->y, a2->x, a2->y, b->x, b->y));
    const int s2 = Sign(Cross3(a->x, a->y, a2->x, a2->y, b2->x, b2->y));
    const int s3 = Sign(Cross3(b->x, b->y, b2->x, b2->y, a->x, a->y));
    const int s4 = Sign(Cross3(b->x, b->y, b2->x, b2->y, a2->x, a2->y));
    return s1 * s2 < 0 && s3 * s4 < 0;
}

// Whether the ring may wind around some region negatively: a pair of its
// edges crosses, or a vertex repeats. Large rings are not searched and
// count as such.
bool MayCrossItself(PointNode* start)
{
    constexpr int kSearched = 64;
    std::vector<const PointNode*> ring;
    const PointNode* v = start;
    do {
        if (int(ring.size()) == kSearched) return true;
        ring.push_back(v);
        v = v->succ;
    } while (v && v != start);
    for (size_t i = 0; i < ring.size(); ++i)
        for (size_t j = i + 1; j < ring.size(); ++j) {
            if (SamePoint(ring[i], ring[j])) return true;
            if (j == i + 1 || (i == 0 && j + 1 == ring.size())) continue;
            if (ProperlyCross(ring[i], ring[j])) return true;
        }
    return false;
}

}  // namespace

void PointList::FillNonZero()
{
    std::vector<PointNode*> crossing;
    for (PointNode* n = head; n; n = n->next) {
        if ((n->flags & kVisited) || !n->succ) continue;
        for (PointNode* m = n; m && !(m->flags & kVisited); m = m->succ) m->flags |= kVisited;
        if (MayCrossItself(n)) crossing.push_back(n);
    }
    ResetProperty(~kVisited);
    if (crossing.empty()) return;
    PointList filled;
    for (PointNode* start : crossing) {
        PointList ring;
        Copy(ring, start);
        ring.Boolean(&filled, kNonZero, 0);
        ring.Clear();
        InvalidatePolygon(start);
    }
    // Holes joined to their outlines by cut lines, as stored shapes hold them:
    // callers take each ring on its own.
    filled.Boolean(nullptr, kJoinHoles, 0);
    RemoveInvalid();
    Append(filled);
    ResetCount();
}
