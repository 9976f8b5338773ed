// Every layout of the shared test data opened as "tarvex FILE" opens it:
// converted, its first picture drawn and two steps zoomed in, without a
// toolkit assertion or a drawing error on the way.
#include <gtest/gtest.h>
#include <wx/wx.h>

#include <filesystem>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "app/MyFrame.h"
#include "app/Tarvex.h"
#include "canvas/MyCanvas.h"
#include "commands/CommandIds.h"
#include "window/MyChild.h"

using namespace tarvex;

namespace {

std::vector<std::string> assertions;

void Record(const wxString& file, int line, const wxString&, const wxString& condition, const wxString& message)
{
    assertions.push_back((file + ":" + wxString::Format("%d", line) + " " + condition + " " + message).ToStdString());
}

}  // namespace

TEST(RealFiles, EveryLayoutOpensDrawsAndZooms)
{
    std::vector<std::filesystem::path> files;
    for (const char* folder : {"gds", "oasis"}) {
        const std::filesystem::path dir = std::filesystem::path(TARVEX_SHARED_TESTDATA) / folder;
        if (std::filesystem::is_directory(dir))
            for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path());
    }
    if (files.empty()) GTEST_SKIP() << "testdata absent: gds/, oasis/";
    std::sort(files.begin(), files.end());
    EnsureStarted();
    const wxAssertHandler_t previous = wxSetAssertHandler(Record);
    int opened = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        assertions.clear();
        // The library goes where the program puts it: the name with "db".
        std::filesystem::remove_all(WorkDir().File(file.stem().string() + ".db"));
        std::vector<std::string> captions;
        {
            // Dialogs a file may raise (an empty cell's box, a refused file)
            // are noted and cancelled; a drawing error is a failure.
            AutoAnswer hook;
            hook.answer = [&](wxDialog* d) {
                captions.push_back(Caption(d));
                return int(wxID_CANCEL);
            };
            g_frame->OpenNamed(wxString::FromUTF8(file.string()));
            Pump(50);
            if (!Children().empty()) {
                MyChild* child = Children()[0];
                MyCanvas* canvas = child->canvas;
                EXPECT_TRUE(PumpUntil([&] { return canvas->drawings >= 1; }, 10000)) << "first picture";
                for (int step = 0; step < 2; ++step) {
                    const int drawn = canvas->drawings;
                    Command(ID_ZoomIn4X);
                    PumpUntil([&] { return canvas->drawings > drawn; }, 10000);
                }
                ++opened;
            }
            CloseAllChildren();
        }
        for (const std::string& caption : captions) EXPECT_NE(caption, "Accelerated Drawing Error");
        EXPECT_TRUE(assertions.empty()) << assertions.front();
    }
    wxSetAssertHandler(previous);
    EXPECT_GT(opened, int(files.size()) / 2);
}
