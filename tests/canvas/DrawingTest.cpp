// Pictures drawn without a display, checked pixel by pixel against the
// view's mapping. Most scenes map one database unit to one pixel: a client
// of 100 x 100 over the area (0, 0)-(100, 100), so that x stays x and y
// becomes 100 - y.
#include <gtest/gtest.h>
#include <wx/image.h>

#include <cmath>
#include <string>
#include <vector>

#include "canvas/Drawing.h"
#include "canvas/FillStyles.h"
#include "commands/Config.h"
#include "support/LibraryTestSupport.h"
#include "support/TestSupport.h"

namespace {

const wxColour kBackground(200, 200, 200);
const wxColour kInstance(0, 0, 8);
const wxColour kHighlight(255, 255, 0);

wxColour Colour(uint32_t word)
{
    return wxColour(word & 255, (word >> 8) & 255, std::max<uint32_t>(8, (word >> 16) & 255));
}

struct Scene {
    Library lib;
    ViewState view;
    DrawSettings settings;
    DisplayColours colours;
    int width = 100, height = 100;

    // Units of 10 um: the 100-unit view is neither small nor medium.
    explicit Scene(double nanometresPerUnit = 10000)
    {
        lib.databaseUnit = nanometresPerUnit * 1e-9;
        lib.dbuPerNanometre = 1 / nanometresPerUnit;
        view.nanometresPerUnit = nanometresPerUnit;
        view.micrometresPerUnit = nanometresPerUnit / 1000;
        Area(0, 0, 100, 100);
    }
    ~Scene() { Drawing::ReleaseMaps(lib); }

    void Area(int64_t x, int64_t y, int64_t w, int64_t h)
    {
        view.areaX = x;
        view.areaY = y;
        view.areaW = w;
        view.areaH = h;
        view.Measure(0, 0, width, height);
    }
    int Cell(const char* name)
    {
        const int id = lib.CreateCell(name);
        lib.mapRecords.resize(lib.cells.size());
        return id;
    }
    void Layer(int key, uint32_t style = 0)
    {
        LayerDef def;
        def.key = uint32_t(key);
        def.colour = DefaultLayerColour(key >> 8, key & 255);
        def.style = style;
        lib.layerDefs.insert(def);
    }
    const LayerDef& Def(int key)
    {
        LayerDef wanted;
        wanted.key = uint32_t(key);
        return *lib.layerDefs.find(wanted);
    }
    void Box(int cell, int key, const Rect& r)
    {
        LayerDef wanted;
        wanted.key = uint32_t(key);
        if (!lib.layerDefs.count(wanted)) Layer(key);
        PointList ring;
        ring.Insert(r, 0);
        lib.cells[size_t(cell)]->AddPolygons(ring, key, false);
        ring.Clear();
    }
    wxImage Draw(int opened = 0, std::optional<Error>* failure = nullptr)
    {
        wxImage image(width, height);
        StdoutCapture quiet;
        std::optional<Error> error = Drawing(&lib, opened, view, settings, colours).Picture(image);
        if (failure)
            *failure = error;
        else
            EXPECT_FALSE(error) << error->Message();
        return image;
    }
};

wxColour At(const wxImage& image, int x, int y)
{
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

// Pixels of the colour within the rectangle.
int Count(const wxImage& image, const wxColour& colour, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1)
{
    if (x1 < 0) x1 = image.GetWidth() - 1;
    if (y1 < 0) y1 = image.GetHeight() - 1;
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) n += At(image, x, y) == colour;
    return n;
}

}  // namespace

// A box covers exactly the pixels between its mapped corners, in its layer's
// colour with blue raised to 8; a polygon one pixel wide is two lines.
TEST(Drawing, BoxPixelsAndThinPolygons)
{
    Scene s;
    const int top = s.Cell("TOP");
    s.Box(top, 256, Rect{10, 10, 30, 20});
    s.Box(top, 256, Rect{50, 10, 51, 30});
    const wxImage image = s.Draw();
    const wxColour layer = Colour(DefaultLayerColour(1, 0));
    // (10, 10)-(30, 20) maps to x 10..30, y 80..90.
    EXPECT_EQ(Count(image, layer, 10, 80, 30, 90), 21 * 11);
    EXPECT_EQ(Count(image, layer, 9, 79, 31, 91), 21 * 11) << "nothing around it";
    EXPECT_EQ(At(image, 9, 85), kBackground);
    // x 50..51 over y 70..90: both columns, nothing beside them.
    EXPECT_EQ(Count(image, layer, 50, 70, 51, 90), 2 * 21);
    EXPECT_EQ(Count(image, layer, 49, 60, 52, 95), 2 * 21);
    EXPECT_EQ(Count(image, kBackground), 100 * 100 - 21 * 11 - 2 * 21);
}

// Fill styles inside a box from (10, 50) to (50, 90) in pixels; the outline
// is always drawn. Hatch lines and stipple dots are tinted, not exact: the
// toolkit blends them.
TEST(Drawing, FillStyles)
{
    const struct {
        const char* what;
        int style;
        bool outlines;
        int inside;  // pixels not of the background in the 16 x 16 square (22..37, 62..77); -1: some, not all
    } cases[] = {
        {"solid", 0, false, 256},
        {"transparent", wxBRUSHSTYLE_TRANSPARENT, false, 0},
        {"horizontal hatch", wxBRUSHSTYLE_HORIZONTAL_HATCH, false, -1},
        {"cross hatch", wxBRUSHSTYLE_CROSS_HATCH, false, -1},
        {"stipple", wxBRUSHSTYLE_STIPPLE, false, -1},
        {"outlines only", 0, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        const int top = s.Cell("TOP");
        s.Layer(256, uint32_t(c.style));
        s.Box(top, 256, Rect{10, 10, 50, 50});
        s.settings.showOutlines = c.outlines;
        const wxImage image = s.Draw();
        const wxColour layer = Colour(DefaultLayerColour(1, 0));
        EXPECT_EQ(At(image, 10, 70), layer) << "left edge";
        EXPECT_EQ(At(image, 30, 50), layer) << "top edge";
        const int inside = 256 - Count(image, kBackground, 22, 62, 37, 77);
        if (c.inside >= 0) {
            EXPECT_EQ(inside, c.inside);
        } else {
            EXPECT_GT(inside, 0);
            EXPECT_LT(inside, 256);
        }
        if (c.style == 0 && !c.outlines) {
            EXPECT_EQ(Count(image, layer, 22, 62, 37, 77), 256);
        }
        if (c.style == wxBRUSHSTYLE_STIPPLE) {
            // Dots 4 pixels apart in both directions, at most 2 x 2 pixels each.
            EXPECT_LE(inside, 64);
            for (int y = 62; y <= 73; ++y)
                for (int x = 22; x <= 33; ++x) {
                    const bool tinted = At(image, x, y) != kBackground;
                    EXPECT_EQ(At(image, x + 4, y) != kBackground, tinted) << x << "," << y;
                    EXPECT_EQ(At(image, x, y + 4) != kBackground, tinted) << x << "," << y;
                }
        }
    }
}

// Two patterned boxes overlapping: in the overlap both layers' colours show,
// and each box's outline lies exactly on its edges; the second layer, drawn
// later, keeps its whole outline.
TEST(Drawing, PatternsLetLowerLayersShow)
{
    Scene s;
    const int top = s.Cell("TOP");
    s.Layer(256, uint32_t(Config::BrushStyleOfCode(9)));
    s.Layer(512, uint32_t(Config::BrushStyleOfCode(10)));
    s.Box(top, 256, Rect{10, 10, 60, 60});  // pixels x 10..60, y 40..90
    s.Box(top, 512, Rect{40, 40, 90, 90});  // pixels x 40..90, y 10..60
    const wxImage image = s.Draw();
    const wxColour layer1 = Colour(DefaultLayerColour(1, 0)), layer2 = Colour(DefaultLayerColour(2, 0));
    ASSERT_NE(layer1, layer2);
    EXPECT_GT(Count(image, layer1, 41, 41, 59, 59), 10) << "the lower layer in the overlap";
    EXPECT_GT(Count(image, layer2, 41, 41, 59, 59), 10) << "the upper layer in the overlap";
    EXPECT_GT(Count(image, kBackground, 41, 41, 59, 59), 100) << "see-through between the lines";
    for (int k = 0; k <= 50; ++k) {
        EXPECT_EQ(At(image, 10, 40 + k), layer1) << k;
        EXPECT_EQ(At(image, 10 + k, 90), layer1) << k;
        EXPECT_EQ(At(image, 40, 10 + k), layer2) << k;
        EXPECT_EQ(At(image, 90, 10 + k), layer2) << k;
        EXPECT_EQ(At(image, 40 + k, 10), layer2) << k;
        EXPECT_EQ(At(image, 40 + k, 60), layer2) << k;
    }
    // Nothing outside the two boxes.
    EXPECT_EQ(Count(image, kBackground, 0, 0, 9, 99), 10 * 100);
    EXPECT_EQ(Count(image, kBackground, 91, 0, 99, 99), 9 * 100);
}

// A pattern keeps its lines far from the virtual space's origin, where the
// graphics library's fixed point once dropped pattern fills: at an offset
// past 2^15 pixels and at the plane's edge near 2^31 units. Its pixels are
// those of the tile anchored at the virtual origin.
TEST(Drawing, PatternsFarFromTheOrigin)
{
    const struct {
        const char* what;
        int64_t areaX;
        double zoom;
        int64_t visible;
    } cases[] = {
        {"offset past 2^15 pixels", 0, 1000, 50003},
        {"near the plane's edge", int64_t(INT32_MAX) - 100, 20000, 1999003},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        const int top = s.Cell("TOP");
        const int code = 9;
        s.Layer(256, uint32_t(Config::BrushStyleOfCode(code)));
        s.Box(top, 256, Rect{int32_t(c.areaX), int32_t(c.areaX), int32_t(c.areaX + 100), int32_t(c.areaX + 99)});
        s.Area(c.areaX, c.areaX, 100, 100);
        s.view.zoom = c.zoom;
        s.view.Measure(c.visible, c.visible, s.width, s.height);
        // The box fills the whole view, its edges outside it.
        const wxImage image = s.Draw();
        const wxColour layer = Colour(DefaultLayerColour(1, 0));
        int wrong = 0, painted = 0;
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) {
                const bool expected = FillStyles::Painted(code, int(c.visible % FillStyles::kTile) + x,
                                                          int(c.visible % FillStyles::kTile) + y);
                const wxColour seen = At(image, x, y);
                wrong += seen != (expected ? layer : kBackground);
                painted += seen == layer;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(painted, 100 * 100 / 16);
    }
}

// TOP: its own box (10, 10)-(20, 20) on layer 1 and CHILD, a box (0, 0)-(20,
// 20) on layer 2, placed at (40, 40): pixels x 40..60, y 40..60.
class Hierarchy : public ::testing::Test {
protected:
    Hierarchy()
    {
        top = s.Cell("TOP");
        child = s.Cell("CHILD");
        s.Box(child, 512, Rect{0, 0, 20, 20});
        s.Box(top, 256, Rect{10, 10, 20, 20});
        instance = new SRef(child, Trans(40, 40));
        Place(s.lib, top, instance);
        s.lib.maximumLevel = 1;
        s.settings.displayDepth = 2;
        s.settings.cellSizeLimit = 10;
        s.settings.accurateDrawing = true;
    }
    Scene s;
    int top, child;
    SRef* instance;
    const wxColour layer1 = Colour(DefaultLayerColour(1, 0)), layer2 = Colour(DefaultLayerColour(2, 0));
};

TEST_F(Hierarchy, DisplayDepth)
{
    const struct {
        int depth;
        wxColour ownBox, childEdge, childInside;
    } cases[] = {
        {0, kBackground, kBackground, kBackground},
        {1, layer1, kInstance, kBackground},
        {2, layer1, layer2, layer2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        s.settings.displayDepth = c.depth;
        const wxImage image = s.Draw();
        EXPECT_EQ(At(image, 15, 85), c.ownBox);
        EXPECT_EQ(At(image, 40, 50), c.childEdge);
        EXPECT_EQ(At(image, 50, 50), c.childInside);
        if (c.depth == 0) {
            // The opened cell's box alone: (10, 10)-(60, 60), outline only.
            EXPECT_EQ(At(image, 10, 65), kInstance);
            EXPECT_EQ(At(image, 60, 45), kInstance);
            EXPECT_EQ(Count(image, kInstance), 4 * 50);
        }
    }

    // Every layer hidden: instance boxes only, and nothing at all once the
    // depth goes below the hierarchy.
    for (const LayerDef& def : s.lib.layerDefs) def.colour |= 0x80000000u;
    s.settings.allLayersHidden = true;
    s.settings.displayDepth = 1;
    wxImage image = s.Draw();
    EXPECT_EQ(At(image, 40, 50), kInstance);
    EXPECT_EQ(Count(image, kInstance), 4 * 20);
    s.settings.displayDepth = 2;
    image = s.Draw();
    EXPECT_EQ(Count(image, kBackground), 100 * 100);
}

// Below the cell size limit an instance is its box; above it, its contents;
// through a cell picture stamped pixel by pixel as well as directly.
TEST_F(Hierarchy, CellSizeLimit)
{
    const struct {
        const char* what;
        int limit;
        bool accurate;
        wxColour inside;
    } cases[] = {
        {"20 pixels below 150: a box", 150, true, kBackground},
        {"above 10, direct", 10, true, layer2},
        {"above 10, stamped", 10, false, layer2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s.settings.cellSizeLimit = c.limit;
        s.settings.accurateDrawing = c.accurate;
        const wxImage image = s.Draw();
        EXPECT_EQ(At(image, 50, 50), c.inside);
        EXPECT_EQ(At(image, 40, 50), c.inside == kBackground ? kInstance : c.inside);
    }
    // Stamped and direct drawing give the same picture.
    s.settings.cellSizeLimit = 10;
    s.settings.accurateDrawing = true;
    const wxImage direct = s.Draw();
    s.settings.accurateDrawing = false;
    const wxImage stamped = s.Draw();
    EXPECT_EQ(Count(stamped, layer2), Count(direct, layer2));
}

// The highlighted cell's instances are highlight boxes, also at full depth;
// the selected instance is outlined in the highlight colour.
TEST_F(Hierarchy, Highlights)
{
    s.settings.highlightedCell = child;
    wxImage image = s.Draw();
    EXPECT_EQ(At(image, 40, 50), kHighlight);
    EXPECT_EQ(At(image, 50, 50), kBackground);
    s.settings.highlightedCell = -1;
    s.settings.selectedInstance = instance;
    image = s.Draw();
    EXPECT_EQ(At(image, 40, 50), kHighlight);
    EXPECT_EQ(At(image, 50, 50), layer2);
    s.settings.selectedInstance = nullptr;
}

// Orientation marks and names from 60 pixels on: one diagonal per group of
// orientation codes, through the middle of its quarter of the box.
TEST(Drawing, OrientationMarks)
{
    // The child's box at (10, 10)-(90, 90) in pixels for every code: an
    // 80-unit square around the origin, placed at the centre.
    const struct {
        int orient;
        wxPoint mark;
    } cases[] = {{0, {45, 55}}, {7, {45, 55}}, {1, {55, 55}}, {4, {55, 55}},
                 {2, {55, 45}}, {5, {55, 45}}, {3, {45, 45}}, {6, {45, 45}}};
    const wxPoint marks[] = {{45, 55}, {55, 55}, {55, 45}, {45, 45}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orient);
        Scene s;
        const int top = s.Cell("TOP");
        const int child = s.Cell("C");
        s.Box(child, 256, Rect{-40, -40, 40, 40});
        Place(s.lib, top, new SRef(child, Trans(50, 50, 1.0f, uint8_t(c.orient))));
        s.lib.maximumLevel = 1;
        s.settings.displayDepth = 1;
        s.settings.showNames = true;
        const wxImage image = s.Draw();
        for (const wxPoint& m : marks) EXPECT_EQ(At(image, m.x, m.y) == kInstance, m == c.mark) << m.x << "," << m.y;
        EXPECT_GT(Count(image, kInstance, 11, 11, 30, 25), 3) << "the name at the top-left corner";
    }
    // 59 pixels wide: no mark, no name.
    Scene s;
    const int top = s.Cell("TOP");
    const int child = s.Cell("C");
    s.Box(child, 256, Rect{0, 0, 59, 80});
    Place(s.lib, top, new SRef(child, Trans(10, 10)));
    s.lib.maximumLevel = 1;
    s.settings.displayDepth = 1;
    s.settings.showNames = true;
    const wxImage image = s.Draw();
    EXPECT_EQ(Count(image, kInstance), 2 * 59 + 2 * 80);
}

// Texts show only while their cell is wider than 200 and higher than 100
// pixels.
TEST(Drawing, TextsOnLargeCellsOnly)
{
    for (int size : {150, 250}) {
        SCOPED_TRACE(size);
        Scene s;
        s.width = 400;
        s.height = 300;
        s.Area(0, 0, 400, 300);
        const int top = s.Cell("TOP");
        s.Box(top, 256, Rect{0, 0, size, size / 2 + 10});
        s.lib.cells[size_t(top)]->AddText(20, 100, 256 + 1, s.lib.TextIndex("VDD"));
        s.Layer(257);
        const wxImage image = s.Draw();
        const int area = 41 * 31;
        const int drawn = area - Count(image, kBackground, 20, 200, 60, 230) -
                          Count(image, Colour(DefaultLayerColour(1, 0)), 20, 200, 60, 230);
        if (size > 200)
            EXPECT_GT(drawn, 10);
        else
            EXPECT_EQ(drawn, 0);
    }
}

// Grid crosses at least 10 pixels apart, also where the snapping grid is 0
// (units of 10 nm); rulers with their length.
TEST(Drawing, GridAndRulers)
{
    for (double unit : {1.0, 10.0}) {
        SCOPED_TRACE(unit);
        Scene s(unit);
        s.width = s.height = 400;
        s.Area(0, 0, 400, 400);
        const int top = s.Cell("TOP");
        s.Box(top, 256, Rect{0, 0, 2, 2});
        s.settings.showGrid = true;
        s.settings.snappingGrid = int(5 / unit);  // 5 and 0
        s.settings.displayDepth = 0;
        const wxImage image = s.Draw();
        // Cross centres: a pixel with instance-coloured neighbours on all
        // four sides.
        std::vector<wxPoint> centres;
        for (int y = 1; y < 399; ++y)
            for (int x = 1; x < 399; ++x)
                if (At(image, x - 1, y) == kInstance && At(image, x + 1, y) == kInstance &&
                    At(image, x, y - 1) == kInstance && At(image, x, y + 1) == kInstance)
                    centres.push_back({x, y});
        ASSERT_GT(centres.size(), 4u);
        for (size_t i = 1; i < centres.size(); ++i) {
            if (centres[i].y == centres[i - 1].y) {
                EXPECT_GE(centres[i].x - centres[i - 1].x, 10);
            }
        }
    }
    Scene s;
    s.Cell("TOP");
    s.Box(0, 256, Rect{0, 0, 2, 2});
    s.settings.rulers = {{{10, 90}, {70, 90}}};
    s.settings.displayDepth = 0;
    const wxImage image = s.Draw();
    EXPECT_EQ(Count(image, kInstance, 10, 10, 70, 10), 61) << "the ruler's line";
    EXPECT_GT(Count(image, kInstance, 70, 11, 99, 30), 10) << "its length at the end";
}

// Repeated shapes are expanded once and moved in pixels; every copy lands
// within a pixel of its own mapping.
TEST(Drawing, RepeatedShapesFollowTheirMapping)
{
    Scene s;
    s.Area(0, 0, 270, 270);  // 100 / 270 pixels per unit
    const int top = s.Cell("TOP");
    for (int k = 0; k < 9; ++k)
        for (int j = 0; j < 3; ++j) s.Box(top, 256, Rect{5 + 29 * k, 10 + 83 * j, 19 + 29 * k, 30 + 83 * j});
    ASSERT_EQ(s.lib.cells[size_t(top)]->compact.at(256).count, 1) << "one stored shape";
    const wxImage image = s.Draw();
    const wxColour layer = Colour(DefaultLayerColour(1, 0));
    for (int k = 0; k < 9; ++k)
        for (int j = 0; j < 3; ++j) {
            SCOPED_TRACE(std::to_string(k) + "," + std::to_string(j));
            const int x0 = int(s.view.ScreenX(5 + 29 * k)), x1 = int(s.view.ScreenX(19 + 29 * k));
            const int y0 = int(s.view.ScreenY(30 + 83 * j)), y1 = int(s.view.ScreenY(10 + 83 * j));
            EXPECT_EQ(At(image, (x0 + x1) / 2, (y0 + y1) / 2), layer);
            EXPECT_EQ(At(image, x0 - 2, (y0 + y1) / 2), kBackground);
            EXPECT_EQ(At(image, x1 + 2, (y0 + y1) / 2), kBackground);
            EXPECT_EQ(At(image, (x0 + x1) / 2, y0 - 2), kBackground);
        }
}

// Cell pictures: a cell within one pixel takes the colour of its first
// visible layer, an array of them becomes points; a picture far larger than
// the view ends the drawing with its error, keeping what was drawn.
TEST(Drawing, MapDrawing)
{
    Scene s;
    s.Area(0, 0, 400, 400);  // 4 units a pixel
    const int top = s.Cell("TOP");
    const int dot = s.Cell("DOT");
    s.Box(dot, 3 * 256, Rect{0, 0, 1, 1});
    s.Box(dot, 4 * 256, Rect{0, 0, 1, 1});
    s.Def(3 * 256).colour = 0x00000005u;  // blue below 8
    Place(s.lib, top, new ARef(dot, Trans(40, 40), 5, 3, 40, 80));
    Place(s.lib, top, new SRef(dot, Trans(360, 360)));
    s.lib.maximumLevel = 1;
    s.settings.displayDepth = 2;
    s.settings.cellSizeLimit = 0;
    const wxImage image = s.Draw();
    const wxColour colour(5, 0, 8);
    EXPECT_EQ(Count(image, colour), 5 * 3 + 1);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(At(image, int(s.view.ScreenX(40 + 40 * i)), int(s.view.ScreenY(40 + 80 * j))), colour) << i << j;
    s.Def(3 * 256).colour |= 0x80000000u;
    EXPECT_EQ(Count(s.Draw(), Colour(DefaultLayerColour(4, 0))), 5 * 3 + 1) << "the first visible layer";

    // A child magnified down: its picture at the identity placement would be
    // 10,000 pixels wide.
    Scene big;
    const int bigTop = big.Cell("TOP");
    const int huge = big.Cell("HUGE");
    big.Box(bigTop, 256, Rect{0, 0, 10, 10});
    big.Box(huge, 512, Rect{0, 0, 10000, 10000});
    Place(big.lib, bigTop, new SRef(huge, Trans(50, 50, 0.001f)));
    big.lib.maximumLevel = 1;
    big.settings.displayDepth = 2;
    big.settings.cellSizeLimit = 5;
    std::optional<Error> failure;
    const wxImage kept = big.Draw(0, &failure);
    ASSERT_TRUE(failure);
    EXPECT_STREQ(failure->Message(), "Skipping too much magnification, run Accurate Draw");
    EXPECT_EQ(At(kept, 5, 95), Colour(DefaultLayerColour(1, 0))) << "drawn before the error";
}

// The picture of every level takes one-pixel shapes in as pixels, yet keeps
// the order of drawing: a box of a later layer covers a thin line of an
// earlier one, and a thin line of a later layer lies over the box.
TEST(Drawing, MapDrawingKeepsTheOrderOfDrawing)
{
    Scene s;
    const int top = s.Cell("TOP");
    s.Box(top, 1 * 256, Rect{10, 50, 90, 51});  // two rows of pixels: lines
    s.Box(top, 2 * 256, Rect{40, 40, 60, 60});
    s.Box(top, 3 * 256, Rect{50, 10, 51, 90});
    s.settings.displayDepth = 1;
    s.settings.cellSizeLimit = 0;
    const wxImage image = s.Draw();
    const wxColour first = Colour(DefaultLayerColour(1, 0)), box = Colour(DefaultLayerColour(2, 0)),
                   last = Colour(DefaultLayerColour(3, 0));
    EXPECT_EQ(At(image, 20, 50), first);
    EXPECT_EQ(At(image, 45, 50), box) << "the later box covers the line";
    EXPECT_EQ(At(image, 50, 50), last) << "the later line lies over the box";
    EXPECT_EQ(At(image, 50, 20), last);
    EXPECT_EQ(At(image, 45, 45), box);
    EXPECT_EQ(At(image, 5, 5), kBackground);
}

// Stamping a child picture into its parent's: a pixel one column right of
// the parent's picture is dropped, not wrapped into the next row.
TEST(Drawing, StampsStayInsideTheParentPicture)
{
    Scene s;
    const int parent = s.Cell("P");
    const int child = s.Cell("C");
    s.Box(parent, 256, Rect{0, 0, 4, 4});
    s.Box(child, 256, Rect{0, 0, 1, 1});
    Drawing drawing(&s.lib, parent, s.view, s.settings, s.colours);
    MapRecord& p = s.lib.mapRecords[size_t(parent)];
    p = MapRecord{10, 10, 4, 4, new wxImage(4, 4)};
    MapRecord& c = s.lib.mapRecords[size_t(child)];
    c = MapRecord{10, 11, 2, 1, new wxImage(2, 1)};
    static_cast<wxImage*>(c.image)->SetRGB(0, 0, 255, 0, 0);
    static_cast<wxImage*>(c.image)->SetRGB(1, 0, 0, 255, 0);
    // Three pixels right: the child's second pixel lands one column outside.
    EXPECT_EQ(drawing.DrawCellAll(child, Trans(3, 0), parent, nullptr), 1);
    const wxImage& picture = *static_cast<wxImage*>(p.image);
    EXPECT_EQ(At(picture, 3, 1), wxColour(255, 0, 0));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            if (!(x == 3 && y == 1)) {
                EXPECT_EQ(At(picture, x, y), wxColour(0, 0, 0)) << x << "," << y;
            }
}

// An array of 32767 x 32767 elements zoomed to a few of them visits only
// those: the picture is drawn at once and shows exactly them.
TEST(Drawing, HugeArrayZoomedToAFewElements)
{
    Scene s;
    const int top = s.Cell("TOP");
    const int leaf = s.Cell("LEAF");
    s.Box(leaf, 256, Rect{0, 0, 10, 10});
    Place(s.lib, top, new ARef(leaf, Trans(0, 0), 32767, 32767, 20, 20));
    s.lib.maximumLevel = 1;
    s.settings.displayDepth = 2;
    s.settings.accurateDrawing = true;
    s.settings.cellSizeLimit = 1;
    s.Area(1000, 1000, 50, 50);  // elements (50..52, 50..52): 2 pixels a unit
    const wxImage image = s.Draw();
    const wxColour layer = Colour(DefaultLayerColour(1, 0));
    // Element (50, 50) covers (1000, 1000)-(1010, 1010): pixels 0..20 across
    // and 80..100 down, then every 40 pixels.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(At(image, 10 + 40 * i, 90 - 40 * j), layer) << i << "," << j;
    EXPECT_EQ(At(image, 30, 90), kBackground) << "between elements";
}

// A child partly in view is cut to the view in its own coordinates: the
// half of its box inside shows, nothing beyond it.
TEST_F(Hierarchy, PartlyVisibleChild)
{
    s.Area(50, 30, 50, 50);  // 2 pixels a unit; x 50..100, y 30..80
    const wxImage image = s.Draw();
    // The child covers x 40..60, y 40..60: pixels x 0..20, y 40..80.
    EXPECT_EQ(Count(image, layer2, 0, 40, 20, 80), 21 * 41);
    EXPECT_EQ(Count(image, layer2), 21 * 41);
}
