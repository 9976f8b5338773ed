#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/Library.h"
#include "db/LibraryBuilder.h"
#include "gds/GdsRecordReader.h"
#include "geometry/PointList.h"

// Converts one GDSII stream into a new library in a single pass: each
// structure becomes a cell whose data is written to the library's current
// data file as soon as the structure ends, so only the placements stay in
// memory. Every fatal problem is an Error of module GDSIN.
class GDSIn : public GdsRecordReader, private LibraryBuilder {
public:
    struct Counters {
        int boundaries = 0, paths = 0, srefs = 0, arefs = 0, diagonal = 0, texts = 0, nodes = 0, boxes = 0,
            properties = 0;
        int problems = 0;
    };

    GDSIn(const std::string& path, int gz);

    // The records before the first structure, through UNITS; a unit that
    // is not usable is an Error. ReadGds reads them first when nobody did.
    void ReadLibraryHeader();
    // Reads the whole stream into the library, whose current data file must
    // be open for writing, and completes its directory files.
    void ReadGds(Library* library);

    // A new library directory converted from the file (".gz" names are read
    // compressed); an existing directory is refused.
    // onProgress, when given, hears the fraction of the file read after each
    // structure.
    // vertexThreshold: the boundary and path vertices a structure holds in
    // memory before its geometry moves into child cells.
    static constexpr int64_t kVertexThreshold = 50000000;
    static Library* Convert(const std::string& file, const std::string& directory, int compressedLibrary = 0,
                            const std::function<void(double)>& onProgress = {},
                            int64_t vertexThreshold = kVertexThreshold);
    int64_t vertexThreshold = kVertexThreshold;
    static constexpr int kTileNanometres = 200000;

private:
    // What the records before the first structure said.
    struct Header {
        bool read = false;
        int16_t version = 0;
        std::string name;
        double user = 0, metres = 0;
    } header;

    [[noreturn]] static void Fail(const char* message);
    void Need(bool present, const char* message) const
    {
        if (!present) Fail(message);
    }
    int16_t Value16(const char* message);
    int32_t Value32(const char* message);
    double Real(const char* message);
    // Every whole point of the XY record that must stand next; missing
    // when it does not or holds fewer than minimum points.
    void ReadPoints(std::vector<Point>& points, size_t minimum, const char* missing);

    void ReadStructure();
    bool ReadElement();
    void ReadElementHead();
    bool ReadBoundary();
    bool ReadPath();
    bool ReadStructureReference();
    bool ReadArrayReference();
    bool ReadText();
    bool ReadNode();
    bool ReadBox();
    void ReadProperties();
    // "Last point does not match" unless the ring read is closed.
    // Whether the last point repeats the first.
    static bool Closed(const std::vector<Point>& points);
    // The rectangle the four corners (the closing point dropped) outline,
    // if they do: most boundaries are, and skip building a ring.
    static std::optional<Rect> Rectangle(const std::vector<Point>& points);
    // Reads to the end of a structure that is not kept.
    void SkipStructure();
    // A polygon without area: warned about (rate-limited) and dropped.
    void PointLine(const Point& first, int layer, int datatype);
    void LogMagnification(const char* kind, const Trans& trans, const std::string& child);
    void ReadStrans(Trans& trans);
    // The key of layer and datatype; -1 (element dropped with a warning) when
    // it would land on another layer.
    int KeyInRange(int16_t layer, int16_t datatype, const Point& at);

    // --- Placing what was read into the library
    void BeginStructure(const std::string& name);
    void AddRing(int key);
    void CheckSplit();
    void CreateChild();
    void SplitCell(int tile);
    // The geometry and texts the cell holds become one new child.
    void MoveIntoChild();
    // A new child cell of the structure (no instances), named after it.
    int NewChild();
    void PlaceChild(int id);
    void EndStructure();
    void Progress();
    void Report();

    Counters counters;
    PointList ring;
    int arbitraryAngle = 0;
    bool ended = false;  // the stream ended where a closing record was due
    int64_t vertices = 0;
    int children = 0;   // child cells made for the current structure
    int nextChild = 1;  // the number their names try next
    long fileSize = 0;
};
