#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/GeomTypes.h"

class BIO;
class PointList;
struct PointNode;

// One stored shape relative to its origin vertex (vertex 0 at (0, 0)).
//
// Header: bits 0-17 the vertex count n; bits 18-29 the codes of the first
// edges (6 x 2 bits for 45-degree, 4 x 3 bits for free-angle polygons); bit
// 30 45-degree; bit 31 free-angle. Axis-parallel polygons have header n,
// except the square, whose header is 3 although it has 4 vertices.
//
// Kind       header     data
// square     3          d (opposite corner (d, d))
// rectangle  4          dx, dy of the opposite corner
// Manhattan  n          n - 2 values: dx of edge 0, dy of edge 1, ...; the last two edges implied
// 45-degree  n|bit30    one value for edges 0..n-3; 2 code bits for every edge
// free       n|bit31    one value (two for a free edge) for edges 0..n-2; 3 code bits each
//
// Coordinates relative to the origin use wrapping 32-bit arithmetic, so a
// ring of extent below 2^31 round-trips wherever it lies.

// How a stored shape's edges run, the kind in the header's top bits.
enum AngleClass : int {
    kAxisParallel = 0,
    kDiagonal = 1,   // 45-degree edges as well
    kFreeAngle = 2,  // any other angle
};

class DBPolygon {
public:
    static constexpr uint32_t kCountMask = 0x3ffff;
    static constexpr uint32_t kMaxVertices = 262143;
    static constexpr uint32_t kSquareHeader = 3;
    static constexpr uint32_t kRectangleHeader = 4;
    static constexpr uint32_t k45Bit = 0x40000000u;
    static constexpr uint32_t kFreeBit = 0x80000000u;
    static constexpr int kCodeShift = 18;
    static constexpr int kHeaderCodeBits = 12;

    // Edge codes.
    enum Code { kHorizontal = 0, kVertical = 1, kDiagonalUp = 2, kDiagonalDown = 3, kFreeEdge = 4 };

    uint32_t header = 0;
    std::vector<int32_t> data;

    // Whether a shape covering box can be stored: its vertices are kept as
    // 32-bit offsets from one corner, so it may span at most 2^31 - 1 units.
    static bool Storable(const Rect& box)
    {
        return int64_t(box.x1) - box.x0 <= INT32_MAX && int64_t(box.y1) - box.y0 <= INT32_MAX;
    }
    static AngleClass AngleOf(uint32_t header) { return AngleClass(header >> 30); }

    DBPolygon() = default;
    explicit DBPolygon(uint32_t h) : header(h) {}
    virtual ~DBPolygon() = default;
    DBPolygon(const DBPolygon&) = default;
    DBPolygon& operator=(const DBPolygon&) = default;

    // Code bit `bit` of edge `edge` with bitsPerEdge bits per edge; the base
    // class holds only the header's bits.
    virtual bool GetFlag(int edge, int bit, int bitsPerEdge) const;
    // Sets the bit when value is true; false leaves it.
    virtual void SetFlag(int edge, int bit, int bitsPerEdge, bool value);
    // Box of the decoded vertices relative to the origin; contains (0, 0).
    virtual Rect GetBbox() const;
    Rect GetBboxNonM(unsigned kind) const;

    // --- Derived from the header
    static int VertexCount(uint32_t header) { return header == kSquareHeader ? 4 : int(header & kCountMask); }
    int VertexCount() const { return VertexCount(header); }
    static bool HasFlagWords(uint32_t header);
    static int FlagWordCount(uint32_t header);
    // A header the decoder can work with: square 3, rectangle 4, Manhattan
    // even and at least 6 without code bits, 45-degree and free-angle at
    // least 3, at most one kind bit.
    static bool ValidHeader(uint32_t header);
    int Code(int edge) const;
    // Number of data values the header (and for free-angle polygons the
    // codes) call for.
    int ValueCount() const;

    // Advances a running decode from vertex i-1 to vertex i (i = 1 .. n-1 in
    // order); position is the next unread value, (x, y) the running vertex,
    // all starting at 0. Never reads past the values held.
    void ith(int i, int& position, int& x, int& y) const;
    // Appends the ring at (0, 0) in decode order; polygon count + 1.
    void Convert(PointList& out) const;

    // Three-way order of stored shapes: header, value count, flag words,
    // values. Equal shapes compare 0 wherever they lie.
    int operator!=(const DBPolygon& other) const;

    void Write(BIO& out) const;
    // Reads a polygon written by Write. Errors (module LIBIN): "Wrong format"
    // for a header the decoder cannot use, "Insufficient Polygon Data" when the
    // data end first.
    static DBPolygon* Read(BIO& in);

    // A copy of the right class for its header.
    static DBPolygon* Copy(const DBPolygon& source);
    // Destroys p according to its header.
    static void Destroy(DBPolygon* p);

protected:
    // The flag words, for DBPolygonExt; empty in the base class.
    virtual const uint32_t* Words() const { return nullptr; }
};

// A polygon whose edge codes overflow the header: 45-degree with n > 6 and
// free-angle with n > 5 vertices.
class DBPolygonExt : public DBPolygon {
public:
    std::vector<uint32_t> words;

    explicit DBPolygonExt(uint32_t h) : DBPolygon(h), words(size_t(FlagWordCount(h)), 0u) {}
    DBPolygonExt(const DBPolygonExt&) = default;

    bool GetFlag(int edge, int bit, int bitsPerEdge) const override;
    void SetFlag(int edge, int bit, int bitsPerEdge, bool value) override;
    Rect GetBbox() const override;

protected:
    const uint32_t* Words() const override { return words.data(); }
};

// Encodes the ring through origin, which may move to another vertex (the
// polygon's location then). Marks the ring visited and leaves the marks.
// Expects the left-bottom vertex of a ring without collinear or repeated
// vertices. Errors (module DB): "Number of points exceeded limit",
// "Non compressed manhattan polygon", "Polygon too large" (spanning more
// than 2^31 - 1 units, which the 32-bit offsets cannot hold).
DBPolygon* PointList2DBPolygon(PointList& list, PointNode*& origin);

int CompareDBPolygon(const void* a, const void* b);
