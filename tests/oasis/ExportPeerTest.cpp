#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "support/TestSupport.h"

// Layouts from other tools converted and exported to GDSII, gzip'd GDSII
// and OASIS: KLayout reads every export without a warning (but the one on
// records above 32 KB, which BOUNDARY records of 4096 vertices need) and
// finds the same flattened geometry and texts as in the input, gdspy reads
// every GDSII export.
#ifdef TARVEX_BATCH

namespace {

const std::string kBatch = TARVEX_BATCH, kPeers = TARVEX_TEST_PEERS;

bool HaveKLayout()
{
    return RunCommand("command -v klayout").status == 0;
}

// Where the input is simplified on purpose (circles as polygons of 32
// vertices, self-crossing polygons, repeated vertices removed), the exports
// are compared with the library's own geometry instead: its OASIS export,
// which holds the stored shapes as they are (read back exactly by the round
// trip tests).
// roundedCuts: a free-angle shape beyond 4096 vertices is cut for GDSII,
// and the cut points round to the grid: differences thinner than one unit.
void CheckExports(const std::string& input, bool ownGeometry = false, bool roundedCuts = false)
{
    SCOPED_TRACE(input);
    TempDir dir;
    const std::string library = dir.File("lib");
    const ToolRun converted = RunCommand(kBatch + " convert " + input + " " + library);
    ASSERT_EQ(converted.status, 0) << converted.out;
    const bool gdspy = RunCommand("/usr/bin/python3 -c 'import gdspy'").status == 0;
    const std::string reference = ownGeometry ? dir.File("out.oas") : input;
    for (const char* form : {"out.oas", "out.gds", "out.gds.gz"}) {
        SCOPED_TRACE(form);
        const std::string file = dir.File(form);
        const ToolRun exported = RunCommand(kBatch + " export " + library + " " + file);
        ASSERT_EQ(exported.status, 0) << exported.out;
        const std::string strict = std::string(form) == "out.oas" ? " -rd strict=0" : "";
        const ToolRun xor_ = RunCommand("(klayout -b -r " + kPeers + "/klayout_xor.py -rd a=" + reference +
                                        " -rd b=" + file + strict + " 2>&1)");
        ASSERT_EQ(xor_.status, 0) << xor_.out;
        ASSERT_NE(xor_.out.find("reading b\n"), std::string::npos) << xor_.out;
        std::istringstream lines(xor_.out.substr(xor_.out.find("reading b\n")));
        for (std::string line; std::getline(lines, line);) {
            if (line == "reading b" || line.find("Record length larger than 0x8000 encountered") != std::string::npos)
                continue;
            if (line.find(" xor ") != std::string::npos) {
                EXPECT_NE(line.find(" thick 0"), std::string::npos) << line;
                if (!roundedCuts) EXPECT_NE(line.find(" xor 0 "), std::string::npos) << line;
            } else if (line.rfind("texts ", 0) == 0) {
                std::istringstream counts(line.substr(6));
                long a = -1, b = -2;
                counts >> a >> b;
                EXPECT_EQ(a, b) << line;
            } else {
                ADD_FAILURE() << line;  // a warning, a missing cell, another unit
            }
        }
        if (gdspy && std::string(form) == "out.gds") {
            const ToolRun read =
                RunCommand("/usr/bin/python3 -c \"import gdspy; gdspy.GdsLibrary(infile='" + file + "')\"");
            EXPECT_EQ(read.status, 0);
        }
    }
}

// The files of the folder that `chosen` takes (all by default).
void CheckFolder(const std::string& folder, const std::set<std::string>& skipped,
                 const std::set<std::string>& ownGeometry, const std::set<std::string>& roundedCuts = {},
                 const std::function<bool(const std::string&)>& chosen = {})
{
    const std::string path = std::string(TARVEX_SHARED_TESTDATA) + "/" + folder;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "testdata absent: " << folder;
    if (!HaveKLayout()) GTEST_SKIP() << "klayout not installed";
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(path)) files.insert(entry.path().filename().string());
    for (const std::string& name : files) {
        if (skipped.count(name) || (chosen && !chosen(name))) continue;
        CheckExports(path + "/" + name, ownGeometry.count(name) != 0, roundedCuts.count(name) != 0);
    }
}

}  // namespace

TEST(ExportPeers, TestdataGdsFiles)
{
    // The skewed arrays are refused on input.
    CheckFolder("gds", {"klayout_arefs_skew.gds"}, {});
}

// The OASIS files in three tests, so that none comes near the timeout on a
// busy machine: no cells; cell numbers without names (KLayout refuses the
// input); a cell of one text at one point (the library counts its box as
// empty).
const std::set<std::string> kOasisSkipped{"t1.1_empty.oas", "t2.5_undefined_cellname_id.oas",
                                          "t3.11_uninitialised_modal.oas"};
const std::set<std::string> kOasisOwnGeometry{"t12.1_circles.oas", "t13.1_layernames.oas", "klayout_xor7_au_tz.oas",
                                              "klayout_drcFullTest_au1a.oas"};

bool KLayoutFile(const std::string& name)
{
    return name.rfind("klayout_", 0) == 0;
}

TEST(ExportPeers, TestdataOasisFilesToT2)
{
    CheckFolder("oasis", kOasisSkipped, kOasisOwnGeometry, {},
                [](const std::string& name) { return !KLayoutFile(name) && name < "t3"; });
}

TEST(ExportPeers, TestdataOasisFilesFromT3)
{
    CheckFolder("oasis", kOasisSkipped, kOasisOwnGeometry, {},
                [](const std::string& name) { return !KLayoutFile(name) && name >= "t3"; });
}

TEST(ExportPeers, TestdataOasisKLayoutFiles)
{
    CheckFolder("oasis", kOasisSkipped, kOasisOwnGeometry, {"klayout_drcFullTest_au1a.oas"}, KLayoutFile);
}

TEST(ExportPeers, GeneratedFiles)
{
    if (!HaveKLayout()) GTEST_SKIP() << "klayout not installed";
    TempDir dir;
    const std::string oas = dir.File("klayout.oas");
    ASSERT_EQ(RunCommand("klayout -b -r " + kPeers + "/klayout_oasis_layout.py -rd out=" + oas +
                         " -rd level=10 -rd cblocks=1 -rd strict=1")
                  .status,
              0);
    CheckExports(oas);
    if (RunCommand("/usr/bin/python3 -c 'import gdspy'").status != 0) GTEST_SKIP() << "python3-gdspy not installed";
    const std::string gds = dir.File("gdspy.gds");
    ASSERT_EQ(RunCommand("/usr/bin/python3 " + kPeers + "/gdspy_layout.py " + gds).status, 0);
    CheckExports(gds);
}

#endif
