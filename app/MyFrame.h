#pragma once

#include <wx/mdi.h>
#include <wx/wx.h>

#include <cstdint>
#include <string>
#include <vector>

// Ends the process. The main frame's close goes through it so that tests can
// watch the exit instead of dying.
using ProcessEnd = void (*)(int status);
extern ProcessEnd g_endProcess;

// One key binding: modifier 0 none, 1 Ctrl, 2 Alt, 3 Shift; key a character
// or one of the special key codes (HOME 1, INS 2, END 3, UP 4, DOWN 5,
// LEFT 6, RIGHT 7, TAB 9, PGUP 10, PGDN 11, ENTER 13, ESC 27, SPACE 32,
// DEL 127); key 0 is no binding.
struct Bindkey {
    uint8_t modifier = 0;
    int8_t key = 0;
};

// The main window: an MDI parent whose children are library windows. It
// owns the toolbar, the key bindings of commands 0-50 and the accelerators.
class MyFrame : public wxMDIParentFrame {
public:
    MyFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
            long style);

    // The default bindings, 100 entries indexed by command id.
    void InitBindkey();
    // The modifier code of a modifier name ("Ctrl", "Alt", "Shift"; else 0).
    static uint8_t ConvertMeta(std::string& name);
    // A one-character name gives that character (the name is cut to it);
    // otherwise the code of a key name, 0 for an unknown one.
    static int8_t ConvertKey(std::string& name);
    // The toolkit key code of a key code.
    static int ConvertKey2Code(char key);
    // The menu label with its binding: "label...Ctrl-D".
    static wxString AssignBindkey(const wxString& label, Bindkey key);
    // The 63 entries SetAccelerators installs.
    std::vector<wxAcceleratorEntry> AcceleratorEntries() const;
    void SetAccelerators();
    void InitToolBar(wxToolBar* toolBar);

    void OnQuit(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

    std::vector<Bindkey> bindkeys;
    wxColour background{200, 200, 200};
    wxColour instanceHighlight{255, 255, 0};
    wxColour geometryHighlight{255, 255, 255};
};
