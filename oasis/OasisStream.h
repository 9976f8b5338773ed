#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/BIO.h"
#include "foundation/GeomTypes.h"

// A repetition of the standard, resolved to what placing needs. Types 1-3
// and 8-9 are lattices (n x m copies along two vectors); the others list
// every copy's offset from the first, the first included.
struct OasisRepetition {
    int type = -1;  // -1: none read yet
    int64_t n = 1, m = 1;
    Point nStep{0, 0}, mStep{0, 0};
    std::vector<Point> offsets;

    bool IsLattice() const { return (type >= 1 && type <= 3) || type == 8 || type == 9; }
    // Positions of the repetition, the first (0, 0) included.
    int64_t Count() const { return IsLattice() ? n * m : int64_t(offsets.size()); }
    // The offset of the k-th position (lattices: m positions along mStep for each step along nStep).
    Point Offset(int64_t k) const;
};

// The primitive values of an OASIS stream: integers, reals, strings,
// deltas, point lists and repetitions. Every read is bounded by the data:
// a value cut off by the end of the file, or one that does not fit, is an
// Error of module OASISIN.
class OasisStream : public BIO {
public:
    explicit OasisStream(const std::string& path);
    ~OasisStream();
    OasisStream(const OasisStream&) = delete;
    OasisStream& operator=(const OasisStream&) = delete;

    // A CBLOCK record's body (after its id): from here its inflated bytes
    // are read until they end, then the file again. Errors: "CBlock not
    // supported yet" for a compression other than deflate; "Invalid CBLOCK"
    // for a corrupt or cut stream, more bytes than declared, or a CBLOCK
    // inside one.
    void BeginCBlock();
    bool InCBlock() const { return block != nullptr; }
    int64_t Size() const { return fileSize; }

    uint8_t ReadByte()
    {
        // Most bytes come straight from a buffer.
        if (block && block->outPos < block->outEnd) return block->out[block->outPos++];
        char c;
        if (!block && Read(&c, 1) == 1) return uint8_t(c);
        return ReadByteSlow();
    }
    uint64_t ReadUInt();
    int64_t ReadInt();
    // Values that become coordinates, sizes or spacings: signed 32 bits.
    int32_t ReadUInt32();
    int32_t ReadInt32();
    double ReadReal();
    // A real whose type was read already.
    double ReadRealOfType(uint64_t type);
    std::string ReadString();
    Point Read1Delta(bool horizontal);
    Point Read2Delta();
    Point Read3Delta();
    Point ReadGDelta();
    // The vertices of a point list relative to (0, 0), which is the first.
    // A polygon's list of type 0 or 1 gets its implied last vertex.
    void ReadPointList(std::vector<Point>& points, bool polygon);
    // Type 0 keeps the previous repetition ("Modal variable repetition
    // undefined" when there is none).
    void ReadRepetition(OasisRepetition& repetition);

    // A value that must fit signed 32 bits ("Integer out of range").
    static int32_t Fit32(int64_t v);
    // A count of items of at least one byte each, checked against the data.
    int64_t Count(uint64_t raw, int64_t extra);

    // An upper bound of the bytes still to read: the rest of the file, plus
    // inside a CBLOCK what its declared size leaves.
    int64_t BytesLeft();

private:
    [[noreturn]] static void Fail(const std::string& message);
    // A lattice dimension: the value read plus 2.
    int64_t Dimension(uint64_t raw);
    Point Scaled(Point p, int64_t grid);
    // n bytes from the block or the file; false when they are not there.
    bool ReadRaw(char* dst, int n);
    uint8_t ReadByteSlow();
    bool RefillBlock();

    struct Block {
        z_stream z{};
        int64_t compressedLeft = 0;  // of the record, not yet handed to zlib
        int64_t declaredLeft = 0;    // uncompressed bytes the record declares, not yet produced
        long end = 0;                // file offset where the record ends
        unsigned char in[16384];
        unsigned char out[65536];
        size_t outPos = 0, outEnd = 0;
        bool finished = false;
    };
    std::unique_ptr<Block> block;

    int64_t fileSize = 0;
};
