#include <gtest/gtest.h>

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
    const std::string data = TARVEX_TEST_DATA, file = dir.File("peer.gds");
    ASSERT_EQ(RunCommand("/usr/bin/python3 " + data + "/gdspy_layout.py " + file).status, 0);
    PeerRun run;
    CompareTopWithKLayout(file, dir.File("lib"), 5, run);
}

#endif

#if defined(TARVEX_BATCH) && defined(TARVEX_TEST_DATA)
// The real-file faults' fixtures read as KLayout reads them: rings whose
// rounded crossings left a zero-width spike, an unclosed boundary, a
// self-crossing boundary, a slightly bent path, and KLayout's own context
// structure.
TEST(GdsPeers, RealFileFaultsReadAsKLayoutReadsThem)
{
    if (RunCommand("command -v klayout").status != 0) GTEST_SKIP() << "klayout not installed";
    Gds g;
    g.Begin().Structure("$$$CONTEXT_INFO$$$").Sref("TOP", 0, 0).EndStr();
    g.Structure("TOP");
    g.Boundary(1, 0, {990, 591, 81, 591, 0, 0, 909, 0, 990, 591});
    g.Boundary(1, 0, {1895, 561, 986, 561, 969, 438, 1878, 438, 1895, 561});
    g.Rec(GdsRecord::Boundary, 0).I16(GdsRecord::Layer, {2}).I16(GdsRecord::Datatype, {0});
    g.Xy({0, -85, 100, -85, 100, 0, 0, 0}).Rec(GdsRecord::EndEl, 0);
    g.Boundary(3, 0, {0, 0, 100, 100, 100, 0, 0, 100, 0, 0});
    g.Rec(GdsRecord::Path, 0).I16(GdsRecord::Layer, {4}).I16(GdsRecord::Datatype, {0}).I16(GdsRecord::PathType, {0});
    g.I32(GdsRecord::Width, 450).Xy({0, 0, 0, 10000, 41, 12013, 162, 14023}).Rec(GdsRecord::EndEl, 0);
    g.EndStr().End();
    TempDir dir;
    WriteWholeFile(dir.File("faults.gds"), g.bytes);
    PeerRun run;
    CompareTopWithKLayout(dir.File("faults.gds"), dir.File("lib"), 4, run);
}
#endif
