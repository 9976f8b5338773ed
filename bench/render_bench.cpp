// Redrawing after a zoom, in-process, with the drawing code the canvas and
// tarvex-batch render use:
//   render_bench DIR [WxH]
// Opens the library, draws the whole view of its first root cell (cells are
// read then), then times the drawing of a window of 1/100 of the area (a
// tenth of the width and height, at the centre), three times, and the
// whole view again with the cell size limit 0 (map drawing). Then the cost
// of the fill patterns: the whole view, the zoomed window and the map
// drawing with the default fills and with every layer solid (a
// configuration file), medians of three each. Prints seconds.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/BenchUtil.h"
#include "canvas/Drawing.h"
#include "foundation/Error.h"
#include "foundation/Log.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: render_bench DIR [WxH]\n");
        return 2;
    }
    RenderRequest request;
    if (argc > 2 && std::sscanf(argv[2], "%dx%d", &request.width, &request.height) != 2) return 2;
    try {
        const auto opened = Library::Open(argv[1]);
        Library& lib = *opened;
        Stopwatch first;
        RenderView(lib, request);
        const double whole = first.Seconds();

        const Rect& box = lib.cells[size_t(lib.roots.front())]->bbox;
        const double um = lib.databaseUnit * 1e6;
        const double cx = (double(box.x0) + box.x1) / 2 * um, cy = (double(box.y0) + box.y1) / 2 * um;
        const double hw = double(box.Width()) * um / 20, hh = double(box.Height()) * um / 20;
        RenderRequest zoomed = request;
        zoomed.zoomed = true;
        zoomed.area[0] = cx - hw;
        zoomed.area[1] = cy - hh;
        zoomed.area[2] = cx + hw;
        zoomed.area[3] = cy + hh;
        // Three drawings of the request, their times in order.
        auto three = [&](const RenderRequest& r) {
            std::array<double, 3> t;
            for (double& v : t) {
                Stopwatch watch;
                RenderView(lib, r);
                v = watch.Seconds();
            }
            std::sort(t.begin(), t.end());
            return t;
        };
        const std::array<double, 3> times = three(zoomed);
        RenderRequest mapped = request;
        mapped.cellSize = 0;
        Stopwatch map;
        RenderView(lib, mapped);
        const double mapSeconds = map.Seconds();

        // Every layer solid, as a configuration file sets it.
        char solidConfig[] = "/tmp/render_bench_solid_XXXXXX";
        const int fd = mkstemp(solidConfig);
        if (fd < 0) throw Error("Cannot create a temporary file", "BENCH", 0);
        close(fd);
        {
            std::ofstream out(solidConfig);
            for (const LayerDef& def : lib.layerDefs)
                out << "Layer " << (def.key >> 8) << " " << (def.key & 255) << " 1 0\n";
        }
        auto median = [&](RenderRequest r, bool solid) {
            if (solid) r.config = solidConfig;
            return three(r)[1];
        };
        const double wholePatterns = median(request, false), wholeSolid = median(request, true);
        const double zoomedPatterns = median(zoomed, false), zoomedSolid = median(zoomed, true);
        const double mapPatterns = median(mapped, false), mapSolid = median(mapped, true);
        unlink(solidConfig);
        std::fflush(stdout);
        std::fprintf(stderr, "whole %.3f zoomed %.3f (of %.3f %.3f %.3f) map %.3f\n", whole, times[1], times[0],
                     times[1], times[2], mapSeconds);
        std::fprintf(stderr, "fills whole %.3f solid %.3f zoomed %.3f solid %.3f map %.3f solid %.3f\n", wholePatterns,
                     wholeSolid, zoomedPatterns, zoomedSolid, mapPatterns, mapSolid);
    } catch (const Error& e) {
        std::fprintf(stderr, "ERROR: %s: %s\n", e.Module() ? e.Module() : "", e.Message());
        return 1;
    }
    return 0;
}
