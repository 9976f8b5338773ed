// The editing commands of the canvas: dialogs, status texts and redraws
// around the work in db/Edit.
#include <wx/textdlg.h>

#include <cmath>
#include <cstdlib>

#include "canvas/MyCanvas.h"
#include "db/Edit.h"
#include "foundation/Error.h"

void MyCanvas::OnPaste(wxCommandEvent&)
{
    if (!editPolygon.head) return;
    Edit::Paste(editPolygon);
    // A later insert adds a copy instead of replacing the selected element.
    traversal.stack.clear();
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

void MyCanvas::OnMirrorX(wxCommandEvent&) { ChangeEditPolygon([](PointList& ring) { Edit::Mirror(ring, true); }); }
void MyCanvas::OnMirrorY(wxCommandEvent&) { ChangeEditPolygon([](PointList& ring) { Edit::Mirror(ring, false); }); }
void MyCanvas::OnRotate(wxCommandEvent&) { ChangeEditPolygon(Edit::Rotate); }
void MyCanvas::OnSnapping(wxCommandEvent&)
{
    ChangeEditPolygon([this](PointList& ring) { Edit::Snap(ring, snappingGrid); });
}

void MyCanvas::OnSizing(wxCommandEvent&)
{
    if (!editPolygon.head || !library) return;
    const wxString answer = wxGetTextFromUser("Input sizing amount in nm", "Sizing", "", MainFrame());
    const std::string text = answer.ToStdString();
    const size_t at = text.find_first_of("-+0123456789");
    if (at == std::string::npos) return;
    char* end = nullptr;
    const long nanometres = std::strtol(text.c_str() + at, &end, 10);
    if (end == text.c_str() + at) return;
    const double amount = std::round(double(nanometres) * library->dbuPerNanometre);
    // On an engine error the polygon stays as it was.
    PointList before;
    editPolygon.Copy(before, editPolygon.head);
    try {
        Edit::Size(editPolygon, int(std::clamp(amount, -1e9, 1e9)));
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
    if (Edit::CreateCell(*library, name.ToStdString()) < 0)
        wxMessageBox("Cell name already exists", "Cell Name Conflict", wxOK | wxCENTRE, this);
}

void MyCanvas::OnIncrementCell(wxCommandEvent&)
{
    if (!library || !openedCell) return;
    Edit::IncrementCell(*library, *openedCell);
    SetWholeArea(openedCellIndex);
    UpdateRefresh();
}

bool MyCanvas::Recalculate()
{
    if (!library || !(library->flags & Library::kBboxNeedsRecalculation)) return true;
    SetMainStatus("Recalculating, wait...");
    wxBusyCursor busy;
    try {
        Edit::Recalculate(*library);
    } catch (const Error& e) {
        ReportError(e, 1);
        return false;
    }
    if (openedCellIndex >= 0) SetWholeArea(openedCellIndex);
    SetMainStatus("Ready");
    return true;
}

void MyCanvas::OnRecalculate(wxCommandEvent&)
{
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
    UpdateRefresh();
}

void MyCanvas::OnSubtract(wxCommandEvent&)
{
    if (!library || !openedCell) return;
    Edit::LayerResult result = Edit::LayerResult::kNoRectangle;
    try {
        if (!traversal.node) result = Edit::Subtract(*library, *openedCell, editLayer, editPolygon);
    } catch (const Error& e) {
        ReportError(e, 1);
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
