// The area DRC launch: the rule script asked for, the driver written into
// the working directory, the engine run without a shell.
#include <wx/filefn.h>
#include <wx/filename.h>

#include <cmath>

#include "canvas/MyCanvas.h"
#include "canvas/PathPrompt.h"
#include "commands/DrcDriver.h"
#include "foundation/Log.h"
#include "foundation/Util.h"

void MyCanvas::OnRunDRC(wxCommandEvent&)
{
    if (!library || !openedCell) return;
    PathQuestion question;
    question.kind = PathQuestion::OpenFile;
    question.message = "Open a script file";
    question.wildcard = "Script Files(*.tcl)|*.tcl|All files(*.*)|*.*";
    const wxString rules = AskPath(this, question);
    if (rules.empty()) return;
    const std::string driver = wxFileName(wxGetCwd(), Drc::kDriverName).GetFullPath(wxPATH_UNIX).utf8_str().data();
    const Rect& zoomed = view.lastZoomed;
    const Rect box = view.zoom > 1 && zoomed.IsValid() ? zoomed : openedCell->bbox;
    auto nm = [&](int32_t c) { return int32_t(std::floor(c * view.nanometresPerUnit + 0.5)); };
    const std::string text = Drc::Driver(library->path, openedCell->name ? *openedCell->name : std::string(),
                                         Rect{nm(box.x0), nm(box.y0), nm(box.x1), nm(box.y1)},
                                         wxFileName(rules).GetFullPath(wxPATH_UNIX).utf8_str().data());
    // The directory may be shared: a link planted under the driver's name
    // is replaced, never written through.
    if (!ReplaceFileContents(driver, text)) {
        Log("Error: Output file %s could not be opened !\n", driver.c_str());
        return;
    }
    wxBusyCursor busy;
    // The engine's result is not read back; one that cannot start shows nothing.
    Drc::Run(driver);
}
