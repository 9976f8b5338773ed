/*
 * Reads OASIS data from a plain or gzip-compressed file, and inflates CBLOCK records in place.
 * After BeginCBlock sets up a block, ReadRaw takes bytes from the inflated buffer, which
 * RefillBlock fills, until the deflate stream ends; it then seeks past the record and reads from
 * the file again. BytesLeft gives an upper bound on the data still to come, and Count and
 * ReadString check declared sizes against it before they allocate. The readers decode integers,
 * reals, deltas, point lists and repetitions, and Fit32 rejects coordinates outside 32 bits. Every
 * error goes through Fail, which throws an Error of module OASISIN.
 */
#include "oasis/OasisStream.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "foundation/Error.h"

namespace {

// Directions of 3-deltas and the first form of g-deltas.
constexpr int kDirection[8][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}};

}  // namespace

namespace {

// True only when the file opens and its first two bytes are the gzip magic 0x1f 0x8b; a file that
// cannot be read or is shorter than two bytes counts as plain.
bool Gzipped(const std::string& path)
{
    unsigned char magic[2] = {0, 0};
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    const bool read = std::fread(magic, 1, 2, f) == 2;
    std::fclose(f);
    return read && magic[0] == 0x1f && magic[1] == 0x8b;
}

}  // namespace

// For a gzip file, fileSize from stat is the compressed size, which is why BytesLeft scales it.
// fileSize is only set when stat succeeds.
OasisStream::OasisStream(const std::string& path) : BIO(path, 0, Gzipped(path) ? 1 : 0)
{
    if (!Open()) Fail("Cannot open file " + path + "!");
    struct stat st;
    if (stat(path.c_str(), &st) == 0) fileSize = int64_t(st.st_size);
}

OasisStream::~OasisStream()
{
    // A block is still open here only when reading stopped inside it, for example after a throw;
    // RefillBlock releases finished blocks itself.
    if (block) inflateEnd(&block->z);
}

void OasisStream::BeginCBlock()
{
    // CBLOCKs cannot nest, so a CBLOCK met while one is open fails.
    if (block) Fail("Invalid CBLOCK");
    const uint64_t method = ReadUInt();
    const uint64_t declared = ReadUInt();
    const uint64_t compressed = ReadUInt();
    if (method != 0) Fail("CBlock not supported yet");
    if (compressed > uint64_t(BytesLeft())) Fail("Invalid CBLOCK");
    auto b = std::make_unique<Block>();
    // -MAX_WBITS selects raw deflate, with no zlib header or checksum.
    if (inflateInit2(&b->z, -MAX_WBITS) != Z_OK) Fail("Invalid CBLOCK");
    b->compressedLeft = int64_t(compressed);
    // The declared size is clamped to INT64_MAX so that it fits the signed counter that
    // RefillBlock decrements.
    b->declaredLeft = declared > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(declared);
    // end marks where the compressed bytes stop; RefillBlock seeks there once the stream has
    // ended.
    b->end = Tell() + long(compressed);
    block = std::move(b);
}

// Inflates the next piece of the block into its output buffer; false when
// the block has ended (reading goes back to the file).
bool OasisStream::RefillBlock()
{
    Block& b = *block;
    while (!b.finished) {
        // New input is read only once zlib has used the previous chunk, at most sizeof b.in bytes
        // and never past compressedLeft.
        if (b.z.avail_in == 0 && b.compressedLeft > 0) {
            const int n = int(std::min<int64_t>(b.compressedLeft, int64_t(sizeof b.in)));
            if (BIO::Read(reinterpret_cast<char*>(b.in), n) != n) Fail("Invalid CBLOCK");
            b.compressedLeft -= n;
            b.z.next_in = b.in;
            b.z.avail_in = unsigned(n);
        }
        b.z.next_out = b.out;
        b.z.avail_out = sizeof b.out;
        const int rc = inflate(&b.z, Z_NO_FLUSH);
        const size_t produced = sizeof b.out - b.z.avail_out;
        if (rc == Z_STREAM_END) {
            b.finished = true;
        } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && produced > 0)) {
            Fail("Invalid CBLOCK");
        } else if (produced == 0 && b.z.avail_in == 0 && b.compressedLeft == 0) {
            Fail("Invalid CBLOCK");  // the data ends inside the deflate stream
        }
        // The declared size caps the output, so a block that inflates to more than it declared
        // fails.
        if (int64_t(produced) > b.declaredLeft) Fail("Invalid CBLOCK");
        b.declaredLeft -= int64_t(produced);
        b.outPos = 0;
        b.outEnd = produced;
        // Zero output with input still pending loops again rather than reporting the end of the
        // block.
        if (produced > 0) return true;
    }
    inflateEnd(&b.z);
    const long end = b.end;
    block.reset();
    // Whatever follows the deflate stream inside the record is not data.
    if (!Seek(end)) Fail("Invalid CBLOCK");
    return false;
}

bool OasisStream::ReadRaw(char* dst, int n)
{
    while (n > 0) {
        if (!block) return BIO::Read(dst, n) == n;
        // When the block ends partway through a request, block is reset, and the next pass reads
        // the rest from the file.
        if (block->outPos == block->outEnd && !RefillBlock()) continue;
        const int take = int(std::min<size_t>(size_t(n), block->outEnd - block->outPos));
        std::memcpy(dst, block->out + block->outPos, size_t(take));
        block->outPos += size_t(take);
        dst += take;
        n -= take;
    }
    return true;
}

void OasisStream::Fail(const std::string& message)
{
    throw Error(message.c_str(), "OASISIN", 0);
}

int64_t OasisStream::BytesLeft()
{
    if (block) {
        // Inside a block, the bound is the buffered output, plus the declared bytes still to
        // inflate, plus the file after the record.
        const int64_t afterBlock = fileSize - int64_t(block->end);
        return int64_t(block->outEnd - block->outPos) + block->declaredLeft + (afterBlock > 0 ? afterBlock : 0);
    }
    if (gzip) {
        // Deflate expands a byte at most 1032-fold; zlib may have taken a
        // window of input ahead of what it handed out.
        const int64_t compressed = std::max<int64_t>(0, fileSize - int64_t(FileOffset())) + (int64_t(1) << 18);
        // Example: fileSize 1000 and FileOffset 400 give (600 + 262144) * 1032 = 271151808.
        return compressed * 1032;
    }
    const int64_t left = fileSize - int64_t(Tell());
    return left > 0 ? left : 0;
}

uint8_t OasisStream::ReadByteSlow()
{
    char c;
    if (!ReadRaw(&c, 1)) Fail("Integer defined but end of file");
    return uint8_t(c);
}

// Seven bits per byte, low group first, and a set high bit means more follow. Example: 0x96 0x01
// gives 22 + (1 << 7) = 150. At shift 63 only one bit still fits.
uint64_t OasisStream::ReadUInt()
{
    uint64_t value = 0;
    // Writers may pad a number with continuation bytes of zero bits; only
    // set bits beyond 64 make it too large. shift stops growing past 63.
    for (int shift = 0;; shift = std::min(shift + 7, 70)) {
        const uint8_t b = ReadByte();
        const uint64_t bits = b & 0x7f;
        if ((shift == 63 && bits > 1) || (shift > 63 && bits != 0)) Fail("Integer out of range");
        if (shift < 64) value |= bits << shift;
        if (!(b & 0x80)) return value;
    }
}

int64_t OasisStream::ReadInt()
{
    const uint64_t u = ReadUInt();
    const uint64_t magnitude = u >> 1;
    // The low bit is the sign and the rest is the magnitude. Example: 7 gives -3 and 6 gives 3,
    // while 1 gives 0.
    return (u & 1) ? -int64_t(magnitude) : int64_t(magnitude);
}

int32_t OasisStream::Fit32(int64_t v)
{
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        Fail("Integer out of range");
    return int32_t(v);
}

int32_t OasisStream::ReadUInt32()
{
    const uint64_t u = ReadUInt();
    // The limit is INT32_MAX, not UINT32_MAX, so the value fits the signed result.
    if (u > uint64_t(std::numeric_limits<int32_t>::max())) Fail("Integer out of range");
    return int32_t(u);
}

int32_t OasisStream::ReadInt32()
{
    return Fit32(ReadInt());
}

double OasisStream::ReadReal()
{
    return ReadRealOfType(ReadUInt());
}

double OasisStream::ReadRealOfType(uint64_t type)
{
    // Types 0 to 5 are an integer, its reciprocal and a ratio, each negated when the type is odd.
    // Example: type 4 with 3 and 4 gives 0.75. Types 6 and 7 are little-endian IEEE float and
    // double.
    switch (type) {
        case 0:
        case 1: {
            const double v = double(ReadUInt());
            return type == 0 ? v : -v;
        }
        case 2:
        case 3: {
            const double v = 1.0 / double(ReadUInt());
            return type == 2 ? v : -v;
        }
        case 4:
        case 5: {
            const double numerator = double(ReadUInt());
            const double v = numerator / double(ReadUInt());
            return type == 4 ? v : -v;
        }
        case 6: {
            uint32_t bits = 0;
            for (int k = 0; k < 4; ++k) bits |= uint32_t(ReadByte()) << (8 * k);
            float f;
            std::memcpy(&f, &bits, 4);
            return double(f);
        }
        case 7: {
            uint64_t bits = 0;
            for (int k = 0; k < 8; ++k) bits |= uint64_t(ReadByte()) << (8 * k);
            double d;
            std::memcpy(&d, &bits, 8);
            return d;
        }
        default:
            Fail("Unkown Real Format");
    }
}

std::string OasisStream::ReadString()
{
    const uint64_t length = ReadUInt();
    // An empty string returns before BytesLeft is consulted.
    if (length == 0) return std::string();
    // The length is checked against the data before anything is allocated.
    if (length > uint64_t(BytesLeft()) || length > uint64_t(INT32_MAX)) Fail("String defined but end of file");
    std::string s(size_t(length), '\0');
    if (!ReadRaw(s.data(), int(length))) Fail("String defined but end of file");
    return s;
}

Point OasisStream::Read1Delta(bool horizontal)
{
    const int32_t d = ReadInt32();
    return horizontal ? Point{d, 0} : Point{0, d};
}

Point OasisStream::Read2Delta()
{
    // The low two bits pick east, north, west or south, and the rest is the distance. Example: 13
    // gives direction 1 and distance 3, so (0, 3).
    const uint64_t u = ReadUInt();
    const int32_t d = Fit32(int64_t(u >> 2));
    return Point{kDirection[u & 3][0] * d, kDirection[u & 3][1] * d};
}

Point OasisStream::Read3Delta()
{
    // The low three bits index kDirection. Example: 22 gives index 6 and distance 2, so (-2, -2).
    const uint64_t u = ReadUInt();
    const int32_t d = Fit32(int64_t(u >> 3));
    return Point{kDirection[u & 7][0] * d, kDirection[u & 7][1] * d};
}

Point OasisStream::ReadGDelta()
{
    const uint64_t u = ReadUInt();
    // An even value is the one-word form, with the direction in bits 1 to 3 and the distance above
    // them.
    if (!(u & 1)) {
        const int direction = int((u >> 1) & 7);
        const int32_t d = Fit32(int64_t(u >> 4));
        return Point{kDirection[direction][0] * d, kDirection[direction][1] * d};
    }
    // An odd value carries x, with bit 1 as its sign, and y follows as a signed integer. Example:
    // 5 gives x = +1.
    const int64_t magnitude = int64_t(u >> 2);
    const int32_t x = Fit32((u & 2) ? -magnitude : magnitude);
    return Point{x, ReadInt32()};
}

int64_t OasisStream::Count(uint64_t raw, int64_t extra)
{
    // Every item takes at least one byte: a count beyond the data is a lie.
    if (raw > uint64_t(BytesLeft())) Fail("Integer out of range");
    return int64_t(raw) + extra;
}

// Lattices are not bounded by the data they take, so their size is: every
// position is placed one by one, and a repetition beyond 32 bits of
// positions cannot be legitimate.
int64_t OasisStream::Dimension(uint64_t raw)
{
    // The stored value is the dimension minus 2, so raw 0 means 2.
    if (raw > uint64_t(INT32_MAX - 2)) Fail("Integer out of range");
    return int64_t(raw) + 2;
}

Point OasisRepetition::Offset(int64_t k) const
{
    if (!IsLattice()) return offsets[size_t(k)];
    // Lattice positions run row by row over m. Example: m = 3 and k = 4 give i = 1 and j = 1, so
    // nStep + mStep.
    const int64_t i = k / m, j = k % m;
    return Point{OasisStream::Fit32(i * nStep.x + j * mStep.x), OasisStream::Fit32(i * nStep.y + j * mStep.y)};
}

void OasisStream::ReadPointList(std::vector<Point>& points, bool polygon)
{
    const uint64_t type = ReadUInt();
    if (type > 5) Fail("Unknown Point List Type");
    // Points are relative to a leading (0, 0). Room is reserved for that point and for a closing
    // vertex.
    const int64_t n = Count(ReadUInt(), 0);
    points.clear();
    points.reserve(size_t(n) + 2);
    int64_t x = 0, y = 0, dx = 0, dy = 0;
    points.push_back({0, 0});
    for (int64_t k = 0; k < n; ++k) {
        Point d;
        switch (type) {
            case 0:
            case 1:
                // Types 0 and 1 alternate horizontal and vertical edges; type 0 starts horizontal
                // and type 1 starts vertical.
                d = Read1Delta((k % 2 == 0) == (type == 0));
                break;
            case 2:
                d = Read2Delta();
                break;
            case 3:
                d = Read3Delta();
                break;
            default:
                d = ReadGDelta();
                break;
        }
        // In type 5 each delta adds to the previous displacement; in the other types it is the
        // displacement itself.
        if (type == 5) {
            dx += d.x;
            dy += d.y;
        } else {
            dx = d.x;
            dy = d.y;
        }
        x += dx;
        y += dy;
        points.push_back({Fit32(x), Fit32(y)});
    }
    // A Manhattan polygon list leaves out its last vertex: the one that
    // closes it with an edge of the other direction than the first.
    if (polygon && type <= 1) {
        const Point last = points.back();
        // Type 0 adds (0, last.y) and type 1 adds (last.x, 0), so the implicit edge back to the
        // origin runs in the first edge's direction.
        points.push_back(type == 0 ? Point{0, last.y} : Point{last.x, 0});
    }
}

Point OasisStream::Scaled(Point p, int64_t grid)
{
    return Point{Fit32(p.x * grid), Fit32(p.y * grid)};
}

void OasisStream::ReadRepetition(OasisRepetition& r)
{
    const uint64_t type = ReadUInt();
    // Type 0 reuses the modal repetition and fails if none has been read yet.
    if (type == 0) {
        if (r.type < 0) Fail("Modal variable repetition undefined");
        return;
    }
    if (type > 11) Fail("Unknown Repetition ");
    // The repetition is built in next and assigned only at the end, so a throw leaves r unchanged.
    OasisRepetition next;
    next.type = int(type);
    auto spacedAlong = [&](bool alongX, bool gridded) {
        const int64_t repeats = Count(ReadUInt(), 2);
        const int64_t grid = gridded ? ReadUInt32() : 1;
        int64_t at = 0;
        next.offsets.reserve(size_t(repeats));
        next.offsets.push_back({0, 0});
        for (int64_t k = 1; k < repeats; ++k) {
            // Spacings add up. Example: spacings 5 and 5 with grid 2 give offsets 0, 10 and 20.
            at += int64_t(ReadUInt32()) * grid;
            const int32_t v = Fit32(at);
            next.offsets.push_back(alongX ? Point{v, 0} : Point{0, v});
        }
    };
    auto displaced = [&](bool gridded) {
        const int64_t repeats = Count(ReadUInt(), 2);
        const int64_t grid = gridded ? ReadUInt32() : 1;
        int64_t x = 0, y = 0;
        next.offsets.reserve(size_t(repeats));
        next.offsets.push_back({0, 0});
        for (int64_t k = 1; k < repeats; ++k) {
            // Each g-delta is scaled by the grid before it is added to the running position.
            const Point d = Scaled(ReadGDelta(), grid);
            x += d.x;
            y += d.y;
            next.offsets.push_back({Fit32(x), Fit32(y)});
        }
    };
    switch (type) {
        case 1:
            next.n = Dimension(ReadUInt());
            next.m = Dimension(ReadUInt());
            next.nStep = {ReadUInt32(), 0};
            next.mStep = {0, ReadUInt32()};
            break;
        case 2:
            next.n = Dimension(ReadUInt());
            next.nStep = {ReadUInt32(), 0};
            break;
        case 3:
            next.m = Dimension(ReadUInt());
            next.mStep = {0, ReadUInt32()};
            break;
        case 4:
        case 5:
            spacedAlong(true, type == 5);
            break;
        case 6:
        case 7:
            spacedAlong(false, type == 7);
            break;
        case 8:
            next.n = Dimension(ReadUInt());
            next.m = Dimension(ReadUInt());
            next.nStep = ReadGDelta();
            next.mStep = ReadGDelta();
            break;
        case 9:
            next.n = Dimension(ReadUInt());
            next.nStep = ReadGDelta();
            break;
        default:
            displaced(type == 11);
            break;
    }
    // n and m are each at most INT32_MAX, so their product fits int64_t before it is checked.
    if (next.IsLattice() && next.n * next.m > INT32_MAX) Fail("Integer out of range");
    r = std::move(next);
}
