#pragma once

#include <wx/radiobox.h>
#include <wx/wx.h>

// Asks whether a layout file to open is GDSII (selection 0) or OASIS (1).
class ReadFileDialog : public wxDialog {
public:
    ReadFileDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size);

    wxRadioBox* inputType = nullptr;
};
