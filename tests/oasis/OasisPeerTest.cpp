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
    const std::string peers = TARVEX_TEST_PEERS;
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
        const ToolRun written =
            RunCommand("klayout -b -r " + peers + "/klayout_oasis_layout.py -rd out=" + file + " " + c.options);
        ASSERT_EQ(written.status, 0) << written.out;
        PeerRun run;
        CompareTopWithKLayout(file, dir.File("lib"), 3, run);
        // Four arrays, and the 40000-column one stored as two.
        EXPECT_NE(run.converted.out.find("  5 single & 6 arrary references"), std::string::npos) << run.converted.out;
        EXPECT_NE(run.stats.out.find("texts 33\n"), std::string::npos) << run.stats.out;
    }
}

#endif
