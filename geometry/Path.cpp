#include "geometry/Path.h"

#include <cmath>

#include "geometry/Exact.h"
#include "geometry/PointList.h"
#include "geometry/Segment.h"

namespace {

bool AxisParallel(Point p, Point q)
{
    return p.x == q.x || p.y == q.y;
}

Point Offset(Point p, int64_t dx, int64_t dy)
{
    return {ClampToInt32(p.x + dx), ClampToInt32(p.y + dy)};
}

// Rounds a crossing half up; false when it lies outside the 32-bit range.
bool Representable(double x, double y, Point& p)
{
    constexpr double kMin = -2147483648.0, kMax = 2147483647.0;
    const double rx = std::floor(x + 0.5), ry = std::floor(y + 0.5);
    if (!(rx >= kMin && rx <= kMax && ry >= kMin && ry <= kMax)) return false;
    p = {int32_t(rx), int32_t(ry)};
    return true;
}

}  // namespace

Point Path::ManhattanFirst(Point p, Point q, int h, int e)
{
    if (q.x > p.x) return Offset(p, -int64_t(e), -int64_t(h));
    if (q.x < p.x) return Offset(p, e, h);
    if (q.y > p.y) return Offset(p, h, -int64_t(e));
    return Offset(p, -int64_t(h), e);
}

Point Path::ManhattanLast(Point p, Point q, int h, int e)
{
    if (q.x > p.x) return Offset(q, e, -int64_t(h));
    if (q.x < p.x) return Offset(q, -int64_t(e), h);
    if (q.y > p.y) return Offset(q, h, e);
    return Offset(q, -int64_t(h), -int64_t(e));
}

namespace {

// Unit direction and right normal of p -> q, in extended precision.
struct Frame {
    long double ux, uy, nx, ny;
};

Frame FrameOf(Point p, Point q)
{
    const long double dx = (long double)q.x - p.x, dy = (long double)q.y - p.y;
    const long double length = std::sqrt(dx * dx + dy * dy);
    return {dx / length, dy / length, dy / length, -dx / length};
}

// Rounds a corner once, half up; false outside the 32-bit range.
bool Round(long double x, long double y, Point& p)
{
    return Representable(double(x), double(y), p);
}

// The corner of a non-axis-parallel end: the right side of p -> q meets the
// line across the end moved outward by e (behind p, or beyond q). Computed
// from the exact lines and rounded once.
void FreeCorner(Point p, Point q, int h, int e, bool atEnd, std::vector<Point>& out)
{
    const Frame f = FrameOf(p, q);
    const Point at = atEnd ? q : p;
    const long double along = atEnd ? e : -(long double)e;
    Point corner;
    if (Round(at.x + h * f.nx + along * f.ux, at.y + h * f.ny + along * f.uy, corner)) {
        out.push_back(corner);
        return;
    }
    const Segment side = Segment{p.x, p.y, q.x, q.y}.Shifted(h);
    out.push_back(atEnd ? Point{side.x2, side.y2} : Point{side.x1, side.y1});
}

}  // namespace

void Path::GetFirst(Point p, Point q, int h, int e, std::vector<Point>& out)
{
    if (AxisParallel(p, q)) {
        out.push_back(ManhattanFirst(p, q, h, e));
    } else {
        FreeCorner(p, q, h, e, false, out);
    }
}

void Path::GetLast(Point p, Point q, int h, int e, std::vector<Point>& out)
{
    if (AxisParallel(p, q)) {
        out.push_back(ManhattanLast(p, q, h, e));
    } else {
        FreeCorner(p, q, h, e, true, out);
    }
}

void Path::GetSide(Point a, Point b, Point c, int h, std::vector<Point>& out)
{
    // The right sides of a -> b and b -> c, both h away, meet at b moved by
    // h (n1 + n2) / (1 + n1 . n2) for their unit normals: the exact lines
    // intersected and the corner rounded once, so that a slight bend does
    // not move it by the rounding of each side magnified.
    const Frame f1 = FrameOf(a, b), f2 = FrameOf(b, c);
    const long double denominator = 1 + f1.nx * f2.nx + f1.ny * f2.ny;
    Point mitre;
    if (denominator > 1e-9L &&
        Round(b.x + h * (f1.nx + f2.nx) / denominator, b.y + h * (f1.ny + f2.ny) / denominator, mitre)) {
        out.push_back(mitre);
        return;
    }
    // Turning back (or a corner beyond 32 bits): both sides' ends.
    const Segment first = Segment{a.x, a.y, b.x, b.y}.Shifted(h);
    const Segment second = Segment{b.x, b.y, c.x, c.y}.Shifted(h);
    const Point fromFirst{first.x2, first.y2}, fromSecond{second.x1, second.y1};
    out.push_back(fromFirst);
    if (fromSecond.x != fromFirst.x || fromSecond.y != fromFirst.y) out.push_back(fromSecond);
}

bool Path::Convert(PointList& out) const
{
    std::vector<Point> line;
    for (const Point& p : points)
        if (line.empty() || p.x != line.back().x || p.y != line.back().y) line.push_back(p);
    if (line.size() < 2) return false;

    const int h = width >> 1;
    int begin = 0, end = 0;
    if (type == kCustom) {
        begin = beginExtension;
        end = endExtension;
    } else if (type != kFlush) {
        begin = end = h;
    }
    const size_t m = line.size() - 1;
    std::vector<Point> ring;
    GetFirst(line[0], line[1], h, begin, ring);
    for (size_t j = 1; j < m; ++j) GetSide(line[j - 1], line[j], line[j + 1], h, ring);
    GetLast(line[m - 1], line[m], h, end, ring);
    GetFirst(line[m], line[m - 1], h, end, ring);
    for (size_t j = m - 1; j >= 1; --j) GetSide(line[j + 1], line[j], line[j - 1], h, ring);
    GetLast(line[1], line[0], h, begin, ring);

    out.AddRing(ring, true);
    ++out.polygons;
    return true;
}
