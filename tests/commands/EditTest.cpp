#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "commands/Edit.h"
#include "db/Library.h"
#include "db/Traversal.h"
#include "foundation/Error.h"
#include "gds/GDSIn.h"
#include "gds/GdsBytes.h"
#include "geometry/PointList.h"
#include "geometry/RingUtil.h"
#include "support/LibraryTestSupport.h"
#include "support/TestSupport.h"

namespace {

std::string RingText(PointList& list)
{
    std::string text = list.Text();
    list.Clear();
    return text;
}

}  // namespace

// Rings print from their lowest vertex on; mirroring reverses the order.
TEST(Edit, EditPolygonTransformations)
{
    const std::vector<Point> box{{1, 0}, {4, 0}, {4, 2}, {1, 2}};
    const struct {
        const char* name;
        std::function<void(PointList&)> apply;
        const char* expected;
    } cases[] = {
        // 1 + 4 = 5 rounds down to 4: 1 becomes 3 and 4 becomes 0.
        {"mirror x", [](PointList& r) { Edit::Mirror(r, true); }, "(0,0) (0,2) (3,2) (3,0)\n"},
        {"mirror y", [](PointList& r) { Edit::Mirror(r, false); }, "(1,0) (1,2) (4,2) (4,0)\n"},
        {"paste twice", [](PointList& r) { Edit::Paste(r), Edit::Paste(r); },
         "(201,-200) (204,-200) (204,-198) (201,-198)\n"},
        {"rotate about the first vertex", [](PointList& r) { Edit::Rotate(r); }, "(-1,0) (1,0) (1,3) (-1,3)\n"},
        {"snap to 5", [](PointList& r) { Edit::Snap(r, 5); }, "(0,0) (0,0) (5,0) (5,0)\n"},
        {"grow by 1", [](PointList& r) { Edit::Size(r, 1); }, "(0,-1) (5,-1) (5,3) (0,3)\n"},
        {"shrink to nothing", [](PointList& r) { Edit::Size(r, -1); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PointList ring = RingList(box);
        c.apply(ring);
        EXPECT_EQ(RingText(ring), c.expected);
    }
    PointList empty;
    Edit::Mirror(empty, true);
    Edit::Size(empty, 5);
    EXPECT_EQ(empty.head, nullptr);
}

TEST(Edit, CellsAndTexts)
{
    Library lib("unused");
    EXPECT_EQ(Edit::CreateCell(lib, "A"), 0);
    EXPECT_EQ(Edit::CreateCell(lib, "A"), -1);
    EXPECT_TRUE(lib.cells[0]->flags & Cell::kModified);
    const uint32_t marks = Library::kCellDataModified | Library::kBboxNeedsRecalculation | Library::kInfoModified |
                           Library::kNamesModified;
    EXPECT_EQ(lib.flags & marks, marks);
    EXPECT_GE(lib.mapRecords.size(), 1u);

    lib.flags = 0;
    lib.cells[0]->bbox = Rect{0, 0, 10, 20};
    Edit::IncrementCell(lib, *lib.cells[0]);
    EXPECT_EQ(lib.cells[0]->bbox, (Rect{-10, -20, 20, 40}));
    EXPECT_EQ(lib.flags, Library::kInfoModified);

    // The texts file holds a string per line.
    for (const char* bad : {"", "two\nlines", "cr\r"}) EXPECT_FALSE(Edit::ValidText(bad)) << bad;
    EXPECT_TRUE(Edit::ValidText("VDD"));
}

// A cell of texts only keeps its box through recalculation and saving, and
// the library reopens with what was saved.
TEST(Edit, TextsOnlyCellSurvivesRecalculationAndSave)
{
    TempDir dir;
    Gds g;
    g.Begin().Structure("T");
    g.Rec(GdsRecord::Text, 0).I16(GdsRecord::Layer, {5}).I16(GdsRecord::TextType, {0}).Xy({30, 40});
    g.Str(GdsRecord::String, "PIN").Rec(GdsRecord::EndEl, 0).EndStr();
    g.Structure("TOP").Box(1, 0, 0, 10, 10).Sref("T", 100, 0).EndStr().End();
    WriteWholeFile(dir.File("in.gds"), g.bytes);
    std::unique_ptr<Library> lib;
    Logged([&] { lib.reset(GDSIn::Convert(dir.File("in.gds"), dir.File("lib"))); });
    lib = Reopen(dir.File("lib"));

    Cell* t = lib->cells[size_t(lib->CellId("T"))];
    lib->ReadCell(t, true);
    const Rect box = t->bbox;
    t->flags |= Cell::kModified;
    lib->flags |= Library::kCellDataModified | Library::kBboxNeedsRecalculation;
    Logged([&] { Edit::Save(*lib); });
    EXPECT_EQ(lib->flags & Library::kUnsavedMarks, 0u);
    EXPECT_EQ(t->bbox, box);

    auto back = Reopen(dir.File("lib"));
    Cell* again = back->cells[size_t(back->CellId("T"))];
    EXPECT_EQ(again->bbox, box);
    back->ReadCell(again, false);
    ASSERT_NE(again->texts.head, nullptr);
    EXPECT_EQ(back->TextOf(static_cast<const ::Text*>(again->texts.head->data)->index), "PIN");
    const Cell* top = back->cells[size_t(back->CellId("TOP"))];
    EXPECT_EQ(top->bbox, (Rect{0, 0, 131, 40}));
}

namespace {

// Polygon count and summed ring area of the key's layer under the cell,
// read back from the saved library.
std::pair<int, double> SavedLayer(const std::string& dir, const std::string& cell, int key)
{
    auto lib = Reopen(dir);
    LayerList out;
    lib->Flatten(lib->cells[size_t(lib->CellId(cell))], Rect{-100000, -100000, 100000, 100000}, Trans(), {}, out, 1);
    int rings = 0;
    double area = 0;
    PointList& list = out[key];
    for (PointNode* n = list.head; n; n = n->next) {
        if (n->flags & kVisited) continue;
        for (PointNode* m = n; m && !(m->flags & kVisited); m = m->succ) m->flags |= kVisited;
        ++rings;
        area += PointList::GetAreaDouble(n) / 2;
    }
    out.ClearAll();
    return {rings, area};
}

}  // namespace

// Merge and subtract on a cell no window holds in memory: it is read first,
// and the saved layer is what the operation made.
TEST(Edit, MergeAndSubtractLayers)
{
    const Rect everything{-1000, -1000, 1000, 1000};
    const struct {
        const char* name;
        std::function<Edit::LayerResult(Library&, Cell&)> apply;
        int rings;
        double area;
    } cases[] = {
        {"merge the layer", [](Library& l, Cell& c) { return Edit::Merge(l, c, 256, nullptr); }, 2, 275},
        // Only the far box reaches into the area: the pair stays apart.
        {"merge in an area",
         [](Library& l, Cell& c) {
             const Rect area{90, 90, 120, 120};
             return Edit::Merge(l, c, 256, &area);
         },
         3, 300},
        {"subtract a rectangle",
         [](Library& l, Cell& c) {
             PointList r;
             r.Insert(Rect{3, 3, 12, 12}, 0);
             const Edit::LayerResult result = Edit::Subtract(l, c, 256, r);
             r.Clear();
             return result;
         },
         3, 202},  // two L shapes left of the pair, and the far box
        {"subtract covering the cell",
         [&](Library& l, Cell& c) {
             PointList r;
             r.Insert(everything, 0);
             const Edit::LayerResult result = Edit::Subtract(l, c, 256, r);
             r.Clear();
             return result;
         },
         0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Gds g;
        g.Begin().Structure("TOP").Box(1, 0, 0, 10, 10).Box(1, 5, 5, 15, 15).Box(1, 100, 100, 110, 110);
        g.Box(2, 0, 0, 1, 1).EndStr().End();
        WriteWholeFile(dir.File("in.gds"), g.bytes);
        Logged([&] { delete GDSIn::Convert(dir.File("in.gds"), dir.File("lib")); });
        auto lib = Reopen(dir.File("lib"));
        Cell& top = *lib->cells[size_t(lib->CellId("TOP"))];
        ASSERT_FALSE(Library::Loaded(&top));
        EXPECT_EQ(c.apply(*lib, top), Edit::LayerResult::kDone);
        EXPECT_TRUE(lib->flags & Library::kCellDataModified);
        Logged([&] { Edit::Save(*lib); });
        EXPECT_EQ(SavedLayer(dir.File("lib"), "TOP", 256), std::make_pair(c.rings, c.area));
        EXPECT_EQ(SavedLayer(dir.File("lib"), "TOP", 512), std::make_pair(1, 1.0)) << "other layers stay";
    }

    // Refusals change nothing.
    Library lib("unused");
    lib.CreateCell("EMPTY");
    Cell& empty = *lib.cells[0];
    EXPECT_EQ(Edit::Merge(lib, empty, 256, nullptr), Edit::LayerResult::kNoLayer);
    PointList triangle;
    triangle.AddRing({{0, 0}, {10, 0}, {0, 10}});
    EXPECT_EQ(Edit::Subtract(lib, empty, 256, triangle), Edit::LayerResult::kNoRectangle);
    triangle.Clear();
    EXPECT_EQ(lib.flags, 0u);
}

// A polygon selected two placements down is written back into the cell that
// holds it, in that cell's coordinates; moved to another layer it leaves
// the first. Deleting takes it out. Nothing lands in the opened cell.
TEST(Edit, InsertAndDeleteWriteBackWhereTheElementLives)
{
    TempDir dir;
    Gds g;
    g.Begin().Structure("LEAF").Box(1, 0, 0, 10, 20).Box(1, 50, 50, 60, 60).EndStr();
    g.Structure("MID").Sref("LEAF", 100, 0, false, 90).EndStr();  // turned: (x, y) -> (100 - y, x)
    g.Structure("TOP").Sref("MID", 1000, 0).Box(3, 0, 0, 1, 1).EndStr().End();
    WriteWholeFile(dir.File("in.gds"), g.bytes);
    Logged([&] { delete GDSIn::Convert(dir.File("in.gds"), dir.File("lib")); });

    struct Found {
        Edit::Selection selection;
        PointList ring;  // in TOP's coordinates
    };
    auto select = [](Library& lib, Traversal& walk, const Rect& area) {
        Found f;
        Cell* top = lib.cells[size_t(lib.CellId("TOP"))];
        walk.Set(&lib, top, area, nullptr, 0);
        Trans trans;
        int key = 0;
        for (DSTNode* n = walk.Begin(trans, key); n; n = walk.Next(trans, key)) {
            if (walk.cell != lib.cells[size_t(lib.CellId("LEAF"))]) continue;
            f.selection = {walk.cell, n, key, trans};
            Cell::PlacedRing(static_cast<const LocNode*>(n->payload), f.ring);
            Cell::TransformRings(f.ring, trans);
            break;
        }
        return f;
    };

    for (const int key : {256, 2 * 256}) {
        SCOPED_TRACE(key);
        TempDir copy;
        std::filesystem::copy(dir.File("lib"), copy.File("lib"));
        auto lib = Reopen(copy.File("lib"));
        Traversal walk;
        // LEAF's first box lies at (1080, 0)-(1100, 10) in TOP.
        Found f = select(*lib, walk, Rect{1085, 2, 1095, 8});
        ASSERT_NE(f.selection.node, nullptr);
        EXPECT_EQ(f.ring.GetBbox(), (Rect{1080, 0, 1100, 10}));
        Edit::Paste(f.ring);  // (+100, -100) in TOP: (-100, -100) in LEAF
        EXPECT_EQ(Edit::Insert(*lib, *lib->cells[size_t(lib->CellId("TOP"))], &f.selection, f.ring, key),
                  Edit::InsertResult::kDone);
        Logged([&] { Edit::Save(*lib); });

        auto back = Reopen(copy.File("lib"));
        const std::string leaf = Flat(*back, "LEAF");
        const std::string moved = std::to_string(key) + ":\n(-100,-100) (-90,-100) (-90,-80) (-100,-80)\n";
        EXPECT_NE(leaf.find(moved), std::string::npos) << leaf;
        EXPECT_EQ(leaf.find("(0,0) (10,0)"), std::string::npos) << "the original is replaced: " << leaf;
        EXPECT_NE(leaf.find("(50,50) (60,50) (60,60) (50,60)"), std::string::npos) << leaf;
        EXPECT_EQ(Flat(*back, "TOP").find("(-100,-100)"), std::string::npos);
        // The ancestors' boxes grew with it.
        EXPECT_EQ(back->cells[size_t(back->CellId("LEAF"))]->bbox, (Rect{-100, -100, 60, 60}));
        EXPECT_EQ(back->cells[size_t(back->CellId("TOP"))]->bbox, (Rect{0, -100, 1200, 60}));
    }

    auto lib = Reopen(dir.File("lib"));
    Traversal walk;
    Found f = select(*lib, walk, Rect{1085, 2, 1095, 8});
    ASSERT_NE(f.selection.node, nullptr);
    f.ring.Clear();
    Edit::Delete(*lib, f.selection);
    Logged([&] { Edit::Save(*lib); });
    auto back = Reopen(dir.File("lib"));
    EXPECT_EQ(Flat(*back, "LEAF"), "256:\n(50,50) (60,50) (60,60) (50,60)\n");
    EXPECT_EQ(back->cells[size_t(back->CellId("LEAF"))]->bbox, (Rect{50, 50, 60, 60}));

    PointList open;
    open.PushBack(0, 0);
    EXPECT_EQ(Edit::Insert(*back, *back->cells[0], nullptr, open, 256), Edit::InsertResult::kNotConnected);
    open.Clear();
}

// A save that cannot write its records fails with the writer's Error and
// leaves a library that reopens as it was; saving again completes it.
TEST(Edit, FailedSaveKeepsTheOldLibraryAndCompletesLater)
{
    TempDir dir;
    Gds g;
    g.Begin().Structure("TOP").Box(1, 0, 0, 10, 10).EndStr().End();
    WriteWholeFile(dir.File("in.gds"), g.bytes);
    Logged([&] { delete GDSIn::Convert(dir.File("in.gds"), dir.File("lib")); });
    const std::string before = Flat(*Reopen(dir.File("lib")), "TOP");

    auto lib = Reopen(dir.File("lib"));
    Cell& top = *lib->cells[0];
    PointList ring = RingList({{20, 0}, {30, 0}, {30, 10}, {20, 10}});
    ASSERT_EQ(Edit::Insert(*lib, top, nullptr, ring, 256), Edit::InsertResult::kDone);

    // Files may not grow past their present size: the appended record fails.
    const auto dataSize = std::filesystem::file_size(dir.File("lib/db1"));
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit low = saved;
    low.rlim_cur = rlim_t(dataSize + 4);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    std::string error;
    try {
        Logged([&] { Edit::Save(*lib); });
    } catch (const Error& e) {
        error = std::string(e.Module()) + ": " + e.Message();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(error.rfind("LIBOUT: Cannot write file", 0), 0u) << error;
    EXPECT_TRUE(lib->flags & Library::kCellDataModified) << "the marks of what was not written stay";
    EXPECT_EQ(Flat(*Reopen(dir.File("lib")), "TOP"), before);

    Logged([&] { Edit::Save(*lib); });
    EXPECT_EQ(lib->flags & Library::kUnsavedMarks, 0u);
    const std::string after = Flat(*Reopen(dir.File("lib")), "TOP");
    EXPECT_NE(after.find("(20,0) (30,0) (30,10) (20,10)"), std::string::npos) << after;
    EXPECT_NE(after.find("(0,0) (10,0) (10,10) (0,10)"), std::string::npos) << after;
}

namespace {

// Every file of the directory, by name.
std::map<std::string, std::string> Files(const std::string& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        files[entry.path().filename().string()] = ReadWholeFile(entry.path().string());
    return files;
}

// The first element of the cell's layer, selected in the cell itself.
Edit::Selection First(Library& lib, Cell& cell, int key)
{
    Edit::Load(lib, cell);
    return {&cell, cell.layers.at(key).tree.Begin(), key, Trans()};
}

}  // namespace

// Saving copies the layers of a changed cell that no edit touched as bytes
// from its old record; each kind of edit, saved that way and then again
// after a second edit, leaves the very files that encoding every layer
// afresh writes. An edit the copy missed would bring back the old layer.
TEST(Edit, SaveCopiesUntouchedLayersAsEncodingThemWrites)
{
    TempDir dir;
    Gds g;
    g.Begin().Structure("LEAF").Box(1, 0, 0, 5, 5).EndStr();
    g.Structure("TOP").Box(1, 0, 0, 10, 10).Box(1, 5, 5, 15, 15).Box(1, 100, 100, 110, 110);
    g.Boundary(2, 0, {0, 0, 30, 0, 0, 30, 0, 0}).Boundary(2, 0, {50, 0, 80, 0, 50, 30, 50, 0});
    g.Box(3, 0, 200, 40, 210).Box(4, 300, 0, 310, 400).Sref("LEAF", 500, 500).EndStr().End();
    WriteWholeFile(dir.File("in.gds"), g.bytes);
    Logged([&] { delete GDSIn::Convert(dir.File("in.gds"), dir.File("lib")); });
    {
        auto lib = Reopen(dir.File("lib"));
        ASSERT_TRUE(Edit::InsertText(*lib, *lib->cells[size_t(lib->CellId("TOP"))], 5 * 256, {7, 7}, "PIN"));
        Logged([&] { Edit::Save(*lib); });
    }

    auto insert = [](Library& lib, Cell& top) {
        PointList ring = RingList({{-50, -50}, {-20, -50}, {-20, -40}});
        EXPECT_EQ(Edit::Insert(lib, top, nullptr, ring, 2 * 256), Edit::InsertResult::kDone);
    };
    auto deleteBox = [](Library& lib, Cell& top) { Edit::Delete(lib, First(lib, top, 256)); };
    const struct {
        const char* name;
        std::function<void(Library&, Cell&)> edit;
    } cases[] = {
        {"insert a polygon", insert},
        {"delete a box", deleteBox},
        {"move a box to another layer",
         [](Library& lib, Cell& top) {
             const Edit::Selection box = First(lib, top, 3 * 256);
             PointList ring;
             Cell::PlacedRing(static_cast<const LocNode*>(box.node->payload), ring);
             Edit::Paste(ring);
             EXPECT_EQ(Edit::Insert(lib, top, &box, ring, 4 * 256), Edit::InsertResult::kDone);
         }},
        {"merge a layer", [](Library& lib, Cell& top) { Edit::Merge(lib, top, 256, nullptr); }},
        {"subtract all of a layer",
         [](Library& lib, Cell& top) {
             PointList r;
             r.Insert(Rect{-1000, -1000, 1000, 1000}, 0);
             EXPECT_EQ(Edit::Subtract(lib, top, 2 * 256, r), Edit::LayerResult::kDone);
             r.Clear();
         }},
        {"add rings",
         [](Library& lib, Cell& top) {
             PointList rings = RingList({{600, 600}, {700, 600}, {700, 650}, {600, 650}});
             Edit::AddRings(lib, top, 3 * 256, rings);
         }},
        {"replace a text",
         [](Library& lib, Cell& top) { EXPECT_TRUE(Edit::ReplaceText(lib, First(lib, top, 5 * 256), "PAD")); }},
        {"delete a text", [](Library& lib, Cell& top) { Edit::Delete(lib, First(lib, top, 5 * 256)); }},
        {"delete the placed cell", [](Library& lib, Cell&) { Edit::DeleteCell(lib, lib.CellId("LEAF")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        std::filesystem::copy(dir.File("lib"), work.File("copied"));
        std::filesystem::copy(dir.File("lib"), work.File("encoded"));
        auto copied = Reopen(work.File("copied")), encoded = Reopen(work.File("encoded"));
        encoded->copyStoredLayers = false;
        // The edit, saved; then one more edit of another layer on the saved
        // record, saved again.
        for (const auto& edit : {c.edit, std::function<void(Library&, Cell&)>(insert)}) {
            for (Library* lib : {copied.get(), encoded.get()}) {
                Cell& top = *lib->cells[size_t(lib->CellId("TOP"))];
                Edit::Load(*lib, top);
                edit(*lib, top);
                if (lib == copied.get()) EXPECT_GE(top.stored.size(), 2u) << "layers left to copy";
                Logged([&] { Edit::Save(*lib); });
            }
            EXPECT_EQ(Files(work.File("copied")), Files(work.File("encoded")));
        }
        EXPECT_EQ(Flat(*Reopen(work.File("copied")), "TOP"), Flat(*Reopen(work.File("encoded")), "TOP"));
    }
}

// An Error of the engine's output - here a union of one polygon with more
// vertices than a stored shape may have - leaves the layer as it was.
TEST(Edit, MergeThatFailsPutsTheLayerBack)
{
    TempDir dir;
    Gds g;
    g.Begin().Structure("TOP").Box(1, 0, 0, 4 * 66000, 2);
    for (int k = 0; k < 66000; ++k) g.Box(1, 4 * k, 0, 4 * k + 2, 10);  // a comb: 4 vertices per tooth
    g.EndStr().End();
    WriteWholeFile(dir.File("in.gds"), g.bytes);
    Logged([&] { delete GDSIn::Convert(dir.File("in.gds"), dir.File("lib")); });
    const std::pair<int, double> before = SavedLayer(dir.File("lib"), "TOP", 256);
    auto lib = Reopen(dir.File("lib"));
    Cell& top = *lib->cells[size_t(lib->CellId("TOP"))];
    ExpectError([&] { Edit::Merge(*lib, top, 256, nullptr); }, "Number of points exceeded limit", "DB");
    Logged([&] { Edit::Save(*lib); });
    EXPECT_EQ(SavedLayer(dir.File("lib"), "TOP", 256), before);
}
