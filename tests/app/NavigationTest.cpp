// The wheel, the arrow keys and the drag on a real canvas: the layout point
// under the pointer stays there to the pixel while the wheel zooms, and the
// view moves by the stated amounts.
#include <gtest/gtest.h>
#include <wx/wx.h>

#include <cmath>
#include <cstdlib>

#include "GuiTestSupport.h"
#include "canvas/MyCanvas.h"
#include "commands/CommandIds.h"
#include "gds/GdsBytes.h"
#include "window/MyChild.h"

namespace {

constexpr int kCtrl = 1, kShift = 2;

void Send(MyCanvas* canvas, wxEvent& e)
{
    e.SetEventObject(canvas);
    canvas->GetEventHandler()->ProcessEvent(e);
    Pump(20);
}

void Wheel(MyCanvas* canvas, wxPoint at, int rotation, int modifiers = 0)
{
    wxMouseEvent e(wxEVT_MOUSEWHEEL);
    e.SetPosition(at);
    e.m_wheelRotation = rotation;
    e.m_wheelDelta = 120;
    e.SetControlDown(modifiers & kCtrl);
    e.SetShiftDown(modifiers & kShift);
    Send(canvas, e);
}

void Mouse(MyCanvas* canvas, wxEventType type, wxPoint at, int modifiers = 0)
{
    wxMouseEvent e(type);
    e.SetPosition(at);
    e.SetControlDown(modifiers & kCtrl);
    e.SetShiftDown(modifiers & kShift);
    Send(canvas, e);
}

void Key(MyCanvas* canvas, int code)
{
    wxKeyEvent e(wxEVT_KEY_DOWN);
    e.m_keyCode = code;
    Send(canvas, e);
}

class Navigation : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureStarted();
        Gds g;
        g.Begin("N").Structure("TOP").Box(1, 0, 0, 200000, 100000).Box(2, 50000, 20000, 90000, 80000).EndStr().End();
        child = OpenConverted("navigation", g.bytes);
        ASSERT_NE(child, nullptr);
        canvas = child->canvas;
        ASSERT_TRUE(PumpUntil([&] { return canvas->drawings > 0; }));
        // Zoomed in 16x at the middle, away from the edges of the virtual
        // space, where the scroll bars would stop the view.
        Command(ID_ZoomIn4X);
        Command(ID_ZoomIn4X);
        Pump(50);
        canvas->Measure();
    }
    void TearDown() override { CloseAllChildren(); }

    // The client pixel of a layout point, unrounded.
    wxRealPoint PixelOf(double x, double y)
    {
        canvas->Measure();
        const ViewState& v = canvas->view;
        const double sx = ((x - double(v.areaX)) * v.baseScale + double(v.offsetX)) * v.zoom + double(v.fineX);
        const double sy =
            ((double(v.areaY + v.areaH) - y) * v.baseScale + double(v.offsetY)) * v.zoom + double(v.fineY);
        return wxRealPoint(sx - double(v.visibleX), sy - double(v.visibleY));
    }
    // The layout point at a client pixel, unrounded.
    wxRealPoint PointAt(wxPoint client)
    {
        canvas->Measure();
        const ViewState& v = canvas->view;
        const double sx = double(v.visibleX + client.x - v.fineX), sy = double(v.visibleY + client.y - v.fineY);
        return wxRealPoint(double(v.areaX) + (sx / v.zoom - double(v.offsetX)) / v.baseScale,
                           double(v.areaY + v.areaH) - (sy / v.zoom - double(v.offsetY)) / v.baseScale);
    }

    MyChild* child = nullptr;
    MyCanvas* canvas = nullptr;
};

}  // namespace

// Each notch multiplies the zoom by the square root of two, in or out, and
// the layout point under the pointer stays under it.
TEST_F(Navigation, WheelZoomsAboutThePointer)
{
    const wxSize client = canvas->GetClientSize();
    const struct {
        int x, y, rotation;
    } cases[] = {
        {100, 80, 120}, {client.x - 30, client.y - 20, 120}, {client.x / 2, client.y / 3, -120},
        {37, 211, 360}, {client.x - 61, 45, -240},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.rotation);
        const wxRealPoint under = PointAt(wxPoint(c.x, c.y));
        const double zoom = canvas->view.zoom;
        const int drawings = canvas->drawings;
        Wheel(canvas, wxPoint(c.x, c.y), c.rotation);
        EXPECT_NEAR(canvas->view.zoom, zoom * std::pow(std::sqrt(2.0), c.rotation / 120), 1e-9 * zoom);
        const wxRealPoint now = PixelOf(under.x, under.y);
        EXPECT_LE(std::fabs(now.x - c.x), 1.0);
        EXPECT_LE(std::fabs(now.y - c.y), 1.0);
        EXPECT_TRUE(PumpUntil([&] { return canvas->drawings > drawings; })) << "drawn anew";
    }
}

// After the wheel left the view between scroll steps, a rubber band still
// zooms to what it was drawn over: its middle lands in the middle of the
// view, within one scroll step.
TEST_F(Navigation, RubberBandAfterTheWheel)
{
    Wheel(canvas, wxPoint(93, 71), 120);
    canvas->Measure();
    ASSERT_NE(canvas->view.fineX, 0) << "the wheel needed the fine shift here";
    const wxPoint from(120, 90), to(160, 115);
    const wxRealPoint middle = PointAt(wxPoint((from.x + to.x) / 2, (from.y + to.y) / 2));
    Mouse(canvas, wxEVT_RIGHT_DOWN, from);
    Mouse(canvas, wxEVT_MOTION, to);
    Mouse(canvas, wxEVT_RIGHT_UP, to);
    const wxSize client = canvas->GetClientSize();
    const wxRealPoint now = PixelOf(middle.x, middle.y);
    EXPECT_LE(std::fabs(now.x - client.x / 2), ViewState::kScrollUnit);
    EXPECT_LE(std::fabs(now.y - client.y / 2), ViewState::kScrollUnit);
}

// A touchpad's small steps add up: four of 30 are one notch, three nothing.
TEST_F(Navigation, FineWheelStepsMakeWholeNotches)
{
    const double zoom = canvas->view.zoom;
    for (int k = 0; k < 3; ++k) Wheel(canvas, wxPoint(50, 50), 30);
    EXPECT_EQ(canvas->view.zoom, zoom);
    Wheel(canvas, wxPoint(50, 50), 30);
    EXPECT_NEAR(canvas->view.zoom, zoom * std::sqrt(2.0), 1e-9 * zoom);
}

// Shift+wheel scrolls an eighth of the view up or down a notch, Ctrl+wheel
// left or right; the arrow keys move a quarter of the view; a Ctrl+middle
// drag moves the layout with the pointer. The zoom stays.
TEST_F(Navigation, ScrollingPanningAndDragging)
{
    const wxSize client = canvas->GetClientSize();
    const int eighthX = int(client.x * MyCanvas::kWheelScroll), eighthY = int(client.y * MyCanvas::kWheelScroll);
    const struct {
        const char* what;
        std::function<void()> act;
        int dx, dy;  // of the view's corner, in pixels
    } cases[] = {
        {"Shift+wheel away", [&] { Wheel(canvas, wxPoint(10, 10), 120, kShift); }, 0, -eighthY},
        {"Shift+wheel two notches back", [&] { Wheel(canvas, wxPoint(10, 10), -240, kShift); }, 0, 2 * eighthY},
        {"Ctrl+wheel away", [&] { Wheel(canvas, wxPoint(10, 10), 120, kCtrl); }, -eighthX, 0},
        {"Ctrl+wheel back", [&] { Wheel(canvas, wxPoint(10, 10), -120, kCtrl); }, eighthX, 0},
        {"left", [&] { Key(canvas, WXK_LEFT); }, -client.x / 4, 0},
        {"right", [&] { Key(canvas, WXK_RIGHT); }, client.x / 4, 0},
        {"up", [&] { Key(canvas, WXK_UP); }, 0, -client.y / 4},
        {"down", [&] { Key(canvas, WXK_DOWN); }, 0, client.y / 4},
        {"Ctrl+middle drag",
         [&] {
             Mouse(canvas, wxEVT_MIDDLE_DOWN, wxPoint(100, 100), kCtrl);
             Mouse(canvas, wxEVT_MOTION, wxPoint(130, 110), kCtrl);
             Mouse(canvas, wxEVT_MOTION, wxPoint(163, 127), kCtrl);
             Mouse(canvas, wxEVT_MIDDLE_UP, wxPoint(163, 127), kCtrl);
         },
         -63, -27},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        canvas->Measure();
        const double x = canvas->view.CornerX(), y = canvas->view.CornerY(), zoom = canvas->view.zoom;
        const wxRealPoint corner = PointAt(wxPoint(0, 0));
        c.act();
        canvas->Measure();
        EXPECT_EQ(canvas->view.CornerX() - x, c.dx);
        EXPECT_EQ(canvas->view.CornerY() - y, c.dy);
        EXPECT_EQ(canvas->view.zoom, zoom);
        // The layout moved with the view: the old corner's point is now
        // where the move put it.
        const wxRealPoint now = PixelOf(corner.x, corner.y);
        EXPECT_LE(std::fabs(now.x + c.dx), 1.0);
        EXPECT_LE(std::fabs(now.y + c.dy), 1.0);
    }
    // The middle button without Ctrl still zooms out by four.
    const double zoom = canvas->view.zoom;
    Mouse(canvas, wxEVT_MIDDLE_DOWN, wxPoint(50, 50));
    Mouse(canvas, wxEVT_MIDDLE_UP, wxPoint(80, 80));
    EXPECT_NEAR(canvas->view.zoom, zoom / 4, 1e-9 * zoom);
}
