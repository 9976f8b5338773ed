/*
 * Runs one MDI child window over a library: a hierarchy tree on the left, the canvas in the middle
 * and, on the right, a scrolled panel holding a colour-swatch list and a layer list whose rows
 * match by index. The constructor registers the window in my_children and binds menu commands,
 * some to its own handlers and the rest to the canvas. Layer rows follow library->layerDefs in
 * iteration order, with an optional criticality row after them, and ColourStyle rebuilds both
 * lists and may resize the panel. Commands that release cells, such as compare or clear memory,
 * first collect the opened cell of every window on the same library and clear their selections.
 * Closing the last window of a library with unsaved marks asks whether to save.
 */
#include "window/MyChild.h"

#include <wx/choicdlg.h>
#include <wx/filename.h>
#include <wx/imaglist.h>
#include <wx/numdlg.h>
#include <wx/textdlg.h>
#include <wx/tokenzr.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <set>
#include <thread>
#include <vector>

#include "canvas/FillStyles.h"
#include "canvas/MyCanvas.h"
#include "canvas/PathPrompt.h"
#include "commands/CommandIds.h"
#include "commands/Compare.h"
#include "commands/Config.h"
#include "commands/Edit.h"
#include "db/LibraryText.h"
#include "db/Traversal.h"
#include "foundation/Error.h"
#include "foundation/Log.h"
#include "foundation/Util.h"
#include "window/Dialogs.h"

namespace tarvex {
// Each constructed window is appended here and removed in its destructor; items are cast back to
// MyChild to find the windows of a library or to refresh every canvas.
wxList my_children;
// Decremented on each accepted close; once it reads zero, the destructor disables the library
// tools.
int gs_nFrames = 0;
}  // namespace tarvex

using namespace tarvex;

// Shared by every window; the first OnChangeTitle seeds it from that window's title, and it is the
// default text of later prompts.
wxString MyChild::sharedTitle;

namespace {

// The library windows showing a library.
std::vector<MyChild*> WindowsOf(const Library* library)
{
    std::vector<MyChild*> windows;
    for (wxObject* object : my_children) {
        auto* child = static_cast<MyChild*>(object);
        // Windows whose canvas does not exist yet are skipped, so callers may dereference
        // window->canvas; the order is the order of my_children.
        if (child->canvas && child->canvas->library == library) windows.push_back(child);
    }
    return windows;
}

// The words of an answer, split at blanks.
std::vector<std::string> Words(const wxString& answer)
{
    std::vector<std::string> words;
    // Runs of blanks give no empty words: "  12   5 " yields {"12", "5"}, and an empty answer
    // yields an empty vector.
    wxStringTokenizer tokens(answer, " \t");
    while (tokens.HasMoreTokens()) words.push_back(tokens.GetNextToken().ToStdString());
    return words;
}

long FirstSelected(const wxListCtrl* list)
{
    // Starting at -1 searches from the first row; the result is -1 when nothing is selected.
    return list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
}

}  // namespace

// --- Construction and layout

MyChild::MyChild(wxMDIParentFrame* parent, const wxString& title, const wxPoint& pos, const wxSize& size, long style)
    : wxMDIChildFrame(parent, wxID_ANY, title, pos, size, style)
{
    my_children.Append(this);
    // Records the starting size, so OnSize measures its first change against it.
    GetClientSize(&lastWidth, &lastHeight);
    const struct {
        int id;
        void (MyChild::*handler)(wxCommandEvent&);
    } own[] = {
        {ID_ChangeDepth, &MyChild::OnChangeDepth},
        {ID_ChangeCellSize, &MyChild::OnChangeCellSize},
        {ID_ShowTree, &MyChild::OnShowTree},
        {ID_OpenCell, &MyChild::OnOpenCell},
        {ID_OpenRoot, &MyChild::OnOpenRoot},
        {ID_ShowUnit, &MyChild::OnShowUnit},
        {ID_InspectLayer, &MyChild::OnInspectLayer},
        {ID_InspectNext, &MyChild::OnInspectNext},
        {ID_GoTo, &MyChild::OnZoomInto},
        {ID_ShowOutlines, &MyChild::OnShowOutline},
        {ID_ShowGrid, &MyChild::OnShowGrid},
        {ID_ShowNames, &MyChild::OnShowName},
        {ID_ShowTexts, &MyChild::OnShowText},
        {ID_AngleGrid, &MyChild::OnAngleGrid},
        {ID_RemoveRulers, &MyChild::OnRemoveRulers},
        {ID_RecoverRulers, &MyChild::OnRecoverRulers},
        {ID_OtherColor, &MyChild::OnOtherColor},
        {ID_Redraw, &MyChild::OnRedraw},
        {ID_DrawOrdered, &MyChild::OnDrawOrdered},
        {ID_DrawAccurate, &MyChild::OnDrawAccurate},
        {ID_Optimize, &MyChild::OnOptimize},
        {ID_ClearMemory, &MyChild::OnClearMemory},
        {ID_ChangeTitle, &MyChild::OnChangeTitle},
        {ID_ChangeUnit, &MyChild::OnChangeUnit},
        {ID_Extract, &MyChild::OnExtract},
        {ID_SaveDB, &MyChild::OnSaveDB},
        {ID_Minimize, &MyChild::OnMinimize},
        {ID_ChangePosition, &MyChild::OnChangePosition},
        {ID_ChangeSize, &MyChild::OnChangeSize},
        {ID_CloseChild, &MyChild::OnQuit},
        {ID_PolyIn, &MyChild::OnLoadPoly},
        {ID_RemovePoly, &MyChild::OnRemovePoly},
        {ID_CompareWith, &MyChild::OnCompareWith},
        {ID_CriticalityIn, &MyChild::OnLoadCriticality},
        {ID_RemoveCriticality, &MyChild::OnRemoveCriticality},
        {ID_LoadConfig, &MyChild::OnLoadConfig},
        {ID_SaveConfig, &MyChild::OnSaveConfig},
        {ID_LayerMap, &MyChild::OnLayerMap},
        {ID_SaveJPEG, &MyChild::OnSaveJPEG},
        {ID_SaveBMP, &MyChild::OnSaveBMP},
        {ID_Print, &MyChild::OnPrint},
        {ID_PageSetup, &MyChild::OnPageSetup},
    };
    // Each command id is bound to the member handler on its row, called on this window.
    for (const auto& o : own) Bind(wxEVT_MENU, o.handler, this, o.id);
    // The canvas does the work of these under the same names.
    const struct {
        int id;
        void (MyCanvas::*handler)(wxCommandEvent&);
    } forwarded[] = {
        {ID_InstanceInfo, &MyCanvas::OnInstanceInfo},
        {ID_ZoomOut, &MyCanvas::ZoomOut},
        {ID_ZoomOut4X, &MyCanvas::ZoomOut4X},
        {ID_ZoomIn4X, &MyCanvas::ZoomIn4X},
        {ID_Escape, &MyCanvas::OnEscape},
        {ID_Insert, &MyCanvas::OnInsert},
        {ID_Delete, &MyCanvas::OnDelete},
        {ID_Paste, &MyCanvas::OnPaste},
        {ID_Sizing, &MyCanvas::OnSizing},
        {ID_MirrorX, &MyCanvas::OnMirrorX},
        {ID_MirrorY, &MyCanvas::OnMirrorY},
        {ID_Rotate, &MyCanvas::OnRotate},
        {ID_Snapping, &MyCanvas::OnSnapping},
        {ID_Merge, &MyCanvas::OnMerge},
        {ID_Subtract, &MyCanvas::OnSubtract},
        {ID_CreatePath, &MyCanvas::OnCreatePath},
        {ID_CreateCircle, &MyCanvas::OnCreateCircle},
        {ID_InsertText, &MyCanvas::OnInsertText},
        {ID_ReplaceText, &MyCanvas::OnReplaceText},
        {ID_CreateCell, &MyCanvas::OnCreateCell},
        {ID_IncrementCell, &MyCanvas::OnIncrementCell},
        {ID_InsertInst, &MyCanvas::OnInsertInst},
        {ID_DeleteInst, &MyCanvas::OnDeleteInst},
        {ID_ReplaceInst, &MyCanvas::OnReplaceInst},
        {ID_ModifyInst, &MyCanvas::OnModifyInst},
        {ID_Recalculate, &MyCanvas::OnRecalculate},
        {ID_DeleteCell, &MyCanvas::OnDeleteCell},
        {ID_RunDRC, &MyCanvas::OnRunDRC},
    };
    for (const auto& f : forwarded) {
        // The member pointer is copied so the lambda does not refer to the table, which goes out
        // of scope when the constructor ends.
        const auto handler = f.handler;
        Bind(
            wxEVT_MENU,
            [this, handler](wxCommandEvent& e) {
                // The canvas is tested when the event arrives, not at binding time, so commands
                // that come while there is no canvas are dropped.
                if (canvas) (canvas->*handler)(e);
            },
            f.id);
    }
    // Size, move and close go through this window's own handlers.
    Bind(wxEVT_SIZE, &MyChild::OnSize, this);
    Bind(wxEVT_MOVE, &MyChild::OnMove, this);
    Bind(wxEVT_CLOSE_WINDOW, &MyChild::OnClose, this);
}

MyChild::~MyChild()
{
    // Removed first, so WindowsOf and the colour refresh loop no longer reach this window while it
    // is torn down.
    my_children.DeleteObject(this);
    // The canvas goes first: it may be the last user of the library.
    delete canvas;
    // Nulled because the forwarded lambdas and OnSize test canvas for null.
    canvas = nullptr;
    // The library tools on the parent toolbar are disabled only when the frame count says no
    // library window remains.
    if (gs_nFrames == 0)
        if (wxMDIParentFrame* parent = GetMDIParent())
            if (wxToolBar* tools = parent->GetToolBar())
                for (int id : kLibraryTools) tools->EnableTool(id, false);
}

void MyChild::CreateCtrls(int& width, int& height)
{
    // The tree is 15 pixels shorter than the client height, the same amount taken from the canvas
    // height below.
    tree =
        new MyTreeCtrl(this, ID_Tree, wxPoint(0, 0), wxSize(treeWidth, height - 15), wxTR_HAS_BUTTONS | wxTR_NO_LINES);
    controlPanel = new wxScrolledWindow(this, wxID_ANY, wxPoint(width - panelWidth, 0), wxSize(panelWidth, height),
                                        wxHSCROLL | wxVSCROLL);
    // The virtual height of 3000 matches the list heights, so the panel scrolls vertically in
    // steps of 20 pixels.
    controlPanel->SetVirtualSize(panelWidth, 3000);
    controlPanel->SetScrollRate(0, 20);
    colourList = new CSCtrl(controlPanel, ID_ColourList, wxPoint(0, 0), wxSize(colourColumnWidth, 3000), wxLC_REPORT);
    colourList->InsertColumn(0, " ", wxLIST_FORMAT_LEFT, colourColumnWidth);
    // The colour list owns the image list through AssignImageList; the swatches pointer is kept
    // only to add and clear images.
    swatches = new wxImageList(kSwatchWidth, kSwatchHeight, false);
    colourList->AssignImageList(swatches, wxIMAGE_LIST_SMALL);
    // Placed right of the colour column; its width leaves 15 pixels for the panel's scroll bar.
    layerList = new LayerCtrl(controlPanel, ID_LayerList, wxPoint(colourColumnWidth, 0),
                              wxSize(panelWidth - colourColumnWidth - 15, 3000), wxLC_REPORT);
    layerList->InsertColumn(0, "Layer", wxLIST_FORMAT_LEFT, 39);
    layerList->InsertColumn(1, "Datatype", wxLIST_FORMAT_LEFT, 57);
    layerList->InsertColumn(2, "Name", wxLIST_FORMAT_LEFT, 45);
    // The arguments come back as the canvas area. For example, a 1000×700 client with a 250-wide
    // panel and a 200-wide tree gives 550×685, and each side is at least 1.
    width = std::max(1, width - panelWidth - treeWidth);
    height = std::max(1, height - 15);

    // Set before the bindings, because the tree handlers dereference child.
    tree->child = this;
    tree->Bind(wxEVT_TREE_ITEM_EXPANDING, &MyTreeCtrl::OnItemExpanding, tree);
    tree->Bind(wxEVT_TREE_ITEM_ACTIVATED, &MyTreeCtrl::OnItemActivated, tree);
    tree->Bind(wxEVT_RIGHT_DCLICK, &MyTreeCtrl::OnRightDouble, tree);
    layerList->Attach(this);
    colourList->Attach(this);
}

void LayerRowsCtrl::Attach(MyChild* window)
{
    // Set before binding, because every handler of both list classes dereferences child.
    child = window;
    Bind(wxEVT_LIST_COL_CLICK, &LayerRowsCtrl::OnColClick, this);
    Bind(wxEVT_LIST_COL_RIGHT_CLICK, &LayerRowsCtrl::OnColRightClick, this);
    Bind(wxEVT_LIST_ITEM_ACTIVATED, &LayerRowsCtrl::OnActivated, this);
    Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &LayerRowsCtrl::OnRightClick, this);
}

void MyChild::Layout(int w, int h)
{
    // Laid out left to right as tree, canvas, panel; the panel width is recomputed from w, and the
    // canvas gets whatever is left.
    panelWidth = PanelWidthFor(w);
    controlPanel->SetVirtualSize(panelWidth, 3000);
    const int canvasWidth = std::max(1, w - panelWidth - treeWidth);
    tree->SetSize(0, 0, treeWidth, h);
    canvas->SetSize(treeWidth, 0, canvasWidth, std::max(1, h));
    controlPanel->SetSize(treeWidth + canvasWidth, 0, panelWidth, h);
}

void MyChild::LayoutAndScroll(int w, int h, int dw, int dh)
{
    // The canvas size is read before Layout changes it, so UpdateScroll receives both the old and
    // the new size.
    int cw, ch;
    canvas->GetClientSize(&cw, &ch);
    const int oldPanel = panelWidth;
    Layout(w, h);
    // The new width is the old width plus the frame's change, minus any growth of the panel. For
    // example, 550 + 60 − (270 − 250) = 590.
    canvas->UpdateScroll(cw, ch, std::max(1, cw + dw - (panelWidth - oldPanel)), std::max(1, ch + dh));
}

void MyChild::OnSize(wxSizeEvent& event)
{
    // Skipped so the default size handling still runs.
    event.Skip();
    int w, h;
    GetClientSize(&w, &h);
    // Changes of at most 20 pixels on both sides are ignored without updating lastWidth, so small
    // steps add up. After three +10 steps the third one gives dw = 30 and a relayout.
    if (std::abs(w - lastWidth) <= 20 && std::abs(h - lastHeight) <= 20) return;
    if (w <= 0 || h <= 0 || !canvas) return;
    LayoutAndScroll(w, h, w - lastWidth, h - lastHeight);
    lastWidth = w;
    lastHeight = h;
    canvas->UpdateRefresh();
}

void MyChild::OnMove(wxMoveEvent& event)
{
    event.Skip();
}

// --- Overlays

void MyChild::OnLoadPoly(wxCommandEvent&)
{
    if (!canvas || !canvas->library) return;
    PathQuestion question;
    question.message = "Open a text polygon file";
    question.wildcard = "Poly Files(*.poly)|*.poly|All files(*.*)|*.*";
    const wxString path = AskPath(this, question);
    // Lists and canvas are rebuilt only when the load succeeded.
    if (!path.empty() && canvas->LoadPoly(path)) LayersChanged();
}

void MyChild::OnCompareWith(wxCommandEvent&)
{
    Library* library = canvas->library;
    if (!library || !canvas->openedCell) return;
    PathQuestion question;
    question.message = "Compare with a layout, or a library by its info file";
    question.wildcard =
        "Layouts (*.gds;*.gds.gz;*.oas)|*.gds;*.gds.gz;*.oas;*.GDS;*.OAS|Library (info)|info;info.gz|All "
        "files(*.*)|*.*";
    wxString chosen = AskPath(this, question);
    if (chosen.empty()) return;
    std::string path = chosen.utf8_str().data();
    // A library directory is chosen by its info file.
    const std::filesystem::path file(path);
    // A file named info or info.gz stands for its directory; a directory that happens to carry
    // that name is kept as the path.
    if ((file.filename() == "info" || file.filename() == "info.gz") && !std::filesystem::is_directory(file))
        path = file.parent_path().string();

    // Cells are read and released as the comparison goes: what the windows
    // show stays, and nothing may point into the cells that go.
    Compare::Options options;
    // Each window's opened cell is kept in memory during the comparison, and each selection is
    // dropped, since it might point into cells that get released.
    for (MyChild* window : WindowsOf(library)) {
        options.keepA.insert(window->canvas->openedCellIndex);
        window->canvas->ClearSelection();
    }
    options.cellA = *canvas->openedCell->name;
    // hardware_concurrency may report 0, so at least one thread is used.
    options.threads = int(std::max(1u, std::thread::hardware_concurrency()));
    int layers = 0, polygons = 0;
    SetMainStatus("Comparing...");
    try {
        LongOperation operation("Comparing...");
        wxBusyCursor busy;
        // Progress is split in halves: converting the other side maps its fraction f to f/2, and
        // the comparison maps it to 0.5 + f/2.
        const std::function<void(double)> progress = operation.Progress();
        // The first half converts a layout file, the second compares.
        Compare::Operand other(path, [&](double f) { progress(f / 2); });
        Library& b = other.Lib();
        // When B has no cell named like A's opened cell, B's first root is compared instead; a B
        // with no roots is an error.
        if (b.CellId(options.cellA) < 0) {
            if (b.roots.empty()) throw Error("No top cell of B to compare with", "XOR", 0);
            options.cellB = *b.cells[size_t(b.roots.front())]->name;
        }
        options.onProgress = [&](double f) { progress(0.5 + f / 2); };
        Compare::Result result = Compare::Libraries(*library, b, options);
        // Differences on a finer grid than the window's are shown on its grid.
        const double scale = result.unit / library->databaseUnit;
        // Colours are given out by the count of differing layers and cycle, so the seventh such
        // layer reuses the first colour.
        static const uint32_t kColours[] = {0x0000ff, 0xff00ff, 0x00a5ff, 0xffff00, 0x00ff00, 0xff8000};
        for (Compare::LayerDifference& layer : result.layers) {
            // Layers without differences get no overlay and use up no colour.
            if (layer.polygons == 0) continue;
            if (scale != 1)
                for (PointNode* n = layer.rings.head; n; n = n->next) {
                    const double x = n->x, y = n->y;
                    n->x = RoundToInt32(x * scale);
                    n->y = RoundToInt32(y * scale);
                }
            // Each differing layer becomes a new overlay layer named after the original; its
            // definition is then looked up by the returned key to set its colour.
            const int key = Overlay::AddPure(*library, canvas->polygonFiles, layer.rings,
                                             "XOR " + LibraryText::LayerName(layer.key));
            LayerDef find;
            find.key = uint32_t(key);
            if (auto it = library->layerDefs.find(find); it != library->layerDefs.end())
                it->colour = kColours[layers % std::size(kColours)];
            ++layers;
            polygons += layer.polygons;
        }
    } catch (const Error& e) {
        // Selections were already cleared, so every window of the library is repainted before
        // returning; the count message is not shown.
        ReportError(e);
        for (MyChild* window : WindowsOf(library)) window->canvas->UpdateRefresh();
        return;
    }
    if (layers > 0) LayersChanged();
    // The counts go to status field 1 once every window has been repainted.
    for (MyChild* window : WindowsOf(library)) window->canvas->UpdateRefresh();
    // In the message field, which a repaint leaves alone.
    SetMainStatus(
        layers == 0 ? wxString("No differences") : wxString::Format("%d layers differ, %d polygons", layers, polygons),
        1);
}

void MyChild::OnRemovePoly(wxCommandEvent&)
{
    if (canvas && canvas->RemovePoly()) LayersChanged();
}

void MyChild::OnLoadCriticality(wxCommandEvent&)
{
    if (!canvas || !canvas->library) return;
    PathQuestion question;
    question.message = "Open Criticality file";
    question.wildcard = "Text Files(*.txt)|*.txt|All files(*.*)|*.*";
    const wxString path = AskPath(this, question);
    if (!path.empty() && canvas->LoadCriticality(path)) LayersChanged();
}

void MyChild::OnRemoveCriticality(wxCommandEvent&)
{
    if (canvas && canvas->RemoveCriticality()) LayersChanged();
}

void MyChild::OnRedraw(wxCommandEvent&)
{
    if (!canvas) return;
    int w, h, cw, ch;
    GetClientSize(&w, &h);
    canvas->GetClientSize(&cw, &ch);
    // The old size passed is the canvas size as it was when lastWidth and lastHeight were
    // recorded, so the scroll update spans all changes since then, including the small ones OnSize
    // ignored.
    canvas->UpdateScroll(lastWidth + cw - w, lastHeight + ch - h, cw, ch);
    lastWidth = w;
    lastHeight = h;
}

void MyChild::OnShowTree(wxCommandEvent&)
{
    if (!canvas) return;
    // The flag, the menu check mark and the tree's visibility are kept in step; a hidden tree gets
    // width 0, so Layout gives its space to the canvas.
    canvas->treeShown = !canvas->treeShown;
    if (wxMenuBar* bar = GetMenuBar()) bar->Check(ID_ShowTree, canvas->treeShown);
    tree->Show(canvas->treeShown);
    treeWidth = canvas->treeShown ? kTreeWidth : 0;
    int w, h;
    GetClientSize(&w, &h);
    Layout(w, h);
    canvas->UpdateRefresh();
}

// --- Lists

const LayerDef* MyChild::RowDefinition(long row) const
{
    // Rows index layerDefs in iteration order, which is the order ColourStyle inserts them;
    // std::next walks there one step at a time.
    const auto& defs = canvas->library->layerDefs;
    // Negative rows and rows past the definitions, such as the criticality row, give nullptr.
    if (row < 0 || size_t(row) >= defs.size()) return nullptr;
    return &*std::next(defs.begin(), row);
}

const LayerDef* MyChild::FirstSelectedDefinition() const
{
    return RowDefinition(layerList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
}

bool MyChild::IsCriticalityRow(long row) const
{
    // The criticality row exists only while criticality rectangles are loaded, and it sits one
    // past the last layer definition.
    return !canvas->criticality.rects.empty() && size_t(row) == canvas->library->layerDefs.size();
}

bool MyChild::RowVisible(long row) const
{
    if (IsCriticalityRow(row)) return canvas->criticalityVisible;
    const LayerDef* def = RowDefinition(row);
    return def && def->Visible();
}

void MyChild::SetRowVisible(long row, bool visible)
{
    if (IsCriticalityRow(row)) {
        canvas->criticalityVisible = visible;
    } else if (const LayerDef* def = RowDefinition(row)) {
        // Visibility is the kHidden bit of the colour word, so toggling it leaves the colour bits
        // as they are.
        def->colour = visible ? def->colour & ~LayerDef::kHidden : def->colour | LayerDef::kHidden;
    }
}

void MyChild::LayersChanged()
{
    ColourStyle();
    canvas->UpdateRefresh();
}

void MyChild::ColourStyle()
{
    if (!canvas || !canvas->library) return;
    // Both lists are emptied and hidden while they are rebuilt; allLayersHidden stays true only if
    // no visible row is found.
    colourList->DeleteAllItems();
    layerList->DeleteAllItems();
    swatches->RemoveAll();
    colourList->Hide();
    layerList->Hide();
    canvas->allLayersHidden = true;
    long row = 0;
    // Widths that fit every text of a column, its title included.
    int widths[3] = {0, 0, 0};
    // Adds one row to both lists at the same index, with item data equal to the row, and widens
    // each column's recorded width to fit its text.
    auto add = [&](const wxString& layer, const wxString& datatype, const wxString& name, int style,
                   const wxColour& colour, bool visible) {
        const wxString texts[3] = {layer, datatype, name};
        layerList->InsertItem(row, layer);
        for (int column = 0; column < 3; ++column) {
            if (column > 0) layerList->SetItem(row, column, texts[column]);
            widths[column] = std::max(widths[column], layerList->GetTextExtent(texts[column]).x);
        }
        layerList->SetItemData(row, row);
        // The swatch joins the image list, and its index becomes the colour row's image.
        colourList->InsertItem(row, swatches->Add(Swatch(style, colour, visible)));
        colourList->SetItemData(row, row);
        ++row;
    };
    for (const LayerDef& def : canvas->library->layerDefs) {
        wxString datatype = wxString::Format("%d", DatatypeOf(int(def.key)));
        wxString layer, name;
        // Keys at or above kOverlayLayerKeys are overlays. A named one shows its name under Layer
        // with an empty datatype; an unnamed one shows "Polygon" and its datatype.
        if (def.key >= uint32_t(kOverlayLayerKeys)) {
            // Named overlays (the differences of a comparison) say what they are.
            layer = def.layerName.empty() ? wxString("Polygon") : wxString::FromUTF8(def.layerName);
            if (!def.layerName.empty()) datatype.clear();
        } else {
            // Ordinary layers show the low 8 bits of their layer number, with the datatype's name
            // appended after the layer name.
            layer = wxString::Format("%d", LayerOf(int(def.key)) & 255);
            name = wxString::FromUTF8(def.layerName);
            if (!def.datatypeName.empty()) name += " " + wxString::FromUTF8(def.datatypeName);
        }
        const bool visible = def.Visible();
        add(layer, datatype, name, int(def.style), ColourOfWord(def.colour), visible);
        if (visible) canvas->allLayersHidden = false;
    }
    // Added last, so its index equals layerDefs.size(), which is what IsCriticalityRow tests.
    if (!canvas->criticality.rects.empty())
        add("Criticality", "", "", canvas->criticalityStyle, wxColour(255, 0, 0), canvas->criticalityVisible);
    const char* titles[3] = {"Layer", "Datatype", "Name"};
    int listWidth = 0;
    for (int column = 0; column < 3; ++column) {
        // Each column fits the wider of its widest text and its title, plus 14 pixels of padding.
        const int width = std::max(widths[column], layerList->GetTextExtent(titles[column]).x) + 14;
        layerList->SetColumnWidth(column, width);
        listWidth += width;
    }
    colourList->Show();
    layerList->Show();
    layerList->SetSize(listWidth + 4, 3000);
    // The panel wants the colour column, the list, 4 pixels and 15 for the scroll bar; a relayout
    // happens only if that changes the panel width for the current client size.
    wantedPanelWidth = colourColumnWidth + listWidth + 4 + 15;
    int w, h;
    GetClientSize(&w, &h);
    if (w > 0 && h > 0 && PanelWidthFor(w) != panelWidth) LayoutAndScroll(w, h, 0, 0);
}

// Clamps the wanted width between kPanelWidth and a third of w; std::max keeps the upper bound
// from dropping below the lower one. For example, a wanted 420 in a 900-wide window is cut to 300,
// provided kPanelWidth is at most 300.
int MyChild::PanelWidthFor(int w) const
{
    // Wide enough for every column, up to a third of the window.
    return std::clamp(wantedPanelWidth, int(kPanelWidth), std::max(int(kPanelWidth), w / 3));
}

wxBitmap MyChild::Swatch(int style, const wxColour& colour, bool visible)
{
    // A hidden layer's swatch is faded towards the list's white.
    const auto fade = [&](unsigned char c) { return (unsigned char)(visible ? c : 255 - (255 - c) / 3); };
    // Hidden layers move each channel two thirds of the way towards 255: 0 becomes 255 − 255/3 =
    // 170, and 255 stays 255.
    const wxColour shown(fade(colour.Red()), fade(colour.Green()), fade(colour.Blue()));
    return FillStyles::Swatch(Config::CodeOfBrushStyle(style), shown, *wxWHITE, kSwatchWidth, kSwatchHeight);
}

// With no row selected, a header click hides every row, criticality included; otherwise exactly
// the selected rows are shown and all others are hidden.
void LayerCtrl::OnColClick(wxListEvent&)
{
    MyCanvas* canvas = child->canvas;
    if (GetSelectedItemCount() == 0) {
        canvas->allLayersHidden = true;
        for (long row = 0; row < GetItemCount(); ++row) child->SetRowVisible(row, false);
        canvas->criticalityVisible = false;
    } else {
        for (long row = 0; row < GetItemCount(); ++row)
            child->SetRowVisible(row, GetItemState(row, wxLIST_STATE_SELECTED) != 0);
    }
    child->LayersChanged();
}

void LayerCtrl::OnActivated(wxListEvent& event)
{
    const long row = event.GetIndex();
    // Activating a row flips that row's visibility alone.
    child->SetRowVisible(row, !child->RowVisible(row));
    child->LayersChanged();
}

void LayerCtrl::OnRightClick(wxListEvent&)
{
    const long first = FirstSelected(this);
    if (first < 0) return;
    // Every selected row follows the first one's new state.
    const bool state = !child->RowVisible(first);
    // The criticality row is the last row, so once it is reached it flips on its own state and the
    // loop stops.
    for (long row = first; row != -1; row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        if (child->IsCriticalityRow(row)) {
            child->SetRowVisible(row, !child->RowVisible(row));
            break;
        }
        child->SetRowVisible(row, state);
    }
    child->LayersChanged();
}

void LayerCtrl::OnColRightClick(wxListEvent&)
{
    Library* library = child->canvas->library;
    const wxString answer = wxGetTextFromUser("Enter 2 numbers for (layer datatype)", "Create new layer", "", child);
    // Only an ordinary layer as typed: a number out of range would make the
    // key of another layer, or a negative key.
    const std::vector<std::string> words = Words(answer);
    // One word gives datatype 0; an empty answer, more than two words or a word that is not a
    // number adds nothing.
    long layer = 0, datatype = 0;
    if (words.empty() || words.size() > 2 || !ParseLong(words[0], layer) ||
        (words.size() == 2 && !ParseLong(words[1], datatype)))
        return;
    // Both numbers must lie in 0..255 before they are packed into a key.
    if (layer < 0 || layer > 255 || datatype < 0 || datatype > 255) return;
    LayerDef def;
    def.key = uint32_t(LayerKey(int(layer), int(datatype)));
    def.colour = DefaultLayerColour(int(layer), int(datatype));
    // An existing definition with the same key is left untouched, and the lists are not rebuilt.
    const auto [at, added] = library->layerDefs.insert(def);
    if (!added) return;
    // The new layer's default fill comes from its position among the ordered definitions, and the
    // library's info is marked modified.
    at->style = uint32_t(
        Config::BrushStyleOfCode(FillStyles::DefaultCode(size_t(std::distance(library->layerDefs.begin(), at)))));
    library->flags |= Library::kInfoModified;
    child->ColourStyle();
}

void CSCtrl::OnColClick(wxListEvent&)
{
    // A click on the colour list's header opens the display-colour choice, using an empty event.
    wxCommandEvent event;
    child->OnOtherColor(event);
}

void CSCtrl::OnColRightClick(wxListEvent&)
{
    // A right click on the header only rebuilds both lists.
    child->ColourStyle();
}

void CSCtrl::OnActivated(wxListEvent& event)
{
    const LayerDef* def = child->RowDefinition(event.GetIndex());
    if (!def) return;
    wxColour chosen = ColourOfWord(def->colour);
    if (!AskColour(child, chosen)) return;
    // The colour word keeps the hidden bit and packs red, then green shifted by 8, then blue
    // shifted by 16. For example, 18, 52 and 86 give 18 + 13312 + 5636096 = 5649426.
    def->colour = (def->colour & LayerDef::kHidden) | chosen.Red() | uint32_t(chosen.Green()) << 8 |
                  uint32_t(chosen.Blue()) << 16;
    child->LayersChanged();
}

void CSCtrl::OnRightClick(wxListEvent& event)
{
    const long row = event.GetIndex();
    const bool criticality = child->IsCriticalityRow(row);
    const LayerDef* def = child->RowDefinition(row);
    if (!def && !criticality) return;
    int& criticalityStyle = child->canvas->criticalityStyle;
    // The current style's code picks the row preselected in the dialog's style list.
    const int code = Config::CodeOfBrushStyle(criticality ? criticalityStyle : int(def->style));
    StyleDialog dialog(child, -1, "Select Layer Style", wxSize(400, 430), ClientToScreen(wxPoint(0, 0)));
    dialog.styles->SetItemState(code, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    if (dialog.ShowModal() != wxID_OK) return;
    const long chosen = FirstSelected(dialog.styles);
    // A style is written only when a different row was chosen, but the lists and canvas are
    // refreshed either way.
    if (chosen >= 0 && chosen != code) {
        if (criticality)
            criticalityStyle = Config::BrushStyleOfCode(int(chosen));
        else
            def->style = uint32_t(Config::BrushStyleOfCode(int(chosen)));
    }
    child->LayersChanged();
}

// --- Tree

void MyChild::HierarchyTree()
{
    // Only the root item is made here, and its children are filled when it is expanded. The tree
    // is left hidden, so callers show it according to treeShown.
    if (!canvas || !canvas->openedCell) return;
    const Cell* cell = canvas->openedCell;
    const wxTreeItemId root = tree->AddRoot(cell->name ? wxString::FromUTF8(*cell->name) : wxString());
    tree->SetItemHasChildren(root, !(cell->flags & Cell::kNoInstances));
    tree->Hide();
}

void MyTreeCtrl::OnItemExpanding(wxTreeEvent& event)
{
    const wxTreeItemId item = event.GetItem();
    // Children are filled once: an item that already has children is left as it is.
    if (GetChildrenCount(item, false) > 0) return;
    Library* library = child->canvas->library;
    // Items are matched to cells by their labels, so a label whose cell no longer exists expands
    // to nothing.
    const int id = library->CellId(GetItemText(item).utf8_str().data());
    Cell* cell = id >= 0 ? library->cells[size_t(id)] : nullptr;
    if (!cell) return;
    try {
        // An unloaded cell with a data file is read first; a read error goes to the status bar and
        // leaves the item empty.
        if (!Library::Loaded(cell) && cell->dataFile > 0) library->ReadCell(cell, true);
    } catch (const Error& e) {
        SetMainStatus(ErrorText(e));
        return;
    }
    // Child cell ids come from the instance layer's tree; the set removes repeated instances of
    // the same cell.
    std::set<int> children;
    if (auto it = cell->layers.find(kInstanceLayerKey); it != cell->layers.end())
        for (DSTNode* n = it->second.tree.Begin(); n; n = n->Next())
            if (n->IsData() && n->payload) children.insert(static_cast<const SRef*>(n->payload)->ChildId());
    // Sorted before they are added: the order a sort of the items would give,
    // without the toolkit comparing 100,000 labels.
    std::vector<std::pair<std::string, const Cell*>> named;
    // Ids outside the cell table, empty slots and unnamed cells are left out.
    for (int c : children)
        if (size_t(c) < library->cells.size() && library->cells[size_t(c)] && library->cells[size_t(c)]->name)
            named.emplace_back(*library->cells[size_t(c)]->name, library->cells[size_t(c)]);
    // Names are compared bytewise as std::string.
    std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, childCell] : named) {
        const wxTreeItemId added = AppendItem(item, wxString::FromUTF8(name));
        // An unloaded cell relies on its kNoInstances flag; a loaded one shows an expander only if
        // its instance tree holds entries.
        bool hasChildren = !(childCell->flags & Cell::kNoInstances);
        if (Library::Loaded(childCell)) {
            const auto it = childCell->layers.find(kInstanceLayerKey);
            hasChildren = it != childCell->layers.end() && it->second.tree.count > 0;
        }
        if (hasChildren) SetItemHasChildren(added, true);
    }
    // An item with no named children loses its expander.
    if (named.empty()) SetItemHasChildren(item, false);
}

void MyTreeCtrl::OnItemActivated(wxTreeEvent& event)
{
    MyCanvas* canvas = child->canvas;
    std::string name = GetItemText(event.GetItem()).utf8_str().data();
    const int id = canvas->library->CellId(name);
    // Activating the opened cell or the library's first root opens nothing.
    if (id == canvas->openedCellIndex || (!canvas->library->roots.empty() && id == canvas->library->roots.front()))
        return;
    child->OpenCell(name);
}

void MyTreeCtrl::OnRightDouble(wxMouseEvent& event)
{
    MyCanvas* canvas = child->canvas;
    int where = 0;
    // Double right-clicking a cell's label highlights that cell. Clicking elsewhere, or on the
    // opened cell, clears the highlight to -1, and a repaint happens only when the highlight
    // changes.
    const wxTreeItemId item = HitTest(event.GetPosition(), where);
    int highlighted = -1;
    if (item.IsOk() && (where & wxTREE_HITTEST_ONITEM)) {
        const int id = canvas->library->CellId(GetItemText(item).utf8_str().data());
        if (id != canvas->openedCellIndex) highlighted = id;
    }
    if (highlighted == canvas->highlightedCell) return;
    canvas->highlightedCell = highlighted;
    canvas->UpdateRefresh();
}

// --- Opening cells

void MyChild::OpenCell(std::string& name)
{
    Library* library = canvas->library;
    // The count is raised for the window about to be made; it stays raised when that window is
    // created and is given back when the cell or the host is missing.
    ++library->referenceCount;
    const int id = library->CellId(name);
    auto* host = dynamic_cast<LibraryWindowHost*>(GetMDIParent());
    if (id < 0 || !host) {
        // A tree item of a cell deleted since: nothing to show.
        --library->referenceCount;
        SetMainStatus(wxString::Format("Cell %s not found", wxString::FromUTF8(name)), 1);
        return;
    }
    // The caption puts the cell name in place of the file name. For example, "/data/chip.gds" with
    // cell TOP gives "/data/TOP"; a title that is a directory gets the name appended inside it.
    wxFileName title(GetTitle());
    if (wxFileName::DirExists(GetTitle()))
        title = wxFileName(GetTitle(), wxString::FromUTF8(name));
    else
        title.SetFullName(wxString::FromUTF8(name));
    wxString caption = title.GetFullPath();
    host->CreateNewWindowCell(caption, library, nullptr, id);
}

void MyChild::OnOpenRoot(wxCommandEvent&)
{
    Library* library = canvas->library;
    wxArrayString names;
    // Root indexes outside the cell table, and unnamed roots, are left out of the choices.
    for (int root : library->roots)
        if (size_t(root) < library->cells.size() && library->cells[size_t(root)]->name)
            names.Add(wxString::FromUTF8(*library->cells[size_t(root)]->name));
    wxSingleChoiceDialog dialog(this,
                                wxString::Format("Select root cell to open (total %d root cells)", int(names.size())),
                                "Open Root Cell", names);
    if (dialog.ShowModal() != wxID_OK) return;
    std::string name = dialog.GetStringSelection().utf8_str().data();
    OpenCell(name);
}

void MyChild::OnOpenCell(wxCommandEvent&)
{
    const wxString chosen = canvas->SelectCell("Open Cell");
    if (chosen.empty()) return;
    std::string name = chosen.utf8_str().data();
    Library* library = canvas->library;
    // The first root is refused here, with a status message.
    if (!library->roots.empty() && library->CellId(name) == library->roots.front()) {
        SetMainStatus("Open the frist root cell from Open Root", 1);
        return;
    }
    OpenCell(name);
}

// --- View settings

void MyChild::OnChangeDepth(wxCommandEvent&)
{
    const int limit = canvas->library->maximumLevel + 1;
    // The range is 0..maximumLevel + 1; cancel or invalid input returns -1, which changes nothing,
    // as does entering the current depth.
    const long depth = wxGetNumberFromUser(wxString::Format("Input hierarchcial display depth [0..%d]", limit), "",
                                           "Display Depth", canvas->displayDepth, 0, limit, this);
    if (depth < 0 || depth == canvas->displayDepth) return;
    canvas->displayDepth = int(depth);
    canvas->UpdateRefresh();
}

void MyChild::OnChangeCellSize(wxCommandEvent&)
{
    // Cancel returns -1, which keeps the current limit; so does entering the same value.
    const long size = wxGetNumberFromUser("Input maximum cell box display pixel size [0..1000]", "", "Cell Size",
                                          canvas->cellSizeLimit, 0, 1000, this);
    if (size < 0 || size == canvas->cellSizeLimit) return;
    canvas->cellSizeLimit = int(size);
    canvas->UpdateRefresh();
}

void MyChild::OnShowUnit(wxCommandEvent&)
{
    // Shows the reciprocal of dbuPerNanometre: 0.5 gives "2.00 nm".
    wxMessageBox(wxString::Format("DB Unit = %.2f nm", 1 / canvas->library->dbuPerNanometre), wxMessageBoxCaptionStr,
                 wxOK, this);
}

void MyChild::OnChangeUnit(wxCommandEvent&)
{
    const wxString answer = wxGetTextFromUser("Enter new DB Unit by nm", "Change DB Unit", "", this);
    double u;
    // A zero, negative or endless unit would be written to the info file
    // and turn every conversion of coordinates into nonsense.
    if (!ParseDouble(answer.ToStdString(), u) || !canvas->library->ChangeUnit(u)) return;
    // The view's units change only after ParseDouble and ChangeUnit both succeed; micrometres are
    // the nanometres divided by 1000.
    canvas->view.nanometresPerUnit = AccurateDouble(u);
    canvas->view.micrometresPerUnit = canvas->view.nanometresPerUnit / 1000;
}

void MyChild::OnZoomInto(wxCommandEvent&)
{
    const std::vector<std::string> words = Words(wxGetTextFromUser("Enter 2 numbers (x y) by um", "Go To", "", this));
    long x, y;
    // Extra words after the first two are ignored.
    if (words.size() < 2 || !ParseLong(words[0], x) || !ParseLong(words[1], y)) return;
    // long can be wider than int, so values outside the 32-bit range are refused before the
    // narrowing cast.
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return;
    canvas->ZoomInto(int(x), int(y), 2);
}

void MyChild::GoToFind(bool found, const Rect& box, const char* notFound)
{
    if (!found) {
        Log("%s", notFound);
        return;
    }
    const double um = canvas->view.micrometresPerUnit;
    // The target size is twice the box's longer side in µm, rounded and at least 1. For example, a
    // 3000×1000 box at 0.001 µm per unit gives 2 × 3 = 6.
    int hw = 2 * int(std::floor(double(std::max(box.Width(), box.Height())) * um + 0.5));
    if (hw == 0) hw = 1;
    // When the current view's shorter side, in µm, is no larger than that size, the view zooms out
    // instead of centring on the box.
    if (double(std::min(canvas->view.areaW, canvas->view.areaH)) * um <= hw) {
        wxCommandEvent event;
        canvas->ZoomOut(event);
        return;
    }
    // The centre is the midpoint of the box converted to µm and rounded half up.
    const int cx = int(std::floor((double(box.x0) + box.x1) / 2 * um + 0.5));
    const int cy = int(std::floor((double(box.y0) + box.y1) / 2 * um + 0.5));
    Log("Go to (%d, %d)um, hw=%d\n", cx, cy, hw);
    canvas->ZoomInto(cx, cy, hw);
}

bool MyChild::Inspect(bool begin, Rect& box)
{
    wxBusyCursor busy;
    try {
        // Edits since the last step may have moved the walk's nodes.
        if (!begin && !canvas->traversal.Refind()) return false;
        // A found polygon's position is remembered, so the next step can find its nodes again
        // after edits.
        const bool found = canvas->traversal.FindPolygon(begin, box);
        if (found) canvas->traversal.Remember();
        return found;
    } catch (const Error& e) {
        // An error empties the walk's stack, so OnInspectNext does nothing until a new inspection
        // starts.
        canvas->traversal.stack.clear();
        SetMainStatus(ErrorText(e));
        return false;
    }
}

void MyChild::OnInspectLayer(wxCommandEvent&)
{
    Library* library = canvas->library;
    wxArrayString choices;
    std::vector<int> keys;
    for (const LayerDef& def : library->layerDefs) {
        // choices and keys are filled in the same order, so the dialog's index selects the key.
        if (!def.layerName.empty())
            choices.Add(
                wxString::Format("%s  %s", wxString::FromUTF8(def.layerName), wxString::FromUTF8(def.datatypeName)));
        else if (def.key < uint32_t(kOverlayLayerKeys))
            choices.Add(wxString::Format("%03d %03d", LayerOf(int(def.key)) & 255, DatatypeOf(int(def.key))));
        else
            choices.Add(wxString::Format("Poly %03d", DatatypeOf(int(def.key))));
        keys.push_back(int(def.key));
    }
    wxSingleChoiceDialog dialog(this, "Select layer to inspect", "Inspect Layer", choices);
    if (dialog.ShowModal() != wxID_OK || dialog.GetSelection() < 0 || !canvas->openedCell) return;
    canvas->ClearSelection();
    // The walk is limited to the chosen layer; the list lives on the canvas, so the pointer handed
    // to Set stays valid between steps.
    canvas->traversalLayers = {LayerDatatypeOf(keys[size_t(dialog.GetSelection())])};
    canvas->traversal.Set(library, canvas->openedCell, canvas->openedCell->bbox, &canvas->traversalLayers, -1);
    Rect box;
    const bool found = Inspect(true, box);
    GoToFind(found, box, "Inspect Layer: No geometry found under opened cell\n");
}

void MyChild::OnInspectNext(wxCommandEvent&)
{
    // An empty stack means no walk has started, the last one hit an error, or it has ended.
    if (canvas->traversal.stack.empty()) return;
    Rect box;
    const bool found = Inspect(false, box);
    GoToFind(found, box, "No more geometry found under opened cell\n");
}

void MyChild::Toggle(bool& flag, int id)
{
    // Flips a view flag, syncs its menu check mark and repaints.
    flag = !flag;
    if (wxMenuBar* bar = GetMenuBar()) bar->Check(id, flag);
    canvas->UpdateRefresh();
}

void MyChild::OnShowOutline(wxCommandEvent&)
{
    Toggle(canvas->showOutlines, ID_ShowOutlines);
}
void MyChild::OnShowGrid(wxCommandEvent&)
{
    Toggle(canvas->showGrid, ID_ShowGrid);
}
void MyChild::OnShowName(wxCommandEvent&)
{
    Toggle(canvas->showNames, ID_ShowNames);
}
void MyChild::OnShowText(wxCommandEvent&)
{
    Toggle(canvas->showTexts, ID_ShowTexts);
}
void MyChild::OnDrawOrdered(wxCommandEvent&)
{
    Toggle(canvas->orderedDrawing, ID_DrawOrdered);
}
void MyChild::OnDrawAccurate(wxCommandEvent&)
{
    Toggle(canvas->accurateDrawing, ID_DrawAccurate);
}

void MyChild::OnAngleGrid(wxCommandEvent&)
{
    GridDialog dialog(this, -1, "Set Angle/Grid", wxDefaultPosition, wxSize(380, 200));
}

void MyChild::OnExtract(wxCommandEvent&)
{
    ExtractDialog dialog(this, -1, "Extract Library", wxDefaultPosition, wxSize(380, 250));
}

void MyChild::OnRemoveRulers(wxCommandEvent&)
{
    // Any rulers removed earlier are replaced by the current ones; clear() leaves the moved-from
    // vector in a known empty state.
    canvas->removedRulers = std::move(canvas->rulers);
    canvas->rulers.clear();
    canvas->UpdateRefresh();
}

void MyChild::OnRecoverRulers(wxCommandEvent&)
{
    // Recovered rulers are appended after the rulers drawn since the removal.
    canvas->rulers.insert(canvas->rulers.end(), canvas->removedRulers.begin(), canvas->removedRulers.end());
    canvas->removedRulers.clear();
    canvas->UpdateRefresh();
}

void MyChild::OnOtherColor(wxCommandEvent&)
{
    // Only a parent that provides DisplayColours can change these colours.
    auto* colours = dynamic_cast<DisplayColours*>(GetMDIParent());
    if (!colours) return;
    const wxString items[] = {"Background", "Instance Highlight", "Geometry Highlight"};
    wxSingleChoiceDialog choice(this, "Select item to change color", "Change Color", 3, items);
    if (choice.ShowModal() != wxID_OK) return;
    wxColour* colour[] = {&colours->background, &colours->instanceHighlight, &colours->geometryHighlight};
    // The selection is clamped to 0..2 to index the three colours.
    wxColour& edited = *colour[std::clamp(choice.GetSelection(), 0, 2)];
    // A cancelled colour dialog leaves the colour as it was and repaints nothing; otherwise every
    // canvas is repainted, since the colours are shared.
    if (!AskColour(this, edited)) return;
    // The colours are every window's.
    for (wxObject* object : my_children)
        if (MyCanvas* other = static_cast<MyChild*>(object)->canvas) other->UpdateRefresh();
}

// --- Library commands

void MyChild::OnOptimize(wxCommandEvent&)
{
    Library* library = canvas->library;
    SetMainStatus("Optimization started...");
    int created = 0;
    {
        LongOperation operation("Optimizing...");
        const time_t start = std::time(nullptr);
        Log("\n%sOptimize DB\n", std::ctime(&start));
        wxBusyCursor busy;
        try {
            // Returns the number of cells created; an error is recorded as -1, which ends the
            // command.
            created = library->Optimize(operation.Progress());
        } catch (const Error& e) {
            ReportError(e);
            created = -1;
        }
        const time_t end = std::time(nullptr);
        Log("%s\n", std::ctime(&end));
    }
    if (created < 0) return;
    if (created == 0) {
        // In the message field, which a repaint leaves alone.
        SetMainStatus("No optimization required", 1);
        return;
    }
    // mapRecords is grown to match cells added by the optimisation.
    library->mapRecords.resize(library->cells.size());
    const int deepest = library->maximumLevel;  // one deeper than before
    // The split cells now place their tiles: every tree on the library is
    // built again from its root.
    for (MyChild* window : WindowsOf(library)) {
        window->tree->DeleteAllItems();
        window->HierarchyTree();
        // Each tree is rebuilt from its root and shown again according to its canvas's flag.
        window->tree->Show(window->canvas->treeShown);
        // A window drawing every level goes on drawing every level.
        if (window->canvas->displayDepth >= deepest) window->canvas->displayDepth = deepest + 1;
        // For example, with deepest now 5, depths 5 and 6 both become 6.
        window->canvas->UpdateRefresh();
    }
    SetMainStatus("Ready");
}

void MyChild::OnClearMemory(wxCommandEvent&)
{
    Library* library = canvas->library;
    // The cells other windows show stay, or an edit there would be saved
    // without their old geometry; and nothing may keep pointing into the
    // cells that go.
    std::set<int> open;
    // Every window's opened cell is kept, and every selection is dropped before any cells are
    // released.
    for (MyChild* window : WindowsOf(library)) {
        open.insert(window->canvas->openedCellIndex);
        window->canvas->ClearSelection();
    }
    library->ClearMemory(open);
    for (MyChild* window : WindowsOf(library)) window->canvas->UpdateRefresh();
}

void MyChild::OnChangeTitle(wxCommandEvent&)
{
    // Static, so the title is seeded once for all windows, from whichever window asks first.
    static bool initialised = false;
    if (!initialised) {
        sharedTitle = GetTitle();
        initialised = true;
    }
    const wxString answer =
        wxGetTextFromUser("Enter the new title for current image", "Change Title", sharedTitle, MainFrame());
    // An empty answer, including a cancel, keeps the title.
    if (answer.empty()) return;
    sharedTitle = answer;
    SetTitle(answer);
}

bool MyChild::HoldsUnsavedLibrary() const
{
    // A reference count of at most 1 means this window is the library's only holder, and only the
    // kUnsavedMarks flags count as changes.
    return canvas && canvas->library && canvas->library->referenceCount <= 1 &&
           (canvas->library->flags & Library::kUnsavedMarks);
}

bool MyChild::SaveDB()
{
    Library* lib = canvas ? canvas->library : nullptr;
    if (!lib) return true;
    // A failed Recalculate stops the save without writing; a save error is logged and shown in a
    // message box.
    if (!canvas->Recalculate()) return false;
    try {
        Edit::Save(*lib);
    } catch (const Error& e) {
        ReportError(e, 1);
        wxMessageBox(ErrorText(e), "Save DB", wxOK | wxICON_ERROR, this);
        return false;
    }
    return true;
}

void MyChild::OnSaveDB(wxCommandEvent&)
{
    SaveDB();
}

// --- Window

void MyChild::OnQuit(wxCommandEvent&)
{
    Close(true);
}

void MyChild::OnMinimize(wxCommandEvent&)
{
    Iconize(true);
}

void MyChild::OnChangePosition(wxCommandEvent&)
{
    Move(10, 10);
}

void MyChild::OnChangeSize(wxCommandEvent&)
{
    SetClientSize(100, 100);
}

void MyChild::OnClose(wxCloseEvent& event)
{
    // The last window of a library with changes only in memory asks before
    // they are lost.
    if (HoldsUnsavedLibrary()) {
        long style = wxYES_NO | wxICON_QUESTION;
        // Cancel is offered only when the close can be vetoed.
        if (event.CanVeto()) style |= wxCANCEL;
        const int answer = wxMessageBox(wxString::Format("Save changes to library %s?", canvas->library->path),
                                        "Save DB", style, this);
        // "No" closes without saving. When the close cannot be vetoed, it goes ahead even after a
        // failed save.
        if (answer == wxCANCEL || (answer == wxYES && !SaveDB() && event.CanVeto())) {
            event.Veto();
            return;
        }
    }
    // Skipping lets the default close handling destroy the window.
    --gs_nFrames;
    event.Skip();
}
