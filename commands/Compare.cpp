#include "commands/Compare.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "foundation/Error.h"
#include "geometry/Boolean.h"

namespace Compare {

namespace {

constexpr const char* kModule = "XOR";

// A box of the comparison grid in a side's own units, rounded outward.
Rect Down(const Rect& r, int k)
{
    if (k == 1) return r;
    return Rect{int32_t(FloorDiv(r.x0, k)), int32_t(FloorDiv(r.y0, k)), int32_t(CeilDiv(r.x1, k)),
                int32_t(CeilDiv(r.y1, k))};
}

// A side's box on the comparison grid.
Rect Up(const Rect& r, int k)
{
    return Rect{SaturateToInt32(int64_t(r.x0) * k), SaturateToInt32(int64_t(r.y0) * k),
                SaturateToInt32(int64_t(r.x1) * k), SaturateToInt32(int64_t(r.y1) * k)};
}

void Scale(PointList& rings, int k)
{
    for (PointNode* n = rings.head; n; n = n->next) {
        const int32_t x = n->x, y = n->y;
        n->x = SaturateToInt32(int64_t(x) * k);
        n->y = SaturateToInt32(int64_t(y) * k);
    }
}

// The bytes of every cell record: how much a flattening of everything may
// have to read, for the default tile size.
int64_t RecordBytes(const Library& lib)
{
    int64_t bytes = 0;
    for (const Cell* c : lib.cells)
        if (c && c->endOffset > c->dataOffset) bytes += c->endOffset - c->dataOffset;
    return bytes;
}

// One side's cell flattened over the tile (comparison grid) per layer.
void FlattenTile(Library& lib, Cell* cell, const Rect& tile, int k, const std::set<int>& keys, LayerList& out)
{
    if (!cell->bbox.IsValid()) return;
    lib.Flatten(cell, Down(tile, k), Trans(), keys, out, 1);
    if (k == 1) return;
    for (auto& [key, rings] : out) {
        Scale(rings, k);
        rings.Chop(tile, 1);
    }
}

// The region the rings wind around (non-zero), as the statistics take it.
void Region(PointList& rings, PointList& out)
{
    if (rings.head) rings.Boolean(&out, kNonZero, 0);
}

// a - b, appended to out; a and b stay.
void Subtract(PointList& a, PointList& b, PointList& out)
{
    if (!a.head) return;
    PointList work, operand;
    a.Copy(work);
    b.Copy(operand);
    operand.SetProperty(kOperandB);
    work.Append(operand);
    work.Boolean(&out, kSubtraction, 0);
    work.Clear();
}

void CompareTile(Library& a, Cell* ca, int ka, Library& b, Cell* cb, int kb, const Rect& tile,
                 const std::set<int>& keys, LayerList& differences)
{
    LayerList fa, fb;
    FlattenTile(a, ca, tile, ka, keys, fa);
    FlattenTile(b, cb, tile, kb, keys, fb);
    std::set<int> present;
    for (const auto& [key, rings] : fa) present.insert(key);
    for (const auto& [key, rings] : fb) present.insert(key);
    for (int key : present) {
        PointList ra, rb, d;
        if (auto it = fa.find(key); it != fa.end()) Region(it->second, ra);
        if (auto it = fb.find(key); it != fb.end()) Region(it->second, rb);
        Subtract(ra, rb, d);
        Subtract(rb, ra, d);
        if (d.head) differences[key].Append(d);
        ra.Clear();
        rb.Clear();
    }
    fa.ClearAll();
    fb.ClearAll();
}

void Measure(LayerDifference& layer)
{
    __int128 twice = 0;
    for (const PointNode* n = layer.rings.head; n; n = n->next)
        twice += __int128(int64_t(n->x) - n->succ->x) * (int64_t(n->succ->y) + n->y);
    layer.area = static_cast<long long>(twice / 2);
    layer.polygons = 0;
    for (PointNode* n = layer.rings.head; n; n = n->next) {
        if (n->flags & kVisited) continue;
        if (PointList::GetAreaDouble(n) > 0) ++layer.polygons;
        for (PointNode* v = n; !(v->flags & kVisited); v = v->succ) v->flags |= kVisited;
    }
    layer.rings.ResetProperty(~kVisited);
}

}  // namespace

Result::~Result()
{
    for (LayerDifference& layer : layers) layer.rings.Clear();
}

bool Result::Differs() const
{
    for (const LayerDifference& layer : layers)
        if (layer.polygons > 0) return true;
    return false;
}

std::pair<int, int> CommonGrid(double unitA, double unitB)
{
    auto multiple = [](double ratio) {
        const double k = std::round(ratio);
        return k >= 1 && k < 1e6 && std::fabs(ratio - k) <= 1e-9 * k ? int(k) : 0;
    };
    if (const int k = multiple(unitB / unitA)) return {1, k};
    if (const int k = multiple(unitA / unitB)) return {k, 1};
    char message[160];
    std::snprintf(message, sizeof message, "Database units %g and %g m have no common grid", unitA, unitB);
    throw Error(message, kModule, 0);
}

Result Libraries(Library& a, Library& b, const Options& options)
{
    const auto [ka, kb] = CommonGrid(a.databaseUnit, b.databaseUnit);
    Result result;
    result.unit = ka == 1 ? a.databaseUnit : b.databaseUnit;

    std::vector<std::pair<Cell*, Cell*>> pairs;
    if (!options.cellA.empty()) {
        const std::string nameB = options.cellB.empty() ? options.cellA : options.cellB;
        const int ia = a.CellId(options.cellA), ib = b.CellId(nameB);
        if (ia < 0) throw Error(("Cell not found " + options.cellA).c_str(), kModule, 0);
        if (ib < 0) throw Error(("Cell not found " + nameB).c_str(), kModule, 0);
        pairs.push_back({a.cells[size_t(ia)], b.cells[size_t(ib)]});
    } else {
        for (int r : a.roots) {
            const std::string& name = *a.cells[size_t(r)]->name;
            const int ib = b.CellId(name);
            if (ib < 0)
                result.onlyInA.push_back(name);
            else
                pairs.push_back({a.cells[size_t(r)], b.cells[size_t(ib)]});
        }
        for (int r : b.roots)
            if (a.CellId(*b.cells[size_t(r)]->name) < 0) result.onlyInB.push_back(*b.cells[size_t(r)]->name);
        if (pairs.empty()) throw Error("No top cell of A has a partner of the same name in B", kModule, 0);
    }

    std::set<int> keys;
    for (const LayerDef& d : a.layerDefs) keys.insert(int(d.key));
    for (const LayerDef& d : b.layerDefs) keys.insert(int(d.key));
    if (!options.layers.empty()) {
        std::set<int> chosen;
        for (int key : keys)
            if (options.layers.count(key)) chosen.insert(key);
        keys.swap(chosen);
    }

    LayerList differences;
    const int64_t bytes = RecordBytes(a) + RecordBytes(b);
    for (size_t p = 0; p < pairs.size(); ++p) {
        auto [ca, cb] = pairs[p];
        Rect extent;
        if (ca->bbox.IsValid()) extent.Enclose(Up(ca->bbox, ka));
        if (cb->bbox.IsValid()) extent.Enclose(Up(cb->bbox, kb));
        if (options.area) {
            const Rect limit = Up(*options.area, ka);
            extent = Rect{std::max(extent.x0, limit.x0), std::max(extent.y0, limit.y0), std::min(extent.x1, limit.x1),
                          std::min(extent.y1, limit.y1)};
        }
        if (!extent.IsValid() || extent.Width() == 0 || extent.Height() == 0) continue;
        int64_t side = options.tile > 0 ? options.tile * ka : 0;
        if (side <= 0) {
            // About 4 MB of records per tile, at most 64 tiles along a side.
            const int64_t n = std::clamp<int64_t>(int64_t(std::ceil(std::sqrt(double(bytes) / 4e6))), 1, 64);
            side = std::max<int64_t>(1, CeilDiv(std::max(extent.Width(), extent.Height()), n));
        }
        const int64_t columns = CeilDiv(extent.Width(), side), rows = CeilDiv(extent.Height(), side);
        for (int64_t i = 0; i < columns; ++i) {
            for (int64_t j = 0; j < rows; ++j) {
                const int64_t x = extent.x0 + i * side, y = extent.y0 + j * side;
                const Rect tile{int32_t(x), int32_t(y), int32_t(std::min<int64_t>(x + side, extent.x1)),
                                int32_t(std::min<int64_t>(y + side, extent.y1))};
                CompareTile(a, ca, ka, b, cb, kb, tile, keys, differences);
                if (options.onProgress)
                    options.onProgress((double(p) + double(i * rows + j + 1) / double(columns * rows)) /
                                       double(pairs.size()));
            }
        }
    }

    // Pieces cut at tile borders join again.
    result.layers.reserve(keys.size());  // the rings are not copied
    for (int key : keys) {
        LayerDifference& layer = result.layers.emplace_back();
        layer.key = key;
        if (auto it = differences.find(key); it != differences.end() && it->second.head)
            it->second.Boolean(&layer.rings, kUnion, 0);
        Measure(layer);
    }
    differences.ClearAll();
    return result;
}

}  // namespace Compare
