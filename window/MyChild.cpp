#include "window/MyChild.h"

#include "canvas/MyCanvas.h"
#include "foundation/Error.h"
#include "window/CommandIds.h"

namespace tarvex {
wxList my_children;
int gs_nFrames = 0;
}  // namespace tarvex

using namespace tarvex;

namespace {

// Layers above this key are polygon-file layers.
constexpr uint32_t kPolygonFileKeys = 0x1FFFF;

// The picture of a stored brush style in the colour/style list.
const char* StylePicture(uint32_t style)
{
    switch (style) {
    case wxBRUSHSTYLE_TRANSPARENT: return "  ";
    case wxBRUSHSTYLE_BDIAGONAL_HATCH: return "//";
    case wxBRUSHSTYLE_CROSSDIAG_HATCH: return "XX";
    case wxBRUSHSTYLE_FDIAGONAL_HATCH: return "\\\\";
    case wxBRUSHSTYLE_CROSS_HATCH: return "++";
    case wxBRUSHSTYLE_HORIZONTAL_HATCH: return "--";
    case wxBRUSHSTYLE_VERTICAL_HATCH: return "||";
    case wxBRUSHSTYLE_STIPPLE: return "..";
    default: return "SS";
    }
}

constexpr uint32_t kHidden = 0x80000000u;

wxColour ColourOf(uint32_t word) { return wxColour(word & 255, (word >> 8) & 255, (word >> 16) & 255); }

}  // namespace

MyChild::MyChild(wxMDIParentFrame* parent, const wxString& title, const wxPoint& pos, const wxSize& size, long style)
    : wxMDIChildFrame(parent, wxID_ANY, title, pos, size, style)
{
    my_children.Append(this);
    GetClientSize(&lastWidth, &lastHeight);
    Bind(wxEVT_MENU, &MyChild::OnSaveDB, this, ID_SaveDB);
    Bind(wxEVT_MENU, &MyChild::OnQuit, this, ID_CloseChild);
    Bind(wxEVT_MENU, &MyChild::OnMinimize, this, ID_Minimize);
    Bind(wxEVT_MENU, &MyChild::OnRedraw, this, ID_Redraw);
    // The zoom commands go straight to the canvas.
    Bind(wxEVT_MENU, [this](wxCommandEvent& e) { if (canvas) canvas->ZoomOut(e); }, ID_ZoomOut);
    Bind(wxEVT_MENU, [this](wxCommandEvent& e) { if (canvas) canvas->ZoomOut4X(e); }, ID_ZoomOut4X);
    Bind(wxEVT_MENU, [this](wxCommandEvent& e) { if (canvas) canvas->ZoomIn4X(e); }, ID_ZoomIn4X);
    Bind(wxEVT_SIZE, &MyChild::OnSize, this);
    Bind(wxEVT_CLOSE_WINDOW, &MyChild::OnClose, this);
}

MyChild::~MyChild()
{
    my_children.DeleteObject(this);
    // The canvas goes first: it may be the last user of the library.
    delete canvas;
    canvas = nullptr;
    if (gs_nFrames == 0)
        if (wxMDIParentFrame* parent = GetMDIParent())
            if (wxToolBar* tools = parent->GetToolBar())
                for (int id : kLibraryTools) tools->EnableTool(id, false);
}

void MyChild::CreateCtrls(int& width, int& height)
{
    tree = new MyTreeCtrl(this, ID_Tree, wxPoint(0, 0), wxSize(treeWidth, height - 15),
                          wxTR_HAS_BUTTONS | wxTR_NO_LINES);
    controlPanel = new wxScrolledWindow(this, wxID_ANY, wxPoint(width - panelWidth, 0), wxSize(panelWidth, height),
                                        wxHSCROLL | wxVSCROLL);
    controlPanel->SetVirtualSize(panelWidth, 3000);
    controlPanel->SetScrollRate(0, 20);
    colourList = new CSCtrl(controlPanel, ID_ColourList, wxPoint(0, 0), wxSize(colourColumnWidth, 3000), wxLC_REPORT);
    colourList->InsertColumn(0, " ", wxLIST_FORMAT_LEFT, colourColumnWidth);
    layerList = new LayerCtrl(controlPanel, ID_LayerList, wxPoint(colourColumnWidth, 0),
                              wxSize(panelWidth - colourColumnWidth - 15, 3000), wxLC_REPORT);
    layerList->InsertColumn(0, "Layer", wxLIST_FORMAT_LEFT, 39);
    layerList->InsertColumn(1, "Datatype", wxLIST_FORMAT_LEFT, 57);
    width -= panelWidth + treeWidth;
    height -= 15;
}

void MyChild::ColourStyle()
{
    if (!canvas || !canvas->library) return;
    colourList->DeleteAllItems();
    layerList->DeleteAllItems();
    colourList->Hide();
    layerList->Hide();
    canvas->allLayersHidden = true;
    long row = 0;
    for (const LayerDef& def : canvas->library->layerDefs) {
        wxString layer, datatype = wxString::Format("%d", int(def.key & 255));
        if (def.key > kPolygonFileKeys) {
            layer = "Polygon";
        } else if (!def.layerName.empty()) {
            layer = def.layerName;
            datatype = def.datatypeName;
        } else {
            layer = wxString::Format("%d", int((def.key >> 8) & 255));
        }
        layerList->InsertItem(row, layer);
        layerList->SetItem(row, 1, datatype);
        layerList->SetItemData(row, row);
        colourList->InsertItem(row, StylePicture(def.style));
        colourList->SetItemData(row, row);
        if (def.colour & kHidden) {
            colourList->SetItemTextColour(row, ColourOf(def.colour));
        } else {
            colourList->SetItemBackgroundColour(row, ColourOf(def.colour));
            canvas->allLayersHidden = false;
        }
        ++row;
    }
    colourList->Show();
    layerList->Show();
}

void MyChild::HierarchyTree()
{
    if (!canvas || !canvas->openedCell) return;
    const Cell* cell = canvas->openedCell;
    const wxTreeItemId root = tree->AddRoot(cell->name ? wxString(*cell->name) : wxString());
    tree->SetItemHasChildren(root, !(cell->flags & Cell::kNoInstances));
    tree->Hide();
}

bool MyChild::HoldsUnsavedLibrary() const
{
    return canvas && canvas->library && canvas->library->referenceCount <= 1 &&
           (canvas->library->flags & Library::kUnsavedMarks);
}

bool MyChild::SaveDB()
{
    Library* lib = canvas ? canvas->library : nullptr;
    if (!lib) return true;
    try {
        if (lib->flags & Library::kCellDataModified) {
            lib->RewriteCells();
            lib->WriteInfo();
        } else if (lib->flags & Library::kInfoModified) {
            lib->WriteInfo();
        }
        if (lib->flags & Library::kNamesModified) lib->WriteNames();
        if (lib->flags & Library::kTextsModified) lib->WriteTexts();
        if ((lib->flags & Library::kParentsModified) && lib->hierarchy.size() == lib->cells.size())
            lib->WriteParents();
    } catch (const Error& e) {
        wxMessageBox(ErrorText(e), "Save DB", wxOK | wxICON_ERROR, this);
        return false;
    }
    return true;
}

void MyChild::OnSaveDB(wxCommandEvent&) { SaveDB(); }

void MyChild::OnQuit(wxCommandEvent&) { Close(true); }

void MyChild::OnMinimize(wxCommandEvent&) { Iconize(true); }

void MyChild::OnRedraw(wxCommandEvent&)
{
    if (!canvas) return;
    int w, h, cw, ch;
    GetClientSize(&w, &h);
    canvas->GetClientSize(&cw, &ch);
    canvas->UpdateScroll(lastWidth + cw - w, lastHeight + ch - h, cw, ch);
    lastWidth = w;
    lastHeight = h;
}

void MyChild::OnSize(wxSizeEvent& event)
{
    event.Skip();
    int w, h;
    GetClientSize(&w, &h);
    if (std::abs(w - lastWidth) <= 20 && std::abs(h - lastHeight) <= 20) return;
    if (w <= 0 || h <= 0 || !canvas) return;
    int cw, ch;
    canvas->GetClientSize(&cw, &ch);
    tree->SetSize(0, 0, treeWidth, h);
    canvas->SetSize(treeWidth, 0, w - panelWidth - treeWidth, h);
    controlPanel->SetSize(w - panelWidth, 0, panelWidth, h);
    canvas->UpdateScroll(cw, ch, cw + w - lastWidth, ch + h - lastHeight);
    lastWidth = w;
    lastHeight = h;
    canvas->UpdateRefresh();
}

void MyChild::OnClose(wxCloseEvent& event)
{
    // The last window of a library with changes only in memory asks before
    // they are lost.
    if (HoldsUnsavedLibrary()) {
        long style = wxYES_NO | wxICON_QUESTION;
        if (event.CanVeto()) style |= wxCANCEL;
        const int answer = wxMessageBox(wxString::Format("Save changes to library %s?", canvas->library->path),
                                        "Save DB", style, this);
        if (answer == wxCANCEL || (answer == wxYES && !SaveDB() && event.CanVeto())) {
            event.Veto();
            return;
        }
    }
    --gs_nFrames;
    event.Skip();
}
