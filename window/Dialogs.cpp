#include "window/Dialogs.h"

namespace {

constexpr long kDialogStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;

void AddButtons(wxDialog* dialog, const wxPoint& ok, const wxPoint& cancel)
{
    new wxButton(dialog, wxID_OK, "Ok", ok);
    new wxButton(dialog, wxID_CANCEL, "Cancel", cancel);
}

}  // namespace

ReadFileDialog::ReadFileDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                               const wxSize& size)
    : wxDialog(parent, id, title, pos, size, kDialogStyle)
{
    const wxString choices[] = {"GDS", "OASIS"};
    inputType = new wxRadioBox(this, wxID_ANY, "Input Type", wxPoint(60, 20), wxDefaultSize, 2, choices, 1,
                               wxRA_SPECIFY_ROWS);
    AddButtons(this, wxPoint(40, 90), wxPoint(130, 90));
}
