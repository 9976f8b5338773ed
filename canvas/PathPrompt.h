#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>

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

// While one lives, its function answers path questions instead of the real
// dialogs (an empty answer is Cancel); the answerer before it comes back
// when it ends.
class AnsweredPaths {
public:
    explicit AnsweredPaths(std::function<wxString(const PathQuestion&)> answer);
    ~AnsweredPaths();
    AnsweredPaths(const AnsweredPaths&) = delete;
    AnsweredPaths& operator=(const AnsweredPaths&) = delete;

private:
    std::function<wxString(const PathQuestion&)> previous;
};

// The chosen path, empty when the user cancelled.
wxString AskPath(wxWindow* parent, const PathQuestion& question);

class wxColour;

// The same for the colour dialog (full choice, starting from colour), whose
// native widget hands its colour back only when really shown; the function
// returns false for Cancel.
class AnsweredColours {
public:
    explicit AnsweredColours(std::function<bool(wxColour&)> answer);
    ~AnsweredColours();
    AnsweredColours(const AnsweredColours&) = delete;
    AnsweredColours& operator=(const AnsweredColours&) = delete;

private:
    std::function<bool(wxColour&)> previous;
};

// True when a colour was chosen; it is then in colour.
bool AskColour(wxWindow* parent, wxColour& colour);
