#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/Library.h"
#include "foundation/BIO.h"
#include "gds/GdsRecord.h"
#include "geometry/PointList.h"

// Writes GDSII stream files from a library: the whole library streamed from
// its data files, the loaded cells of an area extraction, or rings a caller
// hands over. Shapes of more than 4096 vertices are cut so that every XY
// record holds at most 4097 points. Errors: module GDSOUT for the output,
// LIBIN for damaged cell data.
class GDSOut : public BIO {
public:
    static constexpr int kVertexLimit = 4096;
    // The longest string a record holds (its length field counts 4 header
    // bytes and an odd string's pad byte).
    static constexpr size_t kMaxString = 65530;

    // Opens the file (gzip-compressed when gz is set); "Cannot open file %s!".
    GDSOut(const std::string& path, int gz);

    // The whole library, ended with ENDLIB. The file still has to be closed
    // (Close() reports whether everything reached it).
    void Write(Library* library);
    void WriteHead(Library* library);
    void WriteHead(const Cell* cell);
    // A structure's opening records under the name.
    void WriteHead(const std::string& cellName);
    // One cell from its data file, opened with Library::OpenCell.
    void Write(Cell* cell);
    // One loaded cell restricted to the area (the cell's coordinates); the
    // layer map is not used.
    void WriteLoaded(Cell* cell, const Rect& area, const std::set<int>& layers, const std::map<int, int>* layerMap);
    // One stored shape at one location, cut when it is too large.
    void WriteBoundary(const DBPolygon* shape, int32_t x, int32_t y, int16_t layer, int16_t datatype);
    // Every ring of the list as a BOUNDARY, rings too large cut as stored
    // shapes are.
    void WriteBoundary(PointList& rings, int16_t layer, int16_t datatype);
    void Write(const Text& text);
    void Write(const Trans& trans);
    void Write(const SRef& placement);
    void Write(const ARef& placement);
    // A record header for dataLength bytes of data (an odd string's pad byte
    // not included).
    void WriteHeader(int dataLength, uint8_t dataType, GdsRecord type);
    // Header and data of a string record; "String too long for GDSII" when
    // it does not fit.
    void WriteString(GdsRecord type, const std::string& s);
    void WriteDate();
    void EndLibrary();

    // Only shapes and texts with these keys, when not empty.
    std::set<int> layerFilter;
    // Hears the fraction of the cells written.
    std::function<void(double)> onProgress;
    // The local time of every date field when set; else the time of writing.
    time_t fixedTime = 0;

private:
    // Writes what a cell record holds; filtered applies the layer filter.
    CellVisitor Visitor(bool filtered);
    bool Passes(int key) const { return layerFilter.empty() || layerFilter.count(key) != 0; }
    void Put16(int v);
    void Put32(int32_t v);
    void PutReal(double v);
    void WriteRecord16(GdsRecord type, int v);
    void WritePoints(const Point* points, int n);
    // Marks the ring visited; a ring of fewer than 3 vertices writes nothing.
    void WriteRing(const PointNode* start, int16_t layer, int16_t datatype);
    // A BOUNDARY of ringPoints, closed by the first point again.
    void WriteBoundaryElement(int16_t layer, int16_t datatype);
    void WriteArray(const ARef& placement, int column0, int columns, int row0, int rows);
    // A ring of more than kVertexLimit vertices in pieces of at most that many.
    void Cut(PointList& ring, int vertices, int16_t layer, int16_t datatype);
    // Every ring of the pieces as a BOUNDARY; releases them.
    void WritePieces(PointList& pieces, int16_t layer, int16_t datatype);
    void Placement(GdsRecord type, const SRef& placement);

    Library* lib = nullptr;
    std::tm time{};
    std::string buffer;  // the record being written
    std::vector<Point> ringPoints;
};
