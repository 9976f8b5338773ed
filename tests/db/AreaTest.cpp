/*
 * Tests area queries over a cell hierarchy. Library::Flatten gathers every polygon reachable from
 * a cell inside an area into per-layer point lists, applying each placement's transform. MarkCells
 * records, for each child, the part of its box that an area reaches. GetDirectLayers clips a
 * cell's own layers. ARef::ElementRange works out which array elements an area touches. The
 * helpers build libraries in memory, then size lib.hierarchy to the cell count before any query.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <vector>

#include "db/Library.h"
#include "foundation/Error.h"
#include "gds/GDSIn.h"
#include "gds/GdsBytes.h"
#include "support/LibraryTestSupport.h"
#include "support/TestSupport.h"

namespace {

void AddRing(Cell* cell, int key, std::vector<Point> points)
{
    PointList ring;
    ring.AddRing(points);
    // The list is marked as holding one ring before it goes to the cell. The temporary list is
    // cleared afterwards.
    ring.polygons = 1;
    cell->AddPolygons(ring, key, false);
    ring.Clear();
}

// TOP: a box on layer 1 and placements of CHILD (a triangle on layer 1, a box
// on layer 2): plain, mirrored and a 2 x 2 array.
struct Hierarchy {
    Library lib;
    std::vector<const SRef*> placements;

    // Cells are indexed in creation order, so TOP is 0 and CHILD is 1. Key 256 is layer 1 and key
    // 512 is layer 2.
    Hierarchy()
    {
        lib.CreateCell("TOP");
        lib.CreateCell("CHILD");
        Cell* child = lib.cells[1];
        AddRing(child, 256, {{0, 0}, {10, 0}, {0, 6}});
        AddRing(child, 512, {{0, 0}, {4, 0}, {4, 4}, {0, 4}});
        AddRing(lib.cells[0], 256, {{-50, -50}, {-40, -50}, {-40, -40}, {-50, -40}});
        Place(lib, 0, new SRef(1, Trans(100, 0)));
        Place(lib, 0, new SRef(1, Trans(0, 100, 1.0f, kMR180)));
        Place(lib, 0, new ARef(1, Trans(200, 200, 1.0f, kR90), 2, 2, 30, 40));
        lib.hierarchy.resize(lib.cells.size());
    }
};

// The child's rings placed by t, counter-clockwise, as canonical text lines.
std::vector<std::string> Placed(const Cell* child, int key, const Trans& t)
{
    PointList rings;
    // Each stored polygon can sit at several locations, and each location is expanded into its own
    // ring.
    for (const CPgonNode* s = child->compact.at(key).head; s; s = s->next)
        for (const LocNode* l = s->locations.head; l; l = l->next) {
            PointList one;
            s->polygon->Convert(one);
            for (PointNode* v = one.head; v; v = v->next) {
                // The location offset is added before the placement transform is applied, which
                // matches how the child's vertices appear in the parent.
                int x = v->x + l->x, y = v->y + l->y;
                t.Apply(x, y);
                v->x = x;
                v->y = y;
            }
            one.Legalize();
            rings.Append(one);
        }
    std::vector<std::string> lines;
    std::string text = rings.Text();
    rings.Clear();
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::vector<std::string> Lines(const PointList& list)
{
    std::vector<std::string> lines;
    const std::string text = list.Text();
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

}  // namespace

TEST(Flatten, EveryPlacementTransformed)
{
    Hierarchy h;
    LayerList out;
    // An empty layer set asks for every layer, and Trans() places TOP as it is.
    h.lib.Flatten(h.lib.cells[0], Rect{-1000, -1000, 1000, 1000}, Trans(), {}, out, 1);
    const Cell* child = h.lib.cells[1];
    std::vector<std::string> want = {"(-50,-50) (-40,-50) (-40,-40) (-50,-40)"};
    std::vector<Trans> elements = {Trans(100, 0), Trans(0, 100, 1.0f, kMR180)};
    const ARef array(1, Trans(200, 200, 1.0f, kR90), 2, 2, 30, 40);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) elements.push_back(array.Element(i, j));
    for (const Trans& e : elements)
        for (const std::string& line : Placed(child, 256, e)) want.push_back(line);
    // Flatten's output is compared line by line with a sorted list, so its rings come out in
    // sorted text order.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Lines(out[256]), want);
    // Layer 2 has one box per placement: plain, mirrored and four array elements, 6 in all.
    EXPECT_EQ(out[512].polygons, 6);
    for (PointNode* n = out[256].head; n; n = n->next)
        if (!(n->flags & kVisited)) {
            EXPECT_GT(PointList::GetAreaDouble(n), 0) << "mirrored placements stay counter-clockwise";
            PointList::IsInverted(n);
        }
    out.ClearAll();

    // Only layer 2, and an area that clips: a box gives exactly its part.
    LayerList part;
    h.lib.Flatten(h.lib.cells[0], Rect{102, 1, 110, 3}, Trans(), {512}, part, 1);
    EXPECT_EQ(part.size(), 1u);
    // The plain placement puts the 4 x 4 box at 100..104, 0..4. Clipping it to 102..110, 1..3
    // leaves 102..104, 1..3.
    EXPECT_EQ(part[512].Text(), "(102,1) (104,1) (104,3) (102,3)\n");
    part.ClearAll();

    // An area touching the box only at its edge yields nothing.
    LayerList touch;
    // This area starts at x = 104, exactly on the box's right edge.
    h.lib.Flatten(h.lib.cells[0], Rect{104, 0, 110, 4}, Trans(), {512}, touch, 1);
    EXPECT_EQ(touch[512].head, nullptr);
    touch.ClearAll();
}

// Regression: copies moved by transformed deltas drifted under magnification.
TEST(Flatten, ManyLocationsAtHalfMagnification)
{
    Library lib;
    lib.CreateCell("TOP");
    lib.CreateCell("ROW");
    Cell* row = lib.cells[1];
    PointList ring;
    // There are 1000 triangles spaced 7 apart along x, all in one cell on one layer.
    for (int k = 0; k < 1000; ++k) ring.AddRing({{k * 7 + 1, 3}, {k * 7 + 4, 3}, {k * 7 + 1, 8}});
    ring.polygons = 1000;
    row->AddPolygons(ring, 256, false);
    ring.Clear();
    const Trans half(11, -3, 0.5f, kR0);
    Place(lib, 0, new SRef(1, half));
    AddRing(lib.cells[0], 768, {{0, 0}, {1, 0}, {1, 1}});
    lib.hierarchy.resize(2);
    LayerList out;
    lib.Flatten(lib.cells[0], Rect{-100000, -100000, 100000, 100000}, Trans(), {}, out, 1);
    // Every vertex within a unit of its own transformed position.
    std::vector<Point> exact;
    for (int k = 0; k < 1000; ++k)
        for (Point p : {Point{k * 7 + 1, 3}, Point{k * 7 + 4, 3}, Point{k * 7 + 1, 8}}) {
            half.Apply(p.x, p.y);
            exact.push_back(p);
        }
    EXPECT_EQ(out[256].count, 3000);
    for (PointNode* n = out[256].head; n; n = n->next) {
        bool near = false;
        // A tolerance of one unit allows for rounding when odd coordinates are halved.
        for (const Point& p : exact) near = near || (std::abs(p.x - n->x) <= 1 && std::abs(p.y - n->y) <= 1);
        ASSERT_TRUE(near) << n->x << "," << n->y;
    }
    out.ClearAll();
}

TEST(Area, CyclesAreRefused)
{
    // Length 1 is A placing itself, and length 2 is A placing B, which places A. Both are reported
    // against A under the "DB" domain.
    for (int cycleLength : {1, 2}) {
        SCOPED_TRACE(cycleLength);
        Library lib;
        lib.CreateCell("A");
        lib.CreateCell("B");
        for (Cell* c : lib.cells) AddRing(c, 256, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
        if (cycleLength == 1) {
            Place(lib, 0, new SRef(0, Trans(5, 5)));
        } else {
            Place(lib, 0, new SRef(1, Trans(5, 5)));
            Place(lib, 1, new SRef(0, Trans(5, 5)));
        }
        lib.hierarchy.resize(2);
        LayerList out;
        ExpectError(
            [&] {
                lib.Flatten(lib.cells[0], Rect{-100, -100, 100, 100}, Trans(), {}, out, 1);
            },
            "Recursive reference to cell A", "DB");
        out.ClearAll();
        // MarkCells walks the hierarchy too, and it refuses the same cycle.
        ExpectError([&] { lib.MarkCells(0, Rect{-100, -100, 100, 100}); }, "Recursive reference to cell A", "DB");
    }
}

TEST(Area, MarkCells)
{
    Hierarchy h;
    // Reaches only the plain placement of the child.
    h.lib.MarkCells(0, Rect{101, 1, 103, 2});
    EXPECT_TRUE(h.lib.cells[1]->flags & Cell::kMarked);
    // The area 101..103, 1..2 minus the placement offset (100, 0) gives 1..3, 1..2 in the child's
    // own coordinates.
    EXPECT_EQ(h.lib.hierarchy[1].marked, (Rect{1, 1, 3, 2}));
    h.lib.MarkCells(0, Rect{101, 1, 108, 2});
    EXPECT_EQ(h.lib.hierarchy[1].marked, (Rect{1, 1, 8, 2})) << "a larger area encloses both";

    // The array: two elements in the area mark the child's whole box.
    for (Cell* c : h.lib.cells) c->flags &= uint16_t(~Cell::kMarked);
    h.lib.MarkCells(0, Rect{150, 150, 300, 300});
    EXPECT_EQ(h.lib.hierarchy[1].marked, h.lib.cells[1]->bbox);
}

TEST(Area, DirectLayers)
{
    Hierarchy h;
    Cell* child = h.lib.cells[1];
    AddRing(child, 300 * 256, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});  // above 255: never collected
    // The cell's search structure is rebuilt before the query, so it includes the new ring.
    child->BuildDB();
    LayerList out;
    child->GetDirectLayers(Rect{-1, -1, 3, 3}, {}, out, 0, 1);
    EXPECT_EQ(out.size(), 2u);
    // The 4 x 4 box clipped to -1..3 gives 0..3.
    EXPECT_EQ(out[512].Text(), "(0,0) (3,0) (3,3) (0,3)\n");
    // The key 300 * 256 = 76800 masked to 16 bits is 11264, and no entry exists under it.
    EXPECT_EQ(out.count(300 * 256 & 0xffff), 0u);
    out.ClearAll();
}

// The elements of an array that reach an area are worked out, not tried one
// by one: the same as trying every element, for every orientation, steps of
// both signs and none, and areas inside, across and beside the array.
TEST(ArrayElements, RangeIsWhatTryingEveryElementFinds)
{
    std::mt19937 rng(11);
    auto pick = [&](int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); };
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE(round);
        const int steps[] = {0, pick(1, 40), -pick(1, 40), pick(100, 300)};
        // Magnification 1 or 2, all 8 orientations, 1 to 9 columns and rows, and steps that are
        // zero, negative, small or wide.
        const ARef array(1, Trans(pick(-200, 200), pick(-200, 200), pick(1, 2), uint8_t(pick(0, 7))),
                         int16_t(pick(1, 9)), int16_t(pick(1, 9)), steps[rng() % 4], steps[rng() % 4]);
        const Rect child{pick(-20, 0), pick(-20, 0), pick(1, 30), pick(1, 30)};
        const int ax = pick(-600, 600), ay = pick(-600, 600);
        const Rect area{ax, ay, ax + pick(1, 400), ay + pick(1, 400)};
        // If ElementRange returns false, the preset empty ranges add nothing, so ranged stays
        // empty.
        int c0 = 0, c1 = -1, r0 = 0, r1 = -1;
        std::set<std::pair<int, int>> tried;
        for (int i = 0; i < array.columns; ++i)
            for (int j = 0; j < array.rows; ++j) {
                Rect box = child;
                array.Element(i, j).Apply(box);
                // Brute force: transform the child's box for every element and keep those that
                // overlap the area.
                if (box.Overlaps(area)) tried.insert({i, j});
            }
        std::set<std::pair<int, int>> ranged;
        if (array.ElementRange(child, area, c0, c1, r0, r1))
            for (int i = c0; i <= c1; ++i)
                for (int j = r0; j <= r1; ++j) ranged.insert({i, j});
        ASSERT_EQ(ranged, tried);
    }
}

// A file's array whose steps are zero puts every element at one place: it
// is stored as one element, counted with the duplicates.
TEST(ArrayElements, CoincidentElementsAreOne)
{
    TempDir dir;
    Gds g;
    g.Begin().Structure("A").Box(1, 0, 0, 10, 10).EndStr();
    // The first array has 32767 x 30000 elements that all sit at the origin. The second has 3
    // columns spread over 30 units but 20000 rows with no row step, so its rows coincide.
    g.Structure("TOP").Aref("A", 32767, 30000, {0, 0, 0, 0, 0, 0}).Aref("A", 3, 20000, {0, 100, 30, 100, 0, 100});
    g.EndStr().End();
    WriteWholeFile(dir.File("in.gds"), g.bytes);
    const std::string log = Logged([&] { delete GDSIn::Convert(dir.File("in.gds"), dir.File("lib")); });
    auto lib = Reopen(dir.File("lib"));
    const std::vector<ARef> placements = Placements(*lib, "TOP");
    ASSERT_EQ(placements.size(), 2u);
    EXPECT_EQ(placements[0].columns * placements[0].rows + placements[1].columns * placements[1].rows, 1 + 3)
        << "one element, and a row of three";
    // The duplicates are all but one element of the first array, plus 3 * 20000 - 3 from the
    // second. That totals 983,069,996, which still fits in an int.
    EXPECT_NE(log.find("(" + std::to_string(32767 * 30000 - 1 + 3 * 20000 - 3) + " duplicates)"), std::string::npos)
        << log;
    // The three 10-wide boxes of the second array touch, so together they appear as one rectangle
    // 30 wide.
    EXPECT_EQ(Covered(*lib, "TOP"), "256:\n(0,0) (10,0) (10,10) (0,10)\n(0,100) (30,100) (30,110) (0,110)\n");
}
