/*
 * Implements the canvas window. It holds one Library that several canvases may share, opens a
 * library or converts GDS or OASIS into one, keeps a ViewState in step with the wx scrollbars, and
 * paints through Drawing while caching the last picture as a bitmap. Each canvas enters a static
 * set when constructed and leaves it when destroyed; CanvasesOf scans that set so that drawing
 * keeps every window's open cell loaded. Zoom handlers follow the order Measure, then a ViewState
 * call, then Apply, which sets the scrollbars and requests a full redraw. Free helpers report
 * status, errors and progress, and the cell choosers list library names.
 */
#include "canvas/MyCanvas.h"

#include <wx/choicdlg.h>
#include <wx/mdi.h>
#include <wx/textdlg.h>
#include <wx/utils.h>

#include <ctime>
#include <string>

#include "foundation/Error.h"
#include "foundation/Log.h"
#include "foundation/Util.h"
#include "gds/GDSIn.h"
#include "oasis/OASIS.h"

// This hook is called with each progress value the dialog shows; it is empty unless set elsewhere.
std::function<void(int)> MyCanvas::onProgressShown;
ThrottledProgress::Clock MyCanvas::progressClock;

namespace {

constexpr int kUnit = ViewState::kScrollUnit;

// The hourglass on the library window for as long as it lives.
class WaitCursor {
public:
    // The destructor restores the default cursor, including when an exception leaves the scope.
    explicit WaitCursor(wxWindow* busy) : window(busy) { window->SetCursor(wxCursor(wxCURSOR_WAIT)); }
    ~WaitCursor() { window->SetCursor(wxNullCursor); }

private:
    wxWindow* window;
};

}  // namespace

wxWindow* MainFrame()
{
    return wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
}

wxString ErrorText(const Error& e)
{
    // A null module is printed as an empty string.
    return wxString::Format("ERROR: %s: %s\n", e.Module() ? e.Module() : "", e.Message());
}

LongOperation::LongOperation(const wxString& title)
    : dialog(title, "", 100, nullptr, wxPD_APP_MODAL | wxPD_AUTO_HIDE),
      progress(
          [this](int value) {
              dialog.Update(value);
              if (MyCanvas::onProgressShown) MyCanvas::onProgressShown(value);
          },
          100, MyCanvas::progressClock)
{
}

void ReportError(const Error& e, int field)
{
    SetMainStatus(ErrorText(e), field);
    Log("%s", ErrorText(e).utf8_str().data());
}

void SetMainStatus(const wxString& text, int field)
{
    // The text is dropped silently unless the top window is a wxFrame with a status bar that has
    // the field.
    if (auto* frame = dynamic_cast<wxFrame*>(MainFrame()))
        if (wxStatusBar* bar = frame->GetStatusBar(); bar && field < bar->GetFieldsCount())
            bar->SetStatusText(text, field);
}

MyCanvas::MyCanvas(wxWindow* parent, const wxPoint& pos, const wxSize& size)
    : wxScrolledWindow(parent, wxID_ANY, pos, size, wxHSCROLL | wxVSCROLL | wxSUNKEN_BORDER)
{
    snappingGrid = view.SnappingGrid();
    polygonFileCell = &polygonFiles;
    BindMouse();
    BindNavigation();
    // Registering here lets CanvasesOf and the open-cell set in OnDraw see this canvas.
    All().insert(this);
}

MyCanvas::~MyCanvas()
{
    // The canvas is removed first, so a library released below is no longer found through it.
    All().erase(this);
    ClearSelection();
    ReleaseLibrary();
}

std::set<MyCanvas*>& MyCanvas::All()
{
    static std::set<MyCanvas*> all;
    return all;
}

std::vector<MyCanvas*> MyCanvas::CanvasesOf(const Library* library)
{
    std::vector<MyCanvas*> found;
    for (MyCanvas* canvas : All())
        if (library && canvas->library == library) found.push_back(canvas);
    return found;
}

void MyCanvas::ReleaseLibrary()
{
    if (!library) return;
    polygonFiles.RemoveLayers();
    polygonFiles.bbox = Rect::Empty();
    // The last canvas of a library deletes it.
    if (library->referenceCount <= 1) {
        Drawing::ReleaseMaps(*library);
        delete library;
    } else
        --library->referenceCount;
    library = nullptr;
    openedCell = nullptr;
    openedCellIndex = -1;
}

uint32_t MyCanvas::SetLayerColor(int layer, int datatype)
{
    return DefaultLayerColour(layer, datatype);
}

void MyCanvas::SetUnits()
{
    view.SetUnits(library->databaseUnit);
    snappingGrid = view.SnappingGrid();
}

bool MyCanvas::LoadLibrary(const wxString& directory)
{
    SetMainStatus("Loading Library, wait...");
    WaitCursor wait(GetParent());
    try {
        // release() hands ownership to the raw pointer, which ReleaseLibrary frees later.
        library = Library::Open(directory.ToStdString()).release();
        Adopt();
    } catch (const Error& e) {
        // If Open threw, library is still null and ReleaseLibrary returns at once; if Adopt threw,
        // the new library is freed.
        ReleaseLibrary();
        SetMainStatus(ErrorText(e));
        return false;
    }
    SetMainStatus("Ready");
    return true;
}

bool MyCanvas::LoadGds(const wxString& file, const wxString& directory)
{
    return Convert(file, directory, "GDS", [](const std::string& f, const std::string& d, const auto& progress) {
        return GDSIn::Convert(f, d, 0, progress);
    });
}

bool MyCanvas::LoadOasis(const wxString& file, const wxString& directory)
{
    return Convert(file, directory, "OASIS", [](const std::string& f, const std::string& d, const auto& progress) {
        return OASIS::Convert(f, d, 0, progress);
    });
}

bool MyCanvas::Convert(const wxString& file, const wxString& directory, const char* format, const Converter& convert)
{
    // ctime's text ends with a newline, which the log line relies on.
    const time_t now = std::time(nullptr);
    Log("\n%sConverting %s %s into Library %s\n", std::ctime(&now), format, file.utf8_str().data(),
        directory.utf8_str().data());
    SetMainStatus(wxString::Format("Converting %s to Library, wait...", format));
    LongOperation operation(wxString::Format("Converting %s", format));
    WaitCursor wait(GetParent());
    try {
        library = convert(file.ToStdString(), directory.ToStdString(), operation.Progress());
        Adopt();
    } catch (const Error& e) {
        ReleaseLibrary();
        ReportError(e);
        return false;
    }
    // Finish is reached only on success; on failure the operation is destroyed without it.
    operation.Finish();
    SetMainStatus("Ready");
    return true;
}

void MyCanvas::Adopt()
{
    // Callers run this inside their try, so this throw releases the freshly loaded library.
    if (library->roots.empty()) throw Error("Library has no root cell", "DB", 0);
    if (library->memoryBudget == 0) library->memoryBudget = Library::DefaultMemoryBudget();
    // One map record per cell, indexed like cells.
    library->mapRecords.resize(library->cells.size());
    SetLayerDefaults(*library);
    SetUnits();
    SetWholeArea(library->roots.front());
    // One past the deepest level; OnDraw treats this depth at zoom 1 as drawing all details.
    displayDepth = library->maximumLevel + 1;
}

void MyCanvas::SetWholeArea(int cellIndex)
{
    openedCellIndex = cellIndex;
    // A negative or out-of-range index leaves openedCell null and the view unchanged, though
    // openedCellIndex is still set.
    openedCell =
        cellIndex >= 0 && size_t(cellIndex) < library->cells.size() ? library->cells[size_t(cellIndex)] : nullptr;
    if (!openedCell) return;
    if (!openedCell->bbox.IsValid()) {
        const wxString answer = wxGetTextFromUser(
            "This is empty cell\nEnter 4 numbers by um for rough initial cell bounding box (x1 y1 x2 y2)\n"
            "Default will be (-10 -10 10 10) by default",
            "Provide cell bounding box", "", MainFrame());
        openedCell->bbox = view.EmptyCellBox(answer.ToStdString());
    }
    view.SetWholeArea(openedCell->bbox);
}

void MyCanvas::UpdateRefresh()
{
    redrawRequest = true;
    Refresh(true);
}

void MyCanvas::Measure()
{
    int x = 0, y = 0, w = 0, h = 0;
    GetViewStart(&x, &y);
    GetClientSize(&w, &h);
    // The view start is in scroll units, so it is converted to pixels with kUnit.
    view.Measure(int64_t(x) * kUnit, int64_t(y) * kUnit, w, h);
}

void MyCanvas::Apply(const ScrollBars& bars)
{
    // wx takes int, so values are clamped to 0..INT32_MAX rather than allowed to wrap.
    auto fit = [](int64_t v) { return int(std::clamp<int64_t>(v, 0, INT32_MAX)); };
    SetScrollbars(kUnit, kUnit, fit(bars.unitsX), fit(bars.unitsY), fit(bars.x), fit(bars.y), true);
    UpdateRefresh();
}

void MyCanvas::UpdateScroll(int oldW, int oldH, int newW, int newH)
{
    ScrollBars bars;
    if (view.UpdateScroll(oldW, oldH, newW, newH, bars)) Apply(bars);
}

void MyCanvas::ZoomInto(int x, int y, int hw)
{
    Measure();
    Apply(view.ZoomInto(x, y, hw));
}

void MyCanvas::ZoomIn4X(wxCommandEvent&)
{
    Measure();
    ScrollBars bars;
    // Zooming is anchored at the current corner of the view.
    if (view.ZoomIn4X(int64_t(view.CornerX()), int64_t(view.CornerY()), bars)) {
        Apply(bars);
        return;
    }
    // A view without width or height is only redrawn; at the zoom cap
    // nothing happens.
    const Rect box = view.VisibleBox(false);
    if (box.x0 == box.x1 || box.y0 == box.y1) UpdateRefresh();
}

void MyCanvas::ZoomOut4X(wxCommandEvent&)
{
    Measure();
    ScrollBars bars;
    if (view.ZoomOut4X(int64_t(view.CornerX()), int64_t(view.CornerY()), bars)) Apply(bars);
}

void MyCanvas::ZoomOut(wxCommandEvent&)
{
    Measure();
    const ScrollBars bars = view.ZoomOut();
    cellSizeLimit = configuredCellSizeLimit;
    // The bounding box is recomputed only when the library is flagged modified; an invalid result
    // keeps the old box.
    if (library && openedCell && (library->flags & (Library::kCellDataModified | Library::kInfoModified))) {
        const Rect box = library->CalculateBbox(openedCell);
        if (box.IsValid()) {
            openedCell->bbox = box;
            SetWholeArea(openedCellIndex);
        }
    }
    Apply(bars);
}

void MyCanvas::ZoomToRectangle(int x1, int y1, int x2, int y2)
{
    Measure();
    ScrollBars bars;
    if (view.ZoomToRectangle(x1, y1, x2, y2, bars))
        Apply(bars);
    else
        UpdateRefresh();
}

const DisplayColours& MyCanvas::SharedColours()
{
    static const DisplayColours kDefaultColours;
    const auto* frameColours = dynamic_cast<const DisplayColours*>(MainFrame());
    return frameColours ? *frameColours : kDefaultColours;
}

void MyCanvas::OnDraw(wxDC& dc)
{
    Measure();
    const DisplayColours& colours = SharedColours();
    if (!library || !openedCell) {
        dc.SetBackground(wxBrush(colours.background));
        dc.Clear();
        return;
    }
    const int64_t vx = view.visibleX, vy = view.visibleY;
    int cw = 0, ch = 0;
    GetClientSize(&cw, &ch);
    // At least 1 pixel in each direction, so the image is never zero-sized.
    cw = std::max(cw, 1);
    ch = std::max(ch, 1);
    Drawing drawing(library, openedCellIndex, view, *this, colours);
    // The cached bitmap is reused only when no redraw was requested and the origin and client size
    // are unchanged.
    if (!redrawRequest && pictureBitmap.IsOk() && vx == lastDrawnX && vy == lastDrawnY &&
        picture.GetSize() == wxSize(cw, ch)) {
        // The bitmap is placed at the visible origin because the scrolled window's DC uses logical
        // coordinates.
        dc.DrawBitmap(pictureBitmap, int(vx), int(vy));
        drawing.DrawHighlights(dc);
    } else {
        redrawRequest = false;
        SetMainStatus("Drawing in back, wait...");
        wxBusyCursor busy;
        const bool logged = firstDrawing || (view.zoom == 1.0 && displayDepth == library->maximumLevel + 1);
        if (logged) {
            const time_t now = std::time(nullptr);
            Log("\n%s%s\n", std::ctime(&now), firstDrawing ? "Loading and drawing top cell" : "Drawing all details");
        }
        lastDrawnX = vx;
        lastDrawnY = vy;
        // The image is reallocated only when the size changes; false skips clearing it, since the
        // picture repaints it.
        if (!picture.IsOk() || picture.GetSize() != wxSize(cw, ch)) picture = wxImage(cw, ch, false);
        // The cells every window of the library has open stay loaded, and
        // so do those of this one's selection path.
        library->openCells.clear();
        for (const MyCanvas* canvas : CanvasesOf(library)) library->openCells.insert(canvas->openedCellIndex);
        for (const TraverseNode& entry : traversal.stack) drawing.Keep(entry.cell);
        if (traversal.cell) drawing.Keep(traversal.cell);
        const std::optional<Error> failure = drawing.Picture(picture);
        pictureBitmap = wxBitmap(picture);
        dc.DrawBitmap(pictureBitmap, int(vx), int(vy));
        if (logged) {
            const time_t now = std::time(nullptr);
            Log("%sFinished\n", std::ctime(&now));
        }
        firstDrawing = false;
        ++drawings;
        // Shown once the picture is whole on screen: a repaint under the box
        // finds it.
        if (failure) {
            Log("%s\n", failure->Message());
            wxMessageBox(wxString::FromUTF8(failure->Message()), "Accelerated Drawing Error", wxOK, this);
        }
    }
    // What the overlay kept of the window is no longer there.
    overlay.Reset();
    SetMainStatus("Ready");
    if (auto* frame = dynamic_cast<wxMDIParentFrame*>(MainFrame()))
        if (frame->GetActiveChild() == GetParent() && FindFocus() != this) SetFocus();
}

void MyCanvas::ClearSelection()
{
    // The traversal is dropped before the edit state is reset.
    DropTraversal();
    editPolygon.Clear();
    ResetEditState();
}

namespace {

// At most this many names are offered in one list.
constexpr size_t kNamesPerList = 1000;

}  // namespace

void MyCanvas::CellNamesAll(wxArrayString& list, wxString& message)
{
    list.Clear();
    if (!library) return;
    const auto& names = library->cellNames;  // in name order
    if (names.size() <= kNamesPerList) {
        for (const auto& entry : names) list.Add(wxString::FromUTF8(entry.first));
        message = wxString::Format("Select cell (total %d cells)", int(names.size()));
        return;
    }
    // With more names, the first name of each block of 1000 is offered; for example, 2500 names
    // give starts at positions 0, 1000 and 2000.
    wxArrayString starts;
    size_t index = 0;
    for (const auto& entry : names)
        if (index++ % kNamesPerList == 0) starts.Add(wxString::FromUTF8(entry.first));
    wxSingleChoiceDialog ranges(MainFrame(),
                                wxString::Format("Select range (starting cell, alphanumeric order) to open sublist "
                                                 "(total %d cells)",
                                                 int(names.size())),
                                "Open Cell", starts);
    if (ranges.ShowModal() != wxID_OK) return;
    // Listing resumes at the chosen start name and takes up to 1000 names in map order.
    auto it = names.find(ranges.GetStringSelection().utf8_str().data());
    for (size_t n = 0; it != names.end() && n < kNamesPerList; ++it, ++n) list.Add(wxString::FromUTF8(it->first));
    message = "Select cell in this range";
}

wxString MyCanvas::SelectCell(const wxString& caption)
{
    if (!library) return wxString();
    // The loop asks again when a pattern matches no cell.
    for (;;) {
        const wxString pattern =
            wxGetTextFromUser("Enter name pattern to search using '*' and '?'", "Search Cell", "*", MainFrame());
        // Cancel also yields an empty string, so it ends the search.
        if (pattern.empty()) return wxString();
        wxArrayString names;
        wxString message;
        if (pattern != "*") {
            const std::string wanted = pattern.utf8_str().data();
            for (const auto& entry : library->cellNames)
                if (MatchName(wanted, entry.first)) names.Add(wxString::FromUTF8(entry.first));
            if (names.empty()) continue;
            message = wxString::Format("Select cell from %d cells", int(names.size()));
        } else {
            CellNamesAll(names, message);
            if (names.empty()) return wxString();
        }
        wxSingleChoiceDialog choice(MainFrame(), message, caption, names);
        // A cancelled dialog or no selection returns an empty name.
        if (choice.ShowModal() != wxID_OK || choice.GetSelection() < 0) return wxString();
        return names[size_t(choice.GetSelection())];
    }
}
