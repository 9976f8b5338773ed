// tarvex-batch xor on small files written here.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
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

#if defined(TARVEX_TEST_PEERS) && defined(TARVEX_SHARED_TESTDATA)

// Real files against copies KLayout changed (shapes moved, deleted, added in
// every cell): per layer, the area of the differences equals the area of
// KLayout's XOR of the flattened regions: exactly where the differences are
// axis-parallel, within the rounding of slanted edges' crossings otherwise
// (measured on gdspy_test's filleted polygon moved by (37, -23): exact
// 847394448.6, KLayout 849514827, Tarvex 845623214).
TEST(BatchXorPeers, ChangedCopiesOfRealFilesAgainstKLayout)
{
    if (RunCommand("command -v klayout").status != 0) GTEST_SKIP() << "klayout not installed";
    const std::string testdata = TARVEX_SHARED_TESTDATA;
    if (!std::filesystem::exists(testdata)) GTEST_SKIP() << "testdata absent: " << testdata;
    const std::string peers = TARVEX_TEST_PEERS;
    TempDir dir;
    const char* files[] = {"gds/NangateOpenCellLibrary.gds",   "gds/klayout_t10_ringo.gds", "gds/gdspy_test.gds",
                           "gds/sky130_fd_sc_hd__dfxtp_1.gds", "gds/caravel_logo.gds.gz",   "oasis/xgeometry_test.oas"};
    for (const std::string name : files) {
        SCOPED_TRACE(name);
        const std::string original = testdata + "/" + name;
        const bool oasis = name.ends_with(".oas");
        const std::string changed = dir.File(std::filesystem::path(name).stem().string() + (oasis ? ".oas" : ".gds"));
        const ToolRun made =
            RunCommand("klayout -b -r " + peers + "/klayout_modify.py -rd file=" + original + " -rd out=" + changed);
        ASSERT_EQ(made.status, 0) << made.out << made.err;
        const ToolRun ours = RunCommand(std::string(TARVEX_BATCH) + " xor " + original + " " + changed);
        EXPECT_EQ(ours.status, 3) << ours.err;
        const ToolRun theirs = RunCommand("klayout -b -r " + peers + "/klayout_xor.py -rd a=" + original +
                                          " -rd b=" + changed + " -rd angles=1");
        ASSERT_EQ(theirs.status, 0) << theirs.err;

        // KLayout: "CELL L/D xor AREA thick AREA slanted N" per top cell;
        // ours per layer. A slanted difference's edges round where they
        // cross, in both tools: by at most half a unit along the edge, half
        // of what shrinking by a unit takes away (xor - thick).
        struct Want {
            long long area = 0, rounding = 0;
        };
        std::map<std::string, Want> want;
        std::istringstream in(theirs.out);
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string cell, layer, word, thickWord, slantedWord;
            long long area = 0, thick = 0, slanted = 0;
            if (!(fields >> cell >> layer >> word >> area >> thickWord >> thick >> slantedWord >> slanted) ||
                word != "xor")
                continue;
            want[layer].area += area;
            if (slanted > 0) want[layer].rounding += (area - thick) / 2;
        }
        std::map<std::string, long long> got;
        std::istringstream lines(ours.out);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string layer, polygons, area;
            long long count = 0, value = 0;
            if (fields >> layer >> polygons >> count >> area >> value && layer != "total") got[layer] = value;
        }
        long long total = 0;
        for (const auto& [layer, expected] : want) {
            SCOPED_TRACE(layer);
            total += expected.area;
            EXPECT_LE(std::llabs(got[layer] - expected.area), expected.rounding) << ours.out << theirs.out;
        }
        EXPECT_GT(total, 0) << theirs.out;
    }
}

#endif

#endif
