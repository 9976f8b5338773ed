/*
 * Converts between database units and the scrolled canvas's virtual pixels and turns zoom commands
 * into scroll-bar settings. SetUnits and SetWholeArea fix the layout's scale and extent; Measure
 * must then run with the current scroll origin and client size before any mapping or zoom command,
 * since they all use its baseScale and centring offsets. Zoom commands change zoom, drop the fine
 * shift and return ScrollBars for the caller to apply. PlaceAt followed by SetFine positions the
 * view to the single pixel.
 */
#include "canvas/ViewState.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

// Relative tolerance below which a new zoom factor counts as no change.
constexpr double kNearOne = 1.1920928955078125e-07;  // 2^-23

int32_t Clamp32(double v)
{
    if (!(v > double(INT32_MIN))) return INT32_MIN;  // NaN too
    if (v >= double(INT32_MAX)) return INT32_MAX;
    return int32_t(v);
}

int32_t Saturate(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

int32_t Units(double micrometres, double nanometresPerUnit)
{
    // Rounds half up to the nearest unit: 0.0017 um at 1 nm per unit gives floor(1.7 + 0.5) = 2.
    return Clamp32(std::floor(micrometres * 1000 / nanometresPerUnit + 0.5));
}

}  // namespace

void ViewState::SetUnits(double databaseUnit)
{
    // The unit becomes a nanometre ratio: a database unit of 1e-9 m gives 1 nm and 0.001 um per
    // unit.
    nanometresPerUnit = AccurateDouble(databaseUnit / 1e-9);
    micrometresPerUnit = nanometresPerUnit / 1000;
}

Rect ViewState::EmptyCellBox(const std::string& answer) const
{
    std::istringstream in(answer);
    long long v[4];
    // Whole numbers only: an answer such as "1.5 0 2 2" reads 1, then fails on ".5" and takes the
    // default box.
    if (in >> v[0] >> v[1] >> v[2] >> v[3])
        return Rect{Units(double(v[0]), nanometresPerUnit), Units(double(v[1]), nanometresPerUnit),
                    Units(double(v[2]), nanometresPerUnit), Units(double(v[3]), nanometresPerUnit)};
    const int32_t low = Units(-10, nanometresPerUnit), high = Units(10, nanometresPerUnit);
    return Rect{low, low, high, high};
}

void ViewState::SetWholeArea(const Rect& box)
{
    const int64_t w = int64_t(box.x1) - box.x0, h = int64_t(box.y1) - box.y0;
    // Margin is 1 % of the larger side, at least 1: a 1000 x 200 box gets 10, making the area 1020
    // x 220 starting at (-10, -10).
    const int64_t margin = std::max<int64_t>(1, int64_t(double(std::max(w, h)) * 0.01));
    areaX = box.x0 - margin;
    areaY = box.y0 - margin;
    areaW = w + 2 * margin;
    areaH = h + 2 * margin;
}

void ViewState::Measure(int64_t x, int64_t y, int clientWidth, int clientHeight)
{
    visibleX = x;
    visibleY = y;
    clientW = clientWidth;
    clientH = clientHeight;
    // The smaller ratio makes the whole area fit both ways: client 800 x 600 and area 1000 x 1000
    // give 0.6.
    baseScale = std::min(double(clientW) / double(areaW), double(clientH) / double(areaH));
    // The leftover pixels are split between both sides: 800 - 600 = 200 gives offsetX 100.
    offsetX = (clientW - int64_t(double(areaW) * baseScale)) >> 1;
    offsetY = (clientH - int64_t(double(areaH) * baseScale)) >> 1;
}

int64_t ViewState::ScreenX(int64_t x) const
{
    // Units go to base pixels plus the centring offset, are scaled by zoom and rounded half up,
    // then moved by the fine shift.
    return int64_t(std::floor((double(x - areaX) * baseScale + double(offsetX)) * zoom + 0.5)) + fineX;
}

int64_t ViewState::ScreenY(int64_t y) const
{
    // Screen rows grow downward, so the area's top edge areaY + areaH maps to row offsetY.
    return int64_t(std::floor((double(areaY + areaH - y) * baseScale + double(offsetY)) * zoom + 0.5)) + fineY;
}

int32_t ViewState::LayoutX(double sx) const
{
    // Inverts ScreenX step by step, clamped to 32 bits for coordinates far outside the area.
    return Clamp32(double(areaX) + std::floor(((sx - double(fineX)) / zoom - double(offsetX)) / baseScale + 0.5));
}

int32_t ViewState::LayoutY(double sy) const
{
    return Clamp32(double(areaY + areaH) -
                   std::floor(((sy - double(fineY)) / zoom - double(offsetY)) / baseScale + 0.5));
}

Rect ViewState::VisibleBox(bool widen) const
{
    const int64_t d = widen ? 1 : 0;
    // The client's bottom row (visibleY + clientH) gives the box's low y because the y axis is
    // flipped.
    return Rect{
        Saturate(int64_t(LayoutX(double(visibleX))) - d), Saturate(int64_t(LayoutY(double(visibleY + clientH))) - d),
        Saturate(int64_t(LayoutX(double(visibleX + clientW))) + d), Saturate(int64_t(LayoutY(double(visibleY))) + d)};
}

ScrollBars ViewState::FullView() const
{
    // At zoom 1 the virtual space is the client plus two units, scrolled to the origin.
    return ScrollBars{clientW / kScrollUnit + 2, clientH / kScrollUnit + 2, 0, 0};
}

// Scroll bars over the zoomed virtual space, at the pixel position (x, y)
// kept inside it.
ScrollBars ViewState::Zoomed(double x, double y) const
{
    ScrollBars bars;
    // The virtual space is the client times zoom, counted in whole scroll units; positions are
    // clamped into it.
    bars.unitsX = int64_t(double(clientW) * zoom / kScrollUnit);
    bars.unitsY = int64_t(double(clientH) * zoom / kScrollUnit);
    bars.x = std::clamp<int64_t>(int64_t(x / kScrollUnit), 0, bars.unitsX);
    bars.y = std::clamp<int64_t>(int64_t(y / kScrollUnit), 0, bars.unitsY);
    return bars;
}

bool ViewState::UpdateScroll(int oldW, int oldH, int newW, int newH, ScrollBars& bars)
{
    if (oldW == newW && oldH == newH) return false;
    fineX = fineY = 0;
    if (zoom == 1.0) {
        bars = ScrollBars{newW / kScrollUnit + 2, newH / kScrollUnit + 2, 0, 0};
        return true;
    }
    // A client squeezed to nothing has no ratio to keep.
    const double m = oldW <= 0 || oldH <= 0 ? 1.0 : std::min(double(newW) / oldW, double(newH) / oldH);
    bars.unitsX = int64_t(double(newW) * zoom / kScrollUnit);
    bars.unitsY = int64_t(double(newH) * zoom / kScrollUnit);
    bars.x = std::clamp<int64_t>(int64_t(double(visibleX) * m / kScrollUnit), 0, bars.unitsX);
    bars.y = std::clamp<int64_t>(int64_t(double(visibleY) * m / kScrollUnit), 0, bars.unitsY);
    return true;
}

ScrollBars ViewState::ZoomInto(double x, double y, double hw)
{
    fineX = fineY = 0;
    // The requested top-left corner in database units, then in unzoomed pixels.
    const double left = std::floor((x - hw) / micrometresPerUnit + 0.5);
    const double top = std::floor((y + hw) / micrometresPerUnit + 0.5);
    const double px = (left - double(areaX)) * baseScale + double(offsetX);
    const double py = (double(areaY + areaH) - top) * baseScale + double(offsetY);
    const double m = std::max(clientW, clientH);
    // The area's larger side over the requested width, both in nanometres: 100 um of area at hw 5
    // gives zoom 10.
    zoom = double(std::max(areaW, areaH)) * nanometresPerUnit / (2 * hw * 1000);
    // No half-width, or one below a pixel: as far in as the virtual space goes.
    if (!std::isfinite(zoom) || zoom * m > kZoomCap || zoom <= 0) zoom = kZoomCap / std::max(1.0, m);
    const double s = std::min(clientW, clientH);
    // Half of the client's extra length beyond its shorter side is taken off, so the requested
    // square sits centred.
    return Zoomed(px * zoom - (clientW - s) * 0.5, py * zoom - (clientH - s) * 0.5);
}

bool ViewState::ZoomIn4X(int64_t x, int64_t y, ScrollBars& bars)
{
    const Rect box = VisibleBox(false);
    if (box.x0 == box.x1 || box.y0 == box.y1) return false;
    const double m = std::max(clientW, clientH);
    fineX = fineY = 0;
    // Close to kZoomCap: 4x when the virtual space stays below it, otherwise 2x, otherwise no
    // change.
    if (zoom * 4 * m <= 2.147483e9) {
        zoom *= 4;
        // Keeps the centre: x + w/2 at 4x is 4x + 2w, and removing w/2 gives 4x + 1.5w = 4(x +
        // 0.375w).
        bars = Zoomed((double(x) + 0.375 * clientW) * 4, (double(y) + 0.375 * clientH) * 4);
    } else if (zoom * 2 * m <= 2.147483e9) {
        zoom *= 2;
        bars = Zoomed((double(x) + clientW / 4.0) * 2, (double(y) + clientH / 4.0) * 2);
    } else {
        return false;
    }
    return true;
}

bool ViewState::ZoomOut4X(int64_t x, int64_t y, ScrollBars& bars)
{
    if (zoom == 1.0) return false;
    fineX = fineY = 0;
    // A quarter of a zoom of 4 or less would fall below 1, so the full view is taken instead.
    if (zoom <= 4) {
        zoom = 1.0;
        bars = FullView();
        return true;
    }
    zoom /= 4;
    // Keeps the centre: (x + w/2) / 4 - w/2 = (x - 1.5w) / 4.
    bars = Zoomed((double(x) - 1.5 * clientW) * 0.25, (double(y) - 1.5 * clientH) * 0.25);
    return true;
}

ScrollBars ViewState::ZoomOut()
{
    fineX = fineY = 0;
    // Also forgets the last rubber band.
    lastZoomed = Rect();
    zoom = 1.0;
    return FullView();
}

bool ViewState::ZoomToRectangle(int64_t x1, int64_t y1, int64_t x2, int64_t y2, ScrollBars& bars)
{
    const int64_t w = x2 - x1, h = y2 - y1;
    // Bands under 2 pixels in width or height count as a click, not a zoom.
    if (w < 2 || h < 2) return false;
    // Screen y2 is the band's bottom, so it gives the box's low y.
    lastZoomed = Rect{LayoutX(double(x1)), LayoutY(double(y2)), LayoutX(double(x2)), LayoutY(double(y1))};
    const double m = std::max(clientW, clientH);
    // The factor that fits the band into the client: 100 x 50 in 800 x 600 gives min(8, 12) = 8.
    double s = std::min(double(clientW) / double(w), double(clientH) / double(h));
    if (zoom * s * m > kZoomCap) s = kZoomCap / (m * zoom);
    if (std::fabs(s - 1) <= kNearOne) return false;
    // The band was drawn on the shifted picture.
    x1 -= fineX;
    y1 -= fineY;
    fineX = fineY = 0;
    zoom *= s;
    // The band's corner scaled by s, less half of the client space the scaled band leaves free,
    // centres it.
    bars = Zoomed(double(x1) * s - (clientW - double(w) * s) * 0.5, double(y1) * s - (clientH - double(h) * s) * 0.5);
    return true;
}

ScrollBars ViewState::PlaceAt(double x, double y) const
{
    ScrollBars bars = zoom == 1.0 ? FullView() : Zoomed(0, 0);
    // The toolkit keeps the client inside the virtual space.
    const int64_t lastX = std::max<int64_t>(0, bars.unitsX - clientW / kScrollUnit);
    const int64_t lastY = std::max<int64_t>(0, bars.unitsY - clientH / kScrollUnit);
    bars.x = std::clamp<int64_t>(int64_t(std::floor(x / kScrollUnit)), 0, lastX);
    bars.y = std::clamp<int64_t>(int64_t(std::floor(y / kScrollUnit)), 0, lastY);
    return bars;
}

void ViewState::SetFine(double x, double y, int64_t barX, int64_t barY)
{
    auto fine = [](double corner, int64_t bar) {
        // The fine shift is what the bar's step overshoots the rounded corner, kept in
        // (-kScrollUnit, 0]: corner 47 with bar 2 gives 40 - 47 = -7.
        return std::clamp<int64_t>(bar * kScrollUnit - int64_t(std::floor(corner + 0.5)), 1 - kScrollUnit, 0);
    };
    fineX = fine(x, barX);
    fineY = fine(y, barY);
}

bool ViewState::ZoomAbout(double factor, int cx, int cy, double& cornerX, double& cornerY)
{
    const double m = std::max(clientW, clientH);
    // The new zoom is held between 1 and the cap.
    double next = std::min(zoom * factor, kZoomCap / std::max(1.0, m));
    if (next < 1.0) next = 1.0;
    if (std::fabs(next / zoom - 1) <= kNearOne) return false;
    // Unshifted virtual pixels grow with the zoom about the space's origin.
    const double ratio = next / zoom;
    // The pixel under (cx, cy) scales with the zoom; taking cx off again keeps it there: corner
    // 100, cx 50, ratio 2 give (150) * 2 - 50 = 250.
    cornerX = (CornerX() + cx) * ratio - cx;
    cornerY = (CornerY() + cy) * ratio - cy;
    zoom = next;
    // Back at the whole view, the corner is the origin.
    if (zoom == 1.0) cornerX = cornerY = 0;
    return true;
}
