/*
 * Tests GDSIn::Convert from end to end. Each test builds a GDSII stream in memory with the Gds
 * builder, writes it to a temporary directory and converts it into a library directory. It then
 * checks the log text captured by Logged and reopens the written library with Reopen to inspect
 * cells, flattened shapes, hierarchy and texts. The cases cover every element kind, placement
 * transforms, arrays, per-kind warnings capped at 20 reports, fatal errors with their messages,
 * failed output writes, truncated and corrupted input, structures split by the vertex threshold or
 * cut into tiles, compressed input, and a skipped context-information structure.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "GdsBytes.h"
#include "db/Library.h"
#include "foundation/Error.h"
#include "foundation/Log.h"
#include "gds/GDSIn.h"
#include "gds/GdsRecord.h"
#include "support/LibraryTestSupport.h"
#include "support/TestSupport.h"

namespace {

// Pairs the library object returned by the conversion with the log text it produced, so a test can
// check both the in-memory result and the messages.
struct Converted {
    std::unique_ptr<Library> lib;
    std::string log;
};

// Converts the bytes through a fresh reader into a new library directory.
Converted Convert(TempDir& dir, const std::string& bytes, const std::string& name = "in.gds",
                  int64_t vertexThreshold = GDSIn::kVertexThreshold)
{
    // The output directory is the input name plus ".lib", which is why the tests reopen
    // "in.gds.lib". A small vertexThreshold forces the splitting and tiling paths that the default
    // value leaves alone.
    WriteWholeFile(dir.File(name), bytes);
    Converted c;
    c.log =
        Logged([&] { c.lib.reset(GDSIn::Convert(dir.File(name), dir.File(name + ".lib"), 0, {}, vertexThreshold)); });
    return c;
}

}  // namespace

TEST(GDSIn, ElementsPlacementsAndTextsReachTheLibrary)
{
    TempDir dir;
    Gds g;
    g.Begin("MYLIB");
    // In the summary below, the Box helper is counted among the boundaries: LEAF's square plus the
    // triangle give "2 boundary", while the explicit BOX record at the end gives "1 boxes".
    g.Structure("LEAF").Box(1, 0, 0, 10, 10);
    // Element flags, plex and properties are read and dropped.
    g.Rec(GdsRecord::Boundary, 0).I16(GdsRecord::ElFlags, {0}).I32(GdsRecord::Plex, 7);
    // The triangle's edge from (4, 0) to (0, 4) is diagonal, which accounts for the "1 45" count.
    g.I16(GdsRecord::Layer, {2}).I16(GdsRecord::Datatype, {3}).Xy({0, 0, 4, 0, 0, 4, 0, 0});
    g.I16(GdsRecord::PropAttr, {1}).Str(GdsRecord::PropValue, "p").Rec(GdsRecord::EndEl, 0);
    g.Rec(GdsRecord(60), 0, "xx");  // unknown record between elements
    g.EndStr();
    g.Structure("TOP");
    g.Sref("LEAF", 100, 0);
    g.Sref("LEAF", 0, 100, true, 90);  // reflected, 90 degrees: code 7
    // Arrays take P1, the column-end point and the row-end point. Columns step (40 - 0) / 2 = 20
    // in x, and rows step (290 - 200) / 3 = 30 in y.
    g.Aref("LEAF", 2, 3, {0, 200, 40, 200, 0, 290});
    // A flush path along x, width 4.
    g.Rec(GdsRecord::Path, 0).I16(GdsRecord::Layer, {5}).I16(GdsRecord::Datatype, {0});
    g.I16(GdsRecord::PathType, {0}).I32(GdsRecord::Width, 4).Xy({0, -50, 20, -50}).Rec(GdsRecord::EndEl, 0);
    g.Rec(GdsRecord::Text, 0).I16(GdsRecord::Layer, {7}).I16(GdsRecord::TextType, {1});
    g.I16(GdsRecord::Presentation, {0}).Xy({3, 4}).Str(GdsRecord::String, "VDD").Rec(GdsRecord::EndEl, 0);
    g.Rec(GdsRecord::Node, 0).I16(GdsRecord::Layer, {1}).I16(GdsRecord::NodeType, {0}).Xy({0, 0});
    g.Rec(GdsRecord::EndEl, 0);
    g.Rec(GdsRecord::Box, 0).I16(GdsRecord::Layer, {1}).I16(GdsRecord::BoxType, {0});
    g.Xy({0, 0, 1, 0, 1, 1, 0, 1, 0, 0}).Rec(GdsRecord::EndEl, 0);
    g.EndStr().End();

    Converted c = Convert(dir, g.bytes);
    // The defined-layer list is sorted by layer, then datatype. Cell, element and reference counts
    // follow it in a fixed format.
    EXPECT_NE(c.log.find("DB unit=1.000000e-09 meter\n"), std::string::npos) << c.log;
    EXPECT_NE(c.log.find("Warning: Unknown Record Type 60, skipping !\n"), std::string::npos);
    EXPECT_NE(c.log.find("\nDefined Layers:\n  1 0\n  2 3\n  5 0\n  7 1\n\nTotal 2 cells:\n"
                         "  Total 2 cells newly defined\n"
                         "  1 texts, 1 nodes, 1 boxes, 1 properties\n"
                         "  2 boundary & 1 path geometries, 1 45, 0 arbitrary angles\n"
                         "  2 single & 1 arrary references (0 duplicates), 0 magnifications\n"),
              std::string::npos)
        << c.log;
    // The root box combines the path's lower edge, -50 - 4 / 2 = -52, the SREF square reaching x
    // 110, and the array's top row reaching 260 + 10 = 270.
    EXPECT_NE(c.log.find("Hierarchy depth = 1\n  Root TOP: (0 -52) - (110 270) nm\n"), std::string::npos) << c.log;

    auto lib = Reopen(dir.File("in.gds.lib"));
    EXPECT_EQ(lib->name, "MYLIB");
    ASSERT_EQ(lib->cells.size(), 2u);
    const std::string flat = Flat(*lib, "TOP");
    // LEAF's square at (100, 0); reflected and turned: (x, y) -> (y, x) + (0, 100).
    EXPECT_NE(flat.find("(100,0) (110,0) (110,10) (100,10)"), std::string::npos) << flat;
    EXPECT_NE(flat.find("(0,100) (10,100) (10,110) (0,110)"), std::string::npos) << flat;
    // The array's last element: column 1 at x 20, row 2 at y 260.
    EXPECT_NE(flat.find("(20,260) (30,260) (30,270) (20,270)"), std::string::npos) << flat;
    // 1280 is the layer key 5 * 256 + 0. The flush path from (0, -50) to (20, -50) of width 4
    // becomes the rectangle from y -52 to -48.
    EXPECT_NE(flat.find("1280:\n(0,-52) (20,-52) (20,-48) (0,-48)"), std::string::npos) << flat;
    Cell* top = lib->cells[size_t(lib->CellId("TOP"))];
    lib->ReadCell(top, false);
    ASSERT_NE(top->texts.head, nullptr);
    const Text* t = static_cast<const Text*>(top->texts.head->data);
    // A text's key packs layer and text type the same way: 7 * 256 + 1. The string is stored in
    // the library and looked up through index.
    EXPECT_EQ(t->key, 7 * 256 + 1);
    EXPECT_EQ(lib->TextOf(t->index), "VDD");
    // Compares a full text dump of the library with a stored expected file.
    ExpectTextFile("gds/elements.dump", DumpText(*lib));
}

// Placements of cells defined later: the parent's box and the placement
// counts come from the placements once the children are known, after the
// parent's own record was written; positions reach the saturation limits.
TEST(GDSIn, BoxesAndCountsOfPlacementsOfLaterCells)
{
    const struct {
        int x, y;
        bool reflect;
        double angle, mag;
        const char* cell;
    } placements[] = {
        {100, 0, false, 0, 0, "LEAF"},         {-300, 40, false, 0, 0, "LEAF"},
        {50, 900, false, 0, 0, "LEAF"},        {0, 0, true, 90, 0, "LEAF"},
        {700, -80, true, 90, 0, "LEAF"},       {10, 10, false, 180, 2, "LEAF"},
        {-2147483000, 5, false, 0, 0, "LEAF"}, {20, 2147483000, false, 270, 0, "OTHER"},
        {5, 5, false, 270, 0, "OTHER"},
    };
    TempDir dir;
    Gds g;
    g.Begin().Structure("TOP");
    // The x of -2147483000 and the y of 2147483000 sit near the 32-bit limits, so the placed boxes
    // saturate. The 180-degree placement with magnification 2 doubles the child's box.
    for (const auto& p : placements) g.Sref(p.cell, p.x, p.y, p.reflect, p.angle, p.mag);
    g.Aref("LEAF", 2, 3, {0, 0, 100, 0, 0, 90});
    g.EndStr();
    g.Structure("LEAF").Box(1, -5, 2, 30, 17).EndStr();
    g.Structure("OTHER").Box(2, 3, 3, 8, 40).EndStr().End();
    Converted c = Convert(dir, g.bytes);
    ASSERT_NE(c.lib, nullptr) << c.log;

    auto lib = Reopen(dir.File("in.gds.lib"));
    Rect expected;
    // The expected box is rebuilt from each placement and its child's final box. It is checked in
    // both the reopened library and the converter's in-memory library, so both the written copy
    // and the object must hold the corrected box.
    for (const ARef& p : Placements(*lib, "TOP")) expected.Enclose(p.GetBbox(lib->cells[size_t(p.ChildId())]->bbox));
    EXPECT_EQ(lib->cells[size_t(lib->CellId("TOP"))]->bbox, expected);
    EXPECT_EQ(c.lib->cells[size_t(c.lib->CellId("TOP"))]->bbox, expected);
    const int top = c.lib->CellId("TOP");
    // TOP places LEAF seven times by SREF plus 2 * 3 = 6 times through the array, and OTHER twice.
    EXPECT_EQ(c.lib->hierarchy[size_t(c.lib->CellId("LEAF"))].parents.at(top), 7 + 6);
    EXPECT_EQ(c.lib->hierarchy[size_t(c.lib->CellId("OTHER"))].parents.at(top), 2);
}

TEST(GDSIn, TransformationAngles)
{
    // angle, reflected -> orientation code, whether the SREF warns.
    const struct {
        double angle;
        bool reflect;
        int orient;
        bool warns;
    } cases[] = {
        {44.6, false, kR0, true},   {47, false, kR90, true},  {220, false, kR180, true},
        {-90, false, kR270, false}, {91, false, kR90, false}, {90, true, kMR270, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        TempDir dir;
        Gds g;
        g.Begin().Structure("A").Box(1, 0, 0, 5, 5).EndStr();
        g.Structure("TOP").Sref("A", 10, 20, c.reflect, c.angle, 0, true).EndStr().End();
        Converted r = Convert(dir, g.bytes);
        EXPECT_EQ(r.log.find("Warning: Arbitrary angle") != std::string::npos, c.warns) << r.log;
        if (c.warns) {
            EXPECT_NE(r.log.find("  cell A under cell TOP at (10, 20)nm\n"), std::string::npos) << r.log;
        }
        auto lib = Reopen(dir.File("in.gds.lib"));
        Cell* top = lib->cells[size_t(lib->CellId("TOP"))];
        lib->ReadCellH(top);
        // Walks the instance layer's tree from its start, past nodes that hold no data, to the
        // single placement.
        DSTNode* item = top->layers.at(kInstanceLayerKey).tree.Begin();
        while (item && !item->IsData()) item = item->Next();
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(int(static_cast<const SRef*>(item->payload)->orient), c.orient);
    }
}

TEST(GDSIn, ArrayLatticesAndDegenerateArrays)
{
    // The same 2 x 3 array written with columns along x and, rotated by 90
    // degrees, with P2 along x as common writers do: both place every element.
    const std::string square = "(0,0) (10,0) (10,10) (0,10)";
    for (double angle : {0.0, 90.0}) {
        SCOPED_TRACE(angle);
        TempDir dir;
        Gds g;
        g.Begin().Structure("A").Box(1, 0, 0, 10, 10).EndStr();
        // Columns step 200 / 2 = 100 and rows step 600 / 3 = 200. At 90 degrees the square
        // occupies x from -10 to 0 about each origin, so the corner moves from (100, 400) to (90,
        // 400).
        g.Structure("TOP").Aref("A", 2, 3, {0, 0, 200, 0, 0, 600}, angle).EndStr().End();
        Convert(dir, g.bytes);
        auto lib = Reopen(dir.File("in.gds.lib"));
        const std::string flat = Flat(*lib, "TOP");
        int rings = 0;
        // The scan starts after the first line, which is the layer header, and counts one '(' per
        // following line, so it counts one per ring.
        for (size_t p = flat.find('\n'); (p = flat.find('(', p)) != std::string::npos; p = flat.find('\n', p)) ++rings;
        EXPECT_EQ(rings, 6) << flat;
        // Element (1, 2) sits at P1 + (100, 0) + 2 * (0, 200).
        const std::string corner = angle == 0 ? "(100,400) (110,400)" : "(90,400) (100,400)";
        EXPECT_NE(flat.find(corner), std::string::npos) << flat;
    }

    TempDir dir;
    Gds g;
    g.Begin().Structure("A").Box(1, 0, 0, 10, 10).EndStr();
    // A 0-column array is skipped with a warning. The 1 x 1 array with all points equal is counted
    // as a single reference, as the next check shows.
    g.Structure("TOP").Aref("A", 0, 3, {0, 0, 0, 0, 0, 30}).Aref("A", 1, 1, {5, 5, 5, 5, 5, 5});
    g.EndStr().End();
    Converted r = Convert(dir, g.bytes);
    EXPECT_NE(r.log.find("Warning: Array Reference with 0 columns and 3 rows at (0, 0)nm & cell TOP, skip\n"),
              std::string::npos)
        << r.log;
    EXPECT_NE(r.log.find("  1 single & 0 arrary references"), std::string::npos) << r.log;
}

TEST(GDSIn, PointLinePolygonsAreLimitedAndSummarised)
{
    TempDir dir;
    Gds g;
    g.Begin().Structure("TOP").Box(1, 0, 0, 5, 5);
    // Each boundary goes out and back along one edge and encloses no area. Twenty-five of them
    // exceed the 20-report cap.
    for (int k = 0; k < 25; ++k) g.Boundary(1, 0, {k, 0, k + 1, 0, k, 0});
    g.EndStr().End();
    Converted r = Convert(dir, g.bytes);
    EXPECT_EQ(Occurrences(r.log, "Warning: point/line polygon at"), 20u);
    // The 20th report, for k = 19 at x 19, is followed by the notice that ends the reports. The
    // summary still counts all 25.
    EXPECT_NE(r.log.find("Warning: point/line polygon at (19, 0)nm on layer (1 0) & cell TOP, skip\n"
                         "Same warning will not be shown any more\n"),
              std::string::npos);
    EXPECT_NE(r.log.find("25 problem polygons in cell TOP\n"), std::string::npos);
    EXPECT_NE(r.log.find("  Detailed problem reports are limited to 20 cases\n"), std::string::npos);
}

// Round-ended paths are warned about within the limit and counted.
TEST(GDSIn, RoundTipPathsAreLimitedAndCounted)
{
    TempDir dir;
    Gds g;
    g.Begin().Structure("TOP");
    // Path type 1 is a round tip. The 20th of the 30 paths, k = 19, is the last reported, at y
    // 190.
    for (int k = 0; k < 30; ++k) {
        g.Rec(GdsRecord::Path, 0).I16(GdsRecord::Layer, {1}).I16(GdsRecord::Datatype, {0});
        g.I16(GdsRecord::PathType, {1}).I32(GdsRecord::Width, 4).Xy({0, 10 * k, 50, 10 * k}).Rec(GdsRecord::EndEl, 0);
    }
    g.EndStr().End();
    Converted r = Convert(dir, g.bytes);
    EXPECT_EQ(Occurrences(r.log, "Warning: Round tip path type found"), 20u);
    EXPECT_NE(r.log.find("Warning: Round tip path type found at (0, 190)nm on layer (1 0) & cell TOP\n"
                         "  It is not supported and will be redefined to square tip\n"
                         "Same warning will not be shown any more\n"),
              std::string::npos);
    EXPECT_NE(r.log.find("  30 round tip paths redefined to square tip\n"), std::string::npos);
    EXPECT_NE(r.log.find("  Detailed problem reports are limited to 20 cases\n"), std::string::npos);
}

// A shape is stored as 32-bit offsets from one corner: one that spans more
// is skipped with a warning, and its neighbours and the cell's box stay sound.
TEST(GDSIn, ShapesWiderThan32BitsAreSkipped)
{
    TempDir dir;
    Gds g;
    g.Begin().Structure("TOP").Box(1, 0, 0, 5, 5);
    // Each of the three shapes spans from INT32_MIN to INT32_MAX on one axis. The path's width-10
    // ends are pulled in by 10 but still span more than 2^31.
    g.Boundary(2, 0, {INT32_MIN, 0, INT32_MAX, 0, 0, 10, INT32_MIN, 0});
    g.Box(3, 0, INT32_MIN, 10, INT32_MAX);
    g.Rec(GdsRecord::Path, 0).I16(GdsRecord::Layer, {4}).I16(GdsRecord::Datatype, {0});
    g.I32(GdsRecord::Width, 10).Xy({INT32_MIN + 10, 0, INT32_MAX - 10, 0}).Rec(GdsRecord::EndEl, 0);
    g.EndStr().End();
    Converted r = Convert(dir, g.bytes);
    EXPECT_NE(
        r.log.find("Warning: shape larger than 2^31 units at (-2147483648, 0)nm on layer (2 0) & cell TOP, skip\n"
                   "Warning: shape larger than 2^31 units at (0, -2147483648)nm on layer (3 0) & cell TOP, skip\n"),
        std::string::npos)
        << r.log;
    EXPECT_NE(r.log.find("  3 shapes larger than 2^31 units skipped\n"), std::string::npos) << r.log;
    // Only the first 5 x 5 box reaches the root box and the flattened output, on layer key 256 = 1
    // * 256 + 0.
    EXPECT_NE(r.log.find("  Root TOP: (0 0) - (5 5) nm\n"), std::string::npos) << r.log;
    auto lib = Reopen(dir.File("in.gds.lib"));
    EXPECT_EQ(Flat(*lib, "TOP"), "256:\n(0,0) (5,0) (5,5) (0,5)\n");
}

TEST(GDSIn, DuplicatesRedefinitionsAndLayersOutOfRange)
{
    TempDir dir;
    Gds g;
    // Two identical SREFs make one duplicate. The third SREF, magnified by 2, differs and is kept.
    g.Begin().Structure("TOP").Sref("A", 0, 0).Sref("A", 0, 0).Sref("A", 0, 0, false, 0, 2.0);
    // Datatype 256 and layer 16384 are both refused as out of range. These elements are skipped
    // with warnings rather than failing the file.
    g.Boundary(1, 256, {0, 0, 1, 0, 1, 1, 0, 0}).Boundary(16384, 0, {0, 0, 1, 0, 1, 1, 0, 0}).EndStr();
    g.Structure("A").Box(1, 0, 0, 5, 5).EndStr();
    // The second definition of A, a 7 x 7 box on layer 2, replaces the first. The summary counts
    // it as redefined.
    g.Structure("A").Box(2, 0, 0, 7, 7).EndStr().End();
    Converted r = Convert(dir, g.bytes);
    EXPECT_NE(r.log.find("  Total 2 cells newly defined and 1 cells redefined\n"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("Warning: layer (1 256) out of range at (0, 0)nm & cell TOP, skip\n"
                         "Warning: layer (16384 0) out of range at (0, 0)nm & cell TOP, skip\n"),
              std::string::npos);
    EXPECT_NE(r.log.find("  2 elements on layers out of range\n"), std::string::npos);
    // The magnified placement differs: only the exact copy is a duplicate.
    EXPECT_NE(r.log.find("  3 single & 0 arrary references (1 duplicates), 1 magnifications\n"), std::string::npos)
        << r.log;
    auto lib = Reopen(dir.File("in.gds.lib"));
    const std::string flat = Flat(*lib, "TOP");
    // Comparing the size of the output catches any extra ring. One ring is from the kept plain
    // placement and one, 14 x 14, is from the magnified one, both on layer key 512.
    EXPECT_EQ(flat.size(), std::string("512:\n(0,0) (7,0) (7,7) (0,7)\n(0,0) (14,0) (14,14) (0,14)\n").size()) << flat;
    EXPECT_NE(flat.find("(0,0) (7,0) (7,7) (0,7)\n"), std::string::npos) << flat;
    EXPECT_NE(flat.find("(0,0) (14,0) (14,14) (0,14)\n"), std::string::npos) << flat;
}

TEST(GDSIn, FatalErrors)
{
    // Starts a library with an open TOP structure and lets each case append the faulty records.
    auto lib = [](const std::function<void(Gds&)>& body) {
        Gds g;
        g.Begin().Structure("TOP");
        body(g);
        return g.bytes;
    };
    const struct {
        std::string bytes;
        const char* error;
    } cases[] = {
        {Gds().I16(GdsRecord::BgnLib, {0}).bytes, "Library Header missing"},
        {Gds().I16(GdsRecord::Header, {600}).Str(GdsRecord::LibName, "L").bytes, "Library Begin missing"},
        {Gds().I16(GdsRecord::Header, {600}).Rec(GdsRecord::BgnLib, 2, std::string(10, '\0')).bytes,
         "Date defined but end of file"},
        {Gds().Begin().bytes, "Record size defined but end of file"},
        {Gds().Begin().End().bytes, "Empty library"},
        {lib([](Gds& g) { g.Rec(GdsRecord::Boundary, 0).I16(GdsRecord::Datatype, {0}); }),
         "Boundary data Layer missing"},
        {lib([](Gds& g) { g.Rec(GdsRecord::Boundary, 0).I32(GdsRecord::Plex, 1).I16(GdsRecord::ElFlags, {0}); }),
         "Boundary data Layer missing"},
        {lib([](Gds& g) {
             g.Rec(GdsRecord::Path, 0).I16(GdsRecord::Layer, {1}).I16(GdsRecord::Datatype, {0}).Xy({0, 0});
         }),
         "Too few points in Path."},
        {lib([](Gds& g) {
             g.Aref("A", 2, 2, {0, 0, 10, 10, 0, 10});
         }),
         "Array Reference has unsupported arbitrary angle displacement"},
        {lib([](Gds& g) {
             g.Aref("A", 2, 2, {0, 0, 10, 0});
         }),
         "Array Reference defined but end of file"},
        {lib([](Gds& g) {
             g.Rec(GdsRecord::Sref, 0).Xy({0, 0});
         }),
         "Structure Reference cell name missing"},
        {lib([](Gds& g) { g.Rec(GdsRecord::Sref, 0).Str(GdsRecord::Sname, "A").Xy({}); }),
         "Structure Reference location missing"},
        {lib([](Gds& g) {
             g.Rec(GdsRecord::Text, 0).I16(GdsRecord::Layer, {1}).I16(GdsRecord::TextType, {0}).Xy({0, 0});
             g.Rec(GdsRecord::EndEl, 0);
         }),
         "Text string missing"},
        {lib([](Gds& g) {
             g.Rec(GdsRecord::Boundary, 0).I16(GdsRecord::Layer, {1}).I16(GdsRecord::Datatype, {0});
             g.Xy({0, 0, 1, 0, 1, 1, 0, 0}).EndStr().End();
         }),
         "Element End missing"},
        {lib([](Gds& g) { g.Box(1, 0, 0, 1, 1).Rec(GdsRecord::EndLib, 0).EndStr(); }), "Structure End record missing"},
        {lib([](Gds& g) { g.Sref("TOP", 0, 0).EndStr().End(); }), "Recursive reference to cell TOP"},
        {lib([](Gds& g) { g.Sref("B", 0, 0).EndStr().Structure("B").Sref("TOP", 0, 0).EndStr().End(); }),
         "Recursive reference to cell TOP"},
        {Gds().I16(GdsRecord::Header, {600}).bytes.substr(0, 5), "Header defined but end of file"},
        {Gds().Begin().bytes.replace(0, 2, std::string("\x00\x02", 2)), "Invalid record length"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        TempDir dir;
        WriteWholeFile(dir.File("bad.gds"), c.bytes);
        // Every case must raise an Error carrying the expected message and the "GDSIN" module.
        // Logged keeps the log output out of the test output.
        ExpectError([&] { Logged([&] { delete GDSIn::Convert(dir.File("bad.gds"), dir.File("lib")); }); }, c.error,
                    "GDSIN");
    }
}

// A unit that converts no coordinate is refused, named, before the library
// directory exists. (The GDSII real has no NaN or infinity: 0 and negative
// units are what a file can hold.)
TEST(GDSIn, UnusableUnitsLeaveNoDirectory)
{
    const struct {
        double metres;
        const char* error;
    } cases[] = {
        {0, "Invalid database unit 0 meter"},
        {-1e-9, "Invalid database unit -1e-09 meter"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        TempDir dir;
        Gds g;
        // Writes the header, library start and name by hand so the units record can carry a value
        // the Begin helper would not write.
        g.I16(GdsRecord::Header, {600}).Rec(GdsRecord::BgnLib, 2, std::string(24, '\0')).Str(GdsRecord::LibName, "L");
        g.Real(GdsRecord::Units, {0.001, c.metres}).Structure("TOP").Box(1, 0, 0, 1, 1).EndStr().End();
        WriteWholeFile(dir.File("units.gds"), g.bytes);
        ExpectError([&] { Logged([&] { delete GDSIn::Convert(dir.File("units.gds"), dir.File("lib")); }); }, c.error,
                    "GDSIN");
        // The unit is rejected before any output exists, so no library directory is left behind.
        EXPECT_FALSE(std::filesystem::exists(dir.File("lib")));
    }
}

// Every prefix of a file holding every record kind, and corrupted length
// fields, end in an Error or a library: never a crash, a hang or a read past
// the data (the sanitizer build runs this too).
// A data file that cannot be written (here: a file size limit) ends the
// conversion with an error naming the file by its whole path.
TEST(GDSIn, DataThatCannotBeWrittenNamesItsFile)
{
    TempDir dir;
    Gds g;
    g.Begin().Structure("TOP");
    // Fifty boxes give enough data that a 64-byte file size limit stops the first data file while
    // it is being written.
    for (int k = 0; k < 50; ++k) g.Box(1, 10 * k, 0, 10 * k + 5, 5);
    g.EndStr().End();
    WriteWholeFile(dir.File("in.gds"), g.bytes);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ is ignored so the oversized write returns an error instead of ending the process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit low = saved;
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    std::string message, module;
    try {
        // If no Error is raised, message and module stay empty and both checks below fail.
        Logged([&] { delete GDSIn::Convert(dir.File("in.gds"), dir.File("lib")); });
    } catch (const Error& e) {
        message = e.Message();
        module = e.Module() ? e.Module() : "";
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    // The write error comes from the "LIBOUT" module and names the data file db1 by its full path
    // inside the output directory.
    EXPECT_EQ(module, "LIBOUT");
    EXPECT_EQ(message, "Cannot write file " + dir.File("lib") + "/db1");
}

TEST(GDSIn, TruncatedAndCorruptedFilesFailCleanly)
{
    Gds g;
    g.Begin().Structure("A").Box(1, 0, 0, 10, 10).EndStr();
    // The sample covers a reflected, rotated and magnified SREF, an array, a type-4 path with
    // extensions, and a text, so the cuts fall inside every kind of record.
    g.Structure("TOP").Sref("A", 0, 0, true, 30, 2.0).Aref("A", 2, 2, {0, 0, 20, 0, 0, 20});
    g.Rec(GdsRecord::Path, 0).I16(GdsRecord::Layer, {5}).I16(GdsRecord::Datatype, {0});
    g.I16(GdsRecord::PathType, {4}).I32(GdsRecord::Width, 4).I32(GdsRecord::BgnExtn, 2).I32(GdsRecord::EndExtn, 0);
    g.Xy({0, 0, 20, 0}).Rec(GdsRecord::EndEl, 0);
    g.Rec(GdsRecord::Text, 0).I16(GdsRecord::Layer, {7}).I16(GdsRecord::TextType, {1}).Xy({3, 4});
    g.Str(GdsRecord::String, "T").Rec(GdsRecord::EndEl, 0).EndStr().End();
    TempDir dir;
    int failures = 0;
    // Each prefix gets its own output directory, so a partial directory from one cut cannot affect
    // the next.
    for (size_t n = 0; n < g.bytes.size(); ++n) {
        WriteWholeFile(dir.File("cut.gds"), g.bytes.substr(0, n));
        const std::string out = dir.File("cut" + std::to_string(n));
        try {
            Logged([&] { delete GDSIn::Convert(dir.File("cut.gds"), out); });
        } catch (const Error&) {
            ++failures;
        }
    }
    // Every prefix shorter than the whole stream must raise an Error, including the empty file at
    // n = 0.
    EXPECT_EQ(failures, int(g.bytes.size())) << "a cut-off file never reads as a whole library";

    // The length field of each record set to 0, 3, odd, 65535 or shorter than its values.
    for (size_t at = 0; at < g.bytes.size();) {
        // Record lengths are big-endian 16-bit values. Stepping by the original length visits each
        // record's header in turn.
        const int length = (uint8_t(g.bytes[at]) << 8) | uint8_t(g.bytes[at + 1]);
        // Each corrupted copy only has to end in an Error or a library. Errors are caught and
        // ignored.
        for (int bad : {0, 3, length + 1, 65535, length - 2}) {
            std::string bytes = g.bytes;
            bytes[at] = char(bad >> 8);
            bytes[at + 1] = char(bad & 255);
            WriteWholeFile(dir.File("bad.gds"), bytes);
            const std::string out = dir.File("bad" + std::to_string(at) + "_" + std::to_string(bad));
            try {
                Logged([&] { delete GDSIn::Convert(dir.File("bad.gds"), out); });
            } catch (const Error&) {
            }
        }
        at += size_t(length);
    }
}

TEST(GDSIn, CompressedInputReadsAsPlain)
{
    TempDir dir;
    Gds g;
    g.Begin().Structure("TOP").Box(1, 0, 0, 10, 10).EndStr().End();
    WriteWholeFile(dir.File("plain.gds"), g.bytes);
    // Writes the same stream compressed under a ".gz" name. The converted result must match the
    // plain shape exactly.
    BIO gz(dir.File("in.gds.gz"), 1, 1);
    ASSERT_TRUE(gz.Open());
    gz.Write(g.bytes.data(), int(g.bytes.size()));
    ASSERT_TRUE(gz.Close());
    std::unique_ptr<Library> lib;
    Logged([&] { lib.reset(GDSIn::Convert(dir.File("in.gds.gz"), dir.File("lib"))); });
    auto back = Reopen(dir.File("lib"));
    EXPECT_EQ(Flat(*back, "TOP"), "256:\n(0,0) (10,0) (10,10) (0,10)\n");
}

namespace {

std::vector<std::string> SortedLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Sorting makes the comparison independent of the order in which rings come out of split
    // cells.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Per layer key: twice the summed ring area of the flattened cell.
std::map<int, double> FlatAreas(Library& lib, const std::string& cell)
{
    LayerList out;
    // The ±2,000,000 window covers every shape in these tests, the largest reaching 1,000,000.
    lib.Flatten(lib.cells[size_t(lib.CellId(cell))], Rect{-2000000, -2000000, 2000000, 2000000}, Trans(), {}, out, 1);
    std::map<int, double> areas;
    for (auto& [key, rings] : out)
        for (PointNode* n = rings.head; n; n = n->next)
            if (!(n->flags & kVisited)) {
                areas[key] += PointList::GetAreaDouble(n);
                for (PointNode* v = n;;) {
                    v->flags |= kVisited;
                    v = v->succ;
                    if (v == n) break;
                }
            }
    out.ClearAll();
    return areas;
}

int TextsInLibrary(Library& lib)
{
    int texts = 0;
    for (Cell* c : lib.cells) {
        // Cells with no valid box or no data file are skipped. Loaded cells are unloaded again
        // with RemoveLayers after their texts are counted.
        if (!c->bbox.IsValid() || c->dataFile == 0) continue;
        if (!Library::Loaded(c)) lib.ReadCell(c, false);
        texts += c->texts.count;
        c->RemoveLayers();
    }
    return texts;
}

}  // namespace

TEST(GDSIn, StructuresAboveTheThresholdMoveIntoChildren)
{
    // What is left after the last child, a box with or without a text,
    // becomes one more child.
    for (const bool text : {true, false}) {
        SCOPED_TRACE(text);
        Gds g;
        // TOP_ich1 already exists, so the children created under TOP must take the next free
        // names, TOP_ich2 to TOP_ich4.
        g.Begin().Structure("TOP_ich1").Box(9, 0, 0, 1, 1).EndStr();
        g.Structure("TOP");
        for (int k = 0; k < 7; ++k) g.Box(1, 10 * k, 0, 10 * k + 5, 5);
        if (text) {
            g.Rec(GdsRecord::Text, 0).I16(GdsRecord::Layer, {2}).I16(GdsRecord::TextType, {0}).Xy({1, 1});
            g.Str(GdsRecord::String, "T").Rec(GdsRecord::EndEl, 0);
        }
        g.EndStr().End();

        TempDir whole;
        Convert(whole, g.bytes);
        auto plain = Reopen(whole.File("in.gds.lib"));
        TempDir split;
        // With a threshold of 12, the seven boxes fill two children of three boxes each. The
        // seventh box, with the text if present, becomes the third.
        Converted r = Convert(split, g.bytes, "in.gds", 12);  // a child after every third box
        EXPECT_NE(r.log.find("Created 3 cells under TOP\n"), std::string::npos) << r.log;
        auto lib = Reopen(split.File("in.gds.lib"));
        for (const char* child : {"TOP_ich2", "TOP_ich3", "TOP_ich4"}) EXPECT_GE(lib->CellId(child), 0) << child;
        // The flattened shapes must be the same as those of the unsplit conversion, and the text
        // must survive exactly once.
        EXPECT_EQ(SortedLines(Flat(*lib, "TOP")), SortedLines(Flat(*plain, "TOP")));
        EXPECT_EQ(TextsInLibrary(*lib), text ? 1 : 0);
    }
}

TEST(GDSIn, LargeStructuresAreCutIntoTiles)
{
    // 1 mm x 0.3 mm at 1 nm units: 5 x 2 tiles of 200 x 150 um, three used.
    Gds g;
    g.Begin().Structure("TOP");
    g.Rec(GdsRecord::Text, 0).I16(GdsRecord::Layer, {2}).I16(GdsRecord::TextType, {0}).Xy({1, 1});
    g.Str(GdsRecord::String, "T").Rec(GdsRecord::EndEl, 0);
    // The third box crosses the tile edge at x = 200000, so it must come back as two pieces, one
    // on each side of the edge.
    g.Box(1, 0, 0, 10, 10).Box(1, 999990, 299990, 1000000, 300000).Box(1, 199990, 0, 200010, 10);
    g.Box(300, 500, 500, 600, 600);
    g.EndStr().End();

    TempDir whole;
    Convert(whole, g.bytes);
    auto plain = Reopen(whole.File("in.gds.lib"));
    TempDir split;
    Converted r = Convert(split, g.bytes, "in.gds", 16);
    EXPECT_NE(r.log.find("Created 4 cells under TOP\n"), std::string::npos) << r.log;
    auto lib = Reopen(split.File("in.gds.lib"));
    EXPECT_EQ(lib->cells.size(), 5u);
    const std::string flat = Flat(*lib, "TOP");
    EXPECT_NE(flat.find("(199990,0) (200000,0) (200000,10) (199990,10)"), std::string::npos) << flat;
    EXPECT_NE(flat.find("(200000,0) (200010,0) (200010,10) (200000,10)"), std::string::npos) << flat;
    const std::map<int, double> areas = FlatAreas(*lib, "TOP");
    // Equal per-layer areas show the tiling neither lost nor duplicated any geometry.
    EXPECT_EQ(areas, FlatAreas(*plain, "TOP"));
    EXPECT_EQ(areas.count(300 * 256), 1u) << "layers above 255 survive the tiling";
    EXPECT_EQ(TextsInLibrary(*lib), 1);
    const Cell* top = lib->cells[size_t(lib->CellId("TOP"))];
    // TOP keeps the box of the whole layout even though its shapes moved into the tiles.
    EXPECT_EQ(top->bbox, (Rect{0, 0, 1000000, 300000}));
}

TEST(GDSIn, ArbitraryAnglesAreReportedWithinTheLimit)
{
    TempDir dir;
    Gds g;
    g.Begin().Structure("A").Box(1, 0, 0, 5, 5).EndStr();
    g.Structure("TOP");
    // A free-angle triangle 22 times, an SREF at 30 degrees 21 times.
    for (int k = 0; k < 22; ++k) g.Boundary(2, 0, {0, 0, 7, 3, 2, 9, 0, 0});
    for (int k = 0; k < 21; ++k) g.Sref("A", k, 0, false, 30, 0, true);
    // An array or a text with the angle warns nothing, nor does the SREF after it.
    g.Aref("A", 2, 1, {0, 0, 20, 0, 0, 0}, 30);
    g.Rec(GdsRecord::Text, 0).I16(GdsRecord::Layer, {3}).I16(GdsRecord::TextType, {0});
    g.Strans(false, 30, 0, false);
    g.Xy({0, 0}).Str(GdsRecord::String, "T").Rec(GdsRecord::EndEl, 0);
    g.Sref("A", 99, 99);
    g.EndStr().End();
    Converted r = Convert(dir, g.bytes);
    auto count = [&](const std::string& what) { return Occurrences(r.log, what); };
    EXPECT_EQ(count("  Arbitrary angle at (0, 0)nm on layer (2 0) & cell TOP\n"), 20u);
    EXPECT_EQ(count("Warning: Arbitrary angle 30 changed to manhattan angle\n  cell A under cell TOP at ("), 20u);
    // Each capped warning kind prints the closing notice once, which gives two notices.
    EXPECT_EQ(count("Same warning will not be shown any more\n"), 2u);
    EXPECT_EQ(count("at (99, 99)nm"), 0u);
    // The 23 boundaries are A's box plus the 22 triangles, and each triangle counts as one
    // arbitrary angle.
    EXPECT_NE(r.log.find("  23 boundary & 0 path geometries, 0 45, 22 arbitrary angles\n"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("  Detailed problem reports are limited to 20 cases\n"), std::string::npos);
}

// A boundary whose last point is not its first is read closed, with a
// warning and a report line, instead of refusing the whole file; a BOX
// element must still close.
TEST(GDSIn, UnclosedBoundariesAreClosed)
{
    TempDir dir;
    Gds g;
    // The last point (0, 0) differs from the first point (0, -85). The ring is closed back to its
    // first point, as the flattened output shows.
    g.Begin().Structure("CELL").Boundary(1, 0, {0, -85, 100, -85, 100, 0, 0, 0}).EndStr();
    g.Structure("TOP").Sref("CELL", 0, 0).EndStr().End();
    Converted r = Convert(dir, g.bytes);
    ASSERT_NE(r.lib, nullptr);
    EXPECT_NE(r.log.find("Warning: Boundary not closed at (0, 0)nm & cell CELL, closed\n"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("  1 boundaries not closed, closed\n"), std::string::npos) << r.log;
    EXPECT_EQ(Flat(*r.lib, "TOP"), "256:\n(0,-85) (100,-85) (100,0) (0,0)\n");

    Gds box;
    box.Begin().Structure("TOP").Rec(GdsRecord::Box, 0).I16(GdsRecord::Layer, {1}).I16(GdsRecord::BoxType, {0});
    // Here the BOX element's fifth point does not return to its first, which is a fatal error,
    // unlike the BOUNDARY case above.
    box.Xy({0, 0, 5, 0, 5, 5, 0, 5, 0, 1}).Rec(GdsRecord::EndEl, 0).EndStr().End();
    ExpectError([&] { Convert(dir, box.bytes, "box.gds"); },
                "Last point does not match with first point in Boundary data", "GDSIN");
}

// KLayout's context structure is not part of the layout: it is skipped with
// its placements, and the real top cell stays the root.
TEST(GDSIn, KLayoutContextCellIsSkipped)
{
    TempDir dir;
    Gds g;
    // The context structure places a cell that is never defined and carries a property. It also
    // places TOP, which must not make TOP a child.
    g.Begin().Structure("$$$CONTEXT_INFO$$$").Sref("PROXY", 0, 0).Rec(GdsRecord::PropAttr, 2, std::string("\0\1", 2));
    g.Str(GdsRecord::PropValue, "LIB=Basic").Rec(GdsRecord::EndEl, 0).Sref("TOP", 0, 0).EndStr();
    g.Structure("LEAF").Box(1, 0, 0, 10, 10).EndStr().Structure("TOP").Sref("LEAF", 0, 0).EndStr().End();
    Converted r = Convert(dir, g.bytes);
    ASSERT_NE(r.lib, nullptr);
    EXPECT_NE(r.log.find("Skipped KLayout context information cell\n"), std::string::npos) << r.log;
    EXPECT_EQ(r.lib->cells.size(), 2u);
    // Neither the context structure nor the cell placed only from it reaches the library, which
    // leaves LEAF and TOP.
    EXPECT_EQ(r.lib->CellId("$$$CONTEXT_INFO$$$"), -1);
    EXPECT_EQ(r.lib->CellId("PROXY"), -1);
    ASSERT_EQ(r.lib->roots.size(), 1u);
    EXPECT_EQ(r.lib->roots[0], r.lib->CellId("TOP"));
}
