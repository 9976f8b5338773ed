#include <gtest/gtest.h>

#include <cstdint>

#include "canvas/ViewState.h"

namespace {

// A view of the box at 1 nm units in an 800 x 600 client.
ViewState View(const Rect& box, double databaseUnit = 1e-9)
{
    ViewState v;
    v.SetUnits(databaseUnit);
    v.SetWholeArea(box);
    v.Measure(0, 0, 800, 600);
    return v;
}

}  // namespace

TEST(ViewState, WholeAreaAndEmptyCells)
{
    ViewState v;
    v.SetUnits(1e-9);
    // An empty cell: the answer in micrometres, or +-10 um.
    EXPECT_EQ(v.EmptyCellBox("1 2 3 4"), (Rect{1000, 2000, 3000, 4000}));
    for (const char* answer : {"", "1 2 3", "a b c d"})
        EXPECT_EQ(v.EmptyCellBox(answer), (Rect{-10000, -10000, 10000, 10000}));
    v.SetUnits(1e-6);  // 1 um units
    EXPECT_EQ(v.EmptyCellBox(""), (Rect{-10, -10, 10, 10}));

    const struct {
        Rect box;
        int64_t x, y, w, h;
    } cases[] = {
        {{-10000, -10000, 10000, 10000}, -10200, -10200, 20400, 20400},  // 1 % margin
        {{0, 0, 50, 20}, -1, -1, 52, 22},                                // at least 1 unit
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
         int64_t(INT32_MIN) - 42949672,
         int64_t(INT32_MIN) - 42949672,
         4294967295LL + 2 * 42949672,
         4294967295LL + 2 * 42949672},  // no overflow at the limits
    };
    for (const auto& c : cases) {
        v.SetWholeArea(c.box);
        EXPECT_EQ(v.areaX, c.x);
        EXPECT_EQ(v.areaY, c.y);
        EXPECT_EQ(v.areaW, c.w);
        EXPECT_EQ(v.areaH, c.h);
    }
    // The view of the whole 32-bit plane clamps instead of wrapping.
    v.Measure(0, 0, 800, 600);
    const Rect visible = v.VisibleBox();
    EXPECT_EQ(visible.x0, INT32_MIN);
    EXPECT_EQ(visible.x1, INT32_MAX);
}

TEST(ViewState, MappingRoundTrips)
{
    ViewState v = View({0, 0, 100000, 50000});
    for (double zoom : {1.0, 4.0, 1024.0}) {
        v.zoom = zoom;
        for (int32_t x : {0, 1234, 99999})
            for (int32_t y : {0, 777, 50000}) {
                // A pixel covers 1 / (scale * zoom) units: back within that.
                const double unitsPerPixel = 1 / (v.baseScale * zoom);
                EXPECT_NEAR(v.LayoutX(double(v.ScreenX(x))), x, unitsPerPixel + 1);
                EXPECT_NEAR(v.LayoutY(double(v.ScreenY(y))), y, unitsPerPixel + 1);
            }
    }
    // y grows upwards in the layout, downwards on the screen.
    v.zoom = 1;
    EXPECT_LT(v.ScreenY(50000), v.ScreenY(0));
}

TEST(ViewState, Zooming)
{
    ViewState v = View({0, 0, 100000, 100000});
    ScrollBars bars;
    // x4 keeps the centre: position (0 + 3/8 * 800) * 4 = 1200 px.
    ASSERT_TRUE(v.ZoomIn4X(0, 0, bars));
    EXPECT_EQ(v.zoom, 4);
    EXPECT_EQ(bars, (ScrollBars{160, 120, 60, 45}));
    // Near the cap x2, then nothing (a large area keeps the view box wide).
    ViewState wide = View({0, 0, 2000000000, 2000000000});
    wide.zoom = 2.147483e9 / 800 / 3;
    ASSERT_TRUE(wide.ZoomIn4X(0, 0, bars));
    EXPECT_DOUBLE_EQ(wide.zoom, 2.147483e9 / 800 / 3 * 2);
    EXPECT_FALSE(wide.ZoomIn4X(0, 0, bars));
    // Back out from zoom 3: the full view at (0, 0).
    v.zoom = 3;
    ASSERT_TRUE(v.ZoomOut4X(500, 500, bars));
    EXPECT_EQ(v.zoom, 1);
    EXPECT_EQ(bars, v.FullView());
    EXPECT_FALSE(v.ZoomOut4X(0, 0, bars));
    // A view box of no width only redraws.
    ViewState flat = View({0, 0, 100000, 100000});
    flat.zoom = 1e9;
    flat.Measure(0, 0, 1, 600);
    EXPECT_FALSE(flat.ZoomIn4X(0, 0, bars));

    // "Go to" 2 um around a point: a 4 um square across the smaller side.
    ViewState go = View({0, 0, 100000, 100000});
    go.ZoomInto(50, 50, 2);
    EXPECT_NEAR(go.zoom, double(go.areaW) / 4000, 1e-9);

    // A rubber band: the area it covers, the factor capped.
    ViewState band = View({0, 0, 100000, 100000});
    ASSERT_TRUE(band.ZoomToRectangle(100, 100, 300, 200, bars));
    EXPECT_TRUE(band.lastZoomed.IsValid());
    EXPECT_DOUBLE_EQ(band.zoom, 4);
    band.zoom = 1e6;
    ASSERT_TRUE(band.ZoomToRectangle(0, 0, 2, 2, bars));
    EXPECT_LE(band.zoom * 800, ViewState::kZoomCap * (1 + 1e-12));
    EXPECT_FALSE(band.ZoomToRectangle(0, 0, 1, 5, bars));  // a click, not a band
    band.ZoomOut();
    EXPECT_EQ(band.zoom, 1);
    EXPECT_FALSE(band.lastZoomed.IsValid());
}

TEST(ViewState, ClientResize)
{
    ViewState v = View({0, 0, 1000, 1000});
    ScrollBars bars;
    EXPECT_FALSE(v.UpdateScroll(800, 600, 800, 600, bars));
    ASSERT_TRUE(v.UpdateScroll(800, 600, 400, 300, bars));
    EXPECT_EQ(bars, (ScrollBars{22, 17, 0, 0}));
    // Zoomed, from a client squeezed to nothing: no division by zero.
    v.zoom = 4;
    v.Measure(2000, 1000, 800, 600);
    ASSERT_TRUE(v.UpdateScroll(0, 600, 800, 600, bars));
    EXPECT_EQ(bars, (ScrollBars{160, 120, 100, 50}));
}

// 5 nm in database units, truncated.
TEST(ViewState, SnappingGridFromTheUnit)
{
    const struct {
        double unit;
        int grid;
    } cases[] = {{1e-9, 5}, {1e-8, 0}, {2.5e-9, 2}, {1e-10, 50}, {5e-9, 1}};
    for (const auto& c : cases) {
        ViewState v;
        v.SetUnits(c.unit);
        EXPECT_EQ(v.SnappingGrid(), c.grid) << c.unit;
    }
}
