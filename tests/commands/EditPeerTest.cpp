/*
 * Runs merge, subtract and grow/shrink on layers of a standard cell from the shared test data.
 * Each result is saved as polygons, and a klayout batch script recomputes the same operation from
 * the original GDS. The script prints the XOR area, which must be zero over a covered area greater
 * than zero. The test is skipped when the data file or klayout is missing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "commands/Edit.h"
#include "db/Library.h"
#include "gds/GDSIn.h"
#include "support/LibraryTestSupport.h"
#include "support/TestSupport.h"

// Merge, subtract and sizing of a real standard cell's layers, each
// compared by KLayout with its own Region operation on the same shapes:
// the XOR must be empty.
TEST(EditPeers, LayerOperationsAsKLayoutComputesThem)
{
    const std::string gds = std::string(TARVEX_SHARED_TESTDATA) + "/gds/sky130_fd_sc_hd__dfxtp_1.gds";
    if (!std::filesystem::exists(gds)) GTEST_SKIP() << "testdata absent: gds/sky130_fd_sc_hd__dfxtp_1.gds";
    if (RunCommand("command -v klayout").status != 0) GTEST_SKIP() << "klayout not installed";
    TempDir dir;
    Logged([&] { delete GDSIn::Convert(gds, dir.File("lib")); });
    const std::string cell = "sky130_fd_sc_hd__dfxtp_1";

    // The layer is written "number/datatype". op and arg are passed to the check script, and apply
    // leaves the tool's result in the given list.
    const struct {
        const char* layer;
        const char* op;
        const char* arg;
        std::function<void(Library&, Cell&, int key, PointList& result)> apply;
    } cases[] = {
        {"67/20", "merge", "",
         [](Library& lib, Cell& c, int key, PointList& out) {
             ASSERT_EQ(Edit::Merge(lib, c, key, nullptr), Edit::LayerResult::kDone);
             c.compact.at(key).ConvertTo(out);
         }},
        {"66/20", "subtract", "1000 500 4000 2000",
         [](Library& lib, Cell& c, int key, PointList& out) {
             PointList r;
             r.Insert(Rect{1000, 500, 4000, 2000}, 0);
             ASSERT_EQ(Edit::Subtract(lib, c, key, r), Edit::LayerResult::kDone);
             r.Clear();
             c.compact.at(key).ConvertTo(out);
         }},
        {"67/20", "size", "50",
         [](Library& lib, Cell& c, int key, PointList& out) {
             // The sizing cases load the cell, copy the layer out and size only the copy, so the
             // stored layer is unchanged.
             Edit::Load(lib, c);
             c.compact.at(key).ConvertTo(out);
             Edit::Size(out, 50);
         }},
        {"66/20", "size", "-40",
         [](Library& lib, Cell& c, int key, PointList& out) {
             Edit::Load(lib, c);
             c.compact.at(key).ConvertTo(out);
             Edit::Size(out, -40);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.op) + " " + c.layer);
        // Each case reopens the converted library, so one case's edits do not carry over into the
        // next.
        auto lib = Reopen(dir.File("lib"));
        Cell& target = *lib->cells[size_t(lib->CellId(cell))];
        int number = 0, datatype = 0;
        ASSERT_EQ(std::sscanf(c.layer, "%d/%d", &number, &datatype), 2);
        PointList result;
        c.apply(*lib, target, LayerKey(number, datatype), result);
        ASSERT_TRUE(result.Save(dir.File("result.txt").c_str(), false));
        result.Clear();
        // arg is single-quoted for the shell because the subtract rectangle holds spaces.
        const ToolRun check =
            RunCommand("klayout -b -r " + std::string(TARVEX_TEST_PEERS) + "/klayout_edit_check.py -rd gds=" + gds +
                       " -rd cell=" + cell + " -rd layer=" + c.layer + " -rd poly=" + dir.File("result.txt") +
                       " -rd op=" + c.op + " -rd 'arg=" + c.arg + "'");
        ASSERT_EQ(check.status, 0) << check.out;
        long long xorArea = -1, covered = 0;
        // Both numbers must parse; covered > 0 rules out an empty comparison passing.
        ASSERT_EQ(std::sscanf(check.out.c_str(), "xor %lld of %lld", &xorArea, &covered), 2) << check.out;
        EXPECT_GT(covered, 0);
        EXPECT_EQ(xorArea, 0) << check.out;
    }
}
