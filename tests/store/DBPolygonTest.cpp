/*
 * Tests of DBPolygon, the compact shape form that PointList2DBPolygon builds from a ring placed at
 * its left-bottom origin. The header holds the kind: 3 for squares, 4 for rectangles, and
 * otherwise a vertex count in its low 18 bits with k45Bit or kFreeBit in the top two. The values
 * in data are written as variable-length integers, and some shapes also carry flag words held in a
 * DBPolygonExt. Encode, Decode and ExpectRoundTrip take a ring through encoding, decoding with
 * ith, writing, reading back and the bounding box. The remaining tests pin exact encodings,
 * ordering, size limits, header checks, and decoding of short or truncated data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "foundation/BIO.h"
#include "foundation/Error.h"
#include "geometry/PointList.h"
#include "geometry/RingUtil.h"
#include "store/DBPolygon.h"
#include "support/TestSupport.h"

namespace {

struct Encoded {
    DBPolygon* polygon;
    Point origin;
};

Encoded Encode(const std::vector<Point>& ring)
{
    PointList list = RingList(ring);
    // The origin may move off the left-bottom vertex, as the Manhattan L test shows, so it is read
    // from the node the encoder returns.
    PointNode* origin = PointList::GetLeftBottom(list.head);
    DBPolygon* p = PointList2DBPolygon(list, origin);
    // The origin is copied out before Clear frees the list's nodes.
    const Encoded e{p, {origin->x, origin->y}};
    list.Clear();
    return e;
}

// The decoded vertices, moved to the origin's place (wrapping like the store).
std::vector<Point> Decode(const DBPolygon& p, Point origin)
{
    std::vector<Point> out{origin};
    // ith advances the position and x, y it is given, so vertices must be visited in order from 1
    // with this state kept between calls.
    int position = 0, x = 0, y = 0;
    for (int i = 1; i < p.VertexCount(); ++i) {
        p.ith(i, position, x, y);
        // Adding as unsigned wraps modulo 2^32, as the store does, without signed overflow.
        out.push_back({int32_t(uint32_t(origin.x) + uint32_t(x)), int32_t(uint32_t(origin.y) + uint32_t(y))});
    }
    return out;
}

std::string Bytes(const DBPolygon& p)
{
    return BytesWrittenBy([&](BIO& out) { p.Write(out); });
}

// Gives the expected written length of one value: magnitudes up to 63 take one byte, and each
// further 7 bits take another. Thus 30 takes 1 byte, 200 takes 2 (200 >> 6 = 3), and 10000 takes 3
// (156 needs one more 7-bit step). The magnitude of INT32_MIN is formed in unsigned arithmetic.
int CIntSize(int32_t v)
{
    uint32_t m = v < 0 ? 0u - uint32_t(v) : uint32_t(v);
    if (m <= 63) return 1;
    m >>= 6;
    int n = 1;
    while (m >= 128) {
        m >>= 7;
        ++n;
    }
    return n + 1;
}

// The ring from the origin on, in ring order.
std::vector<Point> FromOrigin(const std::vector<Point>& ring, Point origin)
{
    // The origin is always one of the ring's vertices, so this search ends.
    size_t start = 0;
    while (ring[start].x != origin.x || ring[start].y != origin.y) ++start;
    std::vector<Point> out;
    for (size_t k = 0; k < ring.size(); ++k) out.push_back(ring[(start + k) % ring.size()]);
    return out;
}

// Returns the header of the encoding.
uint32_t ExpectRoundTrip(const std::vector<Point>& ring)
{
    const Encoded e = Encode(ring);
    const DBPolygon& p = *e.polygon;
    const std::vector<Point> decoded = Decode(p, e.origin);
    std::vector<Point> expected = FromOrigin(ring, e.origin);
    PointList orientation = RingList(ring);
    // A negative doubled area means the ring runs clockwise.
    const bool clockwise = PointList::GetAreaDouble(orientation.head) < 0;
    orientation.Clear();
    // Only squares and rectangles lose their orientation. Other kinds decode in the ring's own
    // order, so they are compared unchanged.
    if (p.header <= DBPolygon::kRectangleHeader && clockwise) {
        std::reverse(expected.begin() + 1, expected.end());  // boxes come back counter-clockwise
    }
    EXPECT_EQ(decoded.size(), expected.size());
    for (size_t k = 0; k < expected.size() && k < decoded.size(); ++k) {
        EXPECT_EQ(decoded[k].x, expected[k].x) << "vertex " << k;
        EXPECT_EQ(decoded[k].y, expected[k].y) << "vertex " << k;
    }
    EXPECT_TRUE(DBPolygon::ValidHeader(p.header));
    EXPECT_EQ(int(p.data.size()), p.ValueCount());
    // Four header bytes, four bytes per flag word, then each value at its CIntSize length.
    int bytes = 4 + 4 * DBPolygon::FlagWordCount(p.header);
    for (int32_t v : p.data) bytes += CIntSize(v);
    const std::string written = Bytes(p);
    EXPECT_EQ(int(written.size()), bytes);

    // Read back and compare.
    TempDir dir;
    WriteWholeFile(dir.File("p"), written);
    BIO in(dir.File("p"));
    EXPECT_TRUE(in.Open());
    // Read must give an equal polygon, and it builds a DBPolygonExt exactly when the header calls
    // for flag words.
    DBPolygon* back = DBPolygon::Read(in);
    EXPECT_EQ(*back != p, 0);
    EXPECT_EQ(DBPolygon::HasFlagWords(back->header), dynamic_cast<DBPolygonExt*>(back) != nullptr);
    DBPolygon::Destroy(back);

    Rect box;
    // The box is built in coordinates relative to the origin, with the same wrapping subtraction,
    // because GetBbox works relative to the origin.
    for (const Point& v : decoded)
        box.Enclose(int(uint32_t(v.x) - uint32_t(e.origin.x)), int(uint32_t(v.y) - uint32_t(e.origin.y)));
    EXPECT_EQ(p.GetBbox(), box);
    const uint32_t header = p.header;
    DBPolygon::Destroy(e.polygon);
    return header;
}

}  // namespace

TEST(DBPolygon, BoxesBecomeSquaresAndRectangles)
{
    const struct {
        std::vector<Point> ring;
        uint32_t header;
        std::vector<int32_t> data;
        const char* bytes;
    } cases[] = {
        {{{10, 20}, {40, 20}, {40, 50}, {10, 50}}, 3, {30}, "03 00 00 00 3C "},
        {{{10, 20}, {40, 20}, {40, 60}, {10, 60}}, 4, {30, 40}, "04 00 00 00 3C 50 "},
        {{{10, 20}, {10, 60}, {40, 60}, {40, 20}}, 4, {30, 40}, "04 00 00 00 3C 50 "},  // clockwise
    };
    for (const auto& c : cases) {
        // The squares and rectangles here start at (10,20). The clockwise third ring gives the
        // same header, values and bytes as the second.
        const Encoded e = Encode(c.ring);
        EXPECT_EQ(e.polygon->header, c.header);
        EXPECT_EQ(e.polygon->data, c.data);
        EXPECT_EQ(e.origin.x, 10);
        EXPECT_EQ(e.origin.y, 20);
        EXPECT_EQ(Hex(Bytes(*e.polygon)), c.bytes);
        PointList back;
        e.polygon->Convert(back);
        EXPECT_GT(PointList::GetAreaDouble(back.head), 0) << "counter-clockwise";
        // Decoding from (0,0) shows the first edge lies along x, whatever the input's orientation.
        const std::vector<Point> decoded = Decode(*e.polygon, {0, 0});
        EXPECT_EQ(decoded[1].y, 0) << "starts with a horizontal edge";
        EXPECT_EQ(back.polygons, 1);
        back.Clear();
        DBPolygon::Destroy(e.polygon);
    }
}

TEST(DBPolygon, ManhattanOriginMovesOffAVerticalEdge)
{
    // Clockwise L at its left-bottom vertex: the first edge is vertical.
    const Encoded e = Encode({{0, 0}, {0, 20}, {10, 20}, {10, 10}, {20, 10}, {20, 0}});
    // Starting at (0,0) would put a vertical edge first, so the origin moves to (0,20), the far
    // end of that edge. The four values are then the east and south steps 10, -10, 10, -10, and
    // the last two vertices follow from closing the ring.
    EXPECT_EQ(e.origin.x, 0);
    EXPECT_EQ(e.origin.y, 20);
    EXPECT_EQ(e.polygon->header, 6u);
    EXPECT_EQ(e.polygon->data, (std::vector<int32_t>{10, -10, 10, -10}));
    EXPECT_EQ(Hex(Bytes(*e.polygon)), "06 00 00 00 14 15 14 15 ");
    DBPolygon::Destroy(e.polygon);

    // Both rings have a vertex in the middle of a straight edge, which the Manhattan encoder
    // refuses rather than drops.
    for (const std::vector<Point>& bad : {std::vector<Point>{{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}},
                                          std::vector<Point>{{0, 0}, {10, 0}, {10, 5}, {10, 10}, {0, 10}, {0, 5}}}) {
        ExpectError([&] { DBPolygon::Destroy(Encode(bad).polygon); }, "Non compressed manhattan polygon", "DB");
    }
}

TEST(DBPolygon, OctagonAndTriangles)
{
    const std::vector<Point> octagon = {{0, 2}, {2, 0}, {4, 0}, {6, 2}, {6, 4}, {4, 6}, {2, 6}, {0, 4}};
    const Encoded e = Encode(octagon);
    EXPECT_EQ(e.polygon->header, 0x4D8C0008u);
    EXPECT_EQ(e.polygon->data.size(), 6u);
    // This shape needs one flag word, so it is stored in the extended type.
    ASSERT_NE(dynamic_cast<DBPolygonExt*>(e.polygon), nullptr);
    EXPECT_EQ(static_cast<DBPolygonExt*>(e.polygon)->words, (std::vector<uint32_t>{6}));
    EXPECT_EQ(Hex(Bytes(*e.polygon)), "08 00 8C 4D 06 00 00 00 05 04 04 04 04 05 ");
    DBPolygon::Destroy(e.polygon);
    EXPECT_EQ(ExpectRoundTrip(octagon), 0x4D8C0008u);

    const struct {
        std::vector<Point> ring;
        size_t values;
    } triangles[] = {
        {{{0, 0}, {5, 3}, {0, 3}}, 3},   // free edge 0
        {{{0, 0}, {5, 0}, {0, 3}}, 3},   // free edge 1
        {{{0, 0}, {10, 0}, {3, 7}}, 2},  // free closing edge
    };
    for (const auto& t : triangles) {
        const Encoded f = Encode(t.ring);
        // Each triangle is a three-vertex free-angle shape without flag words. The mask keeps the
        // kind bits and the vertex count.
        EXPECT_EQ(f.polygon->header & 0xC003FFFFu, 3u | DBPolygon::kFreeBit);
        EXPECT_EQ(dynamic_cast<DBPolygonExt*>(f.polygon), nullptr);
        // A free closing edge needs only two values, because the last vertex is the only one left
        // to give.
        EXPECT_EQ(f.polygon->data.size(), t.values);
        DBPolygon::Destroy(f.polygon);
        ExpectRoundTrip(t.ring);
    }

    // The last two edges both diagonal: the last vertex is where they meet.
    ExpectRoundTrip({{0, 0}, {10, 0}, {10, 4}, {7, 7}});
    // Here the last vertex lies where the two diagonal edges meet: one comes from (13,3) and one
    // leads back to the origin.
    ExpectRoundTrip({{0, 0}, {10, 0}, {13, 3}, {8, 8}});
}

TEST(DBPolygon, Ordering)
{
    const Encoded a = Encode({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    const Encoded b = Encode({{50, 70}, {60, 70}, {60, 80}, {50, 80}});
    const Encoded rectangle = Encode({{0, 0}, {1, 0}, {1, 1000}, {0, 1000}});
    const Encoded bigSquare = Encode({{0, 0}, {9000, 0}, {9000, 9000}, {0, 9000}});
    const Encoded ell = Encode({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}});
    // Placement is not part of the shape, so two equal squares at different places compare equal.
    EXPECT_EQ(*a.polygon != *b.polygon, 0);
    EXPECT_EQ(CompareDBPolygon(a.polygon, b.polygon), 0);
    // The header decides first: a 9000 square (header 3) orders before a 1 × 1000 rectangle
    // (header 4).
    EXPECT_EQ(*bigSquare.polygon != *rectangle.polygon, -1);
    EXPECT_EQ(*rectangle.polygon != *bigSquare.polygon, 1);
    // Rectangle (4) orders before the L shape (header 6).
    EXPECT_EQ(*rectangle.polygon != *ell.polygon, -1);
    // With equal headers the values decide: 10 orders before 9000.
    EXPECT_EQ(*a.polygon != *bigSquare.polygon, -1) << "values decide last";
    for (const Encoded& e : {a, b, rectangle, bigSquare, ell}) DBPolygon::Destroy(e.polygon);
}

TEST(DBPolygon, RefusesTooManyVerticesAndTooLargeRings)
{
    std::vector<Point> ring;
    // 262,144 vertices, alternately raised by 1, so no vertex is collinear and none can be
    // compressed away. The count is above 262,142, the largest count the header check accepts.
    for (int i = 0; i < 131072; ++i) {
        ring.push_back({2 * i, i % 2 == 0 ? 0 : 1});
        ring.push_back({2 * i + 1, 0});
    }
    ASSERT_EQ(ring.size(), 262144u);
    // The offsets from INT32_MIN to INT32_MAX span 2^32 - 1, more than a 32-bit offset holds.
    ExpectError([&] { DBPolygon::Destroy(Encode(ring).polygon); }, "Number of points exceeded limit", "DB");
    // 32-bit offsets from the origin cannot hold a ring spanning more.
    for (const std::vector<Point>& wide :
         {std::vector<Point>{{INT32_MIN, 0}, {INT32_MAX, 0}, {0, 10}},
          std::vector<Point>{{0, INT32_MIN}, {10, INT32_MIN}, {10, INT32_MAX}, {0, INT32_MAX}}})
        ExpectError([&] { DBPolygon::Destroy(Encode(wide).polygon); }, "Polygon too large", "DB");
}

// Random rings of every kind round-trip through encoding, files and decoding.
TEST(DBPolygon, RandomRoundTrips)
{
    std::mt19937 rng(4242);
    // Returns a length from 1 to range with a random sign, so no edge has zero length.
    auto nonzero = [&](int range) {
        const int v = 1 + int(rng() % unsigned(range));
        return rng() % 2 ? v : -v;
    };
    // Rings at the origin and up against the edges of the plane (one wrapping
    // around it is refused as too large).
    const Point corners[] = {
        {0, 0}, {INT_MAX - 100000, INT_MAX - 100000}, {INT_MIN, INT_MIN}, {INT_MIN + 5, INT_MAX - 100000}};
    // Shifts the ring so that its lowest x and y sit at the chosen corner. The arithmetic is done
    // in 64 bits so the shift itself cannot overflow.
    auto place = [&](std::vector<Point> ring) {
        const Point at = corners[rng() % 4];
        int64_t minX = INT64_MAX, minY = INT64_MAX;
        for (const Point& p : ring) {
            minX = std::min<int64_t>(minX, p.x);
            minY = std::min<int64_t>(minY, p.y);
        }
        for (Point& p : ring) p = {int32_t(at.x + (p.x - minX)), int32_t(at.y + (p.y - minY))};
        return ring;
    };
    // Indexed by kind and by whether the header has flag words; the totals are checked at the end.
    int seen[4][2] = {};  // boxes, Manhattan, 45-degree, free-angle; without / with flag words
    for (int round = 0; round < 1500; ++round) {
        SCOPED_TRACE(round);
        std::vector<Point> ring;
        switch (round % 4) {
            case 0: {  // boxes
                // One box in three is a square.
                const int w = 1 + int(rng() % 2000), h = rng() % 3 ? 1 + int(rng() % 2000) : w;
                ring = {{0, 0}, {w, 0}, {w, h}, {0, h}};
                // Swapping the second and fourth vertices reverses the ring's orientation.
                if (rng() % 2) std::swap(ring[1], ring[3]);  // clockwise too
                break;
            }
            case 1: {  // Manhattan: alternating edges that close
                // Pairs of one horizontal and one vertical edge, so every corner turns. The last
                // pair closes the ring back to the origin.
                const int half = 3 + int(rng() % 40);
                std::vector<int> dx(static_cast<size_t>(half)), dy(static_cast<size_t>(half));
                int sx = 0, sy = 0;
                for (int k = 0; k + 1 < half; ++k) {
                    dx[size_t(k)] = nonzero(900);
                    dy[size_t(k)] = nonzero(900);
                    sx += dx[size_t(k)];
                    sy += dy[size_t(k)];
                }
                // A zero sum would make the closing edge zero length, so the ring is skipped.
                if (sx == 0 || sy == 0) continue;
                dx.back() = -sx;
                dy.back() = -sy;
                Point p{0, 0};
                for (int k = 0; k < half; ++k) {
                    ring.push_back(p);
                    p.x += dx[size_t(k)];
                    ring.push_back(p);
                    p.y += dy[size_t(k)];
                }
                break;
            }
            case 2: {  // 45 degrees: random edges, then two closing edges
                const Point dirs[] = {{1, 0}, {0, 1}, {1, 1}, {-1, 1}};
                const int n = 3 + int(rng() % 14);  // n = 6 / 7 is the flag-word boundary
                Point p{0, 0};
                int last = -1;
                ring.push_back(p);
                // Consecutive edges never share a direction code, so no two in a row lie on one
                // line.
                for (int k = 0; k + 2 < n; ++k) {
                    int code;
                    do {
                        code = int(rng() % 4);
                    } while (code == last);
                    last = code;
                    const int v = nonzero(500);
                    p = {p.x + dirs[code].x * v, p.y + dirs[code].y * v};
                    ring.push_back(p);
                }
                // Edges h (into the last vertex) and o (back to the origin): a dir_h + b dir_o = -p.
                const int h = int(rng() % 4);
                int o;
                do {
                    o = int(rng() % 4);
                } while (o == h);
                // Solves t·dir_h + b·dir_o = -p by Cramer's rule. For example, with h = (1,0), o =
                // (0,1) and p = (3,-5), det = 1 and a = -3, so t = -3 and the last vertex is
                // (0,-5), straight below the origin.
                const int64_t det = int64_t(dirs[h].x) * dirs[o].y - int64_t(dirs[h].y) * dirs[o].x;
                const int64_t a = (int64_t(-p.x) * dirs[o].y - int64_t(-p.y) * dirs[o].x);
                // The ring is skipped when t is not whole, when t is zero, or when edge h would
                // continue the last random edge.
                if (a % det != 0 || a == 0 || h == last) continue;
                const int64_t t = a / det;
                const Point v{int32_t(p.x + dirs[h].x * t), int32_t(p.y + dirs[h].y * t)};
                if (v.x == 0 && v.y == 0) continue;
                // The closing edge must not continue the first one.
                const int first = ring.size() > 1 ? (ring[1].y == 0           ? 0
                                                     : ring[1].x == 0         ? 1
                                                     : ring[1].x == ring[1].y ? 2
                                                                              : 3)
                                                  : -1;
                // Codes are compared as directions here, so a closing edge along the first edge's
                // line is skipped.
                if (first == o) continue;
                ring.push_back(v);
                break;
            }
            default: {                              // any angle: a star with some axis-parallel and diagonal edges
                const int n = 3 + int(rng() % 12);  // n = 5 / 6 is the flag-word boundary
                for (int k = 0; k < n; ++k) {
                    // Vertices at increasing angles with some jitter, at radii from 100 to 999.
                    // The angles keep the ring simple.
                    const double angle = 6.283185307179586 * (k + 0.5 * (rng() % 100) / 100.0) / n;
                    const double radius = 100 + rng() % 900;
                    ring.push_back({int(radius * std::cos(angle)), int(radius * std::sin(angle))});
                }
                // A quarter of the vertices copy the previous y, which makes their edge
                // horizontal.
                for (size_t k = 1; k < ring.size(); ++k) {
                    if (rng() % 4 == 0) ring[k].y = ring[k - 1].y;
                }
                break;
            }
        }
        PointList check = RingList(ring);
        // A nonzero result means collinear vertices were found. Such rings are skipped because the
        // round trip compares vertex for vertex.
        const bool collinear = check.Compress(0) != 0;
        check.Clear();
        if (collinear) continue;
        const uint32_t header = ExpectRoundTrip(place(ring));
        // Top bits 0, 1 and 2 of the header become Manhattan, 45-degree and free-angle, which map
        // to kinds 1 to 3 here.
        const int kind = header <= DBPolygon::kRectangleHeader ? 0 : int(header >> 30) + 1;
        ++seen[kind][DBPolygon::HasFlagWords(header)];
    }
    // Every kind, with and without flag words where they exist, was covered.
    EXPECT_GT(seen[0][0], 100);
    // Manhattan shapes are only checked without flag words.
    EXPECT_GT(seen[1][0], 100);
    for (int kind : {2, 3}) {
        EXPECT_GT(seen[kind][0], 30) << kind;
        EXPECT_GT(seen[kind][1], 30) << kind;
    }
}

TEST(DBPolygon, HeaderCheckRefusesWhatTheDecoderCannotUse)
{
    // Refused headers: counts too small for their kind, odd Manhattan counts, 0x3ffff, set bits
    // above the count, both kind bits together, and k45Bit with no count.
    const uint32_t bad[] = {0,
                            1,
                            2,
                            5,
                            7,
                            0x3ffff,
                            6 | (1u << 18),
                            8 | (1u << 29),
                            DBPolygon::k45Bit | 2,
                            DBPolygon::kFreeBit | 1,
                            DBPolygon::k45Bit | DBPolygon::kFreeBit | 8,
                            DBPolygon::k45Bit};
    TempDir dir;
    for (uint32_t header : bad) {
        SCOPED_TRACE(header);
        EXPECT_FALSE(DBPolygon::ValidHeader(header));
        BIO out(dir.File("h"), 1, 0);
        ASSERT_TRUE(out.Open());
        out.Write(static_cast<unsigned int>(header));
        // Twenty values follow, so each refusal comes from the header check and not from missing
        // data.
        for (int k = 0; k < 20; ++k) out.WriteCInt(k);
        ASSERT_TRUE(out.Close());
        BIO in(dir.File("h"));
        ASSERT_TRUE(in.Open());
        ExpectError([&] { DBPolygon::Destroy(DBPolygon::Read(in)); }, "Wrong format", "LIBIN");
    }
    // Accepted headers include the square and rectangle headers, 262142 as a Manhattan count, and
    // a free-angle count filling all the count bits.
    for (uint32_t good :
         {3u, 4u, 6u, 262142u, DBPolygon::k45Bit | 3, DBPolygon::kFreeBit | 3, DBPolygon::kFreeBit | 0xFFFFFu})
        EXPECT_TRUE(DBPolygon::ValidHeader(good)) << good;

    // Cut short: the header, a flag word, a value.
    const Encoded octagon = Encode({{0, 2}, {2, 0}, {4, 0}, {6, 2}, {6, 4}, {4, 6}, {2, 6}, {0, 4}});
    const std::string bytes = Bytes(*octagon.polygon);
    DBPolygon::Destroy(octagon.polygon);
    // Each cut, from no bytes to all but the last, must fail with a missing-data error, whether it
    // falls in the header, the flag word or a value.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        WriteWholeFile(dir.File("c"), bytes.substr(0, cut));
        BIO in(dir.File("c"));
        ASSERT_TRUE(in.Open());
        SCOPED_TRACE(cut);
        ExpectError([&] { DBPolygon::Destroy(DBPolygon::Read(in)); }, "Insufficient Polygon Data", "LIBIN");
    }
}

TEST(DBPolygon, DecodingStaysInsideTheValues)
{
    // Headers that pass, data too short: decoding reads nothing beyond it.
    for (uint32_t header : {6u, 3u, 4u, DBPolygon::k45Bit | 9, DBPolygon::kFreeBit | 9}) {
        // The object type follows the header, as Read chooses it.
        DBPolygon* p = DBPolygon::HasFlagWords(header) ? new DBPolygonExt(header) : new DBPolygon(header);
        // A single value is too few for every one of these headers.
        p->data = {5};
        p->SetFlag(0, 2, 3, true);  // a free first edge wants two values
        PointList ring;
        p->Convert(ring);
        // Decoding still yields the vertex count the header claims, and the box still includes the
        // origin.
        EXPECT_EQ(ring.count, p->VertexCount());
        const Rect box = p->GetBbox();
        EXPECT_LE(box.x0, 0);
        ring.Clear();
        DBPolygon::Destroy(p);
    }
    // Two parallel axis edges at the end have no crossing: (x, y) stays.
    DBPolygon p(DBPolygon::k45Bit | 4);
    p.data = {10, 10};
    p.SetFlag(1, 0, 2, true);  // edge 1 vertical; edges 2 and 3 horizontal (code 0)
    int position = 0, x = 0, y = 0;
    // Three steps reach the last vertex, where the two horizontal edges have no crossing point.
    // The last vertex therefore keeps the previous x and y of (10,10).
    for (int i = 1; i < 4; ++i) p.ith(i, position, x, y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 10);
    // Negative squares and rectangles still give a normalised box.
    DBPolygon square(DBPolygon::kSquareHeader);
    square.data = {-7};
    // A negative side of 7 gives a box from -7 to 0, still with its minimum first.
    EXPECT_EQ(square.GetBbox(), (Rect{-7, -7, 0, 0}));
    DBPolygon rectangle(DBPolygon::kRectangleHeader);
    rectangle.data = {5, -9};
    // Each side is normalised on its own: 5 wide to the right, and 9 high downward.
    EXPECT_EQ(rectangle.GetBbox(), (Rect{0, -9, 5, 0}));
}
