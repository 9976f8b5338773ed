// The mouse on the canvas: measuring, zooming, selecting and building the
// edit polygon. Immediate feedback (rubber bands) goes into an overlay over
// the last drawing; what stays until the next drawing (rulers, moved edges,
// the new box) is drawn on the window itself.
#include <wx/choicdlg.h>
#include <wx/dcclient.h>
#include <wx/overlay.h>

#include <cmath>

#include "canvas/EditPoints.h"
#include "canvas/MyCanvas.h"
#include "commands/Edit.h"
#include "foundation/Error.h"

namespace {

// Modifiers come from the event, so that synthesized events act as real ones.
bool AnyModifier(const wxMouseEvent& e)
{
    // Any one of Ctrl, Shift or Alt counts. With a modifier, the pointer snaps to the grid in
    // OnMove and in the right-button handlers.
    return e.ControlDown() || e.ShiftDown() || e.AltDown();
}

double Distance(const wxPoint& a, const wxPoint& b)
{
    // Computed in doubles so that subtracting extreme ints cannot overflow; OnLeftUp treats less
    // than 5 pixels as a click.
    return std::hypot(double(a.x) - b.x, double(a.y) - b.y);
}

// A magnifier with a minus sign, 16 x 16: black outline, white lens,
// transparent around it.
wxCursor ZoomOutCursor()
{
    // The green background is the mask colour set below, so every pixel the drawing leaves
    // unpainted becomes transparent in the cursor.
    wxBitmap bitmap(16, 16, 24);
    {
        // The memory DC must release the bitmap, at the end of this scope, before ConvertToImage
        // reads it.
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxGREEN_BRUSH);
        dc.Clear();
        dc.SetPen(wxPen(*wxBLACK, 1));
        dc.SetBrush(*wxWHITE_BRUSH);
        dc.DrawCircle(6, 6, 5);
        dc.DrawLine(3, 6, 10, 6);
        dc.SetPen(wxPen(*wxBLACK, 2));
        dc.DrawLine(10, 10, 15, 15);
    }
    wxImage image = bitmap.ConvertToImage();
    image.SetMaskColour(0, 255, 0);
    return wxCursor(image);
}

}  // namespace

void MyCanvas::BindMouse()
{
    Bind(wxEVT_LEFT_DOWN, &MyCanvas::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &MyCanvas::OnLeftUp, this);
    Bind(wxEVT_LEFT_DCLICK, &MyCanvas::OnLeftDouble, this);
    Bind(wxEVT_RIGHT_DOWN, &MyCanvas::OnRightDown, this);
    Bind(wxEVT_RIGHT_UP, &MyCanvas::OnRightUp, this);
    Bind(wxEVT_RIGHT_DCLICK, &MyCanvas::OnRightDouble, this);
    Bind(wxEVT_MIDDLE_DOWN, &MyCanvas::OnMiddleDown, this);
    Bind(wxEVT_MIDDLE_UP, &MyCanvas::OnMiddleUp, this);
    Bind(wxEVT_MOTION, &MyCanvas::OnMove, this);
}

// --- Points

wxPoint MyCanvas::Logical(const wxMouseEvent& e) const
{
    // Turns the client position into scrolled (logical) pixels; pressPoint, currentPoint,
    // previousPoint and pressCopy are all kept in these.
    return CalcUnscrolledPosition(e.GetPosition());
}

Point MyCanvas::World(const wxPoint& pixel) const
{
    return {view.LayoutX(pixel.x), view.LayoutY(pixel.y)};
}

wxPoint MyCanvas::PixelOf(Point p) const
{
    // At high zoom, screen coordinates can leave the int range; clamping to the int32 limits keeps
    // wxPoint from wrapping around when far-off points are drawn.
    return wxPoint(int(std::clamp<int64_t>(view.ScreenX(p.x), INT32_MIN, INT32_MAX)),
                   int(std::clamp<int64_t>(view.ScreenY(p.y), INT32_MIN, INT32_MAX)));
}

Point MyCanvas::Snapped(Point p) const
{
    return EditPoints::Snap(p, snappingGrid);
}

wxString MyCanvas::Micrometres(Point p) const
{
    // Four decimals in micrometres: with micrometresPerUnit 0.001, the point (1500, -250) shows as
    // (1.5000, -0.2500).
    return wxString::Format("(%.4f, %.4f)", p.x * view.micrometresPerUnit, p.y * view.micrometresPerUnit);
}

void MyCanvas::CalcMouseArea(int& x1, int& y1, int& x2, int& y2)
{
    // Orders the press and current pixels so that x1 <= x2 and y1 <= y2 whatever the drag
    // direction. Callers add 1 to the width and height so both edge pixels are drawn.
    x1 = std::min(pressPoint.x, currentPoint.x);
    x2 = std::max(pressPoint.x, currentPoint.x);
    y1 = std::min(pressPoint.y, currentPoint.y);
    y2 = std::max(pressPoint.y, currentPoint.y);
}

// --- Feedback

void MyCanvas::Feedback(const std::function<void(wxDC&)>& draw)
{
    // Each call clears what the overlay saved before drawing, so rubber bands replace one another
    // instead of piling up. An empty draw only clears.
    wxClientDC dc(this);
    DoPrepareDC(dc);
    wxDCOverlay layer(overlay, &dc);
    layer.Clear();
    if (draw) draw(dc);
}

void MyCanvas::EraseFeedback()
{
    // Clearing with nothing drawn restores the saved picture. Reset then drops the overlay's saved
    // state, so the next Feedback starts from the window as it is now.
    Feedback({});
    overlay.Reset();
}

void MyCanvas::Mark(const std::function<void(wxDC&)>& draw)
{
    // The overlay would restore what it saved before the mark, over it.
    EraseFeedback();
    // Drawn straight on the window, the mark stays until the next full repaint.
    wxClientDC dc(this);
    DoPrepareDC(dc);
    draw(dc);
}

// Draws up to count edges from `from` along succ and stops at a node without a successor. For
// example, count 2 starting at a vertex's pred draws both edges that meet at that vertex.
void MyCanvas::MarkEdges(const PointNode* from, int count, const wxColour& colour)
{
    Mark([&](wxDC& dc) {
        dc.SetPen(wxPen(colour, 1));
        const PointNode* v = from;
        for (int i = 0; i < count && v && v->succ; ++i, v = v->succ)
            dc.DrawLine(PixelOf({v->x, v->y}), PixelOf({v->succ->x, v->succ->y}));
    });
}

// --- Handlers

void MyCanvas::OnMove(wxMouseEvent& e)
{
    if (!library || !openedCell) return;
    // A Ctrl+middle drag takes every motion event until release; nothing is measured or shown
    // meanwhile.
    if (dragging) {
        Drag(e.GetPosition());
        return;
    }
    Measure();
    currentPoint = Logical(e);
    Point world = World(currentPoint);
    // The status shows the raw world position, before any snapping or angle constraint.
    SetMainStatus(Micrometres(world) + " um");
    // While the left button is held or a polygon is being drawn, the point always snaps; otherwise
    // it snaps only with a modifier.
    const bool building = leftPressed || drawingPolygon;
    if (building || AnyModifier(e)) {
        world = Snapped(world);
        currentPoint = PixelOf(world);
    }
    // The constraint is taken relative to worldPoint, the snapped point of the last left press or
    // the last vertex added.
    if (building && angleType <= EditPoints::kDiagonal) {
        world = EditPoints::Constrain(world, worldPoint, angleType);
        currentPoint = PixelOf(world);
    }
    // A rubber line shows only when nothing is picked (pickState 0). Otherwise a held right button
    // shows the zoom or box rectangle.
    if (building && pickState == 0) {
        const wxPoint from = PixelOf(worldPoint), to = currentPoint;
        Feedback([&](wxDC& dc) {
            dc.SetPen(wxPen(instanceColour, 1));
            dc.DrawLine(from, to);
        });
    } else if (rightPressed) {
        int x1, y1, x2, y2;
        CalcMouseArea(x1, y1, x2, y2);
        Feedback([&](wxDC& dc) {
            dc.SetPen(wxPen(instanceColour, 1));
            dc.SetBrush(*wxTRANSPARENT_BRUSH);
            dc.DrawRectangle(x1, y1, x2 - x1 + 1, y2 - y1 + 1);
        });
    }
    previousPoint = currentPoint;
}

void MyCanvas::OnLeftDown(wxMouseEvent& e)
{
    if (!library || !openedCell) return;
    Measure();
    leftPressed = true;
    // pressCopy keeps the raw press pixel for picking and for click detection on release.
    pressPoint = previousPoint = pressCopy = Logical(e);
    worldPoint = Snapped(World(pressPoint));
    // Shift with a selection moves the whole polygon. The first Shift+press only arms the move;
    // each later one shifts every vertex by the distance from the previous press. For example, a
    // previous press at (100, 0) and a new one at (150, 20) moves every vertex by (50, 20).
    if (e.ShiftDown() && editPolygon.head) {
        if (moveState == 0) {
            SetMainStatus("Moving selected polygon", 1);
        } else {
            // The offset is taken in 64 bits and the result saturated, so vertices near the int32
            // limits clamp instead of wrapping.
            const int64_t dx = int64_t(worldPoint.x) - lastMovePoint.x, dy = int64_t(worldPoint.y) - lastMovePoint.y;
            for (PointNode* v = editPolygon.head; v; v = v->next) {
                v->x = SaturateToInt32(v->x + dx);
                v->y = SaturateToInt32(v->y + dy);
            }
            // The picture under the outline is still the last drawing.
            Refresh(false);
        }
        lastMovePoint = worldPoint;
        moveState = 1;
        return;
    }
    // Ctrl+Alt closes the polygon being drawn, starts a new one when nothing is selected, or else
    // splits the edge under the pointer.
    if (e.ControlDown() && e.AltDown()) {
        if (drawingPolygon) {
            PointNode* first = editPolygon.head;
            PointNode* last = editPolygon.tail;
            drawingPolygon = false;
            // Closing joins tail to head and marks only that closing edge; with a single vertex
            // nothing is joined and polygons is left as it was.
            if (first != last) {
                PointList::Connect(last, first);
                editPolygon.polygons = 1;
                MarkEdges(last, 1, ColourOfWord(editLayerColour));
            }
            return;
        }
        // Starting needs a selected layer, which becomes the edit layer and colour. The press is
        // the first vertex, and each later plain press adds one more.
        if (!editPolygon.head) {
            const LayerDef* row = selectedLayerRow ? selectedLayerRow() : nullptr;
            if (!row) {
                SetMainStatus("Layer must be selected, cancel polygon insertion", 1);
                return;
            }
            // A new construction, not a changed selection.
            DropTraversal();
            editLayer = int(row->key);
            editLayerColour = row->colour;
            editPolygon.PushBack(worldPoint.x, worldPoint.y);
            drawingPolygon = true;
            return;
        }
        if (PointNode* edge = EditPoints::PickEdge(editPolygon, view, pressCopy.x, pressCopy.y)) {
            Point at;
            if (EditPoints::SplitEdge(editPolygon, edge, worldPoint, at))
                SetMainStatus("Split edge at " + Micrometres(at) + " um", 1);
        }
        return;
    }
    // While drawing, each press appends a vertex constrained against the previous one and marks
    // the new edge at once.
    if (drawingPolygon) {
        PointNode* last = editPolygon.tail;
        worldPoint = EditPoints::Constrain(worldPoint, {last->x, last->y}, angleType);
        PointList::Connect(last, editPolygon.PushBack(worldPoint.x, worldPoint.y));
        MarkEdges(last, 1, ColourOfWord(editLayerColour));
        return;
    }
    // A vertex near the press wins over an edge. pickState records the hit (1 for a vertex, 2 for
    // an edge) for OnLeftUp to move; with no hit it stays 0, and the release measures instead.
    if (e.ControlDown() && editPolygon.head) {
        pickState = 0;
        pickedVertex = nullptr;
        if (PointNode* v = EditPoints::PickVertex(editPolygon, view, pressCopy.x, pressCopy.y)) {
            pickState = 1;
            pickedVertex = v;
            worldPoint = {v->x, v->y};
            SetMainStatus("Point at " + Micrometres(worldPoint) + " um", 1);
        } else if (PointNode* edge = EditPoints::PickEdge(editPolygon, view, pressCopy.x, pressCopy.y)) {
            pickState = 2;
            pickedVertex = edge;
            SetMainStatus(
                "Edge " + Micrometres({edge->x, edge->y}) + " - " + Micrometres({edge->succ->x, edge->succ->y}) + " um",
                1);
        }
    }
}

void MyCanvas::OnLeftUp(wxMouseEvent& e)
{
    // The flag is cleared before the library check so that it cannot stay set.
    if (!leftPressed) return;
    leftPressed = false;
    if (!library || !openedCell) return;
    Measure();
    currentPoint = Logical(e);
    // Under 5 pixels of travel is a click, so nothing is moved or measured. During polygon drawing
    // the vertex was already added on press.
    if (Distance(currentPoint, pressCopy) < 5 || drawingPolygon) {
        EraseFeedback();
        pickState = 0;
        return;
    }
    Point end = Snapped(World(currentPoint));
    if (e.ControlDown() && pickState == 1 && pickedVertex) {
        PointNode* v = pickedVertex;
        // The first vertex of an open chain has no pred, so the marking starts at the vertex
        // itself.
        PointNode* before = v->pred ? v->pred : v;
        // The edges are drawn in the layer colour at the old position, then in white at the new
        // one.
        MarkEdges(before, 2, ColourOfWord(editLayerColour));
        v->x = end.x;
        v->y = end.y;
        MarkEdges(before, 2, *wxWHITE);
        SetMainStatus("Move point to " + Micrometres(end) + " um", 1);
    } else if (e.ControlDown() && pickState == 2 && pickedVertex) {
        PointNode* a = pickedVertex;
        EditPoints::MoveEdge(a, end, snappingGrid);
        // Three edges starting from the pred: the one before, the moved edge and the one after.
        MarkEdges(a->pred ? a->pred : a, 3, *wxWHITE);
        SetMainStatus(
            "Move edge to " + Micrometres({a->x, a->y}) + " - " + Micrometres({a->succ->x, a->succ->y}) + " um", 1);
    } else {
        // Otherwise the drag is a ruler, snapped and constrained like the rubber line. It is kept
        // in rulers and drawn only if at least one grid step long; its label truncates the length
        // times nanometresPerUnit to an int.
        if (angleType <= EditPoints::kDiagonal) end = EditPoints::Constrain(end, worldPoint, angleType);
        const double length = std::hypot(double(end.x) - worldPoint.x, double(end.y) - worldPoint.y);
        EraseFeedback();
        if (length >= snappingGrid) {
            rulers.push_back({worldPoint, end});
            const wxPoint from = PixelOf(worldPoint), to = PixelOf(end);
            Mark([&](wxDC& dc) {
                dc.SetPen(wxPen(instanceColour, 1));
                dc.DrawLine(from, to);
                dc.SetFont(wxFont(12, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
                dc.SetTextForeground(instanceColour);
                dc.DrawText(wxString::Format("%d", int(length * view.nanometresPerUnit)), to);
            });
        }
    }
    pickState = 0;
    pickedVertex = nullptr;
}

void MyCanvas::OnLeftDouble(wxMouseEvent& e)
{
    if (!library || !openedCell) return;
    Measure();
    ResetHighlights();
    // Selects at the pointer: a 2-by-2 unit box around the world point (saturated at the int32
    // limits), searched on the visible layers only with a fresh traversal.
    const Point p = World(Logical(e));
    traversalLayers.clear();
    for (const LayerDef& def : library->layerDefs)
        if (def.Visible()) traversalLayers.insert(LayerDatatypeOf(int(def.key)));
    const Rect area{SaturateToInt32(int64_t(p.x) - 1), SaturateToInt32(int64_t(p.y) - 1),
                    SaturateToInt32(int64_t(p.x) + 1), SaturateToInt32(int64_t(p.y) + 1)};
    DropTraversal();
    traversal.Set(library, openedCell, area, &traversalLayers, -1);
    SelectFound(true);
}

void MyCanvas::OnRightDouble(wxMouseEvent&)
{
    // Steps to the next element of the same traversal, once RefindSelection confirms that the last
    // one still exists.
    if (!library || traversal.stack.empty()) return;
    ResetHighlights();
    if (RefindSelection()) SelectFound(false);
}

void MyCanvas::SelectFound(bool begin)
{
    // A find error is reported and clears the stack, so a later right double click returns early.
    // The edit state is reset whether or not anything was found.
    PointList ring;
    int key = 0;
    bool text = false;
    bool found = false;
    try {
        found = Edit::FindElement(traversal, begin, ring, key, text);
    } catch (const Error& e) {
        ReportError(e, 1);
        traversal.stack.clear();
    }
    ResetEditState();
    if (found) {
        editPolygon.Append(ring);
        selectedVertexCount = editPolygon.count;
        editLayer = key;
        // A key with no layer definition gets colour 0.
        const auto def = library->layerDefs.find(LayerDef{uint32_t(key)});
        editLayerColour = def != library->layerDefs.end() ? def->colour : 0;
        textSelected = text;
        // Remembering the position lets RefindSelection check it later.
        traversal.Remember();
        const Cell* holder = traversal.stack.front().cell;
        const wxString name = holder->name ? wxString::FromUTF8(*holder->name) : wxString();
        SetMainStatus(wxString::Format(text ? "Text under cell %s" : "Under cell %s", name), 1);
    }
    // Repaints on a miss too, so the cleared selection disappears.
    Refresh(false);
}

// Clears the highlights but keeps the traversal, so OnRightDouble can still continue the search.
void MyCanvas::ResetHighlights()
{
    editPolygon.Clear();
    textSelected = false;
    selectedInstance = nullptr;
    selectedEntry.reset();
}

void MyCanvas::OnRightDown(wxMouseEvent& e)
{
    if (!library || !openedCell) return;
    Measure();
    rightPressed = true;
    pressPoint = currentPoint = pressCopy = Logical(e);
    // With a modifier, the press snaps; for a grid of 2 or more, pressPoint also moves to the
    // snapped pixel so the rubber rectangle starts on the grid. Without one, the magnifier cursor
    // shows a zoom drag.
    if (AnyModifier(e)) {
        worldPoint = Snapped(World(pressPoint));
        if (snappingGrid >= 2) pressPoint = PixelOf(worldPoint);
    } else {
        SetCursor(wxCursor(wxCURSOR_MAGNIFIER));
    }
}

void MyCanvas::OnRightUp(wxMouseEvent& e)
{
    if (!rightPressed) return;
    rightPressed = false;
    if (!library || !openedCell) return;
    Measure();
    EraseFeedback();
    const Rect visible = view.VisibleBox(false);
    // With an empty visible box the release only repaints.
    if (visible.x0 == visible.x1 || visible.y0 == visible.y1) {
        UpdateRefresh();
        return;
    }
    SetCursor(wxNullCursor);
    currentPoint = Logical(e);
    Point end = World(currentPoint);
    if (AnyModifier(e)) {
        end = Snapped(end);
        currentPoint = PixelOf(end);
    }
    int x1, y1, x2, y2;
    CalcMouseArea(x1, y1, x2, y2);
    // Under 2 pixels in either direction is a click, not a box. Ctrl+click offers the hierarchy
    // path of the current selection and highlights the chosen instance.
    if (x2 - x1 < 2 || y2 - y1 < 2) {
        if (e.ControlDown() && RefindSelection()) {
            if (const auto entry = ShowHPath(e.GetPosition())) SelectInstance(*entry);
        }
        return;
    }
    // Without Shift the rectangle zooms. With Shift and a selected layer, the edit polygon becomes
    // the box from press to release in world units.
    if (!e.ShiftDown()) {
        ZoomToRectangle(x1, y1, x2, y2);
        return;
    }
    const LayerDef* row = selectedLayerRow ? selectedLayerRow() : nullptr;
    if (!row) {
        SetMainStatus("Layer must be selected, cancel box insertion", 1);
        return;
    }
    DropTraversal();
    ResetEditState();
    editLayer = int(row->key);
    editLayerColour = row->colour;
    Mark([&](wxDC& dc) {
        dc.SetPen(wxPen(ColourOfWord(editLayerColour), 1));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(x1, y1, x2 - x1 + 1, y2 - y1 + 1);
    });
    editPolygon.Clear();
    Rect box{std::min(worldPoint.x, end.x), std::min(worldPoint.y, end.y), std::max(worldPoint.x, end.x),
             std::max(worldPoint.y, end.y)};
    editPolygon.Insert(box, 0);
    editPolygon.polygons = 1;
}

void MyCanvas::OnMiddleDown(wxMouseEvent& e)
{
    if (e.ControlDown() && library && openedCell) {
        StartDrag(e.GetPosition());
        return;
    }
    middlePressed = true;
    pressPoint = Logical(e);
    // Built once, on the first middle press, and reused afterwards.
    static const wxCursor cursor = ZoomOutCursor();
    SetCursor(cursor);
}

void MyCanvas::OnMiddleUp(wxMouseEvent& e)
{
    if (dragging) {
        EndDrag(e.GetPosition());
        return;
    }
    if (!middlePressed) return;
    middlePressed = false;
    SetCursor(wxNullCursor);
    const wxPoint p = Logical(e);
    // Zooms out only when the pointer moved at least 2 pixels right and down from the press, and
    // the zoom is not 1.0.
    if (view.zoom != 1.0 && p.x >= pressPoint.x + 2 && p.y >= pressPoint.y + 2) {
        wxCommandEvent none;
        ZoomOut4X(none);
    }
}

// --- Hierarchy path and the selected instance

std::optional<std::list<TraverseNode>::iterator> MyCanvas::ShowHPath(const wxPoint&)
{
    if (traversal.stack.empty()) return std::nullopt;
    std::vector<std::list<TraverseNode>::iterator> levels;
    wxArrayString labels;
    // From the opened cell down: each level a cell entered through a placement.
    for (auto it = std::prev(traversal.stack.end());; --it) {
        if (it->layer->first == kInstanceLayerKey && it->node) {
            const auto* instance = static_cast<const SRef*>(it->node->payload);
            // A child id outside the cell table gives an empty label instead of an out-of-range
            // read.
            const Cell* child = size_t(instance->ChildId()) < library->cells.size()
                                    ? library->cells[size_t(instance->ChildId())]
                                    : nullptr;
            wxString label = child && child->name ? wxString::FromUTF8(*child->name) : wxString();
            if (instance->IsArray()) {
                const auto* array = static_cast<const ARef*>(instance);
                label += wxString::Format(" (%d", int(array->columns)) + wxString::Format("x%d)", int(array->rows));
            }
            labels.Add(label);
            levels.push_back(it);
        }
        if (it == traversal.stack.begin()) break;
    }
    if (levels.empty()) return std::nullopt;
    wxSingleChoiceDialog dialog(MainFrame(), "Select cell to highlight instance", "Hierarchy Path", labels);
    // Cancelling, or making no choice, selects nothing.
    if (dialog.ShowModal() != wxID_OK || dialog.GetSelection() < 0) return std::nullopt;
    return levels[size_t(dialog.GetSelection())];
}

void MyCanvas::SelectInstance(std::list<TraverseNode>::iterator entry)
{
    const auto* instance = static_cast<const SRef*>(entry->node->payload);
    // An array entry with column >= 0 uses that element's own transform. The transform is composed
    // with the entry's trans and stored in a member, so selectedInstance stays valid after this
    // returns.
    Trans placed = *instance;
    if (instance->IsArray() && entry->column >= 0)
        placed = static_cast<const ARef*>(instance)->Element(entry->column, entry->row);
    placed.Compose(entry->trans);
    selectedPlacement = SRef(instance->ChildId(), placed);
    selectedInstance = &selectedPlacement;
    selectedEntry = entry;
    Refresh(false);
}

bool MyCanvas::RefindSelection()
{
    if (traversal.stack.empty()) return false;
    if (traversal.Refind()) return true;
    // Its element went away: the selected instance's entry went with the stack.
    DropTraversal();
    return false;
}

void MyCanvas::ResetEditState()
{
    drawingPolygon = textSelected = false;
    pickState = moveState = 0;
    pickedVertex = nullptr;
}

void MyCanvas::DropTraversal()
{
    // selectedEntry points into the stack, so the selected instance is dropped together with it.
    traversal.stack.clear();
    traversal.cell = nullptr;
    traversal.node = nullptr;
    selectedInstance = nullptr;
    selectedEntry.reset();
}

void MyCanvas::OnEscape(wxCommandEvent&)
{
    bool cleared = false;
    if (editPolygon.head) {
        ClearSelection();
        cleared = true;
    }
    // -1 means no highlighted cell.
    if (highlightedCell >= 0) {
        highlightedCell = -1;
        cleared = true;
    }
    SetMainStatus("Ready", 1);
    // Repaints only when something was cleared.
    if (cleared) UpdateRefresh();
}
