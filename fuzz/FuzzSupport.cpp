#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "db/Library.h"
#include "foundation/Error.h"

const std::string& Scratch()
{
    static const std::string dir = [] {
        // In memory where possible: every input is written as a file, and
        // rewriting one on a disk file system waits for the disk.
        const std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string path = base + "/tarvex-fuzz-XXXXXX";
        if (!mkdtemp(path.data())) std::abort();
        return path;
    }();
    return dir;
}

std::string WriteInput(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string path = Scratch() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return path;
}

void RemoveScratch(const std::string& name)
{
    std::error_code ignored;
    std::filesystem::remove_all(Scratch() + "/" + name, ignored);
}

namespace {

// The placements and vertices a whole flatten of the cell reaches (saturated
// at 2^40; a cycle counts nothing, the flatten refuses it). A few bytes of a
// library can make a root whose window truly holds 10^12 shapes, every one
// of them output: the walk flattens only roots that stay within a budget.
uint64_t Expansion(Library& lib, int id, std::vector<uint64_t>& memo, std::vector<char>& state)
{
    constexpr uint64_t kCap = uint64_t(1) << 40;
    if (state[size_t(id)] == 2) return memo[size_t(id)];
    if (state[size_t(id)] == 1) return 0;
    state[size_t(id)] = 1;
    uint64_t total = 1;
    Cell* cell = lib.cells[size_t(id)];
    if (cell)
        for (const auto& [key, shapes] : cell->compact)
            for (const CPgonNode* shape = shapes.head; shape; shape = shape->next)
                for (const LocNode* at = shape->locations.head; at; at = at->next)
                    total = std::min(kCap, total + uint64_t(shape->polygon->VertexCount()));
    const auto instances = cell ? cell->layers.find(kInstanceLayerKey) : decltype(cell->layers.end())();
    if (cell && instances != cell->layers.end()) {
        const Rect everything = Rect::Plane();
        for (DSTNode* item = instances->second.tree.Begin(everything); item; item = item->Next(everything)) {
            const auto* placement = static_cast<const SRef*>(item->payload);
            const int child = placement->ChildId();
            if (size_t(child) >= lib.cells.size()) continue;
            uint64_t elements = 1;
            if (placement->IsArray()) {
                const auto* array = static_cast<const ARef*>(placement);
                elements = uint64_t(array->columns) * uint64_t(array->rows);
            }
            const uint64_t below = Expansion(lib, child, memo, state);
            total = std::min(kCap, total + std::min(kCap, elements * std::min(kCap, below)));
        }
    }
    state[size_t(id)] = 2;
    memo[size_t(id)] = total;
    return total;
}

}  // namespace

void Walk(Library& lib)
{
    for (Cell* cell : lib.cells) {
        if (!cell) continue;
        try {
            if (!Library::Loaded(cell)) lib.ReadCell(cell, true);
        } catch (const Error&) {
            continue;
        }
        for (auto& [key, shapes] : cell->compact)
            for (CPgonNode* shape = shapes.head; shape; shape = shape->next)
                for (const LocNode* at = shape->locations.head; at; at = at->next) {
                    // Every decoded vertex lies in the box the shape is
                    // indexed and drawn by.
                    PointList ring;
                    Cell::PlacedRing(at, ring);
                    const Rect box = Cell::PlacedBox(at);
                    if (box.x0 > box.x1 || box.y0 > box.y1) std::abort();
                    for (const PointNode* v = ring.head; v; v = v->next)
                        if (v->x < box.x0 || v->x > box.x1 || v->y < box.y0 || v->y > box.y1) std::abort();
                    ring.Clear();
                }
        const auto instances = cell->layers.find(kInstanceLayerKey);
        if (instances == cell->layers.end()) continue;
        const Rect everything = Rect::Plane();
        for (DSTNode* item = instances->second.tree.Begin(everything); item; item = item->Next(everything)) {
            const auto* placement = static_cast<const SRef*>(item->payload);
            if (size_t(placement->ChildId()) >= lib.cells.size()) std::abort();
        }
    }
    std::vector<uint64_t> memo(lib.cells.size());
    std::vector<char> state(lib.cells.size());
    for (int root : lib.roots) {
        if (root < 0 || size_t(root) >= lib.cells.size() || !lib.cells[size_t(root)]) continue;
        Cell* cell = lib.cells[size_t(root)];
        if (!cell->bbox.IsValid() || Expansion(lib, root, memo, state) > 4000000) continue;
        // A window of at most 1000 x 1000 units: arrays far larger than any
        // view are expanded only where they are seen.
        const Rect& b = cell->bbox;
        const Rect window{b.x0, b.y0, int32_t(std::min<int64_t>(b.x1, int64_t(b.x0) + 1000)),
                          int32_t(std::min<int64_t>(b.y1, int64_t(b.y0) + 1000))};
        LayerList flat;
        try {
            lib.Flatten(cell, window, Trans(), {}, flat, 1);
        } catch (const Error&) {
        }
        flat.ClearAll();
    }
}
