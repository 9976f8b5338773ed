/*
 * Tests reading criticality files, mapping their values to overlay colours, and picking the next
 * free polygon-file layer key. Each criticality file is read into a Criticality, whose minimum,
 * maximum, threshold and scale Colour then uses.
 */
#include <gtest/gtest.h>

#include <string>

#include "db/Overlay.h"
#include "support/TestSupport.h"

TEST(Overlay, CriticalityFilesAndColours)
{
    TempDir dir;
    const struct {
        const char* text;
        size_t records;
        float minimum, maximum;
    } files[] = {
        {"0 0 10 10 0.0\n20 0 30 10 1.0\n", 2, 0.0f, 1.0f},
        {"0 0 10 10 0.25 20 0 30 10 0.75 5 5", 2, 0.25f, 0.75f},   // a record cut off by the end is dropped
        {"0 0 10 10 2.5\n1 1 2 2 x 3 3 4 4 0.1\n", 1, 1.0f, 2.5f},  // read up to what is not a number
        {"1 2 3 4 -2", 1, -2.0f, 0.0f},
        {"", 0, 1.0f, 0.0f},
    };
    // Each case checks the record count, the extremes and a threshold of half the range.
    for (const auto& f : files) {
        SCOPED_TRACE(f.text);
        WriteWholeFile(dir.File("c.txt"), f.text);
        Overlay::Criticality c;
        // Opening succeeds even when no record is read.
        ASSERT_TRUE(Overlay::ReadCriticality(dir.File("c.txt"), c));
        EXPECT_EQ(c.rects.size(), f.records);
        // The extremes start at 1 for the minimum and 0 for the maximum; a lone 2.5 gives 1 and
        // 2.5, a lone -2 gives -2 and 0, and an empty file keeps 1 and 0.
        EXPECT_EQ(c.minimum, f.minimum);
        EXPECT_EQ(c.maximum, f.maximum);
        EXPECT_FLOAT_EQ(c.threshold, (f.maximum - f.minimum) * 0.5f);
    }
    Overlay::Criticality kept;
    kept.rects.push_back({Rect{0, 0, 1, 1}, 3});
    // A failed open returns false and leaves the existing records alone.
    EXPECT_FALSE(Overlay::ReadCriticality(dir.File("missing.txt"), kept));
    EXPECT_EQ(kept.rects.size(), 1u) << "a file that cannot be opened changes nothing";

    // Values from 0 to 1: green, yellow, red; components clamped; a zero
    // scale (all values equal) draws yellow.
    WriteWholeFile(dir.File("c.txt"), "0 0 10 10 0.0\n20 0 30 10 1.0\n");
    Overlay::Criticality c;
    ASSERT_TRUE(Overlay::ReadCriticality(dir.File("c.txt"), c));
    using RGB = std::array<uint8_t, 3>;
    // At the minimum the colour is pure green.
    EXPECT_EQ(Overlay::Colour(c, 0.0), (RGB{0, 255, 0}));
    const RGB yellow = Overlay::Colour(c, 0.5);
    EXPECT_EQ(yellow[0], 255);
    EXPECT_GE(yellow[1], 254);
    EXPECT_EQ(Overlay::Colour(c, 1.0), (RGB{255, 0, 0}));
    // A quarter of the way, red is half of 255, about 127.
    EXPECT_GE(Overlay::Colour(c, 0.25)[0], 126);
    EXPECT_LE(Overlay::Colour(c, 0.25)[0], 127);
    // Values outside the range clamp to the end colours.
    EXPECT_EQ(Overlay::Colour(c, -5.0), (RGB{0, 255, 0}));
    EXPECT_EQ(Overlay::Colour(c, 7.0), (RGB{255, 0, 0}));
    WriteWholeFile(dir.File("c.txt"), "0 0 1 1 0\n5 5 6 6 0\n");  // all values 0: scale 0
    ASSERT_TRUE(Overlay::ReadCriticality(dir.File("c.txt"), c));
    // Equal values give a zero scale, and Colour then returns yellow.
    EXPECT_EQ(c.scale, 0.0f);
    EXPECT_EQ(Overlay::Colour(c, 0.0), (RGB{255, 255, 0}));
}

TEST(Overlay, PolygonFileLayerKeys)
{
    std::set<LayerDef, LayerLess> defs;
    // With no keys at or above layer 512, the first key is layer 512, datatype 1.
    EXPECT_EQ(Overlay::NextPolyKey(defs), LayerKey(512, 1));
    defs.insert(LayerDef{uint32_t(LayerKey(63, 44))});
    // Keys below layer 512 are ignored.
    EXPECT_EQ(Overlay::NextPolyKey(defs), LayerKey(512, 1));
    defs.insert(LayerDef{uint32_t(LayerKey(512, 1))});
    // The next key takes the datatype after the highest one in use.
    EXPECT_EQ(Overlay::NextPolyKey(defs), LayerKey(512, 2));
    defs.insert(LayerDef{uint32_t(LayerKey(512, 255))});
    EXPECT_EQ(Overlay::NextPolyKey(defs), LayerKey(513, 1)) << "past datatype 255 at the next layer number";
}
