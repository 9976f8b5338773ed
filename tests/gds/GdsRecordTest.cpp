/*
 * Tests the GDSII eight-byte real conversion and GdsRecordReader. Double2Gds is checked against
 * fixed encodings, and every value must round-trip through Gds2Double within a relative 1e-15. The
 * reader tests feed hand-built records and check that ReadHeader skips unknown types with a
 * warning. They also check that ReadHeader leaves a record of another type pending instead of
 * consuming it, and that value reads stop at the record's end. Truncated headers, lengths below
 * four, short strings and missing files each raise an Error tagged GDSIN with a fixed message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/Error.h"
#include "gds/GdsRecord.h"
#include "gds/GdsRecordReader.h"
#include "support/TestSupport.h"

namespace {

// Builds one record with the same layout as Gds::Rec: a length of payload plus four, big-endian,
// then the type and the data type.
std::string Record(GdsRecord type, uint8_t dataType, const std::string& data)
{
    const size_t length = data.size() + 4;
    std::string r{char(length >> 8), char(length & 255), char(type), char(dataType)};
    return r + data;
}

}  // namespace

TEST(GdsReal, KnownValuesAndRoundTrips)
{
    const struct {
        double value;
        std::string bytes;
    } cases[] = {
        {1.0, Hex(std::string("\x41\x10\x00\x00\x00\x00\x00\x00", 8))},
        {0.001, Hex(std::string("\x3E\x41\x89\x37\x4B\xC6\xA7\xF0", 8))},
        {1e-9, Hex(std::string("\x39\x44\xB8\x2F\xA0\x9B\x5A\x54", 8))},
        {-2.5, Hex(std::string("\xC1\x28\x00\x00\x00\x00\x00\x00", 8))},
        {0.0, Hex(std::string(8, '\0'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        unsigned char b[8];
        Double2Gds(c.value, b);
        EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(b), 8)), c.bytes);
        // For 0.0 the tolerance is zero, so the decoded value must be exact.
        EXPECT_NEAR(Gds2Double(b), c.value, std::fabs(c.value) * 1e-15);
    }
    // These values are checked only for a round trip, not against fixed bytes.
    for (double v : {90.0, 270.0, 1.5, 0.1, 123456.789, 1e-3, 2e-10}) {
        unsigned char b[8];
        Double2Gds(v, b);
        EXPECT_NEAR(Gds2Double(b), v, std::fabs(v) * 1e-15) << v;
    }
}

TEST(GdsRecordReader, LookaheadUnknownRecordsAndValues)
{
    TempDir dir;
    const std::string bytes = Record(GdsRecord::Header, 2, std::string("\x02\x58", 2)) +  // version 600
                              Record(GdsRecord(60), 0, "junk") +                          // unknown: skipped
                              Record(GdsRecord::LibName, 6, "LIB") +                      // odd string
                              Record(GdsRecord::Xy, 3, std::string("\xFF\xFF\xFF\xFE\x00\x00\x00\x07", 8)) +
                              Record(GdsRecord::Units, 5, std::string("\x3E\x41\x89\x37\x4B\xC6\xA7\xF0", 8));
    WriteWholeFile(dir.File("f.gds"), bytes);
    GdsRecordReader in(dir.File("f.gds"), 0);
    int16_t version;
    ASSERT_TRUE(in.ReadHeader(GdsRecord::Header));
    ASSERT_TRUE(in.Read16(version));
    EXPECT_EQ(version, 600);
    // HEADER carries two bytes, so a second Read16 fails.
    EXPECT_FALSE(in.Read16(version)) << "nothing past the record";
    std::string name;
    const std::string log = Logged([&] {
        // The unknown record is skipped first, then LIBNAME does not match BGNLIB and stays unread
        // for the next ReadHeader.
        EXPECT_FALSE(in.ReadHeader(GdsRecord::BgnLib)) << "LIBNAME stays pending";
        EXPECT_TRUE(in.Pending());
        ASSERT_TRUE(in.ReadHeader(GdsRecord::LibName));
        name = in.ReadString();
    });
    EXPECT_EQ(log,
              "Warning: Unknown Record Type 60, skipping !\n"
              "Warning: GDS String is odd length, it must be even length\n");
    EXPECT_EQ(name, "LIB");
    ASSERT_TRUE(in.ReadHeader(GdsRecord::Xy));
    int32_t x, y;
    ASSERT_TRUE(in.Read32(x));
    ASSERT_TRUE(in.Read32(y));
    // XY values are read as signed 32-bit numbers.
    EXPECT_EQ(x, -2);
    EXPECT_EQ(y, 7);
    ASSERT_TRUE(in.ReadHeader(GdsRecord::Units));
    double unit;
    ASSERT_TRUE(in.ReadReal(unit));
    EXPECT_DOUBLE_EQ(unit, 0.001);
    // The stream ends after UNITS, so not even a length can be read.
    ExpectError([&] { in.ReadHeader(GdsRecord::EndLib); }, "Record size defined but end of file", "GDSIN");
}

TEST(GdsRecordReader, BadLengthsAndFiles)
{
    TempDir dir;
    // Lengths 0 and 3 are both below the four-byte header.
    for (const std::string& header : {std::string("\x00\x00\x00\x02", 4), std::string("\x00\x03\x00\x02", 4)}) {
        WriteWholeFile(dir.File("bad.gds"), header);
        GdsRecordReader in(dir.File("bad.gds"), 0);
        ExpectError([&] { in.ReadHeader(GdsRecord::Header); }, "Invalid record length", "GDSIN");
    }
    const struct {
        std::string bytes;
        const char* error;
    } cut[] = {
        {std::string("\x00", 1), "Record size defined but end of file"},
        {std::string("\x00\x06", 2), "Record type defined but end of file"},
        {std::string("\x00\x06\x06", 3), "Datatype defined but end of file"},
    };
    for (const auto& c : cut) {
        WriteWholeFile(dir.File("cut.gds"), c.bytes);
        GdsRecordReader in(dir.File("cut.gds"), 0);
        ExpectError([&] { in.ReadHeader(GdsRecord::Header); }, c.error, "GDSIN");
    }
    // The length of 8 promises four string bytes but only "AB" follows, so the header reads and
    // ReadString fails.
    WriteWholeFile(dir.File("short.gds"), std::string("\x00\x08\x06\x06"
                                                      "AB",
                                                      6));
    GdsRecordReader shortString(dir.File("short.gds"), 0);
    ASSERT_TRUE(shortString.ReadHeader(GdsRecord::StrName));
    ExpectError([&] { shortString.ReadString(); }, "String defined but end of file", "GDSIN");
    // A missing file fails in the constructor itself.
    ExpectError([&] { GdsRecordReader missing(dir.File("none.gds"), 0); },
                ("Cannot open file " + dir.File("none.gds") + "!").c_str(), "GDSIN");
}
