// tarvex-batch xor on small files written here.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "gds/GdsBytes.h"
#include "support/TestSupport.h"

#ifdef TARVEX_BATCH

namespace {

std::string Chip(bool extraBox)
{
    Gds g;
    g.Begin().Structure("LEAF").Box(1, 0, 0, 10, 10).EndStr();
    g.Structure("TOP").Aref("LEAF", 3, 2, {0, 0, 60, 0, 0, 40});
    if (extraBox) g.Box(3, 0, 200, 10, 210);
    g.EndStr().End();
    return g.bytes;
}

std::map<std::string, std::string> Files(const std::string& directory)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        files[entry.path().filename().string()] = ReadWholeFile(entry.path().string());
    return files;
}

}  // namespace

// Files or library directories on either side; exit 0 without and 3 with a
// difference; the differences as a layout; neither side changes and no
// temporary library stays.
TEST(BatchXor, DifferencesExitStatusAndOutput)
{
    TempDir dir;
    const std::string batch = std::string("TMPDIR=") + dir.File("tmp") + " " + TARVEX_BATCH;
    std::filesystem::create_directory(dir.File("tmp"));
    WriteWholeFile(dir.File("a.gds"), Chip(false));
    WriteWholeFile(dir.File("b.gds"), Chip(true));
    ASSERT_EQ(RunCommand(batch + " convert " + dir.File("a.gds") + " " + dir.File("a.db")).status, 0);
    const auto before = Files(dir.File("a.db"));

    const ToolRun same = RunCommand(batch + " xor " + dir.File("a.gds") + " " + dir.File("a.db"));
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out, "1/0 polygons 0 area 0\ntotal polygons 0 area 0\n");

    const ToolRun differ =
        RunCommand(batch + " xor " + dir.File("a.db") + " " + dir.File("b.gds") + " --out " + dir.File("d.gds"));
    EXPECT_EQ(differ.status, 3) << differ.err;
    EXPECT_EQ(differ.out, "1/0 polygons 0 area 0\n3/0 polygons 1 area 100\ntotal polygons 1 area 100\n");
    ASSERT_EQ(RunCommand(batch + " convert " + dir.File("d.gds") + " " + dir.File("d.db")).status, 0);
    const ToolRun stats = RunCommand(batch + " stats " + dir.File("d.db"));
    EXPECT_NE(stats.out.find("cell XOR\n3/0 polygons 1 area 100 bbox 0 200 10 210\n"), std::string::npos) << stats.out;

    // Small tiles on one and on two workers: the same polygons, in the same order.
    std::string written[2];
    for (int threads : {1, 2}) {
        const std::string out = dir.File("t" + std::to_string(threads) + ".oas");
        const ToolRun tiled = RunCommand(batch + " xor " + dir.File("a.db") + " " + dir.File("b.gds") +
                                         " --tile 0.007 --threads " + std::to_string(threads) + " --out " + out);
        EXPECT_EQ(tiled.out, differ.out) << threads;
        written[threads - 1] = ReadWholeFile(out);
    }
    EXPECT_FALSE(written[0].empty());
    EXPECT_EQ(written[0], written[1]);

    EXPECT_EQ(Files(dir.File("a.db")), before);
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("tmp")));

    const struct {
        std::string arguments;
        int status;
        const char* err;
    } failures[] = {
        {dir.File("none.gds") + " " + dir.File("a.gds"), 1, "ERROR: GDSIN: Cannot open file "},
        {dir.File("a.gds") + " " + dir.File("b.gds") + " --cell-b TOP", 2, ""},
        {dir.File("a.gds") + " " + dir.File("b.gds") + " --tile 0", 2, ""},
        {dir.File("a.gds") + " " + dir.File("b.gds") + " --threads 0", 2, ""},
        {dir.File("a.gds") + " " + dir.File("b.gds") + " --out d.txt", 2, ""},
        {dir.File("a.gds") + " " + dir.File("b.gds") + " --cell NONE", 1, "ERROR: XOR: Cell not found NONE\n"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.arguments);
        const ToolRun run = RunCommand(batch + " xor " + f.arguments);
        EXPECT_EQ(run.status, f.status);
        EXPECT_EQ(run.err.rfind(f.err, 0), 0u) << run.err;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("tmp")));
}

#endif
