#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>

#include <cstddef>

// The fills a layer is drawn with, by the style code that configuration
// files and the style dialog use: 0 solid, 1 none, 2-7 the classic hatches,
// 8 the stipple, 9 onwards patterns of our own. Every pattern is a square
// tile, painted in the layer colour on a see-through ground, so that what
// lies under a shape stays visible between its pattern's pixels.
namespace FillStyles {

// Every tile has this size; every pattern's period divides it.
inline constexpr int kTile = 16;

// Whether pixel (x, y) of the tile of the code is painted; x and y taken
// modulo the tile. Solid paints everything, "none" and unknown codes nothing.
bool Painted(int code, int x, int y);

// The code a new layer definition gets when it is the rank-th of its
// library (in key order): patterns in turn, so that neighbouring keys differ.
int DefaultCode(size_t rank);

// A tile of the code in the colour on a transparent ground, whose pixel
// (0, 0) shows the pattern's pixel (shiftX, shiftY): a brush made of it
// anchored at a device's origin paints the pattern as if anchored
// (shiftX, shiftY) pixels further up and left.
wxBitmap Tile(int code, const wxColour& colour, int shiftX = 0, int shiftY = 0);

// A swatch of width x height: the ground colour, the code's fill in the
// colour and a one-pixel frame in the colour.
wxBitmap Swatch(int code, const wxColour& colour, const wxColour& ground, int width, int height);

}  // namespace FillStyles
