#pragma once

#include <wx/listctrl.h>
#include <wx/mdi.h>
#include <wx/treectrl.h>
#include <wx/wx.h>

#include <functional>
#include <string>

#include "db/Library.h"

class MyCanvas;
class wxPrintout;
class MyChild;

struct DisplayColours;

// What a library window needs of the main frame that holds it: a new window
// on a cell of the same library, the colours every window draws with, and
// the key bindings.
class LibraryWindowHost {
public:
    virtual ~LibraryWindowHost() = default;
    virtual void CreateNewWindowCell(wxString& title, Library* library, wxArrayString* path, int cellId) = 0;
    virtual DisplayColours& Colours() = 0;
    // Binds the command to the modifier and key names; the label with the
    // binding that its menu items get.
    virtual wxString BindCommand(int id, const std::string& modifier, const std::string& key,
                                 const wxString& label) = 0;
    virtual void RebuildAccelerators() = 0;
};

// A list of the library window's panel with one row per layer definition;
// each list answers the same four events its own way.
class LayerRowsCtrl : public wxListCtrl {
public:
    using wxListCtrl::wxListCtrl;

    // Binds the four events to the handlers below, for that window.
    void Attach(MyChild* window);

    virtual void OnColClick(wxListEvent& event) = 0;
    virtual void OnColRightClick(wxListEvent& event) = 0;
    virtual void OnActivated(wxListEvent& event) = 0;
    virtual void OnRightClick(wxListEvent& event) = 0;

    MyChild* child = nullptr;
};

// The colour/style list: the fill style as a picture, the colour as
// background (visible) or text colour (hidden).
class CSCtrl : public LayerRowsCtrl {
public:
    using LayerRowsCtrl::LayerRowsCtrl;

    void OnColClick(wxListEvent& event) override;
    void OnColRightClick(wxListEvent& event) override;
    void OnActivated(wxListEvent& event) override;
    void OnRightClick(wxListEvent& event) override;
};

// The layer list beside it, same rows: selection and activation switch
// layers on and off, a right click on the header creates a layer.
class LayerCtrl : public LayerRowsCtrl {
public:
    using LayerRowsCtrl::LayerRowsCtrl;

    void OnColClick(wxListEvent& event) override;
    void OnColRightClick(wxListEvent& event) override;
    void OnActivated(wxListEvent& event) override;
    void OnRightClick(wxListEvent& event) override;
};

// The cell hierarchy below the opened cell, filled as items are expanded.
class MyTreeCtrl : public wxTreeCtrl {
public:
    using wxTreeCtrl::wxTreeCtrl;

    void OnItemExpanding(wxTreeEvent& event);
    void OnItemActivated(wxTreeEvent& event);
    void OnRightDouble(wxMouseEvent& event);

    MyChild* child = nullptr;
};

// One view of an opened library: the hierarchy tree (hidden until asked
// for), the canvas and the control panel with the layer lists.
class MyChild : public wxMDIChildFrame {
public:
    static constexpr int kPanelWidth = 136;
    // A swatch and the list's margins around it.
    static constexpr int kSwatchWidth = 28, kSwatchHeight = 14;
    static constexpr int kColourColumnWidth = kSwatchWidth + 12;
    static constexpr int kTreeWidth = 200;

    MyChild(wxMDIParentFrame* parent, const wxString& title, const wxPoint& pos, const wxSize& size,
            long style = wxDEFAULT_FRAME_STYLE);
    ~MyChild() override;

    // Creates the tree, panel and lists for a client of width x height and
    // leaves in them the size of the canvas, which sits at (treeWidth, 0).
    void CreateCtrls(int& width, int& height);
    // Refills both lists from the library's layer definitions.
    void ColourStyle();
    // The tree's root: the opened cell.
    void HierarchyTree();
    // Opens the named cell of this library in a new window; a name the
    // library does not know opens nothing.
    void OpenCell(std::string& name);

    // Writes what the library's change marks say is only in memory. On an
    // Error it shows it and returns false.
    bool SaveDB();
    // True when this is the last window of a library with unsaved changes.
    bool HoldsUnsavedLibrary() const;

    // Row n of the lists: the n-th layer definition, or the criticality row
    // just after the last one. Null for the criticality row and past it.
    const LayerDef* RowDefinition(long row) const;
    // The first selected row of the layer list when it is a layer definition.
    const LayerDef* FirstSelectedDefinition() const;
    bool IsCriticalityRow(long row) const;
    // The visibility of a row, and setting it.
    bool RowVisible(long row) const;
    void SetRowVisible(long row, bool visible);
    // Refill and redraw after a change of the layers' display.
    void LayersChanged();

    // --- Commands
    void OnChangeDepth(wxCommandEvent& event);
    void OnChangeCellSize(wxCommandEvent& event);
    void OnShowTree(wxCommandEvent& event);
    void OnOpenCell(wxCommandEvent& event);
    void OnOpenRoot(wxCommandEvent& event);
    void OnShowUnit(wxCommandEvent& event);
    void OnInspectLayer(wxCommandEvent& event);
    void OnInspectNext(wxCommandEvent& event);
    void OnZoomInto(wxCommandEvent& event);
    void OnShowOutline(wxCommandEvent& event);
    void OnShowGrid(wxCommandEvent& event);
    void OnShowName(wxCommandEvent& event);
    void OnShowText(wxCommandEvent& event);
    void OnAngleGrid(wxCommandEvent& event);
    void OnRemoveRulers(wxCommandEvent& event);
    void OnRecoverRulers(wxCommandEvent& event);
    void OnOtherColor(wxCommandEvent& event);
    void OnRedraw(wxCommandEvent& event);
    void OnDrawOrdered(wxCommandEvent& event);
    void OnDrawAccurate(wxCommandEvent& event);
    void OnOptimize(wxCommandEvent& event);
    void OnClearMemory(wxCommandEvent& event);
    void OnChangeTitle(wxCommandEvent& event);
    void OnChangeUnit(wxCommandEvent& event);
    void OnExtract(wxCommandEvent& event);
    void OnSaveDB(wxCommandEvent& event);
    void OnMinimize(wxCommandEvent& event);
    void OnChangePosition(wxCommandEvent& event);
    void OnChangeSize(wxCommandEvent& event);
    void OnQuit(wxCommandEvent& event);
    void OnLoadPoly(wxCommandEvent& event);
    void OnCompareWith(wxCommandEvent& event);
    void OnRemovePoly(wxCommandEvent& event);
    void OnLoadCriticality(wxCommandEvent& event);
    void OnRemoveCriticality(wxCommandEvent& event);
    void OnLoadConfig(wxCommandEvent& event);
    void OnSaveConfig(wxCommandEvent& event);
    void OnLayerMap(wxCommandEvent& event);
    // Names the library's layers from a layer map file.
    void ReadLayerMap(const char* path);
    void OnSaveJPEG(wxCommandEvent& event);
    void OnSaveBMP(wxCommandEvent& event);
    void OnPageSetup(wxCommandEvent& event);
    void OnPrint(wxCommandEvent& event);
    // Tests print without the print dialog: the page goes here instead.
    static std::function<bool(wxWindow*, wxPrintout&)> printPage;
    // The last complete drawing of the client (drawn first when there is
    // none), without the highlights drawn over it.
    wxImage ViewImage();
    void OnSize(wxSizeEvent& event);
    void OnMove(wxMoveEvent& event);
    void OnClose(wxCloseEvent& event);

    MyCanvas* canvas = nullptr;
    int lastWidth = 0, lastHeight = 0;
    wxScrolledWindow* controlPanel = nullptr;
    int panelWidth = kPanelWidth;
    // What the layer lists' columns need; the panel gets it within limits.
    int wantedPanelWidth = kPanelWidth;
    CSCtrl* colourList = nullptr;
    LayerCtrl* layerList = nullptr;
    int colourColumnWidth = kColourColumnWidth;
    // One swatch per row of the colour list: the layer's fill in its colour.
    wxImageList* swatches = nullptr;
    // The swatch of a fill style (as stored) in the colour.
    static wxBitmap Swatch(int style, const wxColour& colour, bool visible);
    MyTreeCtrl* tree = nullptr;
    int treeWidth = 0;

    // The title every window prints with once Change Title has run.
    static wxString sharedTitle;

private:
    // Places tree, canvas and panel in a client of w x h; the canvas keeps
    // at least one pixel each way.
    void Layout(int w, int h);
    int PanelWidthFor(int w) const;
    // Lays out a client of w x h that grew by dw x dh and tells the canvas
    // what its client became.
    void LayoutAndScroll(int w, int h, int dw, int dh);
    // Toggles a canvas flag and the check mark of its menu item; redraws.
    void Toggle(bool& flag, int id);
    // Starts or continues the layer inspection's walk to the next polygon,
    // under the hourglass; an Error ends the walk and shows in the status.
    bool Inspect(bool begin, Rect& box);
    // Zooms to the inspected polygon's box, or logs what was not found.
    void GoToFind(bool found, const Rect& box, const char* notFound);
};

// The library windows of the program.
namespace tarvex {
extern wxList my_children;
extern int gs_nFrames;
}  // namespace tarvex
