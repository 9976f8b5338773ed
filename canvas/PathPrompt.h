#pragma once

#include <wx/string.h>
#include <wx/gdicmn.h>

#include <functional>

class wxWindow;

// A question for a file or a directory. Every such question of the program
// goes through AskPath, so that tests can answer it: the toolkit's native
// dialogs set their path asynchronously and cannot be answered reliably.
struct PathQuestion {
    enum Kind { OpenFile, SaveFile, Directory };
    Kind kind = OpenFile;
    wxString message;   // the dialog's title or message
    wxString start;     // the directory (or, for a directory question, the path) shown first
    wxString wildcard;  // file questions only
    wxSize size = wxDefaultSize;
    bool canCreate = false;  // directory questions: offer a button that creates one
};

// Answers instead of the real dialogs when set; an empty answer is Cancel.
extern std::function<wxString(const PathQuestion&)> g_answerPath;

// The chosen path, empty when the user cancelled.
wxString AskPath(wxWindow* parent, const PathQuestion& question);

class wxColour;

// The same for the colour dialog (full choice, starting from colour), whose
// native widget hands its colour back only when really shown: answers
// instead of it when set, and returns false for Cancel.
extern std::function<bool(wxColour&)> g_answerColour;

// True when a colour was chosen; it is then in colour.
bool AskColour(wxWindow* parent, wxColour& colour);
