#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "GdsBytes.h"
#include "support/LayerFigures.h"
#include "support/TestSupport.h"

// A file written by gdspy, read by KLayout and by this converter: per layer
// of the flattened top cell, polygon counts and merged areas are equal.
#ifdef TARVEX_BATCH

TEST(GdsPeers, GdspyFileReadsAsKLayoutReadsIt)
{
    if (RunCommand("/usr/bin/python3 -c 'import gdspy'").status != 0) GTEST_SKIP() << "python3-gdspy not installed";
    if (RunCommand("command -v klayout").status != 0) GTEST_SKIP() << "klayout not installed";
    TempDir dir;
    const std::string peers = TARVEX_TEST_PEERS, file = dir.File("peer.gds");
    ASSERT_EQ(RunCommand("/usr/bin/python3 " + peers + "/gdspy_layout.py " + file).status, 0);
    PeerRun run;
    CompareTopWithKLayout(file, dir.File("lib"), 5, run);
}

#endif

#if defined(TARVEX_BATCH) && defined(TARVEX_TEST_PEERS)
// The real-file faults' fixtures read as KLayout reads them: an unclosed
// boundary, a self-crossing boundary, a slightly bent path and KLayout's own
// context structure exactly; rings whose rounded crossings left a spike to
// the rounding.
TEST(GdsPeers, RealFileFaultsReadAsKLayoutReadsThem)
{
    if (RunCommand("command -v klayout").status != 0) GTEST_SKIP() << "klayout not installed";
    Gds g;
    g.Begin().Structure("$$$CONTEXT_INFO$$$").Sref("TOP", 0, 0).EndStr();
    g.Structure("TOP");
    g.Rec(GdsRecord::Boundary, 0).I16(GdsRecord::Layer, {2}).I16(GdsRecord::Datatype, {0});
    g.Xy({0, -85, 100, -85, 100, 0, 0, 0}).Rec(GdsRecord::EndEl, 0);
    g.Boundary(3, 0, {0, 0, 100, 100, 100, 0, 0, 100, 0, 0});
    g.Rec(GdsRecord::Path, 0).I16(GdsRecord::Layer, {4}).I16(GdsRecord::Datatype, {0}).I16(GdsRecord::PathType, {0});
    g.I32(GdsRecord::Width, 450).Xy({0, 0, 0, 10000, 41, 12013, 162, 14023}).Rec(GdsRecord::EndEl, 0);
    g.EndStr().End();
    TempDir dir;
    WriteWholeFile(dir.File("faults.gds"), g.bytes);
    PeerRun run;
    CompareTopWithKLayout(dir.File("faults.gds"), dir.File("lib"), 3, run);

    // Rings whose rounded crossings left a spike: the merged area agrees to
    // the rounding of the crossings, which the two programs place apart.
    Gds spike;
    spike.Begin().Structure("TOP").Boundary(1, 0, {990, 591, 81, 591, 0, 0, 909, 0, 990, 591});
    spike.Boundary(1, 0, {1895, 561, 986, 561, 969, 438, 1878, 438, 1895, 561}).EndStr().End();
    WriteWholeFile(dir.File("spike.gds"), spike.bytes);
    const ToolRun klayout = RunCommand("klayout -b -r " + std::string(TARVEX_TEST_PEERS) +
                                       "/klayout_stats.py -rd file=" + dir.File("spike.gds"));
    const std::string batch = TARVEX_BATCH;
    ASSERT_EQ(RunCommand(batch + " convert " + dir.File("spike.gds") + " " + dir.File("spike")).status, 0);
    const ToolRun stats = RunCommand(batch + " stats " + dir.File("spike") + " TOP");
    ASSERT_EQ(stats.status, 0) << stats.err;
    const auto want = ParseLayerFigures(klayout.out), got = ParseLayerFigures(stats.out);
    ASSERT_TRUE(want.count("1/0") && got.count("1/0")) << klayout.out << stats.out;
    EXPECT_EQ(want.at("1/0").area, 649026);
    EXPECT_LE(std::llabs(got.at("1/0").area - want.at("1/0").area), 10);
}
#endif
