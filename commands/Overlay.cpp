/*
 * Reads criticality rectangles and derives their colour scale, maps a value to a colour, and
 * manages the polygon-file layers of the overlay cell. AddPure takes its key from NextPolyKey and
 * records a new layer definition. RemovePure undoes every such layer at once.
 */
#include "commands/Overlay.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

#include "db/Cell.h"
#include "store/DBPolygon.h"

namespace Overlay {

bool ReadCriticality(const std::string& path, Criticality& out)
{
    std::ifstream in(path);
    if (!in) return false;
    Criticality c;
    for (;;) {
        long long x1, y1, x2, y2;
        double value;
        if (!(in >> x1 >> y1 >> x2 >> y2 >> value)) break;
        // Coordinates are read as long long, so an out-of-range value ends reading instead of
        // wrapping when cast to int32_t.
        auto fits = [](long long v) { return v >= INT32_MIN && v <= INT32_MAX; };
        if (!fits(x1) || !fits(y1) || !fits(x2) || !fits(y2) || !std::isfinite(value)) break;
        c.minimum = std::min(c.minimum, float(value));
        c.maximum = std::max(c.maximum, float(value));
        c.rects.push_back({Rect{int32_t(x1), int32_t(y1), int32_t(x2), int32_t(y2)}, value});
    }
    c.threshold = (c.maximum - c.minimum) * 0.5f;
    c.scale = (c.maximum - c.threshold) / 255.0f;
    out = std::move(c);
    return true;
}

std::array<uint8_t, 3> Colour(const Criticality& c, double value)
{
    // In single precision, as the values are kept.
    auto component = [](float v) -> uint8_t {
        if (std::isnan(v)) return 255;
        return uint8_t(std::clamp(v, 0.0f, 255.0f));
    };
    const float v = float(value);
    // With values from 0 to 10, the threshold is 5 and the scale is 5/255. A value of 2.5 gives
    // (2.5-0)/(5/255) = 127.5, so the colour is {127, 255, 0}.
    if (v < c.threshold) return {component((v - c.minimum) / c.scale), 255, 0};
    return {255, component((c.maximum - v) / c.scale), 0};
}

int NextPolyKey(const std::set<LayerDef, LayerLess>& definitions)
{
    if (definitions.empty() || LayerOf(int(definitions.rbegin()->key)) < 512) return LayerKey(512, 1);
    const int last = int(definitions.rbegin()->key);
    return DatatypeOf(last) >= 255 ? LayerKey(LayerOf(last) + 1, 1) : last + 1;
}

bool ReadPolygonFile(const std::string& path, PointList& out)
{
    PointList read;
    // Loading is capped at the vertex count a stored polygon can hold.
    if (!read.Load(path.c_str(), 0, int32_t(DBPolygon::kMaxVertices))) return false;
    read.Compress(0);
    // Nothing is left after compressing, so out stays untouched.
    if (!read.head) return false;
    out.Append(read);
    return true;
}

int AddPure(Library& library, Cell& overlay, PointList& list, const std::string& name)
{
    const int key = NextPolyKey(library.layerDefs);
    overlay.AddPolygons(list, key, false);
    list.Clear();
    // Only what the library writes counts as its change.
    overlay.flags &= uint16_t(~Cell::kModified);
    LayerDef def;
    def.key = uint32_t(key);
    def.layerName = name;
    library.layerDefs.insert(def);
    return key;
}

bool RemovePure(Library& library, Cell& overlay)
{
    if (overlay.compact.empty()) return false;
    overlay.RemoveLayers();
    // The bounding box is reset because the cell no longer holds any polygon.
    overlay.bbox = Rect::Empty();
    std::erase_if(library.layerDefs, [](const LayerDef& def) { return def.key > uint32_t(kOverlayLayerKeys); });
    return true;
}

}  // namespace Overlay
