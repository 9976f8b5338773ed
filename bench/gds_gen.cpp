// Writes a synthetic GDSII layout of about the requested size for the
// conversion benchmark, in one of three shapes:
//   hier  a hierarchy of standard cells placed singly and in arrays, one flat
//         structure with more vertices than a structure may hold in memory
//         (when the size allows), 45-degree shapes, paths and texts;
//   flat  one flat structure of mostly distinct elements, as fill, post-OPC
//         data or a flattened block: nine in ten boundaries (most of them
//         rectangles, some curvilinear polygons of dozens to hundreds of
//         vertices, 45-degree and free-angle shapes), one in ten paths;
//   chip  a routed chip: blocks of single placements of standard cells,
//         Manhattan paths, boxes and texts, dominated by paths and placements;
//   flatpoly  flat's mix with a tenth of the bytes in curvilinear polygons
//         of hundreds to 4,000 vertices, as mask data after curvilinear OPC.
//
// For the comparison benchmark, hier has two variants of the same layout:
//   eco SEED    a seed-chosen 1 % of the standard cells (two of them) with a
//               shape moved, deleted or added, and one routing box of a
//               seed-chosen block moved, as an engineering change leaves it;
//   seed SEED   every shape moved by a seed-chosen offset: nothing in common.
//
//   gds_gen OUT.gds [megabytes [hier|flat|flatpoly|chip [eco|seed SEED]]]   (default 100 hier)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/BIO.h"
#include "gds/GdsRecord.h"

namespace {

class Writer {
public:
    explicit Writer(const std::string& path) : out(path, 1, 0) {}
    bool Open() { return out.Open(); }
    bool Close() { return out.Close(); }
    long Size() { return out.Tell(); }

    void Header(GdsRecord type, uint8_t dataType, size_t bytes)
    {
        const size_t length = bytes + 4;
        Byte(uint8_t(length >> 8));
        Byte(uint8_t(length));
        Byte(uint8_t(type));
        Byte(dataType);
    }
    void I16(GdsRecord type, std::initializer_list<int> values)
    {
        Header(type, 2, 2 * values.size());
        for (int v : values) {
            Byte(uint8_t(v >> 8));
            Byte(uint8_t(v));
        }
    }
    void I32(int32_t v)
    {
        const uint32_t u = uint32_t(v);
        for (int s = 24; s >= 0; s -= 8) Byte(uint8_t(u >> s));
    }
    void Str(GdsRecord type, std::string s)
    {
        if (s.size() % 2) s += '\0';
        Header(type, 6, s.size());
        out.Write(s.data(), int(s.size()));
    }
    void Real(double v)
    {
        unsigned char b[8];
        Double2Gds(v, b);
        out.Write(reinterpret_cast<char*>(b), 8);
    }
    void Empty(GdsRecord type) { Header(type, 0, 0); }
    void Dates(GdsRecord type)
    {
        Header(type, 2, 24);
        for (int k = 0; k < 24; ++k) Byte(0);
    }
    void Xy(const std::vector<int32_t>& coordinates)
    {
        Header(GdsRecord::Xy, 3, 4 * coordinates.size());
        for (int32_t v : coordinates) I32(v);
    }
    void Boundary(int layer, const std::vector<int32_t>& closedRing)
    {
        Empty(GdsRecord::Boundary);
        I16(GdsRecord::Layer, {layer});
        I16(GdsRecord::Datatype, {0});
        Xy(closedRing);
        Empty(GdsRecord::EndEl);
    }
    // BOUNDARY, LAYER, DATATYPE, XY of five points, ENDEL.
    static constexpr long kBoxBytes = 4 + 6 + 6 + 4 + 40 + 4;
    void Box(int layer, int32_t x, int32_t y, int32_t w, int32_t h)
    {
        Boundary(layer, {x, y, x + w, y, x + w, y + h, x, y + h, x, y});
    }
    void Path(int layer, int width, const std::vector<int32_t>& points)
    {
        Empty(GdsRecord::Path);
        I16(GdsRecord::Layer, {layer});
        I16(GdsRecord::Datatype, {0});
        I16(GdsRecord::PathType, {2});
        Header(GdsRecord::Width, 3, 4);
        I32(width);
        Xy(points);
        Empty(GdsRecord::EndEl);
    }
    void Text(int layer, int32_t x, int32_t y, const std::string& s)
    {
        Empty(GdsRecord::Text);
        I16(GdsRecord::Layer, {layer});
        I16(GdsRecord::TextType, {0});
        Xy({x, y});
        Str(GdsRecord::String, s);
        Empty(GdsRecord::EndEl);
    }
    void Sref(const std::string& cell, int32_t x, int32_t y, bool rotate)
    {
        Empty(GdsRecord::Sref);
        Str(GdsRecord::Sname, cell);
        if (rotate) {
            Header(GdsRecord::Strans, 1, 2);  // a bit array, as readers check
            Byte(0x80);
            Byte(0);
            Header(GdsRecord::Angle, 5, 8);
            Real(90);
        }
        Xy({x, y});
        Empty(GdsRecord::EndEl);
    }
    void Aref(const std::string& cell, int columns, int rows, int32_t x, int32_t y, int32_t dx, int32_t dy)
    {
        Empty(GdsRecord::Aref);
        Str(GdsRecord::Sname, cell);
        I16(GdsRecord::ColRow, {columns, rows});
        Xy({x, y, x + columns * dx, y, x, y + rows * dy});
        Empty(GdsRecord::EndEl);
    }
    void BeginStructure(const std::string& name)
    {
        Dates(GdsRecord::BgnStr);
        Str(GdsRecord::StrName, name);
    }

private:
    void Byte(uint8_t b) { out.Write(char(b)); }
    BIO out;
};

// What a variant changes (see the head of the file).
struct Variant {
    int changedCells[2] = {-1, -1};
    int change = 0;  // of the first changed cell: 0 moved, 1 deleted, 2 added; the second the next one
    int routingBlock = -1;
    int32_t offset = 0;
    // Bytes the changes added to the file so far: the size-driven loops
    // discount them, so that a variant has the same elements elsewhere.
    long shift = 0;

    // The change a cell has, -1 none.
    int Change(int cell) const
    {
        return cell == changedCells[0] ? change : cell == changedCells[1] ? (change + 1) % 3 : -1;
    }
};
Variant variant;

// A standard cell: rectangles on a few layers, a 45-degree cut corner, a
// path and a pin text. Cells differ by their seed.
void StandardCell(Writer& w, int seed)
{
    w.BeginStructure("CELL" + std::to_string(seed));
    const int width = 1000 + 200 * (seed % 7);
    const int32_t o = variant.offset;
    w.Box(1, 0, 0, width, 2700);
    for (int k = 0; k < 12; ++k) {
        int32_t x = 60 + 80 * k % (width - 100) + o;
        if (k == 5 && variant.Change(seed) == 1) {
            variant.shift -= Writer::kBoxBytes;
            continue;
        }
        if (k == 5 && variant.Change(seed) == 0) x += 30;
        w.Box(2 + k % 4, x, 100 + 170 * k, 70, 150);
    }
    if (variant.Change(seed) == 2) {
        w.Box(3, 200, 40, 90, 50);
        variant.shift += Writer::kBoxBytes;
    }
    w.Boundary(6, {0, 0, 300, 0, 300, 200, 100, 400, 0, 400, 0, 0});
    w.Path(7, 50, {100, 200, 100 + width / 2, 200, 100 + width / 2, 1800});
    w.Text(8, 50, 50, "A" + std::to_string(seed));
    w.Empty(GdsRecord::EndStr);
}

// A fixed pseudo-random sequence, so that every run writes the same file.
class Random {
public:
    uint32_t Next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 33);
    }
    int32_t Pick(int32_t lo, int32_t hi) { return lo + int32_t(Next() % uint32_t(hi - lo + 1)); }

private:
    uint64_t state = 0x853c49e6748fea9bull;
};

void Header(Writer& w)
{
    w.I16(GdsRecord::Header, {600});
    w.Dates(GdsRecord::BgnLib);
    w.Str(GdsRecord::LibName, "BENCH");
    w.Header(GdsRecord::Units, 5, 16);
    w.Real(0.001);
    w.Real(1e-9);
}

void Hierarchical(Writer& w, long target)
{
    constexpr int kCells = 200;
    for (int c = 0; c < kCells; ++c) StandardCell(w, c);
    // Rows of cells, singly (some mirrored and turned) and as arrays.
    w.BeginStructure("ROW");
    for (int c = 0; c < kCells; ++c) w.Sref("CELL" + std::to_string(c), 2400 * c, 0, c % 3 == 0);
    w.Aref("CELL0", 50, 2, 0, 3000, 1200, 2700);
    w.Empty(GdsRecord::EndStr);

    // One flat structure: a fifth of the file, or more than a structure may
    // hold in memory (50 million vertices) when the file is large enough.
    const long flatBytes = target > 800000000L ? target * 3 / 5 : target / 5;
    w.BeginStructure("FLAT");
    int32_t k = 0;
    while (w.Size() - variant.shift < flatBytes) {
        const int32_t x = (k % 4000) * 500 + variant.offset, y = (k / 4000) * 500;
        if (k % 10 == 9)
            w.Boundary(10, {x, y, x + 300, y, x + 400, y + 100, x + 400, y + 300, x, y + 300, x, y});
        else
            w.Box(11 + k % 3, x, y, 200 + k % 100, 300);
        ++k;
    }
    w.Empty(GdsRecord::EndStr);

    // The top fills the rest with blocks of rows.
    int block = 0;
    std::vector<std::string> blocks;
    while (w.Size() - variant.shift < target) {
        const std::string name = "BLOCK" + std::to_string(block);
        w.BeginStructure(name);
        w.Aref("ROW", 1, 20, 0, 0, 0, 6000);
        for (int i = 0; i < 2000 && w.Size() - variant.shift < target; ++i) {
            const int32_t moved = block == variant.routingBlock && i == 7 ? 700 : variant.offset;
            w.Box(20, (i % 100) * 5000 + moved, (i / 100) * 6000, 4000, 100);
        }
        for (int i = 0; i < 200; ++i) w.Text(21, (i % 20) * 20000, (i / 20) * 12000, "N" + std::to_string(i));
        w.Empty(GdsRecord::EndStr);
        blocks.push_back(name);
        ++block;
    }
    w.BeginStructure("TOP");
    w.Sref("FLAT", 0, -3000000, false);
    for (size_t b = 0; b < blocks.size(); ++b)
        w.Sref(blocks[b], int32_t(b % 20) * 600000, int32_t(b / 20) * 150000, false);
    w.Empty(GdsRecord::EndStr);
}

// A closed ring approximating an ellipse of n vertices, its half axes between
// minAxis and ten times that.
std::vector<int32_t> Curve(Random& r, int32_t cx, int32_t cy, int n, int32_t minAxis = 300)
{
    const double a = r.Pick(minAxis, 10 * minAxis), b = r.Pick(minAxis, 10 * minAxis),
                 turn = r.Pick(0, 359) * M_PI / 180;
    std::vector<int32_t> ring;
    for (int k = 0; k < n; ++k) {
        const double t = 2 * M_PI * k / n, x = a * std::cos(t), y = b * std::sin(t);
        ring.push_back(cx + int32_t(std::lround(x * std::cos(turn) - y * std::sin(turn))));
        ring.push_back(cy + int32_t(std::lround(x * std::sin(turn) + y * std::cos(turn))));
    }
    ring.push_back(ring[0]);
    ring.push_back(ring[1]);
    return ring;
}

// manyVertexShare: the fraction of the bytes written as polygons of 200 to
// 4,000 vertices.
void Flat(Writer& w, long target, double manyVertexShare)
{
    Random r;
    w.BeginStructure("FLAT");
    constexpr int32_t kSide = 40000000;  // 40 mm square at 1 nm
    long manyVertexBytes = 0;
    for (long k = 0; w.Size() < target - 100; ++k) {
        const int32_t x = r.Pick(0, kSide), y = r.Pick(0, kSide), layer = 1 + int32_t(k % 7);
        if (manyVertexBytes < manyVertexShare * double(w.Size())) {
            const long before = w.Size();
            // Half axes of at least the vertex count keep the vertices apart.
            const int n = r.Pick(200, 4000);
            w.Boundary(layer, Curve(r, x, y, n, n));
            manyVertexBytes += w.Size() - before;
            continue;
        }
        const int32_t dx = r.Pick(60, 4000), dy = r.Pick(60, 4000);
        switch (k % 50) {
            case 0:
                w.Boundary(layer, Curve(r, x, y, r.Pick(12, 100)));
                break;
            case 1:
            case 11:
            case 21:
            case 31:
            case 41:
                // Even widths: OASIS holds half widths.
                w.Path(layer, 2 * r.Pick(10, 200), {x, y, x + dx, y, x + dx, y + dy, x + dx + dy, y + dy});
                break;
            case 2:
            case 12:
            case 22:
            case 32:
            case 42: {
                const int32_t c = r.Pick(10, 50);  // a rectangle with 45-degree corners
                w.Boundary(layer,
                           {x + c, y, x + dx + c, y, x + dx + 2 * c, y + c, x + dx + 2 * c, y + dy + c, x + dx + c,
                            y + dy + 2 * c, x + c, y + dy + 2 * c, x, y + dy + c, x, y + c, x + c, y});
                break;
            }
            case 3:
            case 28:
            case 45:
                w.Boundary(layer, {x, y, x + dx, y + r.Pick(1, 700), x + r.Pick(0, dx), y + dy, x, y});
                break;
            default:
                w.Box(layer, x, y, dx, dy);
                break;
        }
    }
    w.Empty(GdsRecord::EndStr);
}

void Chip(Writer& w, long target)
{
    Random r;
    constexpr int kCells = 200, kBlocks = 63;
    for (int c = 0; c < kCells; ++c) StandardCell(w, c);
    const long perBlock = (target - w.Size()) / kBlocks;
    for (int b = 0; b < kBlocks; ++b) {
        w.BeginStructure("BLOCK" + std::to_string(b));
        const long end = w.Size() + perBlock;
        constexpr int32_t kSide = 4000000;
        // Per unit: 26 placements, 14 paths, 6 boxes and one text, as routed
        // standard-cell rows hold them.
        for (int unit = 0; w.Size() < end; ++unit) {
            const int32_t y0 = r.Pick(0, kSide / 2700) * 2700;
            int32_t x = r.Pick(0, kSide);
            for (int k = 0; k < 26; ++k, x += 2400)
                w.Sref("CELL" + std::to_string(r.Pick(0, kCells - 1)), x, y0, false);
            for (int k = 0; k < 14; ++k) {
                const int32_t px = r.Pick(0, kSide), py = r.Pick(0, kSide), len = r.Pick(500, 60000);
                if (k % 2)
                    w.Path(30 + k % 4, 100, {px, py, px + len, py, px + len, py + r.Pick(200, 20000)});
                else
                    w.Path(30 + k % 4, 140, {px, py, px, py + len});
            }
            for (int k = 0; k < 6; ++k) w.Box(40 + k % 2, r.Pick(0, kSide), r.Pick(0, kSide), 140, 140);
            w.Text(50, x, y0, "net" + std::to_string(unit));
        }
        w.Empty(GdsRecord::EndStr);
    }
    w.BeginStructure("TOP");
    for (int b = 0; b < kBlocks; ++b) w.Sref("BLOCK" + std::to_string(b), (b % 8) * 4200000, (b / 8) * 4200000, false);
    w.Empty(GdsRecord::EndStr);
}

}  // namespace

int main(int argc, char** argv)
{
    const char* shape = argc > 3 ? argv[3] : "hier";
    const char* kind = argc > 5 ? argv[4] : "";
    if (argc < 2 || argc == 5 || argc > 6 ||
        (std::strcmp(shape, "hier") != 0 && std::strcmp(shape, "flat") != 0 && std::strcmp(shape, "flatpoly") != 0 &&
         std::strcmp(shape, "chip") != 0) ||
        (argc == 6 &&
         (std::strcmp(shape, "hier") != 0 || (std::strcmp(kind, "eco") != 0 && std::strcmp(kind, "seed") != 0)))) {
        std::fputs("usage: gds_gen OUT.gds [megabytes [hier|flat|flatpoly|chip [eco|seed SEED]]]\n", stderr);
        return 2;
    }
    if (argc == 6) {
        const long seed = std::atol(argv[5]);
        Random r;
        for (long k = 0; k < seed % 1000; ++k) r.Next();
        if (kind[0] == 'e') {
            variant.changedCells[0] = r.Pick(0, 199);
            do variant.changedCells[1] = r.Pick(0, 199);
            while (variant.changedCells[1] == variant.changedCells[0]);
            variant.change = r.Pick(0, 2);
            variant.routingBlock = r.Pick(0, 49);
        } else {
            variant.offset = 10 + r.Pick(0, 50);
        }
    }
    const long target = (argc > 2 ? std::atol(argv[2]) : 100) * 1000000L;
    Writer w(argv[1]);
    if (!w.Open()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    Header(w);
    if (shape[0] == 'h') {
        Hierarchical(w, target);
    } else if (std::strcmp(shape, "flat") == 0) {
        Flat(w, target, 0);
    } else if (std::strcmp(shape, "flatpoly") == 0) {
        Flat(w, target, 0.1);
    } else {
        Chip(w, target);
    }
    w.Empty(GdsRecord::EndLib);
    const long size = w.Size();
    if (!w.Close()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %ld bytes\n", argv[1], size);
    return 0;
}
