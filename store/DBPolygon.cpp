/*
 * Encodes a closed ring of integer points, relative to its first vertex at (0, 0), as a header
 * word plus a vector of values, and decodes it back. The header's top two bits pick Manhattan,
 * 45-degree or free-angle. The kCountMask bits hold the vertex count, and the bits from kCodeShift
 * hold per-edge direction codes. Codes that do not fit go to the words of DBPolygonExt, which
 * NewPolygon picks from the header alone. PointList2DBPolygon builds a shape; ith walks it vertex
 * by vertex for Convert and the bounding boxes. Write, Read and operator!= handle header, words
 * and values in that order.
 */
#include "store/DBPolygon.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "foundation/BIO.h"
#include "foundation/Error.h"
#include "foundation/Log.h"
#include "geometry/PointList.h"

namespace {

enum Kind : uint32_t { kManhattan = 0, k45 = 1, kFree = 2, kBothBits = 3 };

Kind KindOf(uint32_t header)
{
    return Kind(header >> 30);
}

int BitsPerEdge(uint32_t header)
{
    // Manhattan shapes never read codes, so the 3 here matters only for free-angle shapes.
    return KindOf(header) == k45 ? 2 : 3;
}

// Edges whose codes live in the header: 6 for 45-degree, 4 for free-angle.
int HeaderEdges(int bitsPerEdge)
{
    return DBPolygon::kHeaderCodeBits / bitsPerEdge;
}

int OverflowBits(uint32_t header)
{
    const int n = int(header & DBPolygon::kCountMask);
    // 45-degree shapes code all n edges, 6 of them in the header. Free-angle shapes code n - 1
    // edges, 4 in the header, giving 3 * (n - 1 - 4) = 3n - 15 bits: a 9-vertex free shape needs
    // 12 overflow bits.
    if (KindOf(header) == k45 && n > 6) return 2 * n - 12;
    if (KindOf(header) == kFree && n > 5) return 3 * n - 15;
    return 0;
}

// Relative coordinates are added wrapping (WrappedAdd): those of a ring of
// extent below 2^31 survive anywhere in the 32-bit range.
int32_t HalfAwayInt(double v)
{
    // Rounds half away from zero: 2.5 gives 3, -2.5 gives -3.
    return int32_t(int64_t(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)));
}

[[noreturn]] void OutOfMemory()
{
    Log("Error: Out of memory\n");
    std::fputs("Error: Out of memory\n", stderr);
    std::exit(1);
}

DBPolygon* NewPolygon(uint32_t header)
{
    try {
        if (DBPolygon::HasFlagWords(header)) return new DBPolygonExt(header);
        return new DBPolygon(header);
    } catch (const std::bad_alloc&) {
        OutOfMemory();
    }
}

}  // namespace

// --- Header

bool DBPolygon::HasFlagWords(uint32_t header)
{
    return OverflowBits(header) > 0;
}

int DBPolygon::FlagWordCount(uint32_t header)
{
    // Rounded up to whole words: a 45-degree shape of 30 vertices needs 48 overflow bits, which
    // take 2 words.
    return (OverflowBits(header) + 31) / 32;
}

bool DBPolygon::ValidHeader(uint32_t header)
{
    const uint32_t n = header & kCountMask;
    switch (KindOf(header)) {
        case kManhattan:
            // Square and rectangle have headers of their own. Any other Manhattan header may carry
            // nothing but an even count of at least 6, since its edges alternate horizontal and
            // vertical.
            if (header == kSquareHeader || header == kRectangleHeader) return true;
            return header == n && n >= 6 && n % 2 == 0;
        case k45:
        case kFree:
            return n >= 3;
        default:
            return false;
    }
}

bool DBPolygon::GetFlag(int edge, int bit, int bitsPerEdge) const
{
    if (edge >= HeaderEdges(bitsPerEdge)) return false;
    return (header >> (kCodeShift + bitsPerEdge * edge + bit)) & 1u;
}

void DBPolygon::SetFlag(int edge, int bit, int bitsPerEdge, bool value)
{
    // Only ever sets bits; a false value leaves the bit as it is. It therefore relies on the code
    // bits starting clear, as they do in the headers PointList2DBPolygon builds.
    if (!value || edge >= HeaderEdges(bitsPerEdge)) return;
    header |= 1u << (kCodeShift + bitsPerEdge * edge + bit);
}

bool DBPolygonExt::GetFlag(int edge, int bit, int bitsPerEdge) const
{
    const int inHeader = HeaderEdges(bitsPerEdge);
    if (edge < inHeader) return DBPolygon::GetFlag(edge, bit, bitsPerEdge);
    // Overflow bits are numbered from the first edge past the header, bitsPerEdge bits per edge:
    // free-angle edge 5 starts at bit 3 of word 0.
    const size_t index = size_t(bitsPerEdge * (edge - inHeader) + bit);
    if (index / 32 >= words.size()) return false;
    return (words[index / 32] >> (index % 32)) & 1u;
}

void DBPolygonExt::SetFlag(int edge, int bit, int bitsPerEdge, bool value)
{
    const int inHeader = HeaderEdges(bitsPerEdge);
    if (edge < inHeader) {
        DBPolygon::SetFlag(edge, bit, bitsPerEdge, value);
        return;
    }
    const size_t index = size_t(bitsPerEdge * (edge - inHeader) + bit);
    if (value && index / 32 < words.size()) words[index / 32] |= 1u << (index % 32);
}

int DBPolygon::Code(int edge) const
{
    const int b = BitsPerEdge(header);
    const int inHeader = HeaderEdges(b);
    // Bits are assembled lowest first, matching the order SetCode writes them.
    if (edge < inHeader) return int((header >> (kCodeShift + b * edge)) & ((1u << b) - 1));
    const uint32_t* w = Words();
    int code = 0;
    for (int j = 0; j < b; ++j) {
        const size_t index = size_t(b * (edge - inHeader) + j);
        // Words() may be null for a plain DBPolygon, and reads never go past the header's word
        // count.
        if (w && index / 32 < size_t(FlagWordCount(header)) && ((w[index / 32] >> (index % 32)) & 1u)) code |= 1 << j;
    }
    return code;
}

int DBPolygon::ValueCount() const
{
    // Manhattan and 45-degree shapes store one value per edge except the last two, which the
    // decoder derives. Free-angle shapes store all but the closing edge, plus a second value per
    // free edge: 5 vertices with one free edge give 4 + 1 = 5.
    if (header == kSquareHeader) return 1;
    const int n = VertexCount();
    switch (KindOf(header)) {
        case kManhattan:
        case k45:
            return n - 2;
        case kFree: {
            int count = n - 1;
            for (int k = 0; k <= n - 2; ++k)
                if (Code(k) & kFreeEdge) ++count;
            return count;
        }
        default:
            return 0;
    }
}

// --- Decoding

void DBPolygon::ith(int i, int& position, int& x, int& y) const
{
    // next reads the value at position and advances it; when the vector is exhausted, the vertex
    // keeps its previous coordinates.
    auto next = [&](int32_t& v) {
        if (position < 0 || size_t(position) >= data.size()) return false;
        v = data[size_t(position++)];
        return true;
    };
    // A free edge carries dx and dy; other edges carry one value, dx for horizontal and dy
    // otherwise. A down diagonal therefore moves x by -dy.
    auto step = [&](int code) {
        int32_t v;
        if (code & kFreeEdge) {
            int32_t w;
            if (!next(v) || !next(w)) return;
            x = WrappedAdd(x, v);
            y = WrappedAdd(y, w);
            return;
        }
        if (!next(v)) return;
        switch (code) {
            case kHorizontal:
                x = WrappedAdd(x, v);
                break;
            case kVertical:
                y = WrappedAdd(y, v);
                break;
            case kDiagonalUp:
                x = WrappedAdd(x, v);
                y = WrappedAdd(y, v);
                break;
            default:
                // Negated in 64 bits, so a value of INT32_MIN still has a negation.
                x = WrappedAdd(x, -int64_t(v));
                y = WrappedAdd(y, v);
                break;
        }
    };

    // A square of side d has vertices (d, 0), (d, d) and (0, d) for i = 1, 2, 3.
    if (header == kSquareHeader) {
        if (data.empty()) return;
        const int32_t d = data[0];
        x = i == 3 ? 0 : d;
        y = i == 1 ? 0 : d;
        return;
    }
    const int n = VertexCount();
    switch (KindOf(header)) {
        case kManhattan:
            if (n == 4) {
                if (data.size() < 2) return;
                x = i == 3 ? 0 : data[0];
                y = i == 1 ? 0 : data[1];
            } else if (i <= n - 2) {
                int32_t v;
                if (!next(v)) return;
                // Edges alternate starting horizontal, so odd vertices follow a horizontal edge
                // and change x, while even ones change y.
                if (i & 1) {
                    x = WrappedAdd(x, v);
                } else {
                    y = WrappedAdd(y, v);
                }
            } else {
                // The last vertex shares y with vertex n - 2 and has x = 0, so the closing edge
                // runs vertically to the origin.
                x = 0;
            }
            return;
        case k45: {
            if (i <= n - 2) {
                step(Code(i - 1) & 3);
                return;
            }
            // The last vertex: where the edge n-2 meets the closing edge n-1.
            const int h = Code(n - 2), o = Code(n - 1);
            // Edge n - 2 has no stored length, so the last vertex is where that edge's line meets
            // the closing edge's line through the origin. With a horizontal edge and a diagonal-up
            // close, it lies on x = y, so x takes y.
            const int64_t cx = x, cy = y;
            if (h == kHorizontal && o == kVertical) {
                x = 0;
            } else if (h == kHorizontal && o == kDiagonalUp) {
                x = y;
            } else if (h == kHorizontal && o == kDiagonalDown) {
                x = WrappedAdd(0, -cy);
            } else if (h == kVertical && o == kHorizontal) {
                y = 0;
            } else if (h == kVertical && o == kDiagonalUp) {
                y = x;
            } else if (h == kVertical && o == kDiagonalDown) {
                y = WrappedAdd(0, -cx);
            } else if (h == kDiagonalUp && o == kVertical) {
                x = 0;
                y = WrappedAdd(y, -cx);
            } else if (h == kDiagonalDown && o == kVertical) {
                x = 0;
                y = WrappedAdd(y, cx);
            } else if (h == kDiagonalUp && o == kHorizontal) {
                x = WrappedAdd(x, -cy);
                y = 0;
            } else if (h == kDiagonalDown && o == kHorizontal) {
                x = WrappedAdd(x, cy);
                y = 0;
            } else if (h >= kDiagonalUp && o >= kDiagonalUp) {
                // Two diagonals: moving t along edge n - 2 onto the other diagonal through the
                // origin gives t = (-cx - s*cy) / 2. From (3, 1) going up, t = -2 and the vertex
                // is (1, -1). An odd sum is rounded half away from zero.
                const double s = h == kDiagonalUp ? 1.0 : -1.0;
                const double t = (-double(cx) - s * double(cy)) / 2;
                x = WrappedAdd(x, HalfAwayInt(t));
                y = WrappedAdd(y, HalfAwayInt(s * t));
            }
            // Two parallel axis edges meet nowhere: (x, y) stays.
            return;
        }
        case kFree:
            step(Code(i - 1));
            return;
        default:
            return;
    }
}

void DBPolygon::Convert(PointList& out) const
{
    const int n = VertexCount();
    // Vertices are pushed to the front, so the list runs backwards, but Connect joins them in ring
    // order and closes the ring back to (0, 0).
    PointNode* first = out.PushFront(0, 0);
    PointNode* last = first;
    int position = 0, x = 0, y = 0;
    for (int i = 1; i < n; ++i) {
        ith(i, position, x, y);
        PointNode* node = out.PushFront(x, y);
        PointList::Connect(last, node);
        last = node;
    }
    PointList::Connect(last, first);
    ++out.polygons;
}

// The decoder tells the kinds apart by the header; the argument only names it.
Rect DBPolygon::GetBboxNonM(unsigned) const
{
    Rect box;
    box.Enclose(0, 0);
    int position = 0, x = 0, y = 0;
    const int n = VertexCount();
    for (int i = 1; i < n; ++i) {
        ith(i, position, x, y);
        box.Enclose(x, y);
    }
    return box;
}

Rect DBPolygon::GetBbox() const
{
    Rect box;
    box.Enclose(0, 0);
    if (header == kSquareHeader) {
        if (!data.empty()) box.Enclose(data[0], data[0]);
        return box;
    }
    if (KindOf(header) != kManhattan) return GetBboxNonM(header >> 30);
    if (header == kRectangleHeader) {
        if (data.size() >= 2) box.Enclose(data[0], data[1]);
        return box;
    }
    int32_t x = 0, y = 0;
    // Values alternate dx, dy, so summing them in pairs gives the even vertices. Each odd vertex
    // takes x from the next even vertex and y from the previous one, and the last has x = 0, so
    // these bound every vertex.
    for (size_t k = 0; k + 1 < data.size(); k += 2) {
        x = WrappedAdd(x, data[k]);
        y = WrappedAdd(y, data[k + 1]);
        box.Enclose(x, y);
    }
    return box;
}

Rect DBPolygonExt::GetBbox() const
{
    // Extra words exist only for 45-degree and free-angle shapes, so the Manhattan shortcuts never
    // apply here.
    return GetBboxNonM(header >> 30);
}

// --- Order, copies, files

int DBPolygon::operator!=(const DBPolygon& other) const
{
    // Order: header first, then value count, then flag words compared as signed, then values; the
    // result is -1, 0 or 1. Equal headers imply equal word counts.
    if (header != other.header) return header < other.header ? -1 : 1;
    if (data.size() != other.data.size()) return data.size() < other.data.size() ? -1 : 1;
    const uint32_t* a = Words();
    const uint32_t* b = other.Words();
    if (a && b) {
        for (int k = 0, words = FlagWordCount(header); k < words; ++k) {
            if (a[k] != b[k]) return int32_t(a[k]) < int32_t(b[k]) ? -1 : 1;
        }
    }
    for (size_t k = 0; k < data.size(); ++k)
        if (data[k] != other.data[k]) return data[k] < other.data[k] ? -1 : 1;
    return 0;
}

int CompareDBPolygon(const void* a, const void* b)
{
    return *static_cast<const DBPolygon*>(a) != *static_cast<const DBPolygon*>(b);
}

void DBPolygon::Write(BIO& out) const
{
    out.Write(static_cast<unsigned int>(header));
    if (const uint32_t* w = Words()) {
        for (int k = 0, words = FlagWordCount(header); k < words; ++k) out.Write(static_cast<unsigned int>(w[k]));
    }
    for (int32_t v : data) out.WriteCInt(v);
}

DBPolygon* DBPolygon::Read(BIO& in)
{
    unsigned int header;
    if (!in.Read(&header)) throw Error("Insufficient Polygon Data", "LIBIN", 0);
    if (!ValidHeader(header)) throw Error("Wrong format", "LIBIN", 0);
    DBPolygon* polygon = NewPolygon(header);
    try {
        // The words must be read before the values, because a free-angle value count depends on
        // the codes held in them.
        if (auto* ext = dynamic_cast<DBPolygonExt*>(polygon)) {
            for (uint32_t& word : ext->words) {
                unsigned int w;
                if (!in.Read(&w)) throw Error("Insufficient Polygon Data", "LIBIN", 0);
                word = w;
            }
        }
        const int values = polygon->ValueCount();
        polygon->data.reserve(size_t(values));
        for (int k = 0; k < values; ++k) {
            const int v = in.ReadCInt();
            if (in.Eof()) throw Error("Insufficient Polygon Data", "LIBIN", 0);
            polygon->data.push_back(v);
        }
    } catch (...) {
        Destroy(polygon);
        throw;
    }
    return polygon;
}

DBPolygon* DBPolygon::Copy(const DBPolygon& source)
{
    if (const auto* ext = dynamic_cast<const DBPolygonExt*>(&source)) return new DBPolygonExt(*ext);
    auto* copy = new DBPolygon(source.header);
    copy->data = source.data;
    return copy;
}

void DBPolygon::Destroy(DBPolygon* p)
{
    delete p;
}

// --- Encoding

namespace {

struct Edge {
    int64_t dx, dy;
};

Edge EdgeFrom(const PointNode* v)
{
    // Differences are taken in 64 bits, so an edge between far-apart 32-bit points cannot
    // overflow.
    return {int64_t(v->succ->x) - v->x, int64_t(v->succ->y) - v->y};
}

int CodeOf(const Edge& e)
{
    if (e.dy == 0) return DBPolygon::kHorizontal;
    if (e.dx == 0) return DBPolygon::kVertical;
    if (e.dx == e.dy) return DBPolygon::kDiagonalUp;
    if (e.dx == -e.dy) return DBPolygon::kDiagonalDown;
    return DBPolygon::kFreeEdge;
}

void SetCode(DBPolygon* polygon, int edge, int code, int bitsPerEdge)
{
    for (int j = 0; j < bitsPerEdge; ++j) polygon->SetFlag(edge, j, bitsPerEdge, (code >> j) & 1);
}

// The stored value of an edge with one value: dx when horizontal, else dy.
int32_t ValueOf(const PointNode* v, int code)
{
    return code == DBPolygon::kHorizontal ? WrappedDelta(v->succ->x, v->x) : WrappedDelta(v->succ->y, v->y);
}

}  // namespace

DBPolygon* PointList2DBPolygon(PointList&, PointNode*& origin)
{
    // A first pass over the ring marks it visited and measures its extent before any encoding.
    const int n = PointList::GetCount(origin);
    if (n > int(DBPolygon::kMaxVertices)) throw Error("Number of points exceeded limit", "DB", 0);
    {
        // Offsets from the origin are 32-bit: a ring spanning more would
        // come back as another shape.
        int32_t x0 = origin->x, x1 = origin->x, y0 = origin->y, y1 = origin->y;
        PointNode* v = origin;
        do {
            v->flags |= kVisited;
            // Copies: the node is packed, its fields cannot be bound to references.
            const int32_t x = v->x, y = v->y;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            v = v->succ;
        } while (v != origin);
        if (int64_t(x1) - x0 > INT32_MAX || int64_t(y1) - y0 > INT32_MAX) throw Error("Polygon too large", "DB", 0);
    }

    if (PointList::Manhattan(origin)) {
        if (n == 4) {
            // For 4 vertices, the vertex two steps on is the opposite corner; a square stores one
            // value, a rectangle two.
            const PointNode* opposite = origin->succ->succ;
            const int32_t dx = WrappedDelta(opposite->x, origin->x), dy = WrappedDelta(opposite->y, origin->y);
            DBPolygon* p = NewPolygon(dx == dy ? DBPolygon::kSquareHeader : DBPolygon::kRectangleHeader);
            p->data.push_back(dx);
            if (dx != dy) p->data.push_back(dy);
            return p;
        }
        // The decoder assumes a horizontal first edge. Because origin is a reference, the caller
        // sees the vertex the shape now starts from.
        if (origin->x == origin->succ->x) origin = origin->succ;
        std::vector<int32_t> values;
        values.reserve(size_t(n));
        const PointNode* v = origin;
        for (int k = 0; k < n; ++k, v = v->succ) {
            const Edge e = EdgeFrom(v);
            const bool horizontal = e.dy == 0 && e.dx != 0, vertical = e.dx == 0 && e.dy != 0;
            // Edges must alternate strictly from k = 0, so an odd count, a zero-length edge or two
            // collinear edges in a row fail here.
            if (n % 2 != 0 || (k % 2 == 0 ? !horizontal : !vertical))
                throw Error("Non compressed manhattan polygon", "DB", 0);
            if (k <= n - 3) values.push_back(int32_t(k % 2 == 0 ? e.dx : e.dy));
        }
        DBPolygon* p = NewPolygon(uint32_t(n));
        p->data = std::move(values);
        return p;
    }

    const bool is45 = PointList::Is45(origin);
    DBPolygon* p = NewPolygon(uint32_t(n) | (is45 ? DBPolygon::k45Bit : DBPolygon::kFreeBit));
    const int bitsPerEdge = is45 ? 2 : 3;
    p->data.reserve(size_t(n));
    const PointNode* v = origin;
    for (int k = 0; k < n; ++k, v = v->succ) {
        const int code = CodeOf(EdgeFrom(v));
        // All n codes are set because the last vertex is found from the directions of edges n - 2
        // and n - 1, but only n - 2 values are kept.
        if (is45) {
            SetCode(p, k, code, bitsPerEdge);
            if (k <= n - 3) p->data.push_back(ValueOf(v, code));
        } else if (k <= n - 2) {
            SetCode(p, k, code, bitsPerEdge);
            if (code & DBPolygon::kFreeEdge) {
                p->data.push_back(WrappedDelta(v->succ->x, v->x));
                p->data.push_back(WrappedDelta(v->succ->y, v->y));
            } else {
                p->data.push_back(ValueOf(v, code));
            }
        }
    }
    return p;
}
