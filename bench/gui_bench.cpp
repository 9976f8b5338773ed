// The library commands of the program's main frame, timed in-process under
// an X server (bench/gui_bench.sh runs it in Xvfb):
//   gui_bench convert FILE WORKDIR   GDSII in (105) of FILE, in WORKDIR
//   gui_bench load DIR           Load (103) of DIR, to the adopted window
//   gui_bench draw DIR           Load (103) of DIR, to the end of the first
//                                drawing of the window
// Prints "<command> <seconds>" on standard error; the program's own log
// lines go to standard output.
#include <wx/wx.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/MyFrame.h"
#include "app/Tarvex.h"
#include "canvas/MyCanvas.h"
#include "canvas/PathPrompt.h"
#include "commands/CommandIds.h"
#include "window/MyChild.h"

wxIMPLEMENT_APP_NO_MAIN(Tarvex);

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!((mode == "convert" && argc == 4) || ((mode == "load" || mode == "draw") && argc == 3))) {
        std::fprintf(stderr, "usage: gui_bench convert FILE WORKDIR | gui_bench load DIR | gui_bench draw DIR\n");
        return 2;
    }
    // The program itself gets no name: it would open it at start.
    int programArgs = 1;
    if (!wxEntryStart(programArgs, argv) || !wxTheApp->CallOnInit()) return 1;
    wxTheApp->ProcessPendingEvents();
    wxYield();
    // The only question is the file (the automatic library directory in
    // WORKDIR must not exist), or the directory to load.
    const wxString answer = argv[2];
    const AnsweredPaths answering([&](const PathQuestion&) { return answer; });
    if (mode == "convert") wxSetWorkingDirectory(argv[3]);
    wxCommandEvent command(wxEVT_MENU, mode == "convert" ? ID_GdsIn : ID_LoadLibrary);
    const auto start = std::chrono::steady_clock::now();
    tarvex::g_frame->ProcessWindowEvent(command);
    if (mode == "draw") {
        // The window paints once the toolkit has laid it out.
        auto* child =
            tarvex::my_children.GetCount() ? static_cast<MyChild*>(tarvex::my_children.GetFirst()->GetData()) : nullptr;
        while (child && child->canvas->drawings == 0) {
            wxTheApp->ProcessPendingEvents();
            wxYield();
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fflush(stdout);
    std::fprintf(stderr, "%s %.3f windows %d\n", mode.c_str(), seconds, tarvex::gs_nFrames);
    // The measured command is over; tearing the toolkit down is not.
    std::_Exit(tarvex::gs_nFrames == 1 ? 0 : 1);
}
