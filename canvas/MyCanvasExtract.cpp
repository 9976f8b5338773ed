// Extraction from the library window: the long-operation frame around the
// work in oasis/Extract.
#include <ctime>

#include "canvas/MyCanvas.h"
#include "commands/Extract.h"
#include "foundation/Log.h"

namespace {

// Converts a wx string to a UTF-8 std::string; RunOutput uses it for the path in its log line, and
// the Extract calls use it for the output path.
std::string Utf8(const wxString& s)
{
    return std::string(s.utf8_str().data());
}

}  // namespace

// When visibleOnly is false the set is returned empty. When it is true, the set holds the key of
// each visible layer definition.
std::set<int> MyCanvas::ExtractLayers(bool visibleOnly) const
{
    std::set<int> keys;
    if (visibleOnly)
        for (const LayerDef& def : library->layerDefs)
            if (def.Visible()) keys.insert(int(def.key));
    return keys;
}

// Uses the last zoomed rectangle only when useArea is set and that rectangle is valid; otherwise
// it uses the opened cell's bounding box. Callers must ensure openedCell is non-null.
Rect MyCanvas::ExtractArea(bool useArea) const
{
    const Rect& zoomed = view.lastZoomed;
    return useArea && zoomed.IsValid() ? zoomed : openedCell->bbox;
}

void MyCanvas::RunOutput(const char* logLine, const wxString& status, const wxString& title, const wxString& path,
                         bool logEnd, const std::function<void()>& work)
{
    // The start time fills the first %s of logLine. ctime's string ends in a newline, so the
    // timestamp sits on its own line before the message.
    const time_t start = std::time(nullptr);
    Log(logLine, std::ctime(&start), Utf8(path).c_str());
    SetMainStatus(status);
    {
        LongOperation operation(title);
        wxBusyCursor busy;
        try {
            work();
        } catch (const Error& e) {
            ReportError(e, 1);
        }
        // Only the two extract commands pass true; the whole-library writers log no end time.
        if (logEnd) {
            const time_t end = std::time(nullptr);
            Log("%s\n", std::ctime(&end));
        }
    }
    SetMainStatus("Ready");
}

void MyCanvas::ExtractHier(const wxString& path, Extract::Type type, bool visibleOnly, bool useArea)
{
    // Extraction needs an opened cell for its index and area; the whole-library writers below need
    // only the library.
    if (!library || !openedCell) return;
    RunOutput("\n%sExtracting Hierarchically to %s\n", "Extracting Hierarchically, wait...", "Extract Hierarchy", path,
              true, [&] {
                  Extract::Hierarchy(*library, openedCellIndex, ExtractArea(useArea), ExtractLayers(visibleOnly),
                                     Utf8(path), type);
              });
}

void MyCanvas::ExtractFlat(const wxString& path, Extract::Type type, bool visibleOnly, bool useArea)
{
    if (!library || !openedCell) return;
    RunOutput("\n%sExtracting by flattening to %s\n", "Extracting by flattening, wait...", "Extract Flat", path, true,
              [&] {
                  Extract::Flat(*library, openedCellIndex, ExtractArea(useArea), ExtractLayers(visibleOnly), Utf8(path),
                                type);
              });
}

void MyCanvas::OutputGds(const wxString& path, bool visibleOnly)
{
    if (!library) return;
    RunOutput("\n%sWriting GDS %s\n", "Writing GDS, wait...", "Write GDS", path, false,
              [&] { Extract::Whole(*library, ExtractLayers(visibleOnly), Utf8(path), Extract::kGds); });
}

void MyCanvas::OutputOasis(const wxString& path, bool visibleOnly)
{
    if (!library) return;
    RunOutput("\n%sWriting OASIS %s\n", "Writing OASIS, wait...", "Write OASIS", path, false,
              [&] { Extract::Whole(*library, ExtractLayers(visibleOnly), Utf8(path), Extract::kOasis); });
}
