/*
 * Renders a library as text: layer and cell names, a full dump of every stored cell, and flattened
 * per-layer statistics with a count of texts. Dump builds the hierarchy from each cell's stored
 * placements. It then reads each cell's contents, prints them and releases them again. Stats
 * flattens the given cells, merges each layer under non-zero winding and counts texts through
 * FlatTexts. Both take a non-const Library because they load cells into it.
 */
#include "db/LibraryText.h"

#include <algorithm>
#include <utility>

#include "foundation/Error.h"
#include "geometry/Boolean.h"

namespace LibraryText {

// For example, layer 10 with datatype 2 gives "10/2".
std::string LayerName(int key)
{
    return std::to_string(LayerOf(key)) + "/" + std::to_string(DatatypeOf(key));
}

std::string CellName(const Library& lib, int id)
{
    // A negative id becomes a huge size_t and so also prints as "#id", for example "#-1".
    const Cell* c = size_t(id) < lib.cells.size() ? lib.cells[size_t(id)] : nullptr;
    return c && c->name ? *c->name : "#" + std::to_string(id);
}

void Dump(Library& lib, FILE* out)
{
    std::fprintf(out, "library %s\ndbunit %g\ncells %zu\nroots", lib.name.c_str(), lib.databaseUnit, lib.cells.size());
    for (int r : lib.roots) std::fprintf(out, " %s", CellName(lib, r).c_str());
    std::fprintf(out, "\nlayers");
    for (const LayerDef& d : lib.layerDefs) std::fprintf(out, " %s", LayerName(int(d.key)).c_str());
    std::fprintf(out, "\n");
    // Each cell with data has its hierarchy read before CreateHCells and TopologicalSort, so the
    // levels printed below are filled in.
    for (Cell* c : lib.cells)
        if (c && c->bbox.IsValid() && c->dataFile > 0) lib.ReadCellH(c);
    lib.CreateHCells();
    lib.TopologicalSort(0);
    std::fprintf(out, "hierarchy\n");
    for (int id : lib.topologicalOrder)
        std::fprintf(out, "  %s level %d\n", CellName(lib, id).c_str(), lib.hierarchy[size_t(id)].level);
    for (size_t id = 0; id < lib.cells.size(); ++id) {
        Cell* c = lib.cells[id];
        if (!c || !c->bbox.IsValid() || c->dataFile == 0) {
            std::fprintf(out, "cell %zu empty\n", id);
            continue;
        }
        // Clearing first makes the printed contents come only from the file; the clear at the end
        // of the loop releases them again.
        c->RemoveLayers();
        lib.ReadCell(c, false);
        std::fprintf(out, "cell %zu %s bbox %d %d %d %d\n", id, CellName(lib, int(id)).c_str(), c->bbox.x0, c->bbox.y0,
                     c->bbox.x1, c->bbox.y1);
        for (const auto& [key, shapes] : c->compact) {
            std::fprintf(out, "  layer %s\n", LayerName(key).c_str());
            for (const CPgonNode* s = shapes.head; s; s = s->next) {
                std::fprintf(out, "    shape %u", s->polygon->header);
                for (int32_t v : s->polygon->data) std::fprintf(out, " %d", v);
                std::fprintf(out, " at");
                for (const LocNode* l = s->locations.head; l; l = l->next) std::fprintf(out, " (%d,%d)", l->x, l->y);
                std::fprintf(out, "\n");
            }
        }
        for (const DNode* n = c->texts.head; n; n = n->next) {
            const Text* t = static_cast<const Text*>(n->data);
            std::fprintf(out, "  text %s (%d,%d) \"%s\"\n", LayerName(t->key).c_str(), t->x, t->y,
                         lib.TextOf(t->index).c_str());
        }
        if (auto it = c->layers.find(kInstanceLayerKey); it != c->layers.end()) {
            std::vector<const SRef*> refs;
            for (DSTNode* n = it->second.tree.Begin(); n; n = n->Next())
                if (n->IsData() && n->payload) refs.push_back(static_cast<const SRef*>(n->payload));
            // Placements are sorted by the sign of SRef's != result, so the printed order does not
            // depend on the tree's.
            std::sort(refs.begin(), refs.end(), [](const SRef* a, const SRef* b) { return (*a != *b) < 0; });
            for (const SRef* r : refs) {
                std::fprintf(out, "  ref %s (%d,%d) o%d m%g", CellName(lib, r->ChildId()).c_str(), r->x, r->y,
                             int(r->orient), double(r->mag));
                if (r->IsArray()) {
                    const auto* a = static_cast<const ARef*>(r);
                    std::fprintf(out, " %dx%d step %d,%d", a->columns, a->rows, a->xStep, a->yStep);
                }
                std::fprintf(out, "\n");
            }
        }
        c->RemoveLayers();
    }
}

// Walks the placements iteratively, each stack entry holding a cell and how many placements reach
// it. If A has 2 texts and a 3x2 array of B, and B has 1 text, the total is 2 + 6 = 8. The pop
// count is capped at 100 million, which turns a cycle into an Error instead of an endless loop.
// Cells it loads stay loaded.
long long FlatTexts(Library& lib, int id)
{
    long long total = 0;
    std::vector<std::pair<int, long long>> stack{{id, 1}};
    size_t steps = 0;
    while (!stack.empty()) {
        const auto [cellId, times] = stack.back();
        stack.pop_back();
        if (++steps > 100000000) throw Error("Recursive reference to cell", "DB", 0);
        Cell* c = lib.cells[size_t(cellId)];
        if (!c->bbox.IsValid()) continue;  // empty: nothing stored to read
        if (!Library::Loaded(c)) lib.ReadCell(c, false);
        for (const DNode* n = c->texts.head; n; n = n->next) total += times;
        if (auto it = c->layers.find(kInstanceLayerKey); it != c->layers.end())
            for (DSTNode* n = it->second.tree.Begin(); n; n = n->Next()) {
                if (!n->IsData() || !n->payload) continue;
                const SRef* r = static_cast<const SRef*>(n->payload);
                long long k = 1;
                if (r->IsArray()) k = static_cast<const ARef*>(r)->columns * static_cast<const ARef*>(r)->rows;
                stack.push_back({r->ChildId(), times * k});
            }
    }
    return total;
}

void Stats(Library& lib, const std::vector<int>& ids, FILE* out)
{
    std::fprintf(out, ids.size() == 1 ? "cell" : "cells");
    for (int id : ids) std::fprintf(out, " %s", CellName(lib, id).c_str());
    std::fprintf(out, "\n");
    LayerList flat;
    for (int id : ids) {
        Cell* cell = lib.cells[size_t(id)];
        LayerList one;
        if (cell->bbox.IsValid()) lib.Flatten(cell, cell->bbox, Trans(), {}, one, 1);
        // Each cell's flattened layers are merged into flat, and the per-cell list is cleared for
        // the next id.
        flat.Merge(one);
        one.ClearAll();
    }
    for (auto& [key, rings] : flat) {
        if (!rings.head) continue;
        // Counted before the union, so this is the number of flattened rings, not of merged
        // polygons.
        const int polygons = rings.polygons;
        PointList merged;
        // Rings from the file cover what they wind around either way, as
        // other readers take them: a self-crossing ring keeps every lobe.
        rings.Boolean(&merged, kNonZero, 0);
        // Twice the area is held in 128 bits so a large layer cannot overflow; halving truncates
        // an odd value.
        const __int128 twice = merged.TwiceArea();
        const Rect box = merged.GetBbox();
        std::fprintf(out, "%s polygons %d area %lld bbox %d %d %d %d\n", LayerName(key).c_str(), polygons,
                     static_cast<long long>(twice / 2), box.x0, box.y0, box.x1, box.y1);
        merged.Clear();
    }
    flat.ClearAll();
    long long texts = 0;
    for (int id : ids) texts += FlatTexts(lib, id);
    std::fprintf(out, "texts %lld\n", texts);
}

}  // namespace LibraryText
