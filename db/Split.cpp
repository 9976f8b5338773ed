// Optimize DB: cells whose own geometry spans more than the split size are
// cut into tiles, each tile a new child cell, so that drawing and area
// queries skip whole tiles through the ordinary hierarchy.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "db/Library.h"
#include "foundation/Error.h"

namespace {

// The smallest multiple of grid not below v.
int64_t OnGrid(int64_t v, int64_t grid)
{
    return (v + grid - 1) / grid * grid;
}

}  // namespace

TileGrid::TileGrid(const Rect& covered, int64_t size, int64_t grid)
    : box(covered),
      columns(CeilDiv(covered.Width(), size)),
      rows(CeilDiv(covered.Height(), size)),
      width(OnGrid(CeilDiv(covered.Width(), columns), grid)),
      height(OnGrid(CeilDiv(covered.Height(), rows), grid))
{
}

Rect TileGrid::Tile(int64_t column, int64_t row) const
{
    const int64_t x = box.x0 + column * width, y = box.y0 + row * height;
    return Rect{SaturateToInt32(x), SaturateToInt32(y), SaturateToInt32(x + width), SaturateToInt32(y + height)};
}

int64_t Library::GridUnits() const
{
    return std::max<int64_t>(1, int64_t(100 * dbuPerNanometre));
}

int Library::SplitNWrite(int a, const std::function<void(double)>& onProgress)
{
    int total = 0;
    const size_t existing = cells.size();  // cells made here are not visited
    for (size_t id = 0; id < existing; ++id) {
        if (onProgress) onProgress(double(id) / double(existing));
        Cell* cell = cells[id];
        if (!cell || !cell->bbox.IsValid() || cell->dataOffset == cell->endOffset) continue;
        if (cell->bbox.Width() <= a && cell->bbox.Height() <= a) continue;
        const bool read = !Loaded(cell);
        if (read) ReadCell(cell, true);
        const int created = SplitCell2(cell, a, true);
        if (created) {
            RewriteCellPrepare(cell);
            WriteCellLayers(cell);
            WriteCellInsts(cell);
            if (data.Failed()) throw Error(("Cannot write file " + DataFileName(openDataFile)).c_str(), "LIBOUT", 0);
            cell->flags &= uint16_t(~Cell::kModified);
            total += created;
            CloseDataFile();
        }
        if (read) cell->RemoveLayers();
    }
    if (total) flags |= kInfoModified | kNamesModified;
    return total;
}

int Library::SplitCell2(Cell* cell, int a, bool write)
{
    // The index first: the extent of what is to be cut comes from it.
    bool indexed = false;
    for (const auto& [key, layer] : cell->layers) indexed = indexed || key < kInstanceLayerKey;
    if (!indexed && (!cell->compact.empty() || cell->texts.head)) cell->BuildDB();
    Rect r;
    for (const auto& [key, layer] : cell->layers)
        if (key < kInstanceLayerKey && layer.tree.count > 0) r.Enclose(layer.tree.extent);
    if (!r.IsValid()) return 0;
    // 1 um of margin in database units; at least one unit where units are
    // coarse.
    const int64_t margin = std::max<int64_t>(1, int64_t(1000 * dbuPerNanometre));
    const int64_t size = std::max(1, a);
    if (r.Width() <= size + margin && r.Height() <= size + margin) return 0;

    const TileGrid tiles(r, size, GridUnits());
    Layer& instances = cell->InstanceLayer();
    int next = 0;
    const int created = CutIntoTiles(cell, tiles, write,
                                     {// Every geometry layer, under its full key: layers above 255 too.
                                      [](int) { return true; }, [&] { return CreateTileChild(*cell, next); },
                                      [&, first = true](Cell* child) mutable {
                                          if (first) CloseDataFile();
                                          first = false;
                                          RewriteCellPrepare(child);
                                      },
                                      [&](int id, Cell* child) {
                                          auto* placement = new SRef(id, Trans());
                                          const Rect box = placement->GetBbox(child->bbox);
                                          const BoxData item{box.x0, box.y0, box.x1, box.y1, placement};
                                          instances.tree.Insert(&item);
                                      }});
    if (!created) return 0;
    // The geometry now lives in the tiles; the texts stay and are indexed
    // again on their own.
    for (auto it = cell->layers.begin(); it != cell->layers.end();)
        it = it->first < kInstanceLayerKey ? cell->layers.erase(it) : std::next(it);
    cell->RemoveLCPgons();
    cell->BuildDB();
    cell->flags &= uint16_t(~Cell::kNoInstances);
    cell->flags |= Cell::kModified;
    return created;
}

int Library::CreateTileChild(const Cell& parent, int& next)
{
    std::string childName;
    next = AddCellNameSuffix(parent.name->c_str(), "ich", next, childName) + 1;
    const int id = CreateCell(childName.c_str());
    cells[size_t(id)]->flags |= Cell::kNoInstances;
    return id;
}

int Library::CutIntoTiles(Cell* cell, const TileGrid& tiles, bool write, const TileHooks& hooks)
{
    int created = 0;
    for (int64_t j = 0; j < tiles.columns; ++j) {
        for (int64_t k = 0; k < tiles.rows; ++k) {
            const Rect tile = tiles.Tile(j, k);
            LayerList found;
            bool any = false;
            for (auto& [key, layer] : cell->layers) {
                if (key >= kInstanceLayerKey || layer.tree.count == 0 || !hooks.cuts(key)) continue;
                PointList pieces;
                if (layer.ConvertLayer(tile, pieces, 0, 1) > 0) {
                    any = any || pieces.head;
                    found[key].Append(pieces);
                }
                pieces.Clear();
            }
            if (!any) {
                found.ClearAll();
                continue;
            }
            const int id = hooks.newChild();
            Cell* child = cells[size_t(id)];
            for (auto& [key, rings] : found) child->AddPolygons(rings, key, !write);
            found.ClearAll();
            if (write) {
                hooks.beforeWrite(child);
                WriteCellLayers(child);
                WriteCellInsts(child);
                if (data.Failed())
                    throw Error(("Cannot write file " + DataFileName(openDataFile)).c_str(), "LIBOUT", 0);
                child->flags &= uint16_t(~Cell::kModified);
                child->RemoveLayers();
            }
            hooks.place(id, child);
            ++created;
        }
    }
    return created;
}

int Library::Optimize(const std::function<void(double)>& onProgress)
{
    // 100 um, rounded half away from zero; at least one unit for coarse units.
    const int a = int(std::max<long>(1, std::lround(100000 * dbuPerNanometre)));
    const int created = SplitNWrite(a, onProgress);
    if (created > 0) {
        // Tiles sit one level below the cell they were cut from; without the
        // deeper level a window at full depth would show them as boxes.
        ++maximumLevel;
        // Names first, as Save DB does: the info file names the cells and
        // their records, so once it is replaced every name it counts is
        // there; killed before, the old info still reads with the longer
        // names file.
        if (flags & kNamesModified) WriteNames();
        if (flags & kInfoModified) WriteInfo();
    }
    return created;
}
