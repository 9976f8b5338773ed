#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "foundation/Error.h"
#include "geometry/Boolean.h"
#include "geometry/Exact.h"
#include "geometry/PointList.h"

namespace {

// Sizing works in 64 bits; a vertex that does not fit 32 bits ends the
// operation instead of wrapping.
struct P64 {
    int64_t x, y;
};

[[noreturn]] void OutOfRange()
{
    throw Error("Coordinate out of range", "DRC", 0);
}

int32_t Checked(int64_t v)
{
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) OutOfRange();
    return int32_t(v);
}

int64_t HalfAway64(double v)
{
    return int64_t(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}
int64_t HalfUp64(double v)
{
    return int64_t(std::floor(v + 0.5));
}

// The line of edge a -> b moved by d toward its right side: exact for
// axis-parallel edges, else each end moved by the offset rounded half away.
struct Line {
    P64 a, b;
};

Line Shifted(P64 a, P64 b, int d)
{
    const int64_t dx = b.x - a.x, dy = b.y - a.y;
    int64_t mx = 0, my = 0;
    if (dy == 0) {
        my = dx > 0 ? -d : d;
    } else if (dx == 0) {
        mx = dy > 0 ? d : -d;
    } else {
        const double length = std::hypot(double(dx), double(dy));
        mx = HalfAway64(double(dy) * d / length);
        my = -HalfAway64(double(dx) * d / length);
    }
    return {{a.x + mx, a.y + my}, {b.x + mx, b.y + my}};
}

// Crossing of two lines in doubles; false when parallel.
bool Cross(const Line& l, const Line& m, double& x, double& y)
{
    const i128 dx1 = l.b.x - l.a.x, dy1 = l.b.y - l.a.y, dx2 = m.b.x - m.a.x, dy2 = m.b.y - m.a.y;
    const i128 den = dx1 * dy2 - dy1 * dx2;
    if (den == 0) return false;
    const i128 num = i128(m.a.x - l.a.x) * dy2 - i128(m.a.y - l.a.y) * dx2;
    const double t = double(num) / double(den);
    x = double(l.a.x) + double(dx1) * t;
    y = double(l.a.y) + double(dy1) * t;
    return true;
}

int Order(P64 from, P64 to)
{
    return (to.x > from.x || (to.x == from.x && to.y > from.y)) ? 1 : -1;
}

// The corner around v clipped by the square of half-width h centred on v:
// the incoming line (direction in) is cut where it leaves the square, the
// outgoing one (direction out) where it enters it, and the cut points are
// joined along the square's boundary through the corners on P's side.
void SquareCorner(P64 v, int64_t h, const Line& in, const Line& out, double px, double py, std::vector<P64>& ring)
{
    auto leave = [&](const Line& l, double dirX, double dirY) {
        // From the line's point nearest v (inside the square) along (dirX, dirY).
        const double lx = double(l.b.x - l.a.x), ly = double(l.b.y - l.a.y);
        const double t0 = ((v.x - l.a.x) * lx + (v.y - l.a.y) * ly) / (lx * lx + ly * ly);
        const double sx = l.a.x + lx * t0, sy = l.a.y + ly * t0;
        double t = std::numeric_limits<double>::infinity();
        if (dirX > 0) t = std::min(t, (v.x + h - sx) / dirX);
        if (dirX < 0) t = std::min(t, (v.x - h - sx) / dirX);
        if (dirY > 0) t = std::min(t, (v.y + h - sy) / dirY);
        if (dirY < 0) t = std::min(t, (v.y - h - sy) / dirY);
        return P64{HalfUp64(sx + dirX * t), HalfUp64(sy + dirY * t)};
    };
    const double ix = double(in.b.x - in.a.x), iy = double(in.b.y - in.a.y);
    const double ox = double(out.b.x - out.a.x), oy = double(out.b.y - out.a.y);
    const P64 a = leave(in, ix, iy);
    const P64 b = leave(out, -ox, -oy);
    // Walk the boundary from a to b the way that passes P's direction.
    auto angle = [&](double x, double y) {
        const double t = std::atan2(y - double(v.y), x - double(v.x));
        return t < 0 ? t + 2 * M_PI : t;
    };
    const double aa = angle(double(a.x), double(a.y)), ab = angle(double(b.x), double(b.y)), ap = angle(px, py);
    auto ccwFrom = [](double from, double to) { return std::fmod(to - from + 4 * M_PI, 2 * M_PI); };
    const bool ccw = ccwFrom(aa, ap) < ccwFrom(aa, ab);
    const P64 corners[4] = {{v.x + h, v.y + h}, {v.x - h, v.y + h}, {v.x - h, v.y - h}, {v.x + h, v.y - h}};
    const double cornerAngle[4] = {M_PI / 4, 3 * M_PI / 4, 5 * M_PI / 4, 7 * M_PI / 4};
    std::vector<std::pair<double, P64>> between;
    for (int k = 0; k < 4; ++k) {
        const double along = ccw ? ccwFrom(aa, cornerAngle[k]) : ccwFrom(cornerAngle[k], aa);
        const double span = ccw ? ccwFrom(aa, ab) : ccwFrom(ab, aa);
        if (along > 0 && along < span) between.push_back({along, corners[k]});
    }
    std::sort(between.begin(), between.end(), [](const auto& p, const auto& q) { return p.first < q.first; });
    auto add = [&](P64 p) {
        if (ring.empty() || ring.back().x != p.x || ring.back().y != p.y) ring.push_back(p);
    };
    add(a);
    for (const auto& [along, corner] : between) add(corner);
    add(b);
}

// Growing: the square of half-width d around the vertex.
void SquareOut(P64 v, int d, const Line& in, const Line& out, double px, double py, std::vector<P64>& ring)
{
    SquareCorner(v, d, in, out, px, py, ring);
}

// Shrinking: the square of half-width -d around the vertex.
void SquareIn(P64 v, int d, const Line& in, const Line& out, double px, double py, std::vector<P64>& ring)
{
    SquareCorner(v, -int64_t(d), in, out, px, py, ring);
}

}  // namespace

int PointList::RemoveSharpAngle(int d)
{
    int moved = 0;
    const i128 dd = i128(d) * d;
    for (PointNode* v = head; v; v = v->next) {
        PointNode* p = v->pred;
        PointNode* s = v->succ;
        if (!p || !s || p == v || s == v) continue;
        const int64_t sx = int64_t(s->x) - v->x, sy = int64_t(s->y) - v->y;
        const int64_t px = int64_t(p->x) - v->x, py = int64_t(p->y) - v->y;
        const i128 dot = i128(sx) * px + i128(sy) * py;
        const i128 turn = i128(sx) * py - i128(sy) * px;
        const i128 armS = i128(sx) * sx + i128(sy) * sy, armP = i128(px) * px + i128(py) * py;
        if (dot <= 0 || !(d > 0 ? turn < 0 : turn > 0) || !(dd > armS || dd > armP)) continue;
        // The foot of the perpendicular from the shorter arm's far end onto
        // the longer arm's line.
        const bool shortS = armS < armP;
        const PointNode* far = shortS ? s : p;
        const PointNode* along = shortS ? p : s;
        const int64_t lx = int64_t(along->x) - v->x, ly = int64_t(along->y) - v->y;
        int64_t fx, fy;
        if (ly == 0) {
            fx = far->x;
            fy = v->y;
        } else if (lx == 0) {
            fx = v->x;
            fy = far->y;
        } else {
            const double t = (double(int64_t(far->x) - v->x) * lx + double(int64_t(far->y) - v->y) * ly) /
                             (double(lx) * lx + double(ly) * ly);
            fx = HalfAway64(double(v->x) + lx * t);
            fy = HalfAway64(double(v->y) + ly * t);
        }
        if (fx == v->x && fy == v->y) continue;
        v->x = Checked(fx);
        v->y = Checked(fy);
        ++moved;
    }
    if (moved) Compress(0);
    return moved;
}

int PointList::RemoveReverse(int d)
{
    int removed = 0;
    for (PointNode* v = head; v; v = v->next) {
        if (!(v->flags & kReversedEdge) || (v->flags & kInvalid)) continue;
        PointNode* p = v->pred;
        PointNode* s = v->succ;
        PointNode* t = s->succ;
        // Only an isolated reversed edge is straightened here.
        if ((p->flags & kReversedEdge) || (s->flags & kReversedEdge) || p == s || t == v || t == p) continue;
        const i128 c1 = Cross3(p->x, p->y, v->x, v->y, t->x, t->y);
        const i128 c2 = Cross3(s->x, s->y, t->x, t->y, p->x, p->y);
        const bool correct = d > 0 ? (c1 < 0 && c2 < 0) : (c1 > 0 && c2 > 0);
        double x, y;
        const Line first{{p->x, p->y}, {v->x, v->y}}, second{{s->x, s->y}, {t->x, t->y}};
        if (!correct || !Cross(first, second, x, y)) {
            v->flags &= uint16_t(~kReversedEdge);
            continue;
        }
        s->x = Checked(HalfUp64(x));
        s->y = Checked(HalfUp64(y));
        Connect(p, s);
        v->flags = uint16_t((v->flags & ~kReversedEdge) | kInvalid);
        ++removed;
    }
    RemoveInvalid();
    return removed;
}

void PointList::Sizing(PointList& out, int d, int squareCorners)
{
    // Every vertex needs two non-parallel edges: collinear and repeated
    // vertices and doubled-back spikes go first (the region stays).
    Compress(0);
    if (squareCorners) RemoveSharpAngle(d);
    const int64_t h = std::llabs(int64_t(d));
    for (PointNode* start = head; start; start = start->next) {
        if (start->flags & kVisited) continue;
        std::vector<PointNode*> ring;
        PointNode* v = start;
        do {
            v->flags |= kVisited;
            ring.push_back(v);
            v = v->succ;
        } while (v && v != start);
        if (!v || ring.size() < 3) continue;

        // Every vertex's output points; first[k] is the index of vertex k's first.
        std::vector<P64> points;
        std::vector<size_t> first;
        const size_t n = ring.size();
        for (size_t k = 0; k < n; ++k) {
            const PointNode* p = ring[(k + n - 1) % n];
            const PointNode* c = ring[k];
            const PointNode* s = ring[(k + 1) % n];
            const Line in = Shifted({p->x, p->y}, {c->x, c->y}, d);
            const Line outLine = Shifted({c->x, c->y}, {s->x, s->y}, d);
            first.push_back(points.size());
            double x, y;
            if (!Cross(in, outLine, x, y)) {
                points.push_back(in.b);  // parallel neighbours cannot remain after Compress
                continue;
            }
            bool square = false;
            if (squareCorners) {
                // Arms from P: back along the incoming line, on along the outgoing one.
                const double ix = double(in.b.x - in.a.x), iy = double(in.b.y - in.a.y);
                const double ox = double(outLine.b.x - outLine.a.x), oy = double(outLine.b.y - outLine.a.y);
                const double li = std::hypot(ix, iy), lo = std::hypot(ox, oy);
                const double bx = double(in.a.x) - ix / li * double(h) - x,
                             by = double(in.a.y) - iy / li * double(h) - y;
                const double fx = double(outLine.b.x) + ox / lo * double(h) - x,
                             fy = double(outLine.b.y) + oy / lo * double(h) - y;
                const i128 turn = Cross3(p->x, p->y, c->x, c->y, s->x, s->y);
                const bool outward = d > 0 ? turn > 0 : turn < 0;
                square = bx * fx + by * fy > 0 && outward;
            }
            if (square && d > 0) {
                SquareOut({c->x, c->y}, d, in, outLine, x, y, points);
            } else if (square) {
                SquareIn({c->x, c->y}, d, in, outLine, x, y, points);
            } else {
                points.push_back({HalfUp64(x), HalfUp64(y)});
            }
        }
        // The new ring; an edge that runs against its source edge is marked.
        PointList result;
        std::vector<PointNode*> nodes;
        for (const P64& p : points) nodes.push_back(result.PushBack(Checked(p.x), Checked(p.y)));
        for (size_t k = 0; k < nodes.size(); ++k) Connect(nodes[k], nodes[(k + 1) % nodes.size()]);
        for (size_t k = 0; k < n; ++k) {
            // The output edge of source edge k runs from vertex k's last point
            // to vertex k+1's first.
            const size_t from = (first[(k + 1) % n] + nodes.size() - 1) % nodes.size();
            const size_t to = first[(k + 1) % n] % nodes.size();
            const P64 a{nodes[from]->x, nodes[from]->y}, b{nodes[to]->x, nodes[to]->y};
            if (a.x == b.x && a.y == b.y) continue;
            const PointNode* c = ring[k];
            const PointNode* s = ring[(k + 1) % n];
            if (Order(a, b) != Order({c->x, c->y}, {s->x, s->y})) nodes[from]->flags |= kReversedEdge;
        }
        result.polygons = 1;
        result.RemoveReverse(d);
        int stillReversed = 0;
        for (PointNode* m = result.head; m; m = m->next)
            if (m->flags & kReversedEdge) ++stillReversed;
        if (stillReversed > result.count / 2) result.Invert();
        result.ResetProperty(0);
        out.Append(result);
    }
}

void PointList::Chopping(PointList& out, int size)
{
    if (size <= 0) return;
    for (PointNode* start = head; start; start = start->next) {
        if (start->flags & kVisited) continue;
        PointList ring;
        GetPolygon(ring, start);
        ++ring.polygons;
        const Rect box = ring.GetBbox();
        const int64_t columns = (box.Width() + size - 1) / size, rows = (box.Height() + size - 1) / size;
        if (columns <= 1 && rows <= 1) {
            out.Append(ring);
            continue;
        }
        for (int colour = 0; colour < 2; ++colour) {
            PointList scratch;
            ring.Copy(scratch, ring.head);
            for (int64_t i = 0; i < columns; ++i) {
                for (int64_t j = (i + colour) % 2; j < rows; j += 2) {
                    // Squares in 64 bits, clamped to the ring's box, so the
                    // last column or row is not lost near the 32-bit limit.
                    const int64_t x0 = box.x0 + i * size, y0 = box.y0 + j * size;
                    const Rect square{int32_t(x0), int32_t(y0), int32_t(std::min<int64_t>(x0 + size, box.x1)),
                                      int32_t(std::min<int64_t>(y0 + size, box.y1))};
                    scratch.Insert(square, 1);
                }
            }
            scratch.Boolean(&out, kIntersection, 0);
            scratch.Clear();
        }
        ring.Clear();
    }
    ResetProperty(~kVisited);
}
