#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "LayerFigures.h"
#include "support/TestSupport.h"

// Real files from other tools against KLayout's reading of them: per layer,
// the flattened polygon count and the area of the union under all top cells.
#ifdef TARVEX_BATCH

namespace {

const std::string kData = TARVEX_SHARED_TESTDATA;

std::map<std::string, std::string> ReadReference(const std::string& name, std::map<std::string, LayerFigures>& layers)
{
    std::map<std::string, std::string> facts;
    std::istringstream in(ReadWholeFile(kData + "/reference/" + name + ".txt"));
    for (std::string line; std::getline(in, line);) {
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space), rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (key != "layer") {
            facts[key] = rest;
            continue;
        }
        std::istringstream fields(rest);
        std::string layer, field;
        fields >> layer;
        LayerFigures f;
        while (fields >> field) {
            if (field.rfind("flat=", 0) == 0) f.polygons = std::stoll(field.substr(5));
            if (field.rfind("merged_area=", 0) == 0 && field != "merged_area=-") f.area = std::stoll(field.substr(12));
        }
        if (f.area >= 0) layers[layer] = f;
    }
    return facts;
}

// compareAreas is false where free-angle polygons overlap: the union then
// depends on how each engine rounds crossing points.
void CheckAgainstKLayout(const std::string& name, bool compareAreas = true)
{
    if (!std::filesystem::exists(kData + "/gds/" + name)) GTEST_SKIP() << "testdata absent: " << name;
    std::map<std::string, LayerFigures> want;
    const auto facts = ReadReference(name, want);
    TempDir dir;
    const std::string batch = TARVEX_BATCH, library = dir.File("lib");
    const ToolRun converted = RunCommand(batch + " convert " + kData + "/gds/" + name + " " + library);
    ASSERT_EQ(converted.status, 0) << converted.out;
    const ToolRun stats = RunCommand(batch + " stats " + library + " " + facts.at("top_cells"));
    ASSERT_EQ(stats.status, 0) << stats.out;
    const auto got = ParseLayerFigures(stats.out);
    // Identical polygons at one place are stored once, and the conversion
    // says how many; in these files they sit in cells placed once.
    long long removed = 0, missing = 0;
    const size_t at = converted.out.find("duplicate polygons removed");
    if (at != std::string::npos) removed = std::stoll(converted.out.substr(converted.out.rfind('\n', at) + 1));
    for (const auto& [layer, f] : want) {
        SCOPED_TRACE(layer);
        ASSERT_EQ(got.count(layer), 1u) << stats.out;
        EXPECT_LE(got.at(layer).polygons, f.polygons);
        missing += f.polygons - got.at(layer).polygons;
        if (compareAreas) {
            EXPECT_EQ(got.at(layer).area, f.area);
        }
    }
    EXPECT_EQ(missing, removed);
    EXPECT_EQ(got.size(), want.size()) << stats.out;
}

}  // namespace

TEST(GdsTestdata, KlayoutT10Ringo) { CheckAgainstKLayout("klayout_t10_ringo.gds"); }
TEST(GdsTestdata, KlayoutBasicInstances) { CheckAgainstKLayout("klayout_basic_instances.gds"); }
TEST(GdsTestdata, GdspyTest) { CheckAgainstKLayout("gdspy_test.gds", false); }
TEST(GdsTestdata, Sky130Inv1) { CheckAgainstKLayout("sky130_fd_sc_hd__inv_1.gds"); }
TEST(GdsTestdata, Sky130Dfxtp1) { CheckAgainstKLayout("sky130_fd_sc_hd__dfxtp_1.gds"); }
TEST(GdsTestdata, Sky130A2111o1) { CheckAgainstKLayout("sky130_fd_sc_hd__a2111o_1.gds"); }
TEST(GdsTestdata, NangateOpenCellLibrary) { CheckAgainstKLayout("NangateOpenCellLibrary.gds"); }
TEST(GdsTestdata, NangateOpenCellLibraryGz) { CheckAgainstKLayout("NangateOpenCellLibrary.gds.gz"); }
TEST(GdsTestdata, CaravelLogoGz) { CheckAgainstKLayout("caravel_logo.gds.gz"); }

// Damaged files, and a lattice this reader does not support, end in an Error.
TEST(GdsTestdata, DamagedFilesAreRefused)
{
    if (!std::filesystem::exists(kData + "/bad")) GTEST_SKIP() << "testdata absent: bad";
    const struct {
        const char* file;
        const char* error;
    } cases[] = {
        {"bad/empty.gds", "Record size defined but end of file"},
        {"bad/gds_gzip_truncated.gds.gz", "Point location defined but end of file"},
        {"bad/gds_no_endlib.gds", "Record size defined but end of file"},
        {"bad/gds_record_length_below_header.gds", "Invalid record length"},
        {"bad/gds_truncated_mid_record.gds", "Point location defined but end of file"},
        {"bad/gds_xy_length_odd.gds", "Last point does not match with first point in Boundary data"},
        {"bad/gds_xy_length_past_eof.gds", "Point location defined but end of file"},
        // The swallowed records leave the boundary open: caught after all.
        {"bad/gds_xy_length_swallows_records.gds", "Last point does not match with first point in Boundary data"},
        {"gds/klayout_arefs_skew.gds", "Array Reference has unsupported arbitrary angle displacement"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        const ToolRun run = RunCommand(std::string(TARVEX_BATCH) + " convert " + kData + "/" + c.file + " " + dir.File("lib"));
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find(std::string("ERROR: GDSIN: ") + c.error + "\n"), std::string::npos) << run.out;
    }
}

#endif
