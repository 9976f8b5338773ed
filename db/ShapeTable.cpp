#include "db/ShapeTable.h"

#include <algorithm>
#include <cstdint>

#include "foundation/BIO.h"
#include "foundation/Error.h"
#include "geometry/PointList.h"
#include "store/CPgonList.h"
#include "store/DBPolygon.h"

namespace {

uint32_t Hash(const uint32_t* words, size_t length)
{
    uint64_t h = 0x9E3779B97F4A7C15ull ^ length;
    for (size_t k = 0; k < length; ++k) h = (h ^ words[k]) * 0xff51afd7ed558ccdull;
    h ^= h >> 29;
    return uint32_t(h ^ (h >> 32));
}

// The stored encoding of a polygon: header, flag words, values.
void Encode(const DBPolygon& polygon, std::vector<uint32_t>& out)
{
    out.clear();
    out.push_back(polygon.header);
    if (DBPolygon::HasFlagWords(polygon.header)) {
        const auto& words = static_cast<const DBPolygonExt&>(polygon).words;
        out.insert(out.end(), words.begin(), words.end());
    }
    for (int32_t v : polygon.data) out.push_back(uint32_t(v));
}

// Location deltas wrap in 32 bits, so any two locations have a delta.
int32_t Delta(int32_t to, int32_t from) { return int32_t(uint32_t(to) - uint32_t(from)); }

}  // namespace

bool ShapeTable::Storable(const Rect& box)
{
    return int64_t(box.x1) - box.x0 <= INT32_MAX && int64_t(box.y1) - box.y0 <= INT32_MAX;
}

AngleClass ShapeTable::Add(PointList& ring, int key, Placed* placed)
{
    ring.Legalize();
    const Rect box = ring.GetBbox();
    if (!Storable(box)) {
        ring.Clear();
        if (placed) *placed = {-1, 0, box.x0, box.y0, box};
        return kAxisParallel;
    }
    PointNode* origin = PointList::GetLeftBottom(ring.head);
    DBPolygon* polygon = PointList2DBPolygon(ring, origin);
    const int32_t x = origin->x, y = origin->y;
    ring.Clear();
    Encode(*polygon, scratch);
    DBPolygon::Destroy(polygon);
    const uint32_t shape = Store(key, scratch.data(), scratch.size(), x, y);
    if (placed) *placed = {key, shape, x, y, box};
    return AngleClass(scratch[0] >> 30);
}

void ShapeTable::AddBox(const Rect& box, int key, Placed* placed)
{
    if (!Storable(box)) {
        if (placed) *placed = {-1, 0, box.x0, box.y0, box};
        return;
    }
    const uint32_t w = uint32_t(box.x1) - uint32_t(box.x0), h = uint32_t(box.y1) - uint32_t(box.y0);
    const uint32_t square[2] = {DBPolygon::kSquareHeader, w}, rectangle[3] = {DBPolygon::kRectangleHeader, w, h};
    const uint32_t shape = w == h ? Store(key, square, 2, box.x0, box.y0) : Store(key, rectangle, 3, box.x0, box.y0);
    if (placed) *placed = {key, shape, box.x0, box.y0, box};
}

void ShapeTable::AddLocation(const Placed& placed, int32_t x, int32_t y)
{
    layers[placed.key].locations.push_back({placed.shape, x, y});
}

void ShapeTable::Absorb(CPgonList& list, int key)
{
    for (const CPgonNode* n = list.head; n; n = n->next) {
        Encode(*n->polygon, scratch);
        Layer& layer = layers[key];
        const uint32_t shape = layer.Intern(scratch.data(), scratch.size());
        for (const LocNode* l = n->locations.head; l; l = l->next) layer.locations.push_back({shape, l->x, l->y});
    }
    list.DeleteAll();
}

uint32_t ShapeTable::Store(int key, const uint32_t* shape, size_t length, int32_t x, int32_t y)
{
    Layer& layer = layers[key];
    const uint32_t s = layer.Intern(shape, length);
    layer.locations.push_back({s, x, y});
    return s;
}

uint32_t ShapeTable::Layer::Intern(const uint32_t* shape, size_t length)
{
    auto append = [&] {
        // Entries are found by 32-bit offsets.
        if (words.size() + length > UINT32_MAX) throw Error("Cell holds too many shapes", "DB", 0);
        words.insert(words.end(), shape, shape + length);
        start.push_back(uint32_t(words.size()));
        return Count() - 1;
    };
    // Short shapes (rectangles, small triangles) cost no more than a table
    // entry: repeats are stored again and merged when the layer is sorted,
    // which saves a cache miss in the table per shape of a flat cell.
    if (length <= kLongShape) return append();
    if (2 * (size_t(hashed) + 1) > slots.size()) Grow();
    const uint64_t h = Hash(shape, length);
    const size_t mask = slots.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        const uint64_t entry = slots[i];
        if (entry == 0) {
            slots[i] = h << 32 | (Count() + 1);
            ++hashed;
            return append();
        }
        if (entry >> 32 != h) continue;
        const uint32_t s = uint32_t(entry) - 1;
        if (start[s + 1] - start[s] == length && std::equal(shape, shape + length, words.begin() + start[s])) return s;
    }
}

void ShapeTable::Layer::Grow()
{
    std::vector<uint64_t> old(std::max<size_t>(64, 2 * slots.size()), 0);
    old.swap(slots);
    const size_t mask = slots.size() - 1;
    for (uint64_t entry : old) {
        if (entry == 0) continue;
        size_t i = (entry >> 32) & mask;
        while (slots[i]) i = (i + 1) & mask;
        slots[i] = entry;
    }
}

int ShapeTable::Layer::Compare(uint32_t a, uint32_t b) const
{
    const uint32_t *p = words.data() + start[a], *q = words.data() + start[b];
    if (p[0] != q[0]) return p[0] < q[0] ? -1 : 1;
    const uint32_t la = start[a + 1] - start[a], lb = start[b + 1] - start[b];
    if (la != lb) return la < lb ? -1 : 1;
    for (uint32_t k = 1; k < la; ++k)
        if (p[k] != q[k]) return int32_t(p[k]) < int32_t(q[k]) ? -1 : 1;
    return 0;
}

std::vector<int> ShapeTable::Keys() const
{
    std::vector<int> keys;
    for (const auto& [key, layer] : layers) keys.push_back(key);
    return keys;
}

int ShapeTable::Write(BIO& out)
{
    int repeated = 0;
    for (auto& [key, layer] : layers) {
        out.Write(static_cast<unsigned short>(LayerOf(key)));
        out.Write(char(DatatypeOf(key)));
        repeated += layer.Write(out);
    }
    layers.clear();
    return repeated;
}

int ShapeTable::Layer::Write(BIO& out)
{
    const uint32_t n = Count();
    std::vector<uint64_t>().swap(slots);
    // Entries in shape order. Most are told apart by their first words, and
    // entries of up to three words (rectangles, squares) are whole in the
    // sort records, which are then all the writing reads of them.
    constexpr uint32_t kWholeInRecord = 3;
    struct Entry {
        uint64_t first, second;  // header and length; the next two words biased to order as signed
        uint32_t shape;
    };
    std::vector<Entry> order(n);
    for (uint32_t s = 0; s < n; ++s) {
        const uint32_t* w = words.data() + start[s];
        const uint32_t length = start[s + 1] - start[s];
        auto biased = [&](uint32_t k) { return k < length ? uint64_t(w[k] ^ 0x80000000u) : 0; };
        order[s] = {uint64_t(w[0]) << 32 | length, biased(1) << 32 | biased(2), s};
    }
    std::sort(order.begin(), order.end(), [&](const Entry& a, const Entry& b) {
        if (a.first != b.first) return a.first < b.first;
        if (a.second != b.second) return a.second < b.second;
        return uint32_t(a.first) > kWholeInRecord && Compare(a.shape, b.shape) < 0;
    });
    // Equal entries (repeated short shapes) are one shape: the rank of each
    // entry is its shape's position in the written list.
    std::vector<uint32_t> rank(n);
    uint32_t shapes = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const Entry &e = order[k], *before = k ? &order[k - 1] : nullptr;
        const bool repeat = before && e.first == before->first && e.second == before->second &&
                            (uint32_t(e.first) <= kWholeInRecord || Compare(e.shape, before->shape) == 0);
        if (!repeat) order[shapes++] = e;
        rank[e.shape] = shapes - 1;
    }
    // Locations grouped by shape, each group in arrival order.
    std::vector<uint32_t> first(size_t(shapes) + 1, 0);
    for (Location& l : locations) {
        l.shape = rank[l.shape];
        ++first[l.shape + 1];
    }
    std::vector<uint32_t>().swap(rank);
    for (size_t r = 1; r <= shapes; ++r) first[r] += first[r - 1];
    std::vector<Location> grouped(locations.size());
    {
        std::vector<uint32_t> fill(first.begin(), first.end() - 1);
        for (const Location& l : locations) grouped[fill[l.shape]++] = l;
    }
    std::vector<Location>().swap(locations);

    int repeated = 0;
    out.WriteCUInt(shapes);
    for (uint32_t r = 0; r < shapes; ++r) {
        const Entry& e = order[r];
        const uint32_t length = uint32_t(e.first);
        const uint32_t head[kWholeInRecord] = {uint32_t(e.first >> 32), uint32_t(e.second >> 32) ^ 0x80000000u,
                                  uint32_t(e.second) ^ 0x80000000u};
        const uint32_t* w = length <= kWholeInRecord ? head : words.data() + start[e.shape];
        out.Write(static_cast<unsigned int>(w[0]));
        const uint32_t flagWords = uint32_t(DBPolygon::FlagWordCount(w[0]));
        for (uint32_t k = 1; k <= flagWords; ++k) out.Write(static_cast<unsigned int>(w[k]));
        for (uint32_t k = 1 + flagWords; k < length; ++k) out.WriteCInt(int32_t(w[k]));
        const auto begin = grouped.begin() + first[r], end = grouped.begin() + first[r + 1];
        auto last = end;
        if (end - begin > 1) {
            std::stable_sort(begin, end, [](const Location& a, const Location& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
            last = std::unique(begin, end, [](const Location& a, const Location& b) { return a.x == b.x && a.y == b.y; });
            repeated += int(end - last);
        }
        out.WriteCUInt(unsigned(last - begin));
        int32_t px = 0, py = 0;
        for (auto l = begin; l != last; ++l) {
            out.WriteCInt(Delta(l->x, px));
            out.WriteCInt(Delta(l->y, py));
            px = l->x;
            py = l->y;
        }
    }
    return repeated;
}

void ShapeTable::MoveInto(Cell& cell)
{
    for (auto& [key, layer] : layers) {
        CPgonList& list = cell.compact[key];
        // Repeated short shapes become one node, as a cell holds them.
        std::map<std::vector<uint32_t>, CPgonNode*> shortShapes;
        std::vector<CPgonNode*> nodes(layer.Count());
        for (uint32_t s = 0; s < layer.Count(); ++s) {
            const uint32_t* w = layer.words.data() + layer.start[s];
            const uint32_t length = layer.start[s + 1] - layer.start[s];
            CPgonNode** known = nullptr;
            if (length <= kLongShape) {
                known = &shortShapes[std::vector<uint32_t>(w, w + length)];
                if (*known) {
                    nodes[s] = *known;
                    continue;
                }
            }
            DBPolygon* polygon = DBPolygon::HasFlagWords(w[0]) ? new DBPolygonExt(w[0]) : new DBPolygon(w[0]);
            uint32_t k = 1;
            if (DBPolygon::HasFlagWords(w[0]))
                for (uint32_t& word : static_cast<DBPolygonExt*>(polygon)->words) word = w[k++];
            polygon->data.assign(w + k, w + length);
            nodes[s] = list.Append(polygon);
            if (known) *known = nodes[s];
        }
        std::vector<uint32_t>().swap(layer.words);
        for (const Location& l : layer.locations) nodes[l.shape]->locations.Append(nodes[l.shape], l.x, l.y);
    }
    layers.clear();
}
