#include "geometry/Path.h"

#include <cmath>

#include "geometry/Exact.h"
#include "geometry/PointList.h"
#include "geometry/Segment.h"

namespace {

bool AxisParallel(Point p, Point q) { return p.x == q.x || p.y == q.y; }

Point Offset(Point p, int64_t dx, int64_t dy) { return {ClampToInt32(p.x + dx), ClampToInt32(p.y + dy)}; }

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

void Path::GetFirst(Point p, Point q, int h, int e, std::vector<Point>& out)
{
    if (AxisParallel(p, q)) {
        out.push_back(ManhattanFirst(p, q, h, e));
        return;
    }
    // The right side of p -> q, and the line across p moved back by e: the
    // perpendicular directed (dy, -dx) has "back" on its right.
    const Segment side = Segment{p.x, p.y, q.x, q.y}.Shifted(h);
    const int64_t dx = int64_t(q.x) - p.x, dy = int64_t(q.y) - p.y;
    const Segment across =
        Segment{p.x, p.y, ClampToInt32(p.x + dy), ClampToInt32(p.y - dx)}.Shifted(e);
    double x, y;
    Point corner;
    if (side.Cross(across, x, y) && Representable(x, y, corner)) {
        out.push_back(corner);
    } else {
        out.push_back({side.x1, side.y1});
    }
}

void Path::GetLast(Point p, Point q, int h, int e, std::vector<Point>& out)
{
    if (AxisParallel(p, q)) {
        out.push_back(ManhattanLast(p, q, h, e));
        return;
    }
    // The mirror image of GetFirst: the corner of q -> p on its left side.
    const Segment side = Segment{p.x, p.y, q.x, q.y}.Shifted(h);
    const int64_t dx = int64_t(q.x) - p.x, dy = int64_t(q.y) - p.y;
    const Segment across =
        Segment{q.x, q.y, ClampToInt32(q.x - dy), ClampToInt32(q.y + dx)}.Shifted(e);
    double x, y;
    Point corner;
    if (side.Cross(across, x, y) && Representable(x, y, corner)) {
        out.push_back(corner);
    } else {
        out.push_back({side.x2, side.y2});
    }
}

void Path::GetSide(Point a, Point b, Point c, int h, std::vector<Point>& out)
{
    const Segment first = Segment{a.x, a.y, b.x, b.y}.Shifted(h);
    const Segment second = Segment{b.x, b.y, c.x, c.y}.Shifted(h);
    double x, y;
    Point mitre;
    if (first.Cross(second, x, y) && Representable(x, y, mitre)) {
        out.push_back(mitre);
        return;
    }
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

    PointNode* first = nullptr;
    PointNode* last = nullptr;
    for (const Point& p : ring) {
        PointNode* node = out.PushFront(p.x, p.y);
        PointList::Connect(last, node);
        if (!first) first = node;
        last = node;
    }
    PointList::Connect(last, first);
    ++out.polygons;
    return true;
}
