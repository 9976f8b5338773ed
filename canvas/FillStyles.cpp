#include "canvas/FillStyles.h"

#include <wx/image.h>

#include <cstdlib>

#include "commands/Config.h"

namespace FillStyles {

namespace {

// Distance of v from the nearest multiple of 8, for the wave and diamond
// patterns.
int Fold8(int v)
{
    return v % 8 <= 4 ? v % 8 : 8 - v % 8;
}

}  // namespace

bool Painted(int code, int x, int y)
{
    x = ((x % kTile) + kTile) % kTile;
    y = ((y % kTile) + kTile) % kTile;
    // Rows counted from the bottom of the tile, so that "/" rises to the right.
    const int up = kTile - 1 - y;
    switch (code) {
        case 0:
            return true;
        case 2:
            return (x + up) % 4 == 0;  // / every 4
        case 3:
            return (x + up) % 4 == 0 || (x + y) % 4 == 0;  // x every 4
        case 4:
            return (x + y) % 4 == 0;  // backslash every 4
        case 5:
            return x % 4 == 0 || y % 4 == 0;  // + every 4
        case 6:
            return y % 4 == 0;  // - every 4
        case 7:
            return x % 4 == 0;  // | every 4
        case 8:
            return x % 4 == 3 && y % 4 == 3;  // dots
        // The patterns a library's layers get in turn: none paints a part of
        // another's pixels, so that two layers with the same shape each keep
        // pixels of their own.
        case 9:
            return (x + up) % 8 == 0;  // / every 8
        case 10:
            return (x + y) % 8 == 0;  // backslash every 8
        case 11:
            return (x / 2 + y / 2) % 2 == 1;  // checker of 2 x 2 blocks
        case 12:
            return x % 2 == 0 && y % 2 == 0;  // quarter dither
        case 13:
            return (x % 4 == 1 && y % 4 == 1) || (x % 4 == 3 && y % 4 == 3);  // eighth dither
        case 14:
            return y % 8 == 0;  // - every 8
        case 15:
            return x % 8 == 0;  // | every 8
        case 16:
            return x % 8 == 4 || y % 8 == 4;  // + every 8
        case 17:
            return (x + up) % 8 == 4 || (x + y) % 8 == 4;  // x every 8
        case 18:
            return y % 8 == 2 || (y % 16 < 8 ? x % 8 == 2 : x % 8 == 6);  // bricks
        case 19:
            return (y + 5) % 8 == Fold8(x);  // waves
        case 20:
            return x % 8 >= 5 && x % 8 <= 6 && y % 8 >= 5 && y % 8 <= 6;  // small squares
        case 21:
            return (x + up + 2) % 8 < 2;  // thick /
        case 22:
            return (x + y + 6) % 8 < 2;  // thick backslash
        case 23:
            return y % 4 == 3 && (x + y) % 8 < 4;  // dashes
        case 24:
            return Fold8(x + 2) + Fold8(y + 2) == 1;  // diamonds
        default:
            return false;
    }
}

int DefaultCode(size_t rank)
{
    // Directions and densities alternate so that neighbours look different.
    static constexpr int kOrder[] = {9, 10, 12, 14, 15, 17, 21, 22, 13, 16, 18, 19, 20, 23, 24, 11};
    static_assert(std::size(kOrder) == Config::kStyleCodes - Config::kFirstPatternCode);
    return kOrder[rank % std::size(kOrder)];
}

wxBitmap Tile(int code, const wxColour& colour, int shiftX, int shiftY)
{
    wxImage tile(kTile, kTile);
    tile.SetAlpha();
    for (int y = 0; y < kTile; ++y)
        for (int x = 0; x < kTile; ++x) {
            tile.SetRGB(x, y, colour.Red(), colour.Green(), colour.Blue());
            tile.SetAlpha(x, y, Painted(code, x + shiftX, y + shiftY) ? 255 : 0);
        }
    return wxBitmap(tile);
}

wxBitmap Swatch(int code, const wxColour& colour, const wxColour& ground, int width, int height)
{
    wxImage swatch(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool frame = x == 0 || y == 0 || x == width - 1 || y == height - 1;
            const wxColour& c = frame || Painted(code, x, y) ? colour : ground;
            swatch.SetRGB(x, y, c.Red(), c.Green(), c.Blue());
        }
    return wxBitmap(swatch);
}

}  // namespace FillStyles
