/*
 * Sets up and tears down the application. OnInit selects a character locale, accepts at most one
 * command-line argument, opens a truncated log file and hands it to the logging functions. It then
 * prepares printing data, creates the main frame with a small startup menu bar, and schedules the
 * argument to be opened once the event loop runs. OnExit clears the global storage pools, detaches
 * and closes the log, and frees the printing data.
 */
#include "app/Tarvex.h"

#include <langinfo.h>
#include <wx/image.h>

#include <clocale>
#include <cstdio>
#include <cstring>

#include "app/MyFrame.h"
#include "app/tarvex.xpm"
#include "commands/CommandIds.h"
#include "containers/DList.h"
#include "containers/SList.h"
#include "containers/WLeftist.h"
#include "foundation/Log.h"
#include "geometry/PointList.h"
#include "store/CPgonList.h"
#include "store/DSTree.h"
#include "store/LocList.h"

namespace tarvex {
std::ofstream* g_log = nullptr;
MyFrame* g_frame = nullptr;
}  // namespace tarvex

using namespace tarvex;

void tarvex::UseUtf8Names()
{
    // Accepts a locale only when its character set is reported as exactly "UTF-8"; only LC_CTYPE
    // is changed, in three steps: the environment locale, then C.UTF-8, then plain C.
    auto utf8 = [] { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; };
    if (std::setlocale(LC_CTYPE, "") && utf8()) return;
    if (std::setlocale(LC_CTYPE, "C.UTF-8") && utf8()) return;
    std::setlocale(LC_CTYPE, "C");
}

namespace {

// The menu bar shown until the first library window brings the full one.
wxMenuBar* StartupMenuBar()
{
    auto* file = new wxMenu;
    file->Append(ID_WorkDir, "Working Dir\tF2", "Set working directory");
    file->Append(ID_NewLibrary, "New\tShift-F3", "New Library");
    file->Append(ID_LoadLibrary, "Load\tF3", "Load Library");
    file->Append(ID_GdsIn, "GDSIn\tF4", "Load GDS");
    file->Append(ID_OasisIn, "OASISIn\tShift-F4", "Load OASIS");
    file->Append(ID_Quit, "Exit\tF10", "Quit the program");
    auto* help = new wxMenu;
    help->Append(ID_About, "About\tF1", "");
    auto* bar = new wxMenuBar;
    bar->Append(file, "&File");
    bar->Append(help, "&Help");
    return bar;
}

}  // namespace

bool Tarvex::OnInit()
{
    UseUtf8Names();
    // The command line is read here (the toolkit has taken its own options
    // out of it), so the base class, which would parse it, is not called.
    if (argc > 2) {
        std::fputs(kUsage, stderr);
        return false;
    }
    // Truncating means each run starts a fresh log and replaces the previous one.
    g_log = new std::ofstream(kLogFileName, std::ios::out | std::ios::trunc);
    if (!g_log->is_open()) {
        delete g_log;
        g_log = nullptr;
        Log("ERROR: Log file could not be opened !\n");
        return false;
    }
    AssignLog(g_log);
    Log("** Product   :\t%s\n", kProductName);
    Log("** Version   :\t%s %s\n", kProductVersion, kPlatformWord);
    Log("** Build Date:\t%s\n\n", kBuildDate);

    // Registers the JPEG handler only if none is present, so the handler is never added twice.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxImage::AddHandler(new wxJPEGHandler);

    g_printData = new wxPrintData;
    g_printData->SetPaperId(wxPAPER_LETTER);
    g_pageSetupData = new wxPageSetupDialogData;

    g_frame = new MyFrame(nullptr, wxID_ANY, kProductName, wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE);
    // Reset after the frame exists; it counts library windows only.
    gs_nFrames = 0;
    g_frame->SetIcon(wxIcon(tarvex_xpm));
    g_frame->SetMenuBar(StartupMenuBar());
    g_frame->CreateStatusBar(2);
    g_frame->SetStatusText("Ready", 0);
    g_frame->Maximize(true);
    g_frame->Show(true);
    SetTopWindow(g_frame);
    if (argc == 2) {
        // Once the frame is up, as if the user had chosen the name.
        const wxString named = argv[1];
        // CallAfter runs once the event loop starts, so the frame is already shown; the lambda
        // holds its own copy of the name.
        CallAfter([named] { g_frame->OpenNamed(named); });
    }
    return true;
}

int Tarvex::OnExit()
{
    PointListClear();
    DSTClear();
    SListClear();
    DListClear();
    LocListClear();
    CPgonListClear();
    WLeftClear();
    if (g_log) {
        g_log->close();
        // The stream is detached from logging before it is deleted, so a later Log call cannot
        // write to a freed stream.
        AssignLog(nullptr);
        delete g_log;
        g_log = nullptr;
    }
    delete g_printData;
    g_printData = nullptr;
    delete g_pageSetupData;
    g_pageSetupData = nullptr;
    return 0;
}
