#pragma once

#include <cstdint>
#include <string>

#include "foundation/GeomTypes.h"

// Scroll bars in units of ViewState::kScrollUnit pixels: their extent and
// position.
struct ScrollBars {
    int64_t unitsX = 0, unitsY = 0;
    int64_t x = 0, y = 0;

    bool operator==(const ScrollBars&) const = default;
};

// The arithmetic of a layout canvas's view, free of toolkit types: the whole
// area of the opened cell, the mapping between database units and the
// scrolled window's virtual pixels (client size times zoom), and the zoom
// commands, which answer the scroll bars the canvas then applies. Areas and
// mappings are computed in 64 bits or doubles; values leaving 32 bits clamp
// to the nearer limit.
class ViewState {
public:
    static constexpr int kScrollUnit = 20;
    // The largest virtual size zooming may reach (pixels).
    static constexpr double kZoomCap = 2147483000.0;

    // Units from the library's database unit in metres.
    void SetUnits(double databaseUnit);
    // The default snapping grid, 5 nm in database units (truncated: 0 for
    // units coarser than 5 nm).
    int SnappingGrid() const { return int(5 / nanometresPerUnit); }
    // The box an empty cell gets from the answer "x1 y1 x2 y2" in
    // micrometres; anything else gives (-10, -10, 10, 10) um.
    Rect EmptyCellBox(const std::string& answer) const;
    // The whole area around a non-empty box: 1 % margin, at least one unit.
    void SetWholeArea(const Rect& box);

    // Before each drawing: the visible origin in virtual pixels and the
    // client size; computes base scale, fitted size and centring offsets.
    void Measure(int64_t visibleX, int64_t visibleY, int clientWidth, int clientHeight);
    // Database units to virtual pixels and back.
    int64_t ScreenX(int64_t x) const;
    int64_t ScreenY(int64_t y) const;
    int32_t LayoutX(double sx) const;
    int32_t LayoutY(double sy) const;
    // The database box the client shows, widened by one unit on every side
    // unless widen is false.
    Rect VisibleBox(bool widen = true) const;

    // The client size changed: the scroll bars to set, or false when the
    // sizes are equal (nothing to do).
    bool UpdateScroll(int oldW, int oldH, int newW, int newH, ScrollBars& bars);
    // Centre the micrometre position (x, y) with half-width hw micrometres.
    ScrollBars ZoomInto(double x, double y, double hw);
    // Scroll position (x, y) in pixels; false when nothing changes (the view
    // box has no width or height, or the zoom is at its cap).
    bool ZoomIn4X(int64_t x, int64_t y, ScrollBars& bars);
    // False at zoom 1.
    bool ZoomOut4X(int64_t x, int64_t y, ScrollBars& bars);
    // The complete view.
    ScrollBars ZoomOut();
    // Zoom to the rubber band (x1, y1)-(x2, y2) in virtual pixels (at least
    // 2 wide and high); false when the factor stays 1.
    bool ZoomToRectangle(int64_t x1, int64_t y1, int64_t x2, int64_t y2, ScrollBars& bars);

    // The full view's scroll bars for the client.
    ScrollBars FullView() const;

    // Positioning to the pixel although the scroll bars move in steps of
    // kScrollUnit: a fine shift of the whole mapping by less than a step
    // makes up the rest. Every zoom command above drops it.
    //
    // The scroll bars that bring the unshifted virtual pixel (x, y) nearest
    // to the client's top-left corner at the current zoom.
    ScrollBars PlaceAt(double x, double y) const;
    // After the scroll bars of PlaceAt(x, y) were applied and the toolkit
    // put them at (barX, barY) units: the fine shift that brings (x, y) to
    // the corner exactly, or as near as less than a step allows.
    void SetFine(double x, double y, int64_t barX, int64_t barY);
    // The unshifted virtual pixel at the client's top-left corner.
    double CornerX() const { return double(visibleX - fineX); }
    double CornerY() const { return double(visibleY - fineY); }
    // Zoom by the factor about the client pixel (cx, cy), which keeps its
    // layout point: the corner to place (PlaceAt); false when the zoom
    // cannot change (at its cap going in; at 1 going out). Zooming out past
    // the whole view stops at it.
    bool ZoomAbout(double factor, int cx, int cy, double& cornerX, double& cornerY);

    double nanometresPerUnit = 1.0;
    double micrometresPerUnit = 0.001;
    int64_t areaX = 0, areaY = 0, areaW = 0, areaH = 0;  // the whole area, database units
    double zoom = 1.0;
    double baseScale = 0;
    int64_t offsetX = 0, offsetY = 0;
    int64_t visibleX = 0, visibleY = 0;
    int64_t fineX = 0, fineY = 0;  // the fine shift, in (-kScrollUnit, 0]
    int clientW = 0, clientH = 0;
    Rect lastZoomed;  // of the last rubber band; empty box when none

private:
    ScrollBars Zoomed(double x, double y) const;
};
