#pragma once

#include <wx/filename.h>
#include <wx/listctrl.h>
#include <wx/radiobox.h>
#include <wx/wx.h>

#include <string>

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

// A single or array placement. Lengths are nanometres in the form and
// database units in the placement.
class InstanceDialog : public wxDialog {
public:
    InstanceDialog(wxWindow* parent, wxWindowID id, const wxString& title, wxSize size, const wxPoint& pos);

    // Placement -> controls.
    void SetValues();
    // Controls -> placement; false at the first refused field, the fields
    // before it already stored.
    bool GetValues();

    ARef placement;
    double nanometresPerUnit = 1.0;

    wxRadioBox* instanceType = nullptr;
    wxCheckBox* flipX = nullptr;
    wxRadioBox* rotate = nullptr;
    wxTextCtrl *locX = nullptr, *locY = nullptr, *columns = nullptr, *rows = nullptr;
    wxTextCtrl *spaceX = nullptr, *spaceY = nullptr, *scale = nullptr;
};

class PathDialog : public wxDialog {
public:
    PathDialog(wxWindow* parent, wxWindowID id, const wxString& title, wxSize size, const wxPoint& pos);

    void SetValues();
    bool GetValues();

    int32_t halfWidth = 0;  // database units
    int32_t pathType = 0;   // 0 "Extend", 1 "Flush"
    double nanometresPerUnit = 1.0;

    wxRadioBox* type = nullptr;
    wxTextCtrl* width = nullptr;
};

class CircleDialog : public wxDialog {
public:
    CircleDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, wxSize size);

    bool GetValues();

    int32_t points = 0;
    int32_t startIndex = 0;
    int32_t endIndex = 0;
    int32_t innerRadius = 0;  // database units
    double nanometresPerUnit = 1.0;

    wxTextCtrl *pointsText = nullptr, *radiusText = nullptr, *startText = nullptr, *endText = nullptr;
};

class TextDialog : public wxDialog {
public:
    TextDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, wxSize size);

    // An empty text is a silent cancel.
    bool GetValues();

    int32_t x = 0, y = 0;  // database units
    double nanometresPerUnit = 1.0;
    std::string text;

    wxTextCtrl *textText = nullptr, *locX = nullptr, *locY = nullptr;
};

// The fill styles: code 0-8 as the style dialog and configuration files name
// them, the toolkit brush style the library stores, and the picture of the
// colour/style list.
int BrushStyleOfCode(int code);
int CodeOfBrushStyle(int style);
const char* StylePicture(int style);
