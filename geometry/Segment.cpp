/*
 * Integer segment geometry for the polygon code: length, bounding box, signed distance, points
 * along or beside the segment, and segment crossing. Coordinates are int32, but differences and
 * products are formed in int64 or 128-bit integers. Values returned as int are mostly clamped to
 * the 32-bit range. Axis-parallel and 45-degree segments take separate exact integer paths.
 */
#include "geometry/Segment.h"

#include <algorithm>
#include <cmath>

#include "geometry/Exact.h"

namespace {

// Intersect widens both boxes by this amount. The static_assert there ties it to the 2^23 scale
// used in integer form.
constexpr double kBoxTolerance = 1.1920928955078125e-07;  // 2^-23

bool InClosedBox(const Rect& box, int64_t x, int64_t y)
{
    return x >= box.x0 && x <= box.x1 && y >= box.y0 && y <= box.y1;
}

}  // namespace

double Segment::Length() const
{
    return std::hypot(double(Dx()), double(Dy()));
}

Rect Segment::Bbox() const
{
    return Rect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

double Segment::RDistance(double x, double y) const
{
    // Positive on the right of the direction x1,y1 to x2,y2. For direction (1,0), a point below
    // the line gives y1 - y > 0, which matches the general formula.
    if (Horizontal()) return x2 >= x1 ? y1 - y : y - y1;
    if (Vertical()) return y2 > y1 ? x - x1 : x1 - x;
    return ((x - x1) * double(Dy()) - (y - y1) * double(Dx())) / Length();
}

int Segment::CrossY(int x) const
{
    if (Horizontal() || x == x1 || Vertical()) return y1;
    if (x == x2) return y2;
    // Example: segment (0,0)-(4,1) at x = 2 gives 0 + (1*2)/4, a quotient of 0.5 left to
    // RoundHalfUpDiv. A vertical segment has no single y at x, and y1 is returned.
    return ClampToInt32(y1 + RoundHalfUpDiv(i128(Dy()) * (int64_t(x) - x1), Dx()));
}

bool Segment::Cross(const Segment& o, double& x, double& y) const
{
    // This crosses the infinite lines, not the segments: t may lie outside 0..1. It is the
    // parameter along this segment.
    const i128 denominator = i128(Dx()) * o.Dy() - i128(Dy()) * o.Dx();
    if (denominator == 0) return false;  // parallel, both horizontal or vertical, or a point
    const i128 numerator = i128(int64_t(o.x1) - x1) * o.Dy() - i128(int64_t(o.y1) - y1) * o.Dx();
    const double t = double(numerator) / double(denominator);
    x = x1 + double(Dx()) * t;
    y = y1 + double(Dy()) * t;
    return true;
}

void Segment::Along(int64_t baseX, int64_t baseY, double d, int& x, int& y) const
{
    const int64_t dx = Dx(), dy = Dy();
    if (dx == 0 && dy == 0) {
        x = ClampToInt32(baseX);
        y = ClampToInt32(baseY);
    } else if (dy == 0) {
        // Along an axis, d is truncated toward zero by the int64 conversion.
        x = ClampToInt32(baseX + (dx > 0 ? 1 : -1) * int64_t(d));
        y = ClampToInt32(baseY);
    } else if (dx == 0) {
        x = ClampToInt32(baseX);
        y = ClampToInt32(baseY + (dy > 0 ? 1 : -1) * int64_t(d));
    } else if (dx == dy || dx == -dy) {
        // On a 45-degree segment, each coordinate moves d/sqrt(2) rounded. Example: d = 10 moves
        // both by 7.
        const int64_t step = HalfAway(d / std::sqrt(2.0));
        x = ClampToInt32(baseX + (dx > 0 ? step : -step));
        y = ClampToInt32(baseY + (dy > 0 ? step : -step));
    } else {
        const double length = Length();
        x = HalfAway(double(baseX) + double(dx) * d / length);
        y = HalfAway(double(baseY) + double(dy) * d / length);
    }
}

void Segment::Cross(int d, int& x, int& y) const
{
    Along(x1, y1, d, x, y);
}

void Segment::Extend(int d, bool atEnd, int& x, int& y) const
{
    if (atEnd) {
        Along(x2, y2, d, x, y);
    } else {
        // The start is extended by stepping backwards, against the segment's direction, from
        // x1,y1.
        Along(x1, y1, -double(d), x, y);
    }
}

void Segment::Extend(int d)
{
    // Both new ends are computed before any is stored, because Along reads the segment's direction
    // from the current x1..y2.
    int ax, ay, bx, by;
    Extend(d, false, ax, ay);
    Extend(d, true, bx, by);
    x1 = ax;
    y1 = ay;
    x2 = bx;
    y2 = by;
}

void Segment::Shift(int d)
{
    const int64_t dx = Dx(), dy = Dy();
    int64_t mx = 0, my = 0;
    if (dx == 0 && dy == 0) return;
    if (dy == 0) {
        // Shifting moves toward the right of the direction, matching RDistance. Example:
        // (0,0)-(3,4) with d = 5 moves both ends by (4,-3).
        my = dx > 0 ? -d : d;
    } else if (dx == 0) {
        mx = dy > 0 ? d : -d;
    } else {
        const double length = Length();
        mx = HalfAway(double(dy) * d / length);
        my = -int64_t(HalfAway(double(dx) * d / length));
    }
    x1 = ClampToInt32(x1 + mx);
    y1 = ClampToInt32(y1 + my);
    x2 = ClampToInt32(x2 + mx);
    y2 = ClampToInt32(y2 + my);
}

Segment Segment::Shifted(int d) const
{
    Segment s = *this;
    s.Shift(d);
    return s;
}

double Segment::DistanceS(int x, int y) const
{
    auto squared = [](double ax, double ay, double bx, double by) {
        return (ax - bx) * (ax - bx) + (ay - by) * (ay - by);
    };
    int64_t fx, fy;
    // The squared distance is measured to the rounded foot of the perpendicular. When that foot
    // leaves the closed box, the nearer endpoint is used instead.
    if (ZeroLength()) return squared(x, y, x1, y1);
    if (Horizontal()) {
        fx = x;
        fy = y1;
    } else if (Vertical()) {
        fx = x1;
        fy = y;
    } else {
        const double dx = double(Dx()), dy = double(Dy());
        const double t = ((x - double(x1)) * dx + (y - double(y1)) * dy) / (dx * dx + dy * dy);
        fx = HalfAway(x1 + dx * t);
        fy = HalfAway(y1 + dy * t);
    }
    if (InClosedBox(Bbox(), fx, fy)) return squared(x, y, double(fx), double(fy));
    return std::min(squared(x, y, x1, y1), squared(x, y, x2, y2));
}

int Segment::Intersect(const Segment& o, int& x, int& y) const
{
    const Rect mine = Bbox(), theirs = o.Bbox();
    // Returns -1 for no crossing. It returns 0 when both ends of o lie on this segment's line,
    // without checking that the segments overlap. It returns 1 with a point in x,y.
    if (mine.x1 < theirs.x0 || theirs.x1 < mine.x0 || mine.y1 < theirs.y0 || theirs.y1 < mine.y0) return -1;

    const int s1 = Sign(Cross3(x1, y1, x2, y2, o.x1, o.y1));
    const int s2 = Sign(Cross3(x1, y1, x2, y2, o.x2, o.y2));
    if (s1 == 0 && s2 == 0) return 0;
    // Both ends of o lie strictly on the same side, so the segments cannot meet.
    if (s1 == s2) return -1;
    // The other way round too: a segment wholly on one side of the other's
    // line meets it nowhere, however its rounded crossing would land.
    const int s3 = Sign(Cross3(o.x1, o.y1, o.x2, o.y2, x1, y1));
    const int s4 = Sign(Cross3(o.x1, o.y1, o.x2, o.y2, x2, y2));
    if (s3 == s4 && s3 != 0) return -1;
    // An end of o on this line inside this box is returned exactly, with no rounding.
    if (s1 == 0 && InClosedBox(mine, o.x1, o.y1)) {
        x = o.x1;
        y = o.y1;
        return 1;
    }
    if (s2 == 0 && InClosedBox(mine, o.x2, o.y2)) {
        x = o.x2;
        y = o.y2;
        return 1;
    }

    int64_t px, py;
    // o cannot be horizontal here: that case gives s1 = s2 and returns above, so o.Dy() is
    // nonzero. The same argument makes o.Dx() nonzero in the vertical branch.
    if (Horizontal() && !ZeroLength()) {
        py = y1;
        px = o.Vertical() ? o.x1 : int64_t(o.x1 + RoundHalfUpDiv(i128(int64_t(y1) - o.y1) * o.Dx(), o.Dy()));
    } else if (Vertical() && !ZeroLength()) {
        px = x1;
        py = o.Horizontal() ? o.y1 : int64_t(o.y1 + RoundHalfUpDiv(i128(int64_t(x1) - o.x1) * o.Dy(), o.Dx()));
    } else {
        // General case, exactly: the crossing is x1 + dx * t with t = num / den.
        i128 num = i128(int64_t(o.y1) - y1) * o.Dx() - i128(int64_t(o.x1) - x1) * o.Dy();
        i128 den = i128(o.Dx()) * Dy() - i128(o.Dy()) * Dx();
        if (den == 0) return -1;
        // With den made positive, the box inequalities below can multiply by den without turning
        // around.
        if (den < 0) {
            num = -num;
            den = -den;
        }
        const i128 xn = i128(x1) * den + i128(Dx()) * num;  // crossing x = xn / den
        const i128 yn = i128(y1) * den + i128(Dy()) * num;
        // Within both boxes, widened by 2^-23 on every side.
        constexpr i128 kScale = i128(1) << 23;
        // Tests xn/den within each box edge widened by 2^-23, scaled by 2^23 so everything stays
        // integer. Example: x0 = 0 accepts xn/den down to -1/2^23.
        auto inside = [&](const Rect& b) {
            return kScale * xn >= (kScale * b.x0 - 1) * den && kScale * xn <= (kScale * b.x1 + 1) * den &&
                   kScale * yn >= (kScale * b.y0 - 1) * den && kScale * yn <= (kScale * b.y1 + 1) * den;
        };
        static_assert(kBoxTolerance * (1 << 23) == 1.0);
        if (!inside(mine) || !inside(theirs)) return -1;
        x = ClampToInt32(RoundHalfUpDiv(xn, den));
        y = ClampToInt32(RoundHalfUpDiv(yn, den));
        return 1;
    }
    // The axis-parallel paths check the closed boxes with no tolerance.
    if (!InClosedBox(mine, px, py) || !InClosedBox(theirs, px, py)) return -1;
    x = int(px);
    y = int(py);
    return 1;
}
