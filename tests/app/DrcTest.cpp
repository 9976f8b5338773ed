#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/wx.h>

#include <cstdlib>
#include <string>

#include "GuiTestSupport.h"
#include "canvas/MyCanvas.h"
#include "commands/CommandIds.h"
#include "gds/GdsBytes.h"
#include "window/MyChild.h"

// Run Area DRC: the rule script asked for, the driver written into the
// working directory with the opened cell's box at zoom 1 (nanometres), and
// the engine - a stand-in on PATH - started on it.
TEST(AreaDrc, DriverAndEngine)
{
    EnsureStarted();
    Gds g;
    g.Begin().Structure("TOP").Box(1, -10, -20, 300, 400).EndStr().End();
    MyChild* child = OpenConverted("drc", g.bytes);
    ASSERT_NE(child, nullptr);
    TempDir bin;
    WriteWholeFile(bin.File("quenvar"), "#!/bin/sh\ncp \"$1\" \"$1.seen\"\n");
    ASSERT_EQ(chmod(bin.File("quenvar").c_str(), 0755), 0);
    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    setenv("PATH", (bin.Path() + ":" + saved).c_str(), 1);
    const std::string driver = WorkDir().File("tarvex_drc.tcl");
    std::remove((driver + ".seen").c_str());
    // A link planted under the driver's name is replaced, not written through.
    TempDir elsewhere;
    WriteWholeFile(elsewhere.File("victim"), "keep");
    std::remove(driver.c_str());
    ASSERT_EQ(symlink(elsewhere.File("victim").c_str(), driver.c_str()), 0);
    {
        Paths paths{"/rules/metal.tcl"};
        Command(ID_RunDRC);
        ASSERT_EQ(paths.asked.size(), 1u);
        EXPECT_EQ(paths.asked[0].message, "Open a script file");
    }
    const std::string expected = "LogFile tarvex_drc.log\nLibrary " + child->canvas->library->path +
                                 "\nAreas { { TOP -10 -20 300 400 } }\nsource /rules/metal.tcl\n";
    EXPECT_EQ(ReadWholeFile(driver), expected);
    EXPECT_EQ(ReadWholeFile(driver + ".seen"), expected) << "the engine ran on the driver";
    EXPECT_EQ(ReadWholeFile(elsewhere.File("victim")), "keep");
    struct stat st {};
    ASSERT_EQ(lstat(driver.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    {
        Paths cancelled{""};
        std::remove((driver + ".seen").c_str());
        Command(ID_RunDRC);
        EXPECT_EQ(ReadWholeFile(driver + ".seen"), "") << "no rule script: nothing runs";
    }
    setenv("PATH", saved.c_str(), 1);
    CloseAllChildren();
}
