/*
 * Tests the layout comparison by building small GDS streams in memory, converting each into a
 * library in a temporary directory and checking the per-layer differences that Compare::Libraries
 * reports. Chip builds a fixed test chip, the edit callbacks change it, and Differences turns a
 * result into one text line per changed layer so each case compares against one exact string. The
 * tests cover single edits, cell hierarchies whose equal cells cancel, tile sizes and thread
 * counts, and mixed database units, named top cells and the error messages.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/Compare.h"
#include "foundation/Error.h"
#include "gds/GDSIn.h"
#include "gds/GdsBytes.h"
#include "support/LibraryTestSupport.h"
#include "support/TestSupport.h"

namespace {

// Writes the bytes to name.gds and converts them into a library named name in the same directory,
// so two libraries can share one TempDir without clashing as long as their names differ.
std::unique_ptr<Library> Converted(TempDir& dir, const std::string& name, const std::string& bytes)
{
    WriteWholeFile(dir.File(name + ".gds"), bytes);
    std::unique_ptr<Library> lib;
    Logged([&] { lib.reset(GDSIn::Convert(dir.File(name + ".gds"), dir.File(name))); });
    return lib;
}

// Per layer with a difference: "L/D polygons N area A", and the rings.
std::string Differences(const Compare::Result& result)
{
    std::string text;
    for (const Compare::LayerDifference& layer : result.layers) {
        // Layers that the result lists but where nothing changed are left out, so two equal
        // layouts give the empty string.
        if (layer.polygons == 0 && layer.area == 0) continue;
        // Keys are split into layer and datatype, so a key for layer 3, datatype 0 prints as
        // "3/0".
        text += std::to_string(LayerOf(layer.key)) + "/" + std::to_string(DatatypeOf(layer.key)) + " polygons " +
                std::to_string(layer.polygons) + " area " + std::to_string(layer.area) + "\n";
    }
    return text;
}

// A 3 x 2 array of LEAF (a 10 x 10 box on 1/0) and a box on 2/0, in TOP;
// edit adds to LEAF's and TOP's definitions.
std::string Chip(const std::string& top = "TOP", const std::string& leaf = "LEAF",
                 const std::function<void(Gds&)>& leafExtra = {}, const std::function<void(Gds&)>& topExtra = {})
{
    Gds g;
    // leafExtra runs before EndStr, so whatever it adds belongs to every placement of the leaf in
    // the 3 x 2 array.
    g.Begin().Structure(leaf).Box(1, 0, 0, 10, 10);
    if (leafExtra) leafExtra(g);
    // topExtra runs after TOP's own array and 2/0 box, so it can only add to TOP.
    g.EndStr().Structure(top).Aref(leaf, 3, 2, {0, 0, 60, 0, 0, 40}).Box(2, 100, 100, 140, 120);
    if (topExtra) topExtra(g);
    g.EndStr().End();
    return g.bytes;
}

}  // namespace

// A table of edits: each pair's differences per layer, exactly.
TEST(Compare, KnownDifferencesPerLayer)
{
    const struct Case {
        const char* name;
        std::string a, b;
        const char* expected;
    } cases[] = {
        {"identical", Chip(), Chip(), ""},
        {"added box", Chip(), Chip("TOP", "LEAF", {}, [](Gds& g) { g.Box(3, 0, 200, 10, 210); }),
         "3/0 polygons 1 area 100\n"},
        {"deleted polygon", Chip("TOP", "LEAF", {}, [](Gds& g) { g.Box(2, 200, 0, 220, 10); }), Chip(),
         "2/0 polygons 1 area 200\n"},
        {"renamed but equal cell", Chip(), Chip("TOP", "LEAF2"), ""},
        {"changed cell under an array", Chip(), Chip("TOP", "LEAF", [](Gds& g) { g.Box(4, 0, 0, 2, 2); }),
         "4/0 polygons 6 area 24\n"},
        {"text-only cell added", Chip(),
         Chip("TOP", "LEAF", {},
              [](Gds& g) {
                  // A text element on layer 7. The "text-only cell added" case expects no
                  // difference, so texts do not count as geometry.
                  g.Rec(GdsRecord::Text, 0).I16(GdsRecord::Layer, {7}).I16(GdsRecord::TextType, {0});
                  g.Xy({3, 4}).Str(GdsRecord::String, "VDD").Rec(GdsRecord::EndEl, 0);
              }),
         ""},
        // One leaf box moved by 5: two slivers of 5 x 10 each side.
        {"box moved", Chip("TOP", "LEAF", {}, [](Gds& g) { g.Box(5, 0, 300, 10, 310); }),
         Chip("TOP", "LEAF", {}, [](Gds& g) { g.Box(5, 5, 300, 15, 310); }), "5/0 polygons 2 area 100\n"},
        // Touching differences join into one polygon.
        {"abutting", Chip("TOP", "LEAF", {}, [](Gds& g) { g.Box(6, 0, 400, 10, 410); }),
         Chip("TOP", "LEAF", {}, [](Gds& g) { g.Box(6, 10, 400, 20, 410); }), "6/0 polygons 1 area 200\n"},
    };
    // Each case gets a fresh TempDir, so the a and b libraries of one case never meet those of
    // another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto a = Converted(dir, "a", c.a);
        auto b = Converted(dir, "b", c.b);
        const Compare::Result result = Compare::Libraries(*a, *b, {});
        EXPECT_EQ(Differences(result), c.expected);
        // Differs() must agree with the text: the renamed leaf and the added text both count as
        // equal.
        EXPECT_EQ(result.Differs(), std::string(c.expected) != "");
    }
}

// Hierarchies whose shared cells cancel: the differences equal those of
// flattening everything, and equal cells are found on both sides.
TEST(Compare, EqualCellsCancelAsFlatteningWould)
{
    // LEAF under arrays, rotated, mirrored and magnified placements, at
    // several levels; leaf adds to LEAF, top to TOP.
    auto nested = [](const std::function<void(Gds&)>& leaf, const std::function<void(Gds&)>& top) {
        Gds g;
        g.Begin().Structure("LEAF").Box(1, 0, 0, 10, 10);
        if (leaf) leaf(g);
        // ROW places LEAF four times, rotated 90; BLOCK places ROW 2 x 3 times, plus one LEAF
        // rotated and mirrored and one LEAF magnified by 2.
        g.EndStr().Structure("ROW").Aref("LEAF", 4, 1, {0, 0, 80, 0, 0, 10}, 90).EndStr();
        g.Structure("BLOCK").Aref("ROW", 2, 3, {0, 0, 200, 0, 0, 300});
        g.Sref("LEAF", 500, 0, true, 90).Sref("LEAF", 600, 0, false, 0, 2).EndStr();
        g.Structure("TOP").Sref("BLOCK", 0, 0).Sref("BLOCK", 3000, 0, false, 90);
        // With TOP's two single BLOCKs and this 2 x 2 array there are 6 BLOCKs. Each holds 24
        // arrayed LEAFs plus 2 singles, so 6 x 26 = 156 marks. The area is 6 x (25 x 4 + 16) =
        // 696.
        g.Aref("BLOCK", 2, 2, {0, -2000, -1600, -2000, 0, -3200}, 180).Box(2, 0, 0, 50, 50);
        if (top) top(g);
        g.EndStr().End();
        return g.bytes;
    };
    auto topOnly = [](const std::function<void(Gds&)>& top) {
        Gds g;
        // OTHER is LEAF two units taller, so swapping one for the other in place leaves a 10 x 2
        // sliver of area 20.
        g.Begin().Structure("LEAF").Box(1, 0, 0, 10, 10).EndStr().Structure("OTHER").Box(1, 0, 0, 10, 12).EndStr();
        g.Structure("TOP");
        top(g);
        g.EndStr().End();
        return g.bytes;
    };
    // A 2 x 2 box on 4/0. Added to LEAF, it shows every placement of LEAF as its own difference.
    const auto mark = [](Gds& g) { g.Box(4, 0, 0, 2, 2); };
    const struct Case {
        const char* name;
        std::string a, b;
        const char* expected;
    } cases[] = {
        {"equal", nested({}, {}), nested({}, {}), ""},
        // 6 ROWs of 4 per BLOCK, 2 single LEAFs (one magnified: 16), 6 BLOCKs.
        {"leaf changed everywhere", nested({}, {}), nested(mark, {}), "4/0 polygons 156 area 696\n"},
        {"top changed only", nested({}, {}), nested({}, [](Gds& g) { g.Box(2, 40, 0, 60, 50); }),
         "2/0 polygons 1 area 500\n"},
        {"difference under a shared cell", topOnly([](Gds& g) { g.Sref("LEAF", 0, 0).Box(1, 0, 0, 20, 20); }),
         topOnly([](Gds& g) { g.Sref("LEAF", 0, 0); }), "1/0 polygons 1 area 300\n"},
        {"equal cell placed elsewhere", topOnly([](Gds& g) { g.Sref("LEAF", 0, 0); }),
         topOnly([](Gds& g) { g.Sref("LEAF", 5, 0); }), "1/0 polygons 2 area 100\n"},
        {"other cell in the same place", topOnly([](Gds& g) { g.Sref("LEAF", 0, 0); }),
         topOnly([](Gds& g) { g.Sref("OTHER", 0, 0); }), "1/0 polygons 1 area 20\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto a = Converted(dir, "a", c.a);
        auto b = Converted(dir, "b", c.b);
        // The default options share equal cells. The second run turns that off and must report the
        // same text, so sharing never changes the result.
        const Compare::Result shared = Compare::Libraries(*a, *b, {});
        EXPECT_EQ(Differences(shared), c.expected);
        Compare::Options flat;
        flat.shareEqualCells = false;
        EXPECT_EQ(Differences(Compare::Libraries(*a, *b, flat)), c.expected);
        // Equal top cells: nothing flattened. A changed top cell: every
        // other cell has its equal.
        if (std::string(c.name) == "equal") {
            // With identical libraries the tile count must be zero.
            EXPECT_EQ(shared.tiles, 0);
        }
        if (std::string(c.name) == "top changed only") {
            // Only TOP differs, so each of the other cells must be matched as equal.
            EXPECT_EQ(shared.equalCells, shared.cells - 1);
        }
    }
}

// The result does not depend on the tiles or on the threads comparing them:
// tile borders cut the differences and the pieces join again, also slanted
// ones.
TEST(Compare, TilesDoNotChangeTheResult)
{
    TempDir dir;
    auto a = Converted(dir, "a", Chip("TOP", "LEAF", {}, [](Gds& g) {
                           // An L shape. b's version starts one unit further right and has a
                           // one-unit-taller foot, giving strips of 1 x 80 and 47 x 1: two
                           // polygons, area 127.
                           g.Boundary(8, 0, {0, 0, 97, 0, 97, 13, 50, 13, 50, 80, 0, 80, 0, 0});
                           // Only in a, so it is a whole 200 x 35 difference of area 7000 that
                           // reaches past the origin into negative coordinates.
                           g.Box(9, -30, -30, 170, 5);
                           g.Boundary(10, 0, {0, 0, 190, 0, 0, 70, 0, 0});
                           g.Boundary(11, 0, {50, -20, 120, 50, 50, 120, -20, 50, 50, -20});
                       }));
    auto b = Converted(dir, "b",
                       Chip(
                           "TOP", "LEAF", [](Gds& g) { g.Box(1, 3, 3, 12, 12); },
                           [](Gds& g) {
                               // In b, LEAF also gets a 9 x 9 box at (3,3). Its union with the 10
                               // x 10 box is 132, so each of the 6 placements differs by 32, which
                               // gives 192.
                               g.Boundary(8, 0, {1, 0, 97, 0, 97, 14, 50, 14, 50, 80, 1, 80, 1, 0});
                               g.Boundary(10, 0, {0, 0, 191, 0, 0, 73, 0, 0});
                               g.Boundary(11, 0, {50, -17, 123, 50, 50, 117, -17, 50, 50, -17});
                           }));
    std::string first;
    // A tile of 0 is one of the sizes tried, and the first text is the reference that every other
    // tile and thread pair must match exactly.
    for (int64_t tile : {0, 7, 33, 64, 1000}) {
        for (int threads : {1, 2}) {
            SCOPED_TRACE(std::to_string(tile) + " " + std::to_string(threads));
            Compare::Options options;
            options.tile = tile;
            options.threads = threads;
            // With one thread, joinVertices is set to 4; with two threads the default stays.
            options.joinVertices = threads == 1 ? 4 : options.joinVertices;  // pieces joined in strips
            const Compare::Result result = Compare::Libraries(*a, *b, options);
            const std::string text = Differences(result);
            if (first.empty()) first = text;
            EXPECT_EQ(text, first);
            if (tile == 7) {
                // At tile size 7 there are enough tiles that the number of workers used must equal
                // the number of threads asked for.
                EXPECT_EQ(result.workers, threads);
            }
        }
    }
    EXPECT_NE(first.find("9/0 polygons 1 area 7000\n"), std::string::npos) << first;
    EXPECT_NE(first.find("1/0 polygons 6 area 192\n"), std::string::npos) << first;
    EXPECT_NE(first.find("8/0 polygons 2 area 127\n"), std::string::npos) << first;
    // A sliver of one to three units along a slanted edge stays one polygon.
    EXPECT_NE(first.find("10/0 polygons 1 area 321\n"), std::string::npos) << first;
    EXPECT_NE(first.find("11/0 polygons 2 area 621\n"), std::string::npos) << first;
}

TEST(Compare, UnitsCellsAndErrors)
{
    TempDir dir;
    auto a = Converted(dir, "a", Chip());
    // The same chip in units of 2 nm: coordinates halved.
    Gds g;
    // A stream written by hand in place of Begin(): it needs its own Units record, and BgnLib
    // carries 24 zero bytes.
    g.I16(GdsRecord::Header, {600}).Rec(GdsRecord::BgnLib, 2, std::string(24, '\0')).Str(GdsRecord::LibName, "L");
    // A database unit of 2e-9 m, so every coordinate below is half of Chip's and the geometry is
    // the same size.
    g.Real(GdsRecord::Units, {0.002, 2e-9});
    g.Structure("LEAF").Box(1, 0, 0, 5, 5).EndStr();
    g.Structure("TOP").Aref("LEAF", 3, 2, {0, 0, 30, 0, 0, 20}).Box(2, 50, 50, 70, 60).EndStr().End();
    auto coarse = Converted(dir, "coarse", g.bytes);
    {
        const Compare::Result result = Compare::Libraries(*a, *coarse, {});
        EXPECT_EQ(Differences(result), "");
        // The result uses the finer unit of 1e-9 in either argument order.
        EXPECT_DOUBLE_EQ(result.unit, 1e-9);
        // And the other way round: still on the finer grid.
        const Compare::Result back = Compare::Libraries(*coarse, *a, {});
        EXPECT_EQ(Differences(back), "");
        EXPECT_DOUBLE_EQ(back.unit, 1e-9);
    }
    // The pair holds the factor for each unit: 1e-8 is 10 steps of 1e-9. Units such as 1e-9 and
    // 1.5e-9 have no whole-number ratio and raise an error.
    EXPECT_EQ(Compare::CommonGrid(1e-9, 1e-8), std::make_pair(1, 10));
    ExpectError([] { Compare::CommonGrid(1e-9, 1.5e-9); }, "Database units 1e-09 and 1.5e-09 m have no common grid",
                "XOR");

    auto other = Converted(dir, "other", Chip("CHIP"));
    // With no top cell names in common the comparison fails, unless cellA and cellB name the two
    // cells to pair.
    ExpectError([&] { Compare::Libraries(*a, *other, {}); }, "No top cell of A has a partner of the same name in B",
                "XOR");
    Compare::Options named;
    named.cellA = "TOP";
    named.cellB = "CHIP";
    EXPECT_EQ(Differences(Compare::Libraries(*a, *other, named)), "");
    named.cellB = "NONE";
    // A name that matches no cell is reported with that name.
    ExpectError([&] { Compare::Libraries(*a, *other, named); }, "Cell not found NONE", "XOR");
}
