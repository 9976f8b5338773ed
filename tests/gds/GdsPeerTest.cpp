#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "support/TestSupport.h"

// A file written by gdspy, read by KLayout and by this converter: per layer
// of the flattened top cell, polygon counts and merged areas are equal.
#ifdef TARVEX_BATCH

namespace {

std::map<std::string, std::pair<long long, long long>> Figures(const std::string& out)
{
    std::map<std::string, std::pair<long long, long long>> layers;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string layer, word1, word2;
        long long polygons, area;
        if (fields >> layer >> word1 >> polygons >> word2 >> area && word1 == "polygons" && word2 == "area" &&
            polygons > 0)
            layers[layer] = {polygons, area};
    }
    return layers;
}

}  // namespace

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
    const auto want = Figures(klayout.out);
    EXPECT_EQ(want.size(), 5u) << klayout.out;
    EXPECT_EQ(Figures(stats.out), want) << stats.out << "\n" << klayout.out;
}

#endif
