#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "foundation/Error.h"
#include "geometry/Boolean.h"
#include "geometry/PointList.h"
#include "geometry/RingUtil.h"
#include "support/TestSupport.h"

namespace {

// The editor's sequence: orient, merge, offset, merge.
PointList Sized(PointList& list, int d)
{
    list.Legalize();
    PointList merged;
    list.Boolean(&merged, kUnion, 0);
    PointList offset;
    merged.Sizing(offset, d, 1);
    PointList result;
    offset.Boolean(&result, kUnion, 0);
    merged.Clear();
    offset.Clear();
    return result;
}

using Cells = std::set<std::pair<int, int>>;

Cells CellsOf(const PointList& list, int lo, int hi)
{
    Cells cells;
    for (int y = lo; y < hi; ++y)
        for (int x = lo; x < hi; ++x)
            if (Winding(list, 2 * x + 1, 2 * y + 1) > 0) cells.insert({x, y});
    return cells;
}

}  // namespace

TEST(Sizing, Boxes)
{
    const struct {
        int d;
        const char* result;
    } cases[] = {{2, "(-2,-2) (12,-2) (12,12) (-2,12)\n"}, {-2, "(2,2) (8,2) (8,8) (2,8)\n"}, {-6, ""}, {-5, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.d);
        PointList box;
        box.Insert(Rect{0, 0, 10, 10}, 0);
        PointList result = Sized(box, c.d);
        EXPECT_EQ(result.Text(), c.result);
        box.Clear();
        result.Clear();
    }
    // Growing, then shrinking, returns the box.
    PointList box;
    box.Insert(Rect{3, 4, 20, 11}, 0);
    PointList grown = Sized(box, 7);
    PointList back = Sized(grown, -7);
    EXPECT_EQ(back.Text(), "(3,4) (20,4) (20,11) (3,11)\n");
    for (PointList* l : {&box, &grown, &back}) l->Clear();
}

// Manhattan polygons sized by +-d with square corners equal the Minkowski
// sum or difference with a square: a cell is in the grown set when a cell of
// the polygon lies within d of it in both axes, in the shrunk set when every
// such cell is in the polygon.
TEST(Sizing, ManhattanMatchesMinkowski)
{
    std::mt19937 rng(77);
    for (int round = 0; round < 150; ++round) {
        PointList list;
        for (int k = 0, n = 1 + int(rng() % 3); k < n; ++k) {
            const int x = 10 + int(rng() % 20), y = 10 + int(rng() % 20);
            list.Insert(Rect{x, y, x + 1 + int(rng() % 12), y + 1 + int(rng() % 12)}, 0);
        }
        const int d = (1 + int(rng() % 4)) * (rng() % 2 ? 1 : -1);
        PointList copy;
        list.Copy(copy);
        const Cells input = CellsOf(copy, 0, 50);
        PointList result = Sized(list, d);
        const Cells got = CellsOf(result, 0, 50);
        Cells want;
        for (int y = 0; y < 50; ++y) {
            for (int x = 0; x < 50; ++x) {
                bool any = false, all = true;
                for (int j = y - std::abs(d); j <= y + std::abs(d); ++j)
                    for (int i = x - std::abs(d); i <= x + std::abs(d); ++i) {
                        const bool in = input.count({i, j}) != 0;
                        any = any || in;
                        all = all && in;
                    }
                if (d > 0 ? any : all) want.insert({x, y});
            }
        }
        EXPECT_EQ(got, want) << "round " << round << " d " << d << "\n" << copy.Text() << "result:\n" << result.Text();
        for (PointList* l : {&list, &copy, &result}) l->Clear();
        if (HasFailure()) break;
    }
}

TEST(Sizing, SharpCornersStayInTheSquare)
{
    // A thin triangle with a 10-degree tip at (100, 0).
    PointList tip = RingList({{0, -9}, {100, 0}, {0, 9}});
    PointList offset;
    tip.Sizing(offset, 5, 1);
    int nearTip = 0;
    for (PointNode* n = offset.head; n; n = n->next) {
        if (n->x > 50) {
            ++nearTip;
            EXPECT_LE(int(n->x), 105);
            EXPECT_GE(int(n->x), 95);
            EXPECT_LE(std::abs(n->y), 5);
        }
    }
    EXPECT_GE(nearTip, 2) << "the tip is cut by the square, not a single mitre spike";
    offset.Clear();
    tip.Clear();

    // A 45-degree sharp corner likewise.
    PointList wedge = RingList({{0, 0}, {50, 50}, {0, 10}});
    wedge.Sizing(offset, 4, 1);
    for (PointNode* n = offset.head; n; n = n->next) {
        if (n->x > 40) {
            EXPECT_LE(int(n->x), 54);
            EXPECT_LE(int(n->y), 54);
        }
    }
    offset.Clear();
    wedge.Clear();
}

TEST(Sizing, CollapsedHolesVanish)
{
    // Shrinking a frame until its hole's walls collapse leaves nothing.
    PointList frame;
    frame.Insert(Rect{0, 0, 20, 20}, 0);
    frame.Insert(Rect{5, 5, 15, 15}, 1);
    PointList ring;
    frame.Boolean(&ring, kSubtraction, 0);
    ring.Boolean(nullptr, kJoinHoles, 0);  // as stored in a layer: the hole joined by a cut
    PointList result = Sized(ring, -3);
    EXPECT_EQ(result.Text(), "");
    // Growing closes the hole.
    PointList grown = Sized(ring, 6);
    EXPECT_EQ(grown.Text(), "(-6,-6) (26,-6) (26,26) (-6,26)\n");
    for (PointList* l : {&frame, &ring, &result, &grown}) l->Clear();
}

TEST(Sizing, LargeCoordinatesAndDistances)
{
    // d = 50,000: d squared overflows 32 bits.
    PointList box;
    box.Insert(Rect{-1000000, -1000000, 1000000, 1000000}, 0);
    PointList result = Sized(box, 50000);
    EXPECT_EQ(result.Text(), "(-1050000,-1050000) (1050000,-1050000) (1050000,1050000) (-1050000,1050000)\n");
    result.Clear();
    box.Clear();
    // Near the limits: growing beyond them is refused, not wrapped.
    PointList edge;
    edge.Insert(Rect{2147483647 - 100, 0, 2147483647, 100}, 0);
    PointList out;
    ExpectError([&] { edge.Sizing(out, 50000, 1); }, "Coordinate out of range", "DRC");
    out.Clear();
    edge.Clear();
    PointList inside;
    inside.Insert(Rect{-2147483647, -2147483647, 2147483647, 2147483647}, 0);
    PointList shrunk = Sized(inside, -50000);
    EXPECT_EQ(shrunk.Text(),
              "(-2147433647,-2147433647) (2147433647,-2147433647) (2147433647,2147433647) (-2147433647,2147433647)\n");
    shrunk.Clear();
    inside.Clear();
}

TEST(Chopping, PiecesAreBoundedAndCoverTheInput)
{
    PointList box;
    box.Insert(Rect{0, 0, 25, 10}, 0);
    PointList pieces;
    box.Chopping(pieces, 10);
    EXPECT_EQ(pieces.polygons, 3);
    EXPECT_EQ(pieces.Text(),
              "(0,0) (10,0) (10,10) (0,10)\n(10,0) (20,0) (20,10) (10,10)\n(20,0) (25,0) (25,10) (20,10)\n");
    pieces.Clear();
    PointList small;
    small.Insert(Rect{0, 0, 5, 5}, 0);
    small.Chopping(pieces, 10);
    EXPECT_EQ(pieces.Text(), "(0,0) (5,0) (5,5) (0,5)\n");
    pieces.Clear();

    std::mt19937 rng(5);
    for (int round = 0; round < 40; ++round) {
        PointList list;
        for (int k = 0; k < 3; ++k) {
            const int x = int(rng() % 30), y = int(rng() % 30);
            list.Insert(Rect{x, y, x + 1 + int(rng() % 25), y + 1 + int(rng() % 25)}, 0);
        }
        PointList merged;
        list.Boolean(&merged, kUnion, 0);
        const Cells input = CellsOf(merged, -1, 60);
        const int size = 3 + int(rng() % 8);
        PointList cut;
        merged.Chopping(cut, size);
        // Each piece fits in size x size; together they are the input, once.
        for (PointNode* n = cut.head; n; n = n->next) {
            if (n->flags & kVisited) continue;
            PointList one;
            cut.GetPolygon(one, n);
            const Rect b = one.GetBbox();
            EXPECT_LE(b.Width(), size);
            EXPECT_LE(b.Height(), size);
            one.Clear();
        }
        cut.ResetProperty(~kVisited);
        for (int y = -1; y < 60; ++y)
            for (int x = -1; x < 60; ++x)
                ASSERT_EQ(Winding(cut, 2 * x + 1, 2 * y + 1), input.count({x, y}) ? 1 : 0) << x << "," << y;
        for (PointList* l : {&list, &merged, &cut}) l->Clear();
    }
}

namespace {

// A rough circle of any-angle edges around (cx, cy): n vertices at
// increasing angles, radii between r and 1.01 r, counter-clockwise (or
// clockwise, for a hole).
std::vector<Point> RoughCircle(std::mt19937& rng, int n, int cx, int cy, int r, bool clockwise)
{
    std::vector<Point> ring;
    for (int k = 0; k < n; ++k) {
        const double angle = 2 * 3.14159265358979 * k / n * (clockwise ? -1 : 1);
        const double radius = r * (1 + (rng() % 1000) / 100000.0);
        ring.push_back(
            {cx + int(std::lround(radius * std::cos(angle))), cy + int(std::lround(radius * std::sin(angle)))});
    }
    return ring;
}

// Twice the area of the union of every ring of the list.
int64_t UnionArea2(PointList& list)
{
    PointList merged;
    PointList copy;
    list.Copy(copy);
    copy.Boolean(&merged, kUnion, 0);
    int64_t twice = 0;
    for (const PointNode* n = merged.head; n; n = n->next)
        if (n->succ) twice += (int64_t(n->x) - n->succ->x) * (int64_t(n->succ->y) + n->y);
    copy.Clear();
    merged.Clear();
    return twice;
}

}  // namespace

// Large any-angle polygons, one with a hole joined by a cut line as GDSII
// stores it, are cut into pieces of at most the vertex limit and no holes
// that tile the polygon exactly: their areas add up to its area, their
// union is it, and its union with them is it too.
TEST(CutExactly, PiecesTileTheLargePolygonExactly)
{
    std::mt19937 rng(11);
    for (const bool withHole : {false, true}) {
        SCOPED_TRACE(withHole ? "with a hole" : "solid");
        std::vector<Point> ring = RoughCircle(rng, 20000, 0, 0, 4000000, false);
        if (withHole) {
            // The hole's first vertex lies on the positive x axis like the
            // outline's: out along the axis, round the hole, back.
            std::vector<Point> hole = RoughCircle(rng, 3000, 0, 0, 1000000, true);
            hole.push_back(hole.front());
            ring.insert(ring.begin() + 1, hole.begin(), hole.end());
            ring.insert(ring.begin() + 1 + hole.size(), ring.front());
        }
        PointList polygon;
        polygon.AddRing(ring);
        polygon.polygons = 1;
        PointList pieces;
        ASSERT_TRUE(polygon.CutExactly(pieces, 8190));
        int64_t sum = 0;
        int count = 0;
        for (PointNode* n = pieces.head; n; n = n->next) {
            if (n->flags & kVisited) continue;
            PointList one;
            pieces.GetPolygon(one, n);
            EXPECT_LE(one.count, 8190);
            const double twice = PointList::GetAreaDouble(one.head);
            EXPECT_GT(twice, 0) << "a hole left in a piece";
            sum += int64_t(twice);
            ++count;
            one.Clear();
        }
        pieces.ResetProperty(~kVisited);
        EXPECT_GE(count, 3);
        const int64_t whole = UnionArea2(polygon);
        EXPECT_EQ(sum, whole);
        EXPECT_EQ(UnionArea2(pieces), whole);
        PointList both;
        polygon.Copy(both);
        pieces.Copy(both);
        EXPECT_EQ(UnionArea2(both), whole);
        for (PointList* l : {&polygon, &pieces, &both}) l->Clear();
    }
}
