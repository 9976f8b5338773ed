// Point-list passes over ten million vertices of random rings, each beside a
// plain walk of the same chain (the raw limit of touching every node).
//
// Usage: geometry_bench [vertices]   (default 10 million)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "bench/BenchUtil.h"
#include "geometry/PointList.h"

namespace {

constexpr int kRingSize = 10;

// Star-shaped rings of ten vertices on a grid of cells, every third vertex
// followed by a collinear midpoint so that Compress has work.
void Build(PointList& list, int vertices, bool clockwise)
{
    std::mt19937 rng(11);
    const int rings = vertices / kRingSize;
    const int side = int(std::sqrt(double(rings))) + 1;
    for (int r = 0; r < rings; ++r) {
        const int cx = (r % side) * 1000, cy = (r / side) * 1000;
        PointNode* first = nullptr;
        PointNode* last = nullptr;
        int x0 = 0, y0 = 0;
        for (int i = 0; i < kRingSize; ++i) {
            int x, y;
            if (i % 3 == 1 && last) {
                // A collinear point: the midpoint of an even-length step.
                x = x0;
                y = y0;
            } else {
                const double angle = 6.283185307179586 * (i + 0.5 * (rng() % 100) / 100.0) / kRingSize;
                const double radius = 200 + rng() % 250;
                x = cx + 2 * int(radius * std::cos(angle) / 2);
                y = cy + 2 * int(radius * std::sin(angle) / 2);
            }
            PointNode* n = list.PushBack(x, y);
            if (clockwise) {
                PointList::Connect(n, last);
            } else {
                PointList::Connect(last, n);
            }
            if (!first) first = n;
            last = n;
            x0 = x;
            y0 = y;
        }
        if (clockwise) {
            PointList::Connect(first, last);
        } else {
            PointList::Connect(last, first);
        }
        ++list.polygons;
    }
}

double PlainWalk(const PointList& list)
{
    Stopwatch sw;
    long long sum = 0;
    for (const PointNode* n = list.head; n; n = n->next) sum += n->x;
    const double s = sw.Seconds();
    if (sum == 42) std::printf(" ");
    return s;
}

void Report(const char* what, double seconds, double walk, int vertices)
{
    std::printf("%-18s %7.3f s  %7.1f M vertices/s   (plain walk %.3f s, %.0f M/s)\n", what, seconds,
                vertices / seconds / 1e6, walk, vertices / walk / 1e6);
}

}  // namespace

int main(int argc, char** argv)
{
    const int vertices = argc > 1 ? std::atoi(argv[1]) : 10'000'000;
    {
        PointList list;
        Build(list, vertices, false);
        const double walk = PlainWalk(list);
        Stopwatch sw;
        const Rect box = list.GetBbox();
        Report("GetBbox", sw.Seconds(), walk, list.count);
        std::printf("  bbox %d,%d %d,%d\n", box.x0, box.y0, box.x1, box.y1);
        list.Clear();
    }
    {
        PointList list;
        Build(list, vertices, true);
        const double walk = PlainWalk(list);
        Stopwatch sw;
        list.Legalize();
        Report("Legalize", sw.Seconds(), walk, list.count);
        list.Clear();
    }
    {
        PointList list;
        Build(list, vertices, false);
        const double walk = PlainWalk(list);
        const int before = list.count;
        Stopwatch sw;
        const int removed = list.Compress(0);
        Report("Compress(0)", sw.Seconds(), walk, before);
        std::printf("  removed %d of %d vertices\n", removed, before);
        list.Clear();
    }
    for (int clean = 0; clean < 2; ++clean) {
        PointList list;
        Build(list, vertices, false);
        const double walk = PlainWalk(list);
        Rect box = list.GetBbox();
        // A box through the middle of the ring grid: about half the rings are cut or dropped.
        box.x0 += 250;
        box.x1 = box.x0 + int32_t(box.Width() / 2) + 333;
        box.y0 += 410;
        const int before = list.count;
        Stopwatch sw;
        list.Chop(box, clean);
        Report(clean ? "Chop(box, clean)" : "Chop(box)", sw.Seconds(), walk, before);
        std::printf("  %d of %d vertices left in %d rings\n", list.count, before, list.polygons);
        list.Clear();
    }
    return 0;
}
