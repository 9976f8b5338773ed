/*
 * Tests Drc::Driver, which writes a four-line Tcl script (log file, library, cell area, rules
 * source), and Drc::TclWord, which escapes each value into one Tcl word. Tcl itself reads the
 * script back to prove that every value arrives unchanged and nothing is run. Drc::Run is checked
 * by putting an engine script on PATH and looking at the arguments it received and the status
 * returned.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "commands/DrcDriver.h"
#include "support/TestSupport.h"

TEST(DrcDriver, OrdinaryNamesGiveTheFourLines)
{
    // The area is written as cell, then x1 y1 x2 y2; negative coordinates keep their minus sign.
    EXPECT_EQ(Drc::Driver("lib", "TOP", Rect{0, 0, 1000, 2000}, "/rules/metal.tcl"),
              "LogFile tarvex_drc.log\nLibrary lib\nAreas { { TOP 0 0 1000 2000 } }\nsource /rules/metal.tcl\n");
    EXPECT_EQ(Drc::Driver("/a/b-c_d.1", "INV_X1", Rect{-5, -7, 3, 9}, "r.tcl"),
              "LogFile tarvex_drc.log\nLibrary /a/b-c_d.1\nAreas { { INV_X1 -5 -7 3 9 } }\nsource r.tcl\n");
    // Spaces, ';', '$', brackets, braces, quotes and backslashes get a backslash. A newline and a
    // tab become the two-character escapes.
    const struct {
        const char* value;
        const char* word;
    } words[] = {{"plain/path.tcl", "plain/path.tcl"},
                 {"a b", "a\\ b"},
                 {"x;rm -rf y", "x\\;rm\\ -rf\\ y"},
                 {"$HOME", "\\$HOME"},
                 {"[exec id]", "\\[exec\\ id\\]"},
                 {"{x}", "\\{x\\}"},
                 {"q\"", "q\\\""},
                 {"back\\slash", "back\\\\slash"},
                 {"two\nlines", "two\\nlines"},
                 {"tab\there", "tab\\there"}};
    for (const auto& w : words) EXPECT_EQ(Drc::TclWord(w.value), w.word) << w.value;
}

// Names that would change what the engine runs arrive as they are: read
// back by Tcl itself, the driver's words are the values written.
TEST(DrcDriver, TclReadsBackTheExactNames)
{
    // The test is skipped when tclsh is not on PATH.
    if (RunCommand("command -v tclsh").status != 0) GTEST_SKIP() << "tclsh not installed";
    TempDir dir;
    // If these words were not escaped, Tcl would run touch and create the file whose absence is
    // checked at the end.
    const std::string library = dir.File("lib; exec touch ") + dir.File("pwned");
    const std::string cell = "C$x [exec id] {y} \"q\" \\ end\nnext";
    const std::string rules = dir.File("rule s;$HOME.tcl");
    WriteWholeFile(dir.File("driver.tcl"), Drc::Driver(library, cell, Rect{1, 2, 3, 4}, rules));
    // source is renamed so that the driver's own source line reaches the proc below. Each proc
    // prints name=length:value| so the exact bytes, including newlines, can be compared.
    WriteWholeFile(dir.File("read.tcl"),
                   "rename source _source\n"
                   "proc show {name value} { puts -nonewline \"$name=[string length $value]:$value|\" }\n"
                   "proc LogFile {f} { show log $f }\n"
                   "proc Library {p} { show library $p }\n"
                   "proc Areas {a} { show cell [lindex $a 0 0]; show area [lrange [lindex $a 0] 1 end] }\n"
                   "proc source {f} { show rules $f }\n"
                   "_source [lindex $argv 0]\n");
    const ToolRun run = RunCommand("tclsh " + dir.File("read.tcl") + " " + dir.File("driver.tcl"));
    ASSERT_EQ(run.status, 0) << run.out;
    auto shown = [](const std::string& name, const std::string& v) {
        return name + "=" + std::to_string(v.size()) + ":" + v + "|";
    };
    EXPECT_EQ(run.out, shown("log", "tarvex_drc.log") + shown("library", library) + shown("cell", cell) +
                           shown("area", "1 2 3 4") + shown("rules", rules));
    struct stat st;
    // stat failing means the file was never created.
    EXPECT_NE(stat(dir.File("pwned").c_str(), &st), 0) << "nothing was run";
}

// The engine starts without a shell: a working directory named with a
// quote and ';' reaches it as one argument; a missing engine is -1.
TEST(DrcDriver, EngineRunsWithoutAShell)
{
    // The engine script in a private bin directory records its argument count and first argument,
    // copies the driver beside it and exits with 3.
    TempDir dir;
    const std::string bin = dir.File("bin");
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    // The stand-in engine: keeps its arguments and the driver it was given.
    WriteWholeFile(bin + "/quenvar",
                   "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"$(dirname \"$1\")/args.txt\"\n"
                   "cp \"$1\" \"$(dirname \"$1\")/seen.tcl\"\nexit 3\n");
    ASSERT_EQ(chmod((bin + "/quenvar").c_str(), 0755), 0);
    const std::string odd = dir.File("it's;echo x");
    ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);
    const std::string driver = odd + "/tarvex_drc.tcl";
    WriteWholeFile(driver, "LogFile tarvex_drc.log\n");
    // PATH is saved so that it can be restored at the end; an unset PATH is restored as empty.
    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    setenv("PATH", (bin + ":" + saved).c_str(), 1);
    EXPECT_EQ(Drc::Run(driver), 3);
    // A count of 1 and the whole path show that the odd directory name was not split or
    // interpreted.
    EXPECT_EQ(ReadWholeFile(odd + "/args.txt"), "1\n" + driver + "\n");
    EXPECT_EQ(ReadWholeFile(odd + "/seen.tcl"), "LogFile tarvex_drc.log\n");
    // No engine can be found on this PATH, so Run must return -1.
    setenv("PATH", dir.File("nothing-here").c_str(), 1);
    EXPECT_EQ(Drc::Run(driver), -1);
    setenv("PATH", saved.c_str(), 1);
}
