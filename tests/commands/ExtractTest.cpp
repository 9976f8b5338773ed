/*
 * Tests the extraction commands: name and compression helpers, flat polygon-text, GDSII and OASIS
 * output of an area, hierarchical output of only the cells an area reaches, whole-library output
 * that includes unsaved edits, and write failures raised as Errors named by the writer. In-process
 * tests build a small library with Fixture, which converts generated GDSII bytes into a library
 * directory that each test reopens. The peer tests instead run the batch tool as a subprocess on
 * shared layouts and hand its outputs to KLayout scripts, whose per-layer "xor" lines are parsed
 * and must report nothing left over. They skip when KLayout or the test data is absent.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "commands/Edit.h"
#include "commands/Extract.h"
#include "db/Library.h"
#include "foundation/Error.h"
#include "foundation/Util.h"
#include "gds/GDSIn.h"
#include "gds/GdsBytes.h"
#include "oasis/OASIS.h"
#include "support/LibraryTestSupport.h"
#include "support/TestSupport.h"

namespace {

// Command prefix for the batch tool; the peer tests append " convert" or " extract" and their
// arguments to it.
const std::string kBatch = TARVEX_BATCH;

// TOP: boxes on three layers, CHILD placed at (1000, 0) with a box of its
// own on layer 2; OTHER, a second root.
std::string Fixture(TempDir& dir)
{
    Gds g;
    g.Begin().Structure("CHILD").Box(2, 0, 0, 50, 50).EndStr();
    g.Structure("TOP").Box(3, 0, 0, 10, 10).Box(1, 20, 0, 30, 10).Box(2, 40, 0, 50, 10);
    g.Sref("CHILD", 1000, 0).EndStr();
    g.Structure("OTHER").Box(5, 0, 0, 5, 5).EndStr().End();
    WriteWholeFile(dir.File("in.gds"), g.bytes);
    // The converted library is deleted at once: only the directory on disk matters, and callers
    // reopen it.
    Logged([&] { delete GDSIn::Convert(dir.File("in.gds"), dir.File("lib")); });
    return dir.File("lib");
}

}  // namespace

TEST(Extract, NamesAndEdgeCases)
{
    struct Name {
        const char* in;
        Extract::Type type;
        const char* out;
    } names[] = {{"out", Extract::kGds, "out.gds"},
                 {"out", Extract::kOasis, "out.oas"},
                 {"out", Extract::kText, "out.poly"},
                 {"out.gds", Extract::kOasis, "out.gds"},
                 {"a.b/out", Extract::kGds, "a.b/out.gds"}};
    // An extension is appended only when the file name has none. "out.gds" stays as it is even for
    // OASIS, and the dot in "a.b/" is in a directory name, so ".gds" is still added.
    for (const Name& n : names) EXPECT_EQ(Extract::WithExtension(n.in, n.type), n.out) << n.in;
    EXPECT_TRUE(Extract::Compressed("x.gds.gz"));
    EXPECT_FALSE(Extract::Compressed("x.gds"));

    TempDir dir;
    auto lib = Reopen(Fixture(dir));
    const int top = lib->CellId("TOP");
    Logged([&] {
        // Polygon text: every layer of the area, in ascending key order, one file.
        Extract::Flat(*lib, top, Rect{-1, -1, 100, 100}, {}, dir.File("three.poly"), Extract::kText);
        // An area without polygons: no polygon text file, complete GDSII and OASIS files.
        Extract::Flat(*lib, top, Rect{500, 500, 600, 600}, {}, dir.File("none.poly"), Extract::kText);
        // Both binary formats still get a complete file when the area holds no polygons, unlike
        // polygon text.
        Extract::Flat(*lib, top, Rect{500, 500, 600, 600}, {}, dir.File("none.gds"), Extract::kGds);
        Extract::Flat(*lib, top, Rect{500, 500, 600, 600}, {}, dir.File("none.oas"), Extract::kOasis);
        // By hierarchy: an area that reaches CHILD only writes CHILD.
        Extract::Hierarchy(*lib, lib->CellId("CHILD"), Rect{0, 0, 50, 50}, {}, dir.File("child.gds"), Extract::kGds);
        // Restricting to layer 1/0 keeps the box at 20..30 in TOP, while CHILD, placed at x 1000,
        // lies outside the area.
        Extract::Hierarchy(*lib, top, Rect{-1, -1, 100, 100}, {LayerKey(1, 0)}, dir.File("near.gds"), Extract::kGds);
    });
    // Each polygon is a vertex count followed by one tab-separated vertex per line, starting at
    // the upper-left corner. Only TOP's own three boxes fall inside the area; CHILD at x 1000 does
    // not.
    EXPECT_EQ(ReadWholeFile(dir.File("three.poly")),
              "4\n20\t10\n20\t0\n30\t0\n30\t10\n"  // 1/0
              "4\n40\t10\n40\t0\n50\t0\n50\t10\n"  // 2/0
              "4\n0\t10\n0\t0\n10\t0\n10\t10\n");  // 3/0
    EXPECT_FALSE(std::filesystem::exists(dir.File("none.poly")));
    for (const char* empty : {"none.gds", "none.oas"}) {
        SCOPED_TRACE(empty);
        const std::string bytes = ReadWholeFile(dir.File(empty));
        EXPECT_NE(bytes.find("TOP"), std::string::npos) << "one empty cell named like the opened one";
        EXPECT_EQ(bytes.find("CHILD"), std::string::npos);
    }
    const std::string child = ReadWholeFile(dir.File("child.gds"));
    EXPECT_NE(child.find("CHILD"), std::string::npos);
    EXPECT_EQ(child.find("TOP"), std::string::npos);
    const std::string near = ReadWholeFile(dir.File("near.gds"));
    EXPECT_NE(near.find("TOP"), std::string::npos);
    EXPECT_EQ(near.find("CHILD"), std::string::npos) << "the area does not reach CHILD";
    // Hierarchical extraction marks the cells it visits; every mark must be gone once it returns.
    for (const Cell* c : lib->cells) EXPECT_FALSE(c->flags & Cell::kMarked) << "marks are cleared";
}

// Whole-library, hierarchical and flattened extraction of a real layout in
// both formats, each compared by KLayout with the original: the XOR of
// every layer is empty (flattened files carry no texts).
TEST(ExtractPeers, RingoEveryWay)
{
    const std::string input = std::string(TARVEX_SHARED_TESTDATA) + "/gds/klayout_t10_ringo.gds";
    if (!std::filesystem::exists(input)) GTEST_SKIP() << "testdata absent: gds/klayout_t10_ringo.gds";
    if (RunCommand("command -v klayout").status != 0) GTEST_SKIP() << "klayout not installed";
    TempDir dir;
    ASSERT_EQ(RunCommand(kBatch + " convert " + input + " " + dir.File("lib")).status, 0);
    const struct {
        const char* file;
        const char* options;
        bool texts;
    } cases[] = {{"whole.gds", "", true},
                 {"whole.oas", "", true},
                 {"hier.gds", " --area -1000000 -1000000 1000000 1000000 --dbu", true},
                 {"hier.oas", " --area -1000 -1000 1000 1000", true},
                 {"flat.gds", " --flatten", false},
                 {"flat.oas", " --flatten", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ToolRun run = RunCommand(kBatch + " extract " + dir.File("lib") + " " + dir.File(c.file) + c.options);
        ASSERT_EQ(run.status, 0) << run.out;
        const ToolRun xor_ =
            RunCommand("klayout -b -r " + std::string(TARVEX_TEST_PEERS) + "/klayout_xor.py -rd a=" + input +
                       " -rd b=" + dir.File(c.file) + " 2>/dev/null");
        ASSERT_EQ(xor_.status, 0) << xor_.out;
        std::istringstream lines(xor_.out);
        int layers = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.find(" xor ") != std::string::npos) {
                ++layers;
                EXPECT_NE(line.find(" xor 0 thick 0"), std::string::npos) << line;
            } else if (line.rfind("texts ", 0) == 0 && c.texts) {
                std::istringstream counts(line.substr(6));
                // The two defaults differ, so a "texts" line that fails to parse fails the
                // comparison.
                long a = -1, b = -2;
                counts >> a >> b;
                EXPECT_EQ(a, b) << line;
            }
        }
        // More than five xor lines proves the script actually compared layers rather than printing
        // nothing.
        EXPECT_GT(layers, 5);
    }
}

// Whole-library output writes what is in memory: an unsaved edit, a new cell
// never saved; a deleted cell is left out. Both formats read back.
TEST(Extract, WholeLibraryWritesUnsavedEdits)
{
    for (Extract::Type type : {Extract::kGds, Extract::kOasis}) {
        SCOPED_TRACE(type);
        TempDir dir;
        auto lib = Reopen(Fixture(dir));
        Cell& top = *lib->cells[size_t(lib->CellId("TOP"))];
        PointList ring;
        ring.Insert(Rect{0, 100, 10, 110}, 0);
        // LayerKey(9, 0) is read back under key 2304, that is 9 × 256 with datatype 0.
        Edit::AddRings(*lib, top, LayerKey(9, 0), ring);
        const int fresh = Edit::CreateCell(*lib, "FRESH");
        // The list is reused. FRESH is expected to hold only this box, which relies on AddRings
        // having taken the previous ring out of the list.
        ring.Insert(Rect{0, 0, 7, 7}, 0);
        Edit::AddRings(*lib, *lib->cells[size_t(fresh)], LayerKey(4, 0), ring);
        Edit::DeleteCell(*lib, lib->CellId("OTHER"));
        const std::string out = dir.File(type == Extract::kGds ? "whole.gds" : "whole.oas");
        Logged([&] { Extract::Whole(*lib, {}, out, type); });

        Logged([&] {
            // Read back with the converter that matches the written format, into a fresh
            // directory.
            delete (type == Extract::kGds ? GDSIn::Convert(out, dir.File("back"))
                                          : OASIS::Convert(out, dir.File("back")));
        });
        auto back = Reopen(dir.File("back"));
        EXPECT_NE(Flat(*back, "TOP").find("2304:\n(0,100) (10,100) (10,110) (0,110)\n"), std::string::npos)
            << Flat(*back, "TOP");
        ASSERT_GE(back->CellId("FRESH"), 0);
        // Key 1024 is layer 4, datatype 0 (4 × 256).
        EXPECT_EQ(Flat(*back, "FRESH"), "1024:\n(0,0) (7,0) (7,7) (0,7)\n");
        EXPECT_LT(back->CellId("OTHER"), 0);
        // CHILD is unedited, so its output must match the flattening of the same cell from the
        // in-memory library.
        EXPECT_EQ(Flat(*back, "CHILD"), Flat(*lib, "CHILD")) << "unchanged cells stream from the data file";
    }
}

// A write that fails (a full disk) is an Error of the writer, never "Ready".
TEST(Extract, FullDiskIsAnError)
{
    // Writes to /dev/full fail with "no space", which gives a dependable write failure without
    // filling a disk.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    auto lib = Reopen(Fixture(dir));
    const int top = lib->CellId("TOP");
    const Rect all{-1, -1, 2000, 2000};
    const struct {
        const char* name;
        std::function<void()> run;
        const char* module;
    } cases[] = {
        {"whole gds", [&] { Extract::Whole(*lib, {}, "/dev/full", Extract::kGds); }, "GDSOUT"},
        {"whole oasis", [&] { Extract::Whole(*lib, {}, "/dev/full", Extract::kOasis); }, "OASISOUT"},
        {"hierarchy gds", [&] { Extract::Hierarchy(*lib, top, all, {}, "/dev/full", Extract::kGds); }, "GDSOUT"},
        {"flat oasis", [&] { Extract::Flat(*lib, top, all, {}, "/dev/full", Extract::kOasis); }, "OASISOUT"},
        {"flat text", [&] { Extract::Flat(*lib, top, all, {}, "/dev/full", Extract::kText); }, "DB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Logged(c.run);
            // Reaching this line means the extraction returned without throwing.
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_STREQ(e.Module(), c.module);
            EXPECT_STREQ(e.Message(), "Cannot write file /dev/full!");
        }
    }
}

// Areas of real layouts, extracted every way and checked by KLayout against
// its own reading of the original: per layer, flattened output equals the
// original under the box, hierarchical output does so once cut to the box;
// no polygon lies wholly outside it and no cell is referenced undefined.
TEST(ExtractPeers, AreasAgainstKLayout)
{
    if (RunCommand("command -v klayout").status != 0) GTEST_SKIP() << "klayout not installed";
    const std::string script = std::string(TARVEX_TEST_PEERS) + "/klayout_area_check.py";
    int checked = 0;
    for (const char* name : {"gds/klayout_t10_ringo.gds", "gds/NangateOpenCellLibrary.gds",
                             "gds/klayout_arefs_skew.gds", "oasis/t8.1_placements.oas"}) {
        SCOPED_TRACE(name);
        const std::string input = std::string(TARVEX_SHARED_TESTDATA) + "/" + name;
        if (!std::filesystem::exists(input)) {
            std::printf("skipped: testdata absent: %s\n", name);
            continue;
        }
        TempDir dir;
        const ToolRun convert = RunCommand(kBatch + " convert " + input + " " + dir.File("lib"));
        if (std::string(name) == "gds/klayout_arefs_skew.gds") {
            // Arrays whose steps are not along the axes are refused.
            EXPECT_NE(convert.status, 0);
            EXPECT_NE((convert.out + convert.err).find("Array Reference has unsupported arbitrary angle displacement"),
                      std::string::npos)
                << convert.out << convert.err;
            continue;
        }
        ASSERT_EQ(convert.status, 0) << convert.out << convert.err;
        auto lib = Reopen(dir.File("lib"));
        // The largest root: the one with most to cut through.
        int root = -1;
        // Picks the root with the largest valid bounding-box area; on equal areas the earlier root
        // is kept.
        for (int id : lib->roots) {
            const Rect& b = lib->cells[size_t(id)]->bbox;
            if (b.IsValid() && (root < 0 || b.Width() * b.Height() > lib->cells[size_t(root)]->bbox.Width() *
                                                                         lib->cells[size_t(root)]->bbox.Height()))
                root = id;
        }
        ASSERT_GE(root, 0);
        const std::string cell = *lib->cells[size_t(root)]->name;
        const Rect b = lib->cells[size_t(root)]->bbox;
        // Width and height are widened to 64 bits so that products such as w * 7 cannot overflow
        // before the division.
        const int64_t w = b.Width(), h = b.Height();
        auto at = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
            // Coordinates are narrowed back to 32 bits only after the fractions are computed.
            return Rect{int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1)};
        };
        const struct {
            const char* name;
            Rect area;
        } areas[] = {
            {"inside", at(b.x0 + w * 3 / 8, b.y0 + h * 3 / 8, b.x0 + w * 5 / 8, b.y0 + h * 5 / 8)},
            {"across", at(b.x0 + w / 10, b.y0 + h / 3, b.x0 + w * 7 / 10, b.y0 + h * 2 / 3)},
            {"over a corner", at(b.x0 - w / 4, b.y0 - h / 4, b.x0 + w / 3, b.y0 + h / 5)},
            {"empty", at(b.x1 + w, b.y1 + h, b.x1 + 2 * w, b.y1 + 2 * h)},
        };
        // Polygon text holds one layer: the first that the cell uses.
        LayerList flat;
        // Flattened over the root's whole box only to find a layer the root actually uses.
        lib->Flatten(lib->cells[size_t(root)], b, Trans(), {}, flat, 1);
        // Falls back to layer 1/0 when the flattening yields no layers at all.
        const int textKey = flat.empty() ? LayerKey(1, 0) : flat.begin()->first;
        flat.ClearAll();
        // Formatted as "layer/datatype", the form passed both to --layers and as the script's mode
        // for text output.
        const std::string layer = std::to_string(LayerOf(textKey)) + "/" + std::to_string(DatatypeOf(textKey));
        std::string checks;
        int expected = 0;
        // Four areas times five outputs gives twenty checks per input, all sent to KLayout in a
        // single run.
        for (size_t n = 0; n < std::size(areas); ++n) {
            const Rect& r = areas[n].area;
            // --dbu makes the area numbers database units, and --cell names the chosen root.
            const std::string area = " --area " + std::to_string(r.x0) + " " + std::to_string(r.y0) + " " +
                                     std::to_string(r.x1) + " " + std::to_string(r.y1) + " --dbu --cell " + cell;
            const std::string box = std::to_string(r.x0) + "," + std::to_string(r.y0) + "," + std::to_string(r.x1) +
                                    "," + std::to_string(r.y1);
            const struct {
                const char* file;
                const char* options;
                std::string mode;
            } outputs[] = {{"hier.gds", "", "hier"},
                           {"hier.oas", "", "hier"},
                           {"flat.gds", " --flatten", "flat"},
                           {"flat.oas", " --flatten", "flat"},
                           {"flat.poly", " --flatten --layers ", layer}};
            for (const auto& o : outputs) {
                SCOPED_TRACE(std::string(areas[n].name) + " " + o.file);
                // Only the polygon-text output gets the layer appended after its trailing
                // "--layers ".
                const bool text = EndsWith(o.file, ".poly");
                const std::string out = dir.File(std::to_string(n) + o.file);
                const ToolRun run = RunCommand(kBatch + " extract " + dir.File("lib") + " " + out + area + o.options +
                                               (text ? layer : ""));
                ASSERT_EQ(run.status, 0) << run.out << run.err;
                // No polygon text without polygons: KLayout must find none either.
                if (text && !std::filesystem::exists(out)) WriteWholeFile(out, "");
                // Each check is "x0,y0,x1,y1 path mode" with the area as the box, and checks are
                // joined by ';' into one script argument.
                checks += (checks.empty() ? "" : ";") + box + " " + out + " " + o.mode;
                ++expected;
            }
        }
        const ToolRun check = RunCommand("klayout -b -r " + script + " -rd a=" + input + " -rd cell=" + cell +
                                         " -rd checks='" + checks + "'");
        ASSERT_EQ(check.status, 0) << "KLayout reads every output\n" << check.out << check.err;
        std::istringstream lines(check.out);
        int finished = 0, layers = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.find(" xor ") != std::string::npos) {
                ++layers;
                long xorArea = -1, thick = -1, outside = -1;
                // The first two tokens are skipped. The -1 defaults make a line that does not
                // match fail both expectations.
                std::sscanf(line.c_str(), "%*s %*s xor %ld thick %ld outside %ld", &xorArea, &thick, &outside);
                EXPECT_EQ(thick, 0) << line;
                EXPECT_EQ(outside, 0) << line;
            } else {
                // Every other report line must end in a zero count.
                EXPECT_EQ(line.back(), '0') << line;  // ghosts, placements outside
                // A line carrying " ghosts " closes one check, so the count must reach the number
                // of checks sent.
                finished += line.find(" ghosts ") != std::string::npos;
            }
        }
        EXPECT_EQ(finished, expected);
        // Each check reports at least one layer's xor line.
        EXPECT_GE(layers, expected);
        checked += finished;
    }
    // Counts only inputs that were actually checked; if none were present, the test skips instead
    // of passing empty.
    if (checked == 0) GTEST_SKIP() << "testdata absent";
}
