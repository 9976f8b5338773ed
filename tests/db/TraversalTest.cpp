/*
 * Exercises the Traversal walker over small libraries built in memory. Cells get boxes through
 * AddPolygons and placements through Place; Set then fixes the library, start cell, window and an
 * optional set of layer keys, Begin yields the first item, and Next yields the rest until it
 * returns null. The stack grows by one entry per cell level entered, so its size is the depth of
 * the current item. Its last entry names the parent cell, the placement node and the array column
 * and row that led into the current cell.
 */
#include <gtest/gtest.h>

#include <vector>

#include "db/Traversal.h"
#include "support/LibraryTestSupport.h"
#include "support/TestSupport.h"

namespace {

// Adds r to the cell as one rectangular polygon on layer key, the same way for every test.
void Box(Cell* cell, int key, const Rect& r)
{
    PointList ring;
    ring.Insert(r, 0);
    cell->AddPolygons(ring, key, true);
    ring.Clear();
}

// One item seen during a walk: the node, the transform and layer key that Begin or Next reported,
// and the stack size at that moment, which is 1 for the start cell's own geometry.
struct Step {
    DSTNode* item;
    Trans trans;
    int key;
    size_t depth;
};

std::vector<Step> Walk(Library& lib, Cell* start, const Rect& window, const std::set<int>* keys = nullptr)
{
    Traversal t;
    t.Set(&lib, start, window, keys, -1);
    std::vector<Step> steps;
    Trans trans;
    int key = 0;
    // Next is only called while the stack is non-empty, because an empty stack marks the walk as
    // finished; the check after the loop proves the walk unwound completely.
    for (DSTNode* n = t.Begin(trans, key); n; n = t.stack.empty() ? nullptr : t.Next(trans, key))
        steps.push_back({n, trans, key, t.stack.size()});
    EXPECT_TRUE(t.stack.empty());
    return steps;
}

}  // namespace

TEST(Traversal, OwnGeometryFirstThenChildren)
{
    Library lib;
    lib.CreateCell("TOP");
    lib.CreateCell("CHILD");
    Box(lib.cells[1], 256, Rect{0, 0, 5, 5});
    Box(lib.cells[0], 256, Rect{0, 0, 10, 10});
    // The offset (20, 0) and the R90 turn of this placement must show up in the transform that
    // comes with CHILD's box.
    Place(lib, 0, new SRef(1, Trans(20, 0, 1.0f, kR90)));
    Traversal t;
    t.Set(&lib, lib.cells[0], Rect{-100, -100, 100, 100}, nullptr, -1);
    Trans trans;
    int key = 0;
    DSTNode* first = t.Begin(trans, key);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(t.stack.size(), 1u);
    EXPECT_EQ(t.cell, lib.cells[0]);
    EXPECT_EQ(key, 256);
    DSTNode* second = t.Next(trans, key);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(t.stack.size(), 2u);
    EXPECT_EQ(t.cell, lib.cells[1]);
    const TraverseNode& placement = t.stack.back();
    EXPECT_EQ(placement.cell, lib.cells[0]);
    // An SRef is not an array, so its column and row stay at -1.
    EXPECT_EQ(placement.column, -1);
    EXPECT_EQ(placement.row, -1);
    EXPECT_EQ(static_cast<const SRef*>(placement.node->payload)->ChildId(), 1);
    EXPECT_EQ(trans.x, 20);
    EXPECT_EQ(trans.orient, kR90);
    EXPECT_EQ(t.Next(trans, key), nullptr);
    EXPECT_TRUE(t.stack.empty());
}

TEST(Traversal, ArraysAreEnteredOnlyWhereTheyReach)
{
    for (uint8_t orient : {uint8_t(kR0), uint8_t(kR90)}) {
        SCOPED_TRACE(int(orient));
        Library lib;
        lib.CreateCell("TOP");
        lib.CreateCell("CHILD");
        // For R90 the box starts at (0,-4)-(4,0) so that after the turn it covers (0,0)-(4,4), the
        // same as for R0.
        Box(lib.cells[1], 256, orient == kR0 ? Rect{0, 0, 4, 4} : Rect{0, -4, 4, 0});
        Box(lib.cells[0], 512, Rect{-500, -500, -490, -490});
        // A 3 by 2 array with a pitch of 100; TOP's own box lies far outside the window, so only
        // array elements can match.
        Place(lib, 0, new ARef(1, Trans(0, 0, 1.0f, orient), 3, 2, 100, 100));
        // Element (1, 0): offset (100, 0) for even orientations, (0, 100) for odd.
        const Rect window = orient == kR0 ? Rect{101, 1, 103, 3} : Rect{1, 101, 3, 103};
        const std::vector<Step> steps = Walk(lib, lib.cells[0], window);
        Traversal t;
        t.Set(&lib, lib.cells[0], window, nullptr, -1);
        Trans trans;
        int key;
        ASSERT_NE(t.Begin(trans, key), nullptr);
        // Begin lands directly in element (1, 0), the only copy reaching the window; the other
        // five elements are never entered.
        EXPECT_EQ(t.stack.back().column, 1);
        EXPECT_EQ(t.stack.back().row, 0);
        ASSERT_EQ(steps.size(), 1u);
        EXPECT_EQ(steps[0].depth, 2u);
        EXPECT_EQ(steps[0].trans.x, orient == kR0 ? 100 : 0);
        EXPECT_EQ(steps[0].trans.y, orient == kR0 ? 0 : 100);
    }
}

TEST(Traversal, MatchesEveryPlacementAndFilter)
{
    Library lib;
    lib.CreateCell("TOP");
    lib.CreateCell("MID");
    lib.CreateCell("LEAF");
    Box(lib.cells[2], 256, Rect{0, 0, 2, 2});
    Box(lib.cells[2], 512, Rect{0, 0, 1, 1});
    DNode* t = new DNode;
    t->next = nullptr;
    t->data = new Text{1, 1, 256, 0};
    lib.cells[2]->texts.PushBack(t);
    lib.cells[2]->RemoveLayers();
    Box(lib.cells[2], 256, Rect{0, 0, 2, 2});
    Box(lib.cells[2], 512, Rect{0, 0, 1, 1});
    // MID holds a 2 by 3 array of LEAF, six copies, each with boxes on keys 256 and 512.
    Place(lib, 1, new ARef(2, Trans(0, 0), 2, 3, 10, 10));
    Box(lib.cells[1], 256, Rect{0, 0, 50, 1});
    Place(lib, 0, new SRef(1, Trans(0, 0)));
    // TOP places MID twice, the second mirrored and moved to x 100, so every count below MID
    // doubles.
    Place(lib, 0, new SRef(1, Trans(100, 0, 1.0f, kMR0)));
    Box(lib.cells[0], 768, Rect{-5, -5, -1, -1});
    // An instance of an empty cell is passed over.
    lib.CreateCell("EMPTY");
    // A placement of the geometry-free cell 3 put straight into TOP's instance layer; the count
    // below shows it yields no step.
    auto* none = new SRef(3, Trans(7, 7));
    const BoxData item{7, 7, 8, 8, none};
    lib.cells[0]->layers.at(kInstanceLayerKey).tree.Insert(&item);
    const std::vector<Step> all = Walk(lib, lib.cells[0], Rect{-1000, -1000, 1000, 1000});
    // TOP: 1; each MID: 1 + 6 leaves x 2 layers.
    EXPECT_EQ(all.size(), 1u + 2 * (1 + 6 * 2));
    EXPECT_EQ(all.front().key, 768) << "own geometry first";
    size_t deepest = 0;
    for (const Step& s : all) deepest = std::max(deepest, s.depth);
    // Three levels: TOP at depth 1, MID at 2, LEAF at 3.
    EXPECT_EQ(deepest, 3u);
    const std::set<int> only{512};
    const std::vector<Step> filtered = Walk(lib, lib.cells[0], Rect{-1000, -1000, 1000, 1000}, &only);
    EXPECT_EQ(filtered.size(), 2u * 6) << "filters geometry, still descends";
    for (const Step& s : filtered) EXPECT_EQ(s.key, 512);
}

TEST(Traversal, RecursiveReferenceIsRefused)
{
    Library lib;
    lib.CreateCell("A");
    lib.CreateCell("B");
    Box(lib.cells[0], 256, Rect{0, 0, 10, 10});
    Box(lib.cells[1], 256, Rect{0, 0, 10, 10});
    Place(lib, 0, new SRef(1, Trans(1, 1)));
    // A places B and B places A, so a walk from A reaches A again and must stop with an error
    // naming A.
    Place(lib, 1, new SRef(0, Trans(1, 1)));
    ExpectError([&] { Walk(lib, lib.cells[0], Rect{-100, -100, 100, 100}); }, "Recursive reference to cell A", "DB");
}

// Layer inspection finds polygons in walk order: texts and polygons of which
// nothing lies inside the window are passed; the box found is the clipped
// part, placed into the start cell.
TEST(Traversal, FindPolygonSkipsTextsAndPolygonsOutsideTheWindow)
{
    Library lib;
    lib.CreateCell("TOP");
    lib.CreateCell("LEAF");
    // A triangle whose box reaches into the window's corner while the
    // triangle itself stays outside.
    PointList triangle;
    triangle.AddRing({{0, 0}, {20, 0}, {0, 20}});
    triangle.polygons = 1;
    lib.cells[0]->AddPolygons(triangle, 256, false);
    triangle.Clear();
    lib.cells[0]->AddText(16, 16, 256, 0);
    lib.cells[0]->BuildDB();
    Box(lib.cells[1], 256, Rect{0, 0, 30, 4});
    // LEAF's box (0,0)-(30,4) turned by R90 becomes (-4,0)-(0,30), and the offset (10, 10) moves
    // it to (6,10)-(10,40).
    Place(lib, 0, new SRef(1, Trans(10, 10, 1.0f, kR90)));
    Traversal t;
    t.Set(&lib, lib.cells[0], Rect{5, 15, 100, 100}, nullptr, -1);
    Rect box;
    // The true argument starts a new walk; TOP's triangle and text are passed over before the leaf
    // box is found.
    ASSERT_TRUE(t.FindPolygon(true, box));
    // The leaf's box turned by 90 degrees and moved: (6, 10)-(10, 40), then
    // clipped by the window in the leaf's coordinates.
    EXPECT_EQ(box, (Rect{6, 15, 10, 40}));
    EXPECT_EQ(t.stack.size(), 2u);
    // False continues from where the last call stopped; nothing is left, and the walk unwinds its
    // stack.
    EXPECT_FALSE(t.FindPolygon(false, box));
    EXPECT_TRUE(t.stack.empty());
}
