#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands/Edit.h"
#include "db/Library.h"
#include "db/Traversal.h"
#include "foundation/Error.h"
#include "gds/GDSIn.h"
#include "gds/GDSOut.h"
#include "gds/GdsBytes.h"
#include "oasis/OASISOut.h"
#include "support/LibraryTestSupport.h"
#include "support/TestSupport.h"

namespace {

// LEAF (two boxes) turned by 90 degrees in MID, MID at (1000, 0) in TOP:
// LEAF's first box lies at (1080, 0)-(1100, 10) in TOP.
std::string ThreeLevels(TempDir& dir)
{
    Gds g;
    g.Begin().Structure("LEAF").Box(1, 0, 0, 10, 20).Box(1, 50, 50, 60, 60).EndStr();
    g.Structure("OTHER").Box(2, 0, 0, 400, 400).EndStr();
    g.Structure("MID").Sref("LEAF", 100, 0, false, 90).EndStr();
    g.Structure("TOP").Sref("MID", 1000, 0).Box(3, 0, 0, 1, 1).EndStr().End();
    WriteWholeFile(dir.File("in.gds"), g.bytes);
    Logged([&] { delete GDSIn::Convert(dir.File("in.gds"), dir.File("lib")); });
    return dir.File("lib");
}

Cell* CellOf(Library& lib, const std::string& name)
{
    return lib.cells[size_t(lib.CellId(name))];
}

// The walk set up as a double-click at p sets it up.
void PickAt(Traversal& walk, Library& lib, Point p)
{
    walk.stack.clear();
    walk.Set(&lib, CellOf(lib, "TOP"), Rect{p.x - 1, p.y - 1, p.x + 1, p.y + 1}, nullptr, -1);
}

// The placement entry of the walk's stack that places the named cell.
std::list<TraverseNode>::iterator EntryPlacing(Traversal& walk, Library& lib, const std::string& name)
{
    for (auto it = walk.stack.begin(); it != walk.stack.end(); ++it)
        if (it->layer->first == kInstanceLayerKey &&
            static_cast<const SRef*>(it->node->payload)->ChildId() == lib.CellId(name))
            return it;
    return walk.stack.end();
}

}  // namespace

// A double-click selects what lies under the pointer, at any depth, in the
// opened cell's coordinates; the selection is found again after other
// edits moved the tree's nodes, and is gone when its element is.
TEST(EditCommands, SelectionUnderThePointerSurvivesNodeMoves)
{
    TempDir dir;
    auto lib = Reopen(ThreeLevels(dir));
    Traversal walk;
    PointList ring;
    int key = 0;
    bool text = true;
    PickAt(walk, *lib, {1090, 5});
    ASSERT_TRUE(Edit::FindElement(walk, true, ring, key, text));
    EXPECT_FALSE(text);
    EXPECT_EQ(key, 256);
    EXPECT_EQ(ring.GetBbox(), (Rect{1080, 0, 1100, 10}));
    EXPECT_EQ(walk.stack.front().cell, CellOf(*lib, "LEAF"));
    walk.Remember();

    // Deleting TOP's own box moves nodes under the selection.
    Traversal other;
    PickAt(other, *lib, {0, 0});
    other.window = Rect{0, 0, 1, 1};
    PointList boxRing;
    ASSERT_TRUE(Edit::FindElement(other, true, boxRing, key, text));
    boxRing.Clear();
    Edit::Delete(*lib, Edit::Selected(other));
    ASSERT_TRUE(walk.Refind());
    const Edit::Selection s = Edit::Selected(walk);
    EXPECT_EQ(s.holder, CellOf(*lib, "LEAF"));
    EXPECT_EQ((Rect{s.node->x1, s.node->y1, s.node->x2, s.node->y2}), (Rect{0, 0, 10, 20}));

    // The next element under the point: none.
    EXPECT_FALSE(Edit::FindElement(walk, false, ring, key, text));
    EXPECT_EQ(ring.head, nullptr);

    // A text selects its one-unit dot; a selection whose element was
    // deleted is not found again.
    ASSERT_TRUE(Edit::InsertText(*lib, *CellOf(*lib, "LEAF"), 5 * 256, {5, 30}, "T"));
    PickAt(walk, *lib, {1070, 5});  // (5, 30) in LEAF
    ASSERT_TRUE(Edit::FindElement(walk, true, ring, key, text));
    EXPECT_TRUE(text);
    EXPECT_EQ(key, 5 * 256);
    EXPECT_EQ(ring.GetBbox(), Text::Box(1070, 5));
    ring.Clear();
    walk.Remember();
    Traversal same;
    PickAt(same, *lib, {1070, 5});
    ASSERT_TRUE(Edit::FindElement(same, true, ring, key, text));
    ring.Clear();
    Edit::Delete(*lib, Edit::Selected(same));
    PickAt(other, *lib, {1090, 5});  // something else moves nodes too
    ASSERT_TRUE(Edit::FindElement(other, true, ring, key, text));
    ring.Clear();
    Edit::Delete(*lib, Edit::Selected(other));
    EXPECT_FALSE(walk.Refind());
    EXPECT_TRUE(walk.stack.empty());
}

TEST(EditCommands, TextsAreStoredOneLineEach)
{
    TempDir dir;
    const std::string path = ThreeLevels(dir);
    auto lib = Reopen(path);
    Cell* top = CellOf(*lib, "TOP");
    for (const std::string refused : {"", "two\nlines", "cr\rtoo"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(Edit::InsertText(*lib, *top, 256, {0, 0}, refused));
    }
    EXPECT_EQ(lib->flags & Library::kUnsavedMarks, 0u) << "a refused text changes nothing";
    ASSERT_TRUE(Edit::InsertText(*lib, *top, 7 * 256 + 1, {-500, 2000}, "VDD"));
    EXPECT_TRUE(lib->flags & Library::kTextsModified);
    Logged([&] { Edit::Save(*lib); });

    auto back = Reopen(path);
    Cell* saved = CellOf(*back, "TOP");
    EXPECT_TRUE(saved->bbox.Contains(Text::Box(-500, 2000))) << "the cell's box holds the new text";
    Traversal walk;
    PickAt(walk, *back, {-500, 2000});
    PointList ring;
    int key = 0;
    bool text = false;
    ASSERT_TRUE(Edit::FindElement(walk, true, ring, key, text));
    ring.Clear();
    ASSERT_TRUE(text);
    EXPECT_EQ(key, 7 * 256 + 1);
    const Edit::Selection s = Edit::Selected(walk);
    EXPECT_EQ(Edit::TextOf(*back, s), "VDD");
    EXPECT_FALSE(Edit::ReplaceText(*back, s, "a\nb"));
    ASSERT_TRUE(Edit::ReplaceText(*back, s, "GND"));
    Logged([&] { Edit::Save(*back); });
    auto again = Reopen(path);
    PickAt(walk, *again, {-500, 2000});
    ASSERT_TRUE(Edit::FindElement(walk, true, ring, key, text));
    ring.Clear();
    EXPECT_EQ(Edit::TextOf(*again, Edit::Selected(walk)), "GND");
}

TEST(EditCommands, PathsAndCirclesFromDrawnLines)
{
    auto lines = [](std::initializer_list<Point> points) {
        auto list = std::make_unique<PointList>();
        PointNode* last = nullptr;
        for (Point p : points) {
            PointNode* n = list->PushBack(p.x, p.y);
            if (last) PointList::Connect(last, n);
            last = n;
        }
        return list;
    };
    struct PathCase {
        bool extend;
        Rect box;
    } paths[] = {{true, Rect{-5, -5, 105, 105}}, {false, Rect{0, -5, 105, 100}}};
    for (const PathCase& c : paths) {
        auto l = lines({{0, 0}, {50, 0}, {100, 0}, {100, 100}});  // (50, 0) is dropped as collinear
        ASSERT_TRUE(Edit::MakePath(*l, 5, c.extend));
        EXPECT_EQ(l->GetBbox(), c.box);
        EXPECT_EQ(l->count, 6);
        l->Clear();
    }
    auto single = lines({{3, 3}, {3, 3}});
    EXPECT_FALSE(Edit::MakePath(*single, 5, true));
    EXPECT_EQ(single->count, 2) << "lines without length stay as they were";
    single->Clear();

    struct CircleCase {
        int points, inner, start, end;
        int count;  // vertices of the result
    } circles[] = {
        {8, 0, 0, 0, 8},                     // full circle
        {8, 0, 8, 16, 8},                    // indices taken modulo the count
        {8, 0, -8, 0, 8},  {8, 0, 0, 2, 4},  // sector: three points and the centre
        {8, 0, 10, 2, 1},                    // 10 is 2: a sector of one point
        {8, 50, 0, 4, 10},                   // ring sector: five points on each circle
    };
    for (const CircleCase& c : circles) {
        SCOPED_TRACE(testing::Message() << c.points << " " << c.inner << " " << c.start << " " << c.end);
        auto l = lines({{0, 0}, {100, 0}});
        Edit::MakeCircle(*l, c.points, c.inner, c.start, c.end);
        if (c.count > 1) {
            EXPECT_EQ(l->count, c.count);
            EXPECT_EQ(l->GetBbox().x1, 100);
        }
        l->Clear();
    }
    for (const int tooMany : {262145, 400000, INT32_MAX}) {
        auto l = lines({{0, 0}, {100, 0}});
        ExpectError([&] { Edit::MakeCircle(*l, tooMany, 0, 0, 0); }, "Number of points exceeded limit", "DB");
        EXPECT_EQ(l->count, 2) << "refused before anything is built";
        l->Clear();
    }
}

// Instances placed, re-pointed, changed and deleted deep in the hierarchy:
// their parents' boxes follow up to the opened cell, and what is saved
// reopens.
TEST(EditCommands, InstancesDeepInTheHierarchy)
{
    TempDir dir;
    const std::string path = ThreeLevels(dir);
    auto lib = Reopen(path);
    Cell* top = CellOf(*lib, "TOP");
    const int leaf = lib->CellId("LEAF"), other = lib->CellId("OTHER");

    EXPECT_EQ(Edit::InsertInstance(*lib, *CellOf(*lib, "LEAF"), SRef(lib->CellId("TOP"), Trans())),
              Edit::PlaceResult::kRecursive);
    EXPECT_EQ(Edit::InsertInstance(*lib, *CellOf(*lib, "LEAF"), SRef(leaf, Trans())), Edit::PlaceResult::kRecursive);
    const int empty = Edit::CreateCell(*lib, "EMPTY");
    EXPECT_EQ(Edit::InsertInstance(*lib, *top, SRef(empty, Trans())), Edit::PlaceResult::kEmptyCell);
    EXPECT_FALSE(Library::Loaded(CellOf(*lib, "MID"))) << "looking for cycles leaves no half-read cell";

    const ARef array(leaf, Trans(5000, 0), 2, 3, 100, 200);
    ASSERT_EQ(Edit::InsertInstance(*lib, *top, array), Edit::PlaceResult::kDone);
    EXPECT_EQ(top->bbox, (Rect{0, 0, 5160, 460}));

    // Replace LEAF inside MID by OTHER: MID grows, and so does its item in TOP.
    Traversal walk;
    PickAt(walk, *lib, {1090, 5});
    PointList ring;
    int key = 0;
    bool text = false;
    ASSERT_TRUE(Edit::FindElement(walk, true, ring, key, text));
    ring.Clear();
    auto entry = EntryPlacing(walk, *lib, "LEAF");
    ASSERT_NE(entry, walk.stack.end());
    ASSERT_EQ(Edit::ReplaceInstance(*lib, walk.stack, entry, other), Edit::PlaceResult::kDone);
    EXPECT_EQ(CellOf(*lib, "MID")->bbox, (Rect{-300, 0, 100, 400}));
    EXPECT_EQ(top->bbox, (Rect{0, 0, 5160, 460}));
    Rect midItem;
    for (DSTNode* n = top->layers.at(kInstanceLayerKey).tree.Begin(); n; n = n->Next())
        if (n->IsData() && static_cast<const SRef*>(n->payload)->ChildId() == lib->CellId("MID"))
            midItem = Rect{n->x1, n->y1, n->x2, n->y2};
    EXPECT_EQ(midItem, (Rect{700, 0, 1100, 400})) << "the path above is boxed again";
    Logged([&] { Edit::Save(*lib); });

    auto back = Reopen(path);
    EXPECT_EQ(back->cells[size_t(back->CellId("MID"))]->bbox, (Rect{-300, 0, 100, 400}));
    EXPECT_EQ(back->cells[size_t(back->CellId("TOP"))]->bbox, (Rect{0, 0, 5160, 460}));
    const std::vector<ARef> placed = Placements(*back, "TOP");
    ASSERT_EQ(placed.size(), 2u);
    const std::vector<ARef> inMid = Placements(*back, "MID");
    ASSERT_EQ(inMid.size(), 1u);
    EXPECT_EQ(inMid[0].ChildId(), back->CellId("OTHER"));
    EXPECT_EQ(inMid[0].orient, 1);

    // Modify: the single MID placement becomes a 1 x 2 array 1000 apart;
    // an array given a single placement keeps its elements.
    back = Reopen(path);
    PickAt(walk, *back, {1000, 200});
    ASSERT_TRUE(Edit::FindElement(walk, true, ring, key, text));
    ring.Clear();
    entry = EntryPlacing(walk, *back, "MID");
    ASSERT_NE(entry, walk.stack.end());
    Edit::ModifyInstance(*back, walk.stack, entry, ARef(back->CellId("MID"), Trans(1000, 0), 1, 2, 0, 1000));
    walk.stack.clear();
    EXPECT_EQ(back->cells[size_t(back->CellId("TOP"))]->bbox, (Rect{0, 0, 5160, 1400}));
    PickAt(walk, *back, {1000, 1200});
    ASSERT_TRUE(Edit::FindElement(walk, true, ring, key, text));
    ring.Clear();
    entry = EntryPlacing(walk, *back, "MID");
    ASSERT_NE(entry, walk.stack.end());
    Edit::ModifyInstance(*back, walk.stack, entry, SRef(back->CellId("MID"), Trans(2000, 0)));
    walk.stack.clear();
    Logged([&] { Edit::Save(*back); });
    auto modified = Reopen(path);
    std::vector<ARef> mids;
    for (const ARef& p : Placements(*modified, "TOP"))
        if (p.ChildId() == modified->CellId("MID")) mids.push_back(p);
    ASSERT_EQ(mids.size(), 1u);
    EXPECT_TRUE(mids[0].IsArray());
    EXPECT_EQ(mids[0].x, 2000);
    EXPECT_EQ(mids[0].rows, 2);
    EXPECT_EQ(mids[0].yStep, 1000);

    // Delete the LEAF array from TOP: TOP shrinks back once recalculated.
    PickAt(walk, *modified, {5005, 5});
    ASSERT_TRUE(Edit::FindElement(walk, true, ring, key, text));
    ring.Clear();
    entry = EntryPlacing(walk, *modified, "LEAF");
    ASSERT_NE(entry, walk.stack.end());
    Edit::DeleteInstance(*modified, walk.stack, entry);
    walk.stack.clear();
    Logged([&] { Edit::Save(*modified); });
    auto deleted = Reopen(path);
    EXPECT_EQ(Placements(*deleted, "TOP").size(), 1u);
    EXPECT_EQ(deleted->cells[size_t(deleted->CellId("TOP"))]->bbox.x1, 2100);
}

// A deleted cell leaves an empty slot that its instances elsewhere still
// name: every walk treats them as absent, its parent is written without
// them, and the library reopens and exports without the cell.
TEST(EditCommands, DeletedCellIsAbsentEverywhere)
{
    TempDir dir;
    const std::string path = ThreeLevels(dir);
    auto lib = Reopen(path);
    Cell* top = CellOf(*lib, "TOP");
    Edit::DeleteCell(*lib, lib->CellId("LEAF"));
    EXPECT_EQ(lib->CellId("LEAF"), -1);
    EXPECT_TRUE(lib->flags & Library::kNamesModified);

    // Written from MID's stored record, which still names LEAF, and from
    // MID in memory after saving.
    auto exportWithout = [&] {
        for (const char* file : {"out.gds", "out.oas"}) {
            SCOPED_TRACE(file);
            Logged([&] {
                if (std::string(file) == "out.oas") {
                    OASISOut out(dir.File(file), lib.get());
                    out.Save();
                    EXPECT_TRUE(out.Close());
                } else {
                    GDSOut out(dir.File(file), 0);
                    out.Write(lib.get());
                    EXPECT_TRUE(out.Close());
                }
            });
            EXPECT_EQ(ReadWholeFile(dir.File(file)).find("LEAF"), std::string::npos);
        }
    };
    exportWithout();
    Edit::Load(*lib, *CellOf(*lib, "MID"));
    CellOf(*lib, "MID")->flags |= Cell::kModified;
    lib->flags |= Library::kCellDataModified;
    Traversal walk;
    PickAt(walk, *lib, {1090, 5});
    PointList ring;
    int key = 0;
    bool text = false;
    EXPECT_FALSE(Edit::FindElement(walk, true, ring, key, text));
    EXPECT_EQ(Flat(*lib, "TOP"), "768:\n(0,0) (1,0) (1,1) (0,1)\n");
    Logged([&] { Edit::Recalculate(*lib); });
    EXPECT_EQ(top->bbox, (Rect{0, 0, 1100, 60})) << "only modified cells are boxed again";
    Logged([&] { Edit::Save(*lib); });
    auto back = Reopen(path);
    EXPECT_EQ(back->CellId("LEAF"), -1);
    EXPECT_FALSE(CellOf(*back, "MID")->bbox.IsValid()) << "MID held nothing but LEAF";
    EXPECT_EQ(Flat(*back, "TOP"), "768:\n(0,0) (1,0) (1,1) (0,1)\n");
}
