#pragma once

#include <wx/filename.h>
#include <wx/listctrl.h>
#include <wx/radiobox.h>
#include <wx/wx.h>

#include <string>

#include "canvas/Forms.h"
#include "db/Instance.h"

// The parameter forms of the program. Fixed pixel layouts; every form ends
// with "Ok" (wxID_OK) and "Cancel" (wxID_CANCEL). A field that is refused
// shows its message under the caption "Wrong Input" and the reading stops.

// Asks whether a layout file to open is GDSII (selection 0) or OASIS (1).
class ReadFileDialog : public wxDialog {
public:
    ReadFileDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, wxSize size);

    wxRadioBox* inputType = nullptr;
};

// The options of an extraction. Runs itself from the constructor and, after
// "Ok", hands the request to the canvas of its parent library window.
class ExtractDialog : public wxDialog {
public:
    enum OutputType { Oasis = 0, Gds = 1, Text = 2 };

    ExtractDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size);

    void OnBrowse(wxCommandEvent& event);

    wxRadioBox* outputType = nullptr;
    wxTextCtrl* fileName = nullptr;
    wxCheckBox* visibleOnly = nullptr;
    wxCheckBox* useArea = nullptr;
    wxCheckBox* flatten = nullptr;
    // The output file the extraction received (its extension added).
    wxFileName file;

private:
    void Dispatch();
};

// Edits the canvas's angle type and snapping grid; runs itself from the
// constructor. Its parent is the library window whose canvas it edits.
class GridDialog : public wxDialog {
public:
    GridDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size);

    wxRadioBox* angleType = nullptr;
    wxTextCtrl* grid = nullptr;
};

// The nine fill styles as pictures; the caller selects the current code and
// reads the first selected item after "Ok".
class StyleDialog : public wxDialog {
public:
    StyleDialog(wxWindow* parent, wxWindowID id, const wxString& title, wxSize size, const wxPoint& pos);
    ~StyleDialog() override;

    wxListCtrl* styles = nullptr;

private:
    wxImageList* images = nullptr;
};

// Picture `code` of the style dialog, 48 x 48, black on white.
wxBitmap StyleImage(int code);
