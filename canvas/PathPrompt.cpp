/*
 * Routes every path and colour question either to an answer function installed by a guard object
 * or to the toolkit's modal dialog. AnsweredPaths and AnsweredColours swap their function into a
 * file-scope slot on construction and put the previous one back on destruction, so guards nest
 * like a stack and must end in reverse order of creation.
 */
#include "canvas/PathPrompt.h"

#include <wx/colordlg.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>

#include <utility>

namespace {
// Empty until a guard installs a function; while empty, the real dialog is shown.
std::function<wxString(const PathQuestion&)> answerPath;
std::function<bool(wxColour&)> answerColour;
}  // namespace

// std::exchange stores the new answerer and hands back the old one, which the destructor restores.
AnsweredPaths::AnsweredPaths(std::function<wxString(const PathQuestion&)> answer)
    : previous(std::exchange(answerPath, std::move(answer)))
{
}

AnsweredPaths::~AnsweredPaths()
{
    answerPath = std::move(previous);
}

AnsweredColours::AnsweredColours(std::function<bool(wxColour&)> answer)
    : previous(std::exchange(answerColour, std::move(answer)))
{
}

AnsweredColours::~AnsweredColours()
{
    answerColour = std::move(previous);
}

wxString AskPath(wxWindow* parent, const PathQuestion& question)
{
    if (answerPath) return answerPath(question);
    if (question.kind == PathQuestion::Directory) {
        long style = wxDD_DEFAULT_STYLE;
        // Without canCreate the user can only pick a directory that already exists.
        if (!question.canCreate) style |= wxDD_DIR_MUST_EXIST;
        wxDirDialog dialog(parent, question.message, question.start, style, wxDefaultPosition, question.size);
        return dialog.ShowModal() == wxID_OK ? dialog.GetPath() : wxString();
    }
    // Open questions require an existing file; save questions ask before overwriting one.
    const long style =
        question.kind == PathQuestion::OpenFile ? wxFD_OPEN | wxFD_FILE_MUST_EXIST : wxFD_SAVE | wxFD_OVERWRITE_PROMPT;
    wxFileDialog dialog(parent, question.message, question.start, wxEmptyString, question.wildcard, style);
    return dialog.ShowModal() == wxID_OK ? dialog.GetPath() : wxString();
}

bool AskColour(wxWindow* parent, wxColour& colour)
{
    // The answerer receives colour as the starting value and may overwrite it.
    if (answerColour) return answerColour(colour);
    wxColourData data;
    data.SetChooseFull(true);
    data.SetColour(colour);
    wxColourDialog dialog(parent, &data);
    // On cancel colour is left as it came in.
    if (dialog.ShowModal() != wxID_OK) return false;
    colour = dialog.GetColourData().GetColour();
    return true;
}
