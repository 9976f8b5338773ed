#pragma once

#include <cstdint>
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
    int64_t Count() const { return IsLattice() ? n * m : int64_t(offsets.size()); }
};

// The primitive values of an OASIS stream: integers, reals, strings,
// deltas, point lists and repetitions. Every read is bounded by the data:
// a value cut off by the end of the file, or one that does not fit, is an
// Error of module OASISIN.
class OasisStream : public BIO {
public:
    OasisStream(const std::string& path);

    uint8_t ReadByte();
    uint64_t ReadUInt();
    int64_t ReadInt();
    // Values that become coordinates, sizes or spacings: signed 32 bits.
    int32_t ReadUInt32();
    int32_t ReadInt32();
    double ReadReal();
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

    // Bytes of the file not read yet.
    int64_t BytesLeft();

private:
    [[noreturn]] static void Fail(const std::string& message);
    int32_t Fit32(int64_t v);
    // A count of items of at least one byte each, checked against the data.
    int64_t Count(uint64_t raw, int64_t extra);
    Point Scaled(Point p, int64_t grid);

    int64_t fileSize = 0;
};
