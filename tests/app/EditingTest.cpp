#include <gtest/gtest.h>
#include <wx/wx.h>

#include <string>

#include "GuiTestSupport.h"
#include "canvas/MyCanvas.h"
#include "gds/GdsBytes.h"
#include "window/CommandIds.h"
#include "window/MyChild.h"

namespace {

class Editing : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureStarted();
        ASSERT_TRUE(Children().empty());
    }
    void TearDown() override { CloseAllChildren(); }
};

void SelectRow(MyChild* child, long row)
{
    for (long r = 0; r < child->layerList->GetItemCount(); ++r)
        child->layerList->SetItemState(r, r == row ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
}

}  // namespace

// Merge and subtract through the window: the layer row and the drawn
// rectangle they need, their status texts, and the question on closing
// that the edit raises.
TEST_F(Editing, MergeAndSubtractCommands)
{
    Gds g;
    g.Begin().Structure("TOP").Box(1, 0, 0, 10, 10).Box(1, 5, 5, 15, 15).Box(2, 0, 0, 1, 1).EndStr().End();
    MyChild* child = OpenConverted("merge", g.bytes);
    ASSERT_NE(child, nullptr);
    MyCanvas* canvas = child->canvas;
    Library* lib = canvas->library;

    SelectRow(child, -1);
    Command(ID_Merge);
    EXPECT_EQ(Status(1), "Layer must be selected, cancel polygon merge");
    EXPECT_EQ(lib->flags & Library::kUnsavedMarks, 0u);

    SelectRow(child, 0);
    Command(ID_Merge);
    EXPECT_EQ(canvas->openedCell->compact.at(256).count, 1) << "the two boxes are one polygon";
    EXPECT_TRUE(lib->flags & Library::kCellDataModified);

    Command(ID_Subtract);
    EXPECT_EQ(Status(1), "Subtracting rectangle must be drawn , cancel");
    canvas->editPolygon.Insert(Rect{-100, -100, 100, 100}, 0);
    canvas->editLayer = 3 * 256;
    Command(ID_Subtract);
    EXPECT_EQ(Status(1), "Selected layer does not exist in top cell");
    canvas->editLayer = 2 * 256;
    Command(ID_Subtract);
    EXPECT_EQ(canvas->openedCell->compact.count(512), 0u) << "a rectangle over the cell removes the layer";
    EXPECT_EQ(canvas->editPolygon.head, nullptr);

    const std::string dir = lib->path;
    Script script;
    script.Answer("Save DB", "Save changes to library " + dir + "?", wxID_NO);
    CloseChild(child);
}
