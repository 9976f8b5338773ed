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
    PeerRun run;
    CompareTopWithKLayout(file, dir.File("lib"), 5, run);
}

#endif
