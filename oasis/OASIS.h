#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/Library.h"
#include "db/LibraryBuilder.h"
#include "foundation/Log.h"
#include "geometry/PointList.h"
#include "oasis/OasisStream.h"

// Converts one OASIS file into a new library in a single pass: each CELL
// becomes a cell whose data is written to the library's current data file
// when the cell ends. Repeated geometry is stored once with a location per
// copy; regular placement repetitions become arrays. Every fatal problem is
// an Error of module OASISIN.
class OASIS : public OasisStream, private LibraryBuilder {
public:
    struct Counters {
        int polygons = 0, paths = 0, boxes = 0, trapezoids = 0, diagonal = 0;
        int srefs = 0, arefs = 0, texts = 0, circles = 0, properties = 0;
        int problems = 0;
    };

    explicit OASIS(const std::string& path);

    // Reads the whole file into the library, whose current data file must be
    // open for writing, and completes its directory files.
    void Load(Library* library);

    // A new library directory converted from the file; an existing directory
    // is refused. onProgress, when given, hears the fraction of the file read
    // after each cell.
    // expansionLimit: see the member of that name.
    static Library* Convert(const std::string& file, const std::string& directory, int compressedLibrary = 0,
                            const std::function<void(double)>& onProgress = {},
                            int64_t expansionLimit = kExpansionLimit);

    // Whether the file (gzip-compressed or not) starts as an OASIS file.
    static bool IsOasis(const std::string& file);

    const Counters& Counted() const { return counters; }

    // Lattice repetitions say in a few bytes what is stored element by
    // element (shapes, texts, placements off the axes): what a file may
    // expand this way is bounded, beyond it the conversion fails with
    // "Repetitions expand beyond %lld elements". The fuzz run sets a smaller
    // one, which reaches the same check within its time and memory.
    static constexpr int64_t kExpansionLimit = int64_t(1) << 28;
    int64_t expansionLimit = kExpansionLimit;

private:
    enum ElementType { kPlacement, kText, kRectangle, kPolygon, kPath, kTrapezoid, kCTrapezoid, kCircle };
    enum EndStyle { kFlushEnd, kHalfWidthEnd, kExplicitEnd };

    // The modal variables of the standard that carry from record to record.
    struct Modal {
        int32_t placementX = 0, placementY = 0, geometryX = 0, geometryY = 0, textX = 0, textY = 0;
        bool relative = false;
        int64_t layer = -1, datatype = -1, textlayer = -1, texttype = -1;  // -1 undefined
        bool textByNumber = false;
        uint64_t textNumber = 0;
        std::string textString;
        bool cellDefined = false, cellByNumber = false;
        uint64_t cellNumber = 0;
        std::string cellName;
        int32_t geometryW = 0, geometryH = 0;
        int32_t halfWidth = 0;
        EndStyle startStyle = kFlushEnd, endStyle = kFlushEnd;
        int32_t startExtension = 0, endExtension = 0;  // the values the ends last had
        int64_t ctrapezoidType = -1;
        int32_t radius = 0;
        bool radiusDefined = false;
        bool polygonDefined = false, pathDefined = false;
        std::vector<Point> polygonPoints, pathPoints;
        OasisRepetition repetition;
        void ResetForCell();
    };

    [[noreturn]] static void Fail(const std::string& message);

    void ReadMagic();
    void ReadStart();
    void ReadEnd();
    void ReadName(uint64_t id);
    void ReadLayerInterval();
    // Reads cell records until one that does not belong to a cell; returns
    // its id.
    uint64_t ReadCell(uint64_t id);
    void ReadPlacement(bool extended);
    void ReadText();
    void ReadRectangle();
    void ReadPolygon();
    void ReadPath();
    void ReadTrapezoid(uint64_t id);
    void ReadCTrapezoid();
    void ReadCircle();
    void ReadXGeometry();
    void ReadProperty();
    void ReadPropertyValue();
    // A layer, datatype or type number; one beyond 32 bits reads as the
    // largest (it is out of range either way).
    int64_t ReadNumber();
    // The layer and datatype of a geometry record by its L and D bits.
    void ReadLayers(uint8_t info);
    // A coordinate of the record, absolute or added to the modal one.
    void ReadCoordinate(int32_t& modal);
    // The repetition when the record has one (R bit); whether it has.
    bool ReadRepetitionIf(bool present);
    // The end every geometry record shares: x, y and the repetition, each
    // when its info bit says so; true when a repetition was read.
    bool ReadGeometryTail(uint8_t info);

    // --- Names and reference numbers
    int CellOfNumber(uint64_t number);
    // The cell of the name, made when there is none; CELLNAME numbers that
    // named it get it.
    int CellNamed(const std::string& name);
    void Claim(const std::string& name, int id);
    void DefineCellName(uint64_t number, const std::string& name);
    int TextOfNumber(uint64_t number);
    void DefineTextString(uint64_t number, const std::string& text);
    // Cells and texts whose numbers never got a name or string.
    void NameLeftovers();

    // --- Conversion into the library
    void Report();
    // The element once, or at every position of its repetition.
    void ProcessElement(ElementType type, bool repeated);
    // One element at its modal position moved by offset. Returns false when
    // a rectangle, polygon or path was dropped; placed receives where a
    // shape was stored (key -1 for anything else).
    bool AddElement(ElementType type, Point offset, ShapeTable::Placed& placed);
    void AddSRef(Point offset);
    // A matrix, row or column placement repetition as arrays; false for
    // other repetitions.
    bool AddArray();
    void AddText(Point offset);
    bool AddRectangle(Point offset, ShapeTable::Placed& placed);
    bool AddPolygon(Point offset, ShapeTable::Placed& placed);
    bool AddPath(Point offset, ShapeTable::Placed& placed);
    void AddTrapezoid(ElementType type, Point offset, ShapeTable::Placed& placed);
    void AddCircle(Point offset, ShapeTable::Placed& placed);
    // Stores ring (compressed already) on the modal layer; logs the
    // arbitrary-angle message with what ("" for polygons) and counts 45
    // degree shapes.
    ShapeTable::Placed StoreShape(const char* what, const Point& first);
    void PointLine(const char* what, const Point& first);
    // The key of the modal layer and datatype (textlayer and texttype for
    // texts); -1 when out of range (warned).
    int Key(bool text);
    // The modal placement moved by offset, with the record's orientation
    // and magnification.
    Trans Placement(Point offset) const;
    // A placement angle in whole degrees 0-359 (0 for one that is not finite).
    static int Degrees(double angle);
    int PlacedCell();

    Modal modal;
    // Per record: trapezoid shape and placement transformation.
    int32_t deltaA = 0, deltaB = 0;
    bool vertical = false;
    double magnification = 1.0, angle = 0.0;
    bool flip = false;
    int key = -1;  // of the element being added

    uint64_t startOffsetFlag = 0;
    // What the START record said, read before the library exists.
    struct Start {
        bool read = false;
        double metres = 0, userUnit = 0;
    } start;
    int64_t implicitCellNames = 0, implicitTextStrings = 0;
    std::map<uint64_t, int> cellNumbers;  // cell reference number -> cell id
    std::map<uint64_t, int> textNumbers;  // text reference number -> text index
    std::set<uint64_t> namedCellNumbers;  // numbers a CELLNAME has named
    // CELLNAME names no CELL record has defined and no placement used yet.
    std::map<uint64_t, std::string> unclaimedNumbers;
    std::map<std::string, std::vector<uint64_t>> unclaimedNames;
    std::set<uint64_t> definedTextNumbers;     // numbers a TEXTSTRING has defined
    std::set<std::string> definedTextStrings;  // strings a TEXTSTRING has defined

    Counters counters;
    PointList ring;
    int64_t expanded = 0;  // elements added by lattice repetitions so far
};
