/*
 * Unit tests for instance boxes and ordering, for adding shapes to a Cell's compact storage and
 * geometry index, for removing shapes that reach into an area, and for clearing a cell's layers.
 * Library tests cover cell names, text strings and LayerList merging. Ring builds a one-polygon
 * PointList from points, and ExpectIndexMatches compares the index against compact storage after
 * each change.
 */
#include <gtest/gtest.h>

#include <set>

#include "db/Cell.h"
#include "db/Instance.h"
#include "db/Library.h"
#include "geometry/PointList.h"

namespace {

PointList Ring(std::initializer_list<Point> points)
{
    PointList list;
    list.AddRing(std::vector<Point>(points));
    list.polygons = 1;
    return list;
}

// Every location of the key's compact layer is indexed exactly once, and
// nothing else is.
void ExpectIndexMatches(Cell& cell, int key)
{
    // Multisets, so a location indexed twice or left out shows as a mismatch.
    std::multiset<const void*> indexed, stored;
    auto it = cell.layers.find(key);
    ASSERT_NE(it, cell.layers.end());
    for (DSTNode* n = it->second.tree.Begin(); n; n = n->Next())
        if (n->IsData() && !Layer::IsText(n)) indexed.insert(static_cast<const void*>(n->payload));
    for (CPgonNode* s = cell.compact[key].head; s; s = s->next)
        for (LocNode* l = s->locations.head; l; l = l->next) stored.insert(l);
    EXPECT_EQ(indexed, stored);
}

}  // namespace

TEST(Instances, BoxesAndOrder)
{
    const ARef array(7, Trans(0, 0, 1.0f, kR90), 3, 2, 10, 20);
    // R90 turns the 0..5 child box into x -5..0, y 0..5; rows then run 1 * 10 along x and columns
    // 2 * 20 along y, giving {-5,0,10,45}.
    EXPECT_EQ(array.GetBbox(Rect{0, 0, 5, 5}), (Rect{-5, 0, 10, 45}));
    const SRef single(7, Trans(100, 0, 1.0f, kR0));
    EXPECT_EQ(single.GetBbox(Rect{0, 0, 5, 5}), (Rect{100, 0, 105, 5}));

    const SRef magnified(7, Trans(100, 0, 2.0f, kR0));
    // A result of 0 means the two compare equal.
    EXPECT_EQ(single != magnified, 0) << "magnification takes no part";
    const ARef sameCell(7, Trans(100, 0, 1.0f, kR0), 2, 2, 5, 5);
    EXPECT_EQ(sameCell != single, -1) << "an array sorts first";
    EXPECT_EQ(single != sameCell, 1);
    const ARef wider(7, Trans(100, 0, 1.0f, kR0), 3, 2, 5, 5);
    EXPECT_EQ(sameCell != wider, -1);
    EXPECT_EQ(array.ChildId(), 7);
    // Element placement follows the orientation's parity.
    const Trans last = array.Element(2, 1);
    EXPECT_EQ(last.x, 10);
    EXPECT_EQ(last.y, 40);
}

TEST(Cell, AddingShapes)
{
    Cell cell;
    CPgonNode* node;
    // A rectangle is stored as a square-header shape located at its lower-left corner (10,20).
    cell.AddPolygonPure(Rect{10, 20, 40, 50}, 5, node);
    EXPECT_EQ(node->polygon->header, DBPolygon::kSquareHeader);
    EXPECT_EQ(node->locations.count, 1);
    EXPECT_EQ(int(node->locations.head->x), 10);
    EXPECT_EQ(int(node->locations.head->y), 20);
    EXPECT_EQ(cell.bbox, (Rect{10, 20, 40, 50}));

    PointList a = Ring({{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}});
    PointList b = Ring({{100, 100}, {110, 100}, {110, 105}, {105, 105}, {105, 110}, {100, 110}});
    cell.AddPolygonCompressed(a, 7);
    // The same outline at another position reuses the stored shape; the returned node is the new
    // location.
    LocNode* second = cell.AddPolygonCompressed(b, 7);
    ASSERT_EQ(cell.compact[7].count, 1) << "one shape";
    EXPECT_EQ(cell.compact[7].head->locations.count, 2);
    EXPECT_EQ(int(second->x), 100);

    PointList tri = Ring({{0, 0}, {0, 10}, {7, 3}});  // clockwise: legalized first
    Rect box;
    int count;
    EXPECT_EQ(cell.AddPolygonPure(tri, 9, node, box, count), 2);
    EXPECT_EQ(box, (Rect{0, 0, 7, 10}));
    EXPECT_EQ(count, 1);
    for (PointList* l : {&a, &b, &tri}) l->Clear();
    cell.RemoveLayers();
}

TEST(Cell, AddPolygonsKeepsTheIndexExact)
{
    Cell cell;
    cell.bbox = Rect{0, 0, 100, 100};
    PointList first;
    first.Insert(Rect{0, 0, 10, 10}, 0);
    first.Insert(Rect{20, 0, 30, 10}, 0);
    // The returned 1 here and 2 below differ by whether the cell's box had to grow.
    EXPECT_EQ(cell.AddPolygons(first, 3, true), 1);
    ExpectIndexMatches(cell, 3);
    // The same box again (a duplicate location the merge drops) and one
    // beyond the box.
    PointList more;
    more.Insert(Rect{20, 0, 30, 10}, 0);
    more.Insert(Rect{200, 0, 210, 10}, 0);
    EXPECT_EQ(cell.AddPolygons(more, 3, false), 2) << "indexed anyway, and the box grew";
    ExpectIndexMatches(cell, 3);
    // Locations (0,0), (20,0) and (200,0); the repeated (20,0) was dropped.
    EXPECT_EQ(cell.compact[3].head->locations.count, 3);
    EXPECT_EQ(cell.bbox, (Rect{0, 0, 210, 100}));
    EXPECT_TRUE(cell.flags & Cell::kModified);
    PointList none;
    // An empty list adds nothing and returns 1.
    EXPECT_EQ(cell.AddPolygons(none, 3, true), 1);
    first.Clear();
    more.Clear();
}

TEST(Layer, RemoveTakesOutWhatReachesIntoTheArea)
{
    Cell cell;
    cell.bbox = Rect{-100, -100, 100, 100};
    PointList rings;
    rings.Insert(Rect{0, 0, 10, 10}, 0);
    rings.Insert(Rect{50, 0, 60, 10}, 0);
    rings.Insert(Rect{80, 0, 90, 10}, 0);
    // A triangle whose box corner reaches the area while the triangle does not.
    rings.AddRing({{20, 20}, {40, 20}, {20, 40}});
    ++rings.polygons;
    cell.AddPolygons(rings, 1, true);
    Layer& layer = cell.layers.at(1);

    PointList out;
    // The area 35..45 lies in the triangle's box 20..40, but 35 + 35 = 70 exceeds the hypotenuse
    // bound x + y <= 60.
    EXPECT_EQ(layer.Remove(Rect{35, 35, 45, 45}, cell.compact[1], out, 0), 0) << "only the box corner is inside";
    EXPECT_EQ(out.count, 0);

    // Take out only the location appended last of the three boxes' shape.
    EXPECT_EQ(layer.Remove(Rect{85, 5, 95, 15}, cell.compact[1], out, 1), 1);
    EXPECT_EQ(out.Text(), "(80,0) (90,0) (90,10) (80,10)\n");
    EXPECT_EQ(int(out.head->flags), kOperandB);
    const CPgonNode* boxes = cell.compact[1].head;
    EXPECT_EQ(boxes->locations.count, 2);
    ExpectIndexMatches(cell, 1);
    int found = 0;
    for (DSTNode* n = layer.tree.Begin(Rect{-1, -1, 61, 11}); n; n = n->Next(Rect{-1, -1, 61, 11})) ++found;
    EXPECT_EQ(found, 2) << "the other two are still indexed";

    // The triangle, reached for real: decoded and removed with its shape.
    out.Clear();
    // 21..25 is inside the triangle (25 + 25 = 50 <= 60); its whole shape goes, leaving only the
    // boxes' shape.
    EXPECT_EQ(layer.Remove(Rect{21, 21, 25, 25}, cell.compact[1], out, 0), 1);
    EXPECT_EQ(out.Text(), "(20,20) (40,20) (20,40)\n");
    EXPECT_EQ(cell.compact[1].count, 1);
    ExpectIndexMatches(cell, 1);
    out.Clear();
    rings.Clear();
}

TEST(Cell, RemoveLayersKeepsTheSummary)
{
    Cell cell;
    cell.flags = Cell::kModified;
    cell.dataFile = 2;
    cell.dataOffset = 100;
    cell.instanceOffset = 140;
    cell.endOffset = 180;
    CPgonNode* node;
    cell.AddPolygonPure(Rect{0, 0, 5, 5}, 1, node);
    DNode* t = new DNode;
    t->next = nullptr;
    t->data = new Text{1, 2, 3, 0};
    cell.texts.PushBack(t);
    cell.BuildDB();
    auto* instance = new SRef(0, Trans(0, 0));
    const BoxData box{0, 0, 5, 5, instance};
    cell.InstanceLayer().tree.Insert(&box);
    // One shape layer, plus the text and instance layers.
    EXPECT_EQ(cell.layers.size(), 3u);

    cell.RemoveLayers();
    EXPECT_TRUE(cell.layers.empty());
    EXPECT_TRUE(cell.compact.empty());
    EXPECT_EQ(cell.texts.head, nullptr);
    // The box, flags and record location survive, so the cell can be read again from where it was
    // stored.
    EXPECT_EQ(cell.bbox, (Rect{0, 0, 5, 5}));
    EXPECT_EQ(cell.flags, Cell::kModified);
    EXPECT_EQ(cell.dataFile, 2);
    EXPECT_EQ(cell.dataOffset, 100);
    EXPECT_EQ(cell.instanceOffset, 140);
    EXPECT_EQ(cell.endOffset, 180);
}

TEST(Library, CellsTextsAndLayerLists)
{
    Library library("lib.db");
    EXPECT_EQ(library.CreateCell("TOP"), 0);
    EXPECT_EQ(library.CreateCell("A"), 1);
    // A repeated name gets a new id, but lookup by name returns the first.
    EXPECT_EQ(library.CreateCell("TOP"), 2);
    EXPECT_EQ(library.CellId("TOP"), 0) << "a name already present keeps its id";
    EXPECT_EQ(library.cells[2]->name, library.cells[0]->name);
    EXPECT_EQ(library.CellId("none"), -1);
    EXPECT_EQ(library.dbuPerNanometre, 1.0);

    EXPECT_EQ(library.TextIndex("VDD"), 0);
    EXPECT_EQ(library.TextIndex("GND"), 1);
    EXPECT_EQ(library.TextIndex("VDD"), 0);
    EXPECT_TRUE(library.flags & Library::kTextsModified);
    EXPECT_EQ(library.TextOf(1), "GND");
    // An index outside the strings gives an empty string.
    EXPECT_EQ(library.TextOf(7), "");

    LayerList a, b;
    a[1].Insert(Rect{0, 0, 1, 1}, 0);
    b[1].Insert(Rect{2, 2, 3, 3}, 0);
    b[2].Insert(Rect{4, 4, 5, 5}, 0);
    // Merge moves b's lists into a, leaving b empty: a[1] gets two polygons, a[2] the four points
    // of one rectangle.
    a.Merge(b);
    EXPECT_EQ(a[1].polygons, 2);
    EXPECT_EQ(a[2].count, 4);
    EXPECT_EQ(b[1].head, nullptr);
    a.ClearAll();
    b.ClearAll();
}
