#include "db/ShapeTable.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "db/Cell.h"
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

// The words of a stored shape read back from its bytes, header first.
class StoredWords {
public:
    StoredWords(const char* begin, const char* stop) : p(begin), end(stop)
    {
        std::memcpy(&header, begin, 4);
        // As Append stored it, had the shape fewer words than its header calls for.
        raw = int(std::min<ptrdiff_t>(1 + DBPolygon::FlagWordCount(header), (end - begin) / 4));
    }
    // The number of words, asked before reading: the raw ones and one per
    // chained integer.
    uint32_t Length() const
    {
        uint32_t n = uint32_t(raw);
        for (const char* q = p + 4 * raw; q < end; ++q) n += (*q & 0x80) == 0;
        return n;
    }
    bool More() const { return p < end; }
    uint32_t Next()
    {
        if (raw == 0) return uint32_t(BIO::DecodeCInt(p));
        --raw;
        uint32_t w;
        std::memcpy(&w, p, 4);
        p += 4;
        return w;
    }

    uint32_t header;

private:
    const char* p;
    const char* end;
    int raw;
};

}  // namespace

AngleClass ShapeTable::Add(PointList& ring, int key, Placed* placed)
{
    ring.Legalize();
    const Rect box = ring.GetBbox();
    if (!DBPolygon::Storable(box)) {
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
    return DBPolygon::AngleOf(uint32_t(scratch[0]));
}

void ShapeTable::AddBox(const Rect& box, int key, Placed* placed)
{
    if (!DBPolygon::Storable(box)) {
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
    // Repeats are looked for only among the shapes met lately, one per hash
    // slot, in tables that stay in the processor's cache: rows of equal
    // boxes, vias and repeated polygons are stored once, while a flat cell of
    // distinct shapes costs no table entry and no cache miss per shape. A
    // repeat met long after its twin is stored again and merged with it when
    // the layer is sorted, as are the repeats of a small layer, which keeps
    // no tables.
    if (recent.empty()) {
        if (Count() < kRecentShapes) return Append(shape, length);
        recent.assign(kRecentShapes, Recent{{}, 0, 0});
        recentLong.assign(kRecentShapes, 0);
    }
    const uint32_t h = Hash(shape, length);
    const size_t slot = h & (kRecentShapes - 1);
    if (length <= kLongShape) {
        Recent& r = recent[slot];
        if (r.length == length && std::equal(shape, shape + length, r.words)) return r.shape;
        r.length = uint32_t(length);
        std::copy(shape, shape + length, r.words);
        return r.shape = Append(shape, length);
    }
    uint64_t& r = recentLong[slot];
    if (r != 0 && r >> 32 == h && Holds(uint32_t(r) - 1, shape, length)) return uint32_t(r) - 1;
    const uint32_t s = Append(shape, length);
    r = uint64_t(h) << 32 | (s + 1);
    return s;
}

uint32_t ShapeTable::Layer::Append(const uint32_t* shape, size_t length)
{
    const size_t raw = std::min(length, size_t(1 + DBPolygon::FlagWordCount(shape[0])));
    const size_t most = 4 * raw + BIO::kMaxChainBytes * (length - raw);
    // Entries are found by 32-bit offsets.
    if (bytes.size() + most > UINT32_MAX) throw Error("Cell holds too many shapes", "DB", 0);
    char* const begin = bytes.Room(most);
    std::memcpy(begin, shape, 4 * raw);
    char* p = begin + 4 * raw;
    for (size_t k = raw; k < length; ++k) p += BIO::EncodeCInt(int32_t(shape[k]), p);
    bytes.Added(size_t(p - begin));
    start.push_back(uint32_t(bytes.size()));
    return Count() - 1;
}

bool ShapeTable::Layer::Holds(uint32_t s, const uint32_t* shape, size_t length) const
{
    StoredWords stored(bytes.data() + start[s], bytes.data() + start[s + 1]);
    for (size_t k = 0; k < length; ++k)
        if (!stored.More() || stored.Next() != shape[k]) return false;
    return !stored.More();
}

void ShapeTable::Layer::Words(uint32_t s, std::vector<uint32_t>& out) const
{
    out.clear();
    for (StoredWords stored(bytes.data() + start[s], bytes.data() + start[s + 1]); stored.More();)
        out.push_back(stored.Next());
}

int ShapeTable::Layer::Compare(uint32_t a, uint32_t b) const
{
    StoredWords p(bytes.data() + start[a], bytes.data() + start[a + 1]);
    StoredWords q(bytes.data() + start[b], bytes.data() + start[b + 1]);
    if (p.header != q.header) return p.header < q.header ? -1 : 1;
    const uint32_t la = p.Length(), lb = q.Length();
    if (la != lb) return la < lb ? -1 : 1;
    p.Next();
    q.Next();
    while (p.More()) {
        const int32_t x = int32_t(p.Next()), y = int32_t(q.Next());
        if (x != y) return x < y ? -1 : 1;
    }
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
    std::vector<Recent>().swap(recent);
    std::vector<uint64_t>().swap(recentLong);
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
        StoredWords w(bytes.data() + start[s], bytes.data() + start[s + 1]);
        const uint32_t length = w.Length();
        w.Next();
        auto biased = [&w] { return w.More() ? uint64_t(w.Next() ^ 0x80000000u) : 0; };
        const uint64_t first = biased(), second = biased();
        order[s] = {uint64_t(w.header) << 32 | length, first << 32 | second, s};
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
    // Locations grouped by shape where they are, each swap putting one into
    // its group: a flat cell's locations are not held twice. The order
    // within a group does not matter, as each group is sorted by position.
    std::vector<uint32_t> first(size_t(shapes) + 1, 0);
    for (Location& l : locations) {
        l.shape = rank[l.shape];
        ++first[l.shape + 1];
    }
    std::vector<uint32_t>().swap(rank);
    for (size_t r = 1; r <= shapes; ++r) first[r] += first[r - 1];
    {
        std::vector<uint32_t> fill(first.begin(), first.end() - 1);
        for (uint32_t r = 0; r < shapes; ++r)
            while (fill[r] < first[r + 1]) {
                Location& l = locations[fill[r]];
                if (l.shape == r)
                    ++fill[r];
                else
                    std::swap(l, locations[fill[l.shape]++]);
            }
    }

    int repeated = 0;
    out.WriteCUInt(shapes);
    for (uint32_t r = 0; r < shapes; ++r) {
        const Entry& e = order[r];
        const uint32_t length = uint32_t(e.first);
        if (length <= kWholeInRecord) {
            const uint32_t w[kWholeInRecord] = {uint32_t(e.first >> 32), uint32_t(e.second >> 32) ^ 0x80000000u,
                                                uint32_t(e.second) ^ 0x80000000u};
            out.Write(static_cast<unsigned int>(w[0]));
            const uint32_t flagWords = uint32_t(DBPolygon::FlagWordCount(w[0]));
            for (uint32_t k = 1; k <= flagWords; ++k) out.Write(static_cast<unsigned int>(w[k]));
            for (uint32_t k = 1 + flagWords; k < length; ++k) out.WriteCInt(int32_t(w[k]));
        } else {
            // Stored as the record holds it.
            out.Write(bytes.data() + start[e.shape], int(start[e.shape + 1] - start[e.shape]));
        }
        Location *const begin = locations.data() + first[r], *const end = locations.data() + first[r + 1];
        Location* last = end;
        if (end - begin > 1) {
            std::sort(begin, end,
                      [](const Location& a, const Location& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
            last =
                std::unique(begin, end, [](const Location& a, const Location& b) { return a.x == b.x && a.y == b.y; });
            repeated += int(end - last);
        }
        out.WriteCUInt(unsigned(last - begin));
        int32_t px = 0, py = 0;
        for (auto l = begin; l != last; ++l) {
            out.WriteCInt(WrappedDelta(l->x, px));
            out.WriteCInt(WrappedDelta(l->y, py));
            px = l->x;
            py = l->y;
        }
    }
    locations.Release();
    return repeated;
}

void ShapeTable::MoveInto(Cell& cell)
{
    for (auto& entry : layers) {
        Layer& layer = entry.second;
        CPgonList& list = cell.compact[entry.first];
        // A shape stored more than once becomes one node, as a cell holds
        // it; equal shapes have equal bytes. Open addressing: the hash of an
        // entry's bytes above the entry + 1, 0 when free.
        std::vector<uint64_t> seen(std::bit_ceil(2 * size_t(layer.Count()) + 2), 0);
        auto bytesOf = [&layer](uint32_t s) {
            return std::string_view(layer.bytes.data() + layer.start[s], layer.start[s + 1] - layer.start[s]);
        };
        std::vector<CPgonNode*> nodes(layer.Count());
        std::vector<uint32_t> words;
        for (uint32_t s = 0; s < layer.Count(); ++s) {
            const std::string_view stored = bytesOf(s);
            const uint64_t h = uint32_t(std::hash<std::string_view>{}(stored));
            size_t i = h & (seen.size() - 1);
            while (seen[i] != 0 && (seen[i] >> 32 != h || bytesOf(uint32_t(seen[i]) - 1) != stored))
                i = (i + 1) & (seen.size() - 1);
            if (seen[i] != 0) {
                nodes[s] = nodes[uint32_t(seen[i]) - 1];
                continue;
            }
            seen[i] = h << 32 | (s + 1);
            layer.Words(s, words);
            const uint32_t* w = words.data();
            const uint32_t length = uint32_t(words.size());
            DBPolygon* polygon = DBPolygon::HasFlagWords(w[0]) ? new DBPolygonExt(w[0]) : new DBPolygon(w[0]);
            uint32_t k = 1;
            if (DBPolygon::HasFlagWords(w[0]))
                for (uint32_t& word : static_cast<DBPolygonExt*>(polygon)->words) word = w[k++];
            polygon->data.assign(w + k, w + length);
            nodes[s] = list.Append(polygon);
        }
        layer.bytes.Release();
        for (const Location& l : layer.locations) nodes[l.shape]->locations.Append(nodes[l.shape], l.x, l.y);
    }
    layers.clear();
}
