#include "app/MyFrame.h"

#include <cstdlib>

#include "app/CommandIds.h"
#include "app/Tarvex.h"

using tarvex::gs_nFrames;

ProcessEnd g_endProcess = [](int status) { std::exit(status); };

MyFrame::MyFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                 long style)
    : wxMDIParentFrame(parent, id, title, pos, size, style)
{
    Bind(wxEVT_MENU, &MyFrame::OnQuit, this, ID_Quit);
    Bind(wxEVT_CLOSE_WINDOW, &MyFrame::OnClose, this);
}

void MyFrame::OnQuit(wxCommandEvent&) { Close(false); }

void MyFrame::OnClose(wxCloseEvent& event)
{
    if (event.CanVeto() && gs_nFrames > 3) {
        const int answer = wxMessageBox(wxString::Format("%d windows still open, close anyhow?", gs_nFrames),
                                        "Please confirm", wxICON_QUESTION | wxYES_NO, this);
        if (answer != wxYES) {
            event.Veto();
            return;
        }
    }
    // The process ends here: library windows are not closed and the
    // application's exit hook does not run.
    g_endProcess(0);
}
