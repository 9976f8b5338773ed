#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/LayerFigures.h"
#include "support/TestSupport.h"

// Real OASIS files (hand-coded test streams and files written by layout
// tools) against KLayout's reading of them.
#ifdef TARVEX_BATCH

TEST(OasisTestdata, HandCodedRecords)
{
    for (const char* name :
         {"t2.2_cellname_ids.oas", "t3.1_text_repetitions.oas", "t3.2_textstring_ids.oas",
          "t3.11_uninitialised_modal.oas", "t4.1_rectangles.oas", "t5.1_polygons.oas", "t6.1_paths.oas",
          "t7.1_trapezoids.oas", "t8.1_placements.oas", "t9.1_ctrapezoids.oas", "t10.1_modal.oas",
          "t11.1_properties.oas", "t11.2_properties_repeated.oas", "t14.1_cblock.oas"}) {
        SCOPED_TRACE(name);
        CheckAgainstKLayout(std::string("oasis/") + name);
    }
}

// Circles are polygons of 32 vertices here, KLayout's own approximation
// there.
TEST(OasisTestdata, Circles)
{
    CheckAgainstKLayout("oasis/t12.1_circles.oas", 0.02);
    CheckAgainstKLayout("oasis/t13.1_layernames.oas", 0.02);
}
TEST(OasisTestdata, XGeometry)
{
    CheckAgainstKLayout("oasis/xgeometry_test.oas");
}
TEST(OasisTestdata, GdstkMinLengthPath)
{
    CheckAgainstKLayout("oasis/gdstk_min_length_path.oas");
}
TEST(OasisTestdata, KlayoutD1Gz)
{
    CheckAgainstKLayout("oasis/klayout_d1.oas.gz");
}
TEST(OasisTestdata, KlayoutDrcFullTest)
{
    CheckAgainstKLayout("oasis/klayout_drcFullTest_au1a.oas", 1e-9);
}
TEST(OasisTestdata, KlayoutSample2CblockStrict)
{
    CheckAgainstKLayout("oasis/klayout_sample2_cblock_strict.oas");
}
// Layer 1/0 holds a polygon that crosses itself many times at shallow
// angles: its crossings round differently in each engine, ours nearer to
// the exact union (454 DBU^2 off over both layers against 1,537).
TEST(OasisTestdata, KlayoutXor7)
{
    CheckAgainstKLayout("oasis/klayout_xor7_au_tz.oas", 3e-5);
}
// The block declares another uncompressed size than it holds; its data is
// complete, which is what counts.
TEST(OasisTestdata, CblockWithWrongDeclaredSize)
{
    CheckAgainstKLayout("bad/oas_cblock_wrong_uncompressed_size.oas");
}

// Damaged files end in an Error; so does a file without cells, which no
// library directory can hold.
TEST(OasisTestdata, RefusedFiles)
{
    if (!std::filesystem::exists(std::string(TARVEX_SHARED_TESTDATA) + "/bad")) GTEST_SKIP() << "testdata absent: bad";
    const struct {
        const char* file;
        const char* error;
    } cases[] = {
        {"bad/oas_bad_magic.oas", "Invalid Magic"},
        {"oasis/t1.1_empty.oas", "Empty library"},
        {"bad/oas_cblock_corrupt_deflate.oas", "Invalid CBLOCK"},
        {"bad/oas_no_end_record.oas", "Integer defined but end of file"},
        {"bad/oas_truncated.oas", "Invalid CBLOCK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ExpectRefused(c.file, "OASISIN", c.error);
    }
}

#endif
