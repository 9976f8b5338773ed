#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "geometry/Path.h"
#include "geometry/PointList.h"
#include "geometry/RingUtil.h"

namespace {

std::string Outline(const std::vector<Point>& points, int width, int type, int begin = 0, int end = 0)
{
    Path path;
    path.points = points;
    path.width = width;
    path.type = int16_t(type);
    path.beginExtension = begin;
    path.endExtension = end;
    PointList list;
    if (!path.Convert(list)) return "none";
    EXPECT_EQ(list.polygons, 1);
    list.Compress(0);
    std::string text = list.Text();
    list.Clear();
    return text;
}

}  // namespace

TEST(Path, Outlines)
{
    const struct {
        std::vector<Point> points;
        int width, type, begin, end;
        const char* outline;
    } cases[] = {
        {{{0, 0}, {100, 0}}, 10, 0, 0, 0, "(0,-5) (100,-5) (100,5) (0,5)\n"},
        {{{0, 0}, {100, 0}}, 10, 2, 0, 0, "(-5,-5) (105,-5) (105,5) (-5,5)\n"},
        {{{0, 0}, {100, 0}}, 10, 1, 0, 0, "(-5,-5) (105,-5) (105,5) (-5,5)\n"},
        {{{0, 0}, {100, 0}}, 10, 3, 2, 7, "(-2,-5) (107,-5) (107,5) (-2,5)\n"},
        {{{0, 0}, {100, 0}}, 10, 3, -10, -20, "(10,-5) (80,-5) (80,5) (10,5)\n"},  // negative: shorter
        {{{0, 0}, {0, 0}, {100, 0}, {100, 0}}, 10, 0, 0, 0, "(0,-5) (100,-5) (100,5) (0,5)\n"},
        {{{0, 0}, {100, 0}, {100, 100}}, 10, 0, 0, 0, "(0,-5) (105,-5) (105,100) (95,100) (95,5) (0,5)\n"},
        {{{0, 0}, {50, 0}, {100, 0}}, 10, 0, 0, 0, "(0,-5) (100,-5) (100,5) (0,5)\n"},  // straight on
        {{{0, 0}, {100, 100}}, 20, 0, 0, 0, "(-7,7) (7,-7) (107,93) (93,107)\n"},
        {{{7, 7}, {7, 7}}, 10, 0, 0, 0, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outline);
        EXPECT_EQ(Outline(c.points, c.width, c.type, c.begin, c.end), c.outline);
    }
}

TEST(Path, TurningBackGivesAFlushCut)
{
    Path path;
    path.points = {{0, 0}, {100, 0}, {40, 0}};
    path.width = 10;
    PointList list;
    ASSERT_TRUE(path.Convert(list));
    // Covers the union of both segments: x in [0, 100], nothing beyond.
    for (int x = -3; x < 103; ++x) {
        for (int y = -8; y < 8; ++y) {
            const bool inside = x >= 0 && x < 100 && y >= -5 && y < 5;
            ASSERT_EQ(Winding(list, 2 * x + 1, 2 * y + 1) != 0, inside) << x << "," << y;
        }
    }
    list.Clear();
}

// Random Manhattan paths of every type, with repeated points, straight-on
// points and turn-backs: a cell centre has non-zero winding exactly when it
// lies in the union of the segment rectangles, each extended by h at a 90
// degree joint and by the end extensions at the ends. Segments are at least
// as long as the width: a mitre cannot cover a shorter segment's rectangle
// at an inner corner.
TEST(Path, RandomManhattanPathsCoverTheirSegments)
{
    std::mt19937 rng(31);
    const Point steps[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (int round = 0; round < 400; ++round) {
        Path path;
        path.width = 2 + int(rng() % 11);
        path.type = int16_t(rng() % 4);
        const int h = path.width >> 1;
        Point p{int(rng() % 20), int(rng() % 20)};
        path.points.push_back(p);
        const int segments = 1 + int(rng() % 6);
        for (int i = 0; i < segments; ++i) {
            const Point d = steps[rng() % 4];
            const int length = rng() % 5 == 0 ? 0 : path.width + int(rng() % 20);  // 0 repeats the point
            p = {p.x + d.x * length, p.y + d.y * length};
            path.points.push_back(p);
        }
        std::vector<Point> line;
        for (const Point& q : path.points)
            if (line.empty() || q.x != line.back().x || q.y != line.back().y) line.push_back(q);
        PointList list;
        const bool made = path.Convert(list);
        ASSERT_EQ(made, line.size() >= 2);
        if (!made) continue;

        auto length = [](Point a, Point b) { return std::abs(a.x - b.x) + std::abs(a.y - b.y); };
        const int firstLength = length(line[0], line[1]);
        const int lastLength = length(line[line.size() - 2], line.back());
        int begin = 0, end = 0;
        if (path.type == Path::kCustom) {
            // Negative extensions shorten an end, never past its segment's middle.
            path.beginExtension = int(rng() % 12) - (firstLength - 1) / 2 * int(rng() % 2);
            path.endExtension = int(rng() % 12) - (lastLength - 1) / 2 * int(rng() % 2);
            if (line.size() == 2 && path.beginExtension < 0 && path.endExtension < 0) path.endExtension = 0;
            list.Clear();
            path.Convert(list);
            begin = path.beginExtension;
            end = path.endExtension;
        } else if (path.type != Path::kFlush) {
            begin = end = h;
        }

        struct Box {
            int64_t x0, y0, x1, y1;
        };
        std::vector<Box> boxes;
        for (size_t i = 0; i + 1 < line.size(); ++i) {
            const Point a = line[i], b = line[i + 1];
            const int dx = (b.x > a.x) - (b.x < a.x), dy = (b.y > a.y) - (b.y < a.y);
            auto turns = [&](size_t j) {  // 90-degree joint at line[j]
                const Point u = line[j - 1], v = line[j], w = line[j + 1];
                return ((v.x - u.x) != 0) != ((w.x - v.x) != 0);
            };
            const int64_t back = i == 0 ? begin : (turns(i) ? h : 0);
            const int64_t ahead = i + 2 == line.size() ? end : (turns(i + 1) ? h : 0);
            const int64_t ax = a.x - dx * back, ay = a.y - dy * back;
            const int64_t bx = b.x + dx * ahead, by = b.y + dy * ahead;
            boxes.push_back({std::min(ax, bx) - (dy ? h : 0), std::min(ay, by) - (dx ? h : 0),
                             std::max(ax, bx) + (dy ? h : 0), std::max(ay, by) + (dx ? h : 0)});
        }
        SCOPED_TRACE(testing::Message() << "round " << round << " type " << path.type << " width " << path.width
                                        << " ext " << begin << "," << end);
        const Rect bbox = list.GetBbox();
        for (int64_t y = bbox.y0 - 2; y < bbox.y1 + 2; ++y) {
            for (int64_t x = bbox.x0 - 2; x < bbox.x1 + 2; ++x) {
                bool covered = false;
                for (const Box& b : boxes) covered = covered || (x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1);
                ASSERT_EQ(Winding(list, 2 * x + 1, 2 * y + 1) != 0, covered) << "cell " << x << "," << y << "\n"
                                                                             << list.Text();
            }
        }
        list.Clear();
    }
}

TEST(Path, MitreOutsideTheCoordinateRangeBecomesTwoVertices)
{
    // Almost turning back: the two right sides meet far beyond 2^31.
    std::vector<Point> ring;
    Path::GetSide({0, 0}, {2000000000, 0}, {0, 3}, 5, ring);
    ASSERT_EQ(ring.size(), 2u);
    EXPECT_EQ(ring[0].x, 2000000000);
    EXPECT_EQ(ring[0].y, -5);
    EXPECT_EQ(ring[1].x, 2000000000);
    EXPECT_EQ(ring[1].y, 5);
    ring.clear();
    // An ordinary sharp turn keeps its single mitre vertex: the exact sides
    // meet at (100 + 5 (1 + sqrt 2), -5) = (112.07, -5).
    Path::GetSide({0, 0}, {100, 0}, {0, 100}, 5, ring);
    ASSERT_EQ(ring.size(), 1u);
    EXPECT_EQ(ring[0].x, 112);
    EXPECT_EQ(ring[0].y, -5);
}

// Regression: each side was rounded to whole units before the sides were
// intersected, so a slight bend moved its corner by up to 10 units. The
// exact sides meet at (225, 9997.71) and (265.86, 12003.95).
TEST(Path, SlightBendsKeepTheirExactCorners)
{
    const std::string outline = Outline({{0, 0}, {0, 10000}, {41, 12013}, {162, 14023}}, 450, 0);
    EXPECT_NE(outline.find("(225,9998)"), std::string::npos) << outline;
    EXPECT_NE(outline.find("(266,12004)"), std::string::npos) << outline;
    // Slanted ends: each corner h = 50 across and e = 50 along the unit
    // direction (0.6, 0.8), exactly.
    const std::string ended = Outline({{0, 0}, {300, 400}}, 100, 2);
    EXPECT_EQ(ended, "(-70,-10) (10,-70) (370,410) (290,470)\n");
}
