#include "commands/Compare.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <numeric>
#include <thread>
#include <tuple>

#include "commands/Extract.h"
#include "db/Instance.h"
#include "foundation/Error.h"
#include "foundation/Util.h"
#include "gds/GDSIn.h"
#include "geometry/Boolean.h"
#include "oasis/OASIS.h"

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

// --- Cell contents, for the cells both sides share

// 128 bits: two independent 64-bit hashes of the same words. A false match
// would hide a difference, so one word is not enough.
struct Digest {
    uint64_t h = 0, g = 0;
    bool operator==(const Digest&) const = default;
};

uint64_t Mix(uint64_t x)
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

class Hasher {
public:
    void Word(uint64_t w)
    {
        h = Mix(h ^ w) + 0x9e3779b97f4a7c15ULL;
        g = (g ^ Mix(w + 0x632be59bd9b4e019ULL)) * 0xff51afd7ed558ccdULL;
        g ^= g >> 33;
        ++count;
    }
    void Bytes(const char* p, size_t n)
    {
        for (; n >= 8; p += 8, n -= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            Word(w);
        }
        if (n) {
            uint64_t w = 0;
            std::memcpy(&w, p, n);
            Word(w ^ (uint64_t(n) << 56));
        }
    }
    Digest Done() const { return {Mix(h ^ count), Mix(g + count)}; }

private:
    uint64_t h = 0x243f6a8885a308d3ULL, g = 0x13198a2e03707344ULL, count = 0;
};

// Where a cell is placed in the top cell: base moved by i * u + j * v for
// 0 <= i < nu, 0 <= j < nv (an array's elements, its steps turned into the
// top cell's frame).
struct Placement {
    Trans base;
    int64_t ux = 0, uy = 0, vx = 0, vy = 0;
    int nu = 1, nv = 1;

    int64_t Count() const { return int64_t(nu) * nv; }
    Trans Element(int i, int j) const
    {
        Trans t = base;
        t.x = SaturateToInt32(base.x + i * ux + j * vx);
        t.y = SaturateToInt32(base.y + i * uy + j * vy);
        return t;
    }
    Rect Box(const Rect& cellBox) const
    {
        Rect box = cellBox, last = cellBox;
        base.Apply(box);
        Element(nu - 1, nv - 1).Apply(last);
        box.Enclose(last.x0, last.y0);
        box.Enclose(last.x1, last.y1);
        return box;
    }
};

// The vector d of the child's frame in the parent's frame (no magnification).
std::pair<int64_t, int64_t> Turned(const Trans& t, int32_t dx, int32_t dy)
{
    const Trans turn(0, 0, 1.0f, t.orient);
    int x = dx, y = dy;
    turn.Apply(x, y);
    return {x, y};
}

// The placements of an instance under a placement of its cell, appended to
// out; false when that needs more than limit placements.
bool Compose(const Placement& outer, const ARef& instance, int64_t limit, std::vector<Placement>& out)
{
    const Trans inner = instance;
    if (!instance.IsArray()) {
        Placement p = outer;
        p.base = inner;
        p.base.Compose(outer.base);
        out.push_back(p);
        return true;
    }
    const int64_t elements = int64_t(instance.columns) * instance.rows;
    // Arrays under arrays, and magnified arrays, are laid out element by
    // element: their steps then round as a flattening rounds them.
    const bool exact = outer.base.MagIsOne() && instance.MagIsOne();
    if (outer.Count() * (exact ? 1 : elements) > limit) return false;
    for (int i = 0; i < outer.nu; ++i) {
        for (int j = 0; j < outer.nv; ++j) {
            const Trans at = outer.Element(i, j);
            if (exact) {
                Placement p;
                p.base = inner;
                p.base.Compose(at);
                const bool odd = (instance.orient & 1) != 0;
                std::tie(p.ux, p.uy) = Turned(at, odd ? 0 : instance.xStep, odd ? instance.yStep : 0);
                std::tie(p.vx, p.vy) = Turned(at, odd ? instance.xStep : 0, odd ? 0 : instance.yStep);
                p.nu = instance.columns;
                p.nv = instance.rows;
                out.push_back(p);
                continue;
            }
            for (int c = 0; c < instance.columns; ++c) {
                for (int r = 0; r < instance.rows; ++r) {
                    Placement p;
                    p.base = instance.Element(c, r);
                    p.base.Compose(at);
                    out.push_back(p);
                }
            }
        }
    }
    return true;
}

// One side: its library, its factor onto the comparison grid, and what the
// comparison learnt of its cells.
struct Side {
    Library* lib;
    int k = 1;
    std::vector<Digest> digest, own;  // of the cell with its children; of its own shapes
    std::vector<char> state;          // 0 not seen, 1 on the walk's path, 2 known
    std::vector<std::vector<ARef>> placements;
    std::vector<double> ownBytes, flatBytes;

    Side(Library& library, int factor) : lib(&library), k(factor)
    {
        const size_t n = library.cells.size();
        digest.resize(n);
        own.resize(n);
        state.resize(n);
        placements.resize(n);
        ownBytes.resize(n);
        flatBytes.resize(n);
    }

    // What a cell holds itself: its stored shapes and texts, as stored; a
    // cell changed in memory matches nothing.
    Digest OwnDigest(int id)
    {
        Cell* cell = lib->cells[size_t(id)];
        Hasher hasher;
        if (!cell->bbox.IsValid()) return hasher.Done();
        if (cell->flags & Cell::kModified) {
            hasher.Word(reinterpret_cast<uintptr_t>(cell));
            hasher.Word(reinterpret_cast<uintptr_t>(lib));
            return hasher.Done();
        }
        const int32_t end = cell->instanceOffset >= 0 ? cell->instanceOffset : cell->endOffset;
        if (cell->dataFile <= 0 || end <= cell->dataOffset) return hasher.Done();
        lib->OpenCell(cell);
        std::vector<char> buffer(static_cast<size_t>(BIO::kBufferSize));
        for (int64_t left = end - cell->dataOffset; left > 0;) {
            const int n = int(std::min<int64_t>(left, BIO::kBufferSize));
            if (lib->data.Read(buffer.data(), n) != n) throw Error("Insufficient Cell Data", "LIBIN", 0);
            hasher.Bytes(buffer.data(), size_t(n));
            left -= n;
        }
        ownBytes[size_t(id)] = double(end - cell->dataOffset);
        return hasher.Done();
    }

    void ReadPlacements(int id)
    {
        Cell* cell = lib->cells[size_t(id)];
        if (!cell->bbox.IsValid()) return;  // empty, or never defined
        auto& out = placements[size_t(id)];
        const auto it = cell->layers.find(kInstanceLayerKey);
        if (it != cell->layers.end()) {
            // Loaded instances are the cell's current ones.
            for (DSTNode* n = it->second.tree.Begin(); n; n = n->Next()) {
                const auto* instance = n->IsData() ? static_cast<const SRef*>(n->payload) : nullptr;
                if (!instance || size_t(instance->ChildId()) >= lib->cells.size()) continue;
                const Cell* child = lib->cells[size_t(instance->ChildId())];
                if (child && child->bbox.IsValid()) out.push_back(ARef::Of(*instance));
            }
        } else if (!(cell->flags & Cell::kModified)) {
            lib->ReadPlacements(cell, out);
        }
    }

    // Digests of the cell and every cell below it, children first.
    void Learn(int top)
    {
        std::vector<std::pair<int, bool>> stack{{top, false}};
        while (!stack.empty()) {
            auto& [id, expanded] = stack.back();
            const size_t i = size_t(id);
            if (state[i] == 2) {
                stack.pop_back();
                continue;
            }
            if (!expanded) {
                expanded = true;
                state[i] = 1;
                ReadPlacements(id);
                const size_t size = stack.size();
                for (const ARef& p : placements[i]) {
                    const size_t child = size_t(p.ChildId());
                    if (state[child] == 1) lib->cells[child]->RefuseRecursion();
                    if (state[child] == 0) stack.push_back({int(child), false});
                }
                if (stack.size() > size) continue;
            }
            Hasher hasher;
            own[i] = OwnDigest(int(i));
            hasher.Word(own[i].h);
            hasher.Word(own[i].g);
            // Instances in any order: a sum of their digests.
            uint64_t sumH = 0, sumG = 0;
            double bytes = ownBytes[i];
            for (const ARef& p : placements[i]) {
                const size_t child = size_t(p.ChildId());
                Hasher one;
                one.Word(digest[child].h);
                one.Word(digest[child].g);
                one.Word(uint64_t(uint32_t(p.x)) << 32 | uint32_t(p.y));
                uint32_t mag;
                std::memcpy(&mag, &p.mag, sizeof mag);
                one.Word(uint64_t(mag) << 8 | p.orient);
                one.Word(uint64_t(uint16_t(p.columns)) << 16 | uint16_t(p.rows));
                one.Word(uint64_t(uint32_t(p.xStep)) << 32 | uint32_t(p.yStep));
                const Digest d = one.Done();
                sumH += d.h;
                sumG += Mix(d.g);
                bytes += double(p.columns) * p.rows * flatBytes[child];
            }
            hasher.Word(sumH);
            hasher.Word(sumG);
            hasher.Word(placements[i].size());
            digest[i] = hasher.Done();
            flatBytes[i] = bytes;
            state[i] = 2;
            stack.pop_back();
        }
    }
};

// What must be flattened of one side: a cell's own shapes (levels 0) or the
// cell with everything below it, at a placement.
struct Piece {
    int cell;
    bool own;
    Placement at;
    Rect box;  // comparison grid
};

struct Pieces {
    std::vector<Piece> a, b;
    // Placed on both sides with equal contents: the region they cover is in
    // both layouts and takes every difference under it away.
    std::vector<Piece> shared;
};

void Add(std::vector<Piece>& to, const Side& side, int cell, bool own, const Placement& at)
{
    const Rect box = at.Box(side.lib->cells[size_t(cell)]->bbox);
    to.push_back({cell, own, at, Up(box, side.k)});
}

// Walks the two top cells together: equal cells under equal placements
// cancel; pairs of cells at the same placement are compared by their own
// shapes and their children in turn; everything else is flattened whole.
Pieces Cancel(Side& sa, int ta, Side& sb, int tb, bool share)
{
    Pieces pieces;
    const Placement top;
    if (sa.k != 1 || sb.k != 1 || !share) {
        // Placements on different grids cannot be matched.
        Add(pieces.a, sa, ta, false, top);
        Add(pieces.b, sb, tb, false, top);
        return pieces;
    }
    sa.Learn(ta);
    sb.Learn(tb);
    // Beyond this many placements of one pair, the pair is flattened whole.
    constexpr int64_t kLimit = 4096;
    struct Pair {
        int a, b;
        Placement at;
    };
    std::vector<Pair> stack{{ta, tb, top}};
    auto key = [](const ARef& p) {
        uint32_t mag;
        std::memcpy(&mag, &p.mag, sizeof mag);
        return std::make_tuple(p.x, p.y, p.orient, mag, p.IsArray(), p.columns, p.rows, p.xStep, p.yStep);
    };
    while (!stack.empty()) {
        const Pair pair = stack.back();
        stack.pop_back();
        if (sa.digest[size_t(pair.a)] == sb.digest[size_t(pair.b)]) {
            Add(pieces.shared, sa, pair.a, false, pair.at);
            continue;
        }
        const auto& pa = sa.placements[size_t(pair.a)];
        const auto& pb = sb.placements[size_t(pair.b)];
        std::vector<size_t> order(pb.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t x, size_t y) { return key(pb[x]) < key(pb[y]); });
        std::vector<bool> used(pb.size());
        Pieces found;
        std::vector<Pair> deeper;
        std::vector<Placement> composed;
        bool whole = false;
        for (const ARef& p : pa) {
            const auto range = std::equal_range(order.begin(), order.end(), size_t(-1), [&](size_t x, size_t y) {
                return (x == size_t(-1) ? key(p) : key(pb[x])) < (y == size_t(-1) ? key(p) : key(pb[y]));
            });
            const Digest& wanted = sa.digest[size_t(p.ChildId())];
            size_t partner = size_t(-1);
            for (auto it = range.first; it != range.second && partner == size_t(-1); ++it)
                if (!used[*it] && sb.digest[size_t(pb[*it].ChildId())] == wanted) partner = *it;
            const bool equal = partner != size_t(-1);
            for (auto it = range.first; it != range.second && partner == size_t(-1); ++it)
                if (!used[*it]) partner = *it;
            composed.clear();
            if (!Compose(pair.at, p, kLimit, composed)) {
                whole = true;
                break;
            }
            if (partner != size_t(-1)) used[partner] = true;
            for (const Placement& at : composed) {
                if (equal)
                    Add(found.shared, sa, p.ChildId(), false, at);
                else if (partner != size_t(-1))
                    deeper.push_back({p.ChildId(), pb[partner].ChildId(), at});
                else
                    Add(found.a, sa, p.ChildId(), false, at);
            }
        }
        for (size_t i = 0; i < pb.size() && !whole; ++i) {
            if (used[i]) continue;
            composed.clear();
            if (!Compose(pair.at, pb[i], kLimit, composed)) {
                whole = true;
                break;
            }
            for (const Placement& at : composed) Add(found.b, sb, pb[i].ChildId(), false, at);
        }
        if (whole) {
            Add(pieces.a, sa, pair.a, false, pair.at);
            Add(pieces.b, sb, pair.b, false, pair.at);
            continue;
        }
        // Cells that differ only below keep their own shapes in common;
        // cells without shapes of their own give nothing to flatten.
        if (sa.own[size_t(pair.a)] == sb.own[size_t(pair.b)]) {
            if (sa.ownBytes[size_t(pair.a)] > 0) Add(pieces.shared, sa, pair.a, true, pair.at);
        } else {
            if (sa.ownBytes[size_t(pair.a)] > 0) Add(pieces.a, sa, pair.a, true, pair.at);
            if (sb.ownBytes[size_t(pair.b)] > 0) Add(pieces.b, sb, pair.b, true, pair.at);
        }
        pieces.a.insert(pieces.a.end(), found.a.begin(), found.a.end());
        pieces.b.insert(pieces.b.end(), found.b.begin(), found.b.end());
        pieces.shared.insert(pieces.shared.end(), found.shared.begin(), found.shared.end());
        stack.insert(stack.end(), deeper.begin(), deeper.end());
    }
    return pieces;
}

// Boxes by where they lie: a grid of buckets over them, about as many
// buckets as boxes (at most limit along a side).
class BoxGrid {
public:
    BoxGrid(const std::vector<Rect>& list, int64_t limit) : boxes(list)
    {
        for (const Rect& box : boxes)
            if (box.IsValid()) extent.Enclose(box);
        if (!extent.IsValid()) return;
        const int64_t n = std::clamp<int64_t>(int64_t(std::sqrt(double(boxes.size()))), 1, limit);
        width = std::max<int64_t>(1, CeilDiv(int64_t(extent.x1) - extent.x0 + 1, n));
        height = std::max<int64_t>(1, CeilDiv(int64_t(extent.y1) - extent.y0 + 1, n));
        columns = int(CeilDiv(int64_t(extent.x1) - extent.x0 + 1, width));
        rows = int(CeilDiv(int64_t(extent.y1) - extent.y0 + 1, height));
        buckets.resize(size_t(columns) * size_t(rows));
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (!boxes[i].IsValid()) continue;
            int c0, c1, r0, r1;
            Range(boxes[i], c0, c1, r0, r1);
            for (int c = c0; c <= c1; ++c)
                for (int r = r0; r <= r1; ++r) buckets[size_t(c) * size_t(rows) + size_t(r)].push_back(int(i));
        }
    }

    // The boxes that meet the window (touching counts), ascending.
    std::vector<int> Meeting(const Rect& window) const
    {
        std::vector<int> found;
        if (buckets.empty() || window.x0 > extent.x1 || window.x1 < extent.x0 || window.y0 > extent.y1 ||
            window.y1 < extent.y0)
            return found;
        int c0, c1, r0, r1;
        Range(window, c0, c1, r0, r1);
        for (int c = c0; c <= c1; ++c) {
            for (int r = r0; r <= r1; ++r) {
                for (int i : buckets[size_t(c) * size_t(rows) + size_t(r)]) {
                    const Rect& box = boxes[size_t(i)];
                    if (box.x0 <= window.x1 && box.x1 >= window.x0 && box.y0 <= window.y1 && box.y1 >= window.y0)
                        found.push_back(i);
                }
            }
        }
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return found;
    }

private:
    std::vector<Rect> boxes;
    Rect extent;
    int64_t width = 1, height = 1;
    int columns = 0, rows = 0;
    std::vector<std::vector<int>> buckets;

    void Range(const Rect& box, int& c0, int& c1, int& r0, int& r1) const
    {
        auto clamp = [](int64_t v, int n) { return int(std::clamp<int64_t>(v, 0, n - 1)); };
        c0 = clamp(FloorDiv(int64_t(box.x0) - extent.x0, width), columns);
        c1 = clamp(FloorDiv(int64_t(box.x1) - extent.x0, width), columns);
        r0 = clamp(FloorDiv(int64_t(box.y0) - extent.y0, height), rows);
        r1 = clamp(FloorDiv(int64_t(box.y1) - extent.y0, height), rows);
    }
};

std::vector<Rect> BoxesOf(const std::vector<Piece>& pieces)
{
    std::vector<Rect> boxes;
    boxes.reserve(pieces.size());
    for (const Piece& piece : pieces) boxes.push_back(piece.box);
    return boxes;
}

// The elements k of 0..n-1 whose interval [lo, hi] + k * step meets [alo, ahi].
bool StepRange(int64_t lo, int64_t hi, int64_t step, int n, int64_t alo, int64_t ahi, int& k0, int& k1)
{
    int64_t first = 0, last = n - 1;
    if (step > 0) {
        first = std::max(first, CeilDiv(alo - hi, step));
        last = std::min(last, FloorDiv(ahi - lo, step));
    } else if (step < 0) {
        first = std::max(first, CeilDiv(lo - ahi, -step));
        last = std::min(last, FloorDiv(hi - alo, -step));
    } else if (lo > ahi || hi < alo) {
        return false;
    }
    if (first > last) return false;
    k0 = int(first);
    k1 = int(last);
    return true;
}

// The pieces' shapes over the window (comparison grid), per layer: shapes
// with axis-parallel edges clipped to it, the others whole.
void FlattenPieces(Library& lib, int k, const std::vector<Piece>& pieces, const std::vector<int>& which,
                   const Rect& window, const std::set<int>& keys, LayerList& out)
{
    const Rect area = Down(window, k);
    for (int index : which) {
        const Piece& piece = pieces[size_t(index)];
        if (!piece.box.Overlaps(window) && !(window.Contains(piece.box))) continue;
        Cell* cell = lib.cells[size_t(piece.cell)];
        if (!cell->bbox.IsValid()) continue;  // never defined: nothing stored
        const Placement& at = piece.at;
        Rect first = cell->bbox;
        at.base.Apply(first);
        int i0 = 0, i1 = at.nu - 1, j0 = 0, j1 = at.nv - 1;
        // Steps run along the axes: each axis limits one index.
        auto limit = [&](int64_t lo, int64_t hi, int64_t u, int64_t v, int64_t alo, int64_t ahi) {
            if (u != 0 && v == 0) return StepRange(lo, hi, u, at.nu, alo, ahi, i0, i1);
            if (v != 0 && u == 0) return StepRange(lo, hi, v, at.nv, alo, ahi, j0, j1);
            return u != 0 || (lo <= ahi && hi >= alo);
        };
        if (!limit(first.x0, first.x1, at.ux, at.vx, area.x0, area.x1) ||
            !limit(first.y0, first.y1, at.uy, at.vy, area.y0, area.y1))
            continue;
        for (int i = i0; i <= i1; ++i) {
            for (int j = j0; j <= j1; ++j) {
                const Trans e = at.Element(i, j);
                Rect box = cell->bbox;
                e.Apply(box);
                if (box.x0 > area.x1 || box.x1 < area.x0 || box.y0 > area.y1 || box.y1 < area.y0) continue;
                lib.Flatten(cell, e.Unplaced(area), e, keys, out, 1 | Layer::kWholeAnyAngle, piece.own ? 0 : SIZE_MAX);
            }
        }
    }
    if (k != 1)
        for (auto& [key, rings] : out) Scale(rings, k);
}

// The region the rings wind around (non-zero), as the statistics take it.
void Region(PointList& rings, PointList& out)
{
    if (rings.head) rings.Boolean(&out, kNonZero, 0);
}

// a op b (b as operand B), appended to out; a and b stay.
void Combine(PointList& a, PointList& b, int type, PointList& out)
{
    if (!a.head) return;
    PointList work, operand;
    a.Copy(work);
    b.Copy(operand);
    operand.SetProperty(kOperandB);
    work.Append(operand);
    work.Boolean(&out, type, 0);
    work.Clear();
}

void Replace(PointList& list, PointList& by)
{
    list.Clear();
    list.Append(by);
}

Rect Grown(const Rect& r, int32_t d)
{
    return Rect{SaturateToInt32(int64_t(r.x0) - d), SaturateToInt32(int64_t(r.y0) - d),
                SaturateToInt32(int64_t(r.x1) + d), SaturateToInt32(int64_t(r.y1) + d)};
}

// Inputs are taken a little beyond the window, so that the window's own
// polygons never meet the vertices clipping puts on the border.
constexpr int32_t kMargin = 2;

// Stored bytes flattened per side and tile, when the tile size is chosen.
constexpr double kTileBytes = 640;

// One polygon of a boolean result: its outer ring and its holes.
struct Polygon {
    PointNode* outer = nullptr;
    std::vector<PointNode*> holes;
    Rect box;
    bool slanted = false;
};

std::vector<Polygon> Polygons(PointList& rings)
{
    struct Ring {
        PointNode* start;
        Rect box;
        double area;
        bool slanted;
    };
    std::vector<Ring> outers, holes;
    rings.ForEachRing([&](PointNode* n) {
        Ring ring{n, Rect(), 0, false};
        const PointNode* v = n;
        do {
            ring.box.Enclose(v->x, v->y);
            if (v->x != v->succ->x && v->y != v->succ->y) ring.slanted = true;
            v = v->succ;
        } while (v != n);
        ring.area = PointList::GetAreaDouble(n);
        if (ring.area > 0) outers.push_back(ring);
        if (ring.area < 0) holes.push_back(ring);
    });
    rings.ResetProperty(~kVisited);
    std::vector<Polygon> polygons(outers.size());
    for (size_t i = 0; i < outers.size(); ++i)
        polygons[i] = Polygon{outers[i].start, {}, outers[i].box, outers[i].slanted};
    // A hole belongs to the smallest outer ring around one of its vertices.
    auto around = [](const PointNode* ring, int64_t x, int64_t y) {
        int winding = 0;
        const PointNode* v = ring;
        do {
            const PointNode* w = v->succ;
            const int64_t cross = (int64_t(w->x) - v->x) * (y - v->y) - (x - v->x) * (int64_t(w->y) - v->y);
            if (v->y <= y) {
                if (w->y > y && cross > 0) ++winding;
            } else if (w->y <= y && cross < 0) {
                --winding;
            }
            v = w;
        } while (v != ring);
        return winding != 0;
    };
    if (holes.empty()) return polygons;
    // Outer rings by where they lie, so that each hole looks at those around
    // it only.
    std::vector<Rect> boxes;
    boxes.reserve(outers.size());
    for (const Ring& outer : outers) boxes.push_back(outer.box);
    const BoxGrid grid(boxes, 512);
    for (const Ring& hole : holes) {
        size_t best = size_t(-1);
        const int32_t hx = hole.start->x, hy = hole.start->y;  // packed fields
        for (int i : grid.Meeting(Rect{hx, hy, hx, hy})) {
            if (!outers[size_t(i)].box.Contains(hole.box)) continue;
            if (best != size_t(-1) && outers[size_t(i)].area >= outers[best].area) continue;
            if (around(outers[size_t(i)].start, hx, hy)) best = size_t(i);
        }
        if (best == size_t(-1)) continue;
        polygons[best].holes.push_back(hole.start);
        polygons[best].slanted = polygons[best].slanted || hole.slanted;
    }
    return polygons;
}

void CopyPolygon(const PointList& from, const Polygon& polygon, PointList& to)
{
    from.Copy(to, polygon.outer);
    for (PointNode* hole : polygon.holes) from.Copy(to, hole);
}

// What the tiles found, per layer key.
struct Found {
    // Polygons wholly inside one tile: final.
    LayerList owned;
    // Axis-parallel polygons cut at the tile borders: joined at the end.
    LayerList cut;
    // Slanted polygons reaching a tile border: computed again whole.
    std::map<int, std::vector<Rect>> slanted;

    void Clear()
    {
        owned.ClearAll();
        cut.ClearAll();
    }
};

// Polygons (an outer ring and its holes) cut at tile borders, kept at 8
// bytes a vertex until they are joined: they wait for every tile, and there
// are many of them when tiles are small.
class PolygonStore {
public:
    // Takes the rings' polygons; the list is left empty.
    void Take(PointList& rings)
    {
        for (const Polygon& polygon : Polygons(rings)) {
            entries.push_back({polygon.box.x0, ends.size(), 1 + polygon.holes.size()});
            Keep(polygon.outer);
            for (const PointNode* hole : polygon.holes) Keep(hole);
        }
        rings.Clear();
    }

    // Joins the polygons, a strip at a time from left to right, and hands
    // on each joined polygon once nothing that comes later can touch it:
    // what is in memory is one strip and what reaches past it.
    void Join(size_t stripVertices, const std::function<void(PointList&)>& emit)
    {
        std::vector<size_t> order(entries.size());
        std::iota(order.begin(), order.end(), size_t(0));
        std::stable_sort(order.begin(), order.end(), [&](size_t i, size_t j) { return entries[i].x0 < entries[j].x0; });
        PointList carried;
        for (size_t i = 0; i < order.size();) {
            PointList work;
            size_t loaded = 0;
            int32_t last = 0;
            do {
                const Entry& entry = entries[order[i++]];
                for (size_t r = entry.firstRing; r < entry.firstRing + entry.rings; ++r) {
                    const size_t begin = r == 0 ? 0 : ends[r - 1];
                    work.AddRing(std::vector<Point>(points.begin() + long(begin), points.begin() + long(ends[r])));
                    loaded += ends[r] - begin;
                }
                last = entry.x0;
            } while (i < order.size() && (loaded < stripVertices || entries[order[i]].x0 == last));
            const int64_t next = i < order.size() ? entries[order[i]].x0 : INT64_MAX;
            work.Append(carried);
            PointList joined, done;
            try {
                work.Boolean(&joined, kUnion, 0);
            } catch (...) {
                work.Clear();
                joined.Clear();
                throw;
            }
            work.Clear();
            for (const Polygon& polygon : Polygons(joined))
                CopyPolygon(joined, polygon, polygon.box.x1 < next ? done : carried);
            joined.Clear();
            if (done.head) emit(done);
            done.Clear();
        }
        *this = PolygonStore();
    }

private:
    struct Entry {
        int32_t x0;
        size_t firstRing, rings;
    };
    std::vector<Entry> entries;
    std::vector<Point> points;
    std::vector<size_t> ends;  // of each ring in points

    void Keep(const PointNode* ring)
    {
        PointList::AppendRing(ring, points);
        ends.push_back(points.size());
    }
};

// What the tiles left to do once they are all done, per layer key: the
// polygons cut at their borders, and the slanted ones reaching them.
struct Pending {
    std::map<int, PolygonStore> cut;
    std::map<int, std::vector<Rect>> slanted;
};

// The pieces of a pair of top cells, indexed, with the tiles over them.
struct Plan {
    const Pieces& pieces;
    BoxGrid a, b, shared;  // of the pieces
    Rect extent;
    int64_t side = 1;  // of a tile
    std::vector<Rect> tiles;

    explicit Plan(const Pieces& p)
        : pieces(p), a(BoxesOf(p.a), 256), b(BoxesOf(p.b), 256), shared(BoxesOf(p.shared), 256)
    {
    }

    // The tile's box of the tile holding a point.
    Rect TileAt(int32_t px, int32_t py) const
    {
        const int64_t x = extent.x0 + FloorDiv(int64_t(px) - extent.x0, side) * side;
        const int64_t y = extent.y0 + FloorDiv(int64_t(py) - extent.y0, side) * side;
        return Rect{int32_t(x), int32_t(y), int32_t(std::min<int64_t>(x + side, extent.x1)),
                    int32_t(std::min<int64_t>(y + side, extent.y1))};
    }
};

Rect Shrunk(const Rect& r)
{
    return Rect{r.x0 + 1, r.y0 + 1, r.x1 - 1, r.y1 - 1};
}

class Comparer {
public:
    Comparer(Library& a, int factorA, Library& b, int factorB, const Plan& p, const std::set<int>& k,
             const std::set<int>& keep = {})
        : la(a), lb(b), ka(factorA), kb(factorB), plan(p), keys(k), keepA(keep)
    {
    }

    // (A xor B) per layer over the window (without its margin).
    void Xor(const Rect& window, const std::set<int>& layers, LayerList& out)
    {
        LayerList fa, fb;
        const Rect wide = Grown(window, kMargin);
        FlattenPieces(la, ka, plan.pieces.a, plan.a.Meeting(wide), wide, layers, fa);
        FlattenPieces(lb, kb, plan.pieces.b, plan.b.Meeting(wide), wide, layers, fb);
        // One sweep over both sides' rings as they stand in the files.
        for (auto& [key, rings] : fb) {
            rings.SetProperty(kOperandB);
            fa[key].Append(rings);
        }
        fb.ClearAll();
        for (auto& [key, rings] : fa) {
            PointList d;
            if (rings.head) rings.Boolean(&d, kXorNonZero, 0);
            rings.Clear();
            if (d.head) out[key].Append(d);
        }
        fa.ClearAll();
    }

    // Takes away what both sides share from the rings of the key, polygon by
    // polygon: shared cells are read only around the differences.
    void TakeShared(int key, PointList& rings)
    {
        if (!rings.head || plan.pieces.shared.empty()) return;
        const std::vector<Polygon> polygons = Polygons(rings);
        if (std::none_of(polygons.begin(), polygons.end(), [&](const Polygon& polygon) {
                return !plan.shared.Meeting(Grown(polygon.box, kMargin)).empty();
            }))
            return;
        PointList kept;
        for (const Polygon& polygon : polygons) {
            const Rect window = Grown(polygon.box, kMargin);
            const std::vector<int> shared = plan.shared.Meeting(window);
            LayerList fs;
            if (!shared.empty()) FlattenPieces(la, ka, plan.pieces.shared, shared, window, {key}, fs);
            PointList one;
            CopyPolygon(rings, polygon, one);
            if (auto it = fs.find(key); it != fs.end() && it->second.head) {
                PointList rs, rest;
                Region(it->second, rs);
                Combine(one, rs, kSubtraction, rest);
                rs.Clear();
                Replace(one, rest);
            }
            fs.ClearAll();
            kept.Append(one);
        }
        Replace(rings, kept);
    }

    void CompareTile(const Rect& tile, Found& found)
    {
        LayerList d;
        Xor(tile, keys, d);
        const Rect interior = Shrunk(tile);
        PointList box;
        box.Insert(tile, 0);
        for (auto& [key, rings] : d) {
            PointList owned, border;
            for (const Polygon& polygon : Polygons(rings)) {
                if (interior.Contains(polygon.box))
                    CopyPolygon(rings, polygon, owned);
                else if (!polygon.slanted)
                    CopyPolygon(rings, polygon, border);
                else
                    found.slanted[key].push_back(polygon.box);
            }
            PointList cut;
            Combine(border, box, kIntersection, cut);
            border.Clear();
            TakeShared(key, owned);
            TakeShared(key, cut);
            if (owned.head) found.owned[key].Append(owned);
            if (cut.head) found.cut[key].Append(cut);
        }
        box.Clear();
        d.ClearAll();
    }

    // The slanted polygons that reach tile borders, each computed over a
    // window that holds it whole; added to the cut pieces, as they join the
    // axis-parallel parts cut there.
    void Slanted(Pending& pending)
    {
        for (auto& [key, boxes] : pending.slanted) {
            for (const Rect& cluster : Clusters(boxes)) {
                PointList accepted;
                Rect window = cluster;
                for (bool again = true; again;) {
                    again = false;
                    accepted.Clear();
                    LayerList d;
                    Xor(window, {key}, d);
                    PointList& rings = d[key];
                    const Rect inner = Shrunk(window);
                    Rect grown = window;
                    PointList clipped;
                    for (const Polygon& polygon : Polygons(rings)) {
                        // Polygons of one tile were final there. Any other
                        // is taken, axis-parallel ones too: in a tile, one
                        // may have joined a slanted polygon that only the
                        // tile's clipping made. What the cut pieces hold as
                        // well, and polygons two windows find, join again.
                        if (Shrunk(plan.TileAt(polygon.box.x0, polygon.box.y0)).Contains(polygon.box)) continue;
                        if (inner.Contains(polygon.box)) {
                            CopyPolygon(rings, polygon, accepted);
                            continue;
                        }
                        const Rect wanted = Limited(Grown(polygon.box, 1));
                        if (window.Contains(wanted)) {
                            // At the edge of the compared area: cut there.
                            CopyPolygon(rings, polygon, clipped);
                        } else {
                            grown.Enclose(wanted);
                        }
                    }
                    d.ClearAll();
                    if (grown.x0 != window.x0 || grown.y0 != window.y0 || grown.x1 != window.x1 ||
                        grown.y1 != window.y1) {
                        clipped.Clear();
                        window = grown;
                        again = true;
                        continue;
                    }
                    if (clipped.head) {
                        PointList box, inside;
                        box.Insert(plan.extent, 0);
                        Combine(clipped, box, kIntersection, inside);
                        box.Clear();
                        clipped.Clear();
                        accepted.Append(inside);
                    }
                    TakeShared(key, accepted);
                }
                if (accepted.head) pending.cut[key].Take(accepted);
                Release(window);
            }
        }
    }

    // Cells read for one window are kept for the next, which mostly needs
    // them again (a top cell's routing, the leaf cells under every tile):
    // reading and indexing them anew for each tile cost as much as the
    // booleans. Past a budget the others go, and are read again when
    // needed; the cells placed in the window stay, as the next window lies
    // beside it.
    void Release(const Rect& window)
    {
        if (LoadedBytes(la) + LoadedBytes(lb) <= kLoadedBudget) return;
        std::set<int> keptA = keepA, keptB;
        const Rect wide = Grown(window, kMargin);
        for (int i : plan.a.Meeting(wide)) keptA.insert(plan.pieces.a[size_t(i)].cell);
        for (int i : plan.shared.Meeting(wide)) keptA.insert(plan.pieces.shared[size_t(i)].cell);
        for (int i : plan.b.Meeting(wide)) keptB.insert(plan.pieces.b[size_t(i)].cell);
        la.ClearMemory(keptA);
        lb.ClearMemory(keptB);
    }

    void ReleaseAll()
    {
        la.ClearMemory(keepA);
        lb.ClearMemory({});
    }

private:
    // Stored bytes of loaded cells; loaded and indexed, they take some 25
    // times that. (The 100 MB layout against an unrelated one: 240 s and
    // 496 MB; 16 MB with every other cell released at once 171 s and
    // 847 MB; against its ECO 2.9 s and 125 MB.)
    static constexpr double kLoadedBudget = 2e6;

    static double LoadedBytes(const Library& lib)
    {
        double bytes = 0;
        for (const Cell* cell : lib.cells)
            if (cell && cell->dataOffset >= 0 && Library::Loaded(cell)) bytes += cell->endOffset - cell->dataOffset;
        return bytes;
    }

    Library& la;
    Library& lb;
    int ka, kb;
    const Plan& plan;
    const std::set<int>& keys;
    std::set<int> keepA;

    Rect Limited(const Rect& r) const
    {
        const Rect& e = plan.extent;
        return Rect{std::max(r.x0, e.x0), std::max(r.y0, e.y0), std::min(r.x1, e.x1), std::min(r.y1, e.y1)};
    }

    // Boxes that touch, joined; each cluster's box.
    static std::vector<Rect> Clusters(std::vector<Rect> boxes)
    {
        for (bool merged = true; merged;) {
            merged = false;
            std::sort(boxes.begin(), boxes.end(), [](const Rect& x, const Rect& y) { return x.x0 < y.x0; });
            std::vector<Rect> joined;
            for (const Rect& box : boxes) {
                bool taken = false;
                for (Rect& j : joined) {
                    if (box.x0 <= j.x1 && box.x1 >= j.x0 && box.y0 <= j.y1 && box.y1 >= j.y0) {
                        j.Enclose(box);
                        taken = merged = true;
                        break;
                    }
                }
                if (!taken) joined.push_back(box);
            }
            boxes.swap(joined);
        }
        return boxes;
    }
};

// Adds the rings' polygons (rings of positive area; holes run the other
// way) to the layer's, and twice their area to twice: areas of parts are
// summed exactly before they are halved.
void Measure(PointList& rings, LayerDifference& layer, __int128& twice)
{
    twice += rings.TwiceArea();
    rings.ForEachRing([&layer](PointNode* n) {
        if (PointList::GetAreaDouble(n) > 0) ++layer.polygons;
    });
    rings.ResetProperty(~kVisited);
}

// Rings as plain values, to hand from one thread to another: nodes belong
// to the pools of the thread that made them.
using Plain = std::map<int, std::vector<std::vector<Point>>>;

void ToPlain(LayerList& from, Plain& to)
{
    for (auto& [key, rings] : from) {
        auto& plain = to[key];
        rings.ForEachRing([&plain](PointNode* n) { PointList::AppendRing(n, plain.emplace_back()); });
    }
    from.ClearAll();
}

void FromPlain(const Plain& from, LayerList& to)
{
    for (const auto& [key, rings] : from)
        for (const std::vector<Point>& ring : rings) to[key].AddRing(ring);
}

// Whether the stored library is what is in memory: a worker reads its own.
bool Saved(const Library& lib)
{
    if (lib.flags & Library::kUnsavedMarks) return false;
    for (const Cell* cell : lib.cells)
        if (cell && (cell->flags & Cell::kModified)) return false;
    return !lib.path.empty();
}

// The tiles on workers, each with its own reading of both libraries. What
// a tile found is handed to onTile on this thread, in tile order, as soon
// as the tiles before it are done: the same polygons in the same order
// whatever the number of workers, and only unfinished tiles' are held.
void CompareOnWorkers(const Library& a, int ka, const Library& b, int kb, const Plan& plan, const std::set<int>& keys,
                      const std::set<int>& keepA, int threads, const std::function<void(size_t, Found&)>& onTile)
{
    struct Output {
        Plain owned, cut;
        std::map<int, std::vector<Rect>> slanted;
        bool ready = false;
    };
    const std::vector<Rect>& tiles = plan.tiles;
    std::vector<Output> outputs(tiles.size());
    std::atomic<size_t> next{0};
    std::mutex mutex;
    std::condition_variable changed;
    std::exception_ptr failure;
    auto work = [&] {
        try {
            const auto la = Library::Open(a.path);
            const auto lb = Library::Open(b.path);
            Comparer comparer(*la, ka, *lb, kb, plan, keys, keepA);
            for (size_t i; (i = next++) < tiles.size();) {
                Found mine;
                Output output;
                try {
                    comparer.CompareTile(tiles[i], mine);
                    comparer.Release(tiles[i]);
                } catch (...) {
                    mine.Clear();
                    throw;
                }
                ToPlain(mine.owned, output.owned);
                ToPlain(mine.cut, output.cut);
                output.slanted.swap(mine.slanted);
                const std::lock_guard<std::mutex> lock(mutex);
                outputs[i] = std::move(output);
                outputs[i].ready = true;
                changed.notify_one();
            }
        } catch (...) {
            const std::lock_guard<std::mutex> lock(mutex);
            if (!failure) failure = std::current_exception();
            next = tiles.size();
            changed.notify_one();
        }
    };
    std::vector<std::thread> workers;
    for (int w = 0; w < threads; ++w) workers.emplace_back(work);
    try {
        std::unique_lock<std::mutex> lock(mutex);
        for (size_t handed = 0; handed < tiles.size() && !failure;) {
            if (!outputs[handed].ready) {
                changed.wait(lock);
                continue;
            }
            Output output = std::move(outputs[handed]);
            outputs[handed] = Output();
            lock.unlock();
            Found found;
            FromPlain(output.owned, found.owned);
            FromPlain(output.cut, found.cut);
            found.slanted.swap(output.slanted);
            try {
                onTile(handed, found);
            } catch (...) {
                found.Clear();
                throw;
            }
            found.Clear();
            ++handed;
            lock.lock();
        }
    } catch (...) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (!failure) failure = std::current_exception();
            next = tiles.size();
        }
        for (std::thread& worker : workers) worker.join();
        throw;
    }
    for (std::thread& worker : workers) worker.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

std::unique_ptr<Library> ConvertLayout(const std::string& file, const std::string& directory,
                                       const std::function<void(double)>& onProgress)
{
    if (OASIS::IsOasis(file)) return std::unique_ptr<Library>(OASIS::Convert(file, directory, 0, onProgress));
    return std::unique_ptr<Library>(GDSIn::Convert(file, directory, 0, onProgress));
}

Operand::Operand(const std::string& path, const std::function<void(double)>& onProgress)
{
    if (std::filesystem::is_directory(path)) {
        library = Library::Open(path);
        return;
    }
    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/tarvex-xor-XXXXXX";
    if (!mkdtemp(folder.data())) throw Error("Cannot create a temporary directory", kModule, 0);
    temporary = folder;
    try {
        // Opened again as a saved library is: the converter's may hold
        // what only conversion needs.
        ConvertLayout(path, folder + "/lib", onProgress);
        library = Library::Open(folder + "/lib");
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove_all(temporary, ignored);
        throw;
    }
}

Operand::~Operand()
{
    library.reset();  // before its directory goes
    std::error_code ignored;
    if (!temporary.empty()) std::filesystem::remove_all(temporary, ignored);
}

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

    std::vector<std::pair<int, int>> pairs;
    if (!options.cellA.empty()) {
        const std::string nameB = options.cellB.empty() ? options.cellA : options.cellB;
        const int ia = a.CellId(options.cellA), ib = b.CellId(nameB);
        if (ia < 0) throw Error(("Cell not found " + options.cellA).c_str(), kModule, 0);
        if (ib < 0) throw Error(("Cell not found " + nameB).c_str(), kModule, 0);
        pairs.push_back({ia, ib});
    } else {
        for (int r : a.roots) {
            const std::string& name = *a.cells[size_t(r)]->name;
            const int ib = b.CellId(name);
            if (ib < 0)
                result.onlyInA.push_back(name);
            else
                pairs.push_back({r, ib});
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

    result.layers.reserve(keys.size());  // the rings are not copied
    std::map<int, std::pair<LayerDifference*, __int128>> byKey;
    for (int key : keys) {
        byKey[key] = {&result.layers.emplace_back(), 0};
        byKey[key].first->key = key;
    }
    auto emit = [&](int key, PointList& rings) {
        auto& [layer, twice] = byKey.at(key);
        Measure(rings, *layer, twice);
        if (options.onDifference) {
            options.onDifference(key, rings);
            rings.Clear();
        } else {
            layer->rings.Append(rings);
        }
    };
    Side sa(a, ka), sb(b, kb);
    for (size_t p = 0; p < pairs.size(); ++p) {
        const auto [ia, ib] = pairs[p];
        const Pieces pieces = Cancel(sa, ia, sb, ib, options.shareEqualCells);
        Pending pending;
        Plan plan(pieces);
        Rect& extent = plan.extent;
        double bytes = 0, area = 0;
        for (const auto* list : {&pieces.a, &pieces.b}) {
            const Side& side = list == &pieces.a ? sa : sb;
            for (const Piece& piece : *list) {
                if (!piece.box.IsValid()) continue;
                extent.Enclose(piece.box);
                area += double(piece.box.Width()) * double(piece.box.Height());
                const size_t c = size_t(piece.cell);
                bytes += double(piece.at.Count()) * (piece.own ? side.ownBytes[c] : side.flatBytes[c]);
            }
        }
        // Bytes a unit of area, over the area the pieces cover (not the
        // empty space between them), before any window is taken.
        const double covered = std::min(area, double(extent.Width()) * double(extent.Height()));
        if (options.area) {
            const Rect limit = Up(*options.area, ka);
            extent = Rect{std::max(extent.x0, limit.x0), std::max(extent.y0, limit.y0), std::min(extent.x1, limit.x1),
                          std::min(extent.y1, limit.y1)};
        }
        if (!extent.IsValid() || extent.Width() == 0 || extent.Height() == 0) continue;
        int64_t& side = plan.side;
        side = options.tile > 0 ? options.tile * ka : 0;
        if (side <= 0) {
            // About kTileBytes of records flattened per side and tile. The
            // boolean operations walk linked nodes: once a tile's nodes no
            // longer stay in the cache, each costs a memory access, and
            // larger tiles get slower per vertex. (A 10 MB layout against
            // an unrelated one: 61 um tiles 46 s, 30 um 36 s, 12 um 21 s,
            // 5 um 22 s.)
            // Not more than some millions of tiles: each is listed.
            const double least = double(extent.Width()) * double(extent.Height()) / 4e6;
            side = std::max<int64_t>(
                1, int64_t(std::ceil(std::sqrt(std::max(least, covered * 2 * kTileBytes / std::max(bytes, 1.0))))));
        }
        const int64_t columns = CeilDiv(extent.Width(), side), rows = CeilDiv(extent.Height(), side);

        // The tiles some piece reaches, in column order.
        std::set<int64_t> reached;
        for (const auto* list : {&pieces.a, &pieces.b}) {
            for (const Piece& piece : *list) {
                if (!piece.box.IsValid()) continue;
                const Rect box = Grown(piece.box, kMargin);
                const int64_t c0 = std::max<int64_t>(0, FloorDiv(int64_t(box.x0) - extent.x0, side));
                const int64_t c1 = std::min<int64_t>(columns - 1, FloorDiv(int64_t(box.x1) - extent.x0, side));
                const int64_t r0 = std::max<int64_t>(0, FloorDiv(int64_t(box.y0) - extent.y0, side));
                const int64_t r1 = std::min<int64_t>(rows - 1, FloorDiv(int64_t(box.y1) - extent.y0, side));
                for (int64_t c = c0; c <= c1; ++c)
                    for (int64_t r = r0; r <= r1; ++r) reached.insert(c * rows + r);
            }
        }
        for (int64_t t : reached)
            plan.tiles.push_back(
                plan.TileAt(int32_t(extent.x0 + t / rows * side), int32_t(extent.y0 + t % rows * side)));

        result.tiles += int(plan.tiles.size());
        result.tileSide = side;
        // A tile's own polygons are final: counted, and handed on or kept.
        // Pieces cut at tile borders join once all tiles are done.
        auto onTile = [&](size_t done, Found& tile) {
            for (auto& [key, rings] : tile.owned) emit(key, rings);
            for (auto& [key, rings] : tile.cut) pending.cut[key].Take(rings);
            for (auto& [key, boxes] : tile.slanted)
                pending.slanted[key].insert(pending.slanted[key].end(), boxes.begin(), boxes.end());
            if (options.onProgress)
                options.onProgress((double(p) + double(done + 1) / double(plan.tiles.size())) / double(pairs.size()));
        };
        Comparer comparer(a, ka, b, kb, plan, keys, options.keepA);
        const int threads = int(std::min<size_t>(size_t(std::max(1, options.threads)), plan.tiles.size()));
        if (threads > 1 && Saved(a) && Saved(b)) {
            CompareOnWorkers(a, ka, b, kb, plan, keys, options.keepA, threads, onTile);
            result.workers = std::max(result.workers, threads);
        } else {
            for (size_t i = 0; i < plan.tiles.size(); ++i) {
                Found tile;
                try {
                    comparer.CompareTile(plan.tiles[i], tile);
                    comparer.Release(plan.tiles[i]);
                    onTile(i, tile);
                } catch (...) {
                    tile.Clear();
                    throw;
                }
                tile.Clear();
            }
        }
        comparer.Slanted(pending);
        comparer.ReleaseAll();
        // Each pair of top cells apart: top cells overlap, and their
        // differences are counted each.
        for (auto& [key, store] : pending.cut)
            store.Join(options.joinVertices, [&, k = key](PointList& rings) { emit(k, rings); });
    }

    std::set<Digest, bool (*)(const Digest&, const Digest&)> inB(
        [](const Digest& x, const Digest& y) { return std::tie(x.h, x.g) < std::tie(y.h, y.g); });
    for (size_t id = 0; id < sb.state.size(); ++id)
        if (sb.state[id] == 2) inB.insert(sb.digest[id]);
    for (size_t id = 0; id < sa.state.size(); ++id) {
        if (sa.state[id] != 2) continue;
        ++result.cells;
        if (inB.count(sa.digest[id])) ++result.equalCells;
    }
    for (auto& [key, measured] : byKey) measured.first->area = static_cast<long long>(measured.second / 2);

    return result;
}

Result Written(Library& a, Library& b, Options options, const std::string& file)
{
    std::string temporary;
    const int fd = CreateBeside(file, temporary);
    if (fd < 0) throw Error(("Cannot open file " + file + "!").c_str(), kModule, 0);
    close(fd);
    std::optional<Extract::RegionWriter> out;
    try {
        const auto [ka, kb] = CommonGrid(a.databaseUnit, b.databaseUnit);
        out.emplace(ka == 1 ? a : b, "XOR", temporary, file.ends_with(".oas") ? Extract::kOasis : Extract::kGds);
        options.onDifference = [&](int key, PointList& rings) { out->Write(key, rings); };
        Result result = Libraries(a, b, options);
        out->Finish();
        out.reset();
        if (std::rename(temporary.c_str(), file.c_str()) != 0)
            throw Error(("Cannot write file " + file).c_str(), kModule, 0);
        return result;
    } catch (...) {
        out.reset();
        std::remove(temporary.c_str());
        throw;
    }
}

}  // namespace Compare
