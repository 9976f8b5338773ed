/*
 * Exercises the overlay commands. Criticality files are read into rectangles with a value range,
 * threshold and scale, and Overlay::Colour uses these to turn a value into a colour. Polygon files
 * are read by ReadPolygonFile into a PointList. From there, Edit::AddRings merges the rings into
 * one layer of a stored cell, or Overlay::AddPure puts each file on a new layer picked by
 * NextPolyKey. RemovePure takes all those pure layers away again in one call.
 */
#include <gtest/gtest.h>

#include <string>

#include "commands/Edit.h"
#include "commands/Overlay.h"
#include "gds/GDSIn.h"
#include "gds/GdsBytes.h"
#include "support/LibraryTestSupport.h"
#include "support/TestSupport.h"

TEST(Overlay, CriticalityFilesAndColours)
{
    TempDir dir;
    // Each case gives the file text, the number of records kept and the range expected afterwards.
    // The range starts at minimum 1 and maximum 0, and each value widens it. So "2.5" alone gives
    // 1..2.5, "-2" alone gives -2..0, and an empty file keeps 1..0.
    const struct {
        const char* text;
        size_t records;
        float minimum, maximum;
    } files[] = {
        {"0 0 10 10 0.0\n20 0 30 10 1.0\n", 2, 0.0f, 1.0f},
        {"0 0 10 10 0.25 20 0 30 10 0.75 5 5", 2, 0.25f, 0.75f},    // a record cut off by the end is dropped
        {"0 0 10 10 2.5\n1 1 2 2 x 3 3 4 4 0.1\n", 1, 1.0f, 2.5f},  // read up to what is not a number
        {"1 2 3 4 -2", 1, -2.0f, 0.0f},
        {"", 0, 1.0f, 0.0f},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.text);
        WriteWholeFile(dir.File("c.txt"), f.text);
        Overlay::Criticality c;
        ASSERT_TRUE(Overlay::ReadCriticality(dir.File("c.txt"), c));
        EXPECT_EQ(c.rects.size(), f.records);
        EXPECT_EQ(c.minimum, f.minimum);
        EXPECT_EQ(c.maximum, f.maximum);
        // The threshold is half the span, not its midpoint. For 0.25..0.75 it is 0.25, and for the
        // empty file it is (0 - 1) * 0.5 = -0.5.
        EXPECT_FLOAT_EQ(c.threshold, (f.maximum - f.minimum) * 0.5f);
    }
    Overlay::Criticality kept;
    kept.rects.push_back({Rect{0, 0, 1, 1}, 3});
    // A file that fails to open returns false before c is touched, so the rectangle pushed
    // beforehand is still there.
    EXPECT_FALSE(Overlay::ReadCriticality(dir.File("missing.txt"), kept));
    EXPECT_EQ(kept.rects.size(), 1u) << "a file that cannot be opened changes nothing";

    // Values from 0 to 1: green, yellow, red; components clamped; a zero
    // scale (all values equal) draws yellow.
    WriteWholeFile(dir.File("c.txt"), "0 0 10 10 0.0\n20 0 30 10 1.0\n");
    Overlay::Criticality c;
    ASSERT_TRUE(Overlay::ReadCriticality(dir.File("c.txt"), c));
    using RGB = std::array<uint8_t, 3>;
    EXPECT_EQ(Overlay::Colour(c, 0.0), (RGB{0, 255, 0}));
    const RGB yellow = Overlay::Colour(c, 0.5);
    EXPECT_EQ(yellow[0], 255);
    EXPECT_GE(yellow[1], 254);
    EXPECT_EQ(Overlay::Colour(c, 1.0), (RGB{255, 0, 0}));
    // Red climbs from 0 at the minimum to 255 at the middle of the range. So 0.25 of the 0..1
    // range gives about 127.5, and rounding may land on 126 or 127.
    EXPECT_GE(Overlay::Colour(c, 0.25)[0], 126);
    EXPECT_LE(Overlay::Colour(c, 0.25)[0], 127);
    // Values outside the range clamp to the end colours rather than wrapping round.
    EXPECT_EQ(Overlay::Colour(c, -5.0), (RGB{0, 255, 0}));
    EXPECT_EQ(Overlay::Colour(c, 7.0), (RGB{255, 0, 0}));
    WriteWholeFile(dir.File("c.txt"), "0 0 1 1 0\n5 5 6 6 0\n");  // all values 0: scale 0
    ASSERT_TRUE(Overlay::ReadCriticality(dir.File("c.txt"), c));
    // When every value is equal there is no spread, and Colour returns full red and green for any
    // value.
    EXPECT_EQ(c.scale, 0.0f);
    EXPECT_EQ(Overlay::Colour(c, 0.0), (RGB{255, 255, 0}));
}

TEST(Overlay, PolygonFileLayerKeys)
{
    std::set<LayerDef, LayerLess> defs;
    // With no layer definitions at all, the first polygon key is layer 512, datatype 1.
    EXPECT_EQ(Overlay::NextPolyKey(defs), LayerKey(512, 1));
    // Layer 63/44 lies below layer 512, so it has no effect on the choice.
    defs.insert(LayerDef{uint32_t(LayerKey(63, 44))});
    EXPECT_EQ(Overlay::NextPolyKey(defs), LayerKey(512, 1));
    defs.insert(LayerDef{uint32_t(LayerKey(512, 1))});
    EXPECT_EQ(Overlay::NextPolyKey(defs), LayerKey(512, 2));
    // 512/2 is still free yet is not chosen. The next key follows the highest key in use from
    // layer 512 up, so 512/255 leads on to 513/1.
    defs.insert(LayerDef{uint32_t(LayerKey(512, 255))});
    EXPECT_EQ(Overlay::NextPolyKey(defs), LayerKey(513, 1)) << "past datatype 255 at the next layer number";
}

TEST(Overlay, ReadingPolygonFiles)
{
    TempDir dir;
    // Each case gives the text, whether the reader reports success, and the ring count left in
    // list.polygons. A record is a vertex count followed by that many points. A count of 0 is
    // followed by two corners of a box, which the layout test below shows as four vertices.
    const struct {
        const char* text;
        bool read;
        int rings;
    } files[] = {
        {"4 0 0 100 0 100 50 0 50\n0 200 200 210 210\n", true, 2},
        {"", false, 0},
        {"not a polygon", false, 0},
        // A count beyond what a stored polygon may hold ends reading.
        {"262144 0 0 1 0 1 1", false, 0},
        {"3 0 0 10 0 0 10\n2000000000 0 0 1 0 1 1", true, 1},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.text);
        WriteWholeFile(dir.File("p.poly"), f.text);
        PointList list;
        bool read = false;
        // Logged collects the log output, so failing files do not write to the test's output.
        Logged([&] { read = Overlay::ReadPolygonFile(dir.File("p.poly"), list); });
        // A file whose first record fails reports false. Once a ring has been read, a count that
        // is too large only ends reading, and the result is true.
        EXPECT_EQ(read, f.read);
        EXPECT_EQ(list.polygons, f.rings);
        // Emptying the list returns its nodes, so each case starts from an empty list.
        list.Clear();
    }
    PointList list;
    Logged([&] { EXPECT_FALSE(Overlay::ReadPolygonFile(dir.File("missing.poly"), list)); });
}

// Into a layer: the cell no window holds is read first, so the saved cell
// keeps its other layers; as pure poly: layers 512/1, 512/2 that the
// library does not save, removed together.
TEST(Overlay, PolygonFileIntoALayerOrOverTheLayout)
{
    TempDir dir;
    Gds g;
    g.Begin().Structure("TOP").Box(1, 0, 0, 10, 10).EndStr().End();
    WriteWholeFile(dir.File("in.gds"), g.bytes);
    // The converted library is deleted at once. The test then works on a fresh copy of what was
    // written to disk.
    Logged([&] { delete GDSIn::Convert(dir.File("in.gds"), dir.File("lib")); });
    WriteWholeFile(dir.File("p.poly"), "4 0 0 100 0 100 50 0 50\n0 200 200 210 210\n");

    auto lib = Reopen(dir.File("lib"));
    Cell& top = *lib->cells[size_t(lib->CellId("TOP"))];
    // TOP starts unloaded, so AddRings itself must read the cell before it adds to it.
    ASSERT_FALSE(Library::Loaded(&top));
    PointList list;
    Logged([&] { ASSERT_TRUE(Overlay::ReadPolygonFile(dir.File("p.poly"), list)); });
    Edit::AddRings(*lib, top, LayerKey(7, 0), list);
    // AddRings takes the points out of the list and leaves it empty for the next read.
    EXPECT_EQ(list.head, nullptr);
    // The new bounding box is the union of the original 0..10 box and the rings, which reach 210.
    EXPECT_EQ(top.bbox, (Rect{0, 0, 210, 210}));
    EXPECT_TRUE(top.flags & Cell::kModified);
    EXPECT_EQ(lib->flags & Library::kUnsavedMarks,
              Library::kInfoModified | Library::kBboxNeedsRecalculation | Library::kCellDataModified);
    ASSERT_TRUE(top.layers.count(LayerKey(7, 0)));
    EXPECT_EQ(top.layers.at(LayerKey(7, 0)).tree.count, 2);
    Logged([&] { Edit::Save(*lib); });
    auto reopened = Reopen(dir.File("lib"));
    // Flat lists layers by their key number. Layer 1 datatype 0 is 256 and layer 7 datatype 0 is 7
    // * 256 = 1792, so the saved TOP holds the original box plus both new rings.
    EXPECT_EQ(Flat(*reopened, "TOP"),
              "256:\n(0,0) (10,0) (10,10) (0,10)\n"
              "1792:\n(0,0) (100,0) (100,50) (0,50)\n(200,200) (210,200) (210,210) (200,210)\n");

    // The overlay cell belongs to no library list. It only collects the pure layers.
    Cell overlay;
    const auto before = lib->layerDefs.size();
    // Reading the same file twice gives two separate pure layers with consecutive keys.
    for (int expected : {LayerKey(512, 1), LayerKey(512, 2)}) {
        Logged([&] { ASSERT_TRUE(Overlay::ReadPolygonFile(dir.File("p.poly"), list)); });
        EXPECT_EQ(Overlay::AddPure(*lib, overlay, list), expected);
        ASSERT_TRUE(lib->layerDefs.count(LayerDef{uint32_t(expected)}));
        const LayerDef& def = *lib->layerDefs.find(LayerDef{uint32_t(expected)});
        // New pure layer definitions start with colour and style both 0.
        EXPECT_EQ(def.colour, 0u);
        EXPECT_EQ(def.style, 0u);
    }
    EXPECT_EQ(overlay.compact.size(), 2u);
    EXPECT_EQ(overlay.bbox, (Rect{0, 0, 210, 210}));
    // The overlay is never marked modified, so it is not treated as a cell to save.
    EXPECT_FALSE(overlay.flags & Cell::kModified);
    EXPECT_TRUE(Overlay::RemovePure(*lib, overlay));
    // Removing the overlay drops every layer definition AddPure created, and only those.
    EXPECT_EQ(lib->layerDefs.size(), before);
    EXPECT_TRUE(overlay.compact.empty());
    EXPECT_FALSE(overlay.bbox.IsValid());
    EXPECT_FALSE(Overlay::RemovePure(*lib, overlay)) << "nothing left to remove";
}
