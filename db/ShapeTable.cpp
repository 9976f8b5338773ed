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
        // A chained integer ends at each byte whose top bit is clear.
        uint32_t n = uint32_t(raw);
        const char* q = p + 4 * raw;
        for (; end - q >= 8; q += 8) {
            uint64_t w;
            std::memcpy(&w, q, 8);
            n += uint32_t(std::popcount(~w & 0x8080808080808080ull));
        }
        for (; q < end; ++q) n += (*q & 0x80) == 0;
        return n;
    }
    // Bytes of raw words at the start.
    ptrdiff_t RawBytes() const { return 4 * raw; }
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

int ShapeTable::Layer::CompareTail(uint32_t a, uint32_t b) const
{
    // Equal headers and lengths make the two encodings agree up to their
    // first differing byte, word and chained-integer boundaries included:
    // only the value holding that byte is decoded.
    const char *const p = bytes.data() + start[a], *const q = bytes.data() + start[b];
    const ptrdiff_t pn = start[a + 1] - start[a], qn = start[b + 1] - start[b], common = std::min(pn, qn);
    ptrdiff_t d = 0;
    for (uint64_t x, y; common - d >= 8; d += 8) {
        std::memcpy(&x, p + d, 8);
        std::memcpy(&y, q + d, 8);
        if (x != y) break;
    }
    while (d < common && p[d] == q[d]) ++d;
    const ptrdiff_t raw = StoredWords(p, p + pn).RawBytes();
    if (d == common || raw != StoredWords(q, q + qn).RawBytes()) return Compare(a, b);
    if (d < raw) {
        int32_t x, y;
        std::memcpy(&x, p + d / 4 * 4, 4);
        std::memcpy(&y, q + d / 4 * 4, 4);
        return x < y ? -1 : 1;
    }
    ptrdiff_t value = d;
    while (value > raw && (p[value - 1] & 0x80)) --value;
    const char *x = p + value, *y = q + value;
    const int32_t u = BIO::DecodeCInt(x), v = BIO::DecodeCInt(y);
    return u < v ? -1 : u > v ? 1 : Compare(a, b);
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
    // entries of up to five words (rectangles, squares) are whole in the
    // sort records, which are then all the writing reads of them.
    constexpr uint32_t kWholeInRecord = 5;
    struct Entry {
        // Header and length, then the next four words biased to order as signed.
        uint64_t key[3];
        uint32_t shape;
        bool repeat;  // the same shape as the entry before
        bool SameKey(const Entry& e) const { return key[0] == e.key[0] && key[1] == e.key[1] && key[2] == e.key[2]; }
        uint32_t Word(uint32_t k) const
        {
            if (k == 0) return uint32_t(key[0] >> 32);
            return uint32_t(key[(k + 1) / 2] >> (k % 2 ? 32 : 0)) ^ 0x80000000u;
        }
    };
    std::vector<Entry> order(n);
    for (uint32_t s = 0; s < n; ++s) {
        StoredWords w(bytes.data() + start[s], bytes.data() + start[s + 1]);
        Entry& e = order[s];
        e = {{uint64_t(w.header) << 32 | w.Length(), 0, 0}, s, false};
        w.Next();
        for (int k = 0; k < 4 && w.More(); ++k)
            e.key[1 + k / 2] |= uint64_t(w.Next() ^ 0x80000000u) << (k % 2 ? 0 : 32);
    }
    std::sort(order.begin(), order.end(), [&](const Entry& a, const Entry& b) {
        for (int k = 0; k < 3; ++k)
            if (a.key[k] != b.key[k]) return a.key[k] < b.key[k];
        return uint32_t(a.key[0]) > kWholeInRecord && CompareTail(a.shape, b.shape) < 0;
    });
    // Equal entries (repeated shapes met far apart) are one shape; equal
    // shapes have equal bytes.
    uint32_t shapes = 0;
    for (uint32_t k = 0; k < n; ++k) {
        Entry& e = order[k];
        const Entry* before = k ? &order[k - 1] : nullptr;
        e.repeat = before && e.SameKey(*before) &&
                   (uint32_t(e.key[0]) <= kWholeInRecord || Stored(e.shape) == Stored(before->shape));
        shapes += !e.repeat;
    }
    // Locations grouped by entry where they are, each swap putting one into
    // its group: a flat cell's locations are not held twice. Entries are
    // made as their first location comes, so this walks the locations
    // nearly in order; the order within a group does not matter, as each
    // shape's locations are sorted by position.
    std::vector<uint32_t> first(size_t(n) + 1, 0);
    for (const Location& l : locations) ++first[l.shape + 1];
    for (size_t s = 1; s <= n; ++s) first[s] += first[s - 1];
    {
        std::vector<uint32_t> fill(first.begin(), first.end() - 1);
        for (uint32_t s = 0; s < n; ++s)
            while (fill[s] < first[s + 1]) {
                Location& l = locations[fill[s]];
                if (l.shape == s)
                    ++fill[s];
                else
                    std::swap(l, locations[fill[l.shape]++]);
            }
    }

    int repeated = 0;
    out.WriteCUInt(shapes);
    std::vector<Location> merged;
    for (uint32_t k = 0; k < n;) {
        // The entries are in shape order, their locations and bytes in the
        // order they were read: fetch ahead what the next ones will read.
        constexpr uint32_t kAhead = 8;
        if (k + 2 * kAhead < n) __builtin_prefetch(&first[order[k + 2 * kAhead].shape]);
        if (k + kAhead < n) {
            const uint32_t s = order[k + kAhead].shape;
            __builtin_prefetch(locations.data() + first[s]);
            if (uint32_t(order[k + kAhead].key[0]) > kWholeInRecord) __builtin_prefetch(bytes.data() + start[s]);
        }
        const Entry& e = order[k];
        uint32_t next = k + 1;
        while (next < n && order[next].repeat) ++next;
        const uint32_t length = uint32_t(e.key[0]);
        if (length <= kWholeInRecord) {
            out.Write(static_cast<unsigned int>(e.Word(0)));
            const uint32_t flagWords = uint32_t(DBPolygon::FlagWordCount(e.Word(0)));
            for (uint32_t j = 1; j <= flagWords; ++j) out.Write(static_cast<unsigned int>(e.Word(j)));
            for (uint32_t j = 1 + flagWords; j < length; ++j) out.WriteCInt(int32_t(e.Word(j)));
        } else {
            // Stored as the record holds it.
            const std::string_view stored = Stored(e.shape);
            out.Write(stored.data(), int(stored.size()));
        }
        Location *begin = locations.data() + first[e.shape], *end = locations.data() + first[e.shape + 1];
        if (next > k + 1) {
            merged.clear();
            for (uint32_t j = k; j < next; ++j)
                merged.insert(merged.end(), locations.data() + first[order[j].shape],
                              locations.data() + first[order[j].shape + 1]);
            begin = merged.data();
            end = begin + merged.size();
        }
        k = next;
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
        std::vector<CPgonNode*> nodes(layer.Count());
        std::vector<uint32_t> words;
        for (uint32_t s = 0; s < layer.Count(); ++s) {
            const std::string_view stored = layer.Stored(s);
            const uint64_t h = uint32_t(std::hash<std::string_view>{}(stored));
            size_t i = h & (seen.size() - 1);
            while (seen[i] != 0 && (seen[i] >> 32 != h || layer.Stored(uint32_t(seen[i]) - 1) != stored))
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
