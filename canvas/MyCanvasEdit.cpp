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

void MyCanvas::OnMirrorX(wxCommandEvent&)
{
    if (!editPolygon.head) return;
    Edit::Mirror(editPolygon, true);
    UpdateRefresh();
}

void MyCanvas::OnMirrorY(wxCommandEvent&)
{
    if (!editPolygon.head) return;
    Edit::Mirror(editPolygon, false);
    UpdateRefresh();
}

void MyCanvas::OnRotate(wxCommandEvent&)
{
    if (!editPolygon.head) return;
    Edit::Rotate(editPolygon);
    UpdateRefresh();
}

void MyCanvas::OnSnapping(wxCommandEvent&)
{
    if (!editPolygon.head) return;
    Edit::Snap(editPolygon, snappingGrid);
    UpdateRefresh();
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
        ReportError(e);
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
        ReportError(e);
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
