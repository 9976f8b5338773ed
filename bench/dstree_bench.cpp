// The spatial search tree against Boost.Geometry's R-tree on the same boxes:
// build time, memory per item and the time of window queries holding about
// 1, 100 and 10,000 items (the median of three rounds).
//
// Usage: dstree_bench [--random-order] [items ...]   (default 1000000 10000000)
// Boxes are inserted sorted by (x, y), the order in which a cell's stored
// locations are read, unless --random-order is given.
#include <algorithm>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "store/DSTree.h"

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

namespace {

using BPoint = bg::model::point<int32_t, 2, bg::cs::cartesian>;
using BBox = bg::model::box<BPoint>;
// The R-tree holds what the program's tree holds: a box and a pointer.
using Value = std::pair<BBox, void*>;

struct Item {
    int32_t x1, y1, x2, y2;
};

// A layout-like mix over a square die: short wires and vias in rows, some
// long wires across many rows, all on a 5-unit grid.
std::vector<Item> MakeItems(int n, int64_t& side, bool sorted)
{
    std::mt19937 rng(17);
    side = int64_t(std::sqrt(double(n)) * 400);
    std::vector<Item> items;
    items.reserve(size_t(n));
    for (int k = 0; k < n; ++k) {
        const int32_t x = int32_t(5 * (rng() % uint32_t(side / 5))), y = int32_t(5 * (rng() % uint32_t(side / 5)));
        const unsigned pick = rng() % 100;
        int32_t w, h;
        if (pick < 60) {
            w = 5 * (2 + int(rng() % 40));
            h = 20;
        } else if (pick < 85) {
            w = h = 20;
        } else if (pick < 98) {
            w = 20;
            h = 5 * (2 + int(rng() % 100));
        } else {
            w = 5 * (200 + int(rng() % 2000));
            h = 20;
        }
        items.push_back({x, y, x + w, y + h});
    }
    if (sorted) {
        std::sort(items.begin(), items.end(),
                  [](const Item& a, const Item& b) { return a.x1 != b.x1 ? a.x1 < b.x1 : a.y1 < b.y1; });
    }
    return items;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes;
    bool sorted = true;
    for (int a = 1; a < argc; ++a) {
        if (std::string(argv[a]) == "--random-order") {
            sorted = false;
        } else {
            sizes.push_back(std::atoi(argv[a]));
        }
    }
    if (sizes.empty()) sizes = {1'000'000, 10'000'000};
    for (const int n : sizes) {
        int64_t side = 0;
        const std::vector<Item> items = MakeItems(n, side, sorted);
        std::printf("== %d boxes over a %lld x %lld die, inserted %s\n", n, static_cast<long long>(side),
                    static_cast<long long>(side), sorted ? "by (x, y) as a cell is read" : "in random order");

        DSTClear();
        DSTree tree(Rect{0, 0, int32_t(side), int32_t(side)});
        Stopwatch build;
        for (size_t k = 0; k < items.size(); ++k) {
            const BoxData box{items[k].x1, items[k].y1, items[k].x2, items[k].y2, reinterpret_cast<void*>(k)};
            tree.Insert(&box);
        }
        // As a cell's index is built when the cell loads: inserted, then packed.
        tree.Pack();
        const double treeBuild = build.Seconds();
        const double treeBytes = double(_dst.Allocated()) / n;

        const long rss0 = ResidentKBytes();
        Stopwatch rbuild;
        bgi::rtree<Value, bgi::quadratic<16>> rtree;
        for (size_t k = 0; k < items.size(); ++k)
            rtree.insert(
                {BBox(BPoint(items[k].x1, items[k].y1), BPoint(items[k].x2, items[k].y2)), reinterpret_cast<void*>(k)});
        const double rtreeBuild = rbuild.Seconds();
        const double rtreeBytes = double(ResidentKBytes() - rss0) * 1024.0 / n;

        std::printf("build      DSTree %6.2f s  R-tree (quadratic 16, inserted) %6.2f s\n", treeBuild, rtreeBuild);
        std::printf(
            "memory     DSTree %6.1f bytes per item (node record %zu)  R-tree %6.1f bytes per item (resident)\n",
            treeBytes, sizeof(DSTNode), rtreeBytes);

        for (const double perWindow : {1.0, 100.0, 10000.0}) {
            const double density = double(n) / (double(side) * double(side));
            const int32_t w = int32_t(std::sqrt(perWindow / density));
            const int queries = 10000;
            std::mt19937 rng(99);
            std::vector<Rect> windows;
            for (int q = 0; q < queries; ++q) {
                const int32_t x = int32_t(rng() % uint32_t(side - w)), y = int32_t(rng() % uint32_t(side - w));
                windows.push_back(Rect{x, y, x + w, y + w});
            }
            // Three rounds, the two taking turns; the median round of each.
            long long foundTree = 0, foundR = 0;
            std::vector<double> treeTimes, rTimes;
            for (int round = 0; round < 3; ++round) {
                foundTree = foundR = 0;
                Stopwatch tq;
                for (const Rect& r : windows)
                    for (DSTNode* node = tree.Begin(r); node; node = node->Next(r)) ++foundTree;
                treeTimes.push_back(tq.Seconds());
                Stopwatch rq;
                std::vector<Value> hits;
                for (const Rect& r : windows) {
                    hits.clear();
                    // The R-tree counts touching boxes too; the tree does not.
                    rtree.query(bgi::intersects(BBox(BPoint(r.x0, r.y0), BPoint(r.x1, r.y1))),
                                std::back_inserter(hits));
                    foundR += long(hits.size());
                }
                rTimes.push_back(rq.Seconds());
            }
            std::sort(treeTimes.begin(), treeTimes.end());
            std::sort(rTimes.begin(), rTimes.end());
            const double treeTime = treeTimes[1], rTime = rTimes[1];
            std::printf(
                "query ~%-6.0f DSTree %7.3f s (%8.1f items/window)  R-tree %7.3f s (%8.1f items/window)  "
                "ratio %.2f\n",
                perWindow, treeTime, double(foundTree) / queries, rTime, double(foundR) / queries, treeTime / rTime);
        }
        tree.Clear();
        DSTClear();
    }
    return 0;
}
