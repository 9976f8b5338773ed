#include <gtest/gtest.h>

#include <cmath>

#include "canvas/FillStyles.h"
#include "canvas/MyCanvas.h"
#include "commands/Config.h"

namespace {

struct Rgb {
    double r, g, b;
};
Rgb Of(uint32_t word)
{
    return {double(word & 255), double((word >> 8) & 255), double((word >> 16) & 255)};
}
double Luminance(const Rgb& c)
{
    return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
}
double Distance(const Rgb& a, const Rgb& b)
{
    return std::sqrt((a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b));
}

}  // namespace

// Every default colour stands out from the grey background and from the
// near-black instance boxes (layer 0/0, gdspy's default, among them), and
// neighbouring layers and neighbouring datatypes of a layer never share one.
TEST(LayerColour, DefaultColoursAreDistinctAndReadable)
{
    const Rgb background{200, 200, 200}, instance{0, 0, 8};
    for (int layer = 0; layer < 1024; ++layer)
        for (int datatype = 0; datatype < 256; datatype += (datatype < 8 ? 1 : 31)) {
            const Rgb c = Of(MyCanvas::SetLayerColor(layer, datatype));
            SCOPED_TRACE(testing::Message() << layer << "/" << datatype);
            ASSERT_GT(Luminance(background) - Luminance(c), 60);
            ASSERT_GT(Distance(c, instance), 120);
            ASSERT_NE(MyCanvas::SetLayerColor(layer, datatype), MyCanvas::SetLayerColor(layer + 1, datatype));
            ASSERT_NE(MyCanvas::SetLayerColor(layer, datatype), MyCanvas::SetLayerColor(layer, datatype + 1));
        }
}

// A library's layers get the patterns in turn: sixteen distinct patterns, no
// two neighbours alike, none solid or empty; colours keyed by layer alone.
TEST(LayerColour, NewLayersGetPatternsInTurn)
{
    Library lib("");
    for (int layer = 0; layer < 40; ++layer) lib.layerDefs.insert(LayerDef{uint32_t(LayerKey(layer, layer % 3))});
    SetLayerDefaults(lib);
    std::set<int> codes;
    int previous = -1;
    for (const LayerDef& def : lib.layerDefs) {
        const int code = Config::CodeOfBrushStyle(int(def.style));
        EXPECT_GE(code, Config::kFirstPatternCode) << def.key;
        EXPECT_NE(code, previous) << def.key;
        EXPECT_EQ(def.colour, MyCanvas::SetLayerColor(int(def.key >> 8), int(def.key & 255)));
        EXPECT_TRUE(def.Visible());
        previous = code;
        codes.insert(code);
    }
    EXPECT_EQ(codes.size(), 16u);
}

// Every pattern code paints a different tile, and neither all nor none of
// it: what lies under a patterned shape shows through.
TEST(LayerColour, PatternsAreDistinctAndSeeThrough)
{
    std::set<std::vector<bool>> tiles;
    for (int code = 2; code < Config::kStyleCodes; ++code) {
        std::vector<bool> tile;
        int painted = 0;
        for (int y = 0; y < FillStyles::kTile; ++y)
            for (int x = 0; x < FillStyles::kTile; ++x) {
                tile.push_back(FillStyles::Painted(code, x, y));
                painted += tile.back();
            }
        EXPECT_GT(painted, 0) << code;
        EXPECT_LE(painted, FillStyles::kTile * FillStyles::kTile / 2) << code;
        EXPECT_TRUE(tiles.insert(tile).second) << "pattern " << code << " repeats another";
    }
    // Among the patterns new layers get, none paints only pixels another
    // paints: two layers with the same shape both stay visible.
    auto tile = [](int code) {
        std::vector<bool> t;
        for (int y = 0; y < FillStyles::kTile; ++y)
            for (int x = 0; x < FillStyles::kTile; ++x) t.push_back(FillStyles::Painted(code, x, y));
        return t;
    };
    for (int a = Config::kFirstPatternCode; a < Config::kStyleCodes; ++a)
        for (int b = Config::kFirstPatternCode; b < Config::kStyleCodes; ++b) {
            if (a == b) continue;
            const std::vector<bool> ta = tile(a), tb = tile(b);
            bool inside = true;
            for (size_t k = 0; k < ta.size(); ++k) inside = inside && (!ta[k] || tb[k]);
            EXPECT_FALSE(inside) << "pattern " << a << " lies within pattern " << b;
        }
}
