// Writes a synthetic GDSII layout of about the requested size for the
// conversion benchmark: a hierarchy of standard cells placed singly and in
// arrays, one flat structure with more vertices than a structure may hold in
// memory (when the size allows), 45-degree shapes, paths and texts.
//
//   gds_gen OUT.gds [megabytes]   (default 100)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// A standard cell: rectangles on a few layers, a 45-degree cut corner, a
// path and a pin text. Cells differ by their seed.
void StandardCell(Writer& w, int seed)
{
    w.BeginStructure("CELL" + std::to_string(seed));
    const int width = 1000 + 200 * (seed % 7);
    w.Box(1, 0, 0, width, 2700);
    for (int k = 0; k < 12; ++k) w.Box(2 + k % 4, 60 + 80 * k % (width - 100), 100 + 170 * k, 70, 150);
    w.Boundary(6, {0, 0, 300, 0, 300, 200, 100, 400, 0, 400, 0, 0});
    w.Path(7, 50, {100, 200, 100 + width / 2, 200, 100 + width / 2, 1800});
    w.Text(8, 50, 50, "A" + std::to_string(seed));
    w.Empty(GdsRecord::EndStr);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: gds_gen OUT.gds [megabytes]\n", stderr);
        return 2;
    }
    const long target = (argc > 2 ? std::atol(argv[2]) : 100) * 1000000L;
    Writer w(argv[1]);
    if (!w.Open()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    w.I16(GdsRecord::Header, {600});
    w.Dates(GdsRecord::BgnLib);
    w.Str(GdsRecord::LibName, "BENCH");
    w.Header(GdsRecord::Units, 5, 16);
    w.Real(0.001);
    w.Real(1e-9);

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
    while (w.Size() < flatBytes) {
        const int32_t x = (k % 4000) * 500, y = (k / 4000) * 500;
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
    while (w.Size() < target) {
        const std::string name = "BLOCK" + std::to_string(block);
        w.BeginStructure(name);
        w.Aref("ROW", 1, 20, 0, 0, 0, 6000);
        for (int i = 0; i < 2000 && w.Size() < target; ++i) w.Box(20, (i % 100) * 5000, (i / 100) * 6000, 4000, 100);
        for (int i = 0; i < 200; ++i) w.Text(21, (i % 20) * 20000, (i / 20) * 12000, "N" + std::to_string(i));
        w.Empty(GdsRecord::EndStr);
        blocks.push_back(name);
        ++block;
    }
    w.BeginStructure("TOP");
    w.Sref("FLAT", 0, -3000000, false);
    for (size_t b = 0; b < blocks.size(); ++b) w.Sref(blocks[b], int32_t(b % 20) * 600000, int32_t(b / 20) * 150000, false);
    w.Empty(GdsRecord::EndStr);
    w.Empty(GdsRecord::EndLib);
    const long size = w.Size();
    if (!w.Close()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %ld bytes\n", argv[1], size);
    return 0;
}
