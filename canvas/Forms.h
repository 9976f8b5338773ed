#pragma once

#include <wx/radiobox.h>
#include <wx/wx.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "db/Instance.h"

// The parameter forms the canvas opens itself, and the pieces every form of
// the program is built from: fixed pixel layouts, "Ok" (wxID_OK) and
// "Cancel" (wxID_CANCEL); a field that is refused shows its message under
// the caption "Wrong Input" and the reading stops.
namespace Form {

constexpr long kDialogStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;

void AddButtons(wxDialog* dialog, const wxPoint& ok, const wxPoint& cancel);
wxRadioBox* AddRadio(wxDialog* dialog, const wxString& label, const wxPoint& pos,
                     std::initializer_list<wxString> choices);
// A label and its entry; the entry is returned.
wxTextCtrl* AddEntry(wxDialog* dialog, const wxString& label, const wxPoint& labelPos, const wxPoint& entryPos,
                     const wxSize& size = wxSize(60, 20), const wxString& initial = wxString());
bool Refuse(const wxString& message);
std::string TextOf(const wxTextCtrl* entry);
// One integer that fits 32 bits.
bool ReadInt32(const wxTextCtrl* entry, int32_t& value);
// A length in integer nanometres as database units, truncated toward zero;
// refused when the units leave 32 bits, so that no typed length is stored as
// another coordinate.
bool ReadLength(const wxTextCtrl* entry, double nanometresPerUnit, int32_t& value);
wxString ShowLength(int32_t value, double nanometresPerUnit);

}  // namespace Form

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
