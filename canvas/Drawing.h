#pragma once

#include <wx/wx.h>
// Needs the toolkit's main header before it.
#include <wx/dcgraph.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "canvas/ViewState.h"
#include "commands/Overlay.h"
#include "db/Library.h"
#include "foundation/Error.h"

// The three colours every canvas draws with. They belong to the main frame,
// which derives from this, and apply to every library window.
struct DisplayColours {
    wxColour background{200, 200, 200};
    wxColour instanceHighlight{255, 255, 0};
    wxColour geometryHighlight{255, 255, 255};
};

// A measured line, in database units.
struct Ruler {
    Point start, end;
};

// What a picture shows besides the layout itself: the settings a library
// window changes, and the overlays of its view.
struct DrawSettings {
    int displayDepth = 200;
    int cellSizeLimit = 150;
    int configuredCellSizeLimit = 150;
    bool showGrid = false, showNames = false, showTexts = true, showOutlines = false, treeShown = false;
    bool orderedDrawing = false, accurateDrawing = false;
    bool smallView = false, mediumView = false;  // of the last drawing
    bool allLayersHidden = false;
    int highlightedCell = -1;
    wxColour instanceColour{0, 0, 8};
    int snappingGrid = 5;
    std::vector<Ruler> rulers, removedRulers;
    // The selected instance, placed in the opened cell, and the edit
    // polygon with its layer.
    const SRef* selectedInstance = nullptr;
    PointList editPolygon;
    int editLayer = 0;
    // The overlays: polygons from files on polygon-file layers (the cell
    // belongs to the view's owner), and the criticality rectangles.
    Cell* polygonFileCell = nullptr;
    Overlay::Criticality criticality;
    bool criticalityVisible = false;
    int criticalityStyle = wxBRUSHSTYLE_BDIAGONAL_HATCH;
};

// Draws into an image without a window or a display: a graphics context
// over the image, without antialiasing so that boxes cover exact pixels, as
// on screen. The image holds the drawing once the painter is gone.
class ImagePainter {
public:
    explicit ImagePainter(wxImage& image);
    wxDC& DC() { return dc; }

private:
    wxGCDC dc;
};

// The drawing of one library's opened cell at a view: the cell's geometry
// and its hierarchy to the display depth, small instances as boxes or
// stamped from per-cell pictures, names, texts, grid, rulers and
// highlights, into any device context whose device origin is the negative
// visible origin (so that it takes virtual pixels). Throws Error when a
// picture would need too much memory, or when reading a cell fails.
class Drawing {
public:
    // Cell drawing bits, valid during one picture.
    static constexpr uint16_t kMapped = 0x0001;
    static constexpr uint16_t kSinglePixel = 0x0002;

    Drawing(Library* library, int openedCell, const ViewState& view, DrawSettings& settings,
            const DisplayColours& colours);

    // One complete picture of the view: background, layout, grid, rulers,
    // highlights, into an image of the client's size. The Error that ended
    // the drawing early, if one did; what was drawn before it stays.
    std::optional<Error> Picture(wxImage& picture);

    void DrawLayers(wxDC& dc);
    void DrawLayersOrdered(wxDC& dc, const Rect& box);
    bool DrawCell(wxDC& dc, int cellIndex, const Rect& area, const Trans& trans, int depth);
    bool DrawInsts(wxDC& dc, Cell* cell, const Rect& area, const Trans& trans, Layer& instances, int depth);
    void DrawSmallInst(wxDC& dc, const Cell* cell, const Trans& trans);
    bool DrawGeos(wxDC& dc, Cell* cell, const Rect& area, const Trans& trans);
    // A cell not in memory drawn whole at its own coordinates straight from
    // its record, item by item, as DrawGeos draws it: nothing of it is
    // loaded; its placements are handed out in the record's order.
    void DrawStreamed(wxDC& dc, Cell* cell, std::vector<std::unique_ptr<SRef>>& placements);
    void DrawCellMap(int cellIndex, wxDC* dc);
    // streamed: the picture is drawn from the record (DrawStreamed), its
    // placements handed out there.
    bool DrawGeosMap(int cellIndex, std::vector<std::unique_ptr<SRef>>* streamed = nullptr);
    bool DrawGeosOne(Cell* cell, wxImage* image);
    int DrawCellAll(int cellIndex, const Trans& placement, int parentIndex, wxDC* dc);
    void SetColourStyle(wxDC& dc, int key);
    // A pen of the colour and a brush of the style (0 solid; a stipple
    // takes the colour).
    void SetPenBrush(wxDC& dc, const wxColour& colour, int style);
    void DrawRectangle(wxDC& dc, int x, int y, int w, int h);
    void DrawOrientation(wxDC& dc, const Trans& trans, int left, int bottom, int right, int top);
    void DrawGrids(wxDC& dc);
    void DrawRulers(wxDC& dc);
    void DrawHighlights(wxDC& dc);
    // The criticality rectangles reaching into the view, in file order.
    void DrawCriticality(wxDC& dc);

    // A cell the memory budget keeps loaded while this drawing draws.
    void Keep(const Cell* cell) { cellPath.push_back(cell); }
    // Releases the cell pictures of a library (before it is deleted).
    static void ReleaseMaps(Library& library);

    Library* library;
    int openedIndex;
    Cell* openedCell;
    const ViewState& view;
    DrawSettings& settings;
    const DisplayColours& colours;
    // The picture's size: cell pictures far beyond it are refused.
    int pictureWidth = 0, pictureHeight = 0;
    // The virtual pixel drawn at the device's (0, 0): 0 for a device that
    // takes virtual pixels (a window's), the visible origin while a picture
    // is drawn, a cell picture's corner while that is drawn.
    int64_t originX = 0, originY = 0;

private:
    // Pixel box of a box under a placement: left, top, right, bottom; false
    // when it leaves 32 bits.
    bool PixelBox(const Rect& box, const Trans& trans, wxRect& pixels, int& right, int& bottom) const;
    int PixelX(int64_t x) const;
    int PixelY(int64_t y) const;
    // Whether an instance of a child of that box is drawn as a box.
    bool TooSmall(int64_t width, int64_t height, int depth) const;
    const LayerDef* Definition(int key) const;
    bool Visible(int key) const;
    wxColour LayerColour(int key) const;
    // The rings of a polygon as pixels in the scratch buffer, each drawn.
    void DrawPixelRings(wxDC& dc, PointList& rings, wxRect* degenerate);
    void DrawPixelPolygon(wxDC& dc, size_t n, int xmin, int ymin, int xmax, int ymax);
    // A polygon of the current pen and brush.
    void FillPolygon(wxDC& dc, size_t n, const wxPoint* points);
    // The vertices of one ring into the scratch buffer; returns the count.
    size_t CopyPgon(const PointNode* start, int& xmin, int& ymin, int& xmax, int& ymax);
    void DrawText(wxDC& dc, const Text& text, const Trans& trans, bool moving);
    void Label(wxDC& dc, const Trans& trans, const wxString& name, int left, int top, int right, int bottom);
    void DrawBox(wxDC& dc, const Rect& childBox, const Trans& placement, bool highlighted);
    wxImage* MapImage(int cellIndex);
    template <class Draw>
    wxImage PaintMap(const MapRecord& record, Draw draw);
    void ClearDrawingBits();
    // One stored shape at each location next(point) gives (false after the
    // last), expanded once at the first and moved in pixels to the others;
    // whether it was drawn.
    template <class Next>
    bool DrawRepeated(wxDC& dc, const DBPolygon& polygon, const Trans& trans, Next next);
    // Whether texts are drawn in a cell of this box: its picture is large enough.
    bool TextsShown(const Rect& box) const;
    // The brush of a pattern code in the colour, cached for the picture.
    const wxBrush& PatternBrush(int code, const wxColour& colour);
    // Makes virtual pixel (x, y) the device's (0, 0) while it lives.
    struct Origin {
        Origin(Drawing& d, int64_t x, int64_t y) : drawing(d), x0(d.originX), y0(d.originY)
        {
            d.originX = x;
            d.originY = y;
        }
        ~Origin()
        {
            drawing.originX = x0;
            drawing.originY = y0;
        }
        Drawing& drawing;
        int64_t x0, y0;
    };
    // A cell being drawn, read first when it is not loaded, on the path of
    // cells the budget keeps while it lives.
    struct OnPath {
        OnPath(Drawing& d, Cell* cell);
        ~OnPath() { drawing.cellPath.pop_back(); }
        OnPath(const OnPath&) = delete;
        OnPath& operator=(const OnPath&) = delete;
        Drawing& drawing;
    };
    // The placements of an instance layer over the area (all without one),
    // taken out of the tree so that drawing them may read other cells.
    static std::vector<const SRef*> Placements(Layer& instances, const Rect* area);
    // Pixel of the DBU point of a child picture's pixel, placed.
    bool StampPixel(const MapRecord& record, int column, int row, const Trans& placement, int& x, int& y) const;

    // Points and one-pixel axis-parallel lines of a plain one-pixel pen -
    // what nearly every shape of a zoomed-out cell picture comes to - go
    // straight into a buffer of the picture being painted, which reaches it
    // as one image before anything else is drawn over them: drawn one by
    // one by the graphics library, they cost most of a picture of every
    // level.
    struct PixelBuffer {
        wxDC* dc = nullptr;
        int width = 0, height = 0;
        std::vector<uint32_t> colours;  // 0 where nothing is set, else 0xff000000 | red << 16 | green << 8 | blue
        int left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;  // what is set
    };
    // The buffer serves a painter's device of the size while this lives;
    // the device it served before is flushed first and served again after.
    class PixelTarget {
    public:
        PixelTarget(Drawing& drawing, wxDC& dc, int width, int height);
        ~PixelTarget();
        PixelTarget(const PixelTarget&) = delete;
        PixelTarget& operator=(const PixelTarget&) = delete;

    private:
        Drawing& d;
        wxDC* dc0;
        int width0, height0;
    };
    // Draws what the buffer holds into its device and empties it; with a
    // box (pixels, both ends included), only when the box meets it.
    void FlushPixels();
    void FlushPixels(int xmin, int ymin, int xmax, int ymax);
    // The axis-parallel line (a point when its ends meet), both ends
    // included as the graphics library draws them, into the buffer in the
    // pen's colour; drawn by the graphics library when the device has no
    // buffer or the pen is not a plain one-pixel one (what waits in the
    // buffer drawn first).
    void DrawPixelLine(wxDC& dc, int x0, int y0, int x1, int y1);
    // One pixel of the colour (PixelColour); false when the device has no buffer.
    bool PutPixel(const wxDC& dc, int x, int y, uint32_t colour);
    static uint32_t PixelColour(unsigned char red, unsigned char green, unsigned char blue)
    {
        return 0xff000000u | uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
    }

    PixelBuffer buffer;
    std::vector<wxPoint> scratch;
    // A cell picture's pixels as placed, in device pixels.
    struct Stamp {
        int x, y;
        uint32_t colour;  // PixelColour
    };
    std::vector<Stamp> stamps;
    std::map<uint64_t, wxBrush> patternBrushes;
    std::vector<const Cell*> cellPath;  // the cells being drawn, outermost first
};

// The colour of a colour word (red | green << 8 | blue << 16), as the layer
// lists show it.
wxColour ColourOfWord(uint32_t word);
// The colour word a new layer definition gets: the same for a layer and
// datatype in every library.
uint32_t DefaultLayerColour(int layer, int datatype);
// Every layer definition of the library in its colour, visible, filled with
// the patterns in turn (FillStyles::DefaultCode).
void SetLayerDefaults(Library& library);

// A picture of a library as a new library window shows it (the first root
// cell or the named one, its whole area, depth = hierarchy depth + 1, cell
// size limit 150, default layer colours and fills), optionally zoomed to an
// area in micrometres like a rubber band.
struct RenderRequest {
    std::string cell;
    int width = 1024, height = 768;
    bool zoomed = false;
    double area[4] = {0, 0, 0, 0};  // x1 y1 x2 y2, micrometres
    int depth = -1;                 // -1: hierarchy depth + 1, or the configuration's
    int cellSize = -1;              // -1: 150, or the configuration's
    // A configuration file applied as Load Config applies it, after the
    // defaults; the layers (keys) then hidden.
    std::string config;
    std::set<int> hidden;
};
// Error (DB) "Cell %s not found" for an unknown cell, "Library has no root
// cell"; errors of reading cells and of drawing pass on.
wxImage RenderView(Library& library, const RenderRequest& request);
