/*
 * Drives editing through a real child window, using commands and synthesized mouse events. It then
 * checks canvas state, status texts, the library's modification flags and pixels read back from
 * the screen. Mouse, Drag and Click build events carrying modifier flags, PixelOf turns layout
 * points into client pixels, and Shot captures what the window shows. OpenHierarchy builds a
 * TOP-MID-LEAF library and waits for its first drawing. Script objects queue answers for the modal
 * boxes a command raises, and tests that edit answer the "Save DB" question on closing.
 */
#include <gtest/gtest.h>
#include <wx/choicdlg.h>
#include <wx/wx.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "canvas/EditPoints.h"
#include "canvas/Forms.h"
#include "canvas/MyCanvas.h"
#include "commands/CommandIds.h"
#include "gds/GdsBytes.h"
#include "support/LibraryTestSupport.h"
#include "window/MyChild.h"

namespace {

// SetUp asserts that no child window is open, so Children() and window counts in a test refer only
// to what that test opened.
class Editing : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureStarted();
        ASSERT_TRUE(Children().empty());
    }
    void TearDown() override { CloseAllChildren(); }
};

// Selects only the given row and clears the others. Row -1 matches none, leaving no layer
// selected, which is how tests reach the "Layer must be selected" refusals.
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
    // Two overlapping boxes on layer 1 and a small one on layer 2. The compact map is keyed by
    // layer times 256, so layer 1 is 256 and layer 2 is 512.
    Gds g;
    g.Begin().Structure("TOP").Box(1, 0, 0, 10, 10).Box(1, 5, 5, 15, 15).Box(2, 0, 0, 1, 1).EndStr().End();
    MyChild* child = OpenConverted("merge", g.bytes);
    ASSERT_NE(child, nullptr);
    MyCanvas* canvas = child->canvas;
    Library* lib = canvas->library;

    // With no row selected, Merge refuses with a status text and sets no unsaved marks.
    SelectRow(child, -1);
    Command(ID_Merge);
    EXPECT_EQ(Status(1), "Layer must be selected, cancel polygon merge");
    EXPECT_EQ(lib->flags & Library::kUnsavedMarks, 0u);

    // Row 0 is layer 1. Merging it leaves one polygon there and marks the cell data modified.
    SelectRow(child, 0);
    Command(ID_Merge);
    EXPECT_EQ(canvas->openedCell->compact.at(256).count, 1) << "the two boxes are one polygon";
    EXPECT_TRUE(lib->flags & Library::kCellDataModified);

    // Subtract first refuses without a drawn rectangle. A rectangle is then put into editPolygon
    // directly, and layer 3 (3 * 256), which TOP lacks, is refused.
    Command(ID_Subtract);
    EXPECT_EQ(Status(1), "Subtracting rectangle must be drawn , cancel");
    canvas->editPolygon.Insert(Rect{-100, -100, 100, 100}, 0);
    canvas->editLayer = 3 * 256;
    Command(ID_Subtract);
    EXPECT_EQ(Status(1), "Selected layer does not exist in top cell");
    canvas->editLayer = 2 * 256;
    // The rectangle from -100 to 100 covers the layer 2 box from (0, 0) to (1, 1) entirely, so the
    // layer disappears and the drawn rectangle is cleared.
    Command(ID_Subtract);
    EXPECT_EQ(canvas->openedCell->compact.count(512), 0u) << "a rectangle over the cell removes the layer";
    EXPECT_EQ(canvas->editPolygon.head, nullptr);

    // The close question names the library path. Answering No closes without saving.
    const std::string dir = lib->path;
    Script script;
    script.Answer("Save DB", "Save changes to library " + dir + "?", wxID_NO);
    CloseChild(child);
}

// --- The mouse on a real canvas: synthesized events carry their modifiers.
namespace {

// Bit flags, combined with | in calls such as kCtrl | kAlt.
constexpr int kCtrl = 1, kShift = 2, kAlt = 4;

// Builds a mouse event at a client position with the given modifier state. It sends the event
// through the canvas's own handler, so it is handled before the call returns, as a real one would
// be.
void Mouse(MyCanvas* canvas, wxEventType type, wxPoint at, int modifiers = 0)
{
    wxMouseEvent e(type);
    e.SetPosition(at);
    e.SetControlDown(modifiers & kCtrl);
    e.SetShiftDown(modifiers & kShift);
    e.SetAltDown(modifiers & kAlt);
    e.SetEventObject(canvas);
    canvas->GetEventHandler()->ProcessEvent(e);
}

// A press, moves on the way and a release.
void Drag(MyCanvas* canvas, wxEventType down, wxEventType up, wxPoint from, wxPoint to, int modifiers = 0)
{
    // Four motions follow the press, at quarter steps with integer division. A drag from (60, 60)
    // to (160, 60) moves through x 85, 110, 135 and 160, so the last motion is already at the
    // release point.
    Mouse(canvas, down, from, modifiers);
    for (int step = 1; step <= 4; ++step)
        Mouse(canvas, wxEVT_MOTION, from + wxPoint((to.x - from.x) * step / 4, (to.y - from.y) * step / 4), modifiers);
    Mouse(canvas, up, to, modifiers);
}

// A press and release at one point with no motion between them.
void Click(MyCanvas* canvas, wxPoint at, int modifiers = 0)
{
    Mouse(canvas, wxEVT_LEFT_DOWN, at, modifiers);
    Mouse(canvas, wxEVT_LEFT_UP, at, modifiers);
}

// The client pixel of a point of the opened cell.
wxPoint PixelOf(MyCanvas* canvas, Point p)
{
    // Measure runs first so the view uses the current window size. Subtracting visibleX and
    // visibleY turns the view's screen position into client pixels.
    canvas->Measure();
    return wxPoint(int(canvas->view.ScreenX(p.x) - canvas->view.visibleX),
                   int(canvas->view.ScreenY(p.y) - canvas->view.visibleY));
}

// What the window shows.
wxImage Shot(MyCanvas* canvas, bool pump = true)
{
    // Pumping lets pending paints finish before the capture. With pump false, the screen is
    // captured as it is now, for example with a rubber band the last motion drew.
    if (pump) Pump(30);
    // The client area is copied from the window DC into a bitmap through a memory DC. The memory
    // DC goes out of scope before ConvertToImage, so the bitmap is no longer selected into it.
    wxClientDC dc(canvas);
    const wxSize size = canvas->GetClientSize();
    wxBitmap bitmap(size);
    {
        wxMemoryDC memory(bitmap);
        memory.Blit(0, 0, size.x, size.y, &dc, 0, 0);
    }
    return bitmap.ConvertToImage();
}

bool SamePixels(const wxImage& a, const wxImage& b)
{
    // The sizes are compared first so that the byte ranges compared below have equal length, three
    // bytes per pixel.
    return a.GetSize() == b.GetSize() &&
           std::equal(a.GetData(), a.GetData() + 3 * a.GetWidth() * a.GetHeight(), b.GetData());
}

// TOP: a box on layer 1 and MID at (2000, 0), which places LEAF, a box on
// layer 2.
MyChild* OpenHierarchy(const std::string& name)
{
    Gds g;
    g.Begin().Structure("LEAF").Box(2, 0, 0, 500, 500).EndStr();
    g.Structure("MID").Sref("LEAF", 0, 0).EndStr();
    g.Structure("TOP").Box(1, 0, 0, 1000, 1000).Sref("MID", 2000, 0).EndStr().End();
    MyChild* child = OpenConverted(name, g.bytes);
    // Waits for the first drawing so that later pixel and coordinate checks see a laid-out view.
    if (child) PumpUntil([&] { return child->canvas->drawings > 0; });
    return child;
}

}  // namespace

// Right-dragging zooms to the rectangle whichever way it is drawn;
// middle-dragging down and right zooms out by 4, up and left does nothing.
TEST_F(Editing, MouseZoomsAndRubberBandsLeaveNoTrace)
{
    MyChild* child = OpenHierarchy("zoom");
    ASSERT_NE(child, nullptr);
    MyCanvas* canvas = child->canvas;

    const wxImage before = Shot(canvas);
    // canvas->picture is the last drawing. The screen must match it before anything is drawn over
    // it.
    ASSERT_TRUE(SamePixels(before, canvas->picture)) << "the window shows the last drawing";
    // Shift with a right press starts a rubber band, and the motion draws it at once, without
    // pumping.
    Mouse(canvas, wxEVT_RIGHT_DOWN, wxPoint(40, 40), kShift);
    Mouse(canvas, wxEVT_MOTION, wxPoint(120, 90), kShift);
    EXPECT_FALSE(SamePixels(Shot(canvas, false), before)) << "the rubber band shows";
    // Clearing the layer selection before the release makes the box insertion refuse. The only
    // remaining effect is the band being erased.
    SelectRow(child, -1);
    Mouse(canvas, wxEVT_RIGHT_UP, wxPoint(120, 90), kShift);
    EXPECT_EQ(Status(1), "Layer must be selected, cancel box insertion");
    EXPECT_TRUE(SamePixels(Shot(canvas, false), before)) << "a released rubber band leaves the picture as it was";
    // What stays until the next drawing stays under later rubber bands too.
    Drag(canvas, wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxPoint(60, 60), wxPoint(160, 60));
    ASSERT_EQ(canvas->rulers.size(), 1u);
    const wxImage ruler = Shot(canvas, false);
    EXPECT_FALSE(SamePixels(ruler, before)) << "the ruler is drawn";
    // A band drawn over the ruler and released, again refused for lack of a layer, must restore
    // the image with the ruler rather than the older picture.
    Drag(canvas, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxPoint(50, 50), wxPoint(170, 80), kShift);
    EXPECT_TRUE(SamePixels(Shot(canvas, false), ruler));
    // So does an edge of a polygon being entered under the next rubber band.
    SelectRow(child, 0);
    Click(canvas, wxPoint(40, 100), kCtrl | kAlt);
    Mouse(canvas, wxEVT_MOTION, wxPoint(100, 100));
    Click(canvas, wxPoint(120, 100));
    const wxPoint middle((PixelOf(canvas, {canvas->editPolygon.head->x, canvas->editPolygon.head->y}).x +
                          PixelOf(canvas, {canvas->editPolygon.tail->x, canvas->editPolygon.tail->y}).x) /
                             2,
                         PixelOf(canvas, {canvas->editPolygon.head->x, canvas->editPolygon.head->y}).y);
    const wxImage edge = Shot(canvas, false);
    Mouse(canvas, wxEVT_MOTION, wxPoint(150, 110));
    const wxImage later = Shot(canvas, false);
    // The pixel is compared as one packed number, red * 65536 + green * 256 + blue, so a change in
    // any channel counts.
    EXPECT_NE(edge.GetRed(middle.x, middle.y) * 65536 + edge.GetGreen(middle.x, middle.y) * 256 +
                  edge.GetBlue(middle.x, middle.y),
              before.GetRed(middle.x, middle.y) * 65536 + before.GetGreen(middle.x, middle.y) * 256 +
                  before.GetBlue(middle.x, middle.y))
        << "the edge is drawn";
    EXPECT_EQ(later.GetRed(middle.x, middle.y), edge.GetRed(middle.x, middle.y));
    EXPECT_EQ(later.GetGreen(middle.x, middle.y), edge.GetGreen(middle.x, middle.y));
    EXPECT_EQ(later.GetBlue(middle.x, middle.y), edge.GetBlue(middle.x, middle.y));
    // Escape drops the unfinished polygon before the zoom checks.
    Command(ID_Escape);

    // A plain right drag zooms to the 40 by 20 pixel rectangle, which must zoom by more than 4.
    Drag(canvas, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxPoint(40, 40), wxPoint(80, 60));
    const double zoom = canvas->view.zoom;
    const Rect area = canvas->view.lastZoomed;
    EXPECT_GT(zoom, 4);
    Command(ID_ZoomOut);
    EXPECT_EQ(canvas->view.zoom, 1.0);
    // Drawing the same rectangle from the other corner must give the same zoom and the same
    // lastZoomed area, so the corners are put in order.
    Drag(canvas, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxPoint(80, 60), wxPoint(40, 40));
    EXPECT_EQ(canvas->view.zoom, zoom);
    EXPECT_EQ(canvas->view.lastZoomed, area);

    // A middle drag up and left leaves the zoom alone. Down and right divides it by 4.
    Drag(canvas, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, wxPoint(200, 200), wxPoint(100, 100));
    EXPECT_EQ(canvas->view.zoom, zoom);
    Drag(canvas, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, wxPoint(100, 100), wxPoint(200, 200));
    EXPECT_DOUBLE_EQ(canvas->view.zoom, zoom / 4);
}

// Left drags measure: a ruler from the snapped press to the constrained
// release, unless the drag is a click; with 45-degree angles a flat drag
// ends horizontal and a steeper one diagonal.
TEST_F(Editing, RulersFollowTheAngleRule)
{
    MyChild* child = OpenHierarchy("rulers");
    ASSERT_NE(child, nullptr);
    MyCanvas* canvas = child->canvas;
    // The test relies on the opened canvas using angle type 2.
    ASSERT_EQ(canvas->angleType, 2);
    // A 3 by 2 pixel drag counts as a click and leaves no ruler.
    Drag(canvas, wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxPoint(50, 50), wxPoint(53, 52));
    EXPECT_TRUE(canvas->rulers.empty()) << "a click is no ruler";

    // Slopes 0.4 and 0.6, for both orientations, lie on either side of the split between straight
    // and diagonal endings.
    struct Case {
        wxPoint by;
        const char* expected;
    } cases[] = {{{100, 40}, "horizontal"}, {{100, 60}, "diagonal"}, {{40, 100}, "vertical"}, {{60, 100}, "diagonal"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        canvas->rulers.clear();
        Drag(canvas, wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxPoint(50, 50), wxPoint(50, 50) + c.by);
        ASSERT_EQ(canvas->rulers.size(), 1u);
        const Ruler r = canvas->rulers[0];
        // The differences are taken in 64 bits so that coordinates near the 32-bit limits cannot
        // overflow.
        const int64_t dx = std::llabs(int64_t(r.end.x) - r.start.x), dy = std::llabs(int64_t(r.end.y) - r.start.y);
        // The start must equal its own snap, which shows the press point was snapped to the grid.
        const Point snapped = EditPoints::Snap(r.start, canvas->snappingGrid);
        EXPECT_TRUE(snapped.x == r.start.x && snapped.y == r.start.y);
        if (std::string(c.expected) == "horizontal") EXPECT_EQ(dy, 0);
        if (std::string(c.expected) == "vertical") EXPECT_EQ(dx, 0);
        if (std::string(c.expected) == "diagonal") EXPECT_EQ(dx, dy);
        EXPECT_GT(dx + dy, 0);
    }
}

// Ctrl-Alt clicks enter a polygon on the selected layer, Insert writes it;
// a box drawn with Shift is picked and dragged by vertex and edge, moved by
// Shift-clicks, and Escape lets it go.
TEST_F(Editing, PolygonsAndBoxesFromTheMouse)
{
    MyChild* child = OpenHierarchy("construct");
    ASSERT_NE(child, nullptr);
    MyCanvas* canvas = child->canvas;
    Library* lib = canvas->library;
    // Any-angle mode keeps clicked vertices where they fall, so the expected counts do not depend
    // on constraints.
    canvas->angleType = EditPoints::kAnyAngle;

    SelectRow(child, -1);
    // With no layer selected, Ctrl-Alt refuses to start a polygon.
    Click(canvas, wxPoint(100, 300), kCtrl | kAlt);
    EXPECT_EQ(Status(1), "Layer must be selected, cancel polygon insertion");
    EXPECT_FALSE(canvas->drawingPolygon);

    SelectRow(child, 0);  // layer 1
    Click(canvas, wxPoint(100, 300), kCtrl | kAlt);
    ASSERT_TRUE(canvas->drawingPolygon);
    Click(canvas, wxPoint(200, 300));
    Click(canvas, wxPoint(150, 250));
    // Insert refuses while the polygon is still being entered.
    Command(ID_Insert);
    EXPECT_EQ(Status(1), "Polygon not connected yet");
    // The closing click is not added as a vertex: the three earlier clicks stay as three vertices.
    Click(canvas, wxPoint(0, 0), kCtrl | kAlt);  // closes wherever it is
    EXPECT_FALSE(canvas->drawingPolygon);
    EXPECT_EQ(canvas->editPolygon.count, 3);
    const size_t before = canvas->openedCell->compact.at(256).count;
    Command(ID_Insert);
    // Insert writes one more polygon on layer 1 and clears editPolygon.
    EXPECT_EQ(canvas->openedCell->compact.at(256).count, before + 1);
    EXPECT_TRUE(lib->flags & Library::kCellDataModified);
    EXPECT_EQ(canvas->editPolygon.head, nullptr);

    // A box with Shift and the right button, its corners snapped.
    Drag(canvas, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxPoint(300, 300), wxPoint(400, 380), kShift);
    ASSERT_EQ(canvas->editPolygon.count, 4);
    EXPECT_EQ(canvas->editLayer, 256);
    const Rect box = canvas->editPolygon.GetBbox();
    EXPECT_EQ(box.x0 % canvas->snappingGrid, 0);

    // Ctrl: the vertex under the press goes where the drag ends.
    const wxPoint corner = PixelOf(canvas, {box.x1, box.y1});
    Drag(canvas, wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, corner, corner + wxPoint(30, -20), kCtrl);
    EXPECT_EQ(canvas->pickState, 0);
    EXPECT_TRUE(Status(1).rfind("Move point to (", 0) == 0) << Status(1);
    Rect moved = canvas->editPolygon.GetBbox();
    EXPECT_GT(moved.x1, box.x1);
    EXPECT_GT(moved.y1, box.y1);
    // ... and the edge under the press moves parallel.
    const wxPoint left = PixelOf(canvas, {box.x0, (box.y0 + box.y1) / 2});
    Drag(canvas, wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, left, left - wxPoint(40, 0), kCtrl);
    EXPECT_TRUE(Status(1).rfind("Move edge to (", 0) == 0) << Status(1);
    EXPECT_LT(canvas->editPolygon.GetBbox().x0, box.x0);
    EXPECT_EQ(canvas->editPolygon.count, 4);

    // Three Shift-clicks move it twice: by the distance from the first to the third.
    moved = canvas->editPolygon.GetBbox();
    const Point first = EditPoints::Snap(
        {canvas->view.LayoutX(100 + canvas->view.visibleX), canvas->view.LayoutY(100 + canvas->view.visibleY)},
        canvas->snappingGrid);
    Click(canvas, wxPoint(100, 100), kShift);
    EXPECT_EQ(Status(1), "Moving selected polygon");
    EXPECT_EQ(canvas->editPolygon.GetBbox(), moved);
    Click(canvas, wxPoint(130, 100), kShift);
    Click(canvas, wxPoint(160, 120), kShift);
    const Point third = EditPoints::Snap(
        {canvas->view.LayoutX(160 + canvas->view.visibleX), canvas->view.LayoutY(120 + canvas->view.visibleY)},
        canvas->snappingGrid);
    const Rect shifted = canvas->editPolygon.GetBbox();
    EXPECT_EQ(int64_t(shifted.x0) - moved.x0, int64_t(third.x) - first.x);
    EXPECT_EQ(int64_t(shifted.y0) - moved.y0, int64_t(third.y) - first.y);

    Command(ID_Escape);
    EXPECT_EQ(canvas->editPolygon.head, nullptr);
    EXPECT_EQ(Status(1), "Ready");

    Script script;
    script.Answer("Save DB", "Save changes to library " + lib->path + "?", wxID_NO);
    CloseChild(child);
}

// A double-click selects the element under the pointer at any depth, a
// right double-click goes on to the next; Ctrl with a right click offers
// the hierarchy path, whose choice becomes the selected instance.
TEST_F(Editing, SelectionAndHierarchyPath)
{
    MyChild* child = OpenHierarchy("select");
    ASSERT_NE(child, nullptr);
    MyCanvas* canvas = child->canvas;

    // Nothing lies at (3000, 3000), so the double-click selects nothing.
    Mouse(canvas, wxEVT_LEFT_DCLICK, PixelOf(canvas, {3000, 3000}));
    EXPECT_EQ(canvas->editPolygon.head, nullptr) << "nothing lies there";

    // LEAF's box reaches TOP through MID at 2000. It is selected in TOP coordinates, from 2000 to
    // 2500, on layer 2, and the status names the cell holding it.
    Mouse(canvas, wxEVT_LEFT_DCLICK, PixelOf(canvas, {2250, 250}));
    ASSERT_NE(canvas->editPolygon.head, nullptr);
    EXPECT_EQ(canvas->editPolygon.GetBbox(), (Rect{2000, 0, 2500, 500}));
    EXPECT_EQ(canvas->editLayer, 2 * 256);
    EXPECT_EQ(Status(1), "Under cell LEAF");
    // A right double-click goes on to the next element under the pointer. There is none here, so
    // the selection is cleared.
    Mouse(canvas, wxEVT_RIGHT_DCLICK, PixelOf(canvas, {2250, 250}));
    EXPECT_EQ(canvas->editPolygon.head, nullptr) << "nothing else lies there";

    // The box is selected again so that the Ctrl right click has a path to offer.
    Mouse(canvas, wxEVT_LEFT_DCLICK, PixelOf(canvas, {2250, 250}));
    std::vector<std::string> offered;
    {
        Script script;
        script.Act("Hierarchy Path", "Select cell to highlight instance", [&](wxDialog* d) {
            auto* choice = wxDynamicCast(d, wxSingleChoiceDialog);
            if (!choice) return int(wxID_CANCEL);
            // The offered names are read from the chooser's list box child.
            for (wxWindow* w : choice->GetChildren())
                if (auto* list = wxDynamicCast(w, wxListBox))
                    for (unsigned i = 0; i < list->GetCount(); ++i) offered.push_back(list->GetString(i).ToStdString());
            // Choosing entry 0, MID, makes MID's placement at x 2000 the selected instance.
            choice->SetSelection(0);
            return int(wxID_OK);
        });
        const wxPoint at = PixelOf(canvas, {2250, 250});
        Mouse(canvas, wxEVT_RIGHT_DOWN, at, kCtrl);
        Mouse(canvas, wxEVT_RIGHT_UP, at, kCtrl);
    }
    EXPECT_EQ(offered, (std::vector<std::string>{"MID", "LEAF"})) << "from the opened cell down";
    ASSERT_NE(canvas->selectedInstance, nullptr);
    EXPECT_EQ(canvas->selectedInstance->ChildId(), canvas->library->CellId("MID"));
    EXPECT_EQ(canvas->selectedInstance->x, 2000);

    // Instance Info shows the placement and changes nothing, whatever is
    // typed into the form.
    const uint32_t marks = canvas->library->flags;
    const SRef placed = *canvas->selectedInstance;
    {
        Script script;
        script.Act("Instance of MID", "", [&](wxDialog* d) {
            auto* form = dynamic_cast<InstanceDialog*>(d);
            if (!form) return int(wxID_CANCEL);
            EXPECT_EQ(form->locX->GetValue(), wxString::Format("%d", placed.x));
            EXPECT_EQ(form->locY->GetValue(), wxString::Format("%d", placed.y));
            EXPECT_EQ(form->instanceType->GetSelection(), 0) << "single";
            EXPECT_EQ(form->rotate->GetSelection(), 0);
            EXPECT_FALSE(form->flipX->GetValue());
            form->locX->SetValue("777");
            return int(wxID_OK);
        });
        Command(ID_InstanceInfo);
    }
    ASSERT_NE(canvas->selectedInstance, nullptr);
    EXPECT_EQ(canvas->selectedInstance->x, placed.x);
    EXPECT_EQ(canvas->library->flags, marks);

    // The selected instance goes; the window asks about it on closing.
    Command(ID_DeleteInst);
    EXPECT_EQ(canvas->selectedInstance, nullptr);
    EXPECT_TRUE(canvas->library->flags & Library::kParentsModified);
    {
        Script script;
        script.Answer("Wrong Usage", "Instance must be selected first", wxID_OK);
        Command(ID_DeleteInst);
        script.Answer("Wrong Usage", "Instance must be selected first", wxID_OK);
        Command(ID_InstanceInfo);
    }
    Script script;
    script.Answer("Save DB", "Save changes to library " + canvas->library->path + "?", wxID_NO);
    CloseChild(child);
}

// Every kind of edit raises the question on closing: Cancel keeps the
// window, Yes saves what was done, No leaves the library as it was.
TEST_F(Editing, CloseQuestionSeesEveryEdit)
{
    // `edit` acts on the open window. `done` tells from the reopened library whether the edit
    // reached the disk.
    struct Kind {
        const char* name;
        std::function<void(MyChild*)> edit;
        std::function<bool(Library&)> done;  // whether the reopened library shows the edit
    };
    const Kind kinds[] = {
        {"polygon",
         [](MyChild* child) {
             SelectRow(child, 0);
             Drag(child->canvas, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxPoint(300, 300), wxPoint(400, 380), kShift);
             Command(ID_Insert);
         },
         [](Library& lib) { return Flat(lib, "TOP").find("256:\n(0,0) (1000,0) (1000,1000) (0,1000)\n(") == 0; }},
        {"text",
         [](MyChild* child) {
             SelectRow(child, 0);
             Script script;
             script.Act("Create Text", "", [](wxDialog* d) {
                 auto* form = dynamic_cast<TextDialog*>(d);
                 form->textText->SetValue("HELLO");
                 form->locX->SetValue("100");
                 form->locY->SetValue("100");
                 return int(wxID_OK);
             });
             Command(ID_InsertText);
         },
         [](Library& lib) { return lib.textStrings.count("HELLO") > 0; }},
        {"cell",
         [](MyChild*) {
             Script script;
             script.Text("Create Cell", "Enter new cell name", "NEWCELL");
             Command(ID_CreateCell);
         },
         [](Library& lib) { return lib.CellId("NEWCELL") >= 0; }},
        {"increment", [](MyChild*) { Command(ID_IncrementCell); },
         [](Library& lib) { return lib.cells[size_t(lib.CellId("TOP"))]->bbox.x0 < 0; }},
        {"instance",
         [](MyChild*) {
             Script script;
             script.Text("Search Cell", "Enter name pattern to search using '*' and '?'", "LEAF");
             script.Act("Insert Instance", "Select cell from 1 cells", [](wxDialog* d) {
                 wxDynamicCast(d, wxSingleChoiceDialog)->SetSelection(0);
                 return int(wxID_OK);
             });
             script.Act("Insert Instance LEAF", "", [](wxDialog* d) {
                 dynamic_cast<InstanceDialog*>(d)->locX->SetValue("5000");
                 dynamic_cast<InstanceDialog*>(d)->locY->SetValue("0");
                 return int(wxID_OK);
             });
             Command(ID_InsertInst);
         },
         [](Library& lib) { return Placements(lib, "TOP").size() == 2; }},
        {"delete",
         [](MyChild* child) {
             Mouse(child->canvas, wxEVT_LEFT_DCLICK, PixelOf(child->canvas, {2250, 250}));
             Command(ID_Delete);
         },
         [](Library& lib) { return Flat(lib, "TOP").find("512:") == std::string::npos; }},
    };
    // Even-numbered kinds answer Yes and odd ones No. Polygon, cell and instance are saved, while
    // text, increment and delete are expected absent after reopening.
    int n = 0;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const bool save = n++ % 2 == 0;
        MyChild* child = OpenHierarchy(std::string("close-") + kind.name);
        ASSERT_NE(child, nullptr);
        const std::string dir = child->canvas->library->path;
        kind.edit(child);
        ASSERT_TRUE(child->canvas->library->flags & Library::kUnsavedMarks);
        {
            Script script;
            script.Answer("Save DB", "Save changes to library " + dir + "?", wxID_CANCEL);
            // Close goes through the window's own close path, which can be vetoed. Pumping lets it
            // run before the window count is checked.
            child->Close();  // as the window's close button does: Cancel is offered
            Pump(30);
        }
        ASSERT_EQ(Children().size(), 1u) << "Cancel keeps the window";
        {
            Script script;
            script.Answer("Save DB", "Save changes to library " + dir + "?", save ? wxID_YES : wxID_NO);
            CloseChild(child);
        }
        // The library is read back from its directory, so `done` must be true exactly when Yes was
        // answered.
        auto reopened = Reopen(dir);
        EXPECT_EQ(kind.done(*reopened), save) << Flat(*reopened, "TOP");
    }
}

// A cell open in a window is not deleted; another one is, and the
// selection through it goes with it. The window draws on without it.
TEST_F(Editing, DeleteCell)
{
    MyChild* child = OpenHierarchy("delete-cell");
    ASSERT_NE(child, nullptr);
    MyCanvas* canvas = child->canvas;
    // Each call queues answers to the name search and the single-match chooser. The script is
    // returned as a unique_ptr so the caller can add answers and keep it alive through the
    // command.
    auto choose = [](const std::string& name) {
        auto script = std::make_unique<Script>();
        script->Text("Search Cell", "Enter name pattern to search using '*' and '?'", name);
        script->Act("Delete Cell", "Select cell from 1 cells", [](wxDialog* d) {
            wxDynamicCast(d, wxSingleChoiceDialog)->SetSelection(0);
            return int(wxID_OK);
        });
        return script;
    };
    {
        auto script = choose("TOP");
        // TOP is open in this window, so deletion is refused and the cell remains.
        script->Answer("Delete Cell", "Cell is open in a window and cannot be deleted", wxID_OK);
        Command(ID_DeleteCell);
    }
    EXPECT_GE(canvas->library->CellId("TOP"), 0);

    // LEAF's box is selected and the drawing count noted, to show later that the deletion drops
    // the selection and triggers a redraw.
    Mouse(canvas, wxEVT_LEFT_DCLICK, PixelOf(canvas, {2250, 250}));
    ASSERT_NE(canvas->editPolygon.head, nullptr);
    const int drawn = canvas->drawings;
    {
        auto script = choose("LEAF");
        Command(ID_DeleteCell);
    }
    EXPECT_EQ(canvas->library->CellId("LEAF"), -1);
    EXPECT_TRUE(canvas->traversal.stack.empty()) << "the selection led through the deleted cell";
    EXPECT_EQ(canvas->editPolygon.head, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return canvas->drawings > drawn; }));
    Mouse(canvas, wxEVT_LEFT_DCLICK, PixelOf(canvas, {2250, 250}));
    EXPECT_EQ(canvas->editPolygon.head, nullptr) << "nothing of it is found";

    // Answering Yes saves the deletion. The path is kept before closing so the reopened library
    // can be checked for LEAF.
    Script script;
    script.Answer("Save DB", "Save changes to library " + canvas->library->path + "?", wxID_YES);
    const std::string dir = canvas->library->path;
    CloseChild(child);
    EXPECT_EQ(Reopen(dir)->CellId("LEAF"), -1);
}
