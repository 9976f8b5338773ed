// Library windows opened from the main frame's menus under Xvfb: conversions
// of GDSII and OASIS files, loaded and new libraries, every question
// answered by a script, and the questions that protect unsaved or existing
// data.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/textdlg.h>
#include <wx/wx.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "app/MyFrame.h"
#include "app/Tarvex.h"
#include "canvas/MyCanvas.h"
#include "canvas/PathPrompt.h"
#include "commands/CommandIds.h"
#include "commands/Edit.h"
#include "gds/GdsBytes.h"
#include "oasis/OasisBytes.h"
#include "window/Dialogs.h"
#include "window/MyChild.h"

using namespace tarvex;

namespace {

// Every file of a directory with its bytes.
std::map<std::string, std::string> Files(const std::string& directory)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        files[entry.path().filename().string()] = ReadWholeFile(entry.path().string());
    return files;
}

void ExpectSameAsBatch(const std::string& file, const std::string& directory)
{
    TempDir batch;
    const ToolRun run = RunCommand(std::string(TARVEX_BATCH) + " convert '" + file + "' " + batch.File("lib"));
    ASSERT_EQ(run.status, 0) << run.out;
    const auto ours = Files(directory), theirs = Files(batch.File("lib"));
    EXPECT_FALSE(ours.empty());
    for (const auto& [name, bytes] : theirs) {
        ASSERT_TRUE(ours.count(name)) << name;
        EXPECT_TRUE(ours.at(name) == bytes) << name << " differs";
    }
    EXPECT_EQ(ours.size(), theirs.size());
}

std::string ChipGds()
{
    Gds g;
    g.Begin("CHIP").Structure("LEAF").Box(1, 0, 0, 100, 200).Boundary(2, 3, {0, 0, 50, 0, 50, 50, 0, 0});
    g.EndStr()
        .Structure("TOP")
        .Sref("LEAF", 0, 0)
        .Aref("LEAF", 3, 2, {1000, 0, 4000, 0, 1000, 600})
        .Box(300, 0, 0, 10, 10);
    g.EndStr().End();
    return g.bytes;
}

class LibraryWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureStarted();
        ASSERT_TRUE(Children().empty());
        ASSERT_EQ(gs_nFrames, 0);
    }
    void TearDown() override
    {
        MyCanvas::onProgressShown = nullptr;
        MyCanvas::progressClock = nullptr;
        CloseAllChildren();
        std::filesystem::current_path(WorkDir().Path());
    }
    static std::string Fixture(const std::string& name, const std::string& bytes)
    {
        const std::string path = WorkDir().File(name);
        WriteWholeFile(path, bytes);
        return path;
    }
};

}  // namespace

// With no library window, the window commands arriving at the frame (menu
// or keys) do nothing.
TEST_F(LibraryWindow, ForwardedCommandsWithoutWindowDoNothing)
{
    Script none;
    g_frame->SetStatusText("Ready", 0);
    for (int id :
         {ID_ChangeDepth, ID_ShowTree, ID_ZoomOut, ID_ZoomOut4X, ID_ZoomIn4X, ID_Redraw, ID_Optimize, ID_ChangeUnit,
          ID_PolyIn, ID_SaveDB, ID_Extract, ID_Print, ID_CloseChild, ID_DeleteCell, ID_RunDRC, ID_CompareWith})
        Command(id);
    EXPECT_EQ(Status(), "Ready");
    EXPECT_TRUE(Children().empty());
}

// About names the product and version; Working Dir moves the process's
// working directory, the start of later questions.
TEST_F(LibraryWindow, AboutAndWorkingDirectory)
{
    {
        Script script;
        script.Answer("Tarvex64",
                      "Viewer and editor of very large IC mask layouts\nVersion\t1.2.4\nBuild\tSept 21, 2007\n",
                      wxID_OK);
        Command(ID_About);
    }
    TempDir elsewhere;
    {
        Script script;
        Paths paths{elsewhere.Path()};
        Command(ID_WorkDir);
        ASSERT_EQ(paths.asked.size(), 1u);
        EXPECT_EQ(paths.asked[0].message, "Provide working directory for libraries");
        EXPECT_EQ(paths.asked[0].start, WorkDir().Path());
    }
    EXPECT_EQ(wxGetCwd(), elsewhere.Path());
    {
        Script script;
        Paths paths{""};
        Command(ID_LoadLibrary);
        EXPECT_EQ(paths.asked.at(0).start, elsewhere.Path());
    }
    EXPECT_TRUE(Children().empty());
}

// GDSII in from the menu: a window on the library in chip.db, equal file by
// file to the batch tool's; a second conversion offers chip.db, refuses it
// while it is open, asks before replacing it when closed.
TEST_F(LibraryWindow, GdsConversionAndTheExistingDirectory)
{
    const std::string gds = Fixture("chip.gds", ChipGds());
    const std::string db = WorkDir().File("chip.db");
    {
        Script script;
        Paths paths{gds};
        Command(ID_GdsIn);
        ASSERT_EQ(paths.asked.size(), 1u);
        EXPECT_EQ(paths.asked[0].message, "Open a GDS file");
        EXPECT_EQ(paths.asked[0].wildcard, "GDS Files(*.gds)|*.gds|GDS gzip(*.gds.gz)|*.gds.gz|All files(*.*)|*.*");
        EXPECT_EQ(paths.asked[0].start, WorkDir().Path());
    }
    ASSERT_EQ(Children().size(), 1u);
    MyChild* child = Children()[0];
    EXPECT_EQ(gs_nFrames, 1);
    EXPECT_EQ(child->GetTitle(), db);
    EXPECT_EQ(Status(), "Ready");
    EXPECT_NE(LogText().find("Converting GDS " + gds + " into Library " + db + "\n"), std::string::npos);
    ExpectSameAsBatch(gds, db);

    // The window: menus with their bindings, tools enabled, the library adopted.
    wxMenuBar* bar = child->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->GetMenuCount(), 5u);
    const struct {
        int id;
        const char* label;
        const char* help;
    } labels[] = {
        {ID_ChangeDepth, "Change &Depth...Ctrl-D", "Change hierarhcical display depth"},
        {ID_GoTo, "&Go to...Alt-G", "Zoom into sepcific location"},
        {ID_Redraw, "&Redraw...Shift-R", ""},
        {ID_Merge, "&Merge Polygons", "Merge top geometries of selected layer"},
        {ID_CreatePath, "Create Path...Alt-INS", "Create Path from drawn lines"},
        {ID_SaveDB, "Save DB...Shift-F7", "Save all DB changes"},
        {ID_CloseChild, "Close...F9", "Close child window"},
        {ID_RunDRC, "Run Area DRC", "Run DRC on last zoomed area"},
        {ID_About, "About...F1", ""},
    };
    for (const auto& l : labels) {
        const wxMenuItem* item = bar->FindItem(l.id);
        ASSERT_NE(item, nullptr) << l.id;
        EXPECT_EQ(item->GetItemLabel(), l.label);
        EXPECT_EQ(item->GetHelp(), l.help);
    }
    EXPECT_TRUE(bar->IsChecked(ID_ShowTexts));
    EXPECT_FALSE(bar->IsChecked(ID_ShowOutlines));
    for (int id : kLibraryTools) EXPECT_TRUE(g_frame->GetToolBar()->GetToolEnabled(id)) << id;
    MyCanvas* canvas = child->canvas;
    ASSERT_NE(canvas, nullptr);
    ASSERT_NE(canvas->openedCell, nullptr);
    EXPECT_EQ(*canvas->openedCell->name, "TOP");
    EXPECT_EQ(canvas->displayDepth, 2);
    EXPECT_EQ(canvas->snappingGrid, 5);
    EXPECT_EQ(canvas->library->mapRecords.size(), canvas->library->cells.size());
    for (const LayerDef& def : canvas->library->layerDefs)
        EXPECT_EQ(def.colour, MyCanvas::SetLayerColor(int(def.key >> 8), int(def.key & 255))) << def.key;
    EXPECT_EQ(child->layerList->GetItemCount(), int(canvas->library->layerDefs.size()));
    EXPECT_EQ(child->tree->GetItemText(child->tree->GetRootItem()), "TOP");

    // Again while open: chip.db is offered, then refused.
    {
        Script script;
        script.Answer("Help", "Library " + db + " is already open", wxID_OK);
        Paths paths{gds, db};
        Command(ID_GdsIn);
        ASSERT_EQ(paths.asked.size(), 2u);
        EXPECT_EQ(paths.asked[1].kind, PathQuestion::Directory);
        EXPECT_EQ(paths.asked[1].message, "Automatic lib directory exists. Provide library directory name for " + gds);
        EXPECT_EQ(paths.asked[1].start, db);
        EXPECT_EQ(paths.asked[1].size, wxSize(450, 550));
    }
    EXPECT_EQ(Children().size(), 1u);

    // An unedited converted library closes without a question; the tools
    // go with the last window.
    CloseChild(child);
    EXPECT_EQ(gs_nFrames, 0);
    for (int id : kLibraryTools) EXPECT_FALSE(g_frame->GetToolBar()->GetToolEnabled(id)) << id;

    const auto before = Files(db);
    {
        Script script;  // cancelled directory question: nothing happens
        Paths paths{gds, ""};
        Command(ID_GdsIn);
    }
    {
        Script script;
        script.Answer("Please confirm", "Directory " + db + " already holds a library. Replace it?", wxID_NO);
        Paths paths{gds, db};
        Command(ID_GdsIn);
    }
    EXPECT_TRUE(Children().empty());
    EXPECT_TRUE(Files(db) == before);

    // Yes: the library's files go (a stale data file too), other files stay.
    WriteWholeFile(db + "/db7", "stale");
    WriteWholeFile(db + "/notes.txt", "mine");
    {
        Script script;
        script.Answer("Please confirm", "Directory " + db + " already holds a library. Replace it?", wxID_YES);
        Paths paths{gds, db};
        Command(ID_GdsIn);
    }
    ASSERT_EQ(Children().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(db + "/db7"));
    EXPECT_EQ(ReadWholeFile(db + "/notes.txt"), "mine");
    std::filesystem::remove(db + "/notes.txt");
    ExpectSameAsBatch(gds, db);
}

// The toolbar's "Load GDS/OASIS" asks for the input type; gzip'd GDSII goes
// to chip.gds.db; an OASIS file converts like the batch tool; a multi-
// megabyte file shows many rising progress values ending at 100.
TEST_F(LibraryWindow, ReadFileGzipOasisAndProgress)
{
    const std::string gds = Fixture("zipped.gds", ChipGds());
    ASSERT_EQ(RunCommand("gzip -f " + gds).status, 0);
    {
        Script script;
        script.Choose("Select Input Type", 0);
        Paths paths{gds + ".gz"};
        Command(ID_ReadFile);
    }
    ASSERT_EQ(Children().size(), 1u);
    EXPECT_EQ(Children()[0]->GetTitle(), WorkDir().File("zipped.gds.db"));
    ExpectSameAsBatch(gds + ".gz", WorkDir().File("zipped.gds.db"));

    const std::string oas = Fixture("elements.oas", ElementsFile());
    {
        Script script;
        script.Choose("Select Input Type", 1);
        Paths paths{oas};
        Command(ID_ReadFile);
        ASSERT_EQ(paths.asked.size(), 1u);
        EXPECT_EQ(paths.asked[0].message, "Open a OASIS file");
        EXPECT_EQ(paths.asked[0].wildcard, "OASIS Files(*.oas)|*.oas|All files(*.*)|*.*");
    }
    ASSERT_EQ(Children().size(), 2u);
    EXPECT_EQ(gs_nFrames, 2);
    EXPECT_NE(LogText().find("Converting OASIS " + oas + " into Library " + WorkDir().File("elements.db")),
              std::string::npos);
    ExpectSameAsBatch(oas, WorkDir().File("elements.db"));

    // About 3 MB in 3000 structures; the clock moves 40 ms per reading.
    Gds big;
    big.Begin("BIG");
    for (int s = 0; s < 3000; ++s) {
        big.Structure("S" + std::to_string(s));
        for (int k = 0; k < 20; ++k) big.Box(1 + k % 3, k * 10, s, k * 10 + 5, s + 5);
        big.EndStr();
    }
    big.End();
    ASSERT_GT(big.bytes.size(), 2000000u);
    const std::string bigFile = Fixture("big.gds", big.bytes);
    std::vector<int> shown;
    int64_t now = 0;
    MyCanvas::progressClock = [&] { return now += 40; };
    MyCanvas::onProgressShown = [&](int v) { shown.push_back(v); };
    {
        Script script;
        Paths paths{bigFile};
        Command(ID_GdsIn);
    }
    ASSERT_EQ(Children().size(), 3u);
    ASSERT_GT(shown.size(), 20u);
    EXPECT_EQ(shown.back(), 100);
    for (size_t k = 1; k < shown.size(); ++k) EXPECT_LT(shown[k - 1], shown[k]);
}

// Conversions that fail leave no window and say why in the status bar and
// the log; a ".GZ" name is not read through gzip.
TEST_F(LibraryWindow, FailedConversionsLeaveNoWindow)
{
    const std::string cut = Fixture("cut.gds", ChipGds().substr(0, 30));
    const std::string upper = Fixture("upper.gds", ChipGds());
    ASSERT_EQ(RunCommand("gzip -c " + upper + " > " + upper + ".GZ").status, 0);
    for (const std::string& file : {cut, upper + ".GZ"}) {
        SCOPED_TRACE(file);
        Script script;
        Paths paths{file};
        Command(ID_GdsIn);
        EXPECT_TRUE(PumpUntil([] { return Children().empty(); }));
        EXPECT_EQ(gs_nFrames, 0);
        EXPECT_EQ(Status().rfind("ERROR: GDSIN: ", 0), 0u) << Status();
        EXPECT_NE(LogText().find(Status()), std::string::npos);
    }
}

// Load: a library directory opens into a window; the zoom commands reach its
// canvas; a library without a root cell fails to load; a library already
// open is refused.
TEST_F(LibraryWindow, LoadLibraryAndZoom)
{
    const std::string gds = Fixture("load.gds", ChipGds());
    const std::string db = WorkDir().File("load-lib");
    ASSERT_EQ(RunCommand(std::string(TARVEX_BATCH) + " convert " + gds + " " + db).status, 0);
    {
        Script script;
        Paths paths{db};
        Command(ID_LoadLibrary);
        ASSERT_EQ(paths.asked.size(), 1u);
        EXPECT_EQ(paths.asked[0].message, "Provide library directory name");
    }
    ASSERT_EQ(Children().size(), 1u);
    EXPECT_EQ(Children()[0]->GetTitle(), db);
    EXPECT_NE(LogText().find("Library " + db + " is loaded\n"), std::string::npos);
    EXPECT_EQ(Status(), "Ready");
    MyCanvas* canvas = Children()[0]->canvas;
    Pump(100);
    EXPECT_EQ(canvas->view.zoom, 1.0);
    Command(ID_ZoomIn4X);
    EXPECT_EQ(canvas->view.zoom, 4.0);
    Command(ID_ZoomIn4X);
    EXPECT_EQ(canvas->view.zoom, 16.0);
    Command(ID_ZoomOut4X);
    EXPECT_EQ(canvas->view.zoom, 4.0);
    Command(ID_ZoomOut);
    EXPECT_EQ(canvas->view.zoom, 1.0);
    int ux, uy;
    canvas->GetScrollPixelsPerUnit(&ux, &uy);
    EXPECT_EQ(ux, 20);

    // A resize by at most 20 pixels each way changes nothing; a larger one
    // lays the canvas and the panel out again.
    MyChild* child = Children()[0];
    int w, h;
    child->GetClientSize(&w, &h);
    child->lastWidth = w - 20;
    child->lastHeight = h + 20;
    wxSizeEvent resized(child->GetSize(), child->GetId());
    resized.SetEventObject(child);
    child->ProcessWindowEvent(resized);
    EXPECT_EQ(child->lastWidth, w - 20);
    child->lastWidth = w - 100;
    child->ProcessWindowEvent(resized);
    EXPECT_EQ(child->lastWidth, w);
    EXPECT_EQ(child->lastHeight, h);
    EXPECT_EQ(canvas->GetRect(), wxRect(0, 0, w - 136, h));
    EXPECT_EQ(child->controlPanel->GetRect(), wxRect(w - 136, 0, 136, h));

    {
        Script script;
        script.Answer("Help", "Library " + db + "/ is already open", wxID_OK);
        Paths paths{db + "/"};
        Command(ID_LoadLibrary);
    }
    EXPECT_EQ(Children().size(), 1u);
    CloseAllChildren();

    // A library whose info lists no root cell: the count (after version,
    // unit, data file number and depth) set to 0, the one root id removed.
    const std::string rootless = WorkDir().File("rootless");
    ASSERT_EQ(RunCommand(std::string(TARVEX_BATCH) + " convert " + gds + " " + rootless).status, 0);
    std::string info = ReadWholeFile(rootless + "/info");
    ASSERT_EQ(info.substr(16, 4), std::string("\1\0\0\0", 4));
    info.replace(16, 8, std::string(4, '\0'));
    WriteWholeFile(rootless + "/info", info);
    {
        Script script;
        Paths paths{rootless};
        Command(ID_LoadLibrary);
    }
    EXPECT_TRUE(PumpUntil([] { return Children().empty(); }));
    // The info reader already refuses it, before adoption would.
    EXPECT_EQ(Status(), "ERROR: LIBIN: Insufficient root info\n");
}

// A new library: its cell name and box are asked for; closing its window
// asks to save it. No leaves no library, Yes one that reopens with TOP,
// Cancel keeps the window; an empty name closes the half-built window; a
// library in the directory is not replaced unasked.
TEST_F(LibraryWindow, NewLibraryAndTheSaveQuestion)
{
    const std::string dir = WorkDir().File("fresh");
    auto create = [&](const wxString& name) {
        Script script;
        script.Text("New Top Cell", "Enter new cell name", name);
        if (!name.empty()) script.Text("Provide cell bounding box", "", "");
        Paths paths{dir};
        Command(ID_NewLibrary);
        EXPECT_EQ(paths.asked.at(0).message, "New library dir name");
        EXPECT_TRUE(paths.asked.at(0).canCreate);
    };
    create("");
    EXPECT_TRUE(PumpUntil([] { return Children().empty(); }));
    EXPECT_EQ(gs_nFrames, 0);

    create("TOP");
    ASSERT_EQ(Children().size(), 1u);
    MyChild* child = Children()[0];
    EXPECT_EQ(child->GetTitle(), dir);
    EXPECT_NE(LogText().find("Library " + dir + " is opened\n"), std::string::npos);
    // The default box: 20 um plus 1 % on each side.
    EXPECT_EQ(child->canvas->view.areaW, 20400);
    EXPECT_EQ(child->canvas->view.areaX, -10200);
    // Complete view after a change: the whole area follows the cell's contents.
    CPgonNode* node = nullptr;
    child->canvas->openedCell->AddPolygonPure(Rect{0, 0, 40000, 30000}, 0x100, node);
    Command(ID_ZoomOut);
    EXPECT_EQ(child->canvas->view.areaW, 40800);
    EXPECT_EQ(child->canvas->view.areaX, -400);
    const std::string question = "Save changes to library " + dir + "?";
    {
        Script script;
        script.Answer("Save DB", question, wxID_CANCEL);
        child->Close(false);
        Pump(50);
    }
    ASSERT_EQ(Children().size(), 1u);
    {
        Script script;
        script.Answer("Save DB", question, wxID_NO);
        child->Close(true);
        EXPECT_TRUE(PumpUntil([] { return Children().empty(); }));
    }
    EXPECT_TRUE(LibraryFilesIn(dir).empty());

    create("TOP");
    ASSERT_EQ(Children().size(), 1u);
    {
        Script script;
        script.Answer("Save DB", question, wxID_YES);
        CloseChild(Children()[0]);
    }
    {
        Script script;
        Paths paths{dir};
        Command(ID_LoadLibrary);
    }
    ASSERT_EQ(Children().size(), 1u);
    EXPECT_EQ(*Children()[0]->canvas->openedCell->name, "TOP");
    EXPECT_EQ(Children()[0]->canvas->view.areaW, 20400);

    // New on that directory: refused while the library is open, asked
    // before the library is replaced once it is closed.
    {
        Script script;
        script.Answer("Help", "Library " + dir + " is already open", wxID_OK);
        Paths paths{dir};
        Command(ID_NewLibrary);
    }
    CloseAllChildren();
    const auto saved = Files(dir);
    {
        Script script;
        script.Answer("Please confirm", "Directory " + dir + " already holds a library. Replace it?", wxID_NO);
        Paths paths{dir};
        Command(ID_NewLibrary);
    }
    EXPECT_TRUE(Children().empty());
    EXPECT_TRUE(Files(dir) == saved);
}

// The frame's close asks once per library with unsaved changes (after its
// ">3 windows" question), Cancel keeps everything; a second window on the
// same library asks nothing of its own.
TEST_F(LibraryWindow, ExitAsksOncePerUnsavedLibrary)
{
    const std::string dir = WorkDir().File("exit-lib");
    {
        Script script;
        script.Text("New Top Cell", "Enter new cell name", "TOP").Text("Provide cell bounding box", "", "0 0 5 5");
        Paths paths{dir};
        Command(ID_NewLibrary);
    }
    ASSERT_EQ(Children().size(), 1u);
    MyCanvas* first = Children()[0]->canvas;
    EXPECT_EQ(first->openedCell->bbox, (Rect{0, 0, 5000, 5000}));
    wxString title = dir + "/TOP";
    ++first->library->referenceCount;
    g_frame->CreateNewWindowCell(title, first->library, nullptr, 0);
    Pump(50);
    ASSERT_EQ(Children().size(), 2u);
    EXPECT_EQ(gs_nFrames, 2);

    const ProcessEnd realEnd = g_endProcess;
    static int ends;
    ends = 0;
    g_endProcess = [](int) { ++ends; };
    {
        Script script;
        script.Answer("Save DB", "Save changes to library " + dir + "?", wxID_CANCEL);
        Command(ID_Quit);
    }
    EXPECT_EQ(ends, 0);
    {
        Script script;
        script.Answer("Save DB", "Save changes to library " + dir + "?", wxID_NO);
        Command(ID_Quit);
    }
    EXPECT_EQ(ends, 1);
    g_endProcess = realEnd;

    // The second window closes silently, the last one asks.
    CloseChild(Children()[1]);
    {
        Script script;
        script.Answer("Save DB", "Save changes to library " + dir + "?", wxID_NO);
        CloseChild(Children()[0]);
    }
}

// Real files from other tools convert through the menus exactly as the
// batch tool converts them.
TEST_F(LibraryWindow, TestdataConvertsAsTheBatchTool)
{
    const std::string data = TARVEX_SHARED_TESTDATA;
    if (!std::filesystem::exists(data)) GTEST_SKIP() << "../shared/testdata absent";
    const struct {
        const char* file;
        int command;
        const char* directory;
    } files[] = {
        {"gds/NangateOpenCellLibrary.gds.gz", ID_GdsIn, "NangateOpenCellLibrary.gds.db"},
        {"gds/klayout_t10_ringo.gds", ID_GdsIn, "klayout_t10_ringo.db"},
        {"oasis/klayout_sample2_cblock_strict.oas", ID_OasisIn, "klayout_sample2_cblock_strict.db"},
        {"oasis/t8.1_placements.oas", ID_OasisIn, "t8.1_placements.db"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        {
            Script script;
            Paths paths{data + "/" + f.file};
            Command(f.command);
        }
        ASSERT_EQ(Children().size(), 1u) << Status();
        ExpectSameAsBatch(data + "/" + f.file, WorkDir().File(f.directory));
        CloseAllChildren();
    }
}

// A name with blanks, quotes, a semicolon, command substitutions, a line
// break and UTF-8 reaches the file system as it is through every command
// that takes one (convert, save, load, extract, the DRC launch), and
// nothing in it runs.
TEST_F(LibraryWindow, OddNamesThroughEveryCommand)
{
    const std::string odd = "it's a \"chip\"; $(touch pwned) `touch pwned` \xc3\xbc\nend";
    const std::string gds = Fixture(odd + ".gds", ChipGds());
    const std::string db = WorkDir().File(odd + ".db");
    {
        Script script;
        Paths paths{gds};
        Command(ID_GdsIn);
    }
    ASSERT_EQ(Children().size(), 1u) << Status();
    EXPECT_EQ(Children()[0]->GetTitle(), db);
    MyCanvas* canvas = Children()[0]->canvas;
    // Texts are stored one per line: the same name without its line break.
    const std::string text = odd.substr(0, odd.find('\n'));
    ASSERT_TRUE(Edit::InsertText(*canvas->library, *canvas->openedCell, LayerKey(1, 0), Point{5, 5}, text));
    Command(ID_SaveDB);
    EXPECT_EQ(Status(), "Ready");
    CloseAllChildren();
    {
        Script script;
        Paths paths{db};
        Command(ID_LoadLibrary);
    }
    ASSERT_EQ(Children().size(), 1u) << Status();
    MyChild* child = Children()[0];
    canvas = child->canvas;
    canvas->library->ReadCell(canvas->openedCell, false);
    bool found = false;
    for (const DNode* t = canvas->openedCell->texts.head; t; t = t->next)
        found = found || canvas->library->TextOf(static_cast<const Text*>(t->data)->index) == text;
    EXPECT_TRUE(found) << "the saved text came back";

    TempDir out;
    {
        Script script;
        script.Act("Extract Library", "", [&](wxDialog* d) {
            auto* dialog = dynamic_cast<ExtractDialog*>(d);
            if (!dialog) return int(wxID_CANCEL);
            dialog->outputType->SetSelection(1);
            dialog->fileName->SetValue(wxString::FromUTF8(out.File(odd)));
            return int(wxID_OK);
        });
        ExtractDialog dialog(child, -1, "Extract Library", wxDefaultPosition, wxSize(380, 250));
    }
    EXPECT_EQ(ReadWholeFile(out.File(odd + ".gds")).substr(0, 4), std::string("\x00\x06\x00\x02", 4));

    TempDir bin;
    WriteWholeFile(bin.File("quenvar"), "#!/bin/sh\ncp \"$1\" \"$1.seen\"\n");
    ASSERT_EQ(chmod(bin.File("quenvar").c_str(), 0755), 0);
    const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.Path() + ":" + saved).c_str(), 1);
    const std::string rules = Fixture(odd + ".tcl", "");
    const std::string driver = WorkDir().File("tarvex_drc.tcl");
    std::remove((driver + ".seen").c_str());
    {
        Paths paths{rules};
        Command(ID_RunDRC);
    }
    setenv("PATH", saved.c_str(), 1);
    const std::string written = ReadWholeFile(driver);
    EXPECT_EQ(ReadWholeFile(driver + ".seen"), written) << "the engine ran on the driver";
    EXPECT_EQ(written.rfind("LogFile tarvex_drc.log\nLibrary ", 0), 0u) << written;

    for (const std::string& where : {WorkDir().Path(), out.Path(), std::filesystem::current_path().string()})
        EXPECT_FALSE(std::filesystem::exists(where + "/pwned")) << where;
}

// A name given at start: a library directory (with or without its final
// slash) is loaded, a layout file converted by its content whatever its
// extension, a missing name only reported.
TEST_F(LibraryWindow, NamedAtStart)
{
    const std::string db = WorkDir().File("named-lib");
    ASSERT_EQ(RunCommand(std::string(TARVEX_BATCH) + " convert " + Fixture("named.gds", ChipGds()) + " " + db).status,
              0);
    g_frame->OpenNamed(db + "/");
    ASSERT_EQ(Children().size(), 1u) << Status();
    EXPECT_EQ(Children()[0]->GetTitle(), db);
    EXPECT_NE(LogText().find("Library " + db + " is loaded\n"), std::string::npos);
    CloseAllChildren();

    const std::string oasis = Fixture("layout.dat", ElementsFile());
    g_frame->OpenNamed(oasis);
    ASSERT_EQ(Children().size(), 1u) << Status();
    EXPECT_EQ(Children()[0]->GetTitle(), WorkDir().File("layout.db"));
    EXPECT_NE(LogText().find("Converting OASIS " + oasis), std::string::npos);
    CloseAllChildren();

    g_frame->OpenNamed(WorkDir().File("absent.gds"));
    EXPECT_TRUE(Children().empty());
    EXPECT_EQ(Status(), "File " + WorkDir().File("absent.gds") + " does not exist");
}
