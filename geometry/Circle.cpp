/*
 * Lays out a circle as a counter-clockwise polygon from angle 0 and emits it as PointList rings.
 * Construct rounds the count, places a triangle, diamond or hexagon at the radius through Toward,
 * then calls Doubling until the count is reached. ConvertFrom and CreateRing then read the points,
 * taking indices modulo the vertex count.
 */
#include "geometry/Circle.h"

#include "geometry/Exact.h"
#include "geometry/PointList.h"
#include "geometry/Segment.h"

// Halves, rounding up, until 3 or 4 remains, then doubles back, so the result is never below the
// request: 10 halves to 5 then 3, giving 12; 7 gives 4, so 8.
int Circle::RoundCount(int requested)
{
    if (requested <= 2) return 3;
    int base = requested, doublings = 0;
    while (base > 4) {
        base = (base + 1) / 2;
        ++doublings;
    }
    return base << doublings;
}

Point Circle::Toward(int64_t tx, int64_t ty) const
{
    Point p;
    Segment{center.x, center.y, ClampToInt32(tx), ClampToInt32(ty)}.Cross(radius, p.x, p.y);
    return p;
}

void Circle::Construct()
{
    count = RoundCount(count);
    const int64_t cx = center.x, cy = center.y, r = radius;
    // A count of 3 times 2^k is divisible by 3 and 4 times 2^k never is, which picks the base that
    // doubling can reach count from.
    const int base = (count % 3 == 0) ? 3 : 4;
    points.assign(size_t(count), Point{});
    points[0] = {ClampToInt32(cx + r), center.y};
    int built;
    if (base == 4) {
        points[1] = {center.x, ClampToInt32(cy + r)};
        points[2] = {ClampToInt32(cx - r), center.y};
        points[3] = {center.x, ClampToInt32(cy - r)};
        built = 4;
    } else if (count == 3) {
        points[1] = Toward(cx - 1, cy + 2);
        points[2] = Toward(cx - 1, cy - 2);
        built = 3;
    } else {
        points[1] = Toward(cx + 1, cy + 2);
        points[2] = Toward(cx - 1, cy + 2);
        points[3] = {ClampToInt32(cx - r), center.y};
        points[4] = Toward(cx - 1, cy - 2);
        points[5] = Toward(cx + 1, cy - 2);
        built = 6;
    }
    while (built < count) {
        Doubling(built);
        built *= 2;
    }
}

void Circle::Doubling(int n)
{
    if (points.size() < size_t(2 * n)) points.resize(size_t(2 * n));
    // A new point is the radius from the centre toward the midpoint of its two
    // neighbours; a midpoint on the centre has no direction, and the new point
    // then repeats its earlier neighbour (a duplicate Compress(0) removes).
    auto between = [this](const Point& a, const Point& b) {
        const int64_t mx = (int64_t(a.x) + b.x) >> 1, my = (int64_t(a.y) + b.y) >> 1;
        if (mx == center.x && my == center.y) return a;
        return Toward(mx, my);
    };
    // Runs downward so that writing slots 2i and 2i - 1, both at least i, never overwrites an old
    // point not yet read; points[0] stays where it is.
    for (int i = n - 1; i >= 1; --i) {
        const Point earlier = points[size_t(i - 1)], current = points[size_t(i)];
        points[size_t(2 * i)] = current;
        points[size_t(2 * i - 1)] = between(earlier, current);
    }
    points[size_t(2 * n - 1)] = between(points[size_t(2 * n - 2)], points[0]);
}

namespace {

int Modulo(int value, int count)
{
    // C++ % keeps the sign of value: -1 with count 8 gives -1, which is moved to 7.
    const int m = value % count;
    return m < 0 ? m + count : m;
}

}  // namespace

void PointList::ConvertFrom(const Circle& circle, int from, int to)
{
    const int n = int(circle.points.size());
    if (n == 0) return;
    const int f = Modulo(from, n), t = Modulo(to, n);
    std::vector<Point> ring;
    // Both ends reducing to 0 take the whole circle; otherwise the arc from f forward to t,
    // wrapping, is closed through the centre. With 8 points, from 6 and to 9 give points 6, 7, 0,
    // 1 and the centre.
    if (f == 0 && t == 0) {
        ring = circle.points;
    } else {
        for (int i = f;; i = (i + 1) % n) {
            ring.push_back(circle.points[size_t(i)]);
            if (i == t) break;
        }
        ring.push_back(circle.center);
    }
    AddRing(ring);
}

bool PointList::CreateRing(const Circle& outer, const Circle& inner, int from, int to)
{
    const int n = int(outer.points.size());
    if (n == 0 || inner.points.size() != size_t(n)) return false;
    const int f = Modulo(from, n), t = Modulo(to, n);
    std::vector<Point> ring;
    if (f == 0 && t == 0) {
        // The hole joins the outline by two coincident cut edges at angle 0.
        ring = outer.points;
        ring.push_back(outer.points[0]);
        ring.push_back(inner.points[0]);
        for (int i = n - 1; i >= 0; --i) ring.push_back(inner.points[size_t(i)]);
    } else {
        // The outer arc runs forward from f to t and the inner arc back from t to f, so the band
        // between them forms one ring.
        for (int i = f;; i = (i + 1) % n) {
            ring.push_back(outer.points[size_t(i)]);
            if (i == t) break;
        }
        for (int i = t;; i = (i + n - 1) % n) {
            ring.push_back(inner.points[size_t(i)]);
            if (i == f) break;
        }
    }
    AddRing(ring);
    return true;
}
