// The README's picture, taken from the program as a user sees it: a real
// standard cell of the sky130 library opened as "tarvex FILE" and drawn, its
// window titled with Change Title (the tests' working directory is a
// temporary one). It is saved beside the build (docs/screenshot.png in the
// repository is a copy of it).
#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/imagpng.h>
#include <wx/wx.h>

#include <filesystem>
#include <string>

#include "GuiTestSupport.h"
#include "app/MyFrame.h"
#include "app/Tarvex.h"
#include "canvas/MyCanvas.h"
#include "commands/CommandIds.h"
#include "window/MyChild.h"

using namespace tarvex;

TEST(Screenshot, ARealLayoutDrawn)
{
    const std::string name = "sky130_fd_sc_hd__dfxtp_1";
    const std::string file = std::string(TARVEX_SHARED_TESTDATA) + "/gds/" + name + ".gds";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "testdata absent: gds/" << name << ".gds";
    EnsureStarted();
    g_frame->Maximize(false);
    g_frame->SetSize(0, 0, 1280, 800);
    Pump(200);
    std::filesystem::remove_all(WorkDir().File(name + ".db"));
    g_frame->OpenNamed(wxString::FromUTF8(file));
    ASSERT_EQ(Children().size(), 1u) << Status();
    MyChild* child = Children()[0];
    child->Maximize(true);
    {
        Script script;
        script.Text("Change Title", "Enter the new title for current image", wxString::FromUTF8(name + ".db"));
        Command(ID_ChangeTitle);
    }
    MyCanvas* canvas = child->canvas;
    const int before = canvas->drawings;
    canvas->redrawRequest = true;
    canvas->Refresh();
    ASSERT_TRUE(PumpUntil([&] { return canvas->drawings > before; }, 10000));
    Pump(300);

    const wxRect frame = g_frame->GetScreenRect();
    wxBitmap shot(frame.width, frame.height, 24);
    {
        wxScreenDC screen;
        wxMemoryDC memory(shot);
        memory.Blit(0, 0, frame.width, frame.height, &screen, frame.x, frame.y);
    }
    const wxImage image = shot.ConvertToImage();
    ASSERT_TRUE(image.IsOk());
    // The layout is drawn: the canvas holds more colours than its background.
    const wxPoint origin = canvas->GetScreenPosition() - frame.GetTopLeft();
    const wxSize size = canvas->GetClientSize();
    const unsigned char* rgb = image.GetData();
    const unsigned char* background =
        rgb + 3 * (size_t(origin.y + 2) * size_t(image.GetWidth()) + size_t(origin.x + 2));
    long coloured = 0;
    for (int y = origin.y; y < origin.y + size.y && y < image.GetHeight(); ++y)
        for (int x = origin.x; x < origin.x + size.x && x < image.GetWidth(); ++x) {
            const unsigned char* p = rgb + 3 * (size_t(y) * size_t(image.GetWidth()) + size_t(x));
            coloured += p[0] != background[0] || p[1] != background[1] || p[2] != background[2];
        }
    EXPECT_GT(coloured, long(size.x) * size.y / 20) << "the layout covers a twentieth of the canvas";
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    EXPECT_TRUE(image.SaveFile(TARVEX_SCREENSHOT, wxBITMAP_TYPE_PNG));
    CloseAllChildren();
}
