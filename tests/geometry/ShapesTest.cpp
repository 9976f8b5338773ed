/*
 * Checks Segment's integer intersection, rounding, distance and offset methods against tables of
 * expected results. It also checks Circle's vertex counts and constructed points, and how circles
 * turn into PointList rings, sectors and annuli. Table cases run in loops, with SCOPED_TRACE
 * naming the failing input. Each Circle is constructed before ConvertFrom or CreateRing reads it,
 * and every PointList is cleared by hand at the end.
 */
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "geometry/Circle.h"
#include "geometry/PointList.h"
#include "geometry/RingUtil.h"
#include "geometry/Segment.h"

TEST(Segment, IntersectCases)
{
    // result is 1 for one crossing at `at`, 0 for a collinear overlap and -1 for no crossing; `at`
    // is only compared when result is 1. The last case spans the whole 32-bit range and crosses at
    // the origin.
    const struct {
        Segment a, b;
        int result;
        Point at;
    } cases[] = {
        {{0, 0, 10, 10}, {0, 10, 10, 0}, 1, {5, 5}},
        {{0, 0, 10, 0}, {5, 0, 15, 0}, 0, {}},
        {{0, 0, 10, 0}, {10, 0, 10, 10}, 1, {10, 0}},
        {{0, 0, 10, 0}, {0, 5, 10, 5}, -1, {}},     // disjoint parallel
        {{0, 0, 10, 0}, {20, 0, 30, 0}, -1, {}},    // collinear, apart
        {{0, 0, 10, 0}, {3, -4, 3, 4}, 1, {3, 0}},  // horizontal and vertical
        {{0, 0, 10, 0}, {0, -1, 5, 1}, 1, {3, 0}},  // 2.5 rounds half up to 3
        {{0, 0, 0, 10}, {-1, 0, 1, 5}, 1, {0, 3}},  // vertical: 2.5 up to 3
        {{0, 0, 4, 2}, {0, 2, 4, 0}, 1, {2, 1}},
        {{0, 0, 4, 2}, {0, 1, 4, 0}, 1, {1, 1}},   // (4/3, 2/3) rounds to (1, 1)
        {{0, 0, 10, 10}, {20, 0, 11, 9}, -1, {}},  // lines cross outside both
        // The line crosses y = 37 at x = 39.6, left of the horizontal's start:
        // no crossing, though it would round onto (40, 37); both ways round.
        {{40, 37, 79, 37}, {37, 0, 41, 57}, -1, {}},
        {{37, 0, 41, 57}, {40, 37, 79, 37}, -1, {}},
        {{-2147483647, -2147483647, 2147483647, 2147483647},
         {-2147483647, 2147483647, 2147483647, -2147483647},
         1,
         {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a.x1 << "," << c.a.y1 << "-" << c.a.x2 << "," << c.a.y2 << " with "
                                        << c.b.x1 << "," << c.b.y1 << "-" << c.b.x2 << "," << c.b.y2);
        // The -777 sentinel makes a crossing reported without its point written show up as a wrong
        // coordinate.
        int x = -777, y = -777;
        EXPECT_EQ(c.a.Intersect(c.b, x, y), c.result);
        if (c.result == 1) {
            EXPECT_EQ(x, c.at.x);
            EXPECT_EQ(y, c.at.y);
        }
    }
}

TEST(Segment, Measures)
{
    EXPECT_EQ((Segment{0, 0, 10, 3}.CrossY(5)), 2);    // 1.5 rounds half up
    EXPECT_EQ((Segment{0, 0, 10, -3}.CrossY(5)), -1);  // -1.5 rounds half up to -1
    // A horizontal segment gives its own y at any x. At the end x = 10 the result is y2 exactly.
    EXPECT_EQ((Segment{0, 7, 10, 7}.CrossY(3)), 7);
    EXPECT_EQ((Segment{0, 0, 10, 3}.CrossY(10)), 3);

    EXPECT_EQ((Segment{0, 0, 10, 0}.RDistance(3, -4)), 4.0);  // right of +x is -y
    EXPECT_EQ((Segment{10, 0, 0, 0}.RDistance(3, -4)), -4.0);
    EXPECT_EQ((Segment{0, 0, 0, 10}.RDistance(2, 5)), 2.0);
    // (10, 0) lies 10 / sqrt 2 from the line y = x, on the right of the direction (0, 0) to (10,
    // 10), so the sign is positive.
    EXPECT_NEAR((Segment{0, 0, 10, 10}.RDistance(10, 0)), 7.0710678, 1e-6);

    double x, y;
    // Cross intersects the lines through the segments in doubles. Parallel lines (both slope 1/2)
    // and a zero-length segment both give false.
    EXPECT_TRUE((Segment{0, 0, 10, 10}.Cross(Segment{0, 10, 10, 0}, x, y)));
    EXPECT_EQ(x, 5.0);
    EXPECT_EQ(y, 5.0);
    EXPECT_FALSE((Segment{0, 0, 10, 5}.Cross(Segment{3, 0, 13, 5}, x, y)));
    EXPECT_FALSE((Segment{4, 4, 4, 4}.Cross(Segment{0, 0, 1, 3}, x, y))) << "a point has no line";

    // DistanceS is the squared distance to the segment. (5, 3) projects inside it: 3 squared is 9.
    // (13, 4) lies past the end (10, 0): 9 + 16 = 25.
    EXPECT_EQ((Segment{0, 0, 10, 0}.DistanceS(5, 3)), 9.0);
    EXPECT_EQ((Segment{0, 0, 10, 0}.DistanceS(13, 4)), 25.0);
    EXPECT_EQ((Segment{0, 0, 10, 10}.DistanceS(0, 10)), 50.0);
    EXPECT_EQ((Segment{2, 2, 2, 2}.DistanceS(5, 6)), 25.0);
}

TEST(Segment, MovesAlongAndAcross)
{
    // Cross gives the point d along the segment from its start. Extend(d, false) gives the point d
    // before the start, and Extend(d, true) the point d past the end. Shifted moves both ends d to
    // the right. For (0, 0)-(30, 40) and d = 5, the unit step (0.6, 0.8) gives (3, 4), and the
    // right normal gives (4, -3).
    const struct {
        Segment s;
        int d;
        Point cross, before, beyond;
        Segment shifted;
    } cases[] = {
        {{0, 0, 10, 0}, 4, {4, 0}, {-4, 0}, {14, 0}, {0, -4, 10, -4}},
        {{0, 0, 0, -10}, 4, {0, -4}, {0, 4}, {0, -14}, {-4, 0, -4, -10}},
        {{0, 0, 10, 10}, 10, {7, 7}, {-7, -7}, {17, 17}, {7, -7, 17, 3}},   // 10 / sqrt 2 = 7.07
        {{0, 0, -10, 10}, 3, {-2, 2}, {2, -2}, {-12, 12}, {2, 2, -8, 12}},  // 2.12 half away: 2
        {{0, 0, 30, 40}, 5, {3, 4}, {-3, -4}, {33, 44}, {4, -3, 34, 37}},
        {{0, 0, 40, -30}, 1, {1, -1}, {-1, 1}, {41, -31}, {-1, -1, 39, -31}},  // 0.8, 0.6 half away
        {{5, 5, 5, 5}, 3, {5, 5}, {5, 5}, {5, 5}, {5, 5, 5, 5}},               // no direction: no move
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.s.x1 << "," << c.s.y1 << "-" << c.s.x2 << "," << c.s.y2);
        int x, y;
        c.s.Cross(c.d, x, y);
        EXPECT_EQ(x, c.cross.x);
        EXPECT_EQ(y, c.cross.y);
        c.s.Extend(c.d, false, x, y);
        EXPECT_EQ(x, c.before.x);
        EXPECT_EQ(y, c.before.y);
        c.s.Extend(c.d, true, x, y);
        EXPECT_EQ(x, c.beyond.x);
        EXPECT_EQ(y, c.beyond.y);
        const Segment moved = c.s.Shifted(c.d);
        EXPECT_EQ(moved.x1, c.shifted.x1);
        EXPECT_EQ(moved.y1, c.shifted.y1);
        EXPECT_EQ(moved.x2, c.shifted.x2);
        EXPECT_EQ(moved.y2, c.shifted.y2);
        Segment extended = c.s;
        // Extend(d) in place pushes both ends outward, so x1 must match `before` and y2 must match
        // `beyond`.
        extended.Extend(c.d);
        EXPECT_EQ(extended.x1, c.before.x);
        EXPECT_EQ(extended.y2, c.beyond.y);
    }
}

TEST(Circle, CountsAndPoints)
{
    const struct {
        // Requests below 3 become 3. Every other expected count lies in 3, 4, 6, 8, 12, 16, 24,
        // ..., 64, and a request rises to the first of these at or above it: 9 gives 12, 17 gives
        // 24.
        int requested, count;
    } counts[] = {{0, 3}, {2, 3}, {3, 3}, {4, 4}, {5, 6}, {7, 8}, {9, 12}, {16, 16}, {17, 24}, {64, 64}};
    for (const auto& c : counts) EXPECT_EQ(Circle::RoundCount(c.requested), c.count) << c.requested;

    Circle diamond({100, 200}, 10, 4);
    diamond.Construct();
    ASSERT_EQ(diamond.count, 4);
    // The points start at angle 0 and go counter-clockwise.
    const Point expected[] = {{110, 200}, {100, 210}, {90, 200}, {100, 190}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(diamond.points[size_t(i)].x, expected[i].x);
        EXPECT_EQ(diamond.points[size_t(i)].y, expected[i].y);
    }

    for (int requested : {3, 5, 12, 32, 100}) {
        Circle circle({-50, 70}, 1000, requested);
        circle.Construct();
        ASSERT_EQ(int(circle.points.size()), circle.count);
        PointList list;
        list.ConvertFrom(circle, 0, 0);
        EXPECT_EQ(list.count, circle.count);
        EXPECT_GT(PointList::GetAreaDouble(list.head), 0) << "counter-clockwise";
        for (const Point& p : circle.points) {
            const double r = std::hypot(p.x + 50.0, p.y - 70.0);
            // One unit of tolerance allows for rounding each point to the grid.
            EXPECT_NEAR(r, 1000.0, 1.0) << requested;
        }
        list.Clear();
    }
}

TEST(Circle, TinyRadiusRepeatsInsteadOfDividingByZero)
{
    Circle circle({0, 0}, 1, 32);
    circle.Construct();
    ASSERT_EQ(circle.count, 32);
    PointList list;
    list.ConvertFrom(circle, 0, 0);
    for (PointNode* n = list.head; n; n = n->next) {
        // With radius 1, every vertex lands within one unit of the centre, so many of the 32
        // vertices repeat.
        EXPECT_LE(std::abs(n->x), 1);
        EXPECT_LE(std::abs(n->y), 1);
    }
    // Midpoints floor (>> 1), so the lower left point lands on (-1, -1).
    list.Compress(0);
    EXPECT_EQ(list.Text(), "(-1,-1) (0,-1) (1,0) (0,1) (-1,0)\n");
    list.Clear();
}

TEST(Circle, SectorsAndRings)
{
    Circle outer({0, 0}, 100, 16), inner({0, 0}, 50, 16);
    outer.Construct();
    inner.Construct();

    PointList ring;
    ASSERT_TRUE(ring.CreateRing(outer, inner, 0, 16));
    // The count is 17 outer and 17 inner nodes: each circle is closed by repeating its cut point.
    // Unlike AddRing in RingUtil, the polygons counter is left at 0.
    EXPECT_EQ(ring.count, 34);
    EXPECT_EQ(ring.polygons, 0);
    // The two cut edges run along angle 0 between the circles.
    int cuts = 0;
    for (PointNode* n = ring.head; n; n = n->next)
        if (n->y == 0 && n->succ->y == 0 && n->x != n->succ->x && std::abs(n->x - n->succ->x) == 50) ++cuts;
    EXPECT_EQ(cuts, 2);
    PointList disc, hole;
    disc.ConvertFrom(outer, 0, 0);
    hole.ConvertFrom(inner, 0, 0);
    // The annulus area must equal the disc minus the hole exactly, in integer arithmetic.
    EXPECT_EQ(TotalArea2(ring), TotalArea2(disc) - TotalArea2(hole));

    // Indices are taken modulo the count, negative ones too: -12 is 4, 20 is 4.
    PointList sectorA, sectorB;
    sectorA.ConvertFrom(outer, 4, 8);
    sectorB.ConvertFrom(outer, -12, 24);
    // Points 4 to 8 are five points, plus the centre.
    EXPECT_EQ(sectorA.count, 6) << "points 4..8 and the centre";
    EXPECT_EQ(sectorA.Text(), sectorB.Text());
    PointList wrap;
    wrap.ConvertFrom(outer, 14, 2);  // 14, 15, 0, 1, 2 and the centre
    EXPECT_EQ(wrap.count, 6);
    EXPECT_GT(PointList::GetAreaDouble(wrap.head), 0);

    PointList partial;
    ASSERT_TRUE(partial.CreateRing(outer, inner, 0, 4));
    // Indices 0 to 4 on both circles give 5 + 5 nodes.
    EXPECT_EQ(partial.count, 10);
    EXPECT_GT(PointList::GetAreaDouble(partial.head), 0);

    Circle other({0, 0}, 50, 8);
    other.Construct();
    // The circles differ in vertex count (16 and 8), so CreateRing refuses and partial keeps its
    // 10 nodes.
    EXPECT_FALSE(partial.CreateRing(outer, other, 0, 0));
    EXPECT_EQ(partial.count, 10);
    for (PointList* l : {&ring, &disc, &hole, &sectorA, &sectorB, &wrap, &partial}) l->Clear();
}
