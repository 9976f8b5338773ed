/*
 * Tests the OASIS reader end to end. Each test builds a byte stream with the OasisBytes.h helpers,
 * writes it into a TempDir and converts it into a library directory with OASIS::Convert. It then
 * checks the captured log, the returned library, and the library reopened from disk. Failures must
 * come out as an Error from module "OASISIN", with the message each case names. Later tests write
 * the converted library back out through the GDSII and OASIS writers, run the batch command line
 * when it is built, and feed every truncated and byte-corrupted copy of one sample file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "OasisBytes.h"
#include "commands/Extract.h"
#include "db/Library.h"
#include "foundation/Error.h"
#include "gds/GDSIn.h"
#include "oasis/OASIS.h"
#include "support/LibraryTestSupport.h"
#include "support/TestSupport.h"

namespace {

// Result of one conversion: lib owns what OASIS::Convert returned and can be null, which is why
// one test asserts on it before use; log is the text Logged captured while converting.
struct Converted {
    std::unique_ptr<Library> lib;
    std::string log;
};

// Always writes to the same "in.oas" and "lib" paths in dir, so each conversion here gets a
// TempDir of its own.
Converted Convert(TempDir& dir, const std::string& bytes)
{
    WriteWholeFile(dir.File("in.oas"), bytes);
    Converted c;
    // The reset runs inside the logged lambda, so the library is kept while Logged returns
    // everything Convert printed.
    c.log = Logged([&] { c.lib.reset(OASIS::Convert(dir.File("in.oas"), dir.File("lib"))); });
    return c;
}

}  // namespace

// Converts ElementsFile, which holds every element kind, and checks the report, the warnings,
// TOP's placements, its flattened shapes, its texts, its compact storage and a stored text dump.
TEST(OASIS, ElementsRepetitionsAndReport)
{
    const std::string b = ElementsFile();

    TempDir dir;
    Converted c = Convert(dir, b);
    // Worked counts: 10 boxes are the 5x5 square, the six copies of the 3x2 matrix, the rectangle
    // after XGEOMETRY and LEAF's two definitions. 6 singles are the three offsets at y=400 and the
    // three angled placements; 3 arrays are LEAF's column and the two halves of the 40000-column
    // row.
    EXPECT_NE(c.log.find("\nDefined Layers:\n  1 0\n  2 0\n  4 0\n  5 0\n  5 1\n  6 0\n  7 1\n\nTotal 2 cells:\n"
                         "  Total 2 cells newly defined and 1 cells redefined\n"
                         "  4 texts, 1 circle, 0 properties\n"
                         "  0 polygon, 2 path, 10 box, 2 trapezoid, 2 45, 0 arbitrary angles\n"
                         "  1 elements on layers out of range\n"
                         "  3 references at arbitrary angles made manhattan\n"
                         "  6 single & 3 arrary references (0 duplicates), 0 magnifications\n"),
              std::string::npos)
        << c.log;
    // Placements at 30, 220 and 300 degrees are snapped as GDSII's are, and said so.
    EXPECT_NE(
        c.log.find(
            "Warning: Arbitrary angle 30 changed to manhattan angle\n  cell LEAF under cell TOP at (0, 3000)nm\n"),
        std::string::npos)
        << c.log;
    // The degenerate polygon has a repetition of two, yet the next check finds no second warning:
    // one warning covers all its copies.
    EXPECT_NE(c.log.find("Warning: point/line polygon at (0, 300)nm on layer (3 0) & cell TOP, skip\n"),
              std::string::npos);
    EXPECT_EQ(c.log.find("point/line polygon", c.log.find("point/line polygon") + 1), std::string::npos) << c.log;
    EXPECT_NE(c.log.find("Warning: point/line ctrapezoid at (0, 800)nm on layer (5 0) & cell TOP, skip\n"),
              std::string::npos);
    // Layer 20000 is past the accepted range, so the rectangle is dropped and counted as "1
    // elements on layers out of range".
    EXPECT_NE(c.log.find("Warning: layer (20000 0) out of range at (0, 0)nm & cell TOP, skip\n"), std::string::npos);

    Library& lib = *c.lib;
    std::vector<std::string> placements;
    // Each placement is rendered as "x,y oOrient", with "CxR step dx,dy" added for arrays, so the
    // sorted list compares as one vector.
    for (const ARef& p : Placements(lib, "TOP")) {
        std::string s = std::to_string(p.x) + "," + std::to_string(p.y) + " o" + std::to_string(p.orient);
        if (p.IsArray())
            s += " " + std::to_string(p.columns) + "x" + std::to_string(p.rows) + " step " + std::to_string(p.xStep) +
                 "," + std::to_string(p.yStep);
        placements.push_back(s);
    }
    std::sort(placements.begin(), placements.end());
    // The 40000 columns at step 3 split at the 32767 limit: 32767 at x=0, then 7233 starting at
    // 32767*3 = 98301. The angles give o0 for 30, o2 for 220 and o5 for flipped 300.
    EXPECT_EQ(placements, (std::vector<std::string>{"0,200 o1 1x5 step 30,0", "0,2000 o0 32767x1 step 3,0", "0,3000 o0",
                                                    "0,3100 o2", "0,3200 o5", "0,400 o0", "10,400 o0", "5,400 o0",
                                                    "98301,2000 o0 7233x1 step 3,0"}));

    // Shapes are checked after reopening, so they come from what was stored on disk, not from the
    // converter's memory.
    auto reopened = Reopen(dir.File("lib"));
    const std::string flat = Flat(*reopened, "TOP");
    // Worked rings: the matrix copies sit at x 100, 110, 120 and y 0, 20, so (120,20) is the last.
    // The first path runs from -40 (explicit extension 40) to 100+10 (half width). The second path
    // reuses start 40 but ends flush at 100.
    for (const char* ring :
         {"(0,0) (5,0) (5,5) (0,5)", "(120,20) (122,20) (122,23) (120,23)", "(-40,590) (110,590) (110,610) (-40,610)",
          "(-40,690) (100,690) (100,710) (-40,710)", "(0,800) (20,800) (10,810) (0,810)",
          "(0,850) (20,850) (20,860) (10,860)", "(1000,1000) (1001,1000) (1001,1001) (1000,1001)"})
        EXPECT_NE(flat.find(ring), std::string::npos) << ring << "\n" << flat;
    // The redefinition replaced LEAF's square.
    EXPECT_NE(Flat(*reopened, "LEAF").find("(0,0) (2,0) (2,2) (0,2)"), std::string::npos);

    // RemoveLayers and ReadCell reload TOP's contents from the library, so the text and compact
    // lists below hold stored data.
    Cell* top = reopened->cells[size_t(reopened->CellId("TOP"))];
    top->RemoveLayers();
    reopened->ReadCell(top, false);
    int texts = 0, mostLocations = 0;
    for (const DNode* n = top->texts.head; n; n = n->next, ++texts)
        EXPECT_EQ(reopened->TextOf(static_cast<const Text*>(n->data)->index), "T");
    EXPECT_EQ(texts, 4);
    // compact is keyed here as layer*256+datatype: 256 is layer 1 datatype 0, where the matrix
    // rectangle lies, and 6*256 is layer 6, the circle's layer.
    for (const CPgonNode* s = top->compact[256].head; s; s = s->next) {
        int n = 0;
        for (const LocNode* l = s->locations.head; l; l = l->next) ++n;
        mostLocations = std::max(mostLocations, n);
    }
    EXPECT_EQ(mostLocations, 6);                 // the matrix: one shape, six places
    EXPECT_EQ(top->compact.count(6 * 256), 1u);  // the circle
    // Compared against the stored elements.dump, so any change in the library's content shows up
    // as a text diff.
    ExpectTextFile("oasis/elements.dump", DumpText(lib));
}

// Cells and texts by reference number: used before their names, named by
// CELLNAME or TEXTSTRING records anywhere in the file, nameless ones named
// at the end.
TEST(OASIS, ReferenceNumbersAndNames)
{
    // Cell 7 (later TOP) is opened by number. Its placements use numbers 9, 11 and 12, and its
    // texts use string numbers 3 and 4, all before any name record.
    std::string b = Start();
    b += UInt(13) + UInt(7);
    b += Record(17, 0xf0) + UInt(9) + Int(100) + Int(0);                     // cell 9 before its name
    b += Record(17, 0xf0) + UInt(11) + Int(200) + Int(0);                    // never named
    // The explicit cell named "#12" below takes the default name for number 12, so this one is
    // expected to get "#12_1".
    b += Record(17, 0xf0) + UInt(12) + Int(300) + Int(0);                    // never named, "#12" taken
    b += Record(19, 0x7b) + UInt(3) + UInt(1) + UInt(0) + Int(1) + Int(2);   // text 3 before its string
    // Info 0x1b gives no string, so this text reuses the modal string from the previous record,
    // still number 3.
    b += Record(19, 0x1b) + UInt(1) + UInt(0) + Int(3) + Int(4);             // again
    // "A" inline becomes the same text as number 3 once TEXTSTRING ties 3 to "A", giving
    // "[A][A][A]" below.
    b += Record(19, 0x5b) + Str("A") + UInt(1) + UInt(0) + Int(5) + Int(6);  // "A" inline first
    b += Record(19, 0x7b) + UInt(4) + UInt(1) + UInt(0) + Int(7) + Int(8);   // never defined
    b += UInt(13) + UInt(9) + Rectangle(1, 0, 0, 0, 1, 1);
    b += UInt(14) + Str("#12") + Rectangle(1, 0, 0, 0, 1, 1);
    // CELLNAME records after use: 7 becomes TOP and 9 becomes SUB.
    b += UInt(4) + Str("TOP") + UInt(7) + UInt(4) + Str("SUB") + UInt(9);
    b += UInt(6) + Str("A") + UInt(3);
    b += End();

    TempDir dir;
    Converted c = Convert(dir, b);
    EXPECT_NE(c.log.find("Warning: cell number 11 has no CELLNAME, named #11\n"), std::string::npos) << c.log;
    EXPECT_NE(c.log.find("Warning: cell number 12 has no CELLNAME, named #12_1\n"), std::string::npos) << c.log;
    EXPECT_NE(c.log.find("Warning: text number 4 has no TEXTSTRING, empty text used\n"), std::string::npos);
    auto lib = Reopen(dir.File("lib"));
    std::vector<std::string> names;
    for (const Cell* cell : lib->cells) names.push_back(*cell->name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"#11", "#12", "#12_1", "SUB", "TOP"}));
    // "#12" is a cell of its own, defined by name and placed nowhere.
    std::vector<int> roots{lib->CellId("TOP"), lib->CellId("#12")};
    std::sort(roots.begin(), roots.end());
    // Cells 11 and 12 are placed by TOP, so only TOP and the unplaced, name-defined "#12" are
    // roots.
    EXPECT_EQ(lib->roots, roots);
    // SUB's 1x1 square, placed at (100,0), flattens to x 100..101.
    EXPECT_NE(Flat(*lib, "TOP").find("(100,0) (101,0) (101,1) (100,1)"), std::string::npos);
    Cell* top = lib->cells[size_t(lib->CellId("TOP"))];
    top->RemoveLayers();
    lib->ReadCell(top, false);
    std::string texts;
    for (const DNode* n = top->texts.head; n; n = n->next)
        texts += "[" + lib->TextOf(static_cast<const Text*>(n->data)->index) + "]";
    EXPECT_EQ(texts, "[A][A][A][]");
}

// Names and texts far longer than real ones are read, stored in the library
// directory and come back whole when it is opened again.
TEST(OASIS, LongNamesAndTextsSurviveTheLibrary)
{
    // 100000-character name and text, far past any fixed-size buffer a reader might use.
    const std::string name(100000, 'N'), text(100000, 'T');
    TempDir dir;
    Convert(dir, Start() + UInt(14) + Str(name) + Rectangle(1, 0, 0, 0, 1, 1) + Record(19, 0x5b) + Str(text) + UInt(1) +
                     UInt(0) + Int(5) + Int(6) + End());
    auto lib = Reopen(dir.File("lib"));
    const int id = lib->CellId(name);
    ASSERT_GE(id, 0);
    Cell* cell = lib->cells[size_t(id)];
    lib->ReadCell(cell, false);
    ASSERT_NE(cell->texts.head, nullptr);
    EXPECT_EQ(lib->TextOf(static_cast<const Text*>(cell->texts.head->data)->index), text);
}

// The same cell with the table offsets in START or in END, and with its
// records in compressed blocks at file level and inside the cell.
TEST(OASIS, OffsetTablesInStartOrEndAndCBlocks)
{
    // A cell written whole by itself and again split as head plus rectangle. This lets the last
    // case compress only the part inside the cell.
    const std::string head = UInt(14) + Str("TOP"), rectangle = Rectangle(1, 0, 0, 0, 4, 4);
    const std::string cell = head + rectangle;
    const struct {
        std::string bytes;
    } cases[] = {
        {Start(0) + cell + End(0)},
        {Start(1) + cell + End(1)},
        {Start() + UInt(34) + CBlock(cell, cell.size()) + End()},
        {Start() + head + UInt(34) + CBlock(rectangle, rectangle.size()) + End()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        TempDir dir;
        Converted r = Convert(dir, c.bytes);
        // Every layout must yield the same 4x4 root bounding box.
        EXPECT_NE(r.log.find("  Root TOP: (0 0) - (4 4) nm\n"), std::string::npos) << r.log;
    }
}

// A unit so small that the database unit is no finite number (a fuzzed
// file's double) is refused, named, before the library directory exists.
TEST(OASIS, UnusableUnitLeavesNoDirectory)
{
    // The smallest positive subnormal double, passed through real type 7 as its raw 8 bytes. The
    // resulting database unit is not finite, as the error text shows.
    const double tiny = 5e-324;
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &tiny, 8);
    TempDir dir;
    WriteWholeFile(dir.File("unit.oas"), kMagic + UInt(1) + Str("1.0") + UInt(7) + bytes + UInt(1) + End(1));
    ExpectError([&] { Logged([&] { delete OASIS::Convert(dir.File("unit.oas"), dir.File("lib")); }); },
                "Invalid database unit inf meter", "OASISIN");
    // The error must come before anything creates the library directory.
    EXPECT_FALSE(std::filesystem::exists(dir.File("lib")));
}

// A name table entry that no CELL record defines and no placement uses is
// no cell (KLayout makes none): exports keep the original's top cells. A
// name that is placed but never defined stays an empty cell.
TEST(OASIS, NamesThatAreNotCells)
{
    // Name table: TOP=0, UNUSED=1, LEAF=2, PLACED=3. Cell 0 places 2 and 3, and only 0 and 2 are
    // defined. UNUSED is neither defined nor placed, so three cells and one root remain.
    const std::string bytes = Start() + UInt(4) + Str("TOP") + UInt(0) + UInt(4) + Str("UNUSED") + UInt(1) + UInt(4) +
                              Str("LEAF") + UInt(2) + UInt(4) + Str("PLACED") + UInt(3) + UInt(13) + UInt(0) +
                              Rectangle(1, 0, 0, 0, 10, 10) + Record(17, 0xc0) + UInt(2) + Record(17, 0xc0) + UInt(3) +
                              UInt(13) + UInt(2) + Rectangle(2, 0, 0, 0, 5, 5) + End();
    TempDir dir;
    Converted c = Convert(dir, bytes);
    ASSERT_NE(c.lib, nullptr) << c.log;
    std::vector<std::string> names;
    for (const Cell* cell : c.lib->cells) names.push_back(*cell->name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"LEAF", "PLACED", "TOP"}));
    ASSERT_EQ(c.lib->roots.size(), 1u);
    EXPECT_EQ(*c.lib->cells[size_t(c.lib->roots[0])]->name, "TOP");
    // Both writers hold the one top cell.
    for (const auto& [file, type] : {std::pair{"out.gds", Extract::kGds}, std::pair{"out.oas", Extract::kOasis}}) {
        SCOPED_TRACE(file);
        Logged([&] { Extract::Whole(*c.lib, {}, dir.File(file), type); });
        std::unique_ptr<Library> back;
        Logged([&] {
            back.reset(type == Extract::kGds ? GDSIn::Convert(dir.File(file), dir.File(std::string(file) + ".db"))
                                             : OASIS::Convert(dir.File(file), dir.File(std::string(file) + ".db")));
        });
        ASSERT_EQ(back->roots.size(), 1u);
        EXPECT_EQ(*back->cells[size_t(back->roots[0])]->name, "TOP");
        EXPECT_EQ(back->cells.size(), 3u);
    }
}

TEST(OASIS, FatalErrors)
{
    const std::string top = UInt(14) + Str("TOP");
    const struct {
        std::string bytes;
        // Message the conversion of bytes must raise under module "OASISIN".
        const char* error;
    } cases[] = {
        {"%SEMI-OASIS\n" + Start().substr(13), "Invalid Magic"},
        {kMagic + UInt(2), "Invalid Start"},
        {kMagic + UInt(1) + Str("1.0") + UInt(0) + UInt(0) + UInt(1), "Invalid Start"},
        {kMagic + UInt(1) + Str("1.0") + UInt(1) + UInt(1000) + UInt(1), "Invalid Start"},
        {kMagic + UInt(1) + Str("1.0") + UInt(9) + UInt(1000), "Unkown Real Format"},
        {Start() + UInt(40) + End(), "Unknown Record ID"},
        {Start() + UInt(34) + UInt(1) + UInt(0) + UInt(0) + End(), "CBlock not supported yet"},
        {Start() + UInt(11) + Str("L") + UInt(5) + End(), "Error in LayerName"},
        {Start() + UInt(3) + Str("A") + UInt(4) + Str("B") + UInt(1) + End(), "Explicit CELLNAME after implicit"},
        {Start() + UInt(5) + Str("A") + UInt(6) + Str("B") + UInt(1) + End(), "Explicit TEXTSTRING after implicit"},
        {Start() + UInt(6) + Str("A") + UInt(1) + UInt(6) + Str("A") + UInt(2) + End(), "TEXTSTRING A defined twice"},
        {Start() + UInt(6) + Str("A") + UInt(1) + UInt(6) + Str("B") + UInt(1) + End(),
         "TEXTSTRING number 1 defined twice"},
        {Start() + UInt(4) + Str("A") + UInt(1) + UInt(4) + Str("B") + UInt(1) + End(), "Cell B defined twice"},
        // Number 1 and name A already stand for two cells.
        {Start() + top + Record(17, 0xc0) + UInt(1) + Record(17, 0x80) + Str("A") + UInt(4) + Str("A") + UInt(1) +
             End(),
         "Cell A defined twice"},
        {Start() + UInt(28) + char(0x14) + Str("P") + UInt(16) + End(), "Unknown Property Value Type"},
        {Start() + top + Record(17, 0x20) + Int(0) + End(), "Modal variable placement-cell undefined"},
        {Start() + top + Record(20, 0x60) + UInt(1) + UInt(1) + End(), "Modal variable layer undefined"},
        {Start() + top + Record(20, 0x61) + UInt(1) + UInt(1) + UInt(1) + End(), "Modal variable datatype undefined"},
        {Start() + top + Record(19, 0x40) + Str("T") + End(), "Modal variable textlayer undefined"},
        {Start() + top + Record(19, 0x41) + Str("T") + UInt(1) + End(), "Modal variable texttype undefined"},
        {Start() + top + Record(21, 0x03) + UInt(1) + UInt(0) + End(), "Modal variable polygon-point-list undefined"},
        {Start() + top + Record(22, 0x03) + UInt(1) + UInt(0) + End(), "Modal variable path-point-list undefined"},
        {Start() + top + Record(20, 0x07) + UInt(1) + UInt(0) + UInt(0) + End(), "Modal variable repetition undefined"},
        {Start() + top + Record(27, 0x03) + UInt(1) + UInt(0) + End(), "Circle radius not provided"},
        {Start() + top + Record(22, 0x63) + UInt(1) + UInt(0) + UInt(5) + UInt(4) + UInt(0) + End(),
         "Too few points in Path."},
        {Start() + top + Record(22, 0x63) + UInt(1) + UInt(0) + UInt(5) + UInt(6) + UInt(1) + UInt(1 << 4) + End(),
         "Unknown Point List Type"},
        {Start() + top + Rectangle(1, 0, 2147483647, 0, 1, 1) + End(), "Integer out of range"},
        {Start() + top + UInt(16) + Rectangle(1, 0, 2147483647, 0, 1, 1) + Rectangle(1, 0, 1, 0, 1, 1) + End(),
         "Integer out of range"},
        {Start() + top + Rectangle(1, 0, 0, 0, 1, 1, UInt(2) + UInt(0) + UInt(2147483647)) + End(),
         "Integer out of range"},
        {Start() + top + Rectangle(1, 0, 0, 0, 1, 1), "Integer defined but end of file"},
        {Start() + top + Record(19, 0x40) + UInt(1000), "String defined but end of file"},
        // Counts of 2^31 with a few bytes behind them.
        {Start() + top + Record(21, 0x3b) + UInt(1) + UInt(0) + UInt(0) + UInt(uint64_t(1) << 31) + UInt(1) + End(),
         "Integer out of range"},
        {Start() + top + Rectangle(1, 0, 0, 0, 1, 1, UInt(4) + UInt(uint64_t(1) << 31) + UInt(1)) + End(),
         "Integer out of range"},
        {Start() + top + Rectangle(1, 0, 0, 0, 1, 1, UInt(1) + UInt(uint64_t(1) << 31) + UInt(0) + UInt(1) + UInt(1)) +
             End(),
         "Integer out of range"},
        // A lattice within the counts' range but beyond what is stored element by element.
        {Start() + top + Rectangle(1, 0, 0, 0, 1, 1, UInt(1) + UInt(20000) + UInt(20000) + UInt(1) + UInt(1)) + End(),
         "Repetitions expand beyond 268435456 elements"},
        {Start() + top + Record(17, 0x80) + Str("TOP") + End(), "Recursive reference to cell TOP"},
        {Start() + top + Record(17, 0x80) + Str("A") + UInt(14) + Str("A") + Record(17, 0x80) + Str("TOP") + End(),
         "Recursive reference to cell TOP"},
    };
    // SCOPED_TRACE names the expected error, so a failing case is identified in the test output.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        TempDir dir;
        WriteWholeFile(dir.File("in.oas"), c.bytes);
        ExpectError([&] { Logged([&] { delete OASIS::Convert(dir.File("in.oas"), dir.File("lib")); }); }, c.error,
                    "OASISIN");
    }
}

#ifdef TARVEX_BATCH
// The command line tells OASIS by content: under any name, gzip-compressed
// or not.
TEST(OASIS, BatchConvertTellsOasisByContent)
{
    // The same one-rectangle file, saved under a .gds name and gzipped under .oas.gz, must be
    // recognised as OASIS by its content.
    TempDir dir;
    const std::string bytes = Start() + UInt(14) + Str("TOP") + Rectangle(1, 0, 0, 0, 4, 4) + End();
    WriteWholeFile(dir.File("layout.gds"), bytes);
    gzFile gz = gzopen(dir.File("layout.oas.gz").c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    gzwrite(gz, bytes.data(), unsigned(bytes.size()));
    gzclose(gz);
    const std::string batch = TARVEX_BATCH;
    for (const char* name : {"layout.gds", "layout.oas.gz"}) {
        SCOPED_TRACE(name);
        const ToolRun converted = RunCommand(batch + " convert " + dir.File(name) + " " + dir.File(name) + ".db");
        EXPECT_EQ(converted.status, 0) << converted.out;
        const ToolRun stats = RunCommand(batch + " stats " + dir.File(name) + ".db");
        // The 4x4 rectangle on layer 1 datatype 0 gives area 16 and bbox 0 0 4 4.
        EXPECT_NE(stats.out.find("1/0 polygons 1 area 16 bbox 0 0 4 4\n"), std::string::npos) << stats.out;
    }
    // The last three bytes are the whole END record (id, empty string, 0). Cutting them leaves a
    // read past the data, and the run must exit with status 1.
    WriteWholeFile(dir.File("cut.oas"), bytes.substr(0, bytes.size() - 3));
    const ToolRun cut = RunCommand(batch + " convert " + dir.File("cut.oas") + " " + dir.File("cut.db"));
    EXPECT_EQ(cut.status, 1);
    EXPECT_NE(cut.err.find("ERROR: OASISIN: Integer defined but end of file\n"), std::string::npos) << cut.err;
}
#endif

// Every cut of a file, and every byte set to 0x00 or 0xff, ends in a clean
// Error or a library: never a crash or a read outside the data.
TEST(OASIS, TruncatedAndCorruptedFilesFailCleanly)
{
    const std::string good = ElementsFile();
    // Returns true when a library was built and false on an Error, which must always come from
    // "OASISIN". Any other exception or crash fails the test.
    auto convert = [](const std::string& bytes) {
        TempDir dir;
        WriteWholeFile(dir.File("in.oas"), bytes);
        try {
            Logged([&] { delete OASIS::Convert(dir.File("in.oas"), dir.File("lib")); });
            return true;
        } catch (const Error& e) {
            EXPECT_STREQ(e.Module(), "OASISIN");
            return false;
        }
    };
    int refused = 0;
    // Every prefix from empty up to one byte short is converted.
    for (size_t n = 0; n < good.size(); ++n) refused += !convert(good.substr(0, n));
    // END is the last thing read, so each of these prefixes must be refused.
    EXPECT_EQ(refused, int(good.size()));  // END is the last thing read
    int converted = 0;
    // Starts after the magic, so each corrupted byte reaches the record parser instead of the
    // magic check.
    for (size_t at = kMagic.size(); at < good.size(); ++at)
        for (char value : {'\x00', '\xff'}) {
            std::string bad = good;
            bad[at] = value;
            converted += convert(bad);
        }
    // Many changes only move or resize shapes.
    EXPECT_GT(converted, 0);
}
