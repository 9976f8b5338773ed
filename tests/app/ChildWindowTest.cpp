// A library window's own controls and commands under Xvfb: the layer lists,
// the hierarchy tree, opening cells by name, the view settings, layer
// inspection, memory clearing and Optimize DB.
#include <gtest/gtest.h>
#include <wx/choicdlg.h>
#include <wx/colordlg.h>
#include <wx/listbox.h>
#include <wx/numdlg.h>
#include <wx/spinctrl.h>
#include <wx/wx.h>

#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "app/MyFrame.h"
#include "app/Tarvex.h"
#include "canvas/Drawing.h"
#include "canvas/MyCanvas.h"
#include "commands/CommandIds.h"
#include "commands/Config.h"
#include "gds/GDSIn.h"
#include "gds/GdsBytes.h"
#include "geometry/PointList.h"
#include "support/LibraryTestSupport.h"
#include "window/Dialogs.h"
#include "window/MyChild.h"

using namespace tarvex;

namespace {

// TOP places MID twice, ZED and an array of LEAF; MID places ALPHA and LEAF,
// ZED places LEAF twice. Layers 1/0, 2/3, 5/7 and 300/0.
std::string HierarchyGds()
{
    Gds g;
    g.Begin("H");
    g.Structure("LEAF").Box(1, 0, 0, 100, 200).Boundary(2, 3, {0, 0, 50, 0, 50, 50, 0, 0}).EndStr();
    g.Structure("ALPHA").Box(300, 0, 0, 10, 10).EndStr();
    g.Structure("MID").Sref("LEAF", 0, 0).Sref("ALPHA", 500, 0).EndStr();
    g.Structure("ZED").Sref("LEAF", 0, 0).Sref("LEAF", 300, 0).EndStr();
    g.Structure("TOP").Sref("ZED", 0, 5000).Sref("MID", 0, 0).Sref("MID", 0, 2000);
    g.Aref("LEAF", 3, 2, {10000, 0, 13000, 0, 10000, 600})
        .Boundary(5, 7, {20000, 20000, 20010, 20000, 20010, 20010, 20000, 20010, 20000, 20000})
        .EndStr();
    g.Structure("OTHER").Box(1, 0, 0, 10, 10).EndStr();  // a second root
    g.End();
    return g.bytes;
}

template <class Event>
void Send(wxWindow* window, Event& event)
{
    event.SetEventObject(window);
    window->ProcessWindowEvent(event);
    Pump(10);
}

void ListEvent(wxListCtrl* list, wxEventType type, long row = -1)
{
    wxListEvent event(type, list->GetId());
    event.SetIndex(row);
    Send(list, event);
}

void Select(wxListCtrl* list, std::initializer_list<long> rows)
{
    for (long row = 0; row < list->GetItemCount(); ++row) list->SetItemState(row, 0, wxLIST_STATE_SELECTED);
    for (long row : rows) list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

std::vector<std::string> Column(wxListCtrl* list, int column)
{
    std::vector<std::string> texts;
    for (long row = 0; row < list->GetItemCount(); ++row) texts.push_back(list->GetItemText(row, column).ToStdString());
    return texts;
}

// Whether row's swatch in the colour list is the fill of the style in the
// colour, faded when hidden.
bool ShowsSwatch(MyChild* child, long row, int style, const wxColour& colour, bool visible)
{
    wxListItem item;
    item.SetId(row);
    item.SetMask(wxLIST_MASK_IMAGE);
    if (!child->colourList->GetItem(item) || item.GetImage() < 0) return false;
    const wxImage shown = child->swatches->GetBitmap(item.GetImage()).ConvertToImage();
    const wxImage expected = MyChild::Swatch(style, colour, visible).ConvertToImage();
    return shown.GetSize() == expected.GetSize() &&
           std::equal(shown.GetData(), shown.GetData() + 3 * shown.GetWidth() * shown.GetHeight(), expected.GetData());
}

wxColour ColourOf(uint32_t word)
{
    return wxColour(word & 255, (word >> 8) & 255, (word >> 16) & 255);
}

// The visibility of every row as the lists show it: "1" visible, "0" hidden.
std::string Shown(MyChild* child)
{
    std::string shown;
    for (long row = 0; row < child->colourList->GetItemCount(); ++row) shown += child->RowVisible(row) ? '1' : '0';
    return shown;
}

std::vector<std::string> ChildLabels(wxTreeCtrl* tree, const wxTreeItemId& item)
{
    std::vector<std::string> labels;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree->GetFirstChild(item, cookie); c.IsOk(); c = tree->GetNextChild(item, cookie))
        labels.push_back(tree->GetItemText(c).ToStdString() + (tree->ItemHasChildren(c) ? "+" : ""));
    return labels;
}

wxTreeItemId ChildNamed(wxTreeCtrl* tree, const wxTreeItemId& item, const std::string& name)
{
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree->GetFirstChild(item, cookie); c.IsOk(); c = tree->GetNextChild(item, cookie))
        if (tree->GetItemText(c) == name) return c;
    return wxTreeItemId();
}

bool IsLoaded(MyChild* child, const std::string& cell)
{
    const Library* lib = child->canvas->library;
    return Library::Loaded(lib->cells[size_t(lib->CellId(cell))]);
}

// The names a choice dialog offers.
std::vector<std::string> Choices(wxDialog* d)
{
    std::vector<std::string> names;
    for (wxWindow* w : d->GetChildren())
        if (auto* box = wxDynamicCast(w, wxListBox))
            for (unsigned i = 0; i < box->GetCount(); ++i) names.push_back(box->GetString(i).ToStdString());
    return names;
}

struct ChoiceAnswer : wxSingleChoiceDialog {
    static constexpr int wxSingleChoiceDialog::*selection = &ChoiceAnswer::m_selection;
    static constexpr wxString wxSingleChoiceDialog::*text = &ChoiceAnswer::m_stringSelection;
};

// A choice dialog answered with the entry of that text.
std::function<int(wxDialog*)> ChooseText(const std::string& text, std::vector<std::string>* offered = nullptr)
{
    return [text, offered](wxDialog* d) {
        auto* choice = dynamic_cast<wxSingleChoiceDialog*>(d);
        EXPECT_NE(choice, nullptr);
        const std::vector<std::string> names = Choices(d);
        if (offered) *offered = names;
        const auto at = std::find(names.begin(), names.end(), text);
        EXPECT_NE(at, names.end()) << text;
        if (!choice || at == names.end()) return int(wxID_CANCEL);
        // Answered dialogs are never shown, so their OK handler, which copies
        // the selection, never runs: the choice goes where it would put it.
        choice->SetSelection(int(at - names.begin()));
        choice->*ChoiceAnswer::selection = int(at - names.begin());
        choice->*ChoiceAnswer::text = wxString(text);
        return int(wxID_OK);
    };
}

// A number entry dialog answered with the value. Answered dialogs are never
// shown, so their OK handler, which copies the spin control, never runs: the
// value goes where that handler would put it.
struct NumberAnswer : wxNumberEntryDialog {
    static constexpr long wxNumberEntryDialog::*value = &NumberAnswer::m_value;
};

std::function<int(wxDialog*)> Number(long value)
{
    return [value](wxDialog* d) {
        auto* dialog = dynamic_cast<wxNumberEntryDialog*>(d);
        EXPECT_NE(dialog, nullptr);
        if (!dialog) return int(wxID_CANCEL);
        dialog->*NumberAnswer::value = value;
        return int(wxID_OK);
    };
}

// A command handled by the window at once, without the repaint a pumped
// command gets (drawing reads cells and sets the status bar).
void Handle(MyChild* child, int id)
{
    wxCommandEvent event(wxEVT_MENU, id);
    child->ProcessWindowEvent(event);
}

// The picture of a library's cell, headless, at a fixed size.
wxImage PictureOf(Library& lib, const std::string& cell)
{
    SetLayerDefaults(lib);
    const int id = lib.CellId(cell);
    ViewState view;
    view.SetUnits(lib.databaseUnit);
    view.SetWholeArea(lib.cells[size_t(id)]->bbox);
    view.Measure(0, 0, 400, 300);
    DrawSettings settings;
    settings.displayDepth = lib.maximumLevel + 1;  // as a new window draws it
    const DisplayColours colours;
    wxImage image(400, 300);
    StdoutCapture quiet;
    EXPECT_FALSE(Drawing(&lib, id, view, settings, colours).Picture(image));
    Drawing::ReleaseMaps(lib);
    return image;
}

class ChildWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureStarted();
        ASSERT_TRUE(Children().empty());
    }
    void TearDown() override
    {
        MyCanvas::onProgressShown = nullptr;
        MyCanvas::progressClock = nullptr;
        CloseAllChildren();
        std::filesystem::current_path(WorkDir().Path());
    }
};

}  // namespace

// Rows in key order with names, layers above 255 modulo 256, polygon-file
// keys, style pictures and colours; the criticality row after them.
TEST_F(ChildWindow, ListRows)
{
    MyChild* child = OpenConverted("rows", HierarchyGds());
    ASSERT_NE(child, nullptr);
    Library* lib = child->canvas->library;
    EXPECT_EQ(Column(child->layerList, 0), (std::vector<std::string>{"1", "2", "5", "44"}));
    EXPECT_EQ(Column(child->layerList, 1), (std::vector<std::string>{"0", "3", "7", "0"}));
    for (long row = 0; row < 4; ++row) {
        const LayerDef& d = *std::next(lib->layerDefs.begin(), row);
        EXPECT_TRUE(ShowsSwatch(child, row, int(d.style), ColourOf(d.colour), true)) << row;
        EXPECT_GE(Config::CodeOfBrushStyle(int(d.style)), Config::kFirstPatternCode) << "a pattern by default";
    }

    auto def = [&](int row) { return &*std::next(lib->layerDefs.begin(), row); };
    def(1)->layerName = "METAL1";
    def(1)->datatypeName = "drawing";
    def(0)->style = wxBRUSHSTYLE_CROSSDIAG_HATCH;
    def(2)->style = wxBRUSHSTYLE_STIPPLE;
    def(3)->style = 12345;  // not a fill style: solid
    def(2)->colour |= 0x80000000u;
    LayerDef poly;
    poly.key = 0x20001;
    lib->layerDefs.insert(poly);
    child->canvas->criticality.rects.push_back({Rect{0, 0, 1, 1}, 1.0});
    child->ColourStyle();
    EXPECT_EQ(Column(child->layerList, 0), (std::vector<std::string>{"1", "2", "5", "44", "Polygon", "Criticality"}));
    EXPECT_EQ(Column(child->layerList, 1), (std::vector<std::string>{"0", "3", "7", "0", "1", ""}));
    EXPECT_EQ(Column(child->layerList, 2), (std::vector<std::string>{"", "METAL1 drawing", "", "", "", ""}));
    // Every column fits its widest text.
    for (int column = 0; column < 3; ++column)
        for (const std::string& text : Column(child->layerList, column))
            EXPECT_GT(child->layerList->GetColumnWidth(column), child->layerList->GetTextExtent(text).x) << text;
    for (long row = 0; row < child->layerList->GetItemCount(); ++row) {
        EXPECT_EQ(child->layerList->GetItemData(row), wxUIntPtr(row));
        EXPECT_EQ(child->colourList->GetItemData(row), wxUIntPtr(row));
    }
    EXPECT_TRUE(ShowsSwatch(child, 0, wxBRUSHSTYLE_CROSSDIAG_HATCH, ColourOf(def(0)->colour), true));
    EXPECT_TRUE(ShowsSwatch(child, 2, wxBRUSHSTYLE_STIPPLE, ColourOf(def(2)->colour), false)) << "hidden: faded";
    EXPECT_FALSE(ShowsSwatch(child, 2, wxBRUSHSTYLE_STIPPLE, ColourOf(def(2)->colour), true));
    EXPECT_TRUE(ShowsSwatch(child, 3, 0, ColourOf(def(3)->colour), true)) << "an unknown style is solid";
    EXPECT_TRUE(ShowsSwatch(child, 5, wxBRUSHSTYLE_BDIAGONAL_HATCH, wxColour(255, 0, 0), false))
        << "criticality starts hidden";
    EXPECT_FALSE(child->canvas->allLayersHidden);
    child->canvas->criticality.rects.clear();
}

// Visibility through the layer list: header click applies the selection,
// activation toggles a row, right click makes every selected row follow the
// first one's new state and stops at the criticality row.
TEST_F(ChildWindow, ListVisibility)
{
    MyChild* child = OpenConverted("visible", HierarchyGds());
    ASSERT_NE(child, nullptr);
    child->canvas->criticality.rects.push_back({Rect{0, 0, 1, 1}, 1.0});
    child->ColourStyle();
    LayerCtrl* list = child->layerList;
    const struct {
        const char* what;
        std::initializer_list<long> selected;
        wxEventType event;
        long row;
        const char* before;
        const char* after;
    } cases[] = {
        {"header with rows 0, 2 and criticality", {0, 2, 4}, wxEVT_LIST_COL_CLICK, -1, "11110", "10101"},
        {"header without selection", {}, wxEVT_LIST_COL_CLICK, -1, "11111", "00000"},
        {"activation shows", {}, wxEVT_LIST_ITEM_ACTIVATED, 1, "00000", "01000"},
        {"activation hides", {}, wxEVT_LIST_ITEM_ACTIVATED, 1, "11111", "10111"},
        {"activation of criticality", {}, wxEVT_LIST_ITEM_ACTIVATED, 4, "11110", "11111"},
        {"right click follows the first", {1, 2, 3}, wxEVT_LIST_ITEM_RIGHT_CLICK, 2, "01010", "00000"},
        {"right click stops at criticality", {2, 4}, wxEVT_LIST_ITEM_RIGHT_CLICK, 2, "11000", "11101"},
        {"right click without selection", {}, wxEVT_LIST_ITEM_RIGHT_CLICK, 2, "10101", "10101"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (long row = 0; row < 5; ++row) child->SetRowVisible(row, c.before[row] == '1');
        child->ColourStyle();
        Select(list, c.selected);
        ListEvent(list, c.event, c.row);
        EXPECT_EQ(Shown(child), c.after);
        EXPECT_EQ(child->canvas->allLayersHidden, std::string(c.after).substr(0, 4) == "0000");
    }
    child->canvas->criticality.rects.clear();
}

// A right click on the layer list's header creates an ordinary layer as
// typed; anything else changes nothing.
TEST_F(ChildWindow, CreateLayer)
{
    MyChild* child = OpenConverted("create", HierarchyGds());
    ASSERT_NE(child, nullptr);
    Library* lib = child->canvas->library;
    const struct {
        const char* answer;
        int key;  // -1: nothing created
    } cases[] = {
        {"5", 5 * 256},
        {"7 9", 7 * 256 + 9},
        {"1 0", -1},
        {"", -1},
        {"5 300", -1},
        {"256", -1},
        {"-1 0", -1},
        {"x", -1},
        {"3 y", -1},
        {"3 4 5", -1},
        {"255 255", 255 * 256 + 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const size_t before = lib->layerDefs.size();
        lib->flags = 0;
        {
            Script script;
            script.Text("Create new layer", "Enter 2 numbers for (layer datatype)", c.answer);
            ListEvent(child->layerList, wxEVT_LIST_COL_RIGHT_CLICK);
        }
        if (c.key < 0) {
            EXPECT_EQ(lib->layerDefs.size(), before);
            EXPECT_EQ(lib->flags, 0u);
            continue;
        }
        ASSERT_EQ(lib->layerDefs.size(), before + 1);
        LayerDef wanted;
        wanted.key = uint32_t(c.key);
        ASSERT_TRUE(lib->layerDefs.count(wanted));
        // A new layer looks like one read from a file: its default colour
        // and a pattern.
        EXPECT_EQ(lib->layerDefs.find(wanted)->colour, MyCanvas::SetLayerColor(c.key >> 8, c.key & 255));
        EXPECT_GE(Config::CodeOfBrushStyle(int(lib->layerDefs.find(wanted)->style)), Config::kFirstPatternCode);
        EXPECT_TRUE(lib->flags & Library::kInfoModified);
        EXPECT_EQ(child->layerList->GetItemCount(), int(lib->layerDefs.size()));
    }
    lib->flags = 0;
}

// The colour list: activation edits a layer's colour and keeps it hidden
// when it was; a right click picks the fill style in the style dialog,
// which shows the current style selected and takes the first selected one.
TEST_F(ChildWindow, ColourAndStyle)
{
    MyChild* child = OpenConverted("colour", HierarchyGds());
    ASSERT_NE(child, nullptr);
    const LayerDef& first = *child->canvas->library->layerDefs.begin();
    first.colour |= 0x80000000u;
    wxColour offered;
    std::optional<AnsweredColours> answering;
    answering.emplace([&](wxColour& c) {
        offered = c;
        c = wxColour(10, 20, 30);
        return true;
    });
    ListEvent(child->colourList, wxEVT_LIST_ITEM_ACTIVATED, 0);
    EXPECT_EQ(offered, ColourOf(MyCanvas::SetLayerColor(1, 0))) << "the layer's colour first";
    EXPECT_EQ(first.colour, 0x80000000u | 10 | 20 << 8 | 30 << 16);
    EXPECT_TRUE(ShowsSwatch(child, 0, int(first.style), wxColour(10, 20, 30), false));

    first.style = wxBRUSHSTYLE_FDIAGONAL_HATCH;
    {
        Script script;
        script.Act("Select Layer Style", "", [](wxDialog* d) {
            auto* dialog = dynamic_cast<StyleDialog*>(d);
            EXPECT_NE(dialog, nullptr);
            if (!dialog) return int(wxID_CANCEL);
            EXPECT_EQ(dialog->styles->GetItemCount(), Config::kStyleCodes);
            EXPECT_EQ(dialog->styles->GetItemState(4, wxLIST_STATE_SELECTED), wxLIST_STATE_SELECTED);
            dialog->styles->SetItemState(4, 0, wxLIST_STATE_SELECTED);
            dialog->styles->SetItemState(6, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
            dialog->styles->SetItemState(3, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
            return int(wxID_OK);
        });
        ListEvent(child->colourList, wxEVT_LIST_ITEM_RIGHT_CLICK, 0);
    }
    EXPECT_EQ(first.style, uint32_t(wxBRUSHSTYLE_CROSSDIAG_HATCH));
    EXPECT_TRUE(ShowsSwatch(child, 0, wxBRUSHSTYLE_CROSSDIAG_HATCH, wxColour(10, 20, 30), false));
    {
        Script script;
        script.Answer("Select Layer Style", "", wxID_CANCEL);
        ListEvent(child->colourList, wxEVT_LIST_ITEM_RIGHT_CLICK, 0);
    }
    EXPECT_EQ(first.style, uint32_t(wxBRUSHSTYLE_CROSSDIAG_HATCH));

    // The header: the shared colours of the main frame.
    {
        Script script;
        script.Act("Change Color", "Select item to change color", ChooseText("Instance Highlight"));
        const AnsweredColours highlight([](wxColour& c) {
            EXPECT_EQ(c, wxColour(255, 255, 0));
            c = wxColour(1, 2, 3);
            return true;
        });
        ListEvent(child->colourList, wxEVT_LIST_COL_CLICK);
    }
    answering.reset();
    EXPECT_EQ(g_frame->instanceHighlight, wxColour(1, 2, 3));
    g_frame->instanceHighlight = wxColour(255, 255, 0);
}

// The tree: its root is the opened cell; expanding adds each child once,
// sorted, with buttons on cells that place others, and reads only the
// expanded cell; activation opens a window unless the cell is the opened or
// the first root cell; a right double click highlights a cell.
TEST_F(ChildWindow, HierarchyTree)
{
    MyChild* child = OpenConverted("tree", HierarchyGds());
    ASSERT_NE(child, nullptr);
    MyTreeCtrl* tree = child->tree;
    EXPECT_FALSE(tree->IsShown());
    const wxTreeItemId root = tree->GetRootItem();
    EXPECT_EQ(tree->GetItemText(root), "TOP");
    EXPECT_TRUE(tree->ItemHasChildren(root));

    Command(ID_ShowTree);
    EXPECT_TRUE(tree->IsShown());
    EXPECT_TRUE(child->GetMenuBar()->IsChecked(ID_ShowTree));
    int w, h;
    child->GetClientSize(&w, &h);
    EXPECT_EQ(tree->GetRect(), wxRect(0, 0, 200, h));
    EXPECT_EQ(child->canvas->GetRect(), wxRect(200, 0, w - 200 - 136, h));
    EXPECT_EQ(child->controlPanel->GetRect(), wxRect(w - 136, 0, 136, h));

    // Drawing reads cells too: memory is cleared and nothing repaints until
    // the checks are done.
    child->canvas->library->ClearMemory({});
    for (const char* cell : {"TOP", "MID", "ZED", "LEAF"}) EXPECT_FALSE(IsLoaded(child, cell)) << cell;
    tree->Expand(root);
    EXPECT_EQ(ChildLabels(tree, root), (std::vector<std::string>{"LEAF", "MID+", "ZED+"}));
    EXPECT_TRUE(IsLoaded(child, "TOP"));
    for (const char* cell : {"MID", "ZED", "LEAF"}) EXPECT_FALSE(IsLoaded(child, cell)) << cell;
    const wxTreeItemId mid = ChildNamed(tree, root, "MID");
    tree->Expand(mid);
    EXPECT_EQ(ChildLabels(tree, mid), (std::vector<std::string>{"ALPHA", "LEAF"}));
    EXPECT_TRUE(IsLoaded(child, "MID"));
    EXPECT_FALSE(IsLoaded(child, "ALPHA"));
    tree->Collapse(mid);
    tree->Expand(mid);
    EXPECT_EQ(ChildLabels(tree, mid).size(), 2u) << "expanded again: nothing added";

    // Right double click: another cell is highlighted; the opened cell or
    // no item clears it.
    tree->Collapse(mid);
    Pump(50);
    auto rightDouble = [&](const wxTreeItemId& item) {
        wxPoint at(2, h - 2);
        if (item.IsOk()) {
            wxRect r;
            ASSERT_TRUE(tree->GetBoundingRect(item, r, true));
            at = wxPoint(r.x + r.width / 2, r.y + r.height / 2);
        }
        wxMouseEvent event(wxEVT_RIGHT_DCLICK);
        event.SetPosition(at);
        Send(tree, event);
    };
    const Library* lib = child->canvas->library;
    rightDouble(mid);
    EXPECT_EQ(child->canvas->highlightedCell, lib->CellId("MID"));
    rightDouble(root);
    EXPECT_EQ(child->canvas->highlightedCell, -1);
    rightDouble(ChildNamed(tree, root, "ZED"));
    EXPECT_EQ(child->canvas->highlightedCell, lib->CellId("ZED"));
    rightDouble(wxTreeItemId());
    EXPECT_EQ(child->canvas->highlightedCell, -1);

    // Activation: TOP is open here and the first root; MID opens.
    auto activate = [&](const wxTreeItemId& item) {
        wxTreeEvent event(wxEVT_TREE_ITEM_ACTIVATED, tree, item);
        Send(tree, event);
    };
    activate(root);
    EXPECT_EQ(Children().size(), 1u);
    activate(mid);
    ASSERT_EQ(Children().size(), 2u);
    MyChild* opened = Children()[1];
    EXPECT_EQ(opened->canvas->library, child->canvas->library);
    EXPECT_EQ(opened->canvas->library->referenceCount, 2);
    EXPECT_EQ(*opened->canvas->openedCell->name, "MID");
    EXPECT_EQ(opened->GetTitle(), WorkDir().File("tree-lib") + "/MID");
    EXPECT_EQ(opened->tree->GetItemText(opened->tree->GetRootItem()), "MID");
    // In MID's window its root is the opened cell, TOP (first root) is not
    // there; a leaf opens from its title's directory part.
    opened->tree->Expand(opened->tree->GetRootItem());
    wxTreeEvent leaf(wxEVT_TREE_ITEM_ACTIVATED, opened->tree,
                     ChildNamed(opened->tree, opened->tree->GetRootItem(), "LEAF"));
    Send(opened->tree, leaf);
    ASSERT_EQ(Children().size(), 3u);
    EXPECT_EQ(Children()[2]->GetTitle(), WorkDir().File("tree-lib") + "/LEAF");
    EXPECT_EQ(child->canvas->library->referenceCount, 3);
}

// Open Cell: the pattern chooses the names offered; a pattern without a
// match asks again; the first root is refused; a name no longer in the
// library opens nothing. Open Root lists the roots.
TEST_F(ChildWindow, OpenCellByName)
{
    MyChild* child = OpenConverted("names", HierarchyGds());
    ASSERT_NE(child, nullptr);
    const std::string search = "Enter name pattern to search using '*' and '?'";
    const struct {
        const char* pattern;
        std::vector<std::string> offered;
        const char* message;
    } patterns[] = {
        {"*", {"ALPHA", "LEAF", "MID", "OTHER", "TOP", "ZED"}, "Select cell (total 6 cells)"},
        {"?E*", {"LEAF", "ZED"}, "Select cell from 2 cells"},
        {"*I*", {"MID"}, "Select cell from 1 cells"},
    };
    for (const auto& p : patterns) {
        SCOPED_TRACE(p.pattern);
        std::vector<std::string> offered;
        {
            Script script;
            script.Text("Search Cell", search, p.pattern);
            script.Act("Open Cell", p.message, [&](wxDialog* d) {
                offered = Choices(d);
                return int(wxID_CANCEL);
            });
            Command(ID_OpenCell);
        }
        EXPECT_EQ(offered, p.offered);
    }
    EXPECT_EQ(Children().size(), 1u);
    {
        Script script;
        script.Text("Search Cell", search, "NOPE*").Text("Search Cell", search, "Z*");
        script.Act("Open Cell", "Select cell from 1 cells", ChooseText("ZED"));
        Command(ID_OpenCell);
    }
    ASSERT_EQ(Children().size(), 2u);
    EXPECT_EQ(*Children()[1]->canvas->openedCell->name, "ZED");
    CloseChild(Children()[1]);
    {
        Script script;
        script.Text("Search Cell", search, "TOP").Act("Open Cell", "", ChooseText("TOP"));
        Command(ID_OpenCell);
    }
    EXPECT_EQ(Status(1), "Open the frist root cell from Open Root");
    EXPECT_EQ(Children().size(), 1u);
    {
        Script script;
        script.Text("Search Cell", search, "");
        Command(ID_OpenCell);
    }
    std::string gone = "GONE";
    child->OpenCell(gone);
    EXPECT_EQ(Status(1), "Cell GONE not found");
    EXPECT_EQ(child->canvas->library->referenceCount, 1);
    EXPECT_EQ(Children().size(), 1u);

    std::vector<std::string> roots;
    {
        Script script;
        script.Act("Open Root Cell", "Select root cell to open (total 2 root cells)", ChooseText("OTHER", &roots));
        Command(ID_OpenRoot);
    }
    std::sort(roots.begin(), roots.end());
    EXPECT_EQ(roots, (std::vector<std::string>{"OTHER", "TOP"}));
    ASSERT_EQ(Children().size(), 2u);
    EXPECT_EQ(*Children()[1]->canvas->openedCell->name, "OTHER");
}

// Up to 1000 cells are offered in one list; above that a range is chosen
// first, then at most 1000 names from its start.
TEST_F(ChildWindow, ThousandCellsAndARange)
{
    MyChild* child = OpenConverted("many", HierarchyGds());
    ASSERT_NE(child, nullptr);
    Library* lib = child->canvas->library;
    for (int n = 0; lib->cellNames.size() < 1000; ++n) lib->CreateCell(wxString::Format("C%04d", n).utf8_str().data());
    wxArrayString list;
    wxString message;
    child->canvas->CellNamesAll(list, message);
    EXPECT_EQ(list.size(), 1000u);
    EXPECT_EQ(message, "Select cell (total 1000 cells)");

    lib->CreateCell("C9999");
    std::vector<std::string> starts;
    {
        Script script;
        script.Act("Open Cell", "Select range (starting cell, alphanumeric order) to open sublist (total 1001 cells)",
                   ChooseText("ZED", &starts));
        child->canvas->CellNamesAll(list, message);
    }
    EXPECT_EQ(starts, (std::vector<std::string>{"ALPHA", "ZED"}));
    EXPECT_EQ(message, "Select cell in this range");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], "ZED");
    {
        Script script;
        script.Act("Open Cell", "", ChooseText("ALPHA"));
        child->canvas->CellNamesAll(list, message);
    }
    ASSERT_EQ(list.size(), 1000u);
    EXPECT_EQ(list[0], "ALPHA");
    EXPECT_EQ(list[999], "TOP");
    {
        Script script;
        script.Answer("Open Cell", "", wxID_CANCEL);
        child->canvas->CellNamesAll(list, message);
    }
    EXPECT_TRUE(list.empty());
}

// Depth, cell size, DB unit, Go To, the view toggles and the rulers.
TEST_F(ChildWindow, ViewSettings)
{
    MyChild* child = OpenConverted("view", HierarchyGds());
    ASSERT_NE(child, nullptr);
    MyCanvas* canvas = child->canvas;
    ASSERT_EQ(canvas->displayDepth, 3);
    {
        Script script;
        script.Act("Display Depth", "Input hierarchcial display depth [0..3]", Number(1));
        Command(ID_ChangeDepth);
        script.Answer("Display Depth", "", wxID_CANCEL);
        Command(ID_ChangeDepth);
    }
    EXPECT_EQ(canvas->displayDepth, 1);
    {
        Script script;
        script.Act("Cell Size", "Input maximum cell box display pixel size [0..1000]", Number(0));
        Command(ID_ChangeCellSize);
    }
    EXPECT_EQ(canvas->cellSizeLimit, 0);
    EXPECT_EQ(canvas->configuredCellSizeLimit, 150);
    {
        Script script;
        script.Answer("Message", "DB Unit = 1.00 nm", wxID_OK);
        Command(ID_ShowUnit);
    }

    // DB unit: a finite number above zero, nothing else.
    Library* lib = canvas->library;
    for (const char* refused : {"", "abc", "0", "-2", "nan", "inf", "1e-320"}) {
        SCOPED_TRACE(refused);
        Script script;
        script.Text("Change DB Unit", "Enter new DB Unit by nm", refused);
        Command(ID_ChangeUnit);
        EXPECT_EQ(lib->dbuPerNanometre, 1.0);
        EXPECT_EQ(canvas->view.nanometresPerUnit, 1.0);
        EXPECT_FALSE(lib->flags & Library::kInfoModified);
    }
    {
        Script script;
        script.Text("Change DB Unit", "Enter new DB Unit by nm", "0.5");
        Command(ID_ChangeUnit);
    }
    EXPECT_EQ(lib->dbuPerNanometre, 2.0);
    EXPECT_DOUBLE_EQ(lib->databaseUnit, 0.5e-9);
    EXPECT_EQ(canvas->view.nanometresPerUnit, 0.5);
    EXPECT_EQ(canvas->view.micrometresPerUnit, 0.0005);
    EXPECT_TRUE(lib->flags & Library::kInfoModified);
    lib->flags = 0;

    // Go To: two integers in micrometres, a 4 um square around them.
    const double zoom = canvas->view.zoom;
    for (const char* refused : {"", "5", "a b", "1 2.5", "99999999999 0"}) {
        Script script;
        script.Text("Go To", "Enter 2 numbers (x y) by um", refused);
        Command(ID_GoTo);
        EXPECT_EQ(canvas->view.zoom, zoom) << refused;
    }
    {
        Script script;
        script.Text("Go To", "Enter 2 numbers (x y) by um", "5 7");
        Command(ID_GoTo);
    }
    EXPECT_GT(canvas->view.zoom, zoom);

    const struct {
        int id;
        bool* flag;
    } toggles[] = {
        {ID_ShowOutlines, &canvas->showOutlines},  {ID_ShowGrid, &canvas->showGrid},
        {ID_ShowNames, &canvas->showNames},        {ID_ShowTexts, &canvas->showTexts},
        {ID_DrawOrdered, &canvas->orderedDrawing}, {ID_DrawAccurate, &canvas->accurateDrawing},
    };
    for (const auto& t : toggles) {
        const bool before = *t.flag;
        Command(t.id);
        EXPECT_EQ(*t.flag, !before) << t.id;
        EXPECT_EQ(child->GetMenuBar()->IsChecked(t.id), !before) << t.id;
    }

    canvas->rulers = {{{0, 0}, {1, 1}}, {{2, 2}, {3, 3}}};
    canvas->removedRulers = {{{9, 9}, {9, 9}}};
    Command(ID_RemoveRulers);
    EXPECT_TRUE(canvas->rulers.empty());
    ASSERT_EQ(canvas->removedRulers.size(), 2u);
    canvas->rulers = {{{5, 5}, {6, 6}}};
    Command(ID_RecoverRulers);
    ASSERT_EQ(canvas->rulers.size(), 3u);
    EXPECT_EQ(canvas->rulers[2].start.x, 2);
    EXPECT_TRUE(canvas->removedRulers.empty());

    // Change Title: one text for every window, first the window's own title.
    {
        Script script;
        script.Text("Change Title", "Enter the new title for current image", "Chip A");
        Command(ID_ChangeTitle);
    }
    EXPECT_EQ(child->GetTitle(), "Chip A");
    EXPECT_EQ(MyChild::sharedTitle, "Chip A");

    // A window narrower than its panels keeps a canvas of at least a pixel.
    Command(ID_ChangeSize);
    Pump(50);
    wxSizeEvent resized(child->GetSize(), child->GetId());
    child->lastWidth = 1000;
    Send(child, resized);
    EXPECT_GE(canvas->GetSize().GetWidth(), 1);
    EXPECT_GE(canvas->GetSize().GetHeight(), 1);
}

// Inspect Layer walks the opened cell's hierarchy for the chosen layer and
// zooms to each polygon in turn; Next ends with its log line.
TEST_F(ChildWindow, InspectLayer)
{
    MyChild* child = OpenConverted("inspect", HierarchyGds());
    ASSERT_NE(child, nullptr);
    MyCanvas* canvas = child->canvas;
    // Layer 300/0 is ALPHA's box, placed twice through MID: at (500, 0) and
    // (500, 2000); 10 x 10 units is below a micrometre, so hw = 1.
    child->canvas->library->layerDefs.begin()->layerName = "M1";
    std::vector<std::string> offered;
    {
        Script script;
        script.Act("Inspect Layer", "Select layer to inspect", ChooseText("044 000", &offered));
        Command(ID_InspectLayer);
    }
    EXPECT_EQ(offered, (std::vector<std::string>{"M1  ", "002 003", "005 007", "044 000"}));
    EXPECT_FALSE(canvas->traversal.stack.empty());
    EXPECT_GT(canvas->view.zoom, 1.0);
    Command(ID_InspectNext);
    // The two placements of MID, in the search tree's order.
    EXPECT_NE(LogText().find("Go to (1, 0)um, hw=1\n"), std::string::npos) << LogText();
    EXPECT_NE(LogText().find("Go to (1, 2)um, hw=1\n"), std::string::npos) << LogText();
    Command(ID_InspectNext);
    EXPECT_NE(LogText().find("No more geometry found under opened cell\n"), std::string::npos);
    EXPECT_TRUE(canvas->traversal.stack.empty());
    Command(ID_InspectNext);  // nothing to continue

    // A layer with nothing under the opened cell.
    LayerDef empty;
    empty.key = 9 * 256;
    canvas->library->layerDefs.insert(empty);
    {
        Script script;
        script.Act("Inspect Layer", "", ChooseText("009 000"));
        Command(ID_InspectLayer);
    }
    EXPECT_NE(LogText().find("Inspect Layer: No geometry found under opened cell\n"), std::string::npos);

    // A find not smaller than the whole area zooms out completely.
    Command(ID_ZoomOut);
    Command(ID_ZoomIn4X);
    EXPECT_EQ(canvas->view.zoom, 4.0);
    canvas->view.areaW = canvas->view.areaH = 1000;  // 1 um: not above hw = 1
    {
        Script script;
        script.Act("Inspect Layer", "", ChooseText("005 007"));
        Command(ID_InspectLayer);
    }
    EXPECT_EQ(canvas->view.zoom, 1.0);
}

// Clear Memory keeps every opened cell of the library and the modified ones,
// ends every window's inspection and selection, and the next use reads the
// cleared cells again.
TEST_F(ChildWindow, ClearMemory)
{
    MyChild* child = OpenConverted("clear", HierarchyGds());
    ASSERT_NE(child, nullptr);
    std::string mid = "MID";
    child->OpenCell(mid);
    ASSERT_EQ(Children().size(), 2u);
    MyChild* other = Children()[1];
    Library* lib = child->canvas->library;
    for (Cell* c : lib->cells)
        if (!Library::Loaded(c)) lib->ReadCell(c, true);
    lib->cells[size_t(lib->CellId("ZED"))]->flags |= Cell::kModified;
    other->Activate();
    Pump(30);
    {
        Script script;
        script.Act("Inspect Layer", "", ChooseText("001 000"));
        Command(ID_InspectLayer);
    }
    EXPECT_FALSE(other->canvas->traversal.stack.empty());
    child->canvas->editPolygon.Insert(Rect{0, 0, 5, 5}, 0);
    Cell* top = lib->cells[size_t(lib->CellId("TOP"))];
    child->canvas->selectedInstance = static_cast<const SRef*>(top->layers.at(kInstanceLayerKey).tree.Begin()->payload);

    child->Activate();
    Pump(30);
    const int drawings = child->canvas->drawings;
    Handle(child, ID_ClearMemory);
    for (const char* kept : {"TOP", "MID", "ZED"}) EXPECT_TRUE(IsLoaded(child, kept)) << kept;
    for (const char* gone : {"LEAF", "ALPHA", "OTHER"}) EXPECT_FALSE(IsLoaded(child, gone)) << gone;
    for (MyChild* window : {child, other}) {
        EXPECT_TRUE(window->canvas->traversal.stack.empty());
        EXPECT_EQ(window->canvas->selectedInstance, nullptr);
        EXPECT_EQ(window->canvas->editPolygon.head, nullptr);
    }
    // Read again by the next drawing, and on any other use.
    EXPECT_TRUE(PumpUntil([&] { return child->canvas->drawings > drawings; }));
    EXPECT_TRUE(IsLoaded(child, "LEAF"));
    LayerList flat;
    lib->Flatten(lib->cells[size_t(lib->CellId("TOP"))], Rect{-100000, -100000, 100000, 100000}, Trans(), {1 * 256},
                 flat, 1);
    EXPECT_EQ(flat[256].polygons, 2 + 2 + 6) << "ZED, twice MID, the array";
    flat.ClearAll();
    lib->cells[size_t(lib->CellId("ZED"))]->flags &= uint16_t(~Cell::kModified);
}

// Optimize DB cuts a cell wider than 100 um into tiles written at once; the
// tree shows them, the reopened library holds the same geometry, and a
// second run has nothing to do.
TEST_F(ChildWindow, OptimizeDB)
{
    Gds g;
    g.Begin("O").Structure("WIDE").Box(1, 0, 0, 250000, 1000);
    g.Boundary(2, 0, {0, 0, 240000, 0, 240000, 900, 100, 900, 100, 500, 0, 500, 0, 0});
    g.EndStr().Structure("TOP").Sref("WIDE", 0, 0).Box(3, 0, 0, 10, 10).EndStr().End();
    MyChild* child = OpenConverted("optimize", g.bytes);
    ASSERT_NE(child, nullptr);
    Library* lib = child->canvas->library;
    const std::string dir = lib->path;
    const std::string before = Covered(*lib, "TOP");
    lib->ClearMemory({});
    child->tree->Expand(child->tree->GetRootItem());
    EXPECT_EQ(ChildLabels(child->tree, child->tree->GetRootItem()), (std::vector<std::string>{"WIDE"}));

    std::vector<int> shown;
    int64_t now = 0;
    MyCanvas::progressClock = [&] { return now += 200; };
    MyCanvas::onProgressShown = [&](int v) { shown.push_back(v); };
    const wxImage drawn = PictureOf(*lib, "TOP");
    Handle(child, ID_Optimize);
    EXPECT_EQ(Status(), "Ready");
    EXPECT_NE(LogText().find("Optimize DB\n"), std::string::npos);
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(lib->cells.size(), 5u);
    for (const char* tile : {"WIDE_ich0", "WIDE_ich1", "WIDE_ich2"}) EXPECT_GE(lib->CellId(tile), 0) << tile;
    EXPECT_EQ(lib->mapRecords.size(), lib->cells.size());
    EXPECT_EQ(child->canvas->displayDepth, 3) << "every level, as before";
    EXPECT_FALSE(lib->flags & Library::kUnsavedMarks) << "info and names written";
    // The tree is built again: WIDE now has tiles below it.
    const wxTreeItemId root = child->tree->GetRootItem();
    child->tree->Expand(root);
    EXPECT_EQ(ChildLabels(child->tree, root), (std::vector<std::string>{"WIDE+"}));
    const wxTreeItemId wide = ChildNamed(child->tree, root, "WIDE");
    child->tree->Expand(wide);
    EXPECT_EQ(ChildLabels(child->tree, wide), (std::vector<std::string>{"WIDE_ich0", "WIDE_ich1", "WIDE_ich2"}));

    Pump(50);
    Handle(child, ID_Optimize);
    EXPECT_EQ(Status(1), "No optimization required");
    // A repaint ends with "Ready" in the other field and keeps the message.
    const int drawings = child->canvas->drawings;
    child->canvas->UpdateRefresh();
    EXPECT_TRUE(PumpUntil([&] { return child->canvas->drawings > drawings; }));
    Pump(20);
    EXPECT_EQ(Status(0), "Ready");
    EXPECT_EQ(Status(1), "No optimization required");
    CloseAllChildren();

    std::unique_ptr<Library> opened;
    {
        StdoutCapture quiet;
        opened = Library::Open(dir);
    }
    Library& reopened = *opened;
    EXPECT_EQ(reopened.cells.size(), 5u);
    EXPECT_EQ(reopened.maximumLevel, 2) << "the tiles' level";
    EXPECT_EQ(Covered(reopened, "TOP"), before);
    const wxImage redrawn = PictureOf(reopened, "TOP");
    EXPECT_TRUE(std::equal(drawn.GetData(), drawn.GetData() + 3 * 400 * 300, redrawn.GetData()))
        << "the tiles draw what the cell drew";
}
