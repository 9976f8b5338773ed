#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "geometry/PointList.h"
#include "geometry/RingUtil.h"

namespace {

using i128 = __int128;

i128 Gcd(i128 a, i128 b)
{
    if (a < 0) a = -a;
    if (b < 0) b = -b;
    while (b != 0) {
        const i128 t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// An exact fraction, always reduced with a positive denominator.
struct Q {
    i128 n = 0, d = 1;
    Q(i128 num = 0, i128 den = 1) : n(num), d(den)
    {
        if (d < 0) {
            n = -n;
            d = -d;
        }
        const i128 g = Gcd(n, d);
        if (g > 1) {
            n /= g;
            d /= g;
        }
    }
    Q operator+(const Q& o) const { return Q(n * o.d + o.n * d, d * o.d); }
    Q operator-(const Q& o) const { return Q(n * o.d - o.n * d, d * o.d); }
    Q operator*(const Q& o) const { return Q(n * o.n, d * o.d); }
    Q operator/(const Q& o) const { return Q(n * o.d, d * o.n); }
    bool operator<(const Q& o) const { return n * o.d < o.n * d; }
    bool operator<=(const Q& o) const { return n * o.d <= o.n * d; }
    double Value() const { return double(n) / double(d); }
};

struct QPoint {
    Q x, y;
};

// Sutherland-Hodgman against one half plane: keep(p) says which side stays,
// cut(a, b) gives the crossing of a -> b with the border.
template <class Keep, class Cut>
std::vector<QPoint> ClipHalf(const std::vector<QPoint>& in, Keep keep, Cut cut)
{
    std::vector<QPoint> out;
    for (size_t i = 0; i < in.size(); ++i) {
        const QPoint& a = in[i];
        const QPoint& b = in[(i + 1) % in.size()];
        if (keep(a)) {
            out.push_back(a);
            if (!keep(b)) out.push_back(cut(a, b));
        } else if (keep(b)) {
            out.push_back(cut(a, b));
        }
    }
    return out;
}

// Twice the area of polygon ∩ box, exactly.
Q ClippedArea2(const std::vector<Point>& ring, const Rect& box)
{
    std::vector<QPoint> poly;
    for (const Point& p : ring) poly.push_back({Q(p.x), Q(p.y)});
    auto atX = [](const QPoint& a, const QPoint& b, const Q& x) {
        return QPoint{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)};
    };
    auto atY = [](const QPoint& a, const QPoint& b, const Q& y) {
        return QPoint{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y};
    };
    const Q x0(box.x0), x1(box.x1), y0(box.y0), y1(box.y1);
    poly = ClipHalf(
        poly, [&](const QPoint& p) { return x0 <= p.x; }, [&](auto& a, auto& b) { return atX(a, b, x0); });
    poly = ClipHalf(
        poly, [&](const QPoint& p) { return p.x <= x1; }, [&](auto& a, auto& b) { return atX(a, b, x1); });
    poly = ClipHalf(
        poly, [&](const QPoint& p) { return y0 <= p.y; }, [&](auto& a, auto& b) { return atY(a, b, y0); });
    poly = ClipHalf(
        poly, [&](const QPoint& p) { return p.y <= y1; }, [&](auto& a, auto& b) { return atY(a, b, y1); });
    Q sum;
    for (size_t i = 0; i < poly.size(); ++i) {
        const QPoint& a = poly[i];
        const QPoint& b = poly[(i + 1) % poly.size()];
        sum = sum + (a.x - b.x) * (b.y + a.y);
    }
    return sum;
}

// A simple x-monotone Manhattan polygon: a bar chart over [x0, x0 + 2n].
std::vector<Point> Histogram(std::mt19937& rng, int x0, int y0)
{
    const int bars = 1 + int(rng() % 6);
    std::vector<Point> ring{{x0, y0}, {x0 + 6 * bars, y0}};
    for (int i = bars - 1; i >= 0; --i) {
        const int top = y0 + 1 + int(rng() % 30);
        ring.push_back({x0 + 6 * (i + 1), top});
        ring.push_back({x0 + 6 * i, top});
    }
    return ring;
}

// A star-shaped ring: simple, any angles.
std::vector<Point> Star(std::mt19937& rng, int cx, int cy)
{
    std::vector<Point> ring;
    const int corners = 3 + int(rng() % 9);
    for (int i = 0; i < corners; ++i) {
        const double angle = 6.283185307179586 * (i + 0.1 + 0.8 * (rng() % 1000) / 1000.0) / corners;
        const double radius = 3 + rng() % 30;
        ring.push_back(
            {cx + int(std::lround(radius * std::cos(angle))), cy + int(std::lround(radius * std::sin(angle)))});
    }
    return ring;
}

bool InsideBox(const PointList& list, const Rect& box)
{
    for (const PointNode* n = list.head; n; n = n->next)
        if (n->x < box.x0 || n->x > box.x1 || n->y < box.y0 || n->y > box.y1) return false;
    return true;
}

}  // namespace

TEST(Chop, Cases)
{
    PointList corner = RingList({{-5, -5}, {5, -5}, {5, 5}, {-5, 5}});
    corner.Chop(Rect{0, 0, 10, 10}, 0);
    EXPECT_EQ(corner.Text(), "(0,0) (5,0) (5,5) (0,5)\n");
    corner.Clear();

    PointList outside = RingList({{20, 20}, {30, 20}, {30, 30}});
    outside.Chop(Rect{0, 0, 10, 10}, 0);
    EXPECT_EQ(outside.count, 0);
    EXPECT_EQ(outside.polygons, 0);

    // Inside the box: untouched, not even compressed.
    PointList inside = RingList({{1, 1}, {2, 1}, {3, 1}, {3, 3}});
    inside.Chop(Rect{0, 0, 10, 10}, 1);
    EXPECT_EQ(inside.count, 4);
    inside.Clear();

    // A diagonal edge crossing a bound gets a real vertex, rounded half up.
    PointList triangle = RingList({{0, 0}, {10, 0}, {0, 5}});
    triangle.Chop(Rect{-10, -10, 5, 10}, 0);
    EXPECT_EQ(triangle.Text(), "(0,0) (5,0) (5,3) (0,5)\n");  // y = 2.5 rounds up to 3
    triangle.Clear();
}

TEST(Chop, CleanSplitsPartsJoinedAlongTheBorder)
{
    // A U shape whose bottom bar lies left of the box: clipped, its arms meet
    // only along the border x = 10.
    const std::vector<Point> u = {{0, 0}, {100, 0}, {100, 10}, {10, 10}, {10, 90}, {100, 90}, {100, 100}, {0, 100}};
    const Rect box{10, -50, 200, 200};
    PointList joined = RingList(u);
    joined.Chop(box, 0);
    EXPECT_EQ(joined.polygons, 1);
    PointList split = RingList(u);
    split.Chop(box, 1);
    EXPECT_EQ(split.polygons, 2);
    EXPECT_EQ(split.Text(), "(10,0) (100,0) (100,10) (10,10)\n(10,90) (100,90) (100,100) (10,100)\n");
    EXPECT_TRUE(AllRingsCounterClockwise(split));
    for (int y = -1; y < 101; ++y)
        for (int x = 9; x < 101; ++x)
            ASSERT_EQ(Winding(split, 2 * x + 1, 2 * y + 1), Winding(joined, 2 * x + 1, 2 * y + 1)) << x << "," << y;
    joined.Clear();
    split.Clear();

    // The same on a horizontal border.
    PointList turned =
        RingList({{0, 0}, {0, -100}, {10, -100}, {10, -10}, {90, -10}, {90, -100}, {100, -100}, {100, 0}});
    turned.Legalize();
    turned.Chop(Rect{-50, -200, 200, -10}, 1);
    EXPECT_EQ(turned.polygons, 2);
    EXPECT_TRUE(AllRingsCounterClockwise(turned));
    turned.Clear();
}

// Random simple polygons clipped by random boxes on a small range: the area
// equals the exact area of polygon ∩ box (Manhattan and 45 degrees) or is
// within the rounding of the inserted vertices (any angle). Rings stay in
// the box and counter-clockwise; with clean the region is the same.
TEST(Chop, AgreesWithAnExactClipper)
{
    std::mt19937 rng(77);
    for (int round = 0; round < 600; ++round) {
        const int kind = round % 3;  // 0 Manhattan, 1 45 degrees, 2 any angle
        std::vector<Point> ring = kind == 2 ? Star(rng, 30, 30) : Histogram(rng, int(rng() % 10), int(rng() % 10));
        if (kind == 1) {
            for (Point& p : ring) p = {p.x - p.y + 40, p.x + p.y};  // rotates by 45 degrees
        }
        const int x0 = int(rng() % 60), y0 = int(rng() % 60);
        const Rect box{x0, y0, x0 + 1 + int(rng() % 40), y0 + 1 + int(rng() % 40)};

        PointList plain = RingList(ring);
        plain.Legalize();
        std::vector<Point> ccw;
        const PointNode* start = plain.head;
        const PointNode* n = start;
        do {
            ccw.push_back({n->x, n->y});
            n = n->succ;
        } while (n != start);
        const Q exact = ClippedArea2(ccw, box);
        SCOPED_TRACE(testing::Message() << "round " << round << " box " << box.x0 << "," << box.y0 << " " << box.x1
                                        << "," << box.y1 << "\n"
                                        << plain.Text());
        PointList cleaned = RingList(ccw);
        plain.Chop(box, 0);
        cleaned.Chop(box, 1);
        EXPECT_TRUE(InsideBox(plain, box));
        EXPECT_TRUE(AllRingsCounterClockwise(plain));
        EXPECT_TRUE(AllRingsCounterClockwise(cleaned));
        const double area = TotalArea2(plain);
        if (kind < 2) {
            EXPECT_EQ(area, exact.Value()) << plain.Text();
        } else {
            // Each inserted vertex moved at most half a unit along a border.
            const double slack = plain.count * 0.5 * 2 * std::max(box.Width(), box.Height());
            EXPECT_NEAR(area, exact.Value(), slack) << plain.Text();
        }
        EXPECT_EQ(TotalArea2(cleaned), area);
        for (int y = box.y0; y < box.y1; ++y)
            for (int x = box.x0; x < box.x1; ++x)
                ASSERT_EQ(Winding(cleaned, 2 * x + 1, 2 * y + 1) != 0, Winding(plain, 2 * x + 1, 2 * y + 1) != 0);
        plain.Clear();
        cleaned.Clear();
    }
}
