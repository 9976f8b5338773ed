// The canvas on screen under Xvfb: what the window shows is the picture the
// batch tool renders of the same view; the backing picture is reused until
// the view changes.
#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/wx.h>

#include <filesystem>
#include <string>

#include "GuiTestSupport.h"
#include "app/MyFrame.h"
#include "app/Tarvex.h"
#include "canvas/Drawing.h"
#include "canvas/MyCanvas.h"
#include "commands/CommandIds.h"
#include "gds/GdsBytes.h"
#include "support/LibraryTestSupport.h"
#include "window/MyChild.h"

using namespace tarvex;

namespace {

// What the X server shows of the canvas's client area.
wxImage OnScreen(MyCanvas* canvas)
{
    int w, h;
    canvas->GetClientSize(&w, &h);
    wxBitmap shot(w, h, 24);
    {
        wxClientDC client(canvas);
        wxMemoryDC memory(shot);
        memory.Blit(0, 0, w, h, &client, 0, 0);
    }
    return shot.ConvertToImage();
}

class Canvas : public ::testing::Test {
protected:
    void SetUp() override { EnsureStarted(); }
    void TearDown() override { CloseAllChildren(); }
};

}  // namespace

TEST_F(Canvas, ShowsTheRenderedPictureAndReusesIt)
{
    Gds g;
    g.Begin("C").Structure("LEAF").Box(1, 0, 0, 3000, 2000).Boundary(2, 0, {0, 0, 1000, 0, 0, 1000, 0, 0}).EndStr();
    g.Structure("TOP").Aref("LEAF", 4, 3, {0, 0, 16000, 0, 0, 9000}).Box(3, -500, -500, 16500, 9500).EndStr().End();
    MyChild* child = OpenConverted("canvas", g.bytes);
    ASSERT_NE(child, nullptr);
    MyCanvas* canvas = child->canvas;
    EXPECT_TRUE(PumpUntil([&] { return canvas->drawings > 0; }));
    Pump(100);
    EXPECT_NE(LogText().find("Loading and drawing top cell\n"), std::string::npos);
    EXPECT_EQ(Status(), "Ready");
    int w, h;
    canvas->GetClientSize(&w, &h);
    auto reopened = Reopen(WorkDir().File("canvas-lib"));
    RenderRequest request;
    request.width = w;
    request.height = h;
    wxImage rendered;
    {
        StdoutCapture quiet;
        rendered = RenderView(*reopened, request);
    }
    const wxImage shown = OnScreen(canvas);
    ASSERT_EQ(shown.GetSize(), rendered.GetSize());
    long differing = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            differing += shown.GetRed(x, y) != rendered.GetRed(x, y) ||
                         shown.GetGreen(x, y) != rendered.GetGreen(x, y) ||
                         shown.GetBlue(x, y) != rendered.GetBlue(x, y);
    EXPECT_EQ(differing, 0);

    // A repaint at the same place copies the picture; a zoom or a scroll
    // draws anew.
    const int drawings = canvas->drawings;
    canvas->Refresh();
    canvas->Update();
    Pump(50);
    EXPECT_EQ(canvas->drawings, drawings);
    Command(ID_ZoomIn4X);
    EXPECT_TRUE(PumpUntil([&] { return canvas->drawings == drawings + 1; }));
    canvas->Scroll(3, 2);
    EXPECT_TRUE(PumpUntil([&] { return canvas->drawings == drawings + 2; }));
    EXPECT_EQ(canvas->lastDrawnX, 3 * ViewState::kScrollUnit);
}
