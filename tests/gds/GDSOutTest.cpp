#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "GdsBytes.h"
#include "db/Library.h"
#include "foundation/Error.h"
#include "gds/GDSIn.h"
#include "gds/GDSOut.h"
#include "geometry/Boolean.h"
#include "support/LibraryTestSupport.h"
#include "support/TestSupport.h"

namespace {

// A library converted from GDSII bytes.
std::unique_ptr<Library> FromGds(TempDir& dir, const std::string& bytes, const std::string& name = "in")
{
    WriteWholeFile(dir.File(name + ".gds"), bytes);
    std::unique_ptr<Library> lib;
    Logged([&] { lib.reset(GDSIn::Convert(dir.File(name + ".gds"), dir.File(name + ".db"))); });
    return lib;
}

// The bytes GDSOut writes through f.
std::string Written(TempDir& dir, const std::function<void(GDSOut&)>& f)
{
    const std::string path = dir.File("out.gds");
    Logged([&] {
        GDSOut out(path, 0);
        f(out);
        EXPECT_TRUE(out.Close());
    });
    return ReadWholeFile(path);
}

std::string Date(time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    std::string d;
    for (int twice = 0; twice < 2; ++twice)
        for (int v : {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec})
            d += Gds::Be16(v);
    return d;
}

// Every XY record's point count, in file order.
std::vector<int> XyCounts(const std::string& bytes)
{
    std::vector<int> counts;
    for (size_t p = 0; p + 4 <= bytes.size();) {
        const size_t length = size_t(uint8_t(bytes[p])) << 8 | uint8_t(bytes[p + 1]);
        if (length < 4) break;
        if (uint8_t(bytes[p + 2]) == uint8_t(GdsRecord::Xy)) counts.push_back(int(length - 4) / 8);
        p += length;
    }
    return counts;
}

// A file of the library's first cell holding the rings as boundaries on
// layer 1/0, written by GDSOut (large ones cut), and its XY point counts.
std::string WrittenRings(TempDir& dir, Library* lib, const PointList& rings, std::vector<int>& counts)
{
    const std::string bytes = Written(dir, [&](GDSOut& out) {
        PointList copy;
        const_cast<PointList&>(rings).Copy(copy);
        out.WriteHead(lib);
        out.WriteHead(lib->cells[0]);
        out.WriteBoundary(copy, 1, 0);
        out.WriteHeader(0, 0, GdsRecord::EndStr);
        out.EndLibrary();
        copy.Clear();
    });
    counts = XyCounts(bytes);
    return bytes;
}

// The file read back: its first cell's rings on layer 1/0, flattened.
LayerList ReadBack(TempDir& dir, const std::string& bytes)
{
    WriteWholeFile(dir.File("cut.gds"), bytes);
    std::unique_ptr<Library> back;
    Logged([&] { back.reset(GDSIn::Convert(dir.File("cut.gds"), dir.File("cut.db"))); });
    LayerList flat;
    Cell* top = back->cells[0];
    back->Flatten(top, top->bbox, Trans(), {256}, flat, 1);
    return flat;
}

}  // namespace

// The whole file, byte for byte, from the format: header and units,
// boundaries of five points, texts, the transformation table, arrays of
// odd orientation, and a placed empty cell written as an empty structure.
TEST(GDSOut, WholeLibraryBytes)
{
    Gds in;
    in.Begin("LIB");
    in.Structure("A").Box(1, 0, 0, 10, 20);
    in.Rec(GdsRecord::Text, 0).I16(GdsRecord::Layer, {2}).I16(GdsRecord::TextType, {3}).Xy({1, 2});
    in.Str(GdsRecord::String, "T").Rec(GdsRecord::EndEl, 0).EndStr();
    in.Structure("TOP");
    in.Sref("A", 5, 5, true);           // code 6
    in.Sref("A", 100, 0, true, 180);    // code 4
    in.Sref("A", 200, 0, false, 0, 2);  // magnified
    in.Sref("EMPTY", 300, 0);
    in.Aref("A", 2, 3, {0, 200, 0, 260, 120, 200}, 90);  // columns along y
    in.EndStr();
    in.Structure("EMPTY").EndStr().End();
    TempDir dir;
    auto lib = FromGds(dir, in.bytes);
    const std::string got = Written(dir, [&](GDSOut& out) {
        out.fixedTime = 1700000000;
        out.Write(lib.get());
    });

    Gds want;
    want.I16(GdsRecord::Header, {600}).Rec(GdsRecord::BgnLib, 2, Date(1700000000)).Str(GdsRecord::LibName, "LIB");
    want.Real(GdsRecord::Units, {0.001, 1e-9});
    want.Rec(GdsRecord::BgnStr, 2, Date(1700000000)).Str(GdsRecord::StrName, "A");
    want.Boundary(1, 0, {0, 0, 10, 0, 10, 20, 0, 20, 0, 0});
    want.Rec(GdsRecord::Text, 0).I16(GdsRecord::Layer, {2}).I16(GdsRecord::TextType, {3}).Xy({1, 2});
    want.Str(GdsRecord::String, "T").Rec(GdsRecord::EndEl, 0).EndStr();
    want.Rec(GdsRecord::BgnStr, 2, Date(1700000000)).Str(GdsRecord::StrName, "TOP");
    const std::string strans8000 = std::string(1, char(0x80)) + '\0';
    want.Rec(GdsRecord::Aref, 0).Str(GdsRecord::Sname, "A").Rec(GdsRecord::Strans, 1, std::string(2, '\0'));
    want.Real(GdsRecord::Angle, {90}).I16(GdsRecord::ColRow, {2, 3}).Xy({0, 200, 0, 260, 120, 200});
    want.Rec(GdsRecord::EndEl, 0);
    want.Rec(GdsRecord::Sref, 0).Str(GdsRecord::Sname, "A").Rec(GdsRecord::Strans, 1, strans8000);
    want.Xy({5, 5}).Rec(GdsRecord::EndEl, 0);
    want.Rec(GdsRecord::Sref, 0).Str(GdsRecord::Sname, "A").Rec(GdsRecord::Strans, 1, strans8000);
    want.Real(GdsRecord::Angle, {180}).Xy({100, 0}).Rec(GdsRecord::EndEl, 0);
    want.Rec(GdsRecord::Sref, 0).Str(GdsRecord::Sname, "A").Rec(GdsRecord::Strans, 1, std::string(2, '\0'));
    want.Real(GdsRecord::Mag, {2}).Xy({200, 0}).Rec(GdsRecord::EndEl, 0);
    want.Rec(GdsRecord::Sref, 0).Str(GdsRecord::Sname, "EMPTY").Xy({300, 0}).Rec(GdsRecord::EndEl, 0);
    want.EndStr();
    want.Rec(GdsRecord::BgnStr, 2, Date(1700000000)).Str(GdsRecord::StrName, "EMPTY").EndStr().End();
    EXPECT_EQ(Hex(got), Hex(want.bytes));
}

// Shapes beyond 4096 vertices, stored or handed in, go out in pieces of at
// most 4096 vertices that cover the same area.
TEST(GDSOut, LargeShapesAreCut)
{
    for (int teeth : {1250, 2500, 12500}) {  // 5002, 10002 and 50002 vertices
        SCOPED_TRACE(teeth);
        // A comb: a bar with teeth of width 1 every 2 units.
        std::vector<Point> comb{{0, 0}, {2 * teeth, 0}, {2 * teeth, 10}};
        for (int i = teeth - 1; i >= 0; --i) {
            comb.push_back({2 * i + 1, 10});
            comb.push_back({2 * i + 1, 20});
            comb.push_back({2 * i, 20});
            if (i > 0) comb.push_back({2 * i, 10});
        }
        const long long area = 20LL * teeth * 1 + 10LL * teeth * 2 - 10LL * teeth;  // bar + teeth
        TempDir dir;
        Gds in;
        in.Begin().Structure("TOP").Box(7, 0, 0, 1, 1).EndStr().End();
        auto lib = FromGds(dir, in.bytes);
        PointList ring;
        ring.AddRing(comb);
        ring.polygons = 1;
        std::vector<int> counts;
        const std::string bytes = WrittenRings(dir, lib.get(), ring, counts);
        ring.Clear();
        ASSERT_GT(counts.size(), 1u);
        for (int n : counts) EXPECT_LE(n, 4097);
        // Read back: the pieces' union is the comb.
        LayerList flat = ReadBack(dir, bytes);
        PointList merged;
        flat[256].Boolean(&merged, 0, 0);
        long long twice = 0;
        for (const PointNode* v = merged.head; v; v = v->next)
            twice += (int64_t(v->x) - v->succ->x) * (int64_t(v->succ->y) + v->y);
        EXPECT_EQ(twice / 2, area);
        merged.Clear();
        flat.ClearAll();

        // The same comb stored in a library and written from the data file.
        const std::string stored = Written(dir, [&](GDSOut& out) {
            auto shape = std::unique_ptr<DBPolygon, void (*)(DBPolygon*)>(nullptr, DBPolygon::Destroy);
            PointList r;
            r.AddRing(comb);
            r.polygons = 1;
            Cell cell;
            CPgonNode* node;
            Rect box;
            int count;
            cell.AddPolygonPure(r, 256, node, box, count);
            out.WriteHead(lib.get());
            out.WriteHead(lib->cells[0]);
            out.WriteBoundary(node->polygon, node->locations.head->x, node->locations.head->y, 1, 0);
            out.WriteHeader(0, 0, GdsRecord::EndStr);
            out.EndLibrary();
        });
        EXPECT_EQ(XyCounts(stored), counts);
    }
}

// A large polygon of any-angle edges that crosses nothing comes back from
// the file as pieces whose union is exactly the polygon: cut by squares, each
// edge crossing a square's side between two points of the grid was bent.
TEST(GDSOut, LargeAnyAngleShapesAreCutExactly)
{
    // A rough circle of 20,000 vertices with a rough circular hole, joined
    // to it by a cut line along the x axis as GDSII stores holes.
    auto circle = [](int n, int r, int turn) {
        std::vector<Point> ring;
        for (int k = 0; k < n; ++k) {
            const double angle = turn * 2 * 3.14159265358979 * k / n;
            const double radius = r + (k * 7919 % 997);
            ring.push_back({int(std::lround(radius * std::cos(angle))), int(std::lround(radius * std::sin(angle)))});
        }
        return ring;
    };
    std::vector<Point> ring = circle(20000, 4000000, 1), hole = circle(3000, 1000000, -1);
    hole.push_back(hole.front());
    ring.insert(ring.begin() + 1, hole.begin(), hole.end());
    ring.insert(ring.begin() + 1 + long(hole.size()), ring.front());
    TempDir dir;
    Gds in;
    in.Begin().Structure("TOP").Box(7, 0, 0, 1, 1).EndStr().End();
    auto lib = FromGds(dir, in.bytes);
    PointList polygon;
    polygon.AddRing(ring);
    polygon.polygons = 1;
    std::vector<int> counts;
    const std::string bytes = WrittenRings(dir, lib.get(), polygon, counts);
    ASSERT_GT(counts.size(), 5u);
    for (int n : counts) EXPECT_LE(n, GDSOut::kVertexLimit + 1);
    LayerList flat = ReadBack(dir, bytes);
    // Twice the area of a union.
    auto united = [](PointList& list) {
        PointList merged;
        list.Boolean(&merged, kUnion, 0);
        long long twice = 0;
        for (const PointNode* v = merged.head; v; v = v->next)
            twice += (int64_t(v->x) - v->succ->x) * (int64_t(v->succ->y) + v->y);
        merged.Clear();
        return twice;
    };
    PointList original, both;
    polygon.Copy(original);
    const long long whole = united(original);
    // The pieces cover the polygon and nothing beside it.
    polygon.Copy(both);
    flat[256].Copy(both);
    EXPECT_EQ(united(flat[256]), whole);
    EXPECT_EQ(united(both), whole);
    for (PointList* l : {&polygon, &original, &both}) l->Clear();
    flat.ClearAll();
}

// An extraction area over part of a 10 x 10 array keeps the elements that
// reach into it as a smaller array; a text in the area stays where it is.
TEST(GDSOut, AreaExtractionReducesArrays)
{
    Gds in;
    in.Begin().Structure("C").Box(1, 0, 0, 10, 10).EndStr();
    in.Structure("TOP").Aref("C", 10, 10, {0, 0, 1000, 0, 0, 1000});
    in.Rec(GdsRecord::Text, 0).I16(GdsRecord::Layer, {2}).I16(GdsRecord::TextType, {0}).Xy({350, 706});
    in.Str(GdsRecord::String, "X").Rec(GdsRecord::EndEl, 0);
    in.Box(3, 0, 0, 2000, 2000).EndStr().End();
    TempDir dir;
    auto lib = FromGds(dir, in.bytes);
    Cell* top = lib->cells[size_t(lib->CellId("TOP"))];
    lib->ReadCell(top, true);
    const Rect area{305, 705, 495, 708};
    const std::string bytes = Written(dir, [&](GDSOut& out) {
        out.WriteHead(lib.get());
        out.WriteLoaded(top, area, {}, nullptr);
        out.EndLibrary();
    });
    Gds want;
    want.Rec(GdsRecord::Aref, 0).Str(GdsRecord::Sname, "C").I16(GdsRecord::ColRow, {2, 1});
    want.Xy({300, 700, 500, 700, 300, 800}).Rec(GdsRecord::EndEl, 0);
    EXPECT_NE(Hex(bytes).find(Hex(want.bytes)), std::string::npos) << Hex(bytes);
    Gds text;
    text.Rec(GdsRecord::Text, 0).I16(GdsRecord::Layer, {2}).I16(GdsRecord::TextType, {0}).Xy({350, 706});
    EXPECT_NE(Hex(bytes).find(Hex(text.bytes)), std::string::npos);
    // The large box reaches into the area: written whole.
    Gds box;
    box.Boundary(3, 0, {0, 0, 2000, 0, 2000, 2000, 0, 2000, 0, 0});
    EXPECT_NE(Hex(bytes).find(Hex(box.bytes)), std::string::npos);
}

TEST(GDSOut, Failures)
{
    TempDir dir;
    ExpectError([&] { GDSOut out(dir.File("no/such/folder.gds"), 0); },
                ("Cannot open file " + dir.File("no/such/folder.gds") + "!").c_str(), "GDSOUT");
    // A string too long for a record (from OASIS, say) is refused.
    Library lib;
    lib.name = std::string(65531, 'x');
    ExpectError([&] { Written(dir, [&](GDSOut& out) { out.WriteHead(&lib); }); }, "String too long for GDSII",
                "GDSOUT");
}

// Regression: a shape above the vertex limit is cut through the engine,
// which kept only positive winding: the lobe of a self-crossing ring that
// winds the other way vanished from the exported file.
TEST(GDSOut, SelfCrossingLargeShapesKeepEveryLobe)
{
    // A figure eight through (10000, 5000): a toothed left lobe running
    // counter-clockwise and a toothed right lobe running clockwise.
    std::vector<Point> left{{10000, 5000}, {0, 10000}}, right{{10000, 5000}, {18000, 10000}};
    for (int i = 1; i < 2500; ++i) {
        left.push_back({-(i % 2) * 5, 10000 - i * 4});
        right.push_back({18000 + (i % 2) * 5, 10000 - i * 4});
    }
    left.push_back({0, 0});
    right.push_back({18000, 0});
    auto lobe = [](const std::vector<Point>& ring) {
        double twice = 0;
        for (size_t k = 0; k < ring.size(); ++k) {
            const Point a = ring[k], b = ring[(k + 1) % ring.size()];
            twice += double(a.x) * b.y - double(b.x) * a.y;
        }
        return std::fabs(twice / 2);
    };
    const double expected = lobe(left) + lobe(right);
    Gds in;
    in.Begin().Structure("TOP").Rec(GdsRecord::Boundary, 0).I16(GdsRecord::Layer, {1}).I16(GdsRecord::Datatype, {0});
    std::vector<int> xy;
    for (const auto* part : {&left, &right})
        for (const Point& p : *part) xy.insert(xy.end(), {p.x, p.y});
    xy.insert(xy.end(), {left[0].x, left[0].y});
    std::string record;
    for (int v : xy) record += Gds::Be32(v);
    in.Rec(GdsRecord::Xy, 3, record).Rec(GdsRecord::EndEl, 0).EndStr().End();
    TempDir dir;
    auto lib = FromGds(dir, in.bytes);
    const std::string exported = Written(dir, [&](GDSOut& out) { out.Write(lib.get()); });
    auto back = FromGds(dir, exported, "back");
    LayerList flat;
    back->Flatten(back->cells[size_t(back->CellId("TOP"))], Rect{-100000, -100000, 100000, 100000}, Trans(), {}, flat,
                  1);
    PointList& rings = flat[256];
    EXPECT_GT(rings.polygons, 1) << "cut into pieces";
    PointList merged;
    rings.FillNonZero();
    rings.Boolean(&merged, kUnion, 0);
    double twice = 0;
    for (PointNode* v = merged.head; v; v = v->next) twice += double(v->x - v->succ->x) * (v->succ->y + v->y);
    EXPECT_NEAR(twice / 2, expected, expected * 1e-4);
    merged.Clear();
    flat.ClearAll();
}
