// The editing commands of the canvas: dialogs, status texts and redraws
// around the work in db/Edit.
#include <wx/textdlg.h>

#include <cmath>
#include <cstdlib>

#include "canvas/Forms.h"
#include "canvas/MyCanvas.h"
#include "commands/Edit.h"
#include "foundation/Error.h"

// Does nothing without an edit polygon, so a paste always works on a ring that is already on the
// canvas.
void MyCanvas::OnPaste(wxCommandEvent&)
{
    if (!editPolygon.head) return;
    Edit::Paste(editPolygon);
    // A later insert adds a copy instead of replacing the selected element.
    traversal.stack.clear();
    // Clearing the node as well as the stack matters here: OnSubtract only subtracts while
    // traversal.node is null, and OnInsert then finds no selection to replace.
    traversal.cell = nullptr;
    traversal.node = nullptr;
    UpdateRefresh();
}

void MyCanvas::ChangeEditPolygon(const std::function<void(PointList&)>& change)
{
    if (!editPolygon.head) return;
    change(editPolygon);
    UpdateRefresh();
}

void MyCanvas::OnMirrorX(wxCommandEvent&)
{
    // The flag picks the axis for Edit::Mirror: OnMirrorX passes true and OnMirrorY passes false,
    // and both go through ChangeEditPolygon, so neither acts without an edit polygon.
    ChangeEditPolygon([](PointList& ring) { Edit::Mirror(ring, true); });
}
void MyCanvas::OnMirrorY(wxCommandEvent&)
{
    ChangeEditPolygon([](PointList& ring) { Edit::Mirror(ring, false); });
}
void MyCanvas::OnRotate(wxCommandEvent&)
{
    ChangeEditPolygon(Edit::Rotate);
}
void MyCanvas::OnSnapping(wxCommandEvent&)
{
    // The lambda captures this so that it reads the snapping grid that SetUnits derived from the
    // library's database unit.
    ChangeEditPolygon([this](PointList& ring) { Edit::Snap(ring, snappingGrid); });
}

void MyCanvas::OnSizing(wxCommandEvent&)
{
    if (!editPolygon.head || !library) return;
    const wxString answer = wxGetTextFromUser("Input sizing amount in nm", "Sizing", "", MainFrame());
    const std::string text = answer.ToStdString();
    // The number starts at the first sign or digit. For example, "size -25nm" gives at = 5, strtol
    // reads -25, and the trailing "nm" is ignored.
    const size_t at = text.find_first_of("-+0123456789");
    if (at == std::string::npos) return;
    char* end = nullptr;
    const long nanometres = std::strtol(text.c_str() + at, &end, 10);
    // Input with no digits after the sign, such as a lone "+", leaves end at the start, so it is
    // refused like a cancelled dialog.
    if (end == text.c_str() + at) return;
    // Converts nanometres to database units and rounds. With dbuPerNanometre 2, an answer of 25
    // gives 50 units.
    const double amount = std::round(double(nanometres) * library->dbuPerNanometre);
    // On an engine error the polygon stays as it was.
    PointList before;
    editPolygon.Copy(before, editPolygon.head);
    try {
        // The clamp to ±1e9 keeps the cast to int in range, whatever size the user typed.
        Edit::Size(editPolygon, int(std::clamp(amount, -1e9, 1e9)));
        // On success the saved copy is no longer needed and is released.
        before.Clear();
    } catch (const Error& e) {
        editPolygon.Clear();
        editPolygon.Append(before);
        ReportError(e, 1);
    }
    UpdateRefresh();
}

void MyCanvas::OnCreateCell(wxCommandEvent&)
{
    if (!library) return;
    const wxString name = wxGetTextFromUser("Enter new cell name", "Create Cell", "", MainFrame());
    if (name.empty()) return;
    // A negative id means the name is already taken. The new cell is neither opened nor drawn.
    if (Edit::CreateCell(*library, name.ToStdString()) < 0)
        wxMessageBox("Cell name already exists", "Cell Name Conflict", wxOK | wxCENTRE, this);
}

void MyCanvas::OnIncrementCell(wxCommandEvent&)
{
    if (!library || !openedCell) return;
    Edit::IncrementCell(*library, *openedCell);
    // Reopens the same index so that its box becomes the whole area again after the increment.
    SetWholeArea(openedCellIndex);
    UpdateRefresh();
}

bool MyCanvas::Recalculate()
{
    // With no library, or with boxes not marked stale, there is nothing to do, and that counts as
    // success.
    if (!library || !(library->flags & Library::kBboxNeedsRecalculation)) return true;
    SetMainStatus("Recalculating, wait...");
    wxBusyCursor busy;
    try {
        Edit::Recalculate(*library);
    } catch (const Error& e) {
        ReportError(e, 1);
        return false;
    }
    // Boxes changed, so the opened cell's area is reset from its new box.
    if (openedCellIndex >= 0) SetWholeArea(openedCellIndex);
    SetMainStatus("Ready");
    return true;
}

void MyCanvas::OnRecalculate(wxCommandEvent&)
{
    // Only a successful recalculation is redrawn; after an error the picture stays as it was.
    if (Recalculate()) UpdateRefresh();
}

void MyCanvas::OnMerge(wxCommandEvent&)
{
    if (!library || !openedCell) return;
    const LayerDef* row = selectedLayerRow ? selectedLayerRow() : nullptr;
    if (!row) {
        SetMainStatus("Layer must be selected, cancel polygon merge", 1);
        return;
    }
    // The merge is limited to the last zoomed area when it is valid; otherwise null is passed.
    const Rect area = view.lastZoomed;
    try {
        if (Edit::Merge(*library, *openedCell, int(row->key), area.IsValid() ? &area : nullptr) ==
            Edit::LayerResult::kNoLayer) {
            SetMainStatus("Selected layer does not exist in top cell", 1);
            return;
        }
    } catch (const Error& e) {
        ReportError(e, 1);
    }
    // Reached after a reported engine error as well as after a merge.
    UpdateRefresh();
}

void MyCanvas::OnSubtract(wxCommandEvent&)
{
    if (!library || !openedCell) return;
    // Starts as kNoRectangle, so while an element is selected (traversal.node set) the user is
    // told a rectangle must be drawn, and Subtract is not called.
    Edit::LayerResult result = Edit::LayerResult::kNoRectangle;
    try {
        // The layer is editLayer, not the selected row of the layer list.
        if (!traversal.node) result = Edit::Subtract(*library, *openedCell, editLayer, editPolygon);
    } catch (const Error& e) {
        ReportError(e, 1);
        // An error counts as done, so the edit polygon is still cleared and the view redrawn.
        result = Edit::LayerResult::kDone;
    }
    if (result == Edit::LayerResult::kNoRectangle) {
        SetMainStatus("Subtracting rectangle must be drawn , cancel", 1);
        return;
    }
    if (result == Edit::LayerResult::kNoLayer) {
        SetMainStatus("Selected layer does not exist in top cell", 1);
        return;
    }
    editPolygon.Clear();
    UpdateRefresh();
}

// --- Polygons and texts in the database

void MyCanvas::EndEdit()
{
    ClearSelection();
    UpdateRefresh();
}

void MyCanvas::EndConstruction()
{
    // The edit polygon itself is kept: the new ring waits for an insert.
    ResetEditState();
    DropTraversal();
    highlightedCell = -1;
    UpdateRefresh();
}

void MyCanvas::OnInsert(wxCommandEvent&)
{
    if (!library || !openedCell || !editPolygon.head) return;
    // A selection whose element went away (another window edited the
    // cell) no longer names what to replace.
    Edit::Selection selected;
    // selected keeps a null holder unless the selection is refound, and Insert then receives null
    // and adds the ring instead of replacing an element.
    if (RefindSelection()) selected = Edit::Selected(traversal);
    const LayerDef* row = selectedLayerRow ? selectedLayerRow() : nullptr;
    // The selected layer row wins; without one the ring goes on editLayer.
    const int key = row ? int(row->key) : editLayer;
    try {
        if (Edit::Insert(*library, *openedCell, selected.holder ? &selected : nullptr, editPolygon, key) ==
            Edit::InsertResult::kNotConnected) {
            SetMainStatus("Polygon not connected yet", 1);
            // The polygon and the selection stay so that the user can keep drawing until the ring
            // closes.
            return;
        }
    } catch (const Error& e) {
        ReportError(e, 1);
        // After an error the edit state is kept rather than ended, so the ring is not lost.
        return;
    }
    EndEdit();
}

void MyCanvas::OnDelete(wxCommandEvent&)
{
    // Without a refound selection there is nothing in the database to delete, and the command does
    // nothing silently.
    if (!library || !editPolygon.head || !RefindSelection()) return;
    Edit::Delete(*library, Edit::Selected(traversal));
    EndEdit();
}

void MyCanvas::OnInsertText(wxCommandEvent&)
{
    if (!library || !openedCell) return;
    const LayerDef* row = selectedLayerRow ? selectedLayerRow() : nullptr;
    if (!row) {
        SetMainStatus("Layer must be selected, cancel text insertion", 1);
        return;
    }
    TextDialog dialog(MainFrame(), wxID_ANY, "Create Text", wxDefaultPosition, wxSize(400, 200));
    // The dialog takes the view's scale so that its values are in nanometres.
    dialog.nanometresPerUnit = view.nanometresPerUnit;
    if (dialog.ShowModal() != wxID_OK || !dialog.GetValues()) return;
    try {
        // A string that cannot be stored is refused like an empty one.
        if (!Edit::InsertText(*library, *openedCell, int(row->key), {dialog.x, dialog.y}, dialog.text)) return;
    } catch (const Error& e) {
        ReportError(e, 1);
        return;
    }
    UpdateRefresh();
}

void MyCanvas::OnReplaceText(wxCommandEvent&)
{
    if (!library) return;
    // All three checks are needed: a text must be selected, its ring must be shown, and its
    // element must still exist after other edits.
    if (!textSelected || !editPolygon.head || !RefindSelection()) {
        wxMessageBox("Text must be selected first", "Wrong Usage", wxOK | wxCENTRE, this);
        return;
    }
    const Edit::Selection selected = Edit::Selected(traversal);
    const wxString answer = wxGetTextFromUser("Enter New Text", "Replace Text",
                                              wxString::FromUTF8(Edit::TextOf(*library, selected)), MainFrame());
    // An empty answer counts as cancel; a refused replacement leaves the selection as it was.
    if (answer.empty() || !Edit::ReplaceText(*library, selected, answer.utf8_str().data())) return;
    EndEdit();
}

// --- Shapes from drawn lines

void MyCanvas::OnCreatePath(wxCommandEvent&)
{
    if (!library) return;
    // At least two points must have been drawn as lines, and nothing may be selected, so the lines
    // are new rather than an element taken from the database.
    if (!drawingPolygon || editPolygon.count < 2 || !traversal.stack.empty()) {
        wxMessageBox("Path lines must be drawn first", "Wrong Usage", wxOK | wxCENTRE, this);
        return;
    }
    PathDialog dialog(MainFrame(), wxID_ANY, "Create Path", wxSize(250, 200), wxDefaultPosition);
    dialog.nanometresPerUnit = view.nanometresPerUnit;
    // pathHalfWidth stays -1 until a path dialog has been accepted; after that its width and type
    // are offered again.
    if (pathHalfWidth >= 0) {
        dialog.halfWidth = pathHalfWidth;
        dialog.pathType = pathType;
        dialog.SetValues();
    }
    // A zero or negative half width is refused like a cancel.
    if (dialog.ShowModal() != wxID_OK || !dialog.GetValues() || dialog.halfWidth <= 0) return;
    pathHalfWidth = dialog.halfWidth;
    pathType = dialog.pathType;
    // The values are remembered even when MakePath refuses the lines. Type 0 is passed as true.
    if (!Edit::MakePath(editPolygon, pathHalfWidth, pathType == 0)) return;
    EndConstruction();
}

void MyCanvas::OnCreateCircle(wxCommandEvent&)
{
    if (!library) return;
    // Exactly two points: the drawn radius line.
    if (editPolygon.count != 2 || !traversal.stack.empty()) {
        wxMessageBox("Circle radius line must be drawn first", "Wrong Usage", wxOK | wxCENTRE, this);
        return;
    }
    CircleDialog dialog(MainFrame(), wxID_ANY, "Create Circle/Arc/Ring/ArcRing", wxDefaultPosition, wxSize(400, 170));
    dialog.nanometresPerUnit = view.nanometresPerUnit;
    if (dialog.ShowModal() != wxID_OK || !dialog.GetValues()) return;
    try {
        Edit::MakeCircle(editPolygon, dialog.points, dialog.innerRadius, dialog.startIndex, dialog.endIndex);
    } catch (const Error& e) {
        ReportError(e, 1);
        return;
    }
    EndConstruction();
}

// --- Instances

namespace {

void ExplainRefusal(Edit::PlaceResult result, wxWindow* parent)
{
    // Other results show nothing.
    if (result == Edit::PlaceResult::kEmptyCell)
        wxMessageBox("Empty cell cannot be placed", "Empty Cell", wxOK | wxCENTRE, parent);
    else if (result == Edit::PlaceResult::kRecursive)
        wxMessageBox("Cell holds the cell it would be placed in", "Recursive Placement", wxOK | wxCENTRE, parent);
}

wxString NameOf(const Library& library, int id)
{
    // The size_t cast also catches negative ids. For example, -1 wraps to the largest value and
    // yields an empty name.
    const Cell* cell = size_t(id) < library.cells.size() ? library.cells[size_t(id)] : nullptr;
    return cell && cell->name ? wxString::FromUTF8(*cell->name) : wxString();
}

}  // namespace

void MyCanvas::ShowPlacement(InstanceDialog& dialog, const SRef& instance) const
{
    dialog.nanometresPerUnit = view.nanometresPerUnit;
    dialog.placement = ARef::Of(instance);
    dialog.SetValues();
}

std::optional<std::list<TraverseNode>::iterator> MyCanvas::InstanceEntry()
{
    // The message is shown whenever no instance can be found, so callers simply return.
    if (library && selectedEntry && RefindSelection()) return selectedEntry;
    wxMessageBox("Instance must be selected first", "Wrong Usage", wxOK | wxCENTRE, this);
    return std::nullopt;
}

void MyCanvas::OnInsertInst(wxCommandEvent&)
{
    if (!library || !openedCell) return;
    const wxString name = SelectCell("Insert Instance");
    if (name.empty()) return;
    const int id = library->CellId(name.utf8_str().data());
    const Cell* child = id >= 0 ? library->cells[size_t(id)] : nullptr;
    if (!child || !child->bbox.IsValid()) {
        ExplainRefusal(Edit::PlaceResult::kEmptyCell, this);
        return;
    }
    InstanceDialog dialog(MainFrame(), wxID_ANY, "Insert Instance " + name, wxSize(400, 270), wxDefaultPosition);
    dialog.nanometresPerUnit = view.nanometresPerUnit;
    if (dialog.ShowModal() != wxID_OK || !dialog.GetValues()) return;
    ARef placement = dialog.placement;
    // Only the array mark survives from the dialog's cell field; the chosen id fills the rest.
    placement.cell = (placement.cell & SRef::kArrayMark) | id;
    try {
        // An array goes in as an ARef, a single placement as an SRef built from the id.
        const Edit::PlaceResult result = placement.IsArray()
                                             ? Edit::InsertInstance(*library, *openedCell, placement)
                                             : Edit::InsertInstance(*library, *openedCell, SRef(id, placement));
        ExplainRefusal(result, this);
    } catch (const Error& e) {
        ReportError(e, 1);
    }
    UpdateRefresh();
}

void MyCanvas::OnDeleteInst(wxCommandEvent&)
{
    const auto entry = InstanceEntry();
    if (!entry) return;
    Edit::DeleteInstance(*library, traversal.stack, *entry);
    EndEdit();
}

void MyCanvas::OnReplaceInst(wxCommandEvent&)
{
    // Checked first so that no cell list is offered when nothing is selected.
    if (!InstanceEntry()) return;
    const wxString name = SelectCell("Replace Cell");
    // Choosing a cell may have read others, which moves nodes.
    const auto entry = name.empty() ? std::nullopt : InstanceEntry();
    if (!entry) return;
    try {
        ExplainRefusal(
            Edit::ReplaceInstance(*library, traversal.stack, *entry, library->CellId(name.utf8_str().data())), this);
    } catch (const Error& e) {
        ReportError(e, 1);
    }
    EndEdit();
}

void MyCanvas::OnModifyInst(wxCommandEvent&)
{
    const auto entry = InstanceEntry();
    if (!entry) return;
    // The entry's node payload holds the placement, which is read here as an SRef.
    const auto* instance = static_cast<const SRef*>((*entry)->node->payload);
    InstanceDialog dialog(MainFrame(), wxID_ANY, "Modify Instance " + NameOf(*library, instance->ChildId()),
                          wxSize(400, 270), wxDefaultPosition);
    ShowPlacement(dialog, *instance);
    const ARef original = dialog.placement;
    if (dialog.ShowModal() != wxID_OK) return;
    // The array mark is dropped, leaving only the child id, before the form's values are read
    // back.
    dialog.placement.cell = original.cell & SRef::kIdMask;
    if (!dialog.GetValues()) return;
    const ARef& changed = dialog.placement;
    // When != reports no difference and the magnification is equal, nothing is edited and the
    // selection stays.
    if ((changed != original) == 0 && changed.mag == original.mag) return;
    if (changed.IsArray())
        Edit::ModifyInstance(*library, traversal.stack, *entry, changed);
    else
        Edit::ModifyInstance(*library, traversal.stack, *entry, SRef(instance->ChildId(), changed));
    EndEdit();
}

void MyCanvas::OnInstanceInfo(wxCommandEvent&)
{
    const auto entry = InstanceEntry();
    if (!entry) return;
    const auto* instance = static_cast<const SRef*>((*entry)->node->payload);
    InstanceDialog dialog(MainFrame(), wxID_ANY, "Instance of " + NameOf(*library, instance->ChildId()),
                          wxSize(400, 270), wxDefaultPosition);
    ShowPlacement(dialog, *instance);
    // Shown only for reading: the answer is ignored.
    dialog.ShowModal();
}

// --- Deleting a cell

void MyCanvas::OnDeleteCell(wxCommandEvent&)
{
    if (!library) return;
    const wxString name = SelectCell("Delete Cell");
    if (name.empty()) return;
    const int id = library->CellId(name.utf8_str().data());
    if (id < 0) return;
    // Every canvas on the library is collected once and then used for the check, the clearing and
    // the redraw.
    const std::vector<MyCanvas*> sharing = CanvasesOf(library);
    for (const MyCanvas* canvas : sharing)
        if (canvas->openedCellIndex == id) {
            wxMessageBox("Cell is open in a window and cannot be deleted", "Delete Cell", wxOK | wxCENTRE, this);
            return;
        }
    // Selections may lead through the cell; highlights may name it.
    for (MyCanvas* canvas : sharing) {
        canvas->ClearSelection();
        if (canvas->highlightedCell == id) canvas->highlightedCell = -1;
    }
    // The library's drawing maps are released before the cell is removed.
    Drawing::ReleaseMaps(*library);
    Edit::DeleteCell(*library, id);
    // Each sharing window is redrawn, since any of them may have shown the deleted cell through an
    // instance.
    for (MyCanvas* canvas : sharing) canvas->UpdateRefresh();
}
