/*
 * Turns the contents of a library window into GDSII, OASIS or polygon-text files, through
 * file-name helpers and three extraction modes. Hierarchy marks the reachable cells and writes
 * each of them once. Flat flattens one layer at a time into a LayerWriter, and RegionWriter hands
 * caller polygons to that same writer. A LayerWriter must be used in order: the constructor opens
 * the file and the cell, Write adds a layer, and Finish ends and closes the file. Whole hands the
 * entire library to the format's own writer.
 */
#include "commands/Extract.h"

#include <optional>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Log.h"
#include "foundation/Util.h"
#include "gds/GDSOut.h"
#include "oasis/OASISOut.h"
#include "store/CPgonList.h"

namespace Extract {

namespace {

void CloseOrFail(BIO& out, const std::string& file, const char* module)
{
    // Close reports whether the buffered output reached the file, so a failed close is the first
    // time a write error shows.
    if (!out.Close()) throw Error(("Cannot write file " + file + "!").c_str(), module, 0);
}

// The rings of one layer as OASIS polygons, equal shapes written once with
// their locations.
void WriteOasisLayer(OASISOut& out, int key, PointList& rings)
{
    // The rings are compressed and legalized before CPgonList groups equal shapes, so that the
    // grouping sees the final outlines.
    rings.Compress(0);
    rings.Legalize();
    CPgonList shapes;
    shapes.ConvertFrom(rings);
    std::vector<Point> locations;
    // Each node is one distinct polygon together with every place it occurs, so one WriteDBPolygon
    // call writes all of its copies.
    for (CPgonNode* n = shapes.head; n; n = n->next) {
        locations.clear();
        for (const LocNode* l = n->locations.head; l; l = l->next) locations.push_back({l->x, l->y});
        out.WriteDBPolygon(*n->polygon, LayerOf(key), DatatypeOf(key), locations, false);
    }
    // Gives the converted nodes back; the caller's rings were only read.
    shapes.DeleteAll();
}

}  // namespace

std::string WithExtension(const std::string& file, Type type)
{
    const size_t slash = file.rfind('/');
    const size_t dot = file.rfind('.');
    // A dot counts only after the last slash, so "dir.v1/out" becomes "dir.v1/out.oas" for OASIS.
    // "out.txt" is kept as it is, whatever the type.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return file;
    return file + (type == kOasis ? ".oas" : type == kGds ? ".gds" : ".poly");
}

bool Compressed(const std::string& file)
{
    return EndsWith(file, "gz");
}

std::optional<Type> TypeOfFile(const std::string& file)
{
    // Only GDSII accepts a .gz suffix, so "a.oas.gz" gets no type.
    if (EndsWith(file, ".gds") || EndsWith(file, ".gds.gz")) return kGds;
    if (EndsWith(file, ".oas")) return kOasis;
    if (EndsWith(file, ".poly")) return kText;
    return std::nullopt;
}

void Hierarchy(Library& lib, int cellId, const Rect& area, const std::set<int>& layers, const std::string& file,
               Type type)
{
    // One hierarchy entry per cell slot, so lib.hierarchy can be indexed by the same id as
    // lib.cells.
    lib.hierarchy.resize(lib.cells.size());
    // The marks are scratch space: cleared however the writing ends.
    struct Unmark {
        Library& lib;
        ~Unmark()
        {
            for (Cell* c : lib.cells)
                if (c) c->flags &= uint16_t(~Cell::kMarked);
        }
    } unmark{lib};
    // The marked ids are collected in ascending id order, which is the order in which the cells
    // are written.
    lib.MarkCells(cellId, area);
    std::vector<int> marked;
    for (size_t id = 0; id < lib.cells.size(); ++id)
        if (lib.cells[id] && (lib.cells[id]->flags & Cell::kMarked)) marked.push_back(int(id));
    if (type == kGds) {
        GDSOut out(file, Compressed(file));
        out.WriteHead(&lib);
        for (int id : marked) out.WriteLoaded(lib.cells[size_t(id)], lib.hierarchy[size_t(id)].marked, layers, nullptr);
        out.EndLibrary();
        CloseOrFail(out, file, "GDSOUT");
        return;
    }
    OASISOut out(file, &lib);
    out.WriteStart();
    std::vector<int> named;
    // A cell whose bbox is not valid gets neither a name nor a cell record in OASIS.
    for (int id : marked)
        if (lib.cells[size_t(id)]->bbox.IsValid()) named.push_back(id);
    // The name table is written before any cell record.
    out.WriteNames(named);
    for (int id : named) {
        out.WriteCellHead(id);
        out.WriteLoaded(lib.cells[size_t(id)], lib.hierarchy[size_t(id)].marked, layers, nullptr);
    }
    out.WriteLateCells();
    out.WriteEnd();
    CloseOrFail(out, file, "OASISOUT");
}

// One cell of polygons per layer written as GDSII, OASIS or polygon text,
// layer by layer.
class LayerWriter {
public:
    // logged: each layer's count goes to the log as it is written.
    LayerWriter(Library& lib, const std::string& cellName, const std::string& file, Type type, bool logged)
        : path(file), format(type), logCounts(logged)
    {
        // The TEXT format opens nothing here; its file only comes into being on the first Write.
        if (type == kGds) {
            gds.emplace(file, Compressed(file));
            gds->WriteHead(&lib);
            gds->WriteHead(cellName);
        } else if (type == kOasis) {
            oasis.emplace(file, &lib);
            oasis->WriteStart();
            oasis->WriteRecord(OasisRecord::CellByName);
            oasis->WriteString(cellName);
        }
    }

    void Write(int key, PointList& rings)
    {
        // Refreshes rings.polygons so that the logged count matches the rings that are handed in.
        rings.ResetCount();
        // The key's upper bits are the layer and its low byte is a signed datatype. Key 0x0305
        // logs "(3 5)", and a low byte of 0xFF logs a datatype of -1.
        if (logCounts) Log("  (%d %d): %d polygons\n", key >> 8, int(int8_t(key & 255)), rings.polygons);
        if (format == kText) {
            rings.Legalize();
            // written is false only for the first layer saved and true for every later one.
            if (!rings.Save(path.c_str(), written)) throw Error(("Cannot write file " + path + "!").c_str(), "DB", 0);
            written = true;
        } else if (gds) {
            gds->WriteBoundary(rings, int16_t(LayerOf(key)), int16_t(DatatypeOf(key)));
        } else {
            WriteOasisLayer(*oasis, key, rings);
        }
    }

    // GDS and OASIS always end as complete files; TEXT writes no file
    // without a polygon.
    void Finish()
    {
        if (gds) {
            // Closes the cell the constructor opened before the library itself is ended.
            gds->WriteHeader(0, 0, GdsRecord::EndStr);
            gds->EndLibrary();
            CloseOrFail(*gds, path, "GDSOUT");
        } else if (oasis) {
            oasis->WriteEnd();
            CloseOrFail(*oasis, path, "OASISOUT");
        }
    }

private:
    const std::string path;
    const Type format;
    const bool logCounts;
    std::optional<GDSOut> gds;
    std::optional<OASISOut> oasis;
    bool written = false;
};

void Flat(Library& lib, int cellId, const Rect& area, const std::set<int>& layers, const std::string& file, Type type)
{
    Cell* cell = lib.cells[size_t(cellId)];
    // One layer at a time: only that layer's flattened polygons are held,
    // and the file gets the layers in ascending key order.
    std::set<int> keys = layers;
    // An empty layer set means every ordinary layer named in the library's definitions.
    if (keys.empty())
        for (const LayerDef& def : lib.layerDefs)
            if (OrdinaryLayer(int(def.key))) keys.insert(int(def.key));
    // A cell without a name is written under an empty name.
    LayerWriter out(lib, cell->name ? *cell->name : std::string(), file, type, true);
    for (int key : keys) {
        LayerList result;
        // Release clears the layer's flattened lists even when Flatten or Write throws.
        struct Release {
            LayerList& list;
            ~Release() { list.ClearAll(); }
        } release{result};
        lib.Flatten(cell, area, Trans(), {key}, result, 1);
        // Layers with no ring are skipped, so TEXT output never gets an empty layer.
        for (auto& [k, rings] : result)
            if (rings.head) out.Write(k, rings);
    }
    out.Finish();
}

RegionWriter::RegionWriter(Library& units, const std::string& cellName, const std::string& file, Type type)
    : writer(std::make_unique<LayerWriter>(units, cellName, file, type, false))
{
}

RegionWriter::~RegionWriter() = default;

void RegionWriter::Write(int key, PointList& rings)
{
    // Empty lists are dropped here, as Flat does, before they reach the writer.
    if (rings.head) writer->Write(key, rings);
}

void RegionWriter::Finish()
{
    writer->Finish();
}

void Whole(Library& lib, const std::set<int>& layers, const std::string& file, Type type,
           const std::function<void(double)>& progress)
{
    // The layer filter and the progress callback are given to the writer, which does all of the
    // writing itself.
    if (type == kGds) {
        GDSOut out(file, Compressed(file));
        out.layerFilter = layers;
        out.onProgress = progress;
        out.Write(&lib);
        CloseOrFail(out, file, "GDSOUT");
        return;
    }
    OASISOut out(file, &lib);
    out.layerFilter = layers;
    out.onProgress = progress;
    out.Save();
    CloseOrFail(out, file, "OASISOUT");
}

}  // namespace Extract
