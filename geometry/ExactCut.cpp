#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "geometry/Boolean.h"
#include "geometry/Exact.h"
#include "geometry/PointList.h"

// A polygon too large for one GDSII record is cut by lines whose every
// meeting with its boundary lies on the grid, so that the pieces give back
// exactly the polygon: a vertical line x = c meets an axis-parallel or
// 45-degree edge at a point of the grid; an any-angle edge that it would
// cross between two points of the grid, (c, floor y) and (c, floor y + 1),
// the cut goes around instead, through the end of that edge nearer to the
// line (or the other end, if the nearer one's detour would enclose a
// vertex). The side left of the cut is a region R; the pieces are the
// polygon within R and without it, made by the boolean engine, which moves
// nothing where nothing crosses. A cut whose detours meet other edges after
// all would make the engine round: a rounded crossing of a detour with an
// edge moves the cut, which both pieces share, but one that bends an edge
// of the polygon is found (a piece vertex off its edges, or areas that do
// not add up) and such a cut is not taken. Holes are cut through, so no
// piece needs cut lines.

namespace {

using Points = std::vector<Point>;

// Twice the signed area of all rings of the list.
i128 TwiceArea(const PointList& list)
{
    i128 sum = 0;
    for (const PointNode* n = list.head; n; n = n->next)
        if (n->succ) sum += i128(int64_t(n->x) - n->succ->x) * (int64_t(n->succ->y) + n->y);
    return sum;
}

// Swaps x and y of every vertex and turns every ring round, which keeps
// counter-clockwise rings counter-clockwise: horizontal cuts are vertical
// cuts of the swapped list.
void Transpose(PointList& list)
{
    for (PointNode* n = list.head; n; n = n->next) {
        const int32_t x = n->x;  // copies: the fields are packed
        n->x = n->y;
        n->y = x;
    }
    list.Invert();
}

struct Cut {
    Points region;                       // R, counter-clockwise
    std::set<std::pair<int, int>> grid;  // vertices that may appear in a piece
};

// The region left of x = c over the box (one unit round the list), around
// every edge the line crosses off the grid; false when detours would cross
// or touch (crossings within one unit of the line, or through one end with
// other crossings between), one would touch the box, or both ends of an
// edge give a detour that encloses a vertex.
bool MakeCut(const PointList& list, const std::vector<Point>& byX, const Rect& box, int32_t c, Cut& cut)
{
    struct Detour {
        int64_t below, above;  // the crossing lies between (c, below) and (c, above)
        Point through;
    };
    std::vector<Detour> detours;
    // A detour must not enclose a vertex of the list (byX: sorted by x): an
    // edge from it would cross the detour off the grid.
    auto clear = [&](const Point& v, int64_t below, int64_t above) {
        const int32_t x0 = std::min(v.x, c), x1 = std::max(v.x, c);
        auto k = std::lower_bound(byX.begin(), byX.end(), x0, [](const Point& p, int32_t x) { return p.x < x; });
        for (; k != byX.end() && k->x <= x1; ++k) {
            const Point w = *k;
            if ((w.x == v.x && w.y == v.y) || (w.x == c && (w.y == below || w.y == above))) continue;
            const i128 s1 = Cross3(c, below, v.x, v.y, w.x, w.y), s2 = Cross3(v.x, v.y, c, above, w.x, w.y),
                       s3 = Cross3(c, above, c, below, w.x, w.y);
            if ((s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0)) return false;
        }
        return true;
    };
    cut.grid.clear();
    for (const PointNode* n = list.head; n; n = n->next) {
        cut.grid.insert({int(n->x), int(n->y)});  // copies: the fields are packed
        if (!n->succ) continue;
        const PointNode* m = n->succ;
        const int32_t nx = n->x, mx = m->x;
        if (std::min(nx, mx) >= c || std::max(nx, mx) <= c) continue;
        const int64_t dx = int64_t(m->x) - n->x, dy = int64_t(m->y) - n->y;
        const i128 num = i128(n->y) * dx + i128(int64_t(c) - n->x) * dy;
        const int64_t below = int64_t(FloorDiv(dx > 0 ? num : -num, i128(dx > 0 ? dx : -dx)));
        if (i128(below) * dx == num) {
            cut.grid.insert({c, int(below)});
            continue;
        }
        // The nearer end, else the other; R's outline runs round the box one
        // unit outside the list, so a detour cannot touch it there.
        const bool nNearer = std::abs(int64_t(n->x) - c) <= std::abs(int64_t(m->x) - c);
        Point through{(nNearer ? n : m)->x, (nNearer ? n : m)->y};
        if (!clear(through, below, below + 1)) through = {(nNearer ? m : n)->x, (nNearer ? m : n)->y};
        if (!clear(through, below, below + 1)) return false;
        if (through.x == box.x0 || through.y == box.y0 || through.y == box.y1) return false;
        detours.push_back({below, below + 1, through});
    }
    std::sort(detours.begin(), detours.end(), [](const Detour& a, const Detour& b) { return a.below < b.below; });
    // Both edges of a corner that points across the line: one detour round
    // the two of them, through the corner.
    std::vector<Detour> merged;
    for (const Detour& d : detours) {
        if (!merged.empty() && merged.back().through.x == d.through.x && merged.back().through.y == d.through.y) {
            merged.back().above = d.above;
            if (!clear(d.through, merged.back().below, d.above)) return false;
            continue;
        }
        if (!merged.empty() && merged.back().above > d.below) return false;
        merged.push_back(d);
    }
    std::set<std::pair<int, int>> ends;
    for (const Detour& d : merged)
        if (!ends.insert({d.through.x, d.through.y}).second) return false;
    Points& r = cut.region;
    r.clear();
    auto add = [&r](int64_t x, int64_t y) {
        if (r.empty() || r.back().x != x || r.back().y != y) r.push_back({int32_t(x), int32_t(y)});
    };
    add(box.x0, box.y0);
    add(c, box.y0);
    for (const Detour& d : merged) {
        add(c, d.below);
        add(d.through.x, d.through.y);
        add(c, d.above);
    }
    add(c, box.y1);
    add(box.x0, box.y1);
    for (const Point& p : r) cut.grid.insert({p.x, p.y});
    return true;
}

// The list within (or without) the region.
PointList Part(PointList& list, const Points& region, bool within)
{
    PointList work;
    list.Copy(work);
    work.AddRing(region, false, kOperandB);
    ++work.polygons;
    PointList part;
    work.Boolean(&part, within ? kIntersection : kSubtraction, 0);
    work.Clear();
    part.ResetCount();
    return part;
}

// Whether the pieces keep the list's edges straight: each vertex is one of
// the list or of R, a point of the grid where an edge meets the line, or a
// point where a bent cut (a detour that met an edge, rounded) lies exactly
// on an edge of the list, which the pieces share. A few such at most.
bool EdgesKept(const PointList& list, const PointList& in, const PointList& out, const Cut& cut)
{
    int others = 0;
    for (const PointList* part : {&in, &out})
        for (const PointNode* n = part->head; n; n = n->next) {
            const int32_t x = n->x, y = n->y;  // copies: the fields are packed
            if (cut.grid.count({x, y})) continue;
            if (++others > 64) return false;
            bool onEdge = false;
            for (const PointNode* e = list.head; e && !onEdge; e = e->next) {
                const PointNode* f = e->succ;
                if (!f) continue;
                const int32_t ex = e->x, ey = e->y, fx = f->x, fy = f->y;
                onEdge = x >= std::min(ex, fx) && x <= std::max(ex, fx) && y >= std::min(ey, fy) &&
                         y <= std::max(ey, fy) && Cross3(ex, ey, fx, fy, x, y) == 0;
            }
            if (!onEdge) return false;
        }
    return true;
}

// The first ring found that winds clockwise (a hole), else null.
const PointNode* FindHole(PointList& list)
{
    const PointNode* hole = nullptr;
    for (PointNode* n = list.head; n && !hole; n = n->next) {
        if (n->flags & kVisited) continue;
        if (PointList::IsInverted(n)) hole = n;
    }
    list.ResetProperty(~kVisited);
    return hole;
}

// The coordinates along x of a ring's vertices (of the whole list without one).
std::vector<int32_t> Abscissas(const PointList& list, const PointNode* ring)
{
    std::vector<int32_t> xs;
    if (!ring) {
        for (const PointNode* n = list.head; n; n = n->next) xs.push_back(int32_t(n->x));  // a copy: packed
        return xs;
    }
    const PointNode* v = ring;
    do {
        xs.push_back(int32_t(v->x));
        v = v->succ;
    } while (v && v != ring);
    return xs;
}

// Cuts the list once, through a hole or near the middle of its vertices,
// across its longer side first, into the parts on either side; false when
// no line near there does it exactly.
bool Bisect(PointList& list, PointList& left, PointList& right)
{
    const Rect whole = list.GetBbox();
    const bool acrossFirst = whole.Width() < whole.Height();
    bool transposed = false;
    for (int turn = 0; turn < 2; ++turn) {
        if (const bool want = (turn == 0) == acrossFirst; want != transposed) {
            Transpose(list);
            transposed = want;
        }
        const PointNode* hole = FindHole(list);
        std::vector<int32_t> xs = Abscissas(list, hole);
        std::sort(xs.begin(), xs.end());
        // One unit round the list where the coordinates allow.
        Rect box = list.GetBbox();
        box.x0 = int32_t(std::max<int64_t>(INT32_MIN, int64_t(box.x0) - 1));
        box.y0 = int32_t(std::max<int64_t>(INT32_MIN, int64_t(box.y0) - 1));
        box.y1 = int32_t(std::min<int64_t>(INT32_MAX, int64_t(box.y1) + 1));
        const i128 area = TwiceArea(list);
        const int32_t middle = xs[xs.size() / 2];
        std::vector<Point> byX;
        for (const PointNode* n = list.head; n; n = n->next) byX.push_back({n->x, n->y});
        std::sort(byX.begin(), byX.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
        for (int attempt = 0; attempt < 16; ++attempt) {
            const int64_t c = int64_t(middle) + (attempt % 2 ? -1 : 1) * ((attempt + 1) / 2);
            if (c <= xs.front() || c >= xs.back() || c <= box.x0 || c >= box.x1) continue;
            Cut cut;
            if (!MakeCut(list, byX, box, int32_t(c), cut)) continue;
            PointList in = Part(list, cut.region, true), out = Part(list, cut.region, false);
            if (in.head && out.head && TwiceArea(in) + TwiceArea(out) == area && EdgesKept(list, in, out, cut)) {
                if (transposed) {
                    Transpose(in);
                    Transpose(out);
                    Transpose(list);
                }
                left.Append(in);
                right.Append(out);
                return true;
            }
            in.Clear();
            out.Clear();
        }
    }
    if (transposed) Transpose(list);
    return false;
}

}  // namespace

bool PointList::CutExactly(PointList& out, int maxVertices)
{
    std::vector<PointList> queue(1);
    Copy(queue.back());
    PointList done;
    // Each cut halves a ring or removes a hole; the cap only guards against
    // a list no line can cut.
    for (int cuts = 0; !queue.empty(); ++cuts) {
        PointList list = queue.back();
        queue.pop_back();
        const int largest = list.ResetCount();
        if (largest <= maxVertices && !FindHole(list)) {
            done.Append(list);
            continue;
        }
        PointList left, right;
        if (cuts > 100000 || !Bisect(list, left, right)) {
            list.Clear();
            for (PointList& rest : queue) rest.Clear();
            done.Clear();
            return false;
        }
        list.Clear();
        queue.push_back(left);
        queue.push_back(right);
    }
    done.ResetCount();
    out.Append(done);
    return true;
}
