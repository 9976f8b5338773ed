#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "OasisBytes.h"
#include "db/Library.h"
#include "foundation/Error.h"
#include "gds/GDSIn.h"
#include "gds/GDSOut.h"
#include "gds/GdsBytes.h"
#include "oasis/OASIS.h"
#include "oasis/OASISOut.h"
#include "support/LibraryTestSupport.h"
#include "support/TestSupport.h"

namespace {

// The first line where two texts differ, for failure messages.
std::string FirstDifference(const std::string& a, const std::string& b)
{
    std::istringstream x(a), y(b);
    std::string p, q;
    for (int line = 1;; ++line) {
        const bool more = bool(std::getline(x, p)), other = bool(std::getline(y, q));
        if (!more && !other) return "same";
        if (p != q || more != other) return "line " + std::to_string(line) + ": " + p + " | " + q;
    }
}

std::unique_ptr<Library> Converted(TempDir& dir, const std::string& bytes, const std::string& name)
{
    WriteWholeFile(dir.File(name), bytes);
    std::unique_ptr<Library> lib;
    Logged([&] {
        lib.reset(OASIS::IsOasis(dir.File(name)) ? OASIS::Convert(dir.File(name), dir.File(name + ".db"))
                                                 : GDSIn::Convert(dir.File(name), dir.File(name + ".db")));
    });
    return lib;
}

std::string Saved(TempDir& dir, Library& lib)
{
    const std::string path = dir.File("out.oas");
    Logged([&] {
        OASISOut out(path, &lib);
        out.Save();
        EXPECT_TRUE(out.Close());
    });
    return ReadWholeFile(path);
}

std::string Real(uint64_t type, uint64_t value)
{
    return UInt(type) + UInt(value);
}

}  // namespace

// A whole file byte for byte: numbered names (the empty cell too: it is
// written as an empty CELL),
// a square at two places as one RECTANGLE with a type-10 repetition,
// fields equal to their modal values left out, a magnified mirrored
// placement, an array turned by 90 degrees, and the 256-byte END.
TEST(OASISOut, WholeLibraryBytes)
{
    Gds in;
    in.Begin().Structure("P").EndStr();
    in.Structure("Q").Box(1, 0, 0, 50, 50).Box(1, 100, 0, 150, 50).Box(2, 0, 200, 30, 210).EndStr();
    in.Structure("R").Sref("Q", 10, 10, true, 0, 2).Aref("Q", 3, 1, {0, 500, 0, 710, 40, 500}, 90).EndStr().End();
    TempDir dir;
    auto lib = Converted(dir, in.bytes, "in.gds");
    const std::string got = Saved(dir, *lib);

    std::string want = kMagic + UInt(1) + Str("1.0") + Real(0, 1000) + UInt(1);
    want += UInt(4) + Str("P") + UInt(0) + UInt(4) + Str("Q") + UInt(1) + UInt(4) + Str("R") + UInt(2);
    want += UInt(13) + UInt(0);
    want += UInt(13) + UInt(1);
    want += Record(20, 0xc7) + UInt(1) + UInt(0) + UInt(50) + UInt(10) + UInt(0) + UInt(100 << 4);
    want += Record(20, 0x69) + UInt(2) + UInt(30) + UInt(10) + Int(200);  // datatype 0 as before
    want += UInt(13) + UInt(2);
    want += Record(17, 0xda) + UInt(1) + Int(500) + UInt(3) + UInt(1) + UInt(70);
    want += Record(18, 0xf5) + UInt(1) + Real(0, 2) + Int(10) + Int(10);
    const std::string end = UInt(2) + std::string(12, '\0') + Str(std::string(240, ' ')) + UInt(0);
    EXPECT_EQ(end.size(), 256u);
    want += end;
    EXPECT_EQ(Hex(got), Hex(want));
}

// The element each stored shape becomes, and the numbers of repeated text
// strings.
TEST(OASISOut, ShapeChoiceAndTextStrings)
{
    std::string b = Start() + UInt(14) + Str("TOP");
    b += Record(26, 0xfb) + UInt(1) + UInt(0) + UInt(20) + UInt(200) + UInt(100) + Int(0) + Int(0);    // ctrapezoid 20
    b += Record(26, 0xfb) + UInt(1) + UInt(0) + UInt(4) + UInt(300) + UInt(100) + Int(0) + Int(1000);  // ctrapezoid 4
    b += Record(23, 0x7b) + UInt(1) + UInt(0) + UInt(100) + UInt(30) + Int(7) + Int(-11) + Int(0) + Int(2000);
    b += Record(25, 0xfb) + UInt(1) + UInt(0) + UInt(30) + UInt(100) + Int(13) + Int(0) + Int(3000);  // vertical
    b += Record(21, 0x3b) + UInt(1) + UInt(0) + UInt(4) + UInt(2) + UInt(7 << 2 | 1) + Int(3) + UInt(10 << 4 | 2 << 1) +
         Int(0) + Int(4000);  // free-angle triangle
    b += Record(19, 0x5b) + Str("A") + UInt(5) + UInt(0) + Int(0) + Int(0);
    b += Record(19, 0x7b) + UInt(9) + UInt(5) + UInt(0) + Int(1) + Int(1);  // "A" again, by number
    b += UInt(6) + Str("A") + UInt(9);
    b += End();
    TempDir dir;
    auto lib = Converted(dir, b, "in.oas");
    const std::string got = Saved(dir, *lib);
    auto has = [&](const std::string& bytes) { return got.find(bytes) != std::string::npos; };
    // ctrapezoid 20 at (0, 0) leaves out the width it implies (and the
    // position, equal to the modal one); type 4 then only needs its width.
    EXPECT_TRUE(has(Record(26, 0xa3) + UInt(1) + UInt(0) + UInt(20) + UInt(100))) << Hex(got);
    EXPECT_TRUE(has(Record(26, 0xc8) + UInt(4) + UInt(300) + Int(1000))) << Hex(got);
    EXPECT_TRUE(has(Record(23, 0x68) + UInt(100) + UInt(30) + Int(7) + Int(-11) + Int(2000))) << Hex(got);
    EXPECT_TRUE(has(Record(25, 0xf8) + UInt(30) + UInt(100) + Int(13))) << Hex(got);  // vertical, delta-b only
    // The free-angle triangle from its left-bottom vertex: g-deltas.
    EXPECT_TRUE(has(Record(21, 0x38) + UInt(4) + UInt(2) + UInt(3 << 4 | 7 << 1) + UInt(7 << 2 | 1) + Int(3) + Int(-3)))
        << Hex(got);
    // The table holds "A" twice (inline first, then by number): one record.
    EXPECT_EQ(got.find(UInt(6) + Str("A")), got.rfind(UInt(6) + Str("A")));

    // Read back: the same geometry and texts.
    auto back = Converted(dir, got, "back.oas");
    EXPECT_EQ(Flat(*back, "TOP"), Flat(*lib, "TOP"));
}

// Library -> GDSII, gzip'd GDSII and OASIS -> our readers: the same
// flattened geometry, texts and placements, including repetitions,
// arrays with negative steps and turned arrays, placed empty cells, and an
// array whose GDSII corner would leave 32 bits.
TEST(OASISOut, RoundTripsThroughEveryFormat)
{
    std::string b = Start() + UInt(14) + Str("TOP");
    b += Record(20, 0xdb) + UInt(1) + UInt(0) + UInt(5) + Int(0) + Int(0);
    b += Rectangle(1, 0, 100, 0, 2, 3, UInt(1) + UInt(1) + UInt(0) + UInt(10) + UInt(20));
    b += Record(19, 0x5f) + Str("T") + UInt(2) + UInt(0) + Int(0) + Int(50) + UInt(2) + UInt(2) + UInt(7);
    b += Record(17, 0xba) + Str("LEAF") + Int(0) + Int(200) + UInt(2) + UInt(3) + UInt(30);
    b += Record(17, 0x38) + Int(0) + Int(400) + UInt(10) + UInt(1) + UInt(5 << 4) + UInt(5 << 4);
    b += Record(18, 0x37) + Real(0, 2) + Real(0, 270) + Int(0) + Int(3000);  // magnified, turned, flipped
    b += Record(22, 0xfb) + UInt(4) + UInt(0) + UInt(10) + UInt(3 << 2 | 2) + Int(40) + UInt(0) + UInt(1) + Int(100) +
         Int(0) + Int(600);
    b += Record(26, 0xfb) + UInt(5) + UInt(0) + UInt(0) + UInt(20) + UInt(10) + Int(0) + Int(800);
    b += Record(24, 0x7b) + UInt(5) + UInt(1) + UInt(20) + UInt(10) + Int(10) + Int(0) + Int(850);
    b += Record(27, 0x3b) + UInt(6) + UInt(0) + UInt(5) + Int(0) + Int(900);
    b += UInt(14) + Str("LEAF") + Rectangle(1, 0, 0, 0, 2, 2);
    b += UInt(14) + Str("ARRAYS");
    b += Record(17, 0xb8) + Str("LEAF") + Int(0) + Int(0) + UInt(8) + UInt(1) + UInt(0) + UInt(30 << 4 | 2 << 1) +
         UInt(40 << 4 | 3 << 1);                                                             // 3 x 2, steps -30 and -40
    b += Record(17, 0x3e) + Int(500) + Int(0) + UInt(9) + UInt(2) + UInt(25 << 4 | 3 << 1);  // turned, column of 4
    b += Record(17, 0x80 | 0x30) + Str("EMPTY") + Int(900) + Int(0);
    b += Record(17, 0xb8) + Str("LEAF") + Int(1900000000) + Int(0) + UInt(2) + UInt(8) + UInt(25000000);
    b += UInt(14) + Str("EMPTY");
    b += End();
    TempDir dir;
    auto lib = Converted(dir, b, "in.oas");
    auto flat = [](Library& l, const std::string& cell) {
        std::string s = Flat(l, cell);
        Cell* c = l.cells[size_t(l.CellId(cell))];
        c->RemoveLayers();
        l.ReadCell(c, false);
        for (const DNode* n = c->texts.head; n; n = n->next) {
            const Text* t = static_cast<const Text*>(n->data);
            s += "text " + std::to_string(t->key) + " " + std::to_string(t->x) + "," + std::to_string(t->y) + " " +
                 l.TextOf(t->index) + "\n";
        }
        c->RemoveLayers();
        return s;
    };
    const std::string top = flat(*lib, "TOP"), arrays = flat(*lib, "ARRAYS");
    for (const char* name : {"out.gds", "out.gds.gz", "out.oas"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.File(name);
        Logged([&] {
            if (std::string(name) == "out.oas") {
                OASISOut out(path, lib.get());
                out.Save();
                EXPECT_TRUE(out.Close());
            } else {
                GDSOut out(path, std::string(name) == "out.gds.gz");
                out.Write(lib.get());
                EXPECT_TRUE(out.Close());
            }
        });
        std::unique_ptr<Library> back;
        Logged([&] {
            back.reset(OASIS::IsOasis(path) ? OASIS::Convert(path, path + ".db") : GDSIn::Convert(path, path + ".db"));
        });
        const std::string backTop = flat(*back, "TOP"), backArrays = flat(*back, "ARRAYS");
        EXPECT_EQ(backTop, top) << FirstDifference(backTop, top);
        EXPECT_EQ(backArrays, arrays) << FirstDifference(backArrays, arrays);
        ASSERT_GE(back->CellId("EMPTY"), 0);
        // The far array: every element where it was.
        int64_t far = 0;
        for (const ARef& p : Placements(*back, "ARRAYS"))
            if (p.x >= 1900000000) far += p.IsArray() ? int64_t(p.columns) * p.rows : 1;
        EXPECT_EQ(far, 10);
    }
}

TEST(OASISOut, Failures)
{
    TempDir dir;
    Library lib;
    ExpectError([&] { OASISOut out(dir.File("no/such/folder.oas"), &lib); },
                ("Cannot open file " + dir.File("no/such/folder.oas") + "!").c_str(), "OASISOUT");
}

// Locations become few elements: lattices where they are regular, one list
// for the rest, separate elements where a step leaves 32 bits.
TEST(OASISOut, LocationsIntoRepetitions)
{
    auto text = [](const std::vector<OASISOut::Placing>& placings) {
        std::string s;
        for (const auto& p : placings) {
            s += "(" + std::to_string(p.first.x) + "," + std::to_string(p.first.y) + ")";
            if (!p.list.empty())
                s += " list " + std::to_string(p.list.size());
            else if (p.Repeated())
                s += " " + std::to_string(p.nx) + "x" + std::to_string(p.ny) + " step " + std::to_string(p.sx) + "," +
                     std::to_string(p.sy);
            s += ";";
        }
        return s;
    };
    const struct {
        std::vector<Point> locations;
        const char* placings;
    } cases[] = {
        {{{20, 5}, {0, 0}, {10, 0}, {0, 5}, {10, 5}, {20, 0}}, "(0,0) 3x2 step 10,5;"},
        {{{0, 0}, {7, 0}, {14, 0}, {21, 0}, {3, 9}, {50, 50}}, "(0,0) 4x1 step 7,0;(3,9) list 2;"},
        {{{5, 0}, {5, 30}, {5, 60}}, "(5,0) 1x3 step 0,30;"},
        {{{0, 0}, {100, 0}}, "(0,0) list 2;"},
        {{{-2147483647 - 1, 0}, {0, 0}, {2147483647, 0}}, "(-2147483648,0);(0,0);(2147483647,0);"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.placings);
        EXPECT_EQ(text(OASISOut::Partition(c.locations)), c.placings);
    }
}

// Regression: cells holding only texts, or nothing, have no area and were
// left out of whole-library exports; their texts were lost and a file of
// such cells exported to no cell at all. Both writers keep them.
TEST(Export, TextsOnlyAndEmptyCellsAreWritten)
{
    Gds in;
    in.Begin().Structure("LABEL");
    in.Rec(GdsRecord::Text, 0).I16(GdsRecord::Layer, {2}).I16(GdsRecord::TextType, {0}).Xy({7, 8});
    in.Str(GdsRecord::String, "VDD").Rec(GdsRecord::EndEl, 0).EndStr();
    in.Structure("TOP").Sref("LABEL", 100, 0).EndStr();
    in.Structure("NOTHING").EndStr().End();
    TempDir dir;
    Converted(dir, in.bytes, "in.gds");
    auto lib = Reopen(dir.File("in.gds.db"));
    EXPECT_EQ(lib->cells[size_t(lib->CellId("LABEL"))]->bbox, (Rect{7, 7, 8, 8})) << "the text's dot";
    Saved(dir, *lib);
    Logged([&] {
        GDSOut out(dir.File("out.gds"), 0);
        out.Write(lib.get());
        EXPECT_TRUE(out.Close());
    });
    for (const char* file : {"out.oas", "out.gds"}) {
        SCOPED_TRACE(file);
        auto back = Converted(dir, ReadWholeFile(dir.File(file)), std::string("back-") + file);
        ASSERT_NE(back, nullptr);
        for (const char* name : {"LABEL", "TOP", "NOTHING"}) EXPECT_GE(back->CellId(name), 0) << name;
        Cell* label = back->cells[size_t(back->CellId("LABEL"))];
        back->ReadCell(label, false);
        ASSERT_NE(label->texts.head, nullptr);
        EXPECT_EQ(back->TextOf(static_cast<const Text*>(label->texts.head->data)->index), "VDD");
        Cell* top = back->cells[size_t(back->CellId("TOP"))];
        back->ReadCellH(top);
        ASSERT_TRUE(top->layers.count(kInstanceLayerKey));
        EXPECT_EQ(top->layers.at(kInstanceLayerKey).tree.count, 1) << "TOP still places LABEL";
    }
}
