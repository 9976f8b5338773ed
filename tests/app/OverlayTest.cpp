#include <gtest/gtest.h>
#include <wx/choicdlg.h>
#include <wx/wx.h>

#include <string>

#include "GuiTestSupport.h"
#include "canvas/MyCanvas.h"
#include "commands/CommandIds.h"
#include "gds/GdsBytes.h"
#include "window/MyChild.h"

namespace {

class Overlays : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureStarted();
        ASSERT_TRUE(Children().empty());
        Gds g;
        g.Begin().Structure("TOP").Box(1, 0, 0, 1000, 1000).EndStr().End();
        child = OpenConverted("overlay", g.bytes);
        ASSERT_NE(child, nullptr);
        canvas = child->canvas;
        ASSERT_TRUE(PumpUntil([&] { return canvas->drawings > 0; }));
    }
    void TearDown() override { CloseAllChildren(); }

    // Runs the command and waits for the drawing it asks for.
    void Redrawn(int id)
    {
        const int before = canvas->drawings;
        Command(id);
        EXPECT_TRUE(PumpUntil([&] { return canvas->drawings > before; }));
    }
    // The colour of the last picture at a point of the opened cell.
    wxColour At(Point p)
    {
        canvas->Measure();
        const int x = int(canvas->view.ScreenX(p.x) - canvas->view.visibleX);
        const int y = int(canvas->view.ScreenY(p.y) - canvas->view.visibleY);
        const wxImage& picture = canvas->picture;
        return wxColour(picture.GetRed(x, y), picture.GetGreen(x, y), picture.GetBlue(x, y));
    }
    std::string Row(long row, int column = 0) { return child->layerList->GetItemText(row, column).ToStdString(); }

    MyChild* child = nullptr;
    MyCanvas* canvas = nullptr;
};

}  // namespace

// A polygon file whose layer choice is cancelled is drawn over the layout
// in black on its own layer, 512/1 and then 512/2, listed as "Polygon";
// Remove Polys takes them all away and, with nothing left, does not redraw.
TEST_F(Overlays, PurePolyFilesOverTheLayout)
{
    const std::string file = WorkDir().File("square.poly");
    WriteWholeFile(file, "0 200 200 800 800\n");
    const wxColour layer = At({500, 500});
    for (const char* datatype : {"1", "2"}) {
        Paths paths{file};
        Script script;
        script.Act("Save into", "", [](wxDialog* d) {
            EXPECT_NE(wxDynamicCast(d, wxSingleChoiceDialog), nullptr);
            return int(wxID_CANCEL);
        });
        Redrawn(ID_PolyIn);
        ASSERT_EQ(paths.asked.size(), 1u);
        EXPECT_EQ(paths.asked[0].message, "Open a text polygon file");
        EXPECT_EQ(paths.asked[0].wildcard, "Poly Files(*.poly)|*.poly|All files(*.*)|*.*");
        const long last = child->layerList->GetItemCount() - 1;
        EXPECT_EQ(Row(last), "Polygon");
        EXPECT_EQ(Row(last, 1), datatype);
    }
    EXPECT_EQ(child->layerList->GetItemCount(), 3);
    EXPECT_EQ(At({500, 500}), wxColour(0, 0, 8));
    EXPECT_EQ(At({100, 100}), layer) << "outside the file's polygon the layout shows";
    EXPECT_EQ(canvas->library->flags & Library::kUnsavedMarks, 0u) << "the library is not changed";

    Redrawn(ID_RemovePoly);
    EXPECT_EQ(child->layerList->GetItemCount(), 1);
    EXPECT_EQ(At({500, 500}), layer);
    const int drawings = canvas->drawings;
    Command(ID_RemovePoly);
    Pump(200);
    EXPECT_EQ(canvas->drawings, drawings) << "nothing to remove: no redraw";

    {
        WriteWholeFile(file, "no polygon here");
        Paths paths{file};
        Script script;
        script.Answer("Help", "The file reading failed", wxID_OK);
        Command(ID_PolyIn);
    }
    EXPECT_EQ(child->layerList->GetItemCount(), 1);
}

// Chosen layer: the polygons become the opened cell's own geometry on it,
// the cell is marked for saving and no layer row is added.
TEST_F(Overlays, PolyFileIntoALayer)
{
    const std::string file = WorkDir().File("far.poly");
    WriteWholeFile(file, "4 2000 0 2100 0 2100 100 2000 100\n");
    Paths paths{file};
    Script script;
    script.Act("Save into", "", [](wxDialog* d) {
        auto* choice = wxDynamicCast(d, wxSingleChoiceDialog);
        EXPECT_NE(choice, nullptr);
        if (!choice) return int(wxID_CANCEL);
        choice->SetSelection(0);
        return int(wxID_OK);
    });
    Redrawn(ID_PolyIn);
    Cell& top = *canvas->openedCell;
    EXPECT_EQ(top.bbox, (Rect{0, 0, 2100, 1000})) << "the cell's box grows";
    EXPECT_EQ(top.layers.at(LayerKey(1, 0)).tree.count, 2);
    EXPECT_TRUE(top.flags & Cell::kModified);
    EXPECT_TRUE(canvas->library->flags & Library::kCellDataModified);
    EXPECT_EQ(child->layerList->GetItemCount(), 1);
    Script close;
    close.Answer("Save DB", "", wxID_NO);
    CloseChild(child);
}

// Criticality: green for the lowest value, red for the highest, listed as
// a row that hides them; an unreadable file keeps them; removal ends them.
TEST_F(Overlays, CriticalityRectangles)
{
    const std::string file = WorkDir().File("crit.txt");
    WriteWholeFile(file, "100 100 300 300 0.0\n600 100 800 300 1.0\n");
    {
        Paths paths{file};
        Redrawn(ID_CriticalityIn);
        ASSERT_EQ(paths.asked.size(), 1u);
        EXPECT_EQ(paths.asked[0].message, "Open Criticality file");
    }
    ASSERT_EQ(child->layerList->GetItemCount(), 2);
    EXPECT_EQ(Row(1), "Criticality");
    // The outlines are solid in the rectangle's colour.
    EXPECT_EQ(At({100, 200}), wxColour(0, 255, 0));
    EXPECT_EQ(At({800, 200}), wxColour(255, 0, 0));

    child->SetRowVisible(1, false);
    child->LayersChanged();
    EXPECT_TRUE(PumpUntil([&] { return At({100, 200}) != wxColour(0, 255, 0); }));
    EXPECT_NE(At({800, 200}), wxColour(255, 0, 0));
    child->SetRowVisible(1, true);
    child->LayersChanged();

    {
        Paths paths{WorkDir().File("missing.txt")};
        Script script;
        script.Answer("Help", "The file can not be open", wxID_OK);
        Command(ID_CriticalityIn);
    }
    EXPECT_EQ(canvas->criticality.rects.size(), 2u);
    EXPECT_TRUE(canvas->criticalityVisible);

    // Far in, a rectangle from just left of the client to a point whose
    // pixel lies beyond 32 bits must still cover the client. (Solid, as the
    // style dialog sets it: patterns are not drawn that far out.)
    for (int i = 0; i < 10; ++i) Command(ID_ZoomIn4X);
    Pump(100);
    canvas->Measure();
    const ViewState& view = canvas->view;
    ASSERT_GE(view.zoom, 1000.0);
    const int32_t x1 = view.LayoutX(double(view.visibleX)) - 10, x2 = view.LayoutX(2684354560.0);
    const int32_t y1 = view.LayoutY(double(view.visibleY + view.clientH)) - 10;
    const int32_t y2 = view.LayoutY(double(view.visibleY)) + 10;
    ASSERT_GT(view.ScreenX(x2), int64_t(INT32_MAX));
    WriteWholeFile(file, wxString::Format("%d %d %d %d 1.0\n", x1, y1, x2, y2).ToStdString());
    {
        Paths paths{file};
        Redrawn(ID_CriticalityIn);
    }
    canvas->criticalityStyle = 0;
    canvas->UpdateRefresh();
    EXPECT_TRUE(PumpUntil([&] {
        const wxImage& p = canvas->picture;
        const int x = p.GetWidth() / 2, y = p.GetHeight() / 2;
        return wxColour(p.GetRed(x, y), p.GetGreen(x, y), p.GetBlue(x, y)) == wxColour(255, 0, 0);
    })) << "the covering rectangle shows";

    Redrawn(ID_RemoveCriticality);
    EXPECT_EQ(child->layerList->GetItemCount(), 1);
    EXPECT_TRUE(canvas->criticality.rects.empty());
}

// Compare with: each layer that differs from the other layout becomes an
// overlay row "XOR L/D" drawn over the layout, the status bar counts them,
// and Remove Polys takes them away; the window's own library (chosen by its
// info file) shows no difference.
TEST_F(Overlays, CompareWithShowsDifferencesAsLayers)
{
    const std::string other = WorkDir().File("other.gds");
    Gds g;
    g.Begin().Structure("TOP").Box(1, 0, 0, 1000, 1000).Box(1, 1000, 0, 1200, 1000).Box(2, 200, 200, 400, 400);
    WriteWholeFile(other, g.EndStr().End().bytes);
    const wxColour layer = At({300, 300});
    {
        Paths paths{other};
        Redrawn(ID_CompareWith);
        ASSERT_EQ(paths.asked.size(), 1u);
        EXPECT_EQ(paths.asked[0].message, "Compare with a layout, or a library by its info file");
    }
    EXPECT_EQ(Status(1), "2 layers differ, 2 polygons");
    ASSERT_EQ(child->layerList->GetItemCount(), 3);
    EXPECT_EQ(Row(1), "XOR 1/0");
    EXPECT_EQ(Row(2), "XOR 2/0");
    EXPECT_EQ(Row(2, 1), "");
    EXPECT_NE(At({300, 300}), layer) << "the difference is drawn over the layout";
    EXPECT_EQ(At({700, 700}), layer);
    EXPECT_EQ(canvas->library->flags & Library::kUnsavedMarks, 0u) << "the library is not changed";

    Redrawn(ID_RemovePoly);
    EXPECT_EQ(child->layerList->GetItemCount(), 1);
    {
        Paths paths{canvas->library->path + "/info"};
        Command(ID_CompareWith);
        Pump(200);
    }
    EXPECT_EQ(Status(1), "No differences");
    EXPECT_EQ(child->layerList->GetItemCount(), 1);
}
