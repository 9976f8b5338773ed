#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "db/Cell.h"
#include "db/ShapeTable.h"
#include "foundation/BIO.h"
#include "geometry/PointList.h"
#include "store/CPgonList.h"
#include "support/TestSupport.h"

namespace {

struct Shape {
    int key;
    std::vector<Point> ring;
    bool box;
};

// Rings of every stored kind on three layers, each shape placed several
// times and now and then twice at one place: rectangles and squares (some
// nearly 2^31 wide), Manhattan L shapes, 45-degree octagons, triangles and
// free-angle polygons of many vertices that differ late. With rows, thousands of boxes more
// on one layer, of a few sizes among distinct ones, as rows of cells and
// fill hold them: enough for the layer to look up its recent short shapes.
std::vector<Shape> Shapes(bool rows)
{
    std::mt19937 rng(7);
    auto pick = [&](int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); };
    std::vector<Shape> shapes;
    for (int k = 0; k < 400; ++k) {
        const int key = 256 * pick(1, 3);
        const int x = pick(-1000000, 1000000), y = pick(-1000000, 1000000), w = pick(1, 40), h = pick(1, 40);
        std::vector<Point> ring;
        bool box = false;
        switch (k % 6) {
            case 0:
                ring = {{x, y}, {x + w, y}, {x + w, y + w}, {x, y + w}}, box = true;
                break;
            case 1:
                ring = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, box = true;
                break;
            case 2:
                ring = {{x, y}, {x + 2 * w, y}, {x + 2 * w, y + h}, {x + w, y + h}, {x + w, y + 2 * h}, {x, y + 2 * h}};
                break;
            case 3:
                ring = {{x + 5, y},
                        {x + w + 5, y},
                        {x + w + 10, y + 5},
                        {x + w + 10, y + h + 5},
                        {x + w + 5, y + h + 10},
                        {x + 5, y + h + 10},
                        {x, y + h + 5},
                        {x, y + 5}};
                break;
            case 4:
                ring = {{x, y}, {x + w, y + pick(1, 9)}, {x + pick(0, w), y + h + 10}};
                break;
            default: {
                // One outline with a vertex near the end moved a little
                // either way: shapes equal in all but a late word, which
                // the sort must still order by its sign and size.
                const int late = pick(-70, 70);
                for (int v = 0; v < 24; ++v)
                    ring.push_back({x + int(std::lround(100 * std::cos(v * M_PI / 12))) + (v % 3),
                                    y + int(std::lround(60 * std::sin(v * M_PI / 12))) + (v == 20 ? late : 0)});
                break;
            }
        }
        if (k % 97 == 0 && box) ring = {{-1070000000, y}, {1070000000, y}, {1070000000, y + h}, {-1070000000, y + h}};
        const int copies = pick(1, 3);
        for (int c = 0; c < copies; ++c) {
            const int dx = c == 2 ? 0 : pick(-5000, 5000) * (c > 0), dy = c == 2 ? 0 : pick(-5000, 5000) * (c > 0);
            Shape s{key, ring, box};
            if (k % 97 != 0)
                for (Point& p : s.ring) p = {p.x + dx, p.y + dy};
            shapes.push_back(s);
        }
    }
    for (int k = 0; rows && k < 4000; ++k) {
        const int at = k % 13 == 0 && k ? k - 1 : k;  // now and then a box again where the last one was
        const int x = 700 * (at % 60), y = 900 * (at / 60) + at % 11;
        const int w = k % 3 ? 100 + 20 * (k % 25) : pick(1, 5000), h = k % 3 ? 300 + 20 * (k % 2) : pick(1, 5000);
        shapes.push_back({256, {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, true});
    }
    return shapes;
}

PointList RingOf(const Shape& s)
{
    PointList list;
    list.AddRing(s.ring);
    list.polygons = 1;
    return list;
}

std::string Written(TempDir& dir, const std::string& name, const std::function<void(BIO&)>& write)
{
    BIO out(dir.File(name), 1, 0);
    EXPECT_TRUE(out.Open());
    write(out);
    EXPECT_TRUE(out.Close());
    return ReadWholeFile(dir.File(name));
}

// A cell's compact lists as a converted cell's record holds them: sorted by
// shape, equal locations once.
std::string WrittenCompact(TempDir& dir, Cell& cell, int& repeated)
{
    repeated = 0;
    return Written(dir, "compact", [&](BIO& out) {
        for (auto& [key, list] : cell.compact) {
            CPgonList::MergeSort(list.head, list.tail, CompareCPgon);
            repeated += list.Compress();
            out.Write(static_cast<unsigned short>(LayerOf(key)));
            out.Write(char(DatatypeOf(key)));
            list.Write(out);
        }
    });
}

// The table writes what a cell holding the same shapes in compact lists
// writes, byte for byte, whichever way the shapes came in.
void WritesWhatCompactListsWrite(const std::vector<Shape>& shapes)
{
    TempDir dir;
    Cell cell;
    for (const Shape& s : shapes) {
        PointList ring = RingOf(s);
        CPgonNode* node;
        Rect box;
        int count;
        cell.AddPolygonPure(ring, s.key, node, box, count);
        ring.Clear();
    }
    int expectedRepeats;
    const std::string expected = WrittenCompact(dir, cell, expectedRepeats);
    ASSERT_GT(expectedRepeats, 0);

    // Rings and boxes as the readers add them.
    ShapeTable table;
    for (const Shape& s : shapes) {
        if (s.box) {
            Rect r;
            for (const Point& p : s.ring) r.Enclose(p.x, p.y);
            table.AddBox(r, s.key);
        } else {
            PointList ring = RingOf(s);
            table.Add(ring, s.key);
        }
    }
    int repeats = 0;
    EXPECT_EQ(Written(dir, "table", [&](BIO& out) { repeats = table.Write(out); }), expected);
    EXPECT_EQ(repeats, expectedRepeats);
    EXPECT_TRUE(table.Empty());

    // Through a cell's lists and back: moved into a cell, then absorbed.
    for (const Shape& s : shapes) {
        PointList ring = RingOf(s);
        table.Add(ring, s.key);
    }
    Cell moved;
    table.MoveInto(moved);
    EXPECT_TRUE(table.Empty());
    auto nodes = [](const CPgonList& list) {
        int n = 0;
        for (const CPgonNode* node = list.head; node; node = node->next) ++n;
        return n;
    };
    for (auto& [key, list] : moved.compact)
        EXPECT_EQ(nodes(list), nodes(cell.compact[key])) << "each shape once, layer " << key;
    for (auto& [key, list] : moved.compact) table.Absorb(list, key);
    EXPECT_EQ(Written(dir, "absorbed", [&](BIO& out) { table.Write(out); }), expected);
}

}  // namespace

TEST(ShapeTable, WritesWhatCompactListsWrite)
{
    for (const bool rows : {false, true}) {
        SCOPED_TRACE(rows ? "with rows of boxes" : "without");
        WritesWhatCompactListsWrite(Shapes(rows));
    }
}

// One more location of a shape stored before is written with it, and
// Placed tells where and what the first copy covers.
TEST(ShapeTable, CopiesOfAStoredShape)
{
    TempDir dir;
    ShapeTable table;
    ShapeTable::Placed placed;
    PointList ring = RingOf({256, {{10, 10}, {30, 15}, {12, 40}}, false});
    EXPECT_EQ(table.Add(ring, 256, &placed), kFreeAngle);
    EXPECT_EQ(placed.key, 256);
    EXPECT_EQ(placed.box, (Rect{10, 10, 30, 40}));
    EXPECT_EQ(std::make_pair(placed.x, placed.y), std::make_pair(10, 10));
    table.AddLocation(placed, 110, 10);
    table.AddLocation(placed, 10, 10);  // twice at one place: written once

    Cell cell;
    for (const int dx : {0, 100}) {
        PointList copy = RingOf({256, {{10 + dx, 10}, {30 + dx, 15}, {12 + dx, 40}}, false});
        CPgonNode* node;
        Rect box;
        int count;
        cell.AddPolygonPure(copy, 256, node, box, count);
        copy.Clear();
    }
    int expectedRepeats;
    const std::string expected = WrittenCompact(dir, cell, expectedRepeats);
    int repeats = 0;
    EXPECT_EQ(Written(dir, "table", [&](BIO& out) { repeats = table.Write(out); }), expected);
    EXPECT_EQ(repeats, 1);
}
