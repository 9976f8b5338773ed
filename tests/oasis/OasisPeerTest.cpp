#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/LayerFigures.h"
#include "support/TestSupport.h"

// Files written by KLayout's OASIS writer, with and without its shape
// compression (repetitions), compressed blocks and strict name tables, read
// by KLayout and by this converter: per layer of the flattened top cell,
// polygon counts and merged areas are equal.
#ifdef TARVEX_BATCH

TEST(OasisPeers, KLayoutFilesReadAsKLayoutReadsThem)
{
    if (RunCommand("command -v klayout").status != 0) GTEST_SKIP() << "klayout not installed";
    const std::string data = TARVEX_TEST_DATA, batch = TARVEX_BATCH;
    const struct {
        const char* options;
    } cases[] = {
        {"-rd level=0 -rd cblocks=0 -rd strict=0"},
        {"-rd level=10 -rd cblocks=0 -rd strict=0"},
        {"-rd level=10 -rd cblocks=1 -rd strict=0"},
        {"-rd level=10 -rd cblocks=1 -rd strict=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        TempDir dir;
        const std::string file = dir.File("peer.oas");
        const ToolRun written = RunCommand("klayout -b -r " + data + "/klayout_oasis_layout.py -rd out=" + file + " " + c.options);
        ASSERT_EQ(written.status, 0) << written.out;
        const ToolRun klayout = RunCommand("klayout -b -r " + data + "/klayout_stats.py -rd file=" + file);
        ASSERT_EQ(klayout.status, 0) << klayout.out;
        const ToolRun converted = RunCommand(batch + " convert " + file + " " + dir.File("lib"));
        ASSERT_EQ(converted.status, 0) << converted.out;
        // Four arrays, and the 40000-column one stored as two.
        EXPECT_NE(converted.out.find("  5 single & 6 arrary references"), std::string::npos) << converted.out;
        const ToolRun stats = RunCommand(batch + " stats " + dir.File("lib") + " TOP");
        ASSERT_EQ(stats.status, 0) << stats.out;
        auto want = ParseLayerFigures(klayout.out);
        std::erase_if(want, [](const auto& layer) { return layer.second.polygons == 0; });
        EXPECT_EQ(want.size(), 3u) << klayout.out;
        EXPECT_EQ(ParseLayerFigures(stats.out), want) << stats.out << "\n" << klayout.out;
        EXPECT_NE(stats.out.find("texts 33\n"), std::string::npos) << stats.out;
    }
}

#endif
