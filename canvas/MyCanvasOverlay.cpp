// Overlays of a library window: polygon files, into a layer of the opened
// cell or drawn over the layout, and criticality rectangles.
#include <wx/choicdlg.h>

#include <vector>

#include "canvas/MyCanvas.h"
#include "commands/Edit.h"

bool MyCanvas::LoadPoly(const wxString& path)
{
    // Both a library and an opened cell are required even for a pure overlay, because the chooser
    // lists the library's layers and a chosen layer is written into the opened cell.
    if (!library || !openedCell) return false;
    PointList list;
    bool read;
    {
        // The busy cursor is scoped to the read only, so it is gone before the modal layer chooser
        // appears.
        wxBusyCursor busy;
        read = Overlay::ReadPolygonFile(path.utf8_str().data(), list);
    }
    if (!read) {
        wxMessageBox("The file reading failed", "Help");
        return false;
    }
    // Polygon-file layers are not offered: the library's cells keep only
    // layers that are stored with them.
    wxArrayString choices;
    std::vector<int> keys;
    for (const LayerDef& def : library->layerDefs) {
        const int key = int(def.key);
        // Keys above kOverlayLayerKeys are skipped for choices and keys alike, so the two stay
        // index-aligned and dialog selection i maps to keys[i].
        if (key > kOverlayLayerKeys) continue;
        // An unnamed layer shows its layer and datatype from the key's high and low bytes: key
        // 0x0102 shows as "001 002".
        choices.Add(def.layerName.empty()
                        ? wxString::Format("%03d %03d", (key >> 8) & 255, key & 255)
                        : wxString::FromUTF8(def.layerName) + "  " + wxString::FromUTF8(def.datatypeName));
        keys.push_back(key);
    }
    // -1 means pure poly; when no layer qualifies, no dialog is shown and the rings go straight to
    // the overlay.
    int chosen = -1;
    if (!keys.empty()) {
        wxSingleChoiceDialog dialog(this, "Select layer to save into or 'Cancel' to read as pure poly", "Save into",
                                    choices);
        if (dialog.ShowModal() == wxID_OK) chosen = dialog.GetSelection();
    }
    wxBusyCursor busy;
    try {
        // The bounds check keeps any selection outside keys on the pure-poly path.
        if (chosen >= 0 && size_t(chosen) < keys.size())
            Edit::AddRings(*library, *openedCell, keys[size_t(chosen)], list);
        else
            Overlay::AddPure(*library, polygonFiles, list);
    } catch (const Error& e) {
        // On failure the rings read from the file are dropped before the error is reported, so
        // nothing of them stays behind.
        list.Clear();
        ReportError(e, 1);
        return false;
    }
    return true;
}

bool MyCanvas::RemovePoly()
{
    return library && Overlay::RemovePure(*library, polygonFiles);
}

bool MyCanvas::LoadCriticality(const wxString& path)
{
    Overlay::Criticality read;
    bool opened;
    {
        wxBusyCursor busy;
        opened = Overlay::ReadCriticality(path.utf8_str().data(), read);
    }
    if (!opened) {
        wxMessageBox("The file can not be open", "Help");
        return false;
    }
    // The previous criticality is replaced only after a successful read; a failed read leaves it
    // and its visibility as they were.
    criticality = std::move(read);
    criticalityStyle = wxBRUSHSTYLE_BDIAGONAL_HATCH;
    criticalityVisible = true;
    return true;
}

bool MyCanvas::RemoveCriticality()
{
    // False when nothing is loaded, so the caller can tell whether anything changed.
    if (criticality.rects.empty()) return false;
    criticality = Overlay::Criticality();
    criticalityVisible = false;
    criticalityStyle = wxBRUSHSTYLE_BDIAGONAL_HATCH;
    return true;
}
