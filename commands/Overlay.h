#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "db/Library.h"
#include "geometry/PointList.h"

// The data laid over a library window without the toolkit: criticality
// rectangles with their colour scale, and the keys of polygon-file layers.
namespace Overlay {

// One rectangle of a criticality overlay with its value.
struct CriticalityRect {
    Rect box;
    double value = 0;
};

struct Criticality {
    std::vector<CriticalityRect> rects;
    float minimum = 1.0f, maximum = 0.0f, threshold = 0.5f, scale = 0.0f;
};

// Reads whitespace-separated records "x1 y1 x2 y2 value" (integers in
// database units, a decimal value) until the input ends or a number cannot
// be read; a record cut off by the end is dropped. The minimum starts at 1
// and the maximum at 0; threshold and scale follow from them. False, out
// unchanged, when the file cannot be opened.
bool ReadCriticality(const std::string& path, Criticality& out);
// Green through yellow to red: below the threshold red rises, from it on
// green falls. Computed in floating point and clamped to 0-255; a
// component that is not a number (zero scale) is 255.
std::array<uint8_t, 3> Colour(const Criticality& c, double value);

// The key of the next polygon-file layer: 512/1 when no definition reaches
// layer 512, else the largest key's datatype + 1, going on at the next
// layer number with datatype 1 after 255.
int NextPolyKey(const std::set<LayerDef, LayerLess>& definitions);

// A polygon file as an overlay reads it: compressed, appended to out.
// False when the file cannot be read or holds no polygon. A record that
// announces more vertices than a stored polygon may have ends reading, so
// that a garbage count never grows one ring beyond what can be stored.
bool ReadPolygonFile(const std::string& path, PointList& out);
// The polygons, consumed, on a new polygon-file layer of the overlay cell,
// whose definition (black, solid, visible; named when a name is given)
// joins the library's; its key.
int AddPure(Library& library, Cell& overlay, PointList& list, const std::string& name = {});
// Empties the overlay cell and drops every polygon-file definition; false,
// nothing changed, when the cell held no polygon.
bool RemovePure(Library& library, Cell& overlay);

}  // namespace Overlay
