#pragma once

#include <wx/listctrl.h>
#include <wx/mdi.h>
#include <wx/treectrl.h>
#include <wx/wx.h>

class MyCanvas;

// The colour/style list of a library window: one row per layer definition.
class CSCtrl : public wxListCtrl {
public:
    using wxListCtrl::wxListCtrl;
};

// The layer list beside it, same rows.
class LayerCtrl : public wxListCtrl {
public:
    using wxListCtrl::wxListCtrl;
};

// The cell hierarchy below the opened cell.
class MyTreeCtrl : public wxTreeCtrl {
public:
    using wxTreeCtrl::wxTreeCtrl;
};

// One view of an opened library: the hierarchy tree (hidden until asked
// for), the canvas and the control panel with the layer lists.
class MyChild : public wxMDIChildFrame {
public:
    static constexpr int kPanelWidth = 136;
    static constexpr int kColourColumnWidth = 25;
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

    // Writes what the library's change marks say is only in memory. On an
    // Error it shows it and returns false.
    bool SaveDB();
    // True when this is the last window of a library with unsaved changes.
    bool HoldsUnsavedLibrary() const;

    void OnSaveDB(wxCommandEvent& event);
    void OnQuit(wxCommandEvent& event);
    void OnMinimize(wxCommandEvent& event);
    void OnRedraw(wxCommandEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnClose(wxCloseEvent& event);

    MyCanvas* canvas = nullptr;
    int lastWidth = 0, lastHeight = 0;
    wxScrolledWindow* controlPanel = nullptr;
    int panelWidth = kPanelWidth;
    CSCtrl* colourList = nullptr;
    LayerCtrl* layerList = nullptr;
    int colourColumnWidth = kColourColumnWidth;
    MyTreeCtrl* tree = nullptr;
    int treeWidth = 0;
};

// The library windows of the program.
namespace tarvex {
extern wxList my_children;
extern int gs_nFrames;
}  // namespace tarvex
