/*
 * Builds small libraries by placing instances with Place, then rebuilds the derived hierarchy and
 * checks it. The checks cover parent counts, levels, roots and topological order, cell-name
 * suffixes, and bounding-box recalculation. Each test that places instances ends by calling
 * RemoveLayers on every cell.
 */
#include <gtest/gtest.h>

#include <vector>

#include "db/Library.h"
#include "support/LibraryTestSupport.h"

namespace {

// Derives the hierarchy, the topological order from cell 0 and the roots, in that order; each test
// calls it before reading those fields.
void Rebuild(Library& lib)
{
    lib.CreateHCells();
    lib.TopologicalSort(0);
    lib.SetRoots();
}

}  // namespace

TEST(Hierarchy, ParentsLevelsAndRoots)
{
    Library lib;
    for (const char* name : {"A", "B", "C", "D", "E", "F", "G", "H"}) lib.CreateCell(name);
    for (Cell* c : lib.cells) c->bbox = Rect{0, 0, 10, 10};
    // 7 and 3 are roots; 3 places 5 twice, 7 places an array of 2 x 3 of 5.
    Place(lib, 3, new SRef(5, Trans(0, 0)));
    Place(lib, 3, new SRef(5, Trans(50, 0)));
    Place(lib, 7, new ARef(5, Trans(0, 0), 2, 3, 20, 20));
    // 7 -> 1 -> 2 -> 4 and 7 -> 4 directly: 4 ends on level 3.
    Place(lib, 7, new SRef(1, Trans(0, 0)));
    Place(lib, 1, new SRef(2, Trans(0, 0)));
    Place(lib, 2, new SRef(4, Trans(0, 0)));
    Place(lib, 7, new SRef(4, Trans(0, 0)));
    // 0 and 6 form a cycle: left out of the order.
    Place(lib, 0, new SRef(6, Trans(0, 0)));
    Place(lib, 6, new SRef(0, Trans(0, 0)));
    Rebuild(lib);
    // Parents map a parent to its placement count: cell 3 places 5 twice, and 7 places a 2 x 3
    // array, counted as 6.
    EXPECT_EQ(lib.hierarchy[5].parents, (std::map<int, int>{{3, 2}, {7, 6}}));
    EXPECT_EQ(lib.roots, (std::vector<int>{3, 7}));
    // The level follows the longest path, 7 -> 1 -> 2 -> 4, so the direct placement 7 -> 4 does
    // not lower it.
    EXPECT_EQ(lib.hierarchy[4].level, 3);
    EXPECT_EQ(lib.maximumLevel, 3);
    EXPECT_EQ(std::count(lib.topologicalOrder.begin(), lib.topologicalOrder.end(), 0), 0);
    EXPECT_EQ(std::count(lib.topologicalOrder.begin(), lib.topologicalOrder.end(), 6), 0);
    // Eight cells minus the two in the cycle leaves 6 in the order.
    EXPECT_EQ(lib.topologicalOrder.size(), 6u);
    for (Cell* c : lib.cells) c->RemoveLayers();
}

TEST(Hierarchy, CellNameSuffixes)
{
    Library lib;
    std::string name;
    // Returns the number it appended; the base, an underscore, the tag and the number form the
    // name.
    EXPECT_EQ(lib.AddCellNameSuffix("BIG", "ich", 1, name), 1);
    EXPECT_EQ(name, "BIG_ich1");
    lib.CreateCell("BIG_ich1");
    // BIG_ich1 is taken, so the count moves on to 2.
    EXPECT_EQ(lib.AddCellNameSuffix("BIG", "ich", 1, name), 2);
    EXPECT_EQ(name, "BIG_ich2");
    // A base already ending in an underscore gets no second one.
    EXPECT_EQ(lib.AddCellNameSuffix("BIG_", "ich", 1, name), 2);
    EXPECT_EQ(name, "BIG_ich2");
    lib.CreateCell("BIG_ich9");
    // Starting at 9, which is taken, yields 10.
    EXPECT_EQ(lib.AddCellNameSuffix("BIG", "ich", 9, name), 10);
    EXPECT_EQ(name, "BIG_ich10");
}

TEST(Hierarchy, RecalculateBboxGrowsAncestorsOnce)
{
    Library lib;
    lib.CreateCell("TOP");
    lib.CreateCell("MID");
    lib.CreateCell("LEAF");
    lib.cells[2]->bbox = Rect{0, 0, 10, 10};
    lib.cells[1]->bbox = Rect{0, 0, 10, 10};
    lib.cells[0]->bbox = Rect{0, 0, 10, 10};
    Place(lib, 1, new SRef(2, Trans(0, 0)));
    Place(lib, 0, new SRef(1, Trans(0, 0)));
    Rebuild(lib);
    // Nothing has moved yet, so no box changes and it returns 0.
    EXPECT_EQ(lib.RecalculateBbox(), 0);
    // Move the leaf's instance away from its parent's box.
    DSTNode* item = lib.cells[1]->layers.at(kInstanceLayerKey).tree.Begin();
    static_cast<SRef*>(item->payload)->x = 100;
    // The leaf, 10 wide, now sits at x 100, so MID's box becomes 0..110 and TOP grows the same way
    // through its MID instance.
    EXPECT_EQ(lib.RecalculateBbox(), 1);
    EXPECT_EQ(lib.cells[1]->bbox, (Rect{0, 0, 110, 10}));
    EXPECT_EQ(lib.cells[0]->bbox, (Rect{0, 0, 110, 10}));
    // A second pass finds the boxes already settled.
    EXPECT_EQ(lib.RecalculateBbox(), 0);
    // The box computed from MID's contents alone starts at 100, unlike the stored box, which kept
    // its old origin.
    EXPECT_EQ(lib.CalculateBbox(lib.cells[1]), (Rect{100, 0, 110, 10}));

    CPgonNode* node;
    lib.cells[2]->AddPolygonPure(Rect{2, 2, 4, 4}, 256, node);
    const std::set<int> other{512};
    // With a layer set that leaves out 256, the polygon does not count and the box stays invalid;
    // nullptr counts every layer.
    EXPECT_FALSE(lib.cells[2]->CalculateDirectBbox(&other).IsValid());
    EXPECT_EQ(lib.cells[2]->CalculateDirectBbox(nullptr), (Rect{2, 2, 4, 4}));
    for (Cell* c : lib.cells) c->RemoveLayers();
}
