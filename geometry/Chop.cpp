#include <algorithm>
#include <cstdlib>
#include <vector>

#include "geometry/Exact.h"
#include "geometry/PointList.h"

namespace {

// Coordinate of a node along the clipping axis (0: x, 1: y) and across it.
int32_t On(const PointNode* n, int axis)
{
    return axis == 0 ? n->x : n->y;
}
void SetOn(PointNode* n, int axis, int32_t v)
{
    if (axis == 0) {
        n->x = v;
    } else {
        n->y = v;
    }
}
int32_t Across(const PointNode* n, int axis)
{
    return axis == 0 ? n->y : n->x;
}

// Inserts, between a and b, the crossing of the edge a -> b with the line
// at `bound` on the axis; the other coordinate is rounded half up.
void InsertCrossing(PointList& list, PointNode* a, PointNode* b, int axis, int32_t bound)
{
    const int64_t da = On(a, axis), db = On(b, axis);
    const int64_t ta = Across(a, axis), tb = Across(b, axis);
    const int32_t t = ClampToInt32(ta + RoundHalfUpDiv(i128(tb - ta) * (bound - da), db - da));
    PointNode* crossing = axis == 0 ? list.PushFront(bound, t) : list.PushFront(t, bound);
    PointList::Connect(a, crossing);
    PointList::Connect(crossing, b);
}

// Clamps every vertex into [low, high] on the axis, inserting a vertex where
// an edge crosses a bound. Returns whether anything changed. New vertices go
// to the front of the chain, before the walk, and lie on a bound already.
bool Clamp(PointList& list, int axis, int32_t low, int32_t high)
{
    bool changed = false;
    for (PointNode* n = list.head; n; n = n->next) {
        const int32_t c = On(n, axis);
        if (c >= low && c <= high) continue;
        const int32_t bound = c < low ? low : high;
        auto strictlyInside = [&](const PointNode* m) { return c < low ? On(m, axis) > low : On(m, axis) < high; };
        PointNode* p = n->pred;
        PointNode* s = n->succ;
        // An edge parallel to the bound needs no crossing: the clamped vertex is it.
        if (p && strictlyInside(p) && Across(p, axis) != Across(n, axis)) InsertCrossing(list, p, n, axis, bound);
        if (s && strictlyInside(s) && Across(s, axis) != Across(n, axis)) InsertCrossing(list, n, s, axis, bound);
        SetOn(n, axis, bound);
        changed = true;
    }
    return changed;
}

}  // namespace

void PointList::Chop(const Rect& box, int clean)
{
    const bool alongX = Clamp(*this, 0, box.x0, box.x1);
    const bool alongY = Clamp(*this, 1, box.y0, box.y1);
    if (!alongX && !alongY) return;
    Compress(0);
    if (clean) {
        BoundaryClean(box, 0);
        BoundaryClean(box, 1);
    }
}

namespace {

// An edge lying along a border line, as the interval [lo, hi] across the axis.
struct BorderEdge {
    PointNode* from;
    int64_t lo, hi;
    int direction;  // +1 when the edge runs toward larger coordinates
};

// The edges along the two border lines of the axis, each set sorted along
// its line; one walk of the chain.
void EdgesOnLines(PointList& list, int axis, const int32_t (&lines)[2], std::vector<BorderEdge> (&edges)[2])
{
    for (PointNode* n = list.head; n; n = n->next) {
        const int32_t c = On(n, axis);
        if (c != lines[0] && c != lines[1]) continue;
        PointNode* s = n->succ;
        if (!s || On(s, axis) != c) continue;
        const int64_t a = Across(n, axis), b = Across(s, axis);
        if (a == b) continue;
        edges[c == lines[0] ? 0 : 1].push_back({n, std::min(a, b), std::max(a, b), b > a ? 1 : -1});
    }
    for (auto& set : edges) {
        std::sort(set.begin(), set.end(),
                  [](const BorderEdge& p, const BorderEdge& q) { return p.lo != q.lo ? p.lo < q.lo : p.hi < q.hi; });
    }
}

// Twice the signed area of the closed sequence: start, then the ring from
// first to last, then back to start.
i128 PartArea(int64_t sx, int64_t sy, const PointNode* first, const PointNode* last)
{
    i128 sum = 0;
    int64_t px = sx, py = sy;
    for (const PointNode* n = first;; n = n->succ) {
        sum += i128(px - n->x) * (int64_t(n->y) + py);
        px = n->x;
        py = n->y;
        if (n == last) break;
    }
    sum += i128(px - sx) * (sy + py);
    return sum;
}

bool SameRing(const PointNode* a, const PointNode* b)
{
    for (const PointNode* n = a->succ; n && n != a; n = n->succ)
        if (n == b) return true;
    return false;
}

// e1 = a -> b and e2 = c -> d run in opposite directions along the line and
// overlap on [lo, hi]. Cutting the overlap out of both leaves the ring
// b .. c (closed through the overlap's end q1) and the ring d .. a (closed
// through its start p1). Done only when both are counter-clockwise with
// positive area: a bridge that keeps a hole joined to its outline stays.
bool SplitBridge(PointList& list, int axis, int32_t line, const BorderEdge& e1, const BorderEdge& e2)
{
    PointNode* a = e1.from;
    PointNode* b = a->succ;
    PointNode* c = e2.from;
    PointNode* d = c->succ;
    if (a == c || !SameRing(a, c)) return false;
    const int64_t lo = std::max(e1.lo, e2.lo), hi = std::min(e1.hi, e2.hi);
    const int64_t p1 = e1.direction > 0 ? lo : hi;  // where e1 enters the overlap
    const int64_t q1 = e1.direction > 0 ? hi : lo;  // where it leaves it
    auto point = [&](int64_t t, int64_t& x, int64_t& y) {
        x = axis == 0 ? line : t;
        y = axis == 0 ? t : line;
    };
    int64_t qx, qy, px, py;
    point(q1, qx, qy);
    point(p1, px, py);
    if (PartArea(qx, qy, b, c) <= 0 || PartArea(px, py, d, a) <= 0) return false;

    auto at = [&](const PointNode* n, int64_t t) { return Across(n, axis) == t; };
    if (at(b, q1) || at(c, q1)) {
        PointList::Connect(c, b);
    } else {
        PointNode* join = list.PushFront(int32_t(qx), int32_t(qy));
        PointList::Connect(c, join);
        PointList::Connect(join, b);
    }
    if (at(a, p1) || at(d, p1)) {
        PointList::Connect(a, d);
    } else {
        PointNode* join = list.PushFront(int32_t(px), int32_t(py));
        PointList::Connect(a, join);
        PointList::Connect(join, d);
    }
    ++list.polygons;
    return true;
}

// Pairs an edge with the overlapping opposite edge nearest to it along the
// line and splits there; returns whether a split happened.
bool SplitOneBridge(PointList& list, int axis, int32_t line, const std::vector<BorderEdge>& edges)
{
    for (const BorderEdge& edge : edges) {
        const BorderEdge* nearest = nullptr;
        int64_t nearestDistance = 0;
        for (const BorderEdge& other : edges) {
            if (other.direction == edge.direction) continue;
            if (std::min(edge.hi, other.hi) <= std::max(edge.lo, other.lo)) continue;
            const int64_t distance = std::llabs(edge.lo - other.lo) + std::llabs(edge.hi - other.hi);
            if (!nearest || distance < nearestDistance) {
                nearest = &other;
                nearestDistance = distance;
            }
        }
        if (nearest && SplitBridge(list, axis, line, edge, *nearest)) return true;
    }
    return false;
}

}  // namespace

void PointList::BoundaryClean(const Rect& box, int axis)
{
    const int32_t lines[2] = {axis == 0 ? box.x0 : box.y0, axis == 0 ? box.x1 : box.y1};
    bool split = false;
    // Every split removes an overlap from a line; the bound only guards.
    for (int splits = 0; splits < count; ++splits) {
        std::vector<BorderEdge> edges[2];
        EdgesOnLines(*this, axis, lines, edges);
        if (!SplitOneBridge(*this, axis, lines[0], edges[0]) && !SplitOneBridge(*this, axis, lines[1], edges[1])) break;
        split = true;
    }
    // The cut leaves vertices in the middle of straight border edges.
    if (split) Compress(0);
}
