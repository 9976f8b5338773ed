// Stored size of a realistic shape mix: bytes per vertex of the serialized
// shapes and locations against the 8 bytes per vertex of GDSII XY data.
//
// Usage: store_bench [shapes]   (default 1 million)
#include <cstdio>
#include <cstdlib>
#include <random>

#include "bench/BenchUtil.h"
#include "foundation/BIO.h"
#include "geometry/PointList.h"
#include "store/CPgonList.h"

namespace {

// Rectangles (70%), Manhattan L, U and staircase shapes (25%) and
// 45-degree octagons (5%) on a 5-unit grid, as wires, vias and cells show.
void AddShape(PointList& list, std::mt19937& rng, int x, int y)
{
    const int w = 5 * (1 + int(rng() % 40)), h = 5 * (1 + int(rng() % 400));
    const unsigned pick = rng() % 100;
    PointNode* first = nullptr;
    PointNode* last = nullptr;
    auto add = [&](int px, int py) {
        PointNode* n = list.PushBack(px, py);
        PointList::Connect(last, n);
        if (!first) first = n;
        last = n;
    };
    if (pick < 70) {
        add(x, y);
        add(x + w, y);
        add(x + w, y + h);
        add(x, y + h);
    } else if (pick < 95) {
        const int steps = 1 + int(rng() % 5);
        int cx = x, cy = y;
        add(cx, cy);
        for (int s = 0; s < steps; ++s) {
            cx += 5 * (1 + int(rng() % 20));
            add(cx, cy);
            cy += 5 * (1 + int(rng() % 20));
            add(cx, cy);
        }
        add(x, cy);
    } else {
        const int c = 5 * (1 + int(rng() % 4)), s = w + 2 * c;
        add(x + c, y);
        add(x + s - c, y);
        add(x + s, y + c);
        add(x + s, y + s - c);
        add(x + s - c, y + s);
        add(x + c, y + s);
        add(x, y + s - c);
        add(x, y + c);
    }
    PointList::Connect(last, first);
    ++list.polygons;
}

}  // namespace

int main(int argc, char** argv)
{
    const int shapes = argc > 1 ? std::atoi(argv[1]) : 1'000'000;
    std::mt19937 rng(5);
    long long vertices = 0, bytes = 0, distinct = 0;
    const std::string path = BenchDataDir() + "/shapes.bin";
    BIO out(path, 1, 0);
    if (!out.Open()) return 1;
    Stopwatch sw;
    // Cells of 1000 shapes each, as the converter stores them per layer.
    for (int done = 0; done < shapes; done += 1000) {
        PointList list;
        for (int k = 0; k < 1000 && done + k < shapes; ++k)
            AddShape(list, rng, 10 * int(rng() % 100000), 10 * int(rng() % 100000));
        vertices += list.count;
        CPgonList stored;
        stored.ConvertFrom(list);
        distinct += stored.count;
        stored.Write(out);
        stored.DeleteAll();
        list.Clear();
    }
    bytes = out.Tell();
    if (!out.Close()) return 1;
    const double s = sw.Seconds();
    std::printf("%d shapes, %lld vertices, %lld distinct shapes per cell layer, %.2f s\n", shapes, vertices, distinct,
                s);
    std::printf(
        "stored: %lld bytes = %.2f bytes per vertex (GDSII XY data: 8 bytes per vertex, %.2f with the "
        "closing point)\n",
        bytes, double(bytes) / double(vertices), 8.0 * double(vertices + shapes) / double(vertices));
    return 0;
}
