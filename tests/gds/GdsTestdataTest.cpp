#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/LayerFigures.h"
#include "support/TestSupport.h"

// Real files from other tools against KLayout's reading of them: per layer,
// the flattened polygon count and the area of the union under all top cells.
#ifdef TARVEX_BATCH

namespace {
const std::string kData = TARVEX_SHARED_TESTDATA;
}  // namespace

TEST(GdsTestdata, KlayoutT10Ringo)
{
    CheckAgainstKLayout("gds/klayout_t10_ringo.gds");
}
TEST(GdsTestdata, KlayoutBasicInstances)
{
    CheckAgainstKLayout("gds/klayout_basic_instances.gds");
}
// On these any-angle files crossings are rounded: the areas are measured
// against the exact unions, every layer within the relative tolerance, and
// over the file nearer to them than KLayout's merge (gdspy: 21.7 million
// DBU^2 summed over 29 layers against 41.4 million; gdstk: 54,301 against
// 404,082 over 6). A single crossing of edges 10^8 units long moves 10^6.
TEST(GdsTestdata, GdspyTest)
{
    CheckAgainstKLayout("gds/gdspy_test.gds", 2e-8);
}
TEST(GdsTestdata, Sky130Inv1)
{
    CheckAgainstKLayout("gds/sky130_fd_sc_hd__inv_1.gds");
}
TEST(GdsTestdata, Sky130Dfxtp1)
{
    CheckAgainstKLayout("gds/sky130_fd_sc_hd__dfxtp_1.gds");
}
TEST(GdsTestdata, Sky130A2111o1)
{
    CheckAgainstKLayout("gds/sky130_fd_sc_hd__a2111o_1.gds");
}
TEST(GdsTestdata, NangateOpenCellLibrary)
{
    CheckAgainstKLayout("gds/NangateOpenCellLibrary.gds");
}
TEST(GdsTestdata, NangateOpenCellLibraryGz)
{
    CheckAgainstKLayout("gds/NangateOpenCellLibrary.gds.gz");
}
TEST(GdsTestdata, CaravelLogoGz)
{
    CheckAgainstKLayout("gds/caravel_logo.gds.gz");
}
// Filleted and offset free-angle paths: thin slivers crossing at shallow angles.
TEST(GdsTestdata, GdstkProofLib)
{
    CheckAgainstKLayout("gds/gdstk_proof_lib.gds", 1e-8);
}

// Damaged files, and a lattice this reader does not support, end in an Error.
TEST(GdsTestdata, DamagedFilesAreRefused)
{
    if (!std::filesystem::exists(std::string(TARVEX_SHARED_TESTDATA) + "/bad")) GTEST_SKIP() << "testdata absent: bad";
    const struct {
        const char* file;
        const char* error;
    } cases[] = {
        {"bad/empty.gds", "Record size defined but end of file"},
        {"bad/gds_gzip_truncated.gds.gz", "Point location defined but end of file"},
        {"bad/gds_no_endlib.gds", "Record size defined but end of file"},
        {"bad/gds_record_length_below_header.gds", "Invalid record length"},
        {"bad/gds_truncated_mid_record.gds", "Point location defined but end of file"},
        // The boundary read closed, the misaligned rest of the stream fails.
        {"bad/gds_xy_length_odd.gds", "Untreated data defined but end of file"},
        {"bad/gds_xy_length_past_eof.gds", "Point location defined but end of file"},
        {"gds/klayout_arefs_skew.gds", "Array Reference has unsupported arbitrary angle displacement"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ExpectRefused(c.file, "GDSIN", c.error);
    }
}

// A record that swallows the next ones lands on a record boundary: like
// KLayout, the file reads, its open boundary closed with a warning.
TEST(GdsTestdata, SwallowedRecordsReadWithAWarning)
{
    if (!std::filesystem::exists(std::string(TARVEX_SHARED_TESTDATA) + "/bad")) GTEST_SKIP() << "testdata absent: bad";
    TempDir dir;
    const ToolRun run = RunCommand(std::string(TARVEX_BATCH) + " convert " + std::string(TARVEX_SHARED_TESTDATA) +
                                   "/bad/gds_xy_length_swallows_records.gds " + dir.File("lib"));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Warning: Boundary not closed at (290, 90)nm & cell TRANS, closed\n"), std::string::npos)
        << run.out;
}

#endif
