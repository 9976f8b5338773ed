/*
 * Renders the opened cell of a layout library, with its placements down the hierarchy and the
 * view's overlays, into a wxImage. Picture sets the pixel origin and calls DrawLayers, which draws
 * in one of three ways: direct recursion (DrawCell, DrawInsts, DrawGeos), one pass per visible
 * layer, or per-cell map pictures. DrawCellMap and DrawGeosMap build those map pictures bottom-up,
 * and DrawCellAll stamps them pixel by pixel into a parent's picture or the device. Thin shapes
 * and axis-aligned lines go into a shared pixel buffer that PixelTarget points at a device;
 * FlushPixels writes it out as one bitmap before any graphics-library drawing that overlaps it.
 * The kMapped and kSinglePixel cell flags mark a map as ready for the current pass and are cleared
 * after each pass. RenderView sets up a view and settings without a window, draws, and frees the
 * map pictures.
 */
#include "canvas/Drawing.h"

#include <wx/graphics.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>

#include "canvas/FillStyles.h"
#include "commands/Config.h"
#include "db/Traversal.h"
#include "foundation/Error.h"
#include "foundation/Log.h"
#include "foundation/Util.h"
#include "geometry/Exact.h"

namespace {

// Whether the DC's brush is a bitmap: one of the fill patterns.
bool Patterned(const wxDC& dc)
{
    // A brush that is not valid counts as solid, so a device with no brush set is never patterned.
    const wxBrushStyle style = dc.GetBrush().IsOk() ? dc.GetBrush().GetStyle() : wxBRUSHSTYLE_SOLID;
    return style == wxBRUSHSTYLE_STIPPLE || style == wxBRUSHSTYLE_STIPPLE_MASK ||
           style == wxBRUSHSTYLE_STIPPLE_MASK_OPAQUE;
}

// The rotating part of a placement: its orientation and magnification.
bool Rotating(const Trans& t)
{
    // False only for R0 at magnification one; a pure shift is not rotating, and callers test its x
    // and y separately.
    return t.orient != kR0 || !t.MagIsOne();
}

// The inner placement composed with the outer one: a child's placement taken into its parent's
// frame, as DrawInsts does with an instance and the transform handed down to it.
Trans Placed(const Trans& inner, const Trans& outer)
{
    Trans t = inner;
    t.Compose(outer);
    return t;
}

// The box carried through t by Trans::Apply on a rectangle; used both for placing child boxes and,
// with an inverse, for mapping areas back.
Rect Under(const Rect& box, const Trans& t)
{
    Rect r = box;
    t.Apply(r);
    return r;
}

// The box in the child's coordinates that the area covers.
Rect Back(const Rect& area, const Trans& t)
{
    // Reversing a copy leaves the caller's placement as it was; DrawInsts uses it to hand a child
    // the part of the parent's area in the child's own coordinates.
    Trans inverse = t;
    inverse.Reverse();
    return Under(area, inverse);
}

wxColour RGB(uint32_t word)
{
    // Low byte red, next green, third blue; blue is raised to at least 8, so a word of 0 gives (0,
    // 0, 8). No layer colour then comes out as the all-zero pixel that map pictures treat as
    // empty.
    return wxColour(word & 255, (word >> 8) & 255, std::max<uint32_t>((word >> 16) & 255, 8));
}

}  // namespace

// Antialiasing off keeps edges on whole pixels without blended colours; the offset puts one-pixel
// lines on pixels, and FillPolygon turns it off only while filling with a pattern.
ImagePainter::ImagePainter(wxImage& image) : dc(wxGraphicsContext::Create(image))
{
    if (wxGraphicsContext* context = dc.GetGraphicsContext()) {
        context->SetAntialiasMode(wxANTIALIAS_NONE);
        context->EnableOffset(true);
    }
}

Drawing::Drawing(Library* lib, int opened, const ViewState& v, DrawSettings& s, const DisplayColours& c)
    : library(lib), openedIndex(opened), view(v), settings(s), colours(c)
{
    // Null when the index is negative or past the cell list; DrawLayers then returns at once,
    // drawing neither layout nor highlights.
    openedCell = opened >= 0 && size_t(opened) < lib->cells.size() ? lib->cells[size_t(opened)] : nullptr;
    // One map record per cell, so the indexed lookups in DrawCell, DrawGeosMap and DrawCellAll
    // stay within the vector; records are never removed here.
    if (library->mapRecords.size() < library->cells.size()) library->mapRecords.resize(library->cells.size());
    // CopyPgon doubles the scratch points when full; starting above zero keeps the doubling from
    // staying at zero.
    scratch.resize(1024);
}

// Frees every cell's map picture and nulls its pointer, so the next DrawGeosMap allocates a new
// one; RenderView calls it after each picture, whether or not drawing failed.
void Drawing::ReleaseMaps(Library& lib)
{
    for (MapRecord& record : lib.mapRecords) {
        delete static_cast<wxImage*>(record.image);
        record.image = nullptr;
    }
}

// Screen x relative to originX, which the active Origin scope sets; PixelY does the same for y.
int Drawing::PixelX(int64_t x) const
{
    return SaturateToInt32(view.ScreenX(x) - originX);
}
int Drawing::PixelY(int64_t y) const
{
    return SaturateToInt32(view.ScreenY(y) - originY);
}

// Places box by trans and converts its corners to pixels: the top comes from the box's upper edge
// y1 and the bottom from y0, as screen y grows downward. Returns false, leaving the outputs
// untouched, when any edge falls outside 32 bits. The width is right minus left, so a box from
// pixel 10 to 14 has width 4 and right 14, and DrawRectangle covers both ends.
bool Drawing::PixelBox(const Rect& box, const Trans& trans, wxRect& pixels, int& right, int& bottom) const
{
    const Rect r = Under(box, trans);
    const int64_t left = view.ScreenX(r.x0) - originX, top = view.ScreenY(r.y1) - originY;
    const int64_t r64 = view.ScreenX(r.x1) - originX, b64 = view.ScreenY(r.y0) - originY;
    for (int64_t v : {left, top, r64, b64})
        if (v < INT32_MIN || v > INT32_MAX) return false;
    pixels = wxRect(int(left), int(top), int(r64 - left), int(b64 - top));
    right = int(r64);
    bottom = int(b64);
    return true;
}

// Looks up by a probe carrying only the key; null for a key with no definition.
const LayerDef* Drawing::Definition(int key) const
{
    LayerDef wanted;
    wanted.key = uint32_t(key);
    const auto it = library->layerDefs.find(wanted);
    return it == library->layerDefs.end() ? nullptr : &*it;
}

// A key with no definition is not visible.
bool Drawing::Visible(int key) const
{
    const LayerDef* def = Definition(key);
    return def && def->Visible();
}

// A key with no definition gets colour 0, drawn as (0, 0, 8) by RGB.
wxColour Drawing::LayerColour(int key) const
{
    const LayerDef* def = Definition(key);
    return RGB(def ? def->colour : 0);
}

// True when a placed child should be drawn as a box. With all layers hidden and depth below 101
// nothing is too small. Otherwise depth 0 or less is always too small and a small view never is;
// else a child is too small when either side times the scale falls below the limit. With scale
// 0.01 and limit 10, a child 500 units wide is 5 pixels and counts as too small; with limit 0 no
// positive depth is too small.
bool Drawing::TooSmall(int64_t width, int64_t height, int depth) const
{
    if (settings.allLayersHidden && depth < 101) return false;
    const double scale = view.baseScale * view.zoom;
    const double limit = settings.cellSizeLimit;
    return !(depth > 0 && (settings.smallView || (double(width) * scale >= limit && double(height) * scale >= limit)));
}

// Every cell's map picture becomes stale once the pass ends: with the flags cleared, the next pass
// rebuilds each map for its own view and layer visibility.
void Drawing::ClearDrawingBits()
{
    for (Cell* cell : library->cells)
        if (cell) cell->flags &= uint16_t(~(kMapped | kSinglePixel));
}

// --- One picture

std::optional<Error> Drawing::Picture(wxImage& picture)
{
    // Kept for DrawGeosMap's size limit and for a PixelTarget over the whole picture.
    pictureWidth = picture.GetWidth();
    pictureHeight = picture.GetHeight();
    std::optional<Error> failure;
    {
        // The painter lives only in this block; a wxGraphicsContext created on an image writes its
        // drawing back into that image when destroyed, before the picture is returned.
        ImagePainter painter(picture);
        wxDC& dc = painter.DC();
        // The picture's pixels are counted from the visible origin: far from
        // the virtual space's origin, fills anchored there would leave the
        // fixed-point range of the graphics library, and vanish.
        const Origin atView(*this, view.visibleX, view.visibleY);
        dc.SetBackground(wxBrush(colours.background));
        dc.Clear();
        // Clipping to the picture bounds graphics-library drawing; the pixel buffer clips on its
        // own in PutPixel and DrawPixelLine.
        dc.SetClippingRegion(0, 0, pictureWidth, pictureHeight);
        dc.SetFont(wxFont(12, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
        try {
            DrawLayers(dc);
            if (settings.showGrid) DrawGrids(dc);
            if (!settings.rulers.empty()) DrawRulers(dc);
        } catch (const Error& e) {
            failure = e;
            ClearDrawingBits();
        }
    }
    return failure;
}

void Drawing::DrawLayers(wxDC& dc)
{
    if (!openedCell) return;
    const Rect box = view.VisibleBox(true);
    // Thresholds of 50 and 500 micrometres in database units: with 1 nm per unit, a visible box
    // 40000 units wide is a small view and one 400000 wide a medium view. Either side at or below
    // the threshold is enough.
    const int64_t small = int64_t(50000 / view.nanometresPerUnit), medium = int64_t(500000 / view.nanometresPerUnit);
    settings.smallView = box.Width() <= small || box.Height() <= small;
    settings.mediumView = box.Width() <= medium || box.Height() <= medium;
    const int hierarchyDepth = library->maximumLevel;
    // With all layers hidden and the depth past the deepest level, only the overlays below are
    // drawn.
    if (!(settings.allLayersHidden && settings.displayDepth > hierarchyDepth)) {
        // Depth 0 shows the opened cell as its outline box only.
        if (settings.displayDepth == 0) {
            DrawSmallInst(dc, openedCell, Trans());
        } else if (settings.orderedDrawing || settings.smallView) {
            DrawLayersOrdered(dc, box);
        } else {
            // The map path needs the whole cell in view, every level drawn, no size limit, no
            // highlighted cell, and neither an accurate nor a medium view: then each cell's
            // picture is built once and stamped wherever it is placed.
            if (!settings.accurateDrawing && !settings.mediumView && settings.cellSizeLimit == 0 &&
                settings.displayDepth > hierarchyDepth && !settings.allLayersHidden && settings.highlightedCell < 0 &&
                box.Contains(openedCell->bbox)) {
                // DrawCellAll's pixels go into the buffer for the whole picture, flushed when the
                // target ends.
                const PixelTarget target(*this, dc, pictureWidth, pictureHeight);
                DrawCellMap(openedIndex, &dc);
            } else {
                DrawCell(dc, openedIndex, box, Trans(), settings.displayDepth);
            }
            // Flags are cleared after either path, since DrawCell marks mapped cells too.
            ClearDrawingBits();
        }
    }
    // Overlay shapes are already in the opened cell's coordinates, so they are drawn with no
    // transform over the visible box.
    if (Cell* overlay = settings.polygonFileCell; overlay && !overlay->compact.empty())
        DrawGeos(dc, overlay, box, Trans());
    if (settings.criticalityVisible) DrawCriticality(dc);
    DrawHighlights(dc);
    ReportMemory();
}

void Drawing::DrawLayersOrdered(wxDC& dc, const Rect& box)
{
    // Each layer's hidden bit before the passes, in layerDefs order; the Restore below indexes it
    // in the same order.
    std::vector<bool> hidden;
    for (const LayerDef& def : library->layerDefs) hidden.push_back(!def.Visible());
    // Restored however the drawing ends.
    struct Restore {
        Library* library;
        const std::vector<bool>& hidden;
        ~Restore()
        {
            size_t n = 0;
            for (const LayerDef& def : library->layerDefs)
                def.colour = hidden[n++] ? def.colour | LayerDef::kHidden : def.colour & ~LayerDef::kHidden;
        }
    } restore{library, hidden};
    size_t n = 0;
    // One pass per visible layer: every other layer is hidden, the cell drawn, then the flags
    // cleared, so a map built in one pass is not reused in the next.
    for (const LayerDef& only : library->layerDefs) {
        // The layout has nothing on polygon-file layers.
        if (hidden[n++] || only.key > uint32_t(kOverlayLayerKeys)) continue;
        // Exactly the current layer is visible during its pass; only the hidden bit of each colour
        // changes.
        for (const LayerDef& def : library->layerDefs)
            def.colour = &def == &only ? def.colour & ~LayerDef::kHidden : def.colour | LayerDef::kHidden;
        // Same map conditions as DrawLayers, with a small view also excluded, though DrawLayers
        // sends small views here.
        if (!settings.accurateDrawing && !settings.smallView && !settings.mediumView && settings.cellSizeLimit == 0 &&
            settings.displayDepth > library->maximumLevel && !settings.allLayersHidden &&
            settings.highlightedCell < 0 && box.Contains(openedCell->bbox)) {
            const PixelTarget target(*this, dc, pictureWidth, pictureHeight);
            DrawCellMap(openedIndex, &dc);
        } else {
            DrawCell(dc, openedIndex, box, Trans(), settings.displayDepth);
        }
        // Each pass's maps hold only its one layer, so they are cleared before the next.
        ClearDrawingBits();
    }
}

// --- Cells and instances

Drawing::OnPath::OnPath(Drawing& d, Cell* cell) : drawing(d)
{
    // Only the cells on the path are in use (their placements are taken out
    // of the trees before a child is drawn): the rest may make room. A cell
    // only in memory (modified, or never written) is drawn as it is.
    if ((cell->flags & Cell::kModified) || cell->dataFile <= 0)
        drawing.library->Touch(cell);
    else
        drawing.library->Need(cell, drawing.cellPath);
    // Appended after Need or Touch, so the path given to Need holds the cells above this one.
    drawing.cellPath.push_back(cell);
}

// With an area, only the nodes the tree yields for that area; without, every node. Nodes that are
// not data or carry no payload are skipped, and the pointers are the tree's payloads, not copies.
std::vector<const SRef*> Drawing::Placements(Layer& instances, const Rect* area)
{
    std::vector<const SRef*> placed;
    for (DSTNode* node = area ? instances.tree.Begin(*area) : instances.tree.Begin(); node;
         node = area ? node->Next(*area) : node->Next())
        if (node->IsData() && node->payload) placed.push_back(static_cast<const SRef*>(node->payload));
    return placed;
}

bool Drawing::DrawCell(wxDC& dc, int index, const Rect& area, const Trans& trans, int depth)
{
    // An index outside the cell list or a null cell draws nothing.
    if (index < 0 || size_t(index) >= library->cells.size()) return false;
    Cell* cell = library->cells[size_t(index)];
    if (!cell) return false;
    const OnPath step(*this, cell);
    // direct means drawing shapes and placements straight into dc. Only a child other than the
    // opened cell, wholly inside the area, in a fast mode with some layer shown and a size limit
    // of at most 99, goes through its map picture instead.
    const bool direct =
        !(!settings.smallView && !settings.mediumView && index != openedIndex && !settings.allLayersHidden &&
          settings.cellSizeLimit <= 99 && !settings.accurateDrawing && area.Contains(cell->bbox));
    bool drew = false;
    if (direct) {
        drew = DrawGeos(dc, cell, area, trans);
    } else if (!(cell->flags & kMapped) && DrawGeosMap(index)) {
        cell->flags |= kMapped;
        return DrawCellAll(index, trans, -1, &dc) != 0;
    }
    // Placements live in the layer with kInstanceLayerKey; an empty tree counts as none.
    const auto it = cell->layers.find(kInstanceLayerKey);
    const bool instances = it != cell->layers.end() && it->second.tree.count > 0;
    if (!instances) {
        // A mapped cell without placements falls through and is stamped below.
        if (direct) return drew;
    } else if (direct) {
        // Shapes were drawn above; the placements follow on top, with depth counting down through
        // DrawInsts.
        return DrawInsts(dc, cell, area, trans, it->second, depth) || drew;
    } else if (!(cell->flags & kMapped)) {
        // Only the first time in this pass: the placements are drawn at the cell's own coordinates
        // into a black picture of the map's size. Every non-black pixel then overwrites the shape
        // map, so child boxes and shapes lie over the cell's own shapes.
        MapRecord& record = library->mapRecords[size_t(index)];
        bool any = false;
        const wxImage drawn = PaintMap(
            record, [&](wxDC& mapDC) { any = DrawInsts(mapDC, cell, cell->bbox, Trans(), it->second, depth); });
        if (wxImage* image = MapImage(index); any && image) {
            const unsigned char* from = drawn.GetData();
            unsigned char* to = image->GetData();
            // Pixel p sits at bytes 3p to 3p+2; all three zero is the empty black.
            for (long p = 0, n = long(record.width) * record.height; p < n; ++p)
                if (from[3 * p] || from[3 * p + 1] || from[3 * p + 2])
                    std::copy(from + 3 * p, from + 3 * p + 3, to + 3 * p);
        }
    }
    // Later placements of the same cell in this pass skip straight to stamping; the result says
    // whether any pixel of the map was coloured.
    cell->flags |= kMapped;
    return DrawCellAll(index, trans, -1, &dc) != 0;
}

void Drawing::DrawBox(wxDC& dc, const Rect& childBox, const Trans& placement, bool highlighted)
{
    wxRect pixels;
    int right, bottom;
    if (!PixelBox(childBox, placement, pixels, right, bottom)) return;
    // The highlight colour is used for this box only; the pen goes back to the instance colour
    // afterwards, which later boxes and labels expect.
    dc.SetPen(wxPen(highlighted ? colours.instanceHighlight : settings.instanceColour, 1));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    DrawRectangle(dc, pixels.x, pixels.y, pixels.width, pixels.height);
    if (highlighted) dc.SetPen(wxPen(settings.instanceColour, 1));
}

void Drawing::Label(wxDC& dc, const Trans& trans, const wxString& name, int left, int top, int right, int bottom)
{
    // Under 60 pixels wide there is no room for a name.
    if (!settings.showNames || right - left < 60) return;
    // Buffered pixels are written first, so the orientation mark and the name land on top of them.
    FlushPixels();
    DrawOrientation(dc, trans, left, bottom, right, top);
    dc.DrawText(name, left, top);
}

bool Drawing::DrawInsts(wxDC& dc, Cell* cell, const Rect& area, const Trans& trans, Layer& instances, int depth)
{
    (void)cell;
    // At depth 1 the children are outlines only; above that they are drawn into.
    const bool last = depth < 2;
    if (settings.showTexts) dc.SetTextForeground(settings.instanceColour);
    if (last) {
        dc.SetPen(wxPen(settings.instanceColour, 1));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
    }
    bool drew = false;
    // Only placements whose boxes the tree finds in the area.
    for (const SRef* instance : Placements(instances, &area)) {
        const int childIndex = instance->ChildId();
        // Child ids past the cell list, null children and children with no valid box are skipped.
        if (size_t(childIndex) >= library->cells.size()) continue;
        Cell* child = library->cells[size_t(childIndex)];
        if (!child || !child->bbox.IsValid()) continue;
        const bool highlighted = childIndex == settings.highlightedCell;
        const wxString name = child->name ? wxString::FromUTF8(*child->name) : wxString();
        // Judged on the child's unplaced box.
        const bool tooSmall = TooSmall(child->bbox.Width(), child->bbox.Height(), depth);
        if (!instance->IsArray()) {
            // The transform from the child's coordinates to the picture.
            const Trans placement = Placed(*instance, trans);
            // A highlighted cell is boxed at any depth, so it stands out instead of being drawn
            // into.
            if (last || highlighted) {
                DrawBox(dc, child->bbox, placement, highlighted);
                wxRect p;
                int right, bottom;
                if (PixelBox(child->bbox, placement, p, right, bottom))
                    Label(dc, placement, name, p.x, p.y, right, bottom);
                drew = true;
            } else if (tooSmall) {
                DrawSmallInst(dc, child, placement);
                drew = true;
            } else {
                // The area handed down goes back through the instance's own placement, since area
                // is in this cell's coordinates, not the picture's.
                drew = DrawCell(dc, childIndex, Back(area, *instance), placement, depth - 1) || drew;
            }
            continue;
        }
        const auto* array = static_cast<const ARef*>(instance);
        // Negative counts are read as 0.
        const int columns = std::max<int>(array->columns, 0), rows = std::max<int>(array->rows, 0);
        if (columns > 1 || rows > 1) {
            // The box enclosing the first and the last element stands for the whole array in the
            // outline and the size test.
            Rect total = Under(child->bbox, array->Element(0, 0));
            total.Enclose(Under(child->bbox, array->Element(columns - 1, rows - 1)));
            const Rect placed = Under(total, trans);
            const bool arrayTooSmall =
                TooSmall(placed.Width(), placed.Height(), depth) && !(settings.allLayersHidden && depth < 101);
            // A too-small array is one outline with a label such as " (4x3)", and its elements are
            // skipped; at the last level the outline is drawn and each element is still boxed
            // below.
            if (arrayTooSmall || last) {
                DrawBox(dc, total, trans, highlighted && arrayTooSmall);
                wxRect p;
                int right, bottom;
                if (PixelBox(total, trans, p, right, bottom))
                    Label(dc, Placed(*array, trans),
                          name + wxString::Format(" (%dx%d)", int(array->columns), int(array->rows)), p.x, p.y, right,
                          bottom);
                drew = true;
                if (arrayTooSmall) continue;
            }
        }
        // Only the elements whose boxes can meet the area are visited: an
        // array of 32767 x 32767 zoomed to a few elements stays a few.
        int c0, c1, r0, r1;
        if (!array->ElementRange(child->bbox, area, c0, c1, r0, r1)) continue;
        // Set once a drawn element leaves the child marked kSinglePixel: its map is one pixel, so
        // the remaining elements become single points in the pen DrawCellAll left in that pixel's
        // colour, each pixel drawn once.
        bool points = false;
        wxPoint lastPoint(INT32_MIN, INT32_MIN);
        for (int i = c0; i <= c1; ++i) {
            for (int j = r0; j <= r1; ++j) {
                const Trans element = array->Element(i, j);
                const Rect box = Under(child->bbox, element);
                if (!box.Overlaps(area)) continue;
                const Trans placement = Placed(element, trans);
                if (points) {
                    wxRect p;
                    int right, bottom;
                    if (PixelBox(child->bbox, placement, p, right, bottom) && p.GetTopLeft() != lastPoint) {
                        DrawPixelLine(dc, p.x, p.y, p.x, p.y);
                        lastPoint = p.GetTopLeft();
                    }
                    continue;
                }
                if (last || highlighted) {
                    DrawBox(dc, child->bbox, placement, highlighted);
                    // Only a 1x1 array gets a label per element; larger ones were labelled as a
                    // whole above.
                    if (columns == 1 && rows == 1 && last) {
                        wxRect p;
                        int right, bottom;
                        if (PixelBox(child->bbox, placement, p, right, bottom))
                            Label(dc, placement, name + " (1x1)", p.x, p.y, right, bottom);
                    }
                    drew = true;
                } else if (tooSmall) {
                    DrawSmallInst(dc, child, placement);
                    drew = true;
                } else {
                    drew = DrawCell(dc, childIndex, Back(area, element), placement, depth - 1) || drew;
                    // Read after each drawn element, so the switch to points takes effect from the
                    // next element on.
                    points = (child->flags & kSinglePixel) != 0;
                }
            }
        }
    }
    return drew;
}

void Drawing::DrawSmallInst(wxDC& dc, const Cell* cell, const Trans& trans)
{
    wxRect p;
    int right, bottom;
    // A cell with no valid box, or one outside 32-bit pixels, draws nothing.
    if (!cell->bbox.IsValid() || !PixelBox(cell->bbox, trans, p, right, bottom)) return;
    dc.SetPen(wxPen(settings.instanceColour, 1));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    DrawRectangle(dc, p.x, p.y, p.width, p.height);
    // At least 60 pixels wide, as in Label.
    if (settings.showNames && p.width > 59) {
        FlushPixels();
        DrawOrientation(dc, trans, p.x, bottom, right, p.y);
        dc.SetTextForeground(settings.instanceColour);
        dc.DrawText(cell->name ? wxString::FromUTF8(*cell->name) : wxString(), p.x, p.y);
    }
}

void Drawing::DrawRectangle(wxDC& dc, int x, int y, int w, int h)
{
    // Thin boxes become pixel lines so they go through the buffer and keep both corners: width 0
    // and height 3 covers rows y to y + 3; width 0 with height 1 or less is one pixel.
    if (w == 0) {
        DrawPixelLine(dc, x, y, x, h <= 1 ? y : y + h);
    } else if (h == 0) {
        DrawPixelLine(dc, x, y, x + w, y);
    } else if (w == 1 && h == 1) {
        DrawPixelLine(dc, x, y, x, y);
    } else if (w == 1) {
        DrawPixelLine(dc, x, y, x, y + h);
        DrawPixelLine(dc, x + 1, y, x + 1, y + h);
    } else if (h == 1) {
        DrawPixelLine(dc, x, y, x + w, y);
        DrawPixelLine(dc, x, y + 1, x + w, y + 1);
    } else if (Patterned(dc)) {
        const wxPoint corners[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
        FillPolygon(dc, 4, corners);
    } else {
        // Both corners inclusive, as polygons are drawn.
        FlushPixels(x, y, x + w, y + h);
        dc.DrawRectangle(x, y, w + 1, h + 1);
    }
}

void Drawing::FillPolygon(wxDC& dc, size_t n, const wxPoint* points)
{
    // Pixels waiting in the buffer under the polygon's box are written first, keeping the drawing
    // order; with nothing waiting, left exceeds right and no box is computed.
    if (buffer.dc == &dc && buffer.left <= buffer.right) {
        int xmin = INT32_MAX, ymin = INT32_MAX, xmax = INT32_MIN, ymax = INT32_MIN;
        for (size_t k = 0; k < n; ++k) {
            xmin = std::min(xmin, points[k].x);
            xmax = std::max(xmax, points[k].x);
            ymin = std::min(ymin, points[k].y);
            ymax = std::max(ymax, points[k].y);
        }
        FlushPixels(xmin, ymin, xmax, ymax);
    }
    // The pattern path needs the graphics context behind a wxGCDC; other devices and solid brushes
    // use DrawPolygon with the odd-even rule, as the path does.
    auto* gcdc = dynamic_cast<wxGCDC*>(&dc);
    wxGraphicsContext* context = gcdc ? gcdc->GetGraphicsContext() : nullptr;
    if (!context || !Patterned(dc)) {
        dc.DrawPolygon(int(n), points, 0, 0, wxODDEVEN_RULE);
        return;
    }
    // A pattern is sampled at whole pixels only without the half-pixel
    // offset that puts one-pixel lines on pixels; with it, the graphics
    // library blends neighbouring pattern pixels into a blur. The outline
    // then goes on with the offset, as every other line.
    wxGraphicsPath path = context->CreatePath();
    path.MoveToPoint(points[0].x, points[0].y);
    for (size_t k = 1; k < n; ++k) path.AddLineToPoint(points[k].x, points[k].y);
    path.CloseSubpath();
    context->EnableOffset(false);
    context->FillPath(path, wxODDEVEN_RULE);
    context->EnableOffset(true);
    context->StrokePath(path);
}

void Drawing::DrawOrientation(wxDC& dc, const Trans& trans, int left, int bottom, int right, int top)
{
    FlushPixels();
    // The mark spans at most 10 pixels each way; a box 6 pixels wide uses 6.
    const int dx = std::min(right - left, 10), dy = std::min(bottom - top, 10);
    // The eight orientation codes share four marks, two codes each; each mark joins a point on the
    // top or bottom edge to a point on the left or right edge.
    switch (trans.orient & 7) {
        case 0:
        case 7:
            dc.DrawLine(right - dx, bottom, left, top + dy);
            break;
        case 1:
        case 4:
            dc.DrawLine(left + dx, bottom, right, top + dy);
            break;
        case 2:
        case 5:
            dc.DrawLine(left + dx, top, right, bottom - dy);
            break;
        default:
            dc.DrawLine(right - dx, top, left, bottom - dy);
            break;
    }
}

// --- Geometry

void Drawing::SetColourStyle(wxDC& dc, int key)
{
    // Outline mode asks for a transparent brush whatever the layer's style; a layer with no
    // definition gets style 0.
    const LayerDef* def = Definition(key);
    SetPenBrush(dc, LayerColour(key), settings.showOutlines ? wxBRUSHSTYLE_TRANSPARENT : def ? int(def->style) : 0);
}

void Drawing::SetPenBrush(wxDC& dc, const wxColour& colour, int style)
{
    dc.SetPen(wxPen(colour, 1));
    // The config code picks the brush: 0 solid, 1 transparent, any other a pattern tile in the
    // layer colour. The pen is one pixel in that colour in every case.
    const int code = Config::CodeOfBrushStyle(style);
    if (code == 0)
        dc.SetBrush(wxBrush(colour));
    else if (code == 1)
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
    else
        dc.SetBrush(PatternBrush(code, colour));
}

const wxBrush& Drawing::PatternBrush(int code, const wxColour& colour)
{
    // Anchored at the virtual space's origin (without the view's fine
    // shift) wherever the picture starts, so that a pattern stays put on
    // the layout while the view scrolls.
    auto phase = [](int64_t v) { return int(((v % FillStyles::kTile) + FillStyles::kTile) % FillStyles::kTile); };
    // The pattern's phase is the origin's position modulo the tile, kept in 0 to tile - 1 even for
    // negative positions: with a tile of 8, -3 gives 5.
    const int shiftX = phase(originX - view.fineX), shiftY = phase(originY - view.fineY);
    // Code, 24-bit RGB and the two phases packed into one key, so each combination builds its tile
    // once and later calls reuse the brush.
    const uint64_t key =
        uint64_t(code) << 40 | uint64_t(colour.GetRGB()) << 16 | uint64_t(shiftX) << 8 | uint64_t(shiftY);
    auto it = patternBrushes.find(key);
    if (it == patternBrushes.end())
        it = patternBrushes.emplace(key, wxBrush(FillStyles::Tile(code, colour, shiftX, shiftY))).first;
    return it->second;
}

size_t Drawing::CopyPgon(const PointNode* start, int& xmin, int& ymin, int& xmax, int& ymax)
{
    size_t n = 0;
    xmin = ymin = INT32_MAX;
    xmax = ymax = INT32_MIN;
    // Follows succ from start until it comes back to start or meets a null successor, so an open
    // chain is copied too; the bounding box is in pixels.
    const PointNode* v = start;
    do {
        if (n == scratch.size()) scratch.resize(2 * n);  // grows, never shrinks
        const int x = PixelX(v->x), y = PixelY(v->y);
        scratch[n++] = wxPoint(x, y);
        xmin = std::min(xmin, x);
        xmax = std::max(xmax, x);
        ymin = std::min(ymin, y);
        ymax = std::max(ymax, y);
        v = v->succ;
    } while (v && v != start);
    return n;
}

void Drawing::DrawPixelPolygon(wxDC& dc, size_t n, int xmin, int ymin, int xmax, int ymax)
{
    // Shapes collapsed to one row or column become one line; two pixels across become two lines;
    // the rest are filled from scratch, which must still hold the n points CopyPgon wrote.
    if (xmin == xmax || ymin == ymax) {
        DrawPixelLine(dc, xmin, ymin, xmax, ymax);
    } else if (xmax - xmin == 1) {
        DrawPixelLine(dc, xmin, ymin, xmin, ymax);
        DrawPixelLine(dc, xmax, ymin, xmax, ymax);
    } else if (ymax - ymin == 1) {
        DrawPixelLine(dc, xmin, ymin, xmax, ymin);
        DrawPixelLine(dc, xmin, ymax, xmax, ymax);
    } else {
        FillPolygon(dc, n, scratch.data());
    }
}

void Drawing::DrawPixelRings(wxDC& dc, PointList& rings, wxRect* degenerate)
{
    // The visited bits are cleared before and after, so each ring is drawn once here and the list
    // is left as it was found.
    for (PointNode* v = rings.head; v; v = v->next) v->flags &= uint16_t(~kVisited);
    for (PointNode* v = rings.head; v; v = v->next) {
        // A node without a successor starts no ring.
        if (v->flags & kVisited || !v->succ) continue;
        // Marking the whole ring from its first unvisited node keeps its other nodes from starting
        // it again.
        for (PointNode* m = v; m && !(m->flags & kVisited); m = m->succ) m->flags |= kVisited;
        int xmin, ymin, xmax, ymax;
        const size_t n = CopyPgon(v, xmin, ymin, xmax, ymax);
        // The remembered box belongs to the caller, so the comparison carries across all calls
        // that share it; only the previous thin shape is remembered.
        if (degenerate && (xmax - xmin <= 1 || ymax - ymin <= 1)) {
            // Thin shapes in a row on the same pixels are drawn once.
            const wxRect box(xmin, ymin, xmax - xmin, ymax - ymin);
            if (box == *degenerate) continue;
            *degenerate = box;
        }
        DrawPixelPolygon(dc, n, xmin, ymin, xmax, ymax);
    }
    for (PointNode* v = rings.head; v; v = v->next) v->flags &= uint16_t(~kVisited);
}

void Drawing::DrawText(wxDC& dc, const Text& text, const Trans& trans, bool moving)
{
    int x = text.x, y = text.y;
    // The text's position moves with the placement only when the placement is not the identity.
    if (moving) trans.Apply(x, y);
    PointList dot;
    // A one-unit square with the text's position as its upper left corner, drawn as a ring so it
    // takes the same pixel paths as shapes.
    dot.Insert(Rect{x, y - 1, x + 1, y}, 0);
    // The dot may be the first thing drawn into the picture, before any
    // pen or brush was set; the layer's own pen and fill stay for the
    // shapes that follow it.
    const wxPen pen = dc.GetPen();
    const wxBrush brush = dc.GetBrush();
    const wxColour colour = LayerColour(text.key);
    dc.SetPen(wxPen(colour, 1));
    dc.SetBrush(wxBrush(colour));
    DrawPixelRings(dc, dot, nullptr);
    // Only a valid previous pen or brush is put back; otherwise the layer colour stays.
    if (pen.IsOk()) dc.SetPen(pen);
    if (brush.IsOk()) dc.SetBrush(brush);
    dot.Clear();
    FlushPixels();
    // The text is drawn through the graphics library at the moved position, after pending pixels
    // are written.
    dc.DrawText(wxString::FromUTF8(library->TextOf(text.index)), PixelX(x), PixelY(y));
}

bool Drawing::TextsShown(const Rect& box) const
{
    const double scale = view.baseScale * view.zoom;
    // Texts are shown only when the placed box is more than 200 by 100 pixels.
    return settings.showTexts && double(box.Width()) * scale > 200 && double(box.Height()) * scale > 100;
}

template <class Next>
bool Drawing::DrawRepeated(wxDC& dc, const DBPolygon& polygon, const Trans& trans, Next next)
{
    Point first;
    // No first location means nothing to draw.
    if (!next(first)) return false;
    const bool rotating = Rotating(trans), moving = rotating || trans.x != 0 || trans.y != 0;
    const double scale = view.baseScale * view.zoom;
    // The orientation and magnification alone, without the shift, for moving the offsets between
    // locations.
    Trans rotation = trans;
    rotation.x = rotation.y = 0;
    PointList ring;
    polygon.Convert(ring);
    // The shape is stored relative to a location; it is moved to the first one with wrapping
    // addition, then placed as a whole.
    for (PointNode* v = ring.head; v; v = v->next) {
        v->x = WrappedAdd(v->x, first.x);
        v->y = WrappedAdd(v->y, first.y);
    }
    if (moving) Cell::TransformRings(ring, trans);
    for (PointNode* v = ring.head; v; v = v->next) v->flags &= uint16_t(~kVisited);
    int xmin, ymin, xmax, ymax;
    // The first copy's pixel points stay in scratch; every later copy is the same points shifted,
    // so the shape is converted only once.
    const size_t n = ring.head ? CopyPgon(ring.head, xmin, ymin, xmax, ymax) : 0;
    ring.Clear();
    if (!n) return false;
    DrawPixelPolygon(dc, n, xmin, ymin, xmax, ymax);
    double accumulatedX = 0, accumulatedY = 0;
    for (Point at; next(at);) {
        // Each later location's offset from the first goes through the orientation, is scaled to
        // pixels and flipped in y, as screen y runs down.
        int dx = int(int64_t(at.x) - first.x), dy = int(int64_t(at.y) - first.y);
        double ox = dx, oy = dy;
        if (rotating) {
            rotation.Apply(dx, dy);
            ox = dx;
            oy = dy;
        }
        const double nx = ox * scale, ny = -oy * scale;
        // Steps come from the floors of the running positions, so rounding never builds up: at
        // scale 0.4, offsets of 1, 2 and 3 units give 0.4, 0.8 and 1.2 and steps of 0, 0 and 1.
        const int px = int(std::floor(nx)) - int(std::floor(accumulatedX));
        const int py = int(std::floor(ny)) - int(std::floor(accumulatedY));
        accumulatedX = nx;
        accumulatedY = ny;
        // A copy on the same pixels as the one before is not drawn again.
        if (px == 0 && py == 0) continue;
        for (size_t k = 0; k < n; ++k) scratch[k] += wxPoint(px, py);
        xmin += px;
        xmax += px;
        ymin += py;
        ymax += py;
        DrawPixelPolygon(dc, n, xmin, ymin, xmax, ymax);
    }
    return true;
}

bool Drawing::DrawGeos(wxDC& dc, Cell* cell, const Rect& area, const Trans& trans)
{
    // trans maps the cell into the picture; moving is false only for the identity.
    const bool rotating = Rotating(trans), moving = rotating || trans.x != 0 || trans.y != 0;
    const Rect box = moving ? Under(cell->bbox, trans) : cell->bbox;
    // Whether texts are shown is judged on the placed box.
    const bool texts = TextsShown(box);
    bool drew = false;
    // The area is in the cell's own coordinates, as the instances hand it
    // down.
    if (area.Contains(cell->bbox)) {
        // Whole cell visible: each stored shape is expanded once and moved
        // in pixels to its further locations.
        for (auto& [key, shapes] : cell->compact) {
            // Layers with no shapes, or hidden, are skipped before the pen is set.
            if (!shapes.head || !Visible(key)) continue;
            SetColourStyle(dc, key);
            for (CPgonNode* shape = shapes.head; shape; shape = shape->next) {
                const LocNode* at = shape->locations.head;
                // The lambda hands out the shape's locations one by one until the list ends.
                drew = DrawRepeated(dc, *shape->polygon, trans,
                                    [&at](Point& p) {
                                        if (!at) return false;
                                        p = {at->x, at->y};
                                        at = at->next;
                                        return true;
                                    }) ||
                       drew;
            }
        }
        if (texts) {
            // The text colour is set again only when the layer changes between texts.
            int lastKey = -1;
            for (const DNode* t = cell->texts.head; t; t = t->next) {
                const Text& text = *static_cast<const Text*>(t->data);
                if (!Visible(text.key)) continue;
                if (text.key != lastKey) dc.SetTextForeground(LayerColour(text.key));
                lastKey = text.key;
                DrawText(dc, text, trans, moving);
                drew = true;
            }
        }
        return drew;
    }
    bool indexed = false;
    // The spatial trees exist when some layer key below kInstanceLayerKey is present; a cell
    // holding only compact shapes or texts gets them built first.
    for (const auto& entry : cell->layers) indexed = indexed || entry.first < kInstanceLayerKey;
    if (!indexed && (!cell->compact.empty() || cell->texts.head)) cell->BuildDB();
    const Rect& local = area;
    // Shared by every layer in this call.
    wxRect degenerate(INT32_MIN, INT32_MIN, 0, 0);
    for (auto& [key, layer] : cell->layers) {
        // Keys come in ascending order, so the placement layer and anything after it end the shape
        // layers.
        if (key >= kInstanceLayerKey) break;
        if (layer.tree.count == 0 || !Visible(key)) continue;
        SetColourStyle(dc, key);
        bool textColour = false;
        // Only tree nodes the area meets.
        for (DSTNode* node = layer.tree.Begin(local); node; node = node->Next(local)) {
            if (Layer::IsText(node)) {
                if (!texts) continue;
                if (!textColour) dc.SetTextForeground(LayerColour(key));
                textColour = true;
                DrawText(dc, *static_cast<const Text*>(static_cast<const DNode*>(node->payload)->data), trans, moving);
                drew = true;
                continue;
            }
            PointList ring;
            Cell::PlacedRing(static_cast<const LocNode*>(node->payload), ring);
            // A shape not wholly inside the area is chopped to it; one wholly inside is drawn as
            // stored.
            if (!local.Contains(Rect{node->x1, node->y1, node->x2, node->y2})) ring.Chop(local, 1);
            if (!ring.head) continue;
            if (moving) Cell::TransformRings(ring, trans);
            // Chopping may leave nothing, which is skipped above.
            DrawPixelRings(dc, ring, &degenerate);
            ring.Clear();
            drew = true;
        }
    }
    return drew;
}

// --- Pixels written directly

Drawing::PixelTarget::PixelTarget(Drawing& drawing, wxDC& dc, int width, int height)
    : d(drawing), dc0(drawing.buffer.dc), width0(drawing.buffer.width), height0(drawing.buffer.height)
{
    // Pending pixels belong to the previous device and are written there before the buffer changes
    // hands.
    d.FlushPixels();
    PixelBuffer& b = d.buffer;
    b.dc = &dc;
    b.width = width;
    b.height = height;
    // Grown and zeroed only when too small; otherwise the pixels are already zero, since every
    // flush zeroes what it writes out.
    if (b.colours.size() < size_t(width) * size_t(height)) b.colours.assign(size_t(width) * size_t(height), 0);
}

Drawing::PixelTarget::~PixelTarget()
{
    // The saved device and size come back after this target's pixels are written, so targets nest:
    // PaintMap's inside the picture's, and DrawCellAll's inside either.
    d.FlushPixels();
    d.buffer.dc = dc0;
    d.buffer.width = width0;
    d.buffer.height = height0;
}

void Drawing::FlushPixels()
{
    PixelBuffer& b = buffer;
    // No device, or an empty dirty box with left above right, writes nothing.
    if (!b.dc || b.left > b.right) return;
    const int w = b.right - b.left + 1, h = b.bottom - b.top + 1;
    wxImage patch(w, h);
    patch.InitAlpha();
    unsigned char* rgb = patch.GetData();
    unsigned char* alpha = patch.GetAlpha();
    for (int y = 0; y < h; ++y) {
        // Each buffered word holds alpha in the top byte, then red, green and blue; it is zeroed
        // as it is read, so the buffer is clear for the next pixels. A pixel never written stays
        // 0, fully transparent, and leaves the device's pixel as it was.
        uint32_t* row = b.colours.data() + size_t(b.top + y) * size_t(b.width) + size_t(b.left);
        for (int x = 0; x < w; ++x, rgb += 3) {
            const uint32_t c = row[x];
            row[x] = 0;
            *alpha++ = (c >> 24) & 0xff;
            rgb[0] = (c >> 16) & 0xff;
            rgb[1] = (c >> 8) & 0xff;
            rgb[2] = c & 0xff;
        }
    }
    // One bitmap for the whole dirty box, drawn with its alpha.
    b.dc->DrawBitmap(wxBitmap(patch), b.left, b.top, false);
    // The dirty box is reset to empty, with left above right.
    b.left = b.top = INT32_MAX;
    b.right = b.bottom = INT32_MIN;
}

void Drawing::FlushPixels(int xmin, int ymin, int xmax, int ymax)
{
    const PixelBuffer& b = buffer;
    // Flushes only when the given box meets the dirty box; the empty box, from INT32_MAX to
    // INT32_MIN, meets nothing.
    if (xmax >= b.left && xmin <= b.right && ymax >= b.top && ymin <= b.bottom) FlushPixels();
}

bool Drawing::PutPixel(const wxDC& dc, int x, int y, uint32_t colour)
{
    PixelBuffer& b = buffer;
    // False tells the caller the buffer serves another device and the pixel must be drawn some
    // other way.
    if (b.dc != &dc) return false;
    // Outside the buffer the pixel is dropped but counted as handled, as clipping would do.
    if (x < 0 || y < 0 || x >= b.width || y >= b.height) return true;
    b.colours[size_t(y) * size_t(b.width) + size_t(x)] = colour;
    b.left = std::min(b.left, x);
    b.right = std::max(b.right, x);
    b.top = std::min(b.top, y);
    b.bottom = std::max(b.bottom, y);
    return true;
}

void Drawing::DrawPixelLine(wxDC& dc, int x0, int y0, int x1, int y1)
{
    PixelBuffer& b = buffer;
    const wxPen& pen = dc.GetPen();
    const wxColour c = pen.IsOk() ? pen.GetColour() : wxColour();
    // The buffer stands in only for a one-pixel solid opaque pen with round caps on its own
    // device; anything else is drawn by the device.
    if (b.dc != &dc || !pen.IsOk() || pen.GetWidth() > 1 || pen.GetStyle() != wxPENSTYLE_SOLID ||
        pen.GetCap() != wxCAP_ROUND || c.Alpha() != wxALPHA_OPAQUE) {
        // Drawn by the graphics library, over what is waiting here.
        if (b.dc == &dc) FlushPixels();
        if (x0 == x1 && y0 == y1)
            dc.DrawPoint(x0, y0);
        else
            dc.DrawLine(x0, y0, x1, y1);
        return;
    }
    const uint32_t colour = PixelColour(c.Red(), c.Green(), c.Blue());
    // Fills the rectangle the two points span, both ends included and clipped to the buffer; for
    // the horizontal, vertical and single-point lines this file passes, that is the line itself.
    const int xmin = std::max(std::min(x0, x1), 0), xmax = std::min(std::max(x0, x1), b.width - 1);
    const int ymin = std::max(std::min(y0, y1), 0), ymax = std::min(std::max(y0, y1), b.height - 1);
    if (xmin > xmax || ymin > ymax) return;
    for (int y = ymin; y <= ymax; ++y)
        std::fill_n(b.colours.data() + size_t(y) * size_t(b.width) + size_t(xmin), xmax - xmin + 1, colour);
    b.left = std::min(b.left, xmin);
    b.right = std::max(b.right, xmax);
    b.top = std::min(b.top, ymin);
    b.bottom = std::max(b.bottom, ymax);
}

// --- Map drawing

// A black picture of the record's pixels, drawn into by draw(dc) in virtual
// pixels.
template <class Draw>
wxImage Drawing::PaintMap(const MapRecord& record, Draw draw)
{
    wxImage painted(record.width, record.height);
    ImagePainter painter(painted);
    wxDC& dc = painter.DC();
    // Pixels are counted from the record's top-left screen position, so PixelX and PixelY land
    // inside this picture.
    const Origin atPicture(*this, record.left, record.top);
    dc.SetClippingRegion(0, 0, record.width, record.height);
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxBLACK_BRUSH);
    // Reaching one pixel past each edge covers the picture whatever the line offset does to the
    // rectangle's border.
    dc.DrawRectangle(-1, -1, record.width + 2, record.height + 2);
    {
        // The buffer serves this picture while draw runs and is flushed into it when the target
        // ends.
        const PixelTarget target(*this, dc, record.width, record.height);
        draw(dc);
    }
    return painted;
}

wxImage* Drawing::MapImage(int index)
{
    // Null until DrawGeosMap first builds the cell's picture, and again after ReleaseMaps; index
    // must be within the records.
    return static_cast<wxImage*>(library->mapRecords[size_t(index)].image);
}

void Drawing::DrawStreamed(wxDC& dc, Cell* cell, std::vector<std::unique_ptr<SRef>>& placements)
{
    // Texts are judged on the cell's own box, as the map is drawn at the cell's own coordinates.
    const bool texts = TextsShown(cell->bbox);
    int shapeKey = -1, textKey = -1;
    bool visible = false;
    CellVisitor visitor;
    // Visibility and pen are looked up only when the key differs from the previous shape's.
    visitor.shape = [&](int key, const DBPolygon& shape, const std::vector<Point>& locations) {
        if (key != shapeKey) {
            shapeKey = key;
            visible = Visible(key);
            if (visible) SetColourStyle(dc, key);
        }
        if (!visible) return;
        size_t k = 0;
        // Each shape is drawn at every location the record lists, with no transform.
        DrawRepeated(dc, shape, Trans(), [&](Point& p) {
            if (k == locations.size()) return false;
            p = locations[k++];
            return true;
        });
    };
    // A record holds its texts after its shapes, as they are drawn.
    visitor.text = [&](const Text& text) {
        if (!texts || !Visible(text.key)) return;
        if (text.key != textKey) dc.SetTextForeground(LayerColour(text.key));
        textKey = text.key;
        DrawText(dc, text, Trans(), false);
    };
    // Placements are copied out, arrays as ARef so the array part is kept, for DrawCellMap to
    // visit after the record.
    visitor.instance = [&placements](const SRef& instance) {
        if (instance.IsArray())
            placements.push_back(std::make_unique<ARef>(static_cast<const ARef&>(instance)));
        else
            placements.push_back(std::make_unique<SRef>(instance));
    };
    // OpenCell comes first; StreamCell then calls the visitor for the cell's shapes, texts and
    // placements.
    library->OpenCell(cell);
    library->StreamCell(cell, visitor);
}

bool Drawing::DrawGeosMap(int index, std::vector<std::unique_ptr<SRef>>* streamed)
{
    Cell* cell = library->cells[size_t(index)];
    MapRecord& record = library->mapRecords[size_t(index)];
    // The map covers the cell's box in screen pixels, both edges included: a box from pixel 100 to
    // 139 is 40 wide.
    const int64_t left = view.ScreenX(cell->bbox.x0), top = view.ScreenY(cell->bbox.y1);
    const int64_t width = view.ScreenX(cell->bbox.x1) - left + 1, height = view.ScreenY(cell->bbox.y0) - top + 1;
    // A map more than 600 pixels larger than the picture in either direction stops the whole
    // drawing: with an 800-pixel picture, a cell 1401 pixels wide throws.
    if (pictureWidth + 600 < width || pictureHeight + 600 < height)
        throw Error("Skipping too much magnification, run Accurate Draw", "DB", 0);
    record.left = SaturateToInt32(left);
    record.top = SaturateToInt32(top);
    record.width = int(width);
    record.height = int(height);
    auto* image = MapImage(index);
    // The picture is allocated once per cell and kept across passes until ReleaseMaps; later
    // passes resize it.
    if (!image) {
        image = new wxImage(record.width, record.height);
        record.image = image;
    } else {
        image->Resize(wxSize(record.width, record.height), wxPoint(0, 0), 0, 0, 0);
    }
    // A one-pixel map takes its colour from a single visible layer, without drawing.
    if (record.width == 1 && record.height == 1) return DrawGeosOne(cell, image);
    *image = PaintMap(record, [&](wxDC& dc) {
        if (streamed)
            DrawStreamed(dc, cell, *streamed);
        else
            DrawGeos(dc, cell, cell->bbox, Trans());
    });
    // False: the map is built, but the caller still has placements to add.
    return false;
}

bool Drawing::DrawGeosOne(Cell* cell, wxImage* image)
{
    // The first visible layer with shapes, in the order compact holds them, colours the pixel and
    // marks the cell single-pixel.
    for (const auto& [key, shapes] : cell->compact) {
        if (!shapes.head || !Visible(key)) continue;
        const wxColour colour = LayerColour(key);
        image->SetRGB(0, 0, colour.Red(), colour.Green(), colour.Blue());
        cell->flags |= kSinglePixel;
        return true;
    }
    // No visible shape leaves the pixel black, the empty colour, so the placements decide it.
    image->SetRGB(0, 0, 0, 0, 0);
    return false;
}

void Drawing::DrawCellMap(int index, wxDC* dc)
{
    Cell* cell = library->cells[size_t(index)];
    // A cell not in memory is drawn into its picture as its record is read:
    // a large cell would be loaded whole only to be drawn once (a picture of
    // one pixel needs the cell's layers).
    const bool streamed = !dc && !Library::Loaded(cell) && !(cell->flags & Cell::kModified) && cell->dataFile > 0 &&
                          cell->bbox.IsValid() &&
                          (view.ScreenX(cell->bbox.x1) > view.ScreenX(cell->bbox.x0) ||
                           view.ScreenY(cell->bbox.y0) > view.ScreenY(cell->bbox.y1));
    // A streamed cell spans at least two pixels across or down, so DrawGeosMap never takes its
    // one-pixel branch for it; its placements are collected here as they are read.
    std::vector<std::unique_ptr<SRef>> streamedPlacements;
    std::optional<OnPath> step;
    // A streamed cell does not go on the cell path.
    if (streamed) {
        DrawGeosMap(index, &streamedPlacements);
    } else {
        step.emplace(*this, cell);
        // With a device this is the opened cell: its shapes go straight into the picture and its
        // placements are stamped below.
        if (dc) {
            DrawGeos(*dc, cell, cell->bbox, Trans());
        } else if (DrawGeosMap(index)) {
            cell->flags |= kMapped;
            return;
        }
    }
    // The streamed placements go through an instance layer built as reading
    // the cell builds it, so that they are drawn in the same order.
    Layer streamedLayer(cell->bbox);
    // Placements whose child is null or has no valid box are left out.
    for (const auto& placement : streamedPlacements) {
        const Cell* child = library->cells[size_t(placement->ChildId())];
        if (!child || !child->bbox.IsValid()) continue;
        const Rect box = placement->GetBbox(child->bbox);
        const BoxData item{box.x0, box.y0, box.x1, box.y1, placement.get()};
        streamedLayer.tree.Insert(&item);
    }
    // In memory, the cell's own placement layer; streamed, the layer built above.
    const auto it = streamed ? cell->layers.end() : cell->layers.find(kInstanceLayerKey);
    Layer* instances = streamed ? &streamedLayer : it != cell->layers.end() ? &it->second : nullptr;
    if (instances) {
        for (const SRef* instance : Placements(*instances, nullptr)) {
            const int childIndex = instance->ChildId();
            if (size_t(childIndex) >= library->cells.size()) continue;
            Cell* child = library->cells[size_t(childIndex)];
            if (!child || !child->bbox.IsValid()) continue;
            // Children are mapped first, depth first, so a child's picture is complete before it
            // is stamped into this one.
            if (!(child->flags & kMapped)) DrawCellMap(childIndex, nullptr);
            // -1 comes back only when this cell's picture is a single pixel that a child has just
            // coloured; the cell is then finished and its remaining placements are skipped.
            auto stamp = [&](const Trans& placement) {
                if (DrawCellAll(childIndex, placement, index, dc) != -1) return false;
                cell->flags |= kMapped | kSinglePixel;
                return true;
            };
            if (!instance->IsArray()) {
                if (stamp(*instance)) return;
                continue;
            }
            const auto* array = static_cast<const ARef*>(instance);
            // With a device and a one-pixel child, only the first element is stamped; the rest are
            // points in the pen it left, each pixel once.
            const bool points = dc && (child->flags & kSinglePixel);
            wxPoint lastPoint(INT32_MIN, INT32_MIN);
            bool first = true;
            for (int i = 0; i < array->columns; ++i)
                for (int j = 0; j < array->rows; ++j) {
                    const Trans element = array->Element(i, j);
                    if (points && !first) {
                        wxRect p;
                        int right, bottom;
                        if (PixelBox(child->bbox, element, p, right, bottom) && p.GetTopLeft() != lastPoint) {
                            DrawPixelLine(*dc, p.x, p.y, p.x, p.y);
                            lastPoint = p.GetTopLeft();
                        }
                        continue;
                    }
                    first = false;
                    // Elements are not limited to an area here, as the whole cell is in view.
                    if (stamp(element)) return;
                    wxRect p;
                    int right, bottom;
                    if (PixelBox(child->bbox, element, p, right, bottom)) lastPoint = p.GetTopLeft();
                }
        }
    }
    // Marked even when no child coloured anything, so the cell is not mapped twice in a pass.
    cell->flags |= kMapped;
}

bool Drawing::StampPixel(const MapRecord& record, int column, int row, const Trans& placement, int& x, int& y) const
{
    // A map pixel goes back to layout coordinates at the record's screen position plus its column
    // and row, then through the placement, then to the screen again, so the child's map, drawn at
    // its own coordinates, lands where the placement puts it.
    int px = view.LayoutX(double(record.left) + column), py = view.LayoutY(double(record.top) + row);
    placement.Apply(px, py);
    const int64_t sx = view.ScreenX(px), sy = view.ScreenY(py);
    // False for a pixel outside 32 bits; the caller skips it.
    if (sx < INT32_MIN || sx > INT32_MAX || sy < INT32_MIN || sy > INT32_MAX) return false;
    x = int(sx);
    y = int(sy);
    return true;
}

int Drawing::DrawCellAll(int index, const Trans& placement, int parentIndex, wxDC* dc)
{
    const MapRecord& record = library->mapRecords[size_t(index)];
    const wxImage* image = MapImage(index);
    // A cell with no map yet, or one not valid, stamps nothing.
    if (!image || !image->IsOk()) return 0;
    const unsigned char* pixels = image->GetData();
    const int width = image->GetWidth(), height = image->GetHeight();
    if (dc) {
        // The pixels go into the device's pixel buffer, or (a device
        // without one) into a buffer of their own, drawn at once: a point per
        // pixel through the graphics library cost most of a drawing of every
        // level. A few pixels are still drawn as points.
        stamps.clear();
        // The pen is left in the last pixel's colour, as points drawn one
        // by one leave it: the elements of an array of one-pixel cells after
        // the first are drawn with it.
        const unsigned char* last = nullptr;
        const wxSize device = dc->GetSize();
        for (int i = 0; i < height; ++i)
            for (int j = 0; j < width; ++j) {
                const unsigned char* p = pixels + 3 * (size_t(i) * width + j);
                if (!p[0] && !p[1] && !p[2]) continue;
                int x, y;
                if (!StampPixel(record, j, i, placement, x, y)) continue;
                // last is set before the device test, so a cell whose pixels all fall outside the
                // device still counts as drawn.
                last = p;
                const int64_t dx = x - originX, dy = y - originY;
                // Pixels outside the device would be clipped away.
                if (dx < 0 || dy < 0 || dx >= device.GetWidth() || dy >= device.GetHeight()) continue;
                const uint32_t colour = PixelColour(p[0], p[1], p[2]);
                // Pixels go into the buffer when it serves this device, or are kept for below.
                if (!PutPixel(*dc, int(dx), int(dy), colour)) stamps.push_back({int(dx), int(dy), colour});
            }
        // A wholly black map draws nothing and leaves the pen alone.
        if (!last) return 0;
        constexpr size_t kFewPixels = 16;
        // More than 16 kept pixels get a buffer over the whole device, flushed as one bitmap; 16
        // or fewer are drawn as points with a pen each.
        if (stamps.size() > kFewPixels) {
            const PixelTarget own(*this, *dc, device.GetWidth(), device.GetHeight());
            for (const Stamp& st : stamps) PutPixel(*dc, st.x, st.y, st.colour);
        } else {
            for (const Stamp& st : stamps) {
                dc->SetPen(wxPen(wxColour((st.colour >> 16) & 0xff, (st.colour >> 8) & 0xff, st.colour & 0xff), 1));
                dc->DrawPoint(st.x, st.y);
            }
        }
        dc->SetPen(wxPen(wxColour(last[0], last[1], last[2]), 1));
        return 1;
    }
    // Without a device the map goes into the parent's picture; parentIndex must then be a valid
    // cell index.
    const MapRecord& parent = library->mapRecords[size_t(parentIndex)];
    wxImage* target = MapImage(parentIndex);
    if (!target || !target->IsOk()) return 0;
    // A one-pixel parent takes the colour of the child's first pixel if that pixel is not black,
    // and -1 tells DrawCellMap the parent is done.
    if (target->GetWidth() == 1 && target->GetHeight() == 1) {
        if (!pixels[0] && !pixels[1] && !pixels[2]) return 0;
        target->SetRGB(0, 0, pixels[0], pixels[1], pixels[2]);
        return -1;
    }
    bool any = false;
    unsigned char* to = target->GetData();
    const int targetWidth = target->GetWidth(), targetHeight = target->GetHeight();
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j) {
            const unsigned char* p = pixels + 3 * (size_t(i) * width + j);
            if (!p[0] && !p[1] && !p[2]) continue;
            any = true;
            int x, y;
            if (!StampPixel(record, j, i, placement, x, y)) continue;
            // Column and row each inside the parent's picture: a pixel one
            // column outside must not wrap into the neighbouring row.
            const int64_t column = int64_t(x) - parent.left, row = int64_t(y) - parent.top;
            if (column < 0 || column >= targetWidth || row < 0 || row >= targetHeight) continue;
            std::copy(p, p + 3, to + 3 * (row * targetWidth + column));
        }
    // 1 when the child had any coloured pixel, even if none landed inside the parent.
    return any ? 1 : 0;
}

// --- View overlays

void Drawing::DrawGrids(wxDC& dc)
{
    // The grid is drawn through the graphics library, so pending pixels go first.
    FlushPixels();
    const Rect box = view.VisibleBox(true);
    const double scale = view.baseScale * view.zoom;
    // A grid of 0 (units coarser than the 5 nm default) steps one unit; in
    // 64 bits the tenfold steps cannot overflow.
    int64_t g = std::max(1, settings.snappingGrid);
    // Computed before the scale check; the counts are divided down as the step grows.
    int64_t columns = box.Width() / g, rows = box.Height() / g;
    if (!(scale > 0) || !std::isfinite(scale)) return;
    // A step of at most one nanometre may come down to 5 pixels, a larger one to 10. A grid under
    // that threshold is made ten times coarser until it reaches 10 pixels: a step of 5 units at
    // scale 0.1 (0.5 pixels) becomes 500 units, 50 pixels apart, and the counts shrink a
    // hundredfold.
    const double threshold = g > int64_t(library->dbuPerNanometre) ? 10 : 5;
    if (double(g) * scale < threshold) {
        // The 2^40 cap ends the loop at tiny scales.
        while (double(g) * scale < 10 && g < (int64_t(1) << 40)) {
            g *= 10;
            columns /= 10;
            rows /= 10;
        }
    }
    // The first grid position is the visible edge rounded to the nearest multiple of the step;
    // crosses start one step past it.
    const int64_t x0 = int64_t(std::floor(double(box.x0) / double(g) + 0.5)) * g;
    const int64_t y0 = int64_t(std::floor(double(box.y0) / double(g) + 0.5)) * g;
    const wxPen previous = dc.GetPen();
    dc.SetPen(wxPen(settings.instanceColour, 1));
    // Each grid point is a small cross drawn through the graphics library; the previous pen comes
    // back afterwards.
    for (int64_t i = 1; i <= columns; ++i)
        for (int64_t j = 1; j <= rows; ++j) {
            const int x = PixelX(x0 + i * g), y = PixelY(y0 + j * g);
            dc.DrawLine(x - 1, y, x + 2, y);
            dc.DrawLine(x, y - 1, x, y + 2);
        }
    dc.SetPen(previous);
}

void Drawing::DrawRulers(wxDC& dc)
{
    FlushPixels();
    const Rect box = view.VisibleBox(true);
    auto inside = [&](const Point& p) { return p.x >= box.x0 && p.x <= box.x1 && p.y >= box.y0 && p.y <= box.y1; };
    const wxPen previous = dc.GetPen();
    dc.SetPen(wxPen(settings.instanceColour, 1));
    dc.SetTextForeground(settings.instanceColour);
    dc.SetFont(wxFont(11, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    for (const Ruler& ruler : settings.rulers) {
        // A ruler is drawn when either end is in view.
        if (!inside(ruler.start) && !inside(ruler.end)) continue;
        const int x1 = PixelX(ruler.start.x), y1 = PixelY(ruler.start.y);
        const int x2 = PixelX(ruler.end.x), y2 = PixelY(ruler.end.y);
        dc.DrawLine(x1, y1, x2, y2);
        // The label, at the end point, is the length in units times nanometres per unit,
        // truncated: 3 by 4 units at 1 nm per unit reads 5.
        const double dx = double(ruler.end.x) - ruler.start.x, dy = double(ruler.end.y) - ruler.start.y;
        dc.DrawText(
            wxString::Format("%lld", static_cast<long long>(std::sqrt(dx * dx + dy * dy) * view.nanometresPerUnit)), x2,
            y2);
    }
    dc.SetPen(previous);
}

void Drawing::DrawHighlights(wxDC& dc)
{
    FlushPixels();
    if (PointNode* head = settings.editPolygon.head) {
        dc.SetPen(wxPen(colours.geometryHighlight, 1));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        // ChainStart gives the first point of the edit chain; with no predecessor the chain is
        // still open.
        PointNode* start = PointList::ChainStart(head, settings.editPolygon.count);
        if (!start->pred) {
            // Lines still being entered: open, from their first point.
            for (PointNode* v = start; v->succ; v = v->succ)
                dc.DrawLine(PixelX(v->x), PixelY(v->y), PixelX(v->succ->x), PixelY(v->succ->y));
        } else {
            // A closed polygon goes through the same ring drawing the shapes use, in the highlight
            // pen with no fill.
            DrawPixelRings(dc, settings.editPolygon, nullptr);
        }
    }
    // The selected placement is outlined in the opened cell's coordinates, with its orientation
    // mark; an unknown child or a box outside the 32-bit range draws nothing.
    if (const SRef* instance = settings.selectedInstance) {
        if (size_t(instance->ChildId()) >= library->cells.size()) return;
        const Cell* child = library->cells[size_t(instance->ChildId())];
        wxRect p;
        int right, bottom;
        if (!child || !child->bbox.IsValid() || !PixelBox(child->bbox, *instance, p, right, bottom)) return;
        dc.SetPen(wxPen(colours.instanceHighlight, 1));
        dc.DrawLine(p.x, p.y, right, p.y);
        dc.DrawLine(right, p.y, right, bottom);
        dc.DrawLine(right, bottom, p.x, bottom);
        dc.DrawLine(p.x, bottom, p.x, p.y);
        DrawOrientation(dc, *instance, p.x, bottom, right, p.y);
    }
}

void Drawing::DrawCriticality(wxDC& dc)
{
    FlushPixels();
    const Overlay::Criticality& c = settings.criticality;
    if (c.rects.empty()) return;
    const Rect visible = view.VisibleBox(false);
    // Far outside the client a box's pixels would leave 32 bits; its sides
    // there are cut to just beyond the client, which draws the same.
    const int64_t left = view.visibleX - 2, top = view.visibleY - 2;
    const int64_t right = view.visibleX + view.clientW + 2, bottom = view.visibleY + view.clientH + 2;
    // Positions are clamped to two pixels past the client before the origin is taken off: a side
    // far to the left lands at visibleX - 2.
    auto px = [&](int32_t x) { return int(std::clamp(view.ScreenX(x), left, right) - originX); };
    auto py = [&](int32_t y) { return int(std::clamp(view.ScreenY(y), top, bottom) - originY); };
    for (const Overlay::CriticalityRect& r : c.rects) {
        const Rect& b = r.box;
        if (!visible.Overlaps(b)) continue;
        // Each rectangle's colour comes from its value on the criticality scale, filled in the
        // configured style.
        const auto rgb = Overlay::Colour(c, r.value);
        const wxColour colour(rgb[0], rgb[1], rgb[2]);
        SetPenBrush(dc, colour, settings.criticalityStyle);
        // Drawn from the top-left: the left side x0 and the upper side y1.
        const int x1 = px(b.x0), y2 = py(b.y1);
        DrawRectangle(dc, x1, y2, px(b.x1) - x1, py(b.y0) - y2);
    }
}

// --- Headless pictures

wxColour ColourOfWord(uint32_t word)
{
    // Unlike RGB above, blue is not raised, so a word of 0 is black.
    return wxColour(word & 255, (word >> 8) & 255, (word >> 16) & 255);
}

uint32_t DefaultLayerColour(int layer, int datatype)
{
    // Thirteen hues, each saturated and darker, none light enough to fade
    // into the grey background nor as dark as the instance boxes.
    static constexpr uint32_t kPalette[][3] = {
        {220, 0, 0},   {235, 110, 0}, {170, 130, 0}, {100, 160, 0}, {0, 160, 40},  {0, 150, 120}, {0, 140, 190},
        {0, 90, 235},  {60, 60, 230}, {140, 0, 230}, {200, 0, 200}, {230, 0, 120}, {150, 90, 60}, {150, 0, 0},
        {170, 80, 0},  {120, 95, 0},  {70, 115, 0},  {0, 120, 30},  {0, 110, 90},  {0, 100, 140}, {0, 60, 180},
        {40, 40, 180}, {100, 0, 170}, {150, 0, 150}, {170, 0, 90},  {110, 70, 50},
    };
    constexpr int kColours = int(std::size(kPalette));
    // Neighbouring layers step 7 entries apart and the datatypes of a layer
    // 5 apart: each a different hue. 26 entries, so that datatypes 24 apart
    // (20 and 44 in many processes) differ too.
    const auto& rgb = kPalette[((layer % kColours) * 7 + (datatype % kColours) * 5) % kColours];
    // Packed as RGB reads it: red in the low byte, then green, then blue.
    return rgb[0] | rgb[1] << 8 | rgb[2] << 16;
}

void SetLayerDefaults(Library& lib)
{
    size_t rank = 0;
    for (const LayerDef& def : lib.layerDefs) {
        // The colour is assigned whole, replacing whatever flags it held, so the hidden bit does
        // not survive.
        def.colour = DefaultLayerColour(LayerOf(int(def.key)), DatatypeOf(int(def.key)));
        // Fill styles follow each definition's rank in set order, not its key.
        def.style = uint32_t(Config::BrushStyleOfCode(FillStyles::DefaultCode(rank++)));
    }
}

namespace {

// A configuration file read as Load Config reads it, into a picture's
// settings; the files it names (criticality, layer map) are not read.
void ApplyConfig(Library& lib, const std::string& path, DrawSettings& settings, DisplayColours& colours)
{
    std::ifstream in(path);
    if (!in) throw Error(("Cannot read file " + path).c_str(), "RENDER", 0);
    Config::Settings s;
    // The current values seed the settings that Config::Read fills.
    s.depth = settings.displayDepth;
    s.cellSize = settings.cellSizeLimit;
    s.showTexts = settings.showTexts;
    const Config::ReadResult result = Config::Read(in, s, lib.layerDefs, Config::Loaders{});
    settings.displayDepth = s.depth;
    // The size limit changes only when the file gave one; both the working and the configured
    // limit take it.
    if (result.cellSize) settings.cellSizeLimit = settings.configuredCellSizeLimit = s.cellSize;
    // As in the window, a flag in the file turns the view flag on.
    settings.showGrid = settings.showGrid || s.showGrid;
    settings.showNames = settings.showNames || s.showNames;
    settings.showTexts = settings.showTexts || s.showTexts;
    settings.showOutlines = settings.showOutlines || s.showOutlines;
    auto colour = [](const Config::Rgb& c) { return wxColour(c[0], c[1], c[2]); };
    colours.background = colour(s.background);
    colours.instanceHighlight = colour(s.instanceHighlight);
    colours.geometryHighlight = colour(s.geometryHighlight);
}

}  // namespace

wxImage RenderView(Library& lib, const RenderRequest& request)
{
    if (lib.roots.empty()) throw Error("Library has no root cell", "DB", 0);
    // The first root, unless a cell is named; an unknown name fails.
    int cell = lib.roots.front();
    if (!request.cell.empty()) {
        cell = lib.CellId(request.cell);
        if (cell < 0) throw Error(("Cell " + request.cell + " not found").c_str(), "DB", 0);
    }
    // Defaults come first, so a config file read later can change them.
    SetLayerDefaults(lib);
    ViewState view;
    view.SetUnits(lib.databaseUnit);
    const Rect& box = lib.cells[size_t(cell)]->bbox;
    // A cell with no valid box gets the view's empty-cell box.
    view.SetWholeArea(box.IsValid() ? box : view.EmptyCellBox(""));
    view.Measure(0, 0, request.width, request.height);
    if (request.zoomed) {
        // Micrometres to database units, rounded: 1.5 at 1 nm per unit is 1500.
        auto units = [&](double um) { return int64_t(std::floor(um * 1000 / view.nanometresPerUnit + 0.5)); };
        const int64_t x1 = view.ScreenX(units(std::min(request.area[0], request.area[2])));
        const int64_t x2 = view.ScreenX(units(std::max(request.area[0], request.area[2])));
        // The top on screen comes from the larger y.
        const int64_t y1 = view.ScreenY(units(std::max(request.area[1], request.area[3])));
        const int64_t y2 = view.ScreenY(units(std::min(request.area[1], request.area[3])));
        ScrollBars bars;
        // When the zoom takes, the view is measured again at the scroll position it chose.
        if (view.ZoomToRectangle(x1, y1, x2, y2, bars))
            view.Measure(bars.x * ViewState::kScrollUnit, bars.y * ViewState::kScrollUnit, request.width,
                         request.height);
    }
    DrawSettings settings;
    // One past the deepest level, so every level is drawn and the map path can be taken.
    settings.displayDepth = lib.maximumLevel + 1;
    settings.snappingGrid = view.SnappingGrid();
    DisplayColours colours;
    if (!request.config.empty()) ApplyConfig(lib, request.config, settings, colours);
    // Request values override the config file; negative values leave them as they are.
    if (request.depth >= 0) settings.displayDepth = request.depth;
    if (request.cellSize >= 0) settings.cellSizeLimit = settings.configuredCellSizeLimit = request.cellSize;
    // Requested hiding is applied before visible layers are counted, so hiding every layer takes
    // the all-hidden path.
    settings.allLayersHidden = true;
    for (const LayerDef& def : lib.layerDefs) {
        if (request.hidden.count(int(def.key))) def.colour |= LayerDef::kHidden;
        if (def.Visible()) settings.allLayersHidden = false;
    }
    wxImage picture(request.width, request.height);
    Drawing drawing(&lib, cell, view, settings, colours);
    std::optional<Error> failure = drawing.Picture(picture);
    // Maps are freed on success and on failure alike, before any error is thrown.
    Drawing::ReleaseMaps(lib);
    if (failure) throw *failure;
    return picture;
}
