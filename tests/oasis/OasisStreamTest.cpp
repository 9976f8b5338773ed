/*
 * Tests of OasisStream's readers for OASIS integers, reals, strings, deltas, point lists,
 * repetitions and CBLOCKs. Each case builds bytes with the UInt, Int and CBlock helpers and writes
 * them to a temporary file through Bytes. It then reads them back in the same order they were
 * joined, since every read consumes its own bytes and leaves the stream at the next value.
 * Failures are checked by message and by the "OASISIN" category through ExpectError, each on a
 * fresh stream so an earlier error leaves no state behind.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "OasisBytes.h"
#include "foundation/Error.h"
#include "oasis/OasisStream.h"
#include "support/TestSupport.h"

namespace {

// A stream over the bytes, written to a file of the temporary directory.
struct Bytes {
    // Declared before the stream, so the stream is destroyed first and is never left reading from
    // a directory that has already gone.
    TempDir dir;
    std::unique_ptr<OasisStream> in;
    // The file is written completely before the stream opens it, so the stream sees every byte the
    // case supplies.
    explicit Bytes(const std::string& bytes)
    {
        WriteWholeFile(dir.File("f.oas"), bytes);
        in = std::make_unique<OasisStream>(dir.File("f.oas"));
    }
};

// Joins points as "(x,y)" with no separators, so a whole list is checked in one comparison:
// {(0,5),(-4,-4)} gives "(0,5)(-4,-4)".
std::string Text(const std::vector<Point>& points)
{
    std::string s;
    for (const Point& p : points) s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
    return s;
}

}  // namespace

TEST(OasisStream, IntegersRealsAndStrings)
{
    {
        // After the eight plain values come two padded integers: twenty empty continuation bytes
        // and a 0, then 0x81, twelve empty continuation bytes and a 0. The padding is accepted
        // because its groups add no bits, whereas the ninth-continuation 0x02 in the bad cases
        // sets a bit beyond 64 and is refused.
        Bytes b(UInt(0) + UInt(127) + UInt(128) + UInt(uint64_t(1) << 63) + Int(-5) + Int(7) + UInt(2147483647) +
                Int(-2147483648LL) + std::string(20, '\x80') + '\0' + "\x81" + std::string(12, '\x80') + '\0');
        EXPECT_EQ(b.in->ReadUInt(), 0u);
        EXPECT_EQ(b.in->ReadUInt(), 127u);
        EXPECT_EQ(b.in->ReadUInt(), 128u);
        // The top bit of a 64-bit value survives the read.
        EXPECT_EQ(b.in->ReadUInt(), uint64_t(1) << 63);
        EXPECT_EQ(b.in->ReadInt(), -5);
        EXPECT_EQ(b.in->ReadInt(), 7);
        // The bad cases show that ReadUInt32 stops at 2147483647: 2^31 is already out of range,
        // and ReadInt32 accepts -2^31 but not +2^31.
        EXPECT_EQ(b.in->ReadUInt32(), 2147483647);
        // Written as a difference because the literal 2147483648 does not fit an int.
        EXPECT_EQ(b.in->ReadInt32(), -2147483647 - 1);
        // Padding with empty continuation bytes, as END records use.
        EXPECT_EQ(b.in->ReadUInt(), 0u);
        EXPECT_EQ(b.in->ReadUInt(), 1u);
    }
    // Real types 0-7: whole numbers, reciprocals, ratios, IEEE floats.
    std::string reals = UInt(0) + UInt(3) + UInt(1) + UInt(3) + UInt(2) + UInt(4) + UInt(3) + UInt(4) + UInt(4) +
                        UInt(3) + UInt(2) + UInt(5) + UInt(3) + UInt(2);
    reals += UInt(6) + std::string("\x00\x00\xc0\x3f", 4);                  // 1.5f
    reals += UInt(7) + std::string("\x00\x00\x00\x00\x00\x00\x04\xc0", 8);  // -2.5
    Bytes r(reals);
    // Types taken with their operands: 0 and 1 give 3 and -3; 2 and 3 give reciprocals of 4, so
    // ±0.25; 4 and 5 give ratios of 3 to 2, so ±1.5; 6 gives a four-byte float; 7 gives an
    // eight-byte double.
    for (double want : {3.0, -3.0, 0.25, -0.25, 1.5, -1.5, 1.5, -2.5}) EXPECT_DOUBLE_EQ(r.in->ReadReal(), want);

    // A length of 0 yields the empty string, while a length of 9 with only "xy" left fails rather
    // than returning a short string.
    Bytes s(UInt(3) + "abc" + UInt(0) + UInt(9) + "xy");
    EXPECT_EQ(s.in->ReadString(), "abc");
    EXPECT_EQ(s.in->ReadString(), "");
    ExpectError([&] { s.in->ReadString(); }, "String defined but end of file", "OASISIN");

    // Each entry pairs bytes with a single read and the message it must raise. A string length of
    // 2^40 fails with the same end-of-file message as any other length that runs past the data.
    const struct {
        std::string bytes;
        std::function<void(OasisStream&)> read;
        const char* error;
    } bad[] = {
        {std::string(10, '\xff') + '\x01', [](OasisStream& in) { in.ReadUInt(); }, "Integer out of range"},
        {std::string(9, '\x80') + '\x02', [](OasisStream& in) { in.ReadUInt(); }, "Integer out of range"},
        {UInt(uint64_t(1) << 31), [](OasisStream& in) { in.ReadUInt32(); }, "Integer out of range"},
        {Int(int64_t(1) << 31), [](OasisStream& in) { in.ReadInt32(); }, "Integer out of range"},
        {std::string("\x80", 1), [](OasisStream& in) { in.ReadUInt(); }, "Integer defined but end of file"},
        {UInt(8), [](OasisStream& in) { in.ReadReal(); }, "Unkown Real Format"},
        {UInt(uint64_t(1) << 40), [](OasisStream& in) { in.ReadString(); }, "String defined but end of file"},
    };
    // The trace shows the case's bytes in hex when a check fails.
    for (const auto& c : bad) {
        SCOPED_TRACE(Hex(c.bytes));
        Bytes b(c.bytes);
        ExpectError([&] { c.read(*b.in); }, c.error, "OASISIN");
    }
}

// In each delta the low bits hold the direction and the rest hold the magnitude. In the g-delta
// the lowest bit chooses the form: form 1 carries a direction, while form 2 carries x with its
// sign in bit 1, followed by a separate y.
TEST(OasisStream, DeltasAndPointLists)
{
    // 2-delta 5 north, 3-delta 4 south-west, g-delta form 1 (3 east) and form 2 (-6, 9).
    Bytes d(UInt(5 << 2 | 1) + UInt(4 << 3 | 6) + UInt(3 << 4 | 0 << 1) + UInt(6 << 2 | 2 | 1) + Int(9));
    EXPECT_EQ(Text({d.in->Read2Delta(), d.in->Read3Delta(), d.in->ReadGDelta(), d.in->ReadGDelta()}),
              "(0,5)(-4,-4)(3,0)(-6,9)");

    // Point lists start at (0,0), and each entry gives its type byte and vertex count first. Type
    // 2 reads 2-deltas: 3 east to (3,0), then 3 north to (3,3). Type 3 reads one 3-delta northeast
    // to (2,2). Type 4 reads a form-2 g-delta (1,2), then a form-1 g-delta of 7 west, reaching
    // (-6,2).
    const struct {
        std::string bytes;
        bool polygon;
        const char* points;
    } lists[] = {
        // Type 0, horizontal first: a polygon gets its implied closing vertex.
        {UInt(0) + UInt(2) + Int(10) + Int(5), true, "(0,0)(10,0)(10,5)(0,5)"},
        {UInt(0) + UInt(2) + Int(10) + Int(5), false, "(0,0)(10,0)(10,5)"},
        {UInt(1) + UInt(2) + Int(5) + Int(-10), true, "(0,0)(0,5)(-10,5)(-10,0)"},
        {UInt(2) + UInt(2) + UInt(3 << 2 | 0) + UInt(3 << 2 | 1), true, "(0,0)(3,0)(3,3)"},
        {UInt(3) + UInt(1) + UInt(2 << 3 | 4), true, "(0,0)(2,2)"},
        {UInt(4) + UInt(2) + UInt(1 << 2 | 1) + Int(2) + UInt(7 << 4 | 2 << 1), true, "(0,0)(1,2)(-6,2)"},
        // Type 5: each delta adds to the one before.
        {UInt(5) + UInt(3) + UInt(2 << 4) + UInt(1 << 4 | 1 << 1) + UInt(0), false, "(0,0)(2,0)(4,1)(6,2)"},
    };
    // Type 5 traced: the deltas (2,0), (0,1) and (0,0) accumulate to steps of (2,0), (2,1) and
    // (2,1), so the vertices run (2,0), (4,1), (6,2).
    for (const auto& c : lists) {
        SCOPED_TRACE(c.points);
        Bytes b(c.bytes);
        std::vector<Point> points;
        // The flag asks for the implied closing vertex that types 0 and 1 add to polygons only.
        b.in->ReadPointList(points, c.polygon);
        EXPECT_EQ(Text(points), c.points);
    }
    Bytes unknown(UInt(6) + UInt(1));
    std::vector<Point> points;
    ExpectError([&] { unknown.in->ReadPointList(points, true); }, "Unknown Point List Type", "OASISIN");
    // The count of 2^40 is refused as out of range before any vertex is read, not by running off
    // the end of the data.
    Bytes huge(UInt(4) + UInt(uint64_t(1) << 40) + UInt(0));
    ExpectError([&] { huge.in->ReadPointList(points, true); }, "Integer out of range", "OASISIN");
}

// The first value of each entry is the repetition type, and most counts are stored less 2. Type 1
// stores 0 and 1, giving 2 columns and 3 rows at spacings 10 and 20. Types 4 and 10 accumulate
// their spacings, so 3 and 5 give offsets 0, 3 and 8. Type 7 multiplies its spacings by a grid of
// 3, so 4 becomes 12.
TEST(OasisStream, RepetitionTypes)
{
    const struct {
        std::string bytes;
        const char* expanded;  // every copy's offset
    } cases[] = {
        {UInt(1) + UInt(0) + UInt(1) + UInt(10) + UInt(20), "(0,0)(0,20)(0,40)(10,0)(10,20)(10,40)"},
        {UInt(2) + UInt(1) + UInt(7), "(0,0)(7,0)(14,0)"},
        {UInt(3) + UInt(0) + UInt(7), "(0,0)(0,7)"},
        {UInt(4) + UInt(1) + UInt(3) + UInt(5), "(0,0)(3,0)(8,0)"},
        {UInt(5) + UInt(0) + UInt(10) + UInt(2), "(0,0)(20,0)"},
        {UInt(6) + UInt(0) + UInt(4), "(0,0)(0,4)"},
        {UInt(7) + UInt(0) + UInt(3) + UInt(4), "(0,0)(0,12)"},
        {UInt(8) + UInt(0) + UInt(0) + UInt(1 << 2 | 1) + Int(1) + UInt(2 << 4 | 1 << 1), "(0,0)(0,2)(1,1)(1,3)"},
        {UInt(9) + UInt(0) + UInt(5 << 4 | 4 << 1), "(0,0)(5,5)"},
        {UInt(10) + UInt(1) + UInt(2 << 4) + UInt(3 << 4 | 1 << 1), "(0,0)(2,0)(2,3)"},
        {UInt(11) + UInt(1) + UInt(10) + UInt(1 << 4) + UInt(1 << 4 | 3 << 1), "(0,0)(10,0)(10,-10)"},
    };
    // The expected order shows the second axis varying fastest: type 8 with vectors (1,1) and
    // (0,2) gives (0,0), (0,2), (1,1), (1,3).
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expanded);
        Bytes b(c.bytes);
        OasisRepetition r;
        b.in->ReadRepetition(r);
        std::vector<Point> copies;
        // Count and Offset(k) expand the repetition, and every copy is listed, including the one
        // at the origin.
        for (int64_t k = 0; k < r.Count(); ++k) copies.push_back(r.Offset(k));
        EXPECT_EQ(Text(copies), c.expanded);
    }
    // Type 0 reuses the previous repetition; without one it is an error.
    Bytes reuse(UInt(2) + UInt(0) + UInt(7) + UInt(0) + UInt(0) + UInt(12));
    OasisRepetition r;
    reuse.in->ReadRepetition(r);
    reuse.in->ReadRepetition(r);
    // After the type 0 read, r still holds the earlier type 2, so the earlier repetition must stay
    // in the object passed in.
    EXPECT_EQ(r.type, 2);
    EXPECT_EQ(r.n, 2);
    OasisRepetition none;
    // The stream has already read a repetition, yet a fresh object with type 0 fails, so the
    // stream keeps no earlier repetition of its own to reuse.
    ExpectError([&] { reuse.in->ReadRepetition(none); }, "Modal variable repetition undefined", "OASISIN");
    // The next byte, 12, is not a known type.
    ExpectError([&] { reuse.in->ReadRepetition(none); }, "Unknown Repetition ", "OASISIN");
    // Lists are bounded by their bytes; lattices by their size alone.
    Bytes huge(UInt(10) + UInt(uint64_t(1) << 40));
    ExpectError([&] { huge.in->ReadRepetition(none); }, "Integer out of range", "OASISIN");
    // A type 1 lattice storing 998 by 998 is 1000 × 1000 = 1,000,000 copies and is accepted;
    // 100,000 × 100,000 is refused. The limit therefore lies between these two sizes.
    Bytes wide(UInt(1) + UInt(998) + UInt(998) + UInt(1) + UInt(1));
    wide.in->ReadRepetition(none);
    EXPECT_EQ(none.Count(), 1000000);
    Bytes tooWide(UInt(1) + UInt(99998) + UInt(99998) + UInt(1) + UInt(1));
    ExpectError([&] { tooWide.in->ReadRepetition(none); }, "Integer out of range", "OASISIN");
}

TEST(OasisStream, CBlocksReadInPlaceOfTheirRecord)
{
    // More than one output buffer of values, then the file goes on.
    std::string inner;
    // 50,000 values grow from one to several bytes each, so the decompressed data spans more than
    // one buffer.
    for (int k = 0; k < 50000; ++k) inner += UInt(uint64_t(k) * 1000);
    inner += UInt(5) + "hello";
    // The 42 after the block checks that reading resumes in the plain file exactly where the
    // compressed bytes end.
    Bytes b(CBlock(inner, inner.size()) + UInt(42));
    b.in->BeginCBlock();
    EXPECT_TRUE(b.in->InCBlock());
    for (int k = 0; k < 50000; ++k) ASSERT_EQ(b.in->ReadUInt(), uint64_t(k) * 1000) << k;
    EXPECT_EQ(b.in->ReadString(), "hello");
    EXPECT_EQ(b.in->ReadUInt(), 42u);
    // The stream leaves CBLOCK mode on its own once the block's data is used up.
    EXPECT_FALSE(b.in->InCBlock());

    std::string corrupt = CBlock(inner, inner.size());
    // Overwriting sixteen bytes inside the compressed data with 0xff makes the deflate data
    // unusable.
    for (size_t k = 20; k < 36; ++k) corrupt[k] = '\xff';
    const std::string cut = CBlock(inner, inner.size());
    const struct {
        std::string bytes;
        const char* error;
    } bad[] = {
        {CBlock("abc", 3, 1), "CBlock not supported yet"},          {corrupt, "Invalid CBLOCK"},
        {CBlock(inner, inner.size() - 1), "Invalid CBLOCK"},         // more than declared
        {cut.substr(0, cut.size() - 10), "Invalid CBLOCK"},          // compressed bytes past the file
        {CBlock(UInt(0) + UInt(3) + UInt(1), 6), "Invalid CBLOCK"},  // a CBLOCK in a CBLOCK
    };
    // The loop below ends only by an exception, so each case must raise its error somewhere in the
    // block's data.
    for (const auto& c : bad) {
        SCOPED_TRACE(c.error);
        Bytes in(c.bytes);
        ExpectError(
            [&] {
                in.in->BeginCBlock();
                for (;;) {
                    // A 0 read inside a block is taken as a record id and starts another block,
                    // which is how the nested case is reached.
                    if (in.in->ReadUInt() == 0) in.in->BeginCBlock();  // the nested record's id
                }
            },
            c.error, "OASISIN");
    }
}
