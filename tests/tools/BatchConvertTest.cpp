// tarvex-batch convert, stats and optimize on small files written here.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gds/GdsBytes.h"
#include "support/TestSupport.h"

#ifdef TARVEX_BATCH

// Each run below is a separate process started through the shell; its status and both output
// streams are checked.
TEST(BatchConvert, ConvertsRefusesExistingDirectoriesAndReportsErrors)
{
    TempDir dir;
    Gds g;
    // CHIP holds one cell, TOP, with a single box on layer 3 from (0, 0) to (10, 20), so TOP is
    // the only root.
    g.Begin("CHIP").Structure("TOP").Box(3, 0, 0, 10, 20).EndStr().End();
    WriteWholeFile(dir.File("chip.gds"), g.bytes);
    const std::string batch = TARVEX_BATCH;
    // Without DIR the library lands beside the working directory as chip.db.
    const ToolRun converted = RunCommand("cd " + dir.Path() + " && " + batch + " convert chip.gds");
    EXPECT_EQ(converted.status, 0) << converted.out;
    // The conversion log reports each root cell with its box in nm.
    EXPECT_NE(converted.out.find("  Root TOP: (0 0) - (10 20) nm\n"), std::string::npos) << converted.out;
    const ToolRun dump = RunCommand(batch + " dump " + dir.File("chip.db"));
    EXPECT_EQ(dump.status, 0);
    EXPECT_NE(dump.out.find("library CHIP\n"), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("layers 3/0\n"), std::string::npos) << dump.out;

    // chip.db now holds a library, so a second conversion into it fails with status 1 and names
    // the whole path.
    const ToolRun again = RunCommand(batch + " convert " + dir.File("chip.gds") + " " + dir.File("chip.db"));
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("ERROR: GDSIN: Directory " + dir.File("chip.db") + " already exists\n"), std::string::npos)
        << again.err;
    // An existing directory without a library is used.
    std::filesystem::create_directory(dir.File("empty.db"));
    EXPECT_EQ(RunCommand(batch + " convert " + dir.File("chip.gds") + " " + dir.File("empty.db")).status, 0);
    EXPECT_TRUE(std::filesystem::exists(dir.File("empty.db/info")));
    // Only the first 30 bytes of the stream are kept, so the file ends early and conversion fails
    // with a GDSIN error.
    WriteWholeFile(dir.File("cut.gds"), g.bytes.substr(0, 30));
    const ToolRun cut = RunCommand(batch + " convert " + dir.File("cut.gds") + " " + dir.File("cut.db"));
    EXPECT_EQ(cut.status, 1);
    EXPECT_NE(cut.err.find("ERROR: GDSIN: "), std::string::npos) << cut.err;
    // convert without FILE is wrong usage, status 2.
    EXPECT_EQ(RunCommand(batch + " convert").status, 2);
}

// A self-crossing boundary covers both of its lobes in stats, as in KLayout.
TEST(BatchStats, BowTieCoversBothLobes)
{
    TempDir dir;
    Gds g;
    // The points (0,0), (100,100), (100,0), (0,100) cross at (50, 50), making two triangles of 100
    // * 50 / 2 = 2500 each, so the union's area is 5000.
    g.Begin().Structure("TOP").Boundary(1, 0, {0, 0, 100, 100, 100, 0, 0, 100, 0, 0}).EndStr().End();
    WriteWholeFile(dir.File("bowtie.gds"), g.bytes);
    const std::string batch = TARVEX_BATCH;
    ASSERT_EQ(RunCommand(batch + " convert " + dir.File("bowtie.gds") + " " + dir.File("lib")).status, 0);
    const ToolRun stats = RunCommand(batch + " stats " + dir.File("lib"));
    EXPECT_NE(stats.out.find("1/0 polygons 1 area 5000 bbox 0 0 100 100\n"), std::string::npos) << stats.out;
}

TEST(Split, BatchOptimize)
{
    Gds in;
    // The box is 250000 units long, so optimize cuts it into tiles: three new cells. Stats of BIG
    // still sees 3 polygons with the same area, 250000 * 1000.
    in.Begin().Structure("BIG").Box(1, 0, 0, 250000, 1000).EndStr().End();
    TempDir dir;
    WriteWholeFile(dir.File("in.gds"), in.bytes);
    const std::string batch = TARVEX_BATCH;
    ASSERT_EQ(RunCommand(batch + " convert " + dir.File("in.gds") + " " + dir.File("lib")).status, 0);
    const ToolRun first = RunCommand(batch + " optimize " + dir.File("lib"));
    EXPECT_EQ(first.status, 0);
    EXPECT_NE(first.out.find("Optimize DB\n"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("\n3 new cells\n"), std::string::npos) << first.out;
    const ToolRun stats = RunCommand(batch + " stats " + dir.File("lib") + " BIG");
    EXPECT_NE(stats.out.find("1/0 polygons 3 area 250000000 bbox 0 0 250000 1000\n"), std::string::npos) << stats.out;
    // Once the tiles exist, nothing is left to cut.
    const ToolRun second = RunCommand(batch + " optimize " + dir.File("lib"));
    EXPECT_EQ(second.status, 0);
    EXPECT_NE(second.out.find("No optimization required\n"), std::string::npos) << second.out;
    // optimize without DIR is wrong usage, status 2.
    EXPECT_EQ(RunCommand(batch + " optimize").status, 2);
}
#endif
