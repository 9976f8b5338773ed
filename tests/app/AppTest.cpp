// The program's start-up and main frame, in a real window under Xvfb, and the
// real executable started as a user would start it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/wx.h>

#include <filesystem>
#include <memory>
#include <string>

#include "GuiTestSupport.h"
#include "app/MyFrame.h"
#include "app/Tarvex.h"
#include "commands/CommandIds.h"
#include "gds/GdsBytes.h"
#include "support/TestSupport.h"

// Defines the application factory without a main, so the test runner's main starts instead and
// EnsureStarted brings the application up.
wxIMPLEMENT_APP_NO_MAIN(Tarvex);

using namespace tarvex;

namespace {

// The exact text start-up must leave in the log and echo to standard output.
const char* const kBanner =
    "** Product   :\tTarvex\n"
    "** Version   :\t1.2.4 x64\n"
    "** Build Date:\tSept 21, 2007\n"
    "\n";

int g_endedWith = -1;
int g_endCalls = 0;

}  // namespace

// Key names, modifiers and menu labels, one table.
TEST(Frame, KeyBindings)
{
    // One row per binding: the meta and key names, their internal modifier and key codes, the
    // toolkit key code, and the menu label with the shortcut appended.
    const struct {
        const char* meta;
        const char* key;
        uint8_t modifier;
        int8_t code;
        int toolkit;
        const char* label;
    } cases[] = {
        {"Ctrl", "D", 1, 'D', 'D', "Change &Depth...Ctrl-D"},
        {"Alt", "HOME", 2, 1, WXK_HOME, "Change &Depth...Alt-HOME"},
        {"Shift", "PGDN", 3, 11, WXK_PAGEDOWN, "Change &Depth...Shift-PGDN"},
        {"Ctrl", "SPACE", 1, 32, 32, "Change &Depth...Ctrl-SPACE"},
        {"Meta", "DEL", 0, 127, 127, "Change &Depth...DEL"},
        {"Alt", ".", 2, '.', '.', "Change &Depth...Alt-."},
        {"Ctrl", "NOSUCH", 1, 0, 0, "Change &Depth"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        std::string meta = c.meta, key = c.key;
        EXPECT_EQ(MyFrame::ConvertMeta(meta), c.modifier);
        EXPECT_EQ(MyFrame::ConvertKey(key), c.code);
        // Maps the internal key code to the toolkit's. For example, HOME is 1 internally and
        // becomes WXK_HOME.
        EXPECT_EQ(MyFrame::ConvertKey2Code(char(c.code)), c.toolkit);
        EXPECT_EQ(MyFrame::AssignBindkey("Change &Depth", Bindkey{c.modifier, c.code}), c.label);
    }
}

// 63 accelerators from the function keys and the bindings; none for Redraw
// (21) even when it is bound; the tools of a library window start disabled.
TEST(Frame, AcceleratorsAndToolbar)
{
    EnsureStarted();
    MyFrame* frame = g_frame;
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->bindkeys.size(), 100u);
    // Modifier 3 is Shift in the table above, and slot 21 is ID_Redraw's. The label shows the
    // shortcut even though Redraw never gets an accelerator.
    frame->bindkeys[ID_Redraw] = Bindkey{3, 'R'};
    EXPECT_EQ(MyFrame::AssignBindkey("&Redraw", frame->bindkeys[21]), "&Redraw...Shift-R");
    const auto entries = frame->AcceleratorEntries();
    EXPECT_EQ(entries.size(), 63u);
    int changeDepth = 0, help = 0;
    for (const wxAcceleratorEntry& e : entries) {
        EXPECT_NE(e.GetCommand(), ID_Redraw);
        // Each count grows only for an exact match of flags and key, so a count of 1 means the
        // entry is there just once.
        if (e.GetCommand() == ID_ChangeDepth) changeDepth += e.GetFlags() == wxACCEL_CTRL && e.GetKeyCode() == 'D';
        if (e.GetCommand() == ID_About) help += e.GetFlags() == wxACCEL_NORMAL && e.GetKeyCode() == WXK_F1;
    }
    EXPECT_EQ(changeDepth, 1);
    EXPECT_EQ(help, 1);
    wxToolBar* tools = frame->GetToolBar();
    ASSERT_NE(tools, nullptr);
    for (int id : {ID_NewLibrary, ID_LoadLibrary, ID_ReadFile, ID_About}) EXPECT_TRUE(tools->GetToolEnabled(id)) << id;
    // Library tools stay disabled until a library window exists.
    for (int id : kLibraryTools) EXPECT_FALSE(tools->GetToolEnabled(id)) << id;
    EXPECT_EQ(tools->GetToolShortHelp(ID_ReadFile), "Load GDS/OASIS");
    frame->InitBindkey();
}

TEST(Startup, BannerMenusAndStatusBar)
{
    EnsureStarted();
    // Equality means start-up wrote the banner and nothing after it.
    EXPECT_EQ(ReadWholeFile(WorkDir().File("tarvex.log")), kBanner);

    ASSERT_NE(g_frame, nullptr);
    EXPECT_EQ(wxTheApp->GetTopWindow(), g_frame);
    EXPECT_EQ(g_frame->GetTitle(), "Tarvex");
    EXPECT_TRUE(g_frame->IsShown());
    EXPECT_TRUE(g_frame->IsMaximized());
    EXPECT_TRUE(g_frame->GetIcon().IsOk());
    EXPECT_EQ(gs_nFrames, 0);

    wxMenuBar* bar = g_frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->GetMenuCount(), 2u);
    EXPECT_EQ(bar->GetMenuLabel(0), "&File");
    EXPECT_EQ(bar->GetMenuLabel(1), "&Help");
    const struct {
        int id;
        const char* label;
        const char* help;
        int menu;
        int position;
    } items[] = {
        {ID_WorkDir, "Working Dir\tF2", "Set working directory", 0, 0},
        {ID_NewLibrary, "New\tShift-F3", "New Library", 0, 1},
        {ID_LoadLibrary, "Load\tF3", "Load Library", 0, 2},
        {ID_GdsIn, "GDSIn\tF4", "Load GDS", 0, 3},
        {ID_OasisIn, "OASISIn\tShift-F4", "Load OASIS", 0, 4},
        {ID_Quit, "Exit\tF10", "Quit the program", 0, 5},
        {ID_About, "About\tF1", "", 1, 0},
    };
    EXPECT_EQ(bar->GetMenu(0)->GetMenuItemCount(), 6u);
    EXPECT_EQ(bar->GetMenu(1)->GetMenuItemCount(), 1u);
    for (const auto& item : items) {
        SCOPED_TRACE(item.label);
        const wxMenuItem* found = bar->GetMenu(size_t(item.menu))->FindItemByPosition(size_t(item.position));
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->GetId(), item.id);
        EXPECT_EQ(found->GetItemLabel(), item.label);
        EXPECT_EQ(found->GetHelp(), item.help);
    }
    // GetAccel returns a new entry that the caller must delete, so the unique_ptr owns it.
    const std::unique_ptr<wxAcceleratorEntry> shiftF3(bar->FindItem(ID_NewLibrary)->GetAccel());
    ASSERT_TRUE(shiftF3);
    EXPECT_EQ(shiftF3->GetFlags(), wxACCEL_SHIFT);
    EXPECT_EQ(shiftF3->GetKeyCode(), WXK_F3);

    ASSERT_NE(g_frame->GetStatusBar(), nullptr);
    EXPECT_EQ(g_frame->GetStatusBar()->GetFieldsCount(), 2);
    EXPECT_EQ(g_frame->GetStatusBar()->GetStatusText(0), "Ready");

    const wxImageHandler* jpeg = wxImage::FindHandler(wxBITMAP_TYPE_JPEG);
    ASSERT_NE(jpeg, nullptr);
    EXPECT_EQ(jpeg->GetName(), "JPEG file");
    EXPECT_EQ(jpeg->GetExtension(), "jpg");
    EXPECT_EQ(jpeg->GetMimeType(), "image/jpeg");
    ASSERT_NE(g_printData, nullptr);
    EXPECT_EQ(g_printData->GetPaperId(), wxPAPER_LETTER);
    EXPECT_NE(g_pageSetupData, nullptr);
}

TEST(Startup, ExitEndsTheProcessWithStatusZero)
{
    EnsureStarted();
    const ProcessEnd realEnd = g_endProcess;
    g_endProcess = [](int status) {
        g_endedWith = status;
        ++g_endCalls;
    };
    g_endCalls = 0;
    wxCommandEvent exitCommand(wxEVT_MENU, ID_Quit);
    g_frame->ProcessWindowEvent(exitCommand);
    EXPECT_EQ(g_endCalls, 1);
    EXPECT_EQ(g_endedWith, 0);

    // More than three library windows: the user is asked first.
    gs_nFrames = 4;
    // The hook answers dialogs without showing them, returning whatever answer holds when each one
    // opens.
    AutoAnswer hook;
    int answer = wxID_NO;
    wxString caption, message;
    hook.answer = [&](wxDialog* d) {
        caption = d->GetTitle();
        if (auto* box = wxDynamicCast(d, wxMessageDialog)) message = box->GetMessage();
        return answer;
    };
    g_endCalls = 0;
    g_frame->ProcessWindowEvent(exitCommand);
    EXPECT_EQ(g_endCalls, 0) << "No vetoes the close";
    EXPECT_EQ(caption, "Please confirm");
    EXPECT_EQ(message, "4 windows still open, close anyhow?");
    answer = wxID_YES;
    g_frame->ProcessWindowEvent(exitCommand);
    EXPECT_EQ(g_endCalls, 1);
    EXPECT_EQ(g_endedWith, 0);
    // Both globals are restored so later tests see no open library windows and the real end
    // function.
    gs_nFrames = 0;
    g_endProcess = realEnd;
}

TEST(Program, StartsAndKeepsRunning)
{
    TempDir dir;
    // The later comparison with kBanner succeeds only if start-up replaces this old content.
    WriteWholeFile(dir.File("tarvex.log"), "an old log that must go\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // In the child, exit codes 90 and 91 tell a failed chdir from a failed exec.
    if (child == 0) {
        if (chdir(dir.Path().c_str()) != 0) _exit(90);
        // Standard output goes to a file so the echoed banner can be compared.
        freopen("stdout.txt", "w", stdout);
        execl(TARVEX_EXE, TARVEX_EXE, static_cast<char*>(nullptr));
        _exit(91);
    }
    const bool bannerWritten = PumpUntil([&] { return ReadWholeFile(dir.File("tarvex.log")) == kBanner; }, 20000);
    int status = 0;
    // The sleep and the check run only once the banner is written. After the 500 ms sleep, a
    // WNOHANG waitpid returns 0 while the child still runs.
    const bool stillRunning = bannerWritten && (wxMilliSleep(500), waitpid(child, &status, WNOHANG) == 0);
    // The child is always killed and then reaped, whatever the checks found.
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    EXPECT_TRUE(bannerWritten) << ReadWholeFile(dir.File("tarvex.log"));
    EXPECT_TRUE(stillRunning) << "the program ended by itself";
    EXPECT_EQ(ReadWholeFile(dir.File("stdout.txt")), kBanner);
}

TEST(Program, LogThatCannotBeOpenedEndsWithoutAWindow)
{
    TempDir dir;
    // A directory in the log's place cannot be opened for writing, even by root.
    std::filesystem::create_directory(dir.File("tarvex.log"));
    // timeout ends a program that shows a window and waits, and exits with 124. Standard error is
    // dropped so only standard output is compared.
    const std::string command = "cd '" + dir.Path() + "' && timeout 60 " TARVEX_EXE " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char chunk[256];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
    // pclose gives the shell's wait status, which the WIFEXITED and WEXITSTATUS checks read.
    const int status = pclose(pipe);
    EXPECT_EQ(out, "ERROR: Log file could not be opened !\n");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(WEXITSTATUS(status), 124) << "timed out: a window was shown";
}

// The command line: --help answers without a display, more than one name is
// refused, and a layout file named at start is converted next to the
// working directory and opened.
TEST(Program, CommandLine)
{
    TempDir dir;
    // With DISPLAY unset, --help must still answer, so it cannot need a display.
    const ToolRun help = RunCommand("env -u DISPLAY " TARVEX_EXE " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, tarvex::kUsage);
    // Two names must fail with the usage text on standard error and must not create the log, so
    // they are refused before it is opened.
    const ToolRun two = RunCommand("cd '" + dir.Path() + "' && " TARVEX_EXE " a.gds b.gds");
    EXPECT_NE(two.status, 0);
    EXPECT_NE(two.err.find(tarvex::kUsage), std::string::npos) << two.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("tarvex.log")));

    Gds g;
    g.Begin().Structure("TOP").Box(1, 0, 0, 10, 10).EndStr().End();
    // The space makes the program keep a name with a space as a single argument.
    WriteWholeFile(dir.File("named chip.gds"), g.bytes);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (chdir(dir.Path().c_str()) != 0) _exit(90);
        freopen("/dev/null", "w", stdout);
        execl(TARVEX_EXE, TARVEX_EXE, "named chip.gds", static_cast<char*>(nullptr));
        _exit(91);
    }
    // The library takes the source's name with .gds replaced by .db. For example, "named chip.gds"
    // becomes "named chip.db".
    const std::string converting =
        "Converting GDS " + dir.File("named chip.gds") + " into Library " + dir.File("named chip.db") + "\n";
    const bool opened = PumpUntil(
        [&] {
            const std::string log = ReadWholeFile(dir.File("tarvex.log"));
            // Both lines must be present: the conversion ran and the converted library's root cell
            // was opened.
            return log.find(converting) != std::string::npos && log.find("Root TOP") != std::string::npos;
        },
        20000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(opened) << ReadWholeFile(dir.File("tarvex.log"));
    // The info file inside the .db directory shows the converted library was written to disk.
    EXPECT_TRUE(std::filesystem::exists(dir.File("named chip.db/info")));
}
