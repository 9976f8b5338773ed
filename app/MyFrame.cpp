#include "app/MyFrame.h"

#include <wx/artprov.h>

#include <cstdlib>

#include "app/CommandIds.h"
#include "app/Tarvex.h"

using tarvex::gs_nFrames;

ProcessEnd g_endProcess = [](int status) { std::exit(status); };

MyFrame::MyFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                 long style)
    : wxMDIParentFrame(parent, id, title, pos, size, style)
{
    wxToolBar* toolBar = CreateToolBar(wxNO_BORDER | wxTB_FLAT | wxTB_HORIZONTAL);
    InitBindkey();
    InitToolBar(toolBar);
    SetAccelerators();
    Bind(wxEVT_MENU, &MyFrame::OnQuit, this, ID_Quit);
    Bind(wxEVT_CLOSE_WINDOW, &MyFrame::OnClose, this);
}

namespace {

struct KeyName {
    const char* name;
    int8_t code;
    int toolkit;
};
constexpr KeyName kKeyNames[] = {
    {"HOME", 1, WXK_HOME},  {"INS", 2, WXK_INSERT},    {"END", 3, WXK_END},        {"UP", 4, WXK_UP},
    {"DOWN", 5, WXK_DOWN},  {"LEFT", 6, WXK_LEFT},     {"RIGHT", 7, WXK_RIGHT},    {"TAB", 9, 9},
    {"PGUP", 10, WXK_PAGEUP}, {"PGDN", 11, WXK_PAGEDOWN}, {"ENTER", 13, 13},      {"ESC", 27, 27},
    {"SPACE", 32, 32},      {"DEL", 127, 127},
};

constexpr const char* kModifiers[] = {"", "Ctrl-", "Alt-", "Shift-"};

}  // namespace

void MyFrame::InitBindkey()
{
    bindkeys.assign(100, Bindkey());
    const struct {
        int id;
        uint8_t modifier;
        int8_t key;
    } defaults[] = {
        {0, 1, 'D'},  {1, 1, 'S'},  {2, 1, 'T'},  {3, 1, 'C'},  {4, 2, 'C'},  {6, 1, 'I'},  {7, 2, 'I'},
        {8, 2, 'N'},  {9, 2, 'G'},  {10, 1, 'O'}, {11, 1, 'G'}, {12, 1, 'N'}, {13, 2, 'T'}, {14, 1, 'A'},
        {15, 1, 'R'}, {16, 2, 'R'}, {17, 1, 'B'}, {18, 0, 1},   {19, 2, 'Z'}, {20, 1, 'Z'}, {21, 3, 'R'},
        {22, 2, '1'}, {23, 2, 'A'}, {24, 2, 'O'}, {25, 1, 32},  {27, 0, 27},  {28, 0, 2},   {29, 0, 127},
        {30, 2, 'P'}, {31, 2, 'S'}, {32, 2, 'X'}, {33, 2, 'Y'}, {34, 2, '9'}, {35, 2, '.'}, {38, 2, 2},
        {39, 2, 3},   {40, 2, 4},   {41, 2, 5},   {42, 1, 2},   {43, 1, 4},   {44, 3, 2},   {45, 3, 127},
        {46, 3, 3},   {47, 3, 'M'},
    };
    for (const auto& d : defaults) bindkeys[size_t(d.id)] = Bindkey{d.modifier, d.key};
}

uint8_t MyFrame::ConvertMeta(std::string& name)
{
    if (name == "Ctrl") return 1;
    if (name == "Alt") return 2;
    if (name == "Shift") return 3;
    return 0;
}

int8_t MyFrame::ConvertKey(std::string& name)
{
    if (name.size() == 1) return int8_t(name[0]);
    for (const KeyName& k : kKeyNames)
        if (name == k.name) return k.code;
    return 0;
}

int MyFrame::ConvertKey2Code(char key)
{
    for (const KeyName& k : kKeyNames)
        if (key == k.code) return k.toolkit;
    return key;
}

wxString MyFrame::AssignBindkey(const wxString& label, Bindkey key)
{
    if (key.key == 0) return label;
    wxString result = label + "..." + kModifiers[key.modifier & 3];
    for (const KeyName& k : kKeyNames)
        if (key.key == k.code) return result + k.name;
    return result + wxString(wxUniChar(unsigned(uint8_t(key.key))));
}

std::vector<wxAcceleratorEntry> MyFrame::AcceleratorEntries() const
{
    std::vector<wxAcceleratorEntry> entries;
    const struct {
        int flags, key, id;
    } fixed[] = {
        {wxACCEL_NORMAL, WXK_F1, 124}, {wxACCEL_NORMAL, WXK_F2, 102}, {wxACCEL_SHIFT, WXK_F3, 101},
        {wxACCEL_NORMAL, WXK_F3, 103}, {wxACCEL_NORMAL, WXK_F4, 105}, {wxACCEL_SHIFT, WXK_F4, 106},
        {wxACCEL_CTRL, WXK_F4, 107},   {wxACCEL_SHIFT, WXK_F5, 108},  {wxACCEL_NORMAL, WXK_F5, 111},
        {wxACCEL_NORMAL, WXK_F6, 112}, {wxACCEL_SHIFT, WXK_F6, 113},  {wxACCEL_NORMAL, WXK_F7, 115},
        {wxACCEL_SHIFT, WXK_F7, 114},  {wxACCEL_NORMAL, WXK_F8, 116}, {wxACCEL_SHIFT, WXK_F8, 117},
        {wxACCEL_NORMAL, WXK_F9, 123}, {wxACCEL_NORMAL, WXK_F10, 100}, {wxACCEL_NORMAL, WXK_F11, 119},
        {wxACCEL_NORMAL, WXK_F12, 118},
    };
    for (const auto& f : fixed) entries.emplace_back(f.flags, f.key, f.id);
    static constexpr int kFlags[4] = {wxACCEL_NORMAL, wxACCEL_CTRL, wxACCEL_ALT, wxACCEL_SHIFT};
    // Ids 5, 21, 36, 37 and 48-50 have no accelerator: their binding only
    // shows in the menu.
    for (int id = 0; id <= 47; ++id) {
        if (id == 5 || id == 21 || id == 36 || id == 37) continue;
        const Bindkey& b = bindkeys[size_t(id)];
        entries.emplace_back(kFlags[b.modifier & 3], b.key ? ConvertKey2Code(char(b.key)) : 0, id);
    }
    return entries;
}

void MyFrame::SetAccelerators()
{
    const std::vector<wxAcceleratorEntry> entries = AcceleratorEntries();
    SetAcceleratorTable(wxAcceleratorTable(int(entries.size()), entries.data()));
}

void MyFrame::InitToolBar(wxToolBar* toolBar)
{
    const wxSize size(16, 16);
    auto add = [&](int id, const wxArtID& art, const char* tip, bool enabled) {
        const wxBitmap bitmap = wxArtProvider::GetBitmap(art, wxART_TOOLBAR, size);
        toolBar->AddTool(id, tip, bitmap, wxNullBitmap, wxITEM_NORMAL, tip);
        toolBar->EnableTool(id, enabled);
    };
    add(101, wxART_NEW, "New Library", true);
    add(103, wxART_FOLDER_OPEN, "Load library", true);
    add(104, wxART_FILE_OPEN, "Load GDS/OASIS", true);
    add(114, wxART_FILE_SAVE, "Save DB changes", false);
    add(115, wxART_FILE_SAVE_AS, "Extract to GDS/OASIS/Text", false);
    toolBar->AddSeparator();
    add(20, wxART_PLUS, "Zoom in 4X", false);
    add(19, wxART_MINUS, "Zoom out 4X", false);
    add(18, wxART_GO_HOME, "View All", false);
    toolBar->AddSeparator();
    add(118, wxART_PRINT, "Print", false);
    toolBar->AddSeparator();
    add(124, wxART_HELP, "Help", true);
    toolBar->Realize();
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
