// The application's own shut-down, after every other GUI test of the binary
// (this file is linked last, so its cases run last), and the test main.
#include <gtest/gtest.h>
#include <wx/wx.h>

#include "GuiTestSupport.h"
#include "app/MyFrame.h"
#include "app/Tarvex.h"
#include "containers/DList.h"
#include "containers/SList.h"
#include "containers/WLeftist.h"
#include "geometry/PointList.h"
#include "store/CPgonList.h"
#include "store/DSTree.h"
#include "store/LocList.h"

using namespace tarvex;

// Runs last: the application's own shut-down.
TEST(Shutdown, ReleasesPoolsAndClosesTheLog)
{
    EnsureStarted();
    PointList points;
    points.PushBack(1, 2);
    SList slist;
    slist.Add(nullptr);
    delete new DNode;
    delete new LocNode;
    delete new CPgonNode;
    _dst.Get();
    WLeftist heap;
    heap.Insert(nullptr, [](const void*, const void*) { return 0; });
    ASSERT_GT(PointListReportMemory(true), 0);

    EXPECT_EQ(wxTheApp->OnExit(), 0);
    EXPECT_EQ(PointListReportMemory(true), 0);
    EXPECT_EQ(SListReportMemory(true), 0);
    EXPECT_EQ(DListReportMemory(true), 0);
    EXPECT_EQ(LocListReportMemory(true), 0);
    EXPECT_EQ(CPgonListReportMemory(true), 0);
    EXPECT_EQ(DSTReportMemory(true), 0);
    EXPECT_EQ(WLeftReportMemory(true), 0);
    EXPECT_EQ(g_log, nullptr);
    EXPECT_EQ(g_printData, nullptr);
    EXPECT_EQ(g_pageSetupData, nullptr);
    EXPECT_EQ(ReadWholeFile(WorkDir().File("tarvex.log")).rfind("** Product   :\tTarvex\n", 0), 0u);
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    if (!wxGetenv("DISPLAY")) {
        std::fprintf(stderr, "no DISPLAY: GUI tests skipped\n");
        return 77;
    }
    if (!wxEntryStart(argc, argv)) return 77;
    // A failed toolkit assertion would open a dialog and hang the run.
    wxSetAssertHandler(
        [](const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
            ADD_FAILURE() << "wx assertion " << cond << " " << msg << " in " << func << " at " << file << ":" << line;
        });
    const int rc = RUN_ALL_TESTS();
    if (g_frame) {
        g_frame->Destroy();
        Pump(20);
    }
    wxEntryCleanup();
    return rc;
}
