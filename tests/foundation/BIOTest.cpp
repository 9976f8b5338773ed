/*
 * Tests the buffered file stream BIO in plain and gzip form. A BIO is built from a path, a mode (0
 * read, 1 write, -1 update), a gzip flag and an optional append flag. It is then opened, read or
 * written through typed Read and Write calls, with ReadU and WriteU for the other byte order, plus
 * the chained-integer calls. Seek, Tell and End position it, and Close reports whether all data
 * reached the file. The tests pin the kBufferSize buffer: values straddle refills, a full buffer
 * is flushed at once, and a seek inside the loaded block is served from memory.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <string>
#include <vector>

#include "foundation/BIO.h"
#include "foundation/Error.h"
#include "support/TestSupport.h"

namespace {

// Decompresses a gzip file independently of BIO, so its content can be compared with the plain
// file.
std::string Gunzip(const std::string& path)
{
    gzFile f = gzopen(path.c_str(), "rb");
    std::string out;
    char chunk[8192];
    int n;
    while ((n = gzread(f, chunk, sizeof chunk)) > 0) out.append(chunk, size_t(n));
    gzclose(f);
    return out;
}

// Builds a byte string from the listed values, each taken modulo 256 through the char cast.
std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values) s.push_back(char(v));
    return s;
}

// Writes one of every value kind, so plain and gzip output can be compared.
void WriteMixed(BIO& out)
{
    for (int i = 0; i < 3000; ++i) {
        out.Write(char(i));
        out.Write(static_cast<unsigned short>(i * 7));
        out.WriteU(static_cast<unsigned short>(i * 11));
        out.Write(unsigned(i) * 2654435761u);
        out.WriteU(unsigned(i) * 40503u);
        out.Write(float(i) / 3.0f);
        out.Write(double(i) / 7.0);
        out.WriteCUInt(unsigned(i) * 977u);
        out.WriteCInt(i % 2 ? -i * 1013 : i * 1013);
    }
    out.Write("tail text", 0);
}

// Reads back in exactly the order WriteMixed wrote; any mismatch stops at the first failing value.
void CheckMixed(BIO& in)
{
    for (int i = 0; i < 3000; ++i) {
        char c;
        unsigned short s, su;
        unsigned u, uu;
        float f;
        double d;
        ASSERT_TRUE(in.Read(&c) && in.Read(&s) && in.ReadU(&su) && in.Read(&u) && in.ReadU(&uu) && in.Read(&f) &&
                    in.Read(&d))
            << "value " << i;
        ASSERT_EQ(c, char(i));
        ASSERT_EQ(s, static_cast<unsigned short>(i * 7));
        ASSERT_EQ(su, static_cast<unsigned short>(i * 11));
        ASSERT_EQ(u, unsigned(i) * 2654435761u);
        ASSERT_EQ(uu, unsigned(i) * 40503u);
        ASSERT_EQ(f, float(i) / 3.0f);
        ASSERT_EQ(d, double(i) / 7.0);
        ASSERT_EQ(in.ReadCUInt(), unsigned(i) * 977u);
        ASSERT_EQ(in.ReadCInt(), i % 2 ? -i * 1013 : i * 1013);
    }
    // Ten zeroed bytes with only nine read, so the last zero ends the C string; the text was
    // written without a terminator, which is why the next byte read fails.
    char text[10] = {};
    EXPECT_EQ(in.Read(text, 9), 9);
    EXPECT_STREQ(text, "tail text");
    char extra;
    EXPECT_FALSE(in.Read(&extra));
    EXPECT_TRUE(in.Eof());
}

}  // namespace

TEST(BIO, PlainAndGzipHoldTheSameBytes)
{
    TempDir dir;
    for (int gz = 0; gz < 2; ++gz) {
        BIO out(dir.File(gz ? "v.gz" : "v.bin"), 1, gz);
        ASSERT_TRUE(out.Open());
        WriteMixed(out);
        const long written = out.Tell();
        ASSERT_TRUE(out.Close());
        BIO in(dir.File(gz ? "v.gz" : "v.bin"), 0, gz);
        ASSERT_TRUE(in.Open());
        CheckMixed(in);
        // Tell after reading matches Tell after writing for gzip too, so positions count
        // uncompressed bytes.
        EXPECT_EQ(in.Tell(), written);
    }
    const std::string plain = ReadWholeFile(dir.File("v.bin"));
    EXPECT_EQ(Gunzip(dir.File("v.gz")), plain);
    EXPECT_NE(ReadWholeFile(dir.File("v.gz")), plain) << "the gzip file is really compressed";
}

TEST(BIO, ByteOrders)
{
    TempDir dir;
    WriteWholeFile(dir.File("b"), Bytes({0x12, 0x34, 0x12, 0x34, 0x01, 0x02, 0x03, 0x04, 0x01, 0x02, 0x03, 0x04}));
    BIO in(dir.File("b"));
    ASSERT_TRUE(in.Open());
    unsigned short s;
    unsigned u;
    ASSERT_TRUE(in.ReadU(&s));
    // Read assembles the low byte first and ReadU the high byte first: 0x12 0x34 gives 0x3412 and
    // 0x1234 respectively.
    EXPECT_EQ(s, 0x1234);
    ASSERT_TRUE(in.Read(&s));
    EXPECT_EQ(s, 0x3412);
    ASSERT_TRUE(in.ReadU(&u));
    EXPECT_EQ(u, 0x01020304u);
    ASSERT_TRUE(in.Read(&u));
    EXPECT_EQ(u, 0x04030201u);
}

TEST(BIO, ValuesStraddleRefillsAndLongRuns)
{
    TempDir dir;
    const int b = BIO::kBufferSize, size = b + 16000;
    std::string data(size_t(size), '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 31 + (i >> 8));
    WriteWholeFile(dir.File("d"), data);
    BIO in(dir.File("d"));
    ASSERT_TRUE(in.Open());
    EXPECT_EQ(in.size, size);
    std::string head(size_t(b - 2), '\0');
    ASSERT_EQ(in.Read(head.data(), b - 2), b - 2);
    unsigned v;
    // The read stops two bytes short of the block end, so this value needs a refill in the middle.
    ASSERT_TRUE(in.Read(&v));  // the last two bytes of the block and the first two of the next
    EXPECT_EQ(std::memcmp(&v, data.data() + b - 2, 4), 0);
    EXPECT_EQ(in.Tell(), b + 2);
    std::string run(10000, '\0');
    ASSERT_EQ(in.Read(run.data(), 10000), 10000);
    EXPECT_EQ(run, data.substr(size_t(b + 2), 10000));
    std::string rest(10000, '\0');
    // Only 6000 bytes remain; the count returned is the shortfall, not an error.
    EXPECT_EQ(in.Read(rest.data(), 10000), size - (b + 2 + 10000));
    EXPECT_TRUE(in.Eof());
}

TEST(BIO, SeekInsideTheBufferDoesNotTouchTheFile)
{
    TempDir dir;
    WriteWholeFile(dir.File("s"), std::string(2 * BIO::kBufferSize, 'a'));
    BIO in(dir.File("s"));
    ASSERT_TRUE(in.Open());
    std::string first(100, '\0');
    ASSERT_EQ(in.Read(first.data(), 100), 100);
    // Change the file behind the stream: only bytes taken from the file show it.
    WriteWholeFile(dir.File("s"), std::string(2 * BIO::kBufferSize, 'b'));
    // The buffer still holds the first block of 'a's, so this seek and read do not touch the
    // rewritten file.
    ASSERT_TRUE(in.Seek(90));
    char c;
    ASSERT_TRUE(in.Read(&c));
    EXPECT_EQ(c, 'a') << "a seek back inside the block is served from the buffer";
    EXPECT_EQ(in.Tell(), 91);
    ASSERT_TRUE(in.Seek(BIO::kBufferSize));  // the file position: buffer emptied, refilled from the file
    ASSERT_TRUE(in.Read(&c));
    EXPECT_EQ(c, 'b');
    ASSERT_TRUE(in.Seek(10));  // outside the block: read from the file again
    ASSERT_TRUE(in.Read(&c));
    EXPECT_EQ(c, 'b');
    EXPECT_EQ(in.Tell(), 11);
}

TEST(BIO, FullBufferIsWrittenAtOnce)
{
    TempDir dir;
    BIO out(dir.File("w"), 1, 0);
    ASSERT_TRUE(out.Open());
    for (int i = 0; i < BIO::kBufferSize; ++i) out.Write(char(i));
    // Writing the kBufferSize-th byte flushes at once: pos is back to 0 and the file already holds
    // the whole block before Close.
    EXPECT_EQ(out.pos, 0);
    EXPECT_EQ(out.Tell(), BIO::kBufferSize);
    EXPECT_EQ(ReadWholeFile(dir.File("w")).size(), size_t(BIO::kBufferSize));
    out.Write(char(1));
    EXPECT_EQ(out.Tell(), BIO::kBufferSize + 1);
    ASSERT_TRUE(out.Close());
    EXPECT_EQ(ReadWholeFile(dir.File("w")).size(), size_t(BIO::kBufferSize) + 1);
}

TEST(BIO, ChainedIntegerEncodings)
{
    // Signed values store the magnitude shifted left by one with the sign in bit 0, then 7 bits
    // per byte, lowest group first, with 0x80 marking that more follows. For example, -100 becomes
    // 201, sent as 0xC9 0x01.
    const struct {
        int value;
        std::string bytes;
    } signedCases[] = {{0, Bytes({0x00})},
                       {1, Bytes({0x02})},
                       {-1, Bytes({0x03})},
                       {63, Bytes({0x7E})},
                       {64, Bytes({0x80, 0x01})},
                       {-100, Bytes({0xC9, 0x01})},
                       {INT_MAX, Bytes({0xFE, 0xFF, 0xFF, 0xFF, 0x0F})},
                       {INT_MIN, Bytes({0x81, 0x80, 0x80, 0x80, 0x10})}};
    const struct {
        unsigned value;
        std::string bytes;
    } unsignedCases[] = {{0, Bytes({0x00})},
                         {127, Bytes({0x7F})},
                         {128, Bytes({0x80, 0x01})},
                         {300, Bytes({0xAC, 0x02})},
                         {0xFFFFFFFFu, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F})}};
    TempDir dir;
    const std::string path = dir.File("c");
    for (const auto& c : signedCases) {
        SCOPED_TRACE(c.value);
        BIO out(path, 1, 0);
        ASSERT_TRUE(out.Open());
        out.WriteCInt(c.value);
        ASSERT_TRUE(out.Close());
        EXPECT_EQ(ReadWholeFile(path), c.bytes);
        BIO in(path);
        ASSERT_TRUE(in.Open());
        EXPECT_EQ(in.ReadCInt(), c.value);
        // A complete value leaves Eof false; only a read that runs out of bytes sets it.
        EXPECT_FALSE(in.Eof());
    }
    for (const auto& c : unsignedCases) {
        SCOPED_TRACE(c.value);
        BIO out(path, 1, 0);
        ASSERT_TRUE(out.Open());
        out.WriteCUInt(c.value);
        ASSERT_TRUE(out.Close());
        EXPECT_EQ(ReadWholeFile(path), c.bytes);
        BIO in(path);
        ASSERT_TRUE(in.Open());
        EXPECT_EQ(in.ReadCUInt(), c.value);
    }
}

TEST(BIO, ChainedIntegerLimitsAndTruncation)
{
    TempDir dir;
    const std::string path = dir.File("c");
    // Opens the file fresh for each case and expects a BinaryIn error from one chained-integer
    // read.
    auto expectFormatError = [&](bool isSigned) {
        BIO in(path);
        ASSERT_TRUE(in.Open());
        ExpectError([&] { isSigned ? void(in.ReadCInt()) : void(in.ReadCUInt()); }, "Wrong Chained Integer format",
                    "BinaryIn");
    };
    // A sixth byte is an error whatever its continuation bit.
    WriteWholeFile(path, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x8F, 0x00}));
    expectFormatError(false);
    WriteWholeFile(path, Bytes({0x81, 0x80, 0x80, 0x80, 0x80, 0x00}));
    expectFormatError(true);

    // Cut after a continuation byte: the value ends there and Eof() tells.
    WriteWholeFile(path, Bytes({0xAC}));
    BIO in(path);
    ASSERT_TRUE(in.Open());
    // 0xAC has its continuation bit set but nothing follows, so only its low seven bits, 0x2C, are
    // returned.
    EXPECT_EQ(in.ReadCUInt(), 0x2Cu);
    EXPECT_TRUE(in.Eof());
    WriteWholeFile(path, Bytes({0x02, 0xC9}));
    BIO in2(path);
    ASSERT_TRUE(in2.Open());
    EXPECT_EQ(in2.ReadCInt(), 1);
    EXPECT_FALSE(in2.Eof());
    // 0xC9 alone yields 73: magnitude 36 with the sign bit set, so -36.
    EXPECT_EQ(in2.ReadCInt(), -36);
    EXPECT_TRUE(in2.Eof());
}

TEST(BIO, GzipStreamIsNeverTruncatedByUpdateOrAppend)
{
    TempDir dir;
    const std::string path = dir.File("keep.gz");
    {
        BIO out(path, 1, 1);
        ASSERT_TRUE(out.Open());
        out.Write("stored cells", 0);
        ASSERT_TRUE(out.Close());
    }
    const std::string before = ReadWholeFile(path);
    BIO update(path, -1, 1);
    // Update and append are both refused on a gzip stream, and the existing bytes stay untouched.
    EXPECT_FALSE(update.Open());
    BIO append(path, 1, 1, true);
    EXPECT_FALSE(append.Open());
    EXPECT_EQ(ReadWholeFile(path), before);
    EXPECT_EQ(Gunzip(path), "stored cells");

    BIO in(path, 0, 1);
    ASSERT_TRUE(in.Open());
    EXPECT_FALSE(in.End()) << "zlib cannot seek to the end of a gzip stream";
}

TEST(BIO, FullDeviceMakesCloseFail)
{
    for (int gz = 0; gz < 2; ++gz) {
        SCOPED_TRACE(gz);
        // Every write to /dev/full fails; the data is still buffered at this point, so the failure
        // only shows at Close.
        BIO out("/dev/full", 1, gz);
        ASSERT_TRUE(out.Open());
        for (int i = 0; i < 100; ++i) out.Write(unsigned(i));
        EXPECT_FALSE(out.Close());
        EXPECT_TRUE(out.Failed());
    }
    TempDir dir;
    BIO fine(dir.File("ok"), 1, 0);
    ASSERT_TRUE(fine.Open());
    fine.Write(1u);
    EXPECT_TRUE(fine.Close());
}

TEST(BIO, UpdateAndAppendKeepExistingBytes)
{
    TempDir dir;
    const std::string path = dir.File("u");
    WriteWholeFile(path, "0123456789");
    {
        BIO update(path, -1, 0);
        ASSERT_TRUE(update.Open());
        char c;
        ASSERT_TRUE(update.Read(&c));
        EXPECT_EQ(c, '0');
        // The write goes to offset 1, after the byte just read, replacing '1' with 'x'.
        update.Write('x');  // at the logical position, after the byte read
        ASSERT_TRUE(update.Seek(8));
        ASSERT_TRUE(update.Read(&c));
        EXPECT_EQ(c, '8');
        EXPECT_EQ(update.Tell(), 9);
        ASSERT_TRUE(update.Close());
    }
    EXPECT_EQ(ReadWholeFile(path), "0x23456789");
    {
        BIO append(path, 1, 0, true);
        ASSERT_TRUE(append.Open());
        // In append mode End moves to the file's current end, 10 bytes, and Tell follows it.
        ASSERT_TRUE(append.End());
        EXPECT_EQ(append.Tell(), 10);
        append.Write("ab", 2);
        EXPECT_EQ(append.Tell(), 12);
        ASSERT_TRUE(append.Close());
    }
    EXPECT_EQ(ReadWholeFile(path), "0x23456789ab");
    BIO missing(dir.File("none"), -1, 0);
    EXPECT_FALSE(missing.Open()) << "update needs an existing file";
}

// A copied range lands between what was written before and after it, in an
// appended file and from the file itself as well; a range past the source's
// end is refused without marking the stream failed.
TEST(BIO, CopyFromPlacesTheRangeAtThePosition)
{
    TempDir dir;
    const std::string source = dir.File("source"), path = dir.File("out");
    std::string bytes(300000, '\0');
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = char('a' + k % 26);
    WriteWholeFile(source, bytes);
    WriteWholeFile(path, "head");
    BIO out(path, 1, 0, true);
    ASSERT_TRUE(out.Open());
    ASSERT_TRUE(out.End());
    out.Write("<", 1);
    ASSERT_TRUE(out.CopyFrom(source, 7, 250000));
    EXPECT_EQ(out.Tell(), 4 + 1 + 250000);
    out.Write(">", 1);
    // Copying from the output file itself takes its first four bytes, "head", which were there
    // before this stream wrote anything.
    ASSERT_TRUE(out.CopyFrom(path, 0, 4));
    EXPECT_FALSE(out.CopyFrom(source, 299990, 20));
    EXPECT_FALSE(out.Failed());
    EXPECT_FALSE(out.CopyFrom(dir.File("none"), 0, 1));
    ASSERT_TRUE(out.Close());
    const std::string written = ReadWholeFile(path);
    ASSERT_GE(written.size(), 4u + 1 + 250000 + 1 + 4);
    EXPECT_EQ(written.substr(0, 4 + 1 + 250000 + 1 + 4), "head<" + bytes.substr(7, 250000) + ">head");
}
