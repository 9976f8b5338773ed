// Union of many overlapping polygons: the scan-line engine against
// Boost.Polygon's polygon_set_data on the same data. Each measurement runs in
// a child process, so its peak memory is its own.
//
// Usage: boolean_bench
#include <sys/wait.h>
#include <unistd.h>

#include <boost/polygon/polygon.hpp>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench/BenchUtil.h"
#include "geometry/Boolean.h"
#include "geometry/PointList.h"

namespace bp = boost::polygon;

namespace {

using Ring = std::vector<Point>;

std::vector<Ring> Rectangles(int n)
{
    std::mt19937 rng(3);
    const int side = int(std::sqrt(double(n)) * 100);
    std::vector<Ring> rings;
    for (int k = 0; k < n; ++k) {
        const int x = int(rng() % unsigned(side)), y = int(rng() % unsigned(side));
        const int w = 10 + int(rng() % 290), h = 10 + int(rng() % 290);
        rings.push_back({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
    }
    return rings;
}

// Triangles and quadrilaterals, 45-degree or any angle, crowded together.
std::vector<Ring> Angled(int n, bool only45)
{
    std::mt19937 rng(4);
    const int side = int(std::sqrt(double(n)) * 60);
    std::vector<Ring> rings;
    while (int(rings.size()) < n) {
        const int x = int(rng() % unsigned(side)), y = int(rng() % unsigned(side));
        Ring r;
        if (only45) {
            const int a = 10 + int(rng() % 100), b = 10 + int(rng() % 100);
            r = {{x, y}, {x + a, y}, {x + a + b, y + b}, {x + b, y + b}};  // a 45-degree parallelogram
        } else {
            for (int v = 0; v < 3 + int(rng() % 2); ++v) r.push_back({x + int(rng() % 200), y + int(rng() % 200)});
            const __int128 area =
                __int128(r[1].x - r[0].x) * (r[2].y - r[0].y) - __int128(r[1].y - r[0].y) * (r[2].x - r[0].x);
            if (area == 0) continue;
            if (area < 0) std::swap(r[1], r[2]);
            if (r.size() == 4) r.pop_back();  // keep them simple: triangles
        }
        rings.push_back(r);
    }
    return rings;
}

long Peak()
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0) std::sscanf(line + 6, "%ld", &kb);
    std::fclose(f);
    return kb;
}

// What a union gives back, counted alike on both sides: vertices of outlines
// and holes (ours joins a hole to its outline by two cut vertices, so its
// count is higher by two per hole) and the area covered, which must agree.
struct Result {
    long vertices = 0;
    double area = 0;
};

void RunOurs(const std::vector<Ring>& rings, double& seconds, Result& result)
{
    PointList list;
    for (const Ring& r : rings) {
        list.AddRing(r);
        ++list.polygons;
    }
    PointList out;
    Stopwatch sw;
    list.Boolean(&out, kUnion, 0);
    seconds = sw.Seconds();
    result.vertices = out.count;
    // Every vertex's edge once: the cut edges between a hole and its outline cancel.
    double twice = 0;
    for (const PointNode* n = out.head; n; n = n->next)
        if (n->succ) twice += (double(n->x) - n->succ->x) * (double(n->succ->y) + n->y);
    result.area = twice / 2;
}

void RunBoost(const std::vector<Ring>& rings, double& seconds, Result& result)
{
    using Pt = bp::point_data<int>;
    bp::polygon_set_data<int> set;
    std::vector<bp::polygon_data<int>> input;
    for (const Ring& r : rings) {
        std::vector<Pt> pts;
        for (const Point& p : r) pts.push_back(Pt(p.x, p.y));
        input.emplace_back(pts.begin(), pts.end());
    }
    Stopwatch sw;
    for (const auto& p : input) set.insert(p);
    std::vector<bp::polygon_with_holes_data<int>> polygons;
    set.get(polygons);
    seconds = sw.Seconds();
    for (const auto& p : polygons) {
        result.vertices += long(p.size());
        for (auto hole = p.begin_holes(); hole != p.end_holes(); ++hole) result.vertices += long(hole->size());
        result.area += double(bp::area(p));
    }
}

// Runs one measurement in a child; prints time and the memory the operation added.
void Measure(const char* name, int n, int kind, bool ours)
{
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        const std::vector<Ring> rings = kind == 0 ? Rectangles(n) : Angled(n, kind == 1);
        const long before = Peak();
        double seconds = 0;
        Result result;
        if (ours) {
            RunOurs(rings, seconds, result);
        } else {
            RunBoost(rings, seconds, result);
        }
        std::printf("%-22s n=%-8d %-14s %8.3f s  peak +%6ld MB  (%ld result vertices, area %.0f)\n", name, n,
                    ours ? "Tarvex" : "Boost.Polygon", seconds, (Peak() - before) / 1024, result.vertices, result.area);
        std::fflush(stdout);
        _exit(0);
    }
    int status;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::printf("%s n=%d %s: failed\n", name, n, ours ? "Tarvex" : "Boost");
}

}  // namespace

int main()
{
    // The large union, compared in bench/run's table, three times with the
    // two taking turns.
    for (const int n : {100000, 1000000, 1000000, 1000000}) {
        Measure("rectangles", n, 0, true);
        Measure("rectangles", n, 0, false);
    }
    for (const int n : {1000, 10000}) {
        Measure("45-degree", n, 1, true);
        Measure("45-degree", n, 1, false);
        Measure("any angle", n, 2, true);
        Measure("any angle", n, 2, false);
    }
    return 0;
}
