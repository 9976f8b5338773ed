#pragma once

#include <wx/mdi.h>
#include <wx/wx.h>

#include <cstdint>
#include <string>
#include <vector>

#include "canvas/MyCanvas.h"
#include "window/MyChild.h"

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
class MyChild;
class Library;

class MyFrame : public wxMDIParentFrame, public DisplayColours, public LibraryWindowHost {
public:
    MyFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size, long style);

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

    ~MyFrame() override;

    // --- Opening commands
    void SetWorkDir(wxCommandEvent& event);
    void OnNewLibrary(wxCommandEvent& event);
    void OnNewWindow(wxCommandEvent& event);
    void OnReadFile(wxCommandEvent& event);
    void OnNewWindowGds(wxCommandEvent& event);
    void OnNewWindowOasis(wxCommandEvent& event);
    // The program's argument: a library directory is loaded as File > Load
    // does, a layout file (GDSII, plain or gzip, or OASIS by its content)
    // converted and opened as File > GDSIn / OASISIn do.
    void OpenNamed(const wxString& name);

    // --- Window creation; each ends without a window when loading fails.
    void CreateNewWindow(wxString& path, int newLibrary);
    void CreateNewWindowGds(wxString& file, wxString& directory);
    void CreateNewWindowOasis(wxString& file, wxString& directory);
    void CreateNewWindowCell(wxString& title, Library* library, wxArrayString* path, int cellId) override;
    DisplayColours& Colours() override { return *this; }
    wxString BindCommand(int id, const std::string& modifier, const std::string& key, const wxString& label) override;
    void RebuildAccelerators() override { SetAccelerators(); }
    // Completes a library window: count, icon, menus, tools, shown.
    void SetFrame(wxString& title, MyChild* child, MyCanvas* canvas);
    // The label of a view or edit command with its current binding.
    wxString CommandLabel(int id, const wxString& label) const;

    // The window showing the library in that directory, if one is open.
    MyChild* ChildOfLibrary(const wxString& directory) const;

    void OnQuit(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnAbout(wxCommandEvent& event);
    // Hands a library window's command to the active one; nothing without.
    void Forward(wxCommandEvent& event);

    std::vector<Bindkey> bindkeys;

private:
    // The common steps of the three creations; load fills the canvas with
    // its library and returns false when that failed.
    void CreateWindow(const wxString& title, const std::function<bool(MyCanvas*)>& load);
    // Asks for the layout file and the library directory of a conversion;
    // false when the command ends there.
    bool ChooseConversion(const wxString& message, const wxString& wildcard, wxString& file, wxString& directory);
    // The library directory of a conversion of file: the automatic one in
    // the working directory, or the one the user gives when that exists.
    bool ConversionDirectory(const wxString& file, wxString& directory);
    // Loads the library directory into a new window (File > Load).
    void LoadLibrary(wxString& path);
    // Readies the directory a new library goes into: refused when its
    // library is open, replaced only after the user confirms, created when
    // missing. False when the command ends there.
    bool PrepareLibraryDirectory(const wxString& directory);
    // Refuses a directory whose library is already open and brings its
    // window forward; true when refused.
    bool RefuseOpenLibrary(const wxString& directory);
    // Asks, once per library, to save the libraries with changes only in
    // memory; false when the close is cancelled or a save failed.
    bool SaveBeforeExit(bool canVeto);
};
