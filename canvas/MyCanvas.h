#pragma once

#include <wx/overlay.h>
#include <wx/progdlg.h>
#include <wx/wx.h>

#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <set>
#include <vector>

#include "canvas/Drawing.h"
#include "canvas/ViewState.h"
#include "commands/Extract.h"
#include "commands/Overlay.h"
#include "db/Library.h"
#include "db/Traversal.h"
#include "foundation/Error.h"
#include "foundation/Progress.h"

class InstanceDialog;

// The drawing and editing view of a library window: a scrolled window over
// a virtual space of client size times zoom, showing the opened cell of its
// library. The view arithmetic lives in a ViewState; the canvas applies
// its answers to the scroll bars.
class MyCanvas : public wxScrolledWindow, public DrawSettings {
public:
    MyCanvas(wxWindow* parent, const wxPoint& pos, const wxSize& size);
    ~MyCanvas() override;

    // --- Loading: true on success; on false the library is gone again and
    // the status bar of the main frame shows the error.
    bool LoadLibrary(const wxString& directory);
    bool LoadGds(const wxString& file, const wxString& directory);
    bool LoadOasis(const wxString& file, const wxString& directory);
    // The default colour word of a layer.
    static uint32_t SetLayerColor(int layer, int datatype);

    // Units and snapping grid from the library's database unit.
    void SetUnits();
    // Opens the cell and makes its box (asked for when empty) the whole area.
    void SetWholeArea(int cellIndex);
    void UpdateRefresh();
    void UpdateScroll(int oldW, int oldH, int newW, int newH);
    void ZoomInto(int x, int y, int hw);
    void ZoomIn4X(wxCommandEvent& event);
    void ZoomOut4X(wxCommandEvent& event);
    void ZoomOut(wxCommandEvent& event);
    // Zoom to a rubber band in virtual pixels.
    void ZoomToRectangle(int x1, int y1, int x2, int y2);

    void OnDraw(wxDC& dc) override;

    // Reads the visible origin and client size into the view.
    void Measure();

    // --- Navigation to the pixel (positions in client pixels)
    // One wheel notch zooms by this factor: two notches double the
    // magnification, four are one Zoom in 4X.
    static constexpr double kWheelZoom = 1.4142135623730951;
    // One notch with Shift or Ctrl scrolls this share of the view.
    static constexpr double kWheelScroll = 0.125;
    // Moves the view by (dx, dy) pixels: right and down for positive values.
    void PanBy(int dx, int dy);
    // Zooms by the factor keeping the layout point under the client pixel.
    void ZoomAbout(double factor, const wxPoint& client);
    void OnWheel(wxMouseEvent& e);
    void OnKeyDown(wxKeyEvent& e);

    // --- Cells chosen by name
    // Asks for a name pattern and offers the matching cells under the
    // caption; the chosen name, empty when the user cancelled.
    wxString SelectCell(const wxString& caption);
    // Every cell name in name order with the message to offer them under; a
    // library of more than 1000 cells first asks for a range of 1000 names.
    // The list stays empty when the user cancels that.
    void CellNamesAll(wxArrayString& list, wxString& message);

    // Ends the layer inspection or instance search and clears the selected
    // instance and the edit polygon: what refers into loaded cells.
    void ClearSelection();

    // --- Mouse (positions in virtual pixels)
    void OnLeftDown(wxMouseEvent& e);
    void OnLeftUp(wxMouseEvent& e);
    void OnLeftDouble(wxMouseEvent& e);
    void OnRightDown(wxMouseEvent& e);
    void OnRightUp(wxMouseEvent& e);
    void OnRightDouble(wxMouseEvent& e);
    void OnMiddleDown(wxMouseEvent& e);
    void OnMiddleUp(wxMouseEvent& e);
    void OnMove(wxMouseEvent& e);
    // The rectangle between the press and the current point, ordered.
    void CalcMouseArea(int& x1, int& y1, int& x2, int& y2);
    // Offers the cells of the selection's hierarchy path; the placement
    // entry of the chosen one.
    std::optional<std::list<TraverseNode>::iterator> ShowHPath(const wxPoint& where);
    void SelectInstance(std::list<TraverseNode>::iterator entry);

    // --- Editing commands; the overlay, configuration, export, printing
    // and DRC commands come with their issues.
    void OnInstanceInfo(wxCommandEvent&);
    void OnEscape(wxCommandEvent&);
    void OnInsert(wxCommandEvent&);
    void OnDelete(wxCommandEvent&);
    void OnPaste(wxCommandEvent&);
    void OnSizing(wxCommandEvent&);
    void OnMirrorX(wxCommandEvent&);
    void OnMirrorY(wxCommandEvent&);
    void OnRotate(wxCommandEvent&);
    void OnSnapping(wxCommandEvent&);
    void OnMerge(wxCommandEvent&);
    void OnSubtract(wxCommandEvent&);
    void OnCreatePath(wxCommandEvent&);
    void OnCreateCircle(wxCommandEvent&);
    void OnInsertText(wxCommandEvent&);
    void OnReplaceText(wxCommandEvent&);
    void OnCreateCell(wxCommandEvent&);
    void OnIncrementCell(wxCommandEvent&);
    void OnInsertInst(wxCommandEvent&);
    void OnDeleteInst(wxCommandEvent&);
    void OnReplaceInst(wxCommandEvent&);
    void OnModifyInst(wxCommandEvent&);
    void OnRecalculate(wxCommandEvent&);
    // Applies the change to the edit polygon, when there is one, and redraws.
    void ChangeEditPolygon(const std::function<void(PointList&)>& change);
    // Recalculates when the boxes may be stale; false after an error, which
    // is reported.
    bool Recalculate();
    void OnDeleteCell(wxCommandEvent&);
    // --- Overlays; true when something changed (the layer lists and the
    // picture are then the caller's).
    // Reads a polygon file into a chosen layer of the opened cell or, when
    // the choice is cancelled, onto a new polygon-file layer of the view.
    bool LoadPoly(const wxString& path);
    bool RemovePoly();
    // Replaces the criticality rectangles with the file's and shows them.
    bool LoadCriticality(const wxString& path);
    bool RemoveCriticality();
    void OnRunDRC(wxCommandEvent&);
    // Extraction: output type 0 OASIS, 1 GDS, 2 TEXT; only visible layers
    // (all when none is), the last zoomed area or the opened cell's box.
    void ExtractHier(const wxString& path, Extract::Type type, bool visibleOnly, bool useArea);
    void ExtractFlat(const wxString& path, Extract::Type type, bool visibleOnly, bool useArea);
    void OutputGds(const wxString& path, bool visibleOnly);
    void OutputOasis(const wxString& path, bool visibleOnly);

    // Every canvas showing the library.
    static std::vector<MyCanvas*> CanvasesOf(const Library* library);

    // The first selected row of the layer list when it is a layer
    // definition; the library window answers.
    std::function<const LayerDef*()> selectedLayerRow;

    Library* library = nullptr;
    Cell* openedCell = nullptr;
    int openedCellIndex = -1;
    ViewState view;

    // The backing picture: the last complete drawing of the client.
    wxImage picture;
    wxBitmap pictureBitmap;
    int64_t lastDrawnX = -1, lastDrawnY = -1;
    bool redrawRequest = true;
    bool firstDrawing = true;
    // Complete drawings so far (a repaint that only copies the picture
    // does not count).
    int drawings = 0;
    int angleType = 2;

    // Layer inspection and instance search; the stack is the hierarchy path
    // of the current item and points into loaded cells.
    Traversal traversal;
    std::set<int> traversalLayers;

    // Mouse and edit state.
    wxPoint pressPoint, currentPoint, previousPoint, pressCopy;
    Point worldPoint{0, 0};  // of the press, snapped (and constrained)
    bool leftPressed = false, rightPressed = false, middlePressed = false;
    uint32_t editLayerColour = 0;
    int selectedVertexCount = 0;
    bool drawingPolygon = false;
    bool textSelected = false;
    int pickState = 0;  // 1 a vertex, 2 an edge (its first vertex)
    PointNode* pickedVertex = nullptr;
    int moveState = 0;
    Point lastMovePoint{0, 0};
    // The placement entry of the selected instance on the traversal's
    // stack, and its placement in the opened cell, which is drawn.
    std::optional<std::list<TraverseNode>::iterator> selectedEntry;
    SRef selectedPlacement;
    // The last path dialog's values, once one was used.
    int32_t pathHalfWidth = -1;
    int32_t pathType = 0;

    // The polygons of files read as pure poly (drawing settings point here).
    Cell polygonFiles;
    // The criticality and layer map files of the last configuration loaded.
    std::string criticalityFile, layerMapFile;

    // Tests watch the progress values shown and may replace the clock that
    // limits them to ten a second.
    static std::function<void(int)> onProgressShown;
    static ThrottledProgress::Clock progressClock;

private:
    void BindMouse();
    void BindNavigation();
    // The main frame's colours, or the defaults without one.
    static const DisplayColours& SharedColours();
    // Scroll bars and fine shift for the unshifted virtual corner.
    void PlaceView(double cornerX, double cornerY);
    // Ctrl+middle drag: the layout follows the pointer.
    void StartDrag(const wxPoint& client);
    void Drag(const wxPoint& client);
    void EndDrag(const wxPoint& client);
    bool dragging = false;
    wxPoint dragFrom;
    // Wheel rotation not yet a whole notch, per axis.
    int wheelRest = 0, wheelRestX = 0;
    wxPoint Logical(const wxMouseEvent& e) const;
    Point World(const wxPoint& pixel) const;
    wxPoint PixelOf(Point p) const;
    Point Snapped(Point p) const;
    wxString Micrometres(Point p) const;
    // Immediate feedback: replaces what the overlay showed.
    void Feedback(const std::function<void(wxDC&)>& draw);
    void EraseFeedback();
    // Drawn on the window until the next drawing.
    void Mark(const std::function<void(wxDC&)>& draw);
    void MarkEdges(const PointNode* from, int count, const wxColour& colour);
    void SelectFound(bool begin);
    void ResetHighlights();
    // Ends the traversal selection and the selected instance.
    void DropTraversal();
    // The selection's walk found again after edits moved nodes; false, and
    // the selection ended, when there is none or its element is gone.
    bool RefindSelection();
    // No polygon being entered, nothing picked or being moved, no text
    // selected.
    void ResetEditState();
    // The common ending of a command that consumed the selection.
    void EndEdit();
    // The ending of a path or circle made from drawn lines: the new ring
    // stays to be inserted; edit state, selected instance and highlighted
    // cell go.
    void EndConstruction();
    // The selected instance's entry, refound after moves; none (with the
    // message) when there is none.
    std::optional<std::list<TraverseNode>::iterator> InstanceEntry();
    // The instance form in the canvas's units, showing the placement.
    void ShowPlacement(InstanceDialog& dialog, const SRef& instance) const;

    std::set<int> ExtractLayers(bool visibleOnly) const;
    Rect ExtractArea(bool useArea) const;
    // The frame of an output: log line, status, the long operation, an
    // Error reported in field 1 and the log.
    void RunOutput(const char* logLine, const wxString& status, const wxString& title, const wxString& path,
                   bool logEnd, const std::function<void()>& work);

    wxOverlay overlay;
    static std::set<MyCanvas*>& All();

    using Converter =
        std::function<Library*(const std::string&, const std::string&, const std::function<void(double)>&)>;
    bool Convert(const wxString& file, const wxString& directory, const char* format, const Converter& convert);
    // The steps common to every load once the library is read.
    void Adopt();
    void Apply(const ScrollBars& bars);
    void ReleaseLibrary();
};

// The frame of a long operation: every window disabled and a modal,
// auto-hiding progress dialog under the title, fed at most ten times a
// second through Progress() (the values also reach MyCanvas::onProgressShown).
// The caller shows its own busy cursor.
class LongOperation {
public:
    explicit LongOperation(const wxString& title);
    std::function<void(double)> Progress() { return std::ref(progress); }
    void Finish() { progress.Finish(); }

private:
    wxWindowDisabler disableAll;
    wxProgressDialog dialog;
    ThrottledProgress progress;
};

// An Error that ended a command: the status field (0 for loading and
// long operations, 1 for editing) and the log.
void ReportError(const Error& e, int field = 0);

// The program's main frame, the parent of its questions; null before it exists.
wxWindow* MainFrame();
// The status bar text of the main frame (field 0 unless given).
void SetMainStatus(const wxString& text, int field = 0);
// How an Error is shown: "ERROR: module: message\n".
wxString ErrorText(const Error& e);
