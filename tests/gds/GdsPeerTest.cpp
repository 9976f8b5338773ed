#include <gtest/gtest.h>

#include <map>
#include <string>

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
    const std::string data = TARVEX_TEST_DATA, file = dir.File("peer.gds");
    ASSERT_EQ(RunCommand("/usr/bin/python3 " + data + "/gdspy_layout.py " + file).status, 0);
    const ToolRun klayout = RunCommand("klayout -b -r " + data + "/klayout_stats.py -rd file=" + file);
    ASSERT_EQ(klayout.status, 0) << klayout.out;
    const std::string batch = TARVEX_BATCH;
    const ToolRun converted = RunCommand(batch + " convert " + file + " " + dir.File("lib"));
    ASSERT_EQ(converted.status, 0) << converted.out;
    const ToolRun stats = RunCommand(batch + " stats " + dir.File("lib") + " TOP");
    ASSERT_EQ(stats.status, 0) << stats.out;
    auto want = ParseLayerFigures(klayout.out);
    // KLayout lists text-only layers with no polygons; the stats leave them out.
    std::erase_if(want, [](const auto& layer) { return layer.second.polygons == 0; });
    EXPECT_EQ(want.size(), 5u) << klayout.out;
    EXPECT_EQ(ParseLayerFigures(stats.out), want) << stats.out << "\n" << klayout.out;
}

#endif
