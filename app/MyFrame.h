#pragma once

#include <wx/mdi.h>
#include <wx/wx.h>

// Ends the process. The main frame's close goes through it so that tests can
// watch the exit instead of dying.
using ProcessEnd = void (*)(int status);
extern ProcessEnd g_endProcess;

// The main window: an MDI parent whose children are library windows.
class MyFrame : public wxMDIParentFrame {
public:
    MyFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
            long style);

    void OnQuit(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
};
