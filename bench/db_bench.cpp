// Opening a library directory of 100,000 cells (info, names, texts), and
// loading and indexing one cell of a million shapes from disk.
//
// Usage: db_bench [cells] [shapes]   (default 100000 1000000)
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "bench/BenchUtil.h"
#include "db/Library.h"
#include "foundation/Log.h"

// Builds a library directory in a forked child, then in the parent times Library::Open and the
// loading of one cell, reporting the resident-memory growth of each. The child fills cell 0 with
// random rectangles, gives every other cell a fixed box, writes cells, info, names and texts, and
// exits; the parent only reads what the child wrote.
int main(int argc, char** argv)
{
    const int cellCount = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int shapeCount = argc > 2 ? std::atoi(argv[2]) : 1000000;
    const std::string dir = BenchDataDir() + "/db_bench.db";
    // Clears an earlier run's directory, so the child writes into an empty one.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::mt19937 rng(1);
    // Generated in a child process, so that the figures below start fresh.
    const pid_t child = fork();
    if (child == 0) {
        // The library: many small cells with names and summaries, one big cell.
        Library lib(dir);
        lib.name = "bench";
        lib.lastDataFile = 1;
        for (int c = 0; c < cellCount; ++c) lib.CreateCell(("cell_" + std::to_string(c) + "_inv_x1").c_str());
        for (int t = 0; t < 10000; ++t) lib.TextIndex("net" + std::to_string(t));
        Cell* big = lib.cells[0];
        CPgonNode* node;
        for (int k = 0; k < shapeCount; ++k) {
            const int x = int(rng() % 2000000), y = int(rng() % 2000000);
            const int w = 10 * (1 + int(rng() % 10)), h = 10 * (1 + int(rng() % 10));
            // Each rectangle is 10 to 100 units per side in steps of 10, placed within a
            // 2,000,000-unit square, with 256, 512, 768, 1024 or 1280 as the next argument.
            big->AddPolygonPure(Rect{x, y, x + w, y + h}, 256 * (1 + int(rng() % 5)), node);
        }
        // Each list in the big cell's compact map is sorted with CompareCPgon before Compress is
        // called on it.
        for (auto& [key, shapes] : big->compact) {
            CPgonList::MergeSort(shapes.head, shapes.tail, CompareCPgon);
            shapes.Compress();
        }
        big->flags |= Cell::kModified;
        for (int c = 1; c < cellCount; ++c) {
            // Every cell but the first gets a 100 by 100 box and a span of offset 0 to 0 in data
            // file 1.
            Cell* cell = lib.cells[size_t(c)];
            cell->bbox = Rect{0, 0, 100, 100};
            cell->dataFile = 1;
            cell->dataOffset = 0;
            cell->endOffset = 0;
        }
        lib.RewriteCells();
        lib.roots = {0};
        lib.WriteInfo();
        lib.WriteNames();
        lib.WriteTexts();
        std::fflush(stdout);
        _exit(0);
    }
    int status;
    waitpid(child, &status, 0);
    std::printf("\n");
    // Taken before opening, so rss1 - rss0 is what Open added: 100,000 cells and 20,000 KB of
    // growth print 204.8 bytes per cell.
    const long rss0 = ResidentKBytes();
    Stopwatch open;
    const auto opened = Library::Open(dir);
    Library& lib = *opened;
    const double openSeconds = open.Seconds();
    const long rss1 = ResidentKBytes();
    std::printf("open %d cells: %.3f s, %.0f bytes resident per cell\n", cellCount, openSeconds,
                double(rss1 - rss0) * 1024.0 / cellCount);
    Stopwatch load;
    lib.ReadCell(lib.cells[0], true);
    const double loadSeconds = load.Seconds();
    const long rss2 = ResidentKBytes();
    long shapes = 0, locations = 0;
    // shapes counts the distinct nodes of each list and locations the placements each node holds;
    // the per-shape figure divides by locations.
    for (const auto& [key, list] : lib.cells[0]->compact) {
        shapes += list.count;
        for (const CPgonNode* n = list.head; n; n = n->next) locations += n->locations.count;
    }
    std::printf(
        "load and index one cell: %ld placed shapes (%ld distinct) in %.3f s, +%ld MB resident (%.0f bytes "
        "per placed shape)\n",
        locations, shapes, loadSeconds, (rss2 - rss1) / 1024, double(rss2 - rss1) * 1024.0 / locations);
    return 0;
}
