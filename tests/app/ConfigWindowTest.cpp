/*
 * Exercises a child window's configuration, layer-map, image, print and page-setup commands
 * against the running application. Each test starts from the fixture, which opens a freshly
 * converted two-box library as the only child and waits for its canvas to draw once. Commands are
 * issued through Command, while a scoped Paths object answers the file question and a scoped
 * Script answers dialogs. TearDown resets the frame's colours, key table and accelerators before
 * closing all children, so settings a test loads do not carry into the next test.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <wx/dcmemory.h>
#include <wx/generic/printps.h>
#include <wx/wx.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "GuiTestSupport.h"
#include "app/MyFrame.h"
#include "app/Tarvex.h"
#include "canvas/FillStyles.h"
#include "canvas/MyCanvas.h"
#include "commands/CommandIds.h"
#include "commands/Config.h"
#include "gds/GdsBytes.h"
#include "window/MyChild.h"
#include "window/MyPrintout.h"

using namespace tarvex;

namespace {

class ConfigWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureStarted();
        // Each test starts with no open child, so the window opened below is the only one.
        ASSERT_TRUE(Children().empty());
        Gds g;
        // Layer 1 gets a large box and layer 2 a smaller one inside it; these two layers are what
        // the saved config lists and what the layer list rows show.
        g.Begin().Structure("TOP").Box(1, 0, 0, 1000, 1000).Box(2, 200, 200, 400, 400).EndStr().End();
        child = OpenConverted("config", g.bytes);
        ASSERT_NE(child, nullptr);
        canvas = child->canvas;
        // Later checks compare drawing counts, so setup waits until the first paint has happened.
        ASSERT_TRUE(PumpUntil([&] { return canvas->drawings > 0; }));
    }
    void TearDown() override
    {
        // The frame's colours and bindings are shared by every window.
        static_cast<DisplayColours&>(*g_frame) = DisplayColours();
        // The key table is reset first and the accelerators are rebuilt from it second, undoing
        // any Bindkey section a test loaded.
        g_frame->InitBindkey();
        g_frame->SetAccelerators();
        CloseAllChildren();
    }

    MyChild* child = nullptr;
    MyCanvas* canvas = nullptr;
};

}  // namespace

// Save writes the window's settings in their order; Load on another window
// of the library restores them, relabels a bound command and logs each
// entry; a layer the library lacks is logged and skipped.
TEST_F(ConfigWindow, SaveAndLoad)
{
    // These values decide which lines Save writes: showTexts on gives a ShowText line, and
    // showGrid off gives no ShowGrid line.
    canvas->displayDepth = 5;
    canvas->cellSizeLimit = 150;
    canvas->showTexts = true;
    canvas->showGrid = false;
    const std::string saved = WorkDir().File("window");
    {
        Paths paths{saved};
        // Paths answers the save question with saved, and the written file gets ".cfg" appended,
        // as the read below expects.
        Command(ID_SaveConfig);
        ASSERT_EQ(paths.asked.size(), 1u);
        EXPECT_EQ(paths.asked[0].message, "Save configuration");
        EXPECT_EQ(paths.asked[0].kind, PathQuestion::SaveFile);
    }
    // The layers as a new window shows them: default colours, patterns in turn.
    auto layerLine = [](int layer, size_t rank) {
        // Colour 0 gives the layer's default colour word; its low byte is written first, then the
        // next byte, then the bits from 16 up, matching the three fields of a Layer line.
        const uint32_t c = MyCanvas::SetLayerColor(layer, 0);
        return "Layer " + std::to_string(layer) + " 0 1 " + std::to_string(FillStyles::DefaultCode(rank)) + " " +
               std::to_string(c & 255) + " " + std::to_string((c >> 8) & 255) + " " + std::to_string(c >> 16) + "\n";
    };
    // Layer lines follow the settings, one per library layer, and ranks 0 and 1 give each layer
    // the next default fill pattern in turn.
    EXPECT_EQ(ReadWholeFile(saved + ".cfg"), "Depth 5\nCellSize 150\nShowText\n" + layerLine(1, 0) + layerLine(2, 1));

    // The input mixes a comment line, each setting kind, layer 1 with third field 0, layer 2 with
    // pattern code 3 and colour 255 0 0, a layer 9 the library lacks, and a Bindkey block closed
    // by End.
    WriteWholeFile(WorkDir().File("in.cfg"),
                   "# team settings\nDepth 3\nCellSize 40\nShowGrid\nBackground 10 20 30\n"
                   "Layer 1 0 0\nLayer 2 0 1 3 255 0 0\nLayer 9 0 1\n"
                   "Bindkey\nChangeDepth Ctrl E\nChangeColor Alt K\nEnd\n");
    const int before = canvas->drawings;
    {
        Paths paths{WorkDir().File("in.cfg")};
        Command(ID_LoadConfig);
        EXPECT_EQ(paths.asked[0].message, "Read Config file");
    }
    EXPECT_TRUE(PumpUntil([&] { return canvas->drawings > before; })) << "the window redraws";
    EXPECT_EQ(canvas->displayDepth, 3);
    EXPECT_EQ(canvas->cellSizeLimit, 40);
    // Load sets both the current and the configured cell size limit.
    EXPECT_EQ(canvas->configuredCellSizeLimit, 40);
    EXPECT_TRUE(canvas->showGrid);
    EXPECT_TRUE(child->GetMenuBar()->IsChecked(ID_ShowGrid));
    EXPECT_EQ(g_frame->background, wxColour(10, 20, 30));
    // Row 0 is layer 1, hidden because its line has 0 as the third field; row 1 is layer 2.
    EXPECT_FALSE(child->RowVisible(0));
    const LayerDef* two = child->RowDefinition(1);
    ASSERT_NE(two, nullptr);
    // Colour 255 0 0 packs into the word as 255, with the first field in the low byte.
    EXPECT_EQ(two->colour, 255u);
    EXPECT_EQ(int(two->style), Config::BrushStyleOfCode(3));
    // A binding is appended to the menu label, and the name ChangeColor relabels the ID_OtherColor
    // item.
    EXPECT_EQ(child->GetMenuBar()->GetLabel(ID_ChangeDepth), "Change &Depth...Ctrl-E");
    EXPECT_EQ(child->GetMenuBar()->GetLabel(ID_OtherColor), "ChangeColor...Alt-K");
    // Ctrl is stored as modifier 1 in the first binding slot.
    EXPECT_EQ(g_frame->bindkeys[0].modifier, 1);
    EXPECT_EQ(g_frame->bindkeys[0].key, 'E');
    const auto entries = g_frame->AcceleratorEntries();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const wxAcceleratorEntry& e) {
        return e.GetCommand() == ID_ChangeDepth && e.GetFlags() == wxACCEL_CTRL && e.GetKeyCode() == 'E';
    })) << "Ctrl-E reaches Change Depth";
    const std::string log = LogText();
    EXPECT_NE(log.find("Reading config file " + WorkDir().File("in.cfg")), std::string::npos);
    // The log echoes the applied lines in order, then a blank line and a warning for layer 9,
    // which is not applied.
    EXPECT_NE(log.find("Depth 3\nCellSize 40\nShowGrid\nBackground 10 20 30\nLayer 1 0 0\nLayer 2 0 1 3 255 0 0\n\n"
                       "Warning: Layer 9 0 not defined\n"),
              std::string::npos);

    {
        Paths paths{WorkDir().File("missing.cfg")};
        Script script;
        // Loading a missing file shows a Help message, which the script dismisses with OK.
        script.Answer("Help", "The file can not be open", wxID_OK);
        Command(ID_LoadConfig);
    }
    // A directory that does not exist, and a full disk: the message, and
    // the old file as it was.
    {
        // A path under nonexistent directories makes the save fail with the same message as a full
        // disk.
        Paths paths{WorkDir().File("no/such/dir/x.cfg")};
        Script script;
        script.Answer("Help", "File can not be written", wxID_OK);
        Command(ID_SaveConfig);
    }
    const std::string old = ReadWholeFile(saved + ".cfg");
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default; ignoring it makes
    // the write return an error instead.
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit low = limit;
    // Sixteen bytes is less than the config saved above, so this save cannot be completed.
    low.rlim_cur = 16;
    {
        Paths paths{saved + ".cfg"};
        Script script;
        script.Answer("Help", "File can not be written", wxID_OK);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
        Command(ID_SaveConfig);
        // The limit is restored inside the scope so that nothing else written afterwards is cut
        // short.
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::signal(SIGXFSZ, handler);
    // The failed save must leave the earlier file exactly as it was, not truncated.
    EXPECT_EQ(ReadWholeFile(saved + ".cfg"), old);
}

TEST_F(ConfigWindow, LayerMap)
{
    // Each mapping line gives a two-word name, then a layer and a datatype; the comment line and
    // the blank line carry no mapping, and layer 77 is absent from the library.
    WriteWholeFile(WorkDir().File("tech.map"), "# layers\n\nMETAL1 DRAWING 1 0\nVIA1 CUT 77 0\n");
    {
        Paths paths{WorkDir().File("tech.map")};
        Command(ID_LayerMap);
        EXPECT_EQ(paths.asked[0].message, "Read Layer Mapping file");
    }
    EXPECT_EQ(child->layerList->GetItemText(0, 0), "1");
    EXPECT_EQ(child->layerList->GetItemText(0, 1), "0");
    EXPECT_EQ(child->layerList->GetItemText(0, 2), "METAL1 DRAWING");
    EXPECT_EQ(child->layerList->GetItemText(1, 0), "2");
    // Layer 2 has no mapping line, so its name column stays empty.
    EXPECT_EQ(child->layerList->GetItemText(1, 2), "");
    // Only the library's two layers get rows, so the entry for layer 77 adds none.
    EXPECT_EQ(child->layerList->GetItemCount(), 2);
    Paths paths{WorkDir().File("missing.map")};
    Script script;
    script.Answer("Help", "LayerMap file can not be open", wxID_OK);
    Command(ID_LayerMap);
}

// Images are the last complete drawing of the client, highlights left out:
// the box has its layer's colour, the rest the background, also after the
// window shrank.
TEST_F(ConfigWindow, ImagesOfTheView)
{
    const std::string base = WorkDir().File("view");
    auto pixel = [](const wxImage& image, wxPoint p) {
        return wxColour(image.GetRed(p.x, p.y), image.GetGreen(p.x, p.y), image.GetBlue(p.x, p.y));
    };
    auto near = [](const wxColour& a, const wxColour& b) {
        return std::abs(a.Red() - b.Red()) <= 24 && std::abs(a.Green() - b.Green()) <= 24 &&
               std::abs(a.Blue() - b.Blue()) <= 24;
    };
    // Solid, so that any pixel inside the box has the layer's colour.
    for (const LayerDef& def : canvas->library->layerDefs) def.style = 0;
    const int drawn = canvas->drawings;
    // The style change shows only after a redraw, so the test waits for one before saving images.
    canvas->UpdateRefresh();
    ASSERT_TRUE(PumpUntil([&] { return canvas->drawings > drawn; }));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round ? "after a shrink" : "as opened");
        if (round) {
            const int before = canvas->drawings;
            child->SetSize(child->GetSize() - wxSize(40, 30));
            ASSERT_TRUE(PumpUntil([&] { return canvas->drawings > before; }));
        }
        // The old files are removed so that the checks below read files written in this round.
        std::filesystem::remove(base + ".jpg");
        std::filesystem::remove(base + ".bmp");
        // The edit polygon is drawn over the picture only.
        canvas->editPolygon.Insert(Rect{100, 100, 900, 900}, 0);
        canvas->Refresh();
        Pump(100);
        // Measure updates the view that the at lambda uses to turn layout coordinates into client
        // pixels.
        canvas->Measure();
        auto at = [&](Point p) {
            return wxPoint(int(canvas->view.ScreenX(p.x) - canvas->view.visibleX),
                           int(canvas->view.ScreenY(p.y) - canvas->view.visibleY));
        };
        {
            Paths paths{base};
            Command(ID_SaveJPEG);
            EXPECT_EQ(paths.asked[0].message, "Save an image to JPEG file");
        }
        {
            Paths paths{base};
            Command(ID_SaveBMP);
            EXPECT_EQ(paths.asked[0].message, "Save an image to BMP file");
        }
        canvas->editPolygon.Clear();
        const uint32_t word = MyCanvas::SetLayerColor(1, 0);
        const wxColour layer(word & 255, (word >> 8) & 255, std::max<uint32_t>(word >> 16, 8)),
            background(200, 200, 200);
        wxImage bmp(wxString(base + ".bmp"), wxBITMAP_TYPE_BMP);
        ASSERT_TRUE(bmp.IsOk());
        EXPECT_EQ(bmp.GetSize(), canvas->GetClientSize());
        // (700, 700) lies inside the layer 1 box but outside the layer 2 box, which spans 200 to
        // 400.
        EXPECT_EQ(pixel(bmp, at({700, 700})), layer);
        EXPECT_EQ(pixel(bmp, at({100, 500})), layer) << "no highlight of the edit polygon";
        EXPECT_EQ(pixel(bmp, wxPoint(1, 1)), background);
        wxImage jpg(wxString(base + ".jpg"), wxBITMAP_TYPE_JPEG);
        ASSERT_TRUE(jpg.IsOk());
        EXPECT_EQ(jpg.GetSize(), canvas->GetClientSize());
        // JPEG is lossy, so its pixels are compared within 24 per channel instead of exactly.
        EXPECT_TRUE(near(pixel(jpg, at({700, 700})), layer));
        EXPECT_TRUE(near(pixel(jpg, wxPoint(1, 1)), background));
    }
}

// One page; the view placed with a margin of a twentieth of the longer
// side and scaled to fit; the title at (50, 50).
TEST_F(ConfigWindow, Printout)
{
    MyPrintout printout(wxT("My printout"));
    EXPECT_TRUE(printout.HasPage(1));
    EXPECT_FALSE(printout.HasPage(2));
    int pages[4] = {0, 0, 0, 0};
    printout.GetPageInfo(&pages[0], &pages[1], &pages[2], &pages[3]);
    // GetPageInfo fills the minimum, maximum, first and last page; four ones sum to 4.
    EXPECT_EQ(pages[0] + pages[1] + pages[2] + pages[3], 4);

    wxBitmap page(2100, 2970);
    wxMemoryDC dc(page);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    printout.child = child;
    printout.DrawPageZoom(&dc);
    int w, h;
    child->GetSize(&w, &h);
    // The margin of 148 is 2970 / 20 rounded down. For example, an 800 by 600 window gives
    // min(2100 / 1096, 2970 / 896), so the scale is about 1.916.
    const double s = std::min(2100.0 / (w + 2 * 148), 2970.0 / (h + 2 * 148));
    double sx, sy;
    dc.GetUserScale(&sx, &sy);
    EXPECT_DOUBLE_EQ(sx, s);
    EXPECT_EQ(dc.GetDeviceOrigin(), wxPoint(148, 148)) << "the full view starts at the margin";
    dc.SelectObject(wxNullBitmap);
    const wxImage printed = page.ConvertToImage();
    // The page shows the picture scaled: its middle pixel lands there.
    const wxImage& picture = canvas->picture;
    const int cx = picture.GetWidth() / 2, cy = picture.GetHeight() / 2;
    // A picture pixel at offset c lands at the margin plus c times the scale.
    const int px = 148 + int(cx * s), py = 148 + int(cy * s);
    EXPECT_EQ(wxColour(printed.GetRed(px, py), printed.GetGreen(px, py), printed.GetBlue(px, py)),
              wxColour(picture.GetRed(cx, cy), picture.GetGreen(cx, cy), picture.GetBlue(cx, cy)));

    // A real print to a PostScript file, without a dialog.
    const std::string file = WorkDir().File("page.ps");
    std::filesystem::remove(file);
    wxPrintData data;
    data.SetPrintMode(wxPRINT_MODE_FILE);
    data.SetFilename(file);
    wxPrintDialogData dialogData(data);
    // Without these, the printer would not know which pages to print.
    dialogData.SetFromPage(1);  // as the print dialog sets them
    dialogData.SetToPage(1);
    wxPostScriptPrinter printer(&dialogData);
    MyPrintout toFile(wxT("My printout"));
    ASSERT_TRUE(printer.Print(child, &toFile, false));
    const std::string ps = ReadWholeFile(file);
    // A single page heading shows that exactly one page was printed.
    EXPECT_EQ(Occurrences(ps, "%%Page:"), 1u);
    EXPECT_NE(ps.find("My printout"), std::string::npos);

    // Print... titles the page with the window's title as Change Title set
    // it, not with the printout's own name. The print dialog is answered
    // by printing to the file.
    {
        Script script;
        script.Text("Change Title", "Enter the new title for current image", "Chip after ECO 3");
        Command(ID_ChangeTitle);
    }
    EXPECT_EQ(child->GetTitle(), "Chip after ECO 3");
    std::filesystem::remove(file);
    // printPage stands in for the dialog step of Print and prints straight to the same file; it is
    // reset to null afterwards so later printing goes through the dialog again.
    MyChild::printPage = [&](wxWindow* parent, wxPrintout& titledPage) {
        wxPostScriptPrinter titledPrinter(&dialogData);
        return titledPrinter.Print(parent, &titledPage, false);
    };
    Command(ID_Print);
    MyChild::printPage = nullptr;
    const std::string titled = ReadWholeFile(file);
    EXPECT_NE(titled.find("Chip after ECO 3"), std::string::npos);
    // The window title replaces the printout's own name on the page.
    EXPECT_EQ(titled.find("My printout"), std::string::npos);
}

// Cancelling page setup still copies its data into both settings.
TEST_F(ConfigWindow, PageSetupCancelled)
{
    g_printData->SetPaperId(wxPAPER_A4);
    g_pageSetupData->SetPaperId(wxPAPER_LETTER);
    {
        Script script;
        // The page setup dialog is ended with Cancel.
        script.Act("", "", [](wxDialog*) { return int(wxID_CANCEL); });
        Command(ID_PageSetup);
    }
    // The print data's A4 setting is copied into the page setup data even though the dialog was
    // cancelled.
    EXPECT_EQ(g_pageSetupData->GetPaperId(), wxPAPER_A4);
    EXPECT_EQ(g_printData->GetPaperId(), wxPAPER_A4);
    // The print data is shared across tests, and this test leaves it at letter paper.
    g_printData->SetPaperId(wxPAPER_LETTER);
}
