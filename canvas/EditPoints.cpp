/*
 * Implements the rules for editing the polygon with the mouse. New points are snapped to the grid
 * and bent to an angle type. Vertices and edges of a ring of PointNode are picked in screen pixels
 * through the view, within a radius of 3 pixels. Two edits act on the edge that starts at a given
 * node and runs to its succ: SplitEdge links two coincident new nodes into it, and MoveEdge
 * rewrites both of its end nodes in place, using pred and succ to find the neighbouring edges.
 */
#include "canvas/EditPoints.h"

#include <cmath>
#include <cstdlib>

#include "geometry/Exact.h"
#include "geometry/Segment.h"

namespace EditPoints {

namespace {

// Kept squared so that it compares directly with dx*dx + dy*dy, with no square root; 9 is a radius
// of 3 pixels.
constexpr double kPickDistanceSquared = 9;

int32_t Pixel(int64_t v)
{
    // Screen coordinates are 64-bit; they are clamped into int32 so that a Segment can hold them.
    return SaturateToInt32(v);
}

Segment PixelSegment(const PointNode* a, const PointNode* b, const ViewState& view)
{
    // The edge is converted to screen pixels so that its distance to the pointer is measured in
    // the same space as kPickDistanceSquared.
    return {Pixel(view.ScreenX(a->x)), Pixel(view.ScreenY(a->y)), Pixel(view.ScreenX(b->x)), Pixel(view.ScreenY(b->y))};
}

}  // namespace

Point Snap(Point p, int grid)
{
    return {PointList::Snap(p.x, grid), PointList::Snap(p.y, grid)};
}

Point Constrain(Point p, Point r, int angle)
{
    // The legs are taken in 64 bits, so the difference of two extreme int32 values cannot
    // overflow.
    const int64_t dx = std::llabs(int64_t(p.x) - r.x), dy = std::llabs(int64_t(p.y) - r.y);
    switch (angle) {
        case kHorizontal:
            return {p.x, r.y};
        case kVertical:
            return {r.x, p.y};
        case kDiagonal:
            // Example with r = (0,0): for p = (3,10), dy = 10 > 2*3, so the result is vertical
            // (0,10); for p = (10,6), neither test holds, so the result is (10, 0+10) = (10,10).
            if (dy > dx && dy > 2 * dx) return {r.x, p.y};
            if (dx >= dy && dx > 2 * dy) return {p.x, r.y};
            return {p.x, SaturateToInt32(p.y <= r.y ? r.y - dx : r.y + dx)};
        default:
            return p;
    }
}

PointNode* PickVertex(PointList& ring, const ViewState& view, int64_t px, int64_t py)
{
    for (PointNode* n = ring.head; n; n = n->next) {
        // The difference is taken in int64 before converting to double.
        const double dx = double(view.ScreenX(n->x) - px), dy = double(view.ScreenY(n->y) - py);
        // The first vertex in list order within range wins, even when a later one is nearer.
        if (dx * dx + dy * dy <= kPickDistanceSquared) return n;
    }
    return nullptr;
}

PointNode* PickEdge(PointList& ring, const ViewState& view, int64_t px, int64_t py)
{
    // A node without succ starts no edge, so an open chain's last node is never returned.
    for (PointNode* n = ring.head; n; n = n->next)
        if (n->succ && PixelSegment(n, n->succ, view).DistanceS(Pixel(px), Pixel(py)) <= kPickDistanceSquared) return n;
    return nullptr;
}

bool SplitEdge(PointList& ring, PointNode* from, Point p, Point& at)
{
    PointNode* to = from->succ;
    if (!to) return false;
    const Segment e{from->x, from->y, to->x, to->y};
    if (e.Vertical()) {
        at = {e.x1, p.y};
    } else if (e.Horizontal()) {
        at = {p.x, e.y1};
    } else {
        const double dx = double(e.Dx()), dy = double(e.Dy());
        // This is the parameter of the orthogonal projection. Example: for the edge (0,0)-(10,10)
        // and p = (4,6), t = (40+60)/200 = 0.5, so at = (5,5).
        const double t = ((double(p.x) - e.x1) * dx + (double(p.y) - e.y1) * dy) / (dx * dx + dy * dy);
        at = {SaturateToInt32(e.x1 + int64_t(HalfAway(t * dx))), SaturateToInt32(e.y1 + int64_t(HalfAway(t * dy)))};
    }
    // Returning before PushBack leaves the ring untouched.
    if ((at.x == e.x1 && at.y == e.y1) || (at.x == e.x2 && at.y == e.y2)) return false;
    PointNode* first = ring.PushBack(at.x, at.y);
    PointNode* second = ring.PushBack(at.x, at.y);
    // The links are rebuilt as from -> first -> second -> to, so the old from -> to link is
    // replaced.
    PointList::Connect(from, first);
    PointList::Connect(first, second);
    PointList::Connect(second, to);
    return true;
}

void MoveEdge(PointNode* from, Point p, int grid)
{
    PointNode* to = from->succ;
    if (!to) return;
    const Segment e{from->x, from->y, to->x, to->y};
    if (e.Vertical()) {
        // A vertical edge keeps its direction: both ends take the pointer's x.
        from->x = to->x = p.x;
        return;
    }
    if (e.Horizontal()) {
        from->y = to->y = p.y;
        return;
    }
    // The pointer's side: left of the edge's direction moves it left.
    const i128 side = Cross3(e.x1, e.y1, e.x2, e.y2, p.x, p.y);
    // The offset is the pointer's distance from the edge's line, truncated to whole units.
    const int d = int(std::sqrt(e.DistanceS(p.x, p.y)));
    const Segment moved = e.Shifted(side > 0 ? -d : d);
    // Places one end where the shifted edge crosses a neighbouring edge. When there is no
    // neighbour or the two do not cross, the end falls back to the shifted edge's own end.
    auto meet = [&](const PointNode* a, const PointNode* b, PointNode* end, int32_t fallbackX, int32_t fallbackY) {
        double x, y;
        if (!a || !b || !moved.Cross(Segment{a->x, a->y, b->x, b->y}, x, y)) {
            end->x = fallbackX;
            end->y = fallbackY;
            return;
        }
        end->x = PointList::Snap(SaturateToInt32(std::llround(x)), grid);
        end->y = PointList::Snap(SaturateToInt32(std::llround(y)), grid);
    };
    // Each neighbour segment is built from node coordinates before that call writes its end, so
    // neither call reads a value the other has moved.
    meet(from->pred, from, from, moved.x1, moved.y1);
    meet(to, to->succ, to, moved.x2, moved.y2);
}

}  // namespace EditPoints
