// The union's area against the exact union of the input, for any-angle
// polygons: shapes that cross nothing unite to exactly the sum of their
// areas; where edges cross, the union moves area only near the crossings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "RingUtil.h"
#include "geometry/Boolean.h"
#include "geometry/Exact.h"
#include "geometry/PointList.h"
#include "geometry/Segment.h"

namespace {

using Ring = std::vector<Point>;

// Twice the signed area, exactly.
i128 Area2(const Ring& r)
{
    i128 sum = 0;
    for (size_t k = 0; k < r.size(); ++k) {
        const Point& a = r[k];
        const Point& b = r[(k + 1) % r.size()];
        sum += i128(a.x) * b.y - i128(b.x) * a.y;
    }
    return sum;
}

// The union of the rings (counter-clockwise), twice its area, exactly as
// the output's integer vertices give it.
i128 UnionArea2(const std::vector<Ring>& rings)
{
    PointList list;
    for (const Ring& r : rings) AddRing(list, r);
    PointList out;
    list.Boolean(&out, kUnion, 0);
    i128 sum = 0;
    for (const PointNode* n = out.head; n; n = n->next)
        if (n->succ) sum += i128(n->x) * n->succ->y - i128(n->succ->x) * n->y;
    list.Clear();
    out.Clear();
    return sum;
}

// The area of the union (non-zero winding, counter-clockwise rings) by
// vertical slabs between every vertex and every crossing, in long double:
// slow, and far more accurate than a unit.
long double ExactUnionArea(const std::vector<Ring>& rings)
{
    struct E {
        long double x1, y1, x2, y2;
        int dir;  // +1 running right (interior above), -1 left
    };
    std::vector<E> edges;
    std::vector<long double> xs;
    for (const Ring& r : rings)
        for (size_t k = 0; k < r.size(); ++k) {
            const Point& a = r[k];
            const Point& b = r[(k + 1) % r.size()];
            xs.push_back(a.x);
            if (a.x == b.x) continue;
            edges.push_back(a.x < b.x ? E{(long double)a.x, (long double)a.y, (long double)b.x, (long double)b.y, 1}
                                      : E{(long double)b.x, (long double)b.y, (long double)a.x, (long double)a.y, -1});
        }
    for (size_t i = 0; i < edges.size(); ++i)
        for (size_t j = i + 1; j < edges.size(); ++j) {
            const E &p = edges[i], &q = edges[j];
            const long double d = (p.x2 - p.x1) * (q.y2 - q.y1) - (p.y2 - p.y1) * (q.x2 - q.x1);
            if (d == 0) continue;
            const long double t = ((q.x1 - p.x1) * (q.y2 - q.y1) - (q.y1 - p.y1) * (q.x2 - q.x1)) / d;
            const long double u = ((q.x1 - p.x1) * (p.y2 - p.y1) - (q.y1 - p.y1) * (p.x2 - p.x1)) / d;
            if (t > 0 && t < 1 && u > 0 && u < 1) xs.push_back(p.x1 + t * (p.x2 - p.x1));
        }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    long double area = 0;
    for (size_t s = 0; s + 1 < xs.size(); ++s) {
        const long double a = xs[s], b = xs[s + 1], m = (a + b) / 2;
        struct Cut {
            long double ym, ya, yb;
            int dir;
        };
        std::vector<Cut> cuts;
        for (const E& e : edges) {
            if (e.x1 > m || e.x2 < m) continue;
            auto y = [&](long double x) { return e.y1 + (e.y2 - e.y1) * (x - e.x1) / (e.x2 - e.x1); };
            cuts.push_back({y(m), y(a), y(b), e.dir});
        }
        std::sort(cuts.begin(), cuts.end(), [](const Cut& p, const Cut& q) { return p.ym < q.ym; });
        int winding = 0;
        for (size_t k = 0; k + 1 < cuts.size(); ++k) {
            winding += cuts[k].dir;
            if (winding > 0) area += ((cuts[k + 1].ya - cuts[k].ya) + (cuts[k + 1].yb - cuts[k].yb)) / 2 * (b - a);
        }
    }
    return area;
}

// A row of quadrilaterals between two jagged lines: neighbours share a
// slanted side, nothing overlaps, and many sides pass within a unit of
// another quadrilateral's corner.
std::vector<Ring> TouchingRow(std::mt19937& rng, int count)
{
    std::uniform_int_distribution<int> jitter(-40, 40), step(3, 60);
    std::vector<Point> bottom, top;
    int x = 0;
    for (int k = 0; k <= count; ++k) {
        bottom.push_back({x + jitter(rng), jitter(rng)});
        top.push_back({x + jitter(rng), 200 + jitter(rng)});
        x += step(rng) + 80;
    }
    std::vector<Ring> rings;
    for (int k = 0; k < count; ++k) rings.push_back({bottom[k], bottom[k + 1], top[k + 1], top[k]});
    return rings;
}

// Triangles fanned around a centre: each shares its two sides with its
// neighbours, with far-off any-angle vertices.
std::vector<Ring> Fan(std::mt19937& rng, int count)
{
    std::uniform_int_distribution<int> radius(300, 100000);
    const Point centre{std::uniform_int_distribution<int>(-1000, 1000)(rng), 17};
    std::vector<Point> spokes;
    for (int k = 0; k < count; ++k) {
        const double angle = 2 * M_PI * k / count;
        const double r = radius(rng);
        spokes.push_back(
            {centre.x + int(std::lround(r * std::cos(angle))), centre.y + int(std::lround(r * std::sin(angle)))});
    }
    std::vector<Ring> rings;
    for (int k = 0; k < count; ++k) rings.push_back({centre, spokes[k], spokes[(k + 1) % count]});
    return rings;
}

// Pairs apart, each a triangle above a slanted side and one below it whose
// top corner lies less than a unit under that side: nothing touches, but
// the side passes through the corner's pixel.
std::vector<Ring> NearMisses(std::mt19937& rng, int count)
{
    std::uniform_int_distribution<int> run(200, 3000), rise(-2000, 2000), at(1, 199);
    std::vector<Ring> rings;
    for (int k = 0; k < count; ++k) {
        const int x0 = 10000 * k, dx = run(rng), dy = rise(rng);
        if (dy == 0 || dy % dx == 0) continue;
        // The side from (x0, 0) to (x0 + dx, dy); a corner at x under it.
        const int x = x0 + dx * at(rng) / 200;
        const int64_t num = int64_t(x - x0) * dy;  // the side's height there, times dx
        const int y = int(FloorDiv(num, dx)) - (num % dx == 0 ? 1 : 0);
        rings.push_back({{x0, 0}, {x0 + dx, dy}, {x0 + dx / 2, std::max(0, dy) + 500}});
        rings.push_back({{x, y}, {x - 300, y - 4000}, {x + 300, y - 4000}});
    }
    return rings;
}

}  // namespace

// Nothing crosses: the union is exactly the sum of the areas, to the half
// unit the area formula gives (the old rounding bent sides that passed near
// another shape's corner).
TEST(ExactArea, TouchingShapesUniteToTheSumOfTheirAreas)
{
    std::mt19937 rng(20261214);
    int moved = 0;
    for (int trial = 0; trial < 200; ++trial) {
        SCOPED_TRACE(trial);
        const std::vector<Ring> rings = trial % 3 == 0   ? TouchingRow(rng, 40)
                                        : trial % 3 == 1 ? Fan(rng, 7 + trial % 23)
                                                         : NearMisses(rng, 20);
        i128 sum = 0;
        for (const Ring& r : rings) {
            ASSERT_GT(Area2(r), 0) << "counter-clockwise";
            sum += Area2(r);
        }
        const i128 got = UnionArea2(rings);
        EXPECT_EQ(double(got), double(sum));
        moved += got != sum;
    }
    EXPECT_EQ(moved, 0);
}

// Crossing any-angle polygons: the union's area is the exact one up to the
// bound the engine states, a strip of one unit beside every edge that
// takes part in a crossing.
TEST(ExactArea, CrossingShapesStayNearTheExactUnion)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coordinate(0, 5000);
    for (int trial = 0; trial < 100; ++trial) {
        SCOPED_TRACE(trial);
        std::vector<Ring> rings;
        for (int k = 0; k < 12; ++k) {
            Ring r;
            for (int v = 0; v < 3 + k % 4; ++v) r.push_back({coordinate(rng), coordinate(rng)});
            // Convex hull order is not needed: a counter-clockwise triangle
            // or a star polygon fanned from its first vertex is enough.
            std::sort(r.begin() + 1, r.end(),
                      [&](const Point& p, const Point& q) { return Cross3(r[0].x, r[0].y, p.x, p.y, q.x, q.y) > 0; });
            if (Area2(r) <= 0) continue;
            rings.push_back(r);
        }
        // The length of every edge that crosses another.
        double crossingLength = 0;
        std::vector<Segment> edges;
        for (const Ring& r : rings)
            for (size_t k = 0; k < r.size(); ++k)
                edges.push_back({r[k].x, r[k].y, r[(k + 1) % r.size()].x, r[(k + 1) % r.size()].y});
        for (size_t i = 0; i < edges.size(); ++i) {
            bool crosses = false;
            for (size_t j = 0; j < edges.size() && !crosses; ++j) {
                if (i == j) continue;
                int x, y;
                crosses = edges[i].Intersect(edges[j], x, y) == 1;
            }
            if (crosses) crossingLength += std::hypot(double(edges[i].Dx()), double(edges[i].Dy()));
        }
        const long double exact = ExactUnionArea(rings);
        const double got = double(UnionArea2(rings)) / 2;
        EXPECT_LE(std::fabs(got - double(exact)), crossingLength + 1) << double(exact);
        // And far closer in practice: a few units per crossing edge at most.
        EXPECT_LE(std::fabs(got - double(exact)), 0.05 * crossingLength + 4) << double(exact);
    }
}
