/*
 * Implements the main window: an MDI parent that owns the toolbar, the accelerator table and the
 * key bindings of the library-window commands, and opens library windows. The constructor binds
 * each command id to a handler. View and edit commands, plus a few others, are handed to the
 * active library window. The opening commands ask for a path and check the directory: they refuse
 * a library that is already open and replace an existing one only after the user confirms.
 * CreateWindow then builds the child window and its canvas, runs a load step, and on success
 * SetFrame adds the menus and shows the window. The bindkeys vector is shared by InitBindkey,
 * BindCommand, AcceleratorEntries and CommandLabel, so InitBindkey must size it before any of the
 * others index it.
 */
#include "app/MyFrame.h"

#include <sys/stat.h>
#include <wx/artprov.h>
#include <wx/filename.h>
#include <wx/textdlg.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "app/Tarvex.h"
#include "canvas/PathPrompt.h"
#include "commands/CommandIds.h"
#include "commands/CommandTable.h"
#include "foundation/Error.h"
#include "foundation/Log.h"
#include "oasis/OASIS.h"
#include "window/Dialogs.h"
#include "window/MyChild.h"

using tarvex::gs_nFrames;
using tarvex::my_children;

// Kept in a variable so that the frame's close path calls whatever is stored here rather than
// std::exit directly.
ProcessEnd g_endProcess = [](int status) { std::exit(status); };

MyFrame::MyFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                 long style)
    : wxMDIParentFrame(parent, id, title, pos, size, style)
{
    wxToolBar* toolBar = CreateToolBar(wxNO_BORDER | wxTB_FLAT | wxTB_HORIZONTAL);
    // Must come before SetAccelerators, since AcceleratorEntries indexes bindkeys by command id
    // and would read past an empty vector.
    InitBindkey();
    InitToolBar(toolBar);
    SetAccelerators();
    Bind(wxEVT_MENU, &MyFrame::OnQuit, this, ID_Quit);
    Bind(wxEVT_MENU, &MyFrame::OnNewLibrary, this, ID_NewLibrary);
    Bind(wxEVT_MENU, &MyFrame::SetWorkDir, this, ID_WorkDir);
    Bind(wxEVT_MENU, &MyFrame::OnNewWindow, this, ID_LoadLibrary);
    Bind(wxEVT_MENU, &MyFrame::OnReadFile, this, ID_ReadFile);
    Bind(wxEVT_MENU, &MyFrame::OnNewWindowGds, this, ID_GdsIn);
    Bind(wxEVT_MENU, &MyFrame::OnNewWindowOasis, this, ID_OasisIn);
    Bind(wxEVT_MENU, &MyFrame::OnAbout, this, ID_About);
    // Every id from ID_FirstViewCommand to ID_LastViewCommand goes to Forward, as does the
    // ID_FirstForwarded to ID_LastForwarded range on the next line.
    Bind(wxEVT_MENU, &MyFrame::Forward, this, ID_FirstViewCommand, ID_LastViewCommand);
    Bind(wxEVT_MENU, &MyFrame::Forward, this, ID_FirstForwarded, ID_LastForwarded);
    // These four forwarded commands lie outside both ranges, so each is bound by itself.
    for (int forwarded : {int(ID_CloseChild), int(ID_DeleteCell), int(ID_RunDRC), int(ID_CompareWith)})
        Bind(wxEVT_MENU, &MyFrame::Forward, this, forwarded);
    Bind(wxEVT_SIZE, &MyFrame::OnSize, this);
    Bind(wxEVT_CLOSE_WINDOW, &MyFrame::OnClose, this);
}

MyFrame::~MyFrame()
{
    // The toolkit destroys the bars as children; the frame must not keep
    // pointing at them while it does.
    SetToolBar(nullptr);
    SetStatusBar(nullptr);
}

namespace {

// Ties one key together in three forms: the name used in labels and key names, the code stored in
// a Bindkey, and the toolkit key code used in accelerators.
struct KeyName {
    const char* name;
    int8_t code;
    int toolkit;
};
// Searched front to back by ConvertKey (name to code), ConvertKey2Code (code to toolkit code) and
// AssignBindkey (code to name); codes not listed are plain characters whose code is the character
// itself.
constexpr KeyName kKeyNames[] = {
    {"HOME", 1, WXK_HOME},    {"INS", 2, WXK_INSERT},     {"END", 3, WXK_END},     {"UP", 4, WXK_UP},
    {"DOWN", 5, WXK_DOWN},    {"LEFT", 6, WXK_LEFT},      {"RIGHT", 7, WXK_RIGHT}, {"TAB", 9, 9},
    {"PGUP", 10, WXK_PAGEUP}, {"PGDN", 11, WXK_PAGEDOWN}, {"ENTER", 13, 13},       {"ESC", 27, 27},
    {"SPACE", 32, 32},        {"DEL", 127, 127},
};

// Indexed by a Bindkey modifier masked with 3, so modifier 0 adds no prefix and modifier 1 gives
// "Ctrl-".
constexpr const char* kModifiers[] = {"", "Ctrl-", "Alt-", "Shift-"};

}  // namespace

// Resets every binding: the 100 entries all start as {0, 0} (unbound) and only the ids in defaults
// get a key, so bindings set earlier by BindCommand are lost.
void MyFrame::InitBindkey()
{
    bindkeys.assign(100, Bindkey());
    // Keys below 32 are the special codes of KeyName, e.g. {ID_ZoomOut, 0, 1} binds HOME with no
    // modifier and {ID_CreatePath, 2, 2} binds Alt-INS.
    const struct {
        int id;
        uint8_t modifier;
        int8_t key;
    } defaults[] = {
        {ID_ChangeDepth, 1, 'D'}, {ID_ChangeCellSize, 1, 'S'}, {ID_ShowTree, 1, 'T'},     {ID_OpenCell, 1, 'C'},
        {ID_OpenRoot, 2, 'C'},    {ID_InstanceInfo, 1, 'I'},   {ID_InspectLayer, 2, 'I'}, {ID_InspectNext, 2, 'N'},
        {ID_GoTo, 2, 'G'},        {ID_ShowOutlines, 1, 'O'},   {ID_ShowGrid, 1, 'G'},     {ID_ShowNames, 1, 'N'},
        {ID_ShowTexts, 2, 'T'},   {ID_AngleGrid, 1, 'A'},      {ID_RemoveRulers, 1, 'R'}, {ID_RecoverRulers, 2, 'R'},
        {ID_OtherColor, 1, 'B'},  {ID_ZoomOut, 0, 1},          {ID_ZoomOut4X, 2, 'Z'},    {ID_ZoomIn4X, 1, 'Z'},
        {ID_Redraw, 3, 'R'},      {ID_DrawOrdered, 2, '1'},    {ID_DrawAccurate, 2, 'A'}, {ID_Optimize, 2, 'O'},
        {ID_ClearMemory, 1, 32},  {ID_Escape, 0, 27},          {ID_Insert, 0, 2},         {ID_Delete, 0, 127},
        {ID_Paste, 2, 'P'},       {ID_Sizing, 2, 'S'},         {ID_MirrorX, 2, 'X'},      {ID_MirrorY, 2, 'Y'},
        {ID_Rotate, 2, '9'},      {ID_Snapping, 2, '.'},       {ID_CreatePath, 2, 2},     {ID_CreateCircle, 2, 3},
        {ID_InsertText, 2, 4},    {ID_ReplaceText, 2, 5},      {ID_CreateCell, 1, 2},     {ID_IncrementCell, 1, 4},
        {ID_InsertInst, 3, 2},    {ID_DeleteInst, 3, 127},     {ID_ReplaceInst, 3, 3},    {ID_ModifyInst, 3, 'M'},
    };
    for (const auto& d : defaults) bindkeys[size_t(d.id)] = Bindkey{d.modifier, d.key};
}

// The match is exact and case-sensitive: "ctrl" or an empty name gives 0, i.e. no modifier.
uint8_t MyFrame::ConvertMeta(std::string& name)
{
    if (name == "Ctrl") return 1;
    if (name == "Alt") return 2;
    if (name == "Shift") return 3;
    return 0;
}

// A single character is kept as is, so "d" gives lowercase 'd'; an empty name or an unknown longer
// name such as "F5" gives 0, which means unbound; "PGUP" gives 10.
int8_t MyFrame::ConvertKey(std::string& name)
{
    if (name.size() == 1) return int8_t(name[0]);
    for (const KeyName& k : kKeyNames)
        if (name == k.name) return k.code;
    return 0;
}

wxString MyFrame::BindCommand(int id, const std::string& modifier, const std::string& key, const wxString& label)
{
    // Copies are needed because ConvertMeta and ConvertKey take non-const references.
    std::string m = modifier, k = key;
    const Bindkey binding{ConvertMeta(m), ConvertKey(k)};
    // An id outside the vector is not stored, but the returned label still shows the binding; a
    // stored binding reaches the accelerators only when SetAccelerators runs again.
    if (id >= 0 && size_t(id) < bindkeys.size()) bindkeys[size_t(id)] = binding;
    return AssignBindkey(label, binding);
}

// Special codes map to toolkit keys, e.g. 4 gives WXK_UP; any other code, such as 'D' (68), is
// returned unchanged.
int MyFrame::ConvertKey2Code(char key)
{
    for (const KeyName& k : kKeyNames)
        if (key == k.code) return k.toolkit;
    return key;
}

// With no key the label is returned unchanged; otherwise e.g. label "Depth" with {1, 'D'} gives
// "Depth...Ctrl-D", and {0, 27} gives "Depth...ESC".
wxString MyFrame::AssignBindkey(const wxString& label, Bindkey key)
{
    if (key.key == 0) return label;
    wxString result = label + "..." + kModifiers[key.modifier & 3];
    for (const KeyName& k : kKeyNames)
        if (key.key == k.code) return result + k.name;
    // Going through uint8_t first keeps a negative int8_t key in the range 128-255 instead of
    // sign-extending it.
    return result + wxString(wxUniChar(unsigned(uint8_t(key.key))));
}

// Puts the fixed function-key commands first, then adds one entry per view or edit command from
// ID_FirstViewCommand through ID_ModifyInst, taking each entry's key from bindkeys.
std::vector<wxAcceleratorEntry> MyFrame::AcceleratorEntries() const
{
    std::vector<wxAcceleratorEntry> entries;
    const struct {
        int flags, key, id;
    } fixed[] = {
        {wxACCEL_NORMAL, WXK_F1, ID_About},     {wxACCEL_NORMAL, WXK_F2, ID_WorkDir},
        {wxACCEL_SHIFT, WXK_F3, ID_NewLibrary}, {wxACCEL_NORMAL, WXK_F3, ID_LoadLibrary},
        {wxACCEL_NORMAL, WXK_F4, ID_GdsIn},     {wxACCEL_SHIFT, WXK_F4, ID_OasisIn},
        {wxACCEL_CTRL, WXK_F4, ID_PolyIn},      {wxACCEL_SHIFT, WXK_F5, ID_RemovePoly},
        {wxACCEL_NORMAL, WXK_F5, ID_LayerMap},  {wxACCEL_NORMAL, WXK_F6, ID_LoadConfig},
        {wxACCEL_SHIFT, WXK_F6, ID_SaveConfig}, {wxACCEL_NORMAL, WXK_F7, ID_Extract},
        {wxACCEL_SHIFT, WXK_F7, ID_SaveDB},     {wxACCEL_NORMAL, WXK_F8, ID_SaveJPEG},
        {wxACCEL_SHIFT, WXK_F8, ID_SaveBMP},    {wxACCEL_NORMAL, WXK_F9, ID_CloseChild},
        {wxACCEL_NORMAL, WXK_F10, ID_Quit},     {wxACCEL_NORMAL, WXK_F11, ID_PageSetup},
        {wxACCEL_NORMAL, WXK_F12, ID_Print},
    };
    for (const auto& f : fixed) entries.emplace_back(f.flags, f.key, f.id);
    // Runs parallel to kModifiers: modifier 1 Ctrl, 2 Alt, 3 Shift.
    static constexpr int kFlags[4] = {wxACCEL_NORMAL, wxACCEL_CTRL, wxACCEL_ALT, wxACCEL_SHIFT};
    // Ids 5, 21, 36, 37 and 48-50 have no accelerator: their binding only
    // shows in the menu.
    for (int id = ID_FirstViewCommand; id <= ID_ModifyInst; ++id) {
        if (id == ID_ShowUnit || id == ID_Redraw || id == ID_Merge || id == ID_Subtract) continue;
        const Bindkey& b = bindkeys[size_t(id)];
        // An unbound command still gets an entry, with key code 0; the mask keeps any modifier
        // value within the four flags.
        entries.emplace_back(kFlags[b.modifier & 3], b.key ? ConvertKey2Code(char(b.key)) : 0, id);
    }
    return entries;
}

void MyFrame::SetAccelerators()
{
    const std::vector<wxAcceleratorEntry> entries = AcceleratorEntries();
    // Replaces the whole table at once, so the fixed keys and the bindings are always installed
    // together.
    SetAcceleratorTable(wxAcceleratorTable(int(entries.size()), entries.data()));
}

// Tools that need an open library start disabled; SetFrame enables kLibraryTools when the first
// library window appears. Each tip serves as both the tool label and its short help.
void MyFrame::InitToolBar(wxToolBar* toolBar)
{
    const wxSize size(16, 16);
    auto add = [&](int id, const wxArtID& art, const char* tip, bool enabled) {
        const wxBitmap bitmap = wxArtProvider::GetBitmap(art, wxART_TOOLBAR, size);
        toolBar->AddTool(id, tip, bitmap, wxNullBitmap, wxITEM_NORMAL, tip);
        toolBar->EnableTool(id, enabled);
    };
    add(ID_NewLibrary, wxART_NEW, "New Library", true);
    add(ID_LoadLibrary, wxART_FOLDER_OPEN, "Load library", true);
    add(ID_ReadFile, wxART_FILE_OPEN, "Load GDS/OASIS", true);
    add(ID_SaveDB, wxART_FILE_SAVE, "Save DB changes", false);
    add(ID_Extract, wxART_FILE_SAVE_AS, "Extract to GDS/OASIS/Text", false);
    toolBar->AddSeparator();
    add(ID_ZoomIn4X, wxART_PLUS, "Zoom in 4X", false);
    add(ID_ZoomOut4X, wxART_MINUS, "Zoom out 4X", false);
    add(ID_ZoomOut, wxART_GO_HOME, "View All", false);
    toolBar->AddSeparator();
    add(ID_Print, wxART_PRINT, "Print", false);
    toolBar->AddSeparator();
    add(ID_About, wxART_HELP, "Help", true);
    // Realize is needed before the added tools are displayed.
    toolBar->Realize();
}

// --- Menus of a library window

namespace {

// Not a command id: the fill step in SetFrame turns it into a menu separator.
constexpr int kSeparator = -1;

// The menus of a library window, as command ids; labels and help come from
// the command table.
constexpr int kFileMenu[] = {ID_WorkDir,    ID_NewLibrary, ID_LoadLibrary,       ID_GdsIn,
                             ID_OasisIn,    ID_PolyIn,     ID_CriticalityIn,     ID_CompareWith,
                             kSeparator,    ID_RemovePoly, ID_RemoveCriticality, ID_LayerMap,
                             ID_LoadConfig, ID_SaveConfig};

constexpr int kSaveMenu[] = {ID_SaveDB, ID_Extract, ID_SaveJPEG, ID_SaveBMP};

constexpr int kFileMenuEnd[] = {ID_CloseChild, kSeparator, ID_PageSetup, ID_Print, kSeparator, ID_Quit};

constexpr int kViewMenu[] = {ID_ChangeDepth, ID_ChangeCellSize, ID_ShowTree,     ID_OpenCell,      ID_OpenRoot,
                             ID_ShowUnit,    kSeparator,        ID_InstanceInfo, ID_InspectLayer,  ID_InspectNext,
                             ID_GoTo,        ID_ShowOutlines,   ID_ShowGrid,     ID_ShowNames,     ID_ShowTexts,
                             kSeparator,     ID_AngleGrid,      ID_RemoveRulers, ID_RecoverRulers, kSeparator,
                             ID_OtherColor,  ID_ZoomOut,        ID_ZoomOut4X,    ID_ZoomIn4X,      kSeparator,
                             ID_Redraw,      ID_DrawOrdered,    ID_DrawAccurate, ID_Optimize,      ID_ClearMemory,
                             kSeparator,     ID_ChangeTitle};

constexpr int kEditMenu[] = {
    ID_Escape,     ID_Insert,      ID_Delete,      ID_Paste,       ID_Sizing,    ID_MirrorX,    ID_MirrorY,
    ID_Rotate,     ID_Snapping,    ID_Merge,       ID_Subtract,    kSeparator,   ID_CreateCell, ID_IncrementCell,
    ID_InsertInst, ID_ModifyInst,  ID_ReplaceInst, ID_DeleteInst,  kSeparator,   ID_CreatePath, ID_CreateCircle,
    ID_InsertText, ID_ReplaceText, kSeparator,     ID_Recalculate, ID_ChangeUnit};

constexpr int kDrcMenu[] = {ID_RunDRC};
constexpr int kHelpMenu[] = {ID_About};

// XPM image data, used as each library window's icon in SetFrame.
const char* const kWindowIcon[] = {
    "32 32 6 1",
    "  c None",
    ". c #000000",
    "X c #1E5AA0",
    "o c #F0C020",
    "O c #C03030",
    "+ c #FFFFFF",
    "................................",
    ".++++++++++++++++++++++++++++++.",
    ".++++++++++++++++++++++++++++++.",
    ".++XXXXXXXXXXX+++OOOOOOOOOOOO++.",
    ".++XXXXXXXXXXX+++OOOOOOOOOOOO++.",
    ".++XXXXXXXXXXX+++OOOOOOOOOOOO++.",
    ".++XXXXXXXXXXX+++OOOOOOOOOOOO++.",
    ".++XXXXXXXXXXX+++OOOOOOOOOOOO++.",
    ".++XXXXXXXXXXX+++OOOOOOOOOOOO++.",
    ".++XXXXXXXXXXX+++OOOOOOOOOOOO++.",
    ".++XXXXXXXXXXX+++OOOOOOOOOOOO++.",
    ".++XXXXXXXXXXX+++OOOOOOOOOOOO++.",
    ".++XXXXXXXXXXX+++OOOOOOOOOOOO++.",
    ".++++++++++++++++++++++++++++++.",
    ".++++++++++++++++++++++++++++++.",
    ".++++++++++++++++++++++++++++++.",
    ".++XXXXXXXXXXXXXXXXXXXXXXXXXX++.",
    ".++XXXooXXooXXXXXXXXooXXXooXX++.",
    ".++XXXooXXooXXXXXXXXooXXXooXX++.",
    ".++XXXXXXXXXXXXXXXXXXXXXXXXXX++.",
    ".++++++++++++++++++++++++++++++.",
    ".++++++++++++++++++++++++++++++.",
    ".++++++++++++++++++++++++++++++.",
    ".++OOOOOOOOOOOOOOOOOOOOOOOOOO++.",
    ".++OOOOOOOOOOOOOOOOOOOOOOOOOO++.",
    ".++OOOoooOOOOOoooOOOOOoooOOOO++.",
    ".++OOOoooOOOOOoooOOOOOoooOOOO++.",
    ".++OOOoooOOOOOoooOOOOOoooOOOO++.",
    ".++OOOOOOOOOOOOOOOOOOOOOOOOOO++.",
    ".++++++++++++++++++++++++++++++.",
    ".++++++++++++++++++++++++++++++.",
    "................................",
};

// The directory part of a path (before its last "/"), "" without one.
wxString ParentOf(const wxString& path)
{
    // Only '/' counts as a separator: "/x/lib" gives "/x", but "/lib" gives "" because the slash
    // is at index 0, so ChangeDirectory leaves the working directory unchanged.
    const int slash = path.Find('/', true);
    return slash == wxNOT_FOUND ? wxString() : path.Left(size_t(slash));
}

std::string Canonical(const wxString& path)
{
    std::error_code error;
    // Resolves ".", ".." and symbolic links of the existing part of the path, so two spellings of
    // one directory compare equal; on error the raw text is compared instead.
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path.ToStdString(), error);
    return error ? path.ToStdString() : canonical.string();
}

void ChangeDirectory(const wxString& directory)
{
    // An empty directory, from a cancelled dialog or from ParentOf, leaves the working directory
    // unchanged; a failed change is not reported.
    if (!directory.empty()) wxSetWorkingDirectory(directory);
}

}  // namespace

wxString MyFrame::CommandLabel(int id, const wxString& label) const
{
    // Only view and edit ids carry a binding; higher ids such as ID_WorkDir keep their plain
    // label, and bindkeys must already be sized by InitBindkey.
    return id <= ID_LastViewCommand ? AssignBindkey(label, bindkeys[size_t(id)]) : label;
}

void MyFrame::SetFrame(wxString& title, MyChild* child, MyCanvas* canvas)
{
    // Counts the new window; the count reaching 1 is what enables the library tools below.
    ++gs_nFrames;
    child->SetIcon(wxIcon(kWindowIcon));
    auto fill = [this](wxMenu* menu, const auto& entries) {
        for (int id : entries) {
            if (id == kSeparator) {
                menu->AppendSeparator();
                continue;
            }
            // Dereferenced without a check, so every id in the menu tables must be present in the
            // command table.
            const CommandEntry& e = *CommandOf(id);
            menu->Append(id, CommandLabel(id, e.label), e.help, e.check ? wxITEM_CHECK : wxITEM_NORMAL);
        }
    };
    auto* file = new wxMenu;
    fill(file, kFileMenu);
    auto* save = new wxMenu;
    fill(save, kSaveMenu);
    // The Save submenu sits between the opening entries and the closing entries of the File menu.
    file->AppendSubMenu(save, "Save", "Save DB or image");
    fill(file, kFileMenuEnd);
    auto* view = new wxMenu;
    fill(view, kViewMenu);
    auto* edit = new wxMenu;
    fill(edit, kEditMenu);
    auto* drc = new wxMenu;
    fill(drc, kDrcMenu);
    auto* help = new wxMenu;
    fill(help, kHelpMenu);
    auto* bar = new wxMenuBar;
    bar->Append(file, "&File");
    bar->Append(view, "&View");
    bar->Append(edit, "&Edit");
    bar->Append(drc, "&DRC");
    bar->Append(help, "&Help");
    // Only this check item starts out matching the canvas; the other check items start unchecked.
    view->Check(ID_ShowTexts, canvas->showTexts);
    child->SetMenuBar(bar);
    child->canvas = canvas;
    child->SetTitle(title);
    // Runs only when the count is exactly 1, since tools enabled by an earlier window stay
    // enabled.
    if (gs_nFrames == 1)
        if (wxToolBar* tools = GetToolBar())
            for (int id : kLibraryTools) tools->EnableTool(id, true);
    child->Show(true);
}

MyChild* MyFrame::ChildOfLibrary(const wxString& directory) const
{
    // Each open window's library path is canonicalized on every call, so a lookup costs one
    // filesystem resolution per window.
    const std::string wanted = Canonical(directory);
    for (wxObject* object : my_children) {
        // Every element of my_children is taken to be a MyChild; windows without a canvas or a
        // library are skipped.
        auto* child = static_cast<MyChild*>(object);
        if (child->canvas && child->canvas->library && Canonical(child->canvas->library->path) == wanted) return child;
    }
    return nullptr;
}

bool MyFrame::RefuseOpenLibrary(const wxString& directory)
{
    MyChild* open = ChildOfLibrary(directory);
    if (!open) return false;
    // A second Library on the same files would let two windows save over
    // each other's edits.
    wxMessageBox(wxString::Format("Library %s is already open", directory), "Help", wxOK | wxICON_INFORMATION, this);
    // Restoring first brings a minimized window back before Activate gives it focus.
    if (open->IsIconized()) open->Restore();
    open->Activate();
    return true;
}

void MyFrame::CreateWindow(const wxString& title, const std::function<bool(MyCanvas*)>& load)
{
    // The current active window is minimized through its own handler, using a synthetic menu
    // event.
    if (auto* active = dynamic_cast<MyChild*>(GetActiveChild())) {
        wxCommandEvent minimize(wxEVT_MENU, ID_Minimize);
        active->OnMinimize(minimize);
    }
    auto* child = new MyChild(this, title, wxDefaultPosition, wxDefaultSize);
    int width, height;
    child->GetClientSize(&width, &height);
    child->CreateCtrls(width, height);
    // The canvas sits to the right of the tree control, starting at x = treeWidth.
    auto* canvas = new MyCanvas(child, wxPoint(child->treeWidth, 0), wxSize(width, height));
    child->canvas = canvas;
    canvas->selectedLayerRow = [child] { return child->FirstSelectedDefinition(); };
    // The canvas is attached to the child before load runs, so load can fill it in place.
    if (!load(canvas)) {
        // The half-built window goes; it never counted as open.
        child->canvas = nullptr;
        // The canvas is detached and destroyed before the child, and SetFrame never runs, so the
        // failed window is not counted.
        canvas->Destroy();
        child->Destroy();
        return;
    }
    // The unit counts come from the client size; for example, if the unit were 20, a width of 1000
    // would give 51 units.
    canvas->SetScrollbars(ViewState::kScrollUnit, ViewState::kScrollUnit, width / ViewState::kScrollUnit + 1,
                          height / ViewState::kScrollUnit + 1, 0, 0);
    // A copy is needed because SetFrame takes a non-const reference.
    wxString caption = title;
    SetFrame(caption, child, canvas);
    child->ColourStyle();
    child->HierarchyTree();
}

void MyFrame::CreateNewWindow(wxString& path, int newLibrary)
{
    if (!newLibrary) {
        // The lambdas capture the path by reference; this works because CreateWindow calls load
        // before it returns.
        CreateWindow(path, [&](MyCanvas* canvas) { return canvas->LoadLibrary(path); });
        return;
    }
    CreateWindow(path, [&](MyCanvas* canvas) {
        const wxString name = wxGetTextFromUser("Enter new cell name", "New Top Cell", "TOP", this);
        // An empty or cancelled name makes load fail, so no window is created.
        if (name.empty()) return false;
        auto* library = new Library(path.ToStdString(), 0);
        canvas->library = library;
        const int id = library->CreateCell(name.utf8_str().data());
        // The single new cell becomes the only root, and the cell and all three library flags are
        // marked modified, so everything counts as changed for a later save.
        library->cells[size_t(id)]->flags |= Cell::kModified;
        library->roots.assign(1, id);
        library->flags |= Library::kCellDataModified | Library::kInfoModified | Library::kNamesModified;
        canvas->SetUnits();
        canvas->SetWholeArea(id);
        // One level past the deepest level, so the whole hierarchy is drawn.
        canvas->displayDepth = library->maximumLevel + 1;
        // Ensures at least 100 map records; a longer list is never shrunk.
        if (library->mapRecords.size() < 100) library->mapRecords.resize(100);
        return true;
    });
}

void MyFrame::CreateNewWindowGds(wxString& file, wxString& directory)
{
    CreateWindow(directory, [&](MyCanvas* canvas) { return canvas->LoadGds(file, directory); });
}

void MyFrame::CreateNewWindowOasis(wxString& file, wxString& directory)
{
    CreateWindow(directory, [&](MyCanvas* canvas) { return canvas->LoadOasis(file, directory); });
}

void MyFrame::CreateNewWindowCell(wxString& title, Library* library, wxArrayString*, int cellId)
{
    // No loading happens here: the new canvas points at the caller's Library, so both windows
    // share it.
    CreateWindow(title, [&](MyCanvas* canvas) {
        canvas->library = library;
        canvas->SetUnits();
        canvas->SetWholeArea(cellId);
        canvas->displayDepth = library->maximumLevel + 1;
        return true;
    });
}

// --- Opening commands

void MyFrame::SetWorkDir(wxCommandEvent&)
{
    PathQuestion question;
    question.kind = PathQuestion::Directory;
    question.message = "Provide working directory for libraries";
    question.start = wxGetCwd();
    // A cancelled dialog returns an empty path, which ChangeDirectory ignores.
    ChangeDirectory(AskPath(this, question));
}

void MyFrame::OnNewLibrary(wxCommandEvent&)
{
    PathQuestion question;
    question.kind = PathQuestion::Directory;
    question.message = "New library dir name";
    question.start = wxGetCwd();
    question.size = wxSize(450, 550);
    question.canCreate = true;
    wxString path = AskPath(this, question);
    // PrepareLibraryDirectory ends the command if this library is open or the user declines to
    // replace an existing one; otherwise it creates the directory when missing.
    if (path.empty() || !PrepareLibraryDirectory(path)) return;
    ChangeDirectory(ParentOf(path));
    Log("Library %s is opened\n", path.utf8_str().data());
    // Passing true selects the new-library branch of CreateNewWindow.
    CreateNewWindow(path, true);
}

void MyFrame::OnNewWindow(wxCommandEvent&)
{
    PathQuestion question;
    question.kind = PathQuestion::Directory;
    question.message = "Provide library directory name";
    question.start = wxGetCwd();
    wxString path = AskPath(this, question);
    if (!path.empty()) LoadLibrary(path);
}

void MyFrame::LoadLibrary(wxString& path)
{
    // Checked first, so an already open library only brings its window forward and the working
    // directory stays as it was.
    if (RefuseOpenLibrary(path)) return;
    ChangeDirectory(ParentOf(path));
    Log("Library %s is loaded\n", path.utf8_str().data());
    CreateNewWindow(path, false);
}

void MyFrame::OpenNamed(const wxString& name)
{
    // A relative name is made absolute against the current working directory.
    wxFileName named(name);
    named.MakeAbsolute();
    wxString path = named.GetFullPath();
    while (path.length() > 1 && path.EndsWith("/")) path.RemoveLast();
    if (wxDirExists(path)) {
        LoadLibrary(path);
        return;
    }
    if (!wxFileExists(path)) {
        Log("File %s does not exist\n", path.utf8_str().data());
        SetStatusText(wxString::Format("File %s does not exist", path), 0);
        return;
    }
    wxString directory;
    // The library directory is settled before the format is chosen; a cancel or refusal there ends
    // the open.
    if (!ConversionDirectory(path, directory)) return;
    // The format is decided from the file's content, and anything not recognized as OASIS is read
    // as GDSII.
    if (OASIS::IsOasis(path.ToStdString()))
        CreateNewWindowOasis(path, directory);
    else
        CreateNewWindowGds(path, directory);
}

void MyFrame::OnReadFile(wxCommandEvent& event)
{
    ReadFileDialog dialog(this, -1, "Select Input Type", wxDefaultPosition, wxSize(250, 170));
    if (dialog.ShowModal() != wxID_OK) return;
    // Selection 0 means GDS; any other selection means OASIS. The same event is passed on to that
    // handler.
    if (dialog.inputType->GetSelection() == 0)
        OnNewWindowGds(event);
    else
        OnNewWindowOasis(event);
}

bool MyFrame::ChooseConversion(const wxString& message, const wxString& wildcard, wxString& file, wxString& directory)
{
    PathQuestion question;
    question.message = message;
    question.start = wxGetCwd();
    question.wildcard = wildcard;
    file = AskPath(this, question);
    // An empty file means the dialog was cancelled, so no directory is asked for.
    return !file.empty() && ConversionDirectory(file, directory);
}

bool MyFrame::ConversionDirectory(const wxString& file, wxString& directory)
{
    // The automatic library directory is placed in the current working directory under the name
    // LibraryDirectoryFor gives.
    directory = wxGetCwd() + "/" + LibraryDirectoryFor(file.ToStdString());
    // If that name already exists, the user is asked for another directory, starting at it; they
    // may still pick the same one, and PrepareLibraryDirectory then asks before replacing it.
    if (wxFileName::Exists(directory)) {
        PathQuestion other;
        other.kind = PathQuestion::Directory;
        other.message = "Automatic lib directory exists. Provide library directory name for " + file;
        other.start = directory;
        other.size = wxSize(450, 550);
        other.canCreate = true;
        directory = AskPath(this, other);
        if (directory.empty()) return false;
    }
    return PrepareLibraryDirectory(directory);
}

bool MyFrame::PrepareLibraryDirectory(const wxString& directory)
{
    // This runs before any file is touched, so an open library is never removed.
    if (RefuseOpenLibrary(directory)) return false;
    if (!LibraryFilesIn(directory.ToStdString()).empty()) {
        // A new library over an old one would mix their data files and
        // replace its summary files: the old library would be lost unasked.
        const int answer =
            wxMessageBox(wxString::Format("Directory %s already holds a library. Replace it?", directory),
                         "Please confirm", wxYES_NO | wxICON_QUESTION, this);
        if (answer != wxYES) return false;
        try {
            RemoveLibraryFiles(directory.ToStdString());
        } catch (const Error& e) {
            // If removal fails, the error text is shown in the first status field and the command
            // ends.
            SetStatusText(ErrorText(e), 0);
            return false;
        }
    } else if (!wxFileName::Exists(directory)) {
        // The 0777 mode is reduced by the process umask.
        mkdir(directory.ToStdString().c_str(), 0777);
    }
    return true;
}

void MyFrame::OnNewWindowGds(wxCommandEvent&)
{
    wxString file, directory;
    if (!ChooseConversion("Open a GDS file", "GDS Files(*.gds)|*.gds|GDS gzip(*.gds.gz)|*.gds.gz|All files(*.*)|*.*",
                          file, directory))
        return;
    CreateNewWindowGds(file, directory);
}

void MyFrame::OnNewWindowOasis(wxCommandEvent&)
{
    wxString file, directory;
    if (!ChooseConversion("Open a OASIS file", "OASIS Files(*.oas)|*.oas|All files(*.*)|*.*", file, directory)) return;
    CreateNewWindowOasis(file, directory);
}

// --- Other handlers

void MyFrame::Forward(wxCommandEvent& event)
{
    // ProcessWindowEventLocally keeps the event inside the child's own handlers, so it does not
    // climb back to the frame and reach Forward again; with no active child the command is
    // dropped.
    if (wxMDIChildFrame* child = GetActiveChild()) child->ProcessWindowEventLocally(event);
}

void MyFrame::OnSize(wxSizeEvent&)
{
    int width, height;
    GetClientSize(&width, &height);
    // The MDI client window is resized to fill the frame's whole client area, starting at the
    // origin.
    if (wxWindow* client = GetClientWindow()) client->SetSize(0, 0, width, height);
}

void MyFrame::OnAbout(wxCommandEvent&)
{
    wxMessageBox(wxString::Format("Viewer and editor of very large IC mask layouts\nVersion\t%s\nBuild\t%s\n",
                                  kProductVersion, kBuildDate),
                 "Tarvex64", wxOK, this);
}

bool MyFrame::SaveBeforeExit(bool canVeto)
{
    // Several windows can share one Library (see CreateNewWindowCell), so the set makes sure each
    // library is asked about only once.
    std::set<const Library*> asked;
    for (wxObject* object : my_children) {
        auto* child = static_cast<MyChild*>(object);
        const Library* library = child->canvas ? child->canvas->library : nullptr;
        if (!library || !(library->flags & Library::kUnsavedMarks) || !asked.insert(library).second) continue;
        long style = wxYES_NO | wxICON_QUESTION;
        // Cancel is offered only when the close can be vetoed.
        if (canVeto) style |= wxCANCEL;
        const int answer =
            wxMessageBox(wxString::Format("Save changes to library %s?", library->path), "Save DB", style, this);
        if (answer == wxCANCEL) return false;
        // A failed save stops the exit only when vetoing is possible; otherwise the loop moves on
        // to the next library. Answering No skips that library without saving.
        if (answer == wxYES && !child->SaveDB() && canVeto) return false;
    }
    return true;
}

void MyFrame::OnQuit(wxCommandEvent&)
{
    // Close(false) sends a close event that can be vetoed, so OnClose may still cancel the quit.
    Close(false);
}

void MyFrame::OnClose(wxCloseEvent& event)
{
    // The confirmation is asked only with more than 3 windows open, e.g. 4, and only when the
    // close can be vetoed.
    if (event.CanVeto() && gs_nFrames > 3) {
        const int answer = wxMessageBox(wxString::Format("%d windows still open, close anyhow?", gs_nFrames),
                                        "Please confirm", wxICON_QUESTION | wxYES_NO, this);
        if (answer != wxYES) {
            event.Veto();
            return;
        }
    }
    if (!SaveBeforeExit(event.CanVeto())) {
        event.Veto();
        return;
    }
    // The process ends here: library windows are not closed and the
    // application's exit hook does not run.
    g_endProcess(0);
}
