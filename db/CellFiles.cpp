/*
 * Reads and writes the per-cell records in a library's numbered data files. A record is a run of
 * layer entries, ended by the instance part when the cell has instances; the cell's end offset
 * marks where the record stops. A layer entry holds a layer number, a datatype and a count. A
 * non-zero count is followed by that many shapes, each with delta-coded locations; a zero count is
 * followed by one text. The instance part is a marker followed by delta-coded instance entries.
 * ReadCell loads a record into the cell's compact layers, texts and, optionally, spatial layers.
 * StreamCell hands the same entries to a visitor without keeping them, while SeekInstances,
 * ReadCellH and ReadPlacements read only the instance part. RewriteCells appends each modified
 * cell's record to a data file through RewriteCellPrepare, WriteCellLayers and WriteCellInsts, and
 * puts back the old offsets if any step fails; only one data file is open at a time, and
 * openDataFile names it (0 when none).
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/Library.h"
#include "db/ShapeTable.h"
#include "foundation/Error.h"

namespace {

// Read where a layer number would stand; it ends the layer entries and starts the instance part.
constexpr unsigned short kInstanceMarker = 0x4000;
// Info byte of an instance entry: the low 3 bits are the orientation, 0x08 means a float
// magnification follows, 0x10 means array fields follow, 0x20 means the child id is left out and
// taken from the previous entry.
constexpr uint8_t kInfoMagnified = 0x08, kInfoArray = 0x10, kInfoSameCell = 0x20;

[[noreturn]] void Fail(const char* message, const char* module = "LIBIN")
{
    throw Error(message, module, 0);
}

}  // namespace

std::string Library::DataFileName(int number) const
{
    // For example, path "/lib", number 3 and a compressed library give "/lib/db3.gz".
    return path + "/db" + std::to_string(number) + (compressed ? ".gz" : "");
}

bool Library::Loaded(const Cell* cell)
{
    // A cell read by ReadCellH alone also counts as loaded, because InstanceLayer creates a
    // spatial layer.
    return !cell->layers.empty() || !cell->compact.empty() || cell->texts.head;
}

void Library::OpenCell(Cell* cell)
{
    // A dataFile of zero or less means the cell has no record to read.
    if (cell->dataFile <= 0) Fail("Cell file id invalid");
    // The file is reopened only when another file is wanted or the stream is closed; openDataFile
    // is zeroed before Open so that a failed open leaves no stale number.
    if (openDataFile != cell->dataFile || !data.IsOpen()) {
        data.Close();
        data.Reset(DataFileName(cell->dataFile), 0, compressed);
        openDataFile = 0;
        if (!data.Open()) Fail("Cell file id invalid");
        openDataFile = cell->dataFile;
    }
    if (data.Tell() != cell->dataOffset && !data.Seek(cell->dataOffset)) Fail("Insufficient Cell Data");
}

DBPolygon* Library::ReadPolygon()
{
    return DBPolygon::Read(data);
}

void Library::ReadCell(Cell* cell, bool index)
{
    OpenCell(cell);
    // The use clock and the loaded-size estimate are updated before any read, so they stand even
    // when the read fails partway.
    Touch(cell);
    loadedEstimate += Footprint(cell, index);
    const long end = cell->endOffset;
    // The cell's end offset is its end of data: nothing is read past it.
    auto within = [&](const char* message) {
        // The compact-number reads are checked afterwards through Eof and the position, so every
        // group of reads is followed by a call to this.
        if (data.Eof() || data.Tell() > end) Fail(message);
    };
    while (data.Tell() < end) {
        unsigned short layer;
        if (!data.Read(&layer)) Fail("Insufficient Cell Data");
        if (layer == kInstanceMarker) {
            // The instance part runs to the end of the record, so nothing follows it.
            ReadInstances(cell);
            return;
        }
        // Start of this entry, counting the 2-byte layer field already read, so that a stored
        // range covers the entry's header too.
        const long begin = data.Tell() - 2;
        char datatype;
        if (!data.Read(&datatype)) Fail("Insufficient Cell Data");
        // Layer read as signed 16 bits, datatype as an unsigned byte: layer 5 with datatype 2
        // gives key 1282.
        const int key = LayerKey(int16_t(layer), uint8_t(datatype));
        const unsigned count = data.ReadCUInt();
        within("Insufficient Cell Data");
        // Counts above INT32_MAX are refused.
        if (int32_t(count) < 0) Fail("Wrong layer format");
        if (count > 0) {
            // A key met twice in one record is encoded again when saved.
            const bool again = cell->compact.count(key) > 0;
            // EditLayer drops the stored range of a repeated key, and the range recorded below is
            // skipped for it.
            CPgonList& shapes = again ? cell->EditLayer(key) : cell->compact[key];
            // The spatial layer is made over the cell's current box when missing.
            Layer* layerIndex = index ? &cell->layers.try_emplace(key, cell->bbox).first->second : nullptr;
            for (unsigned s = 0; s < count; ++s) {
                within("Insufficient Cell Data");
                DBPolygon* polygon = ReadPolygon();
                if (data.Tell() > end) {
                    // The polygon is not in any list yet, so it is destroyed here before the
                    // throw.
                    DBPolygon::Destroy(polygon);
                    Fail("Insufficient Polygon Data");
                }
                CPgonNode* node = shapes.Append(polygon);
                const Rect box = polygon->GetBbox();
                // The writers never store a shape that spans or is placed
                // beyond 32 bits; one that does would be indexed and drawn
                // by a box that does not hold it.
                if (!DBPolygon::Storable(box)) Fail("Wrong format");
                const unsigned locations = data.ReadCUInt();
                within("Insufficient Cell Data");
                if (locations < 1) Fail("Wrong format");
                // Locations are deltas from the previous one: deltas (10,5) and (3,-2) give (10,5)
                // and (13,3).
                int32_t x = 0, y = 0;
                for (unsigned k = 0; k < locations; ++k) {
                    x = WrappedAdd(x, data.ReadCInt());
                    y = WrappedAdd(y, data.ReadCInt());
                    within("Insufficient Cell Data");
                    // The placed box must fit in 32 bits, so the wrapped sums for the index box
                    // below never actually wrap.
                    if (int64_t(x) + box.x0 < INT32_MIN || int64_t(x) + box.x1 > INT32_MAX ||
                        int64_t(y) + box.y0 < INT32_MIN || int64_t(y) + box.y1 > INT32_MAX)
                        Fail("Wrong format");
                    LocNode* l = node->locations.Append(node, x, y);
                    if (layerIndex) {
                        const BoxData item{WrappedAdd(box.x0, x), WrappedAdd(box.y0, y), WrappedAdd(box.x1, x),
                                           WrappedAdd(box.y1, y), l};
                        layerIndex->tree.Insert(&item);
                    }
                }
            }
            // A compressed data file is not read at random: its layers are
            // always encoded again.
            if (!again && !compressed)
                cell->stored[key] = {cell->dataFile, int32_t(begin), int32_t(data.Tell() - begin), count};
        } else {
            // A zero count marks a text entry: its position and index into the library's texts.
            const int32_t x = data.ReadCInt();
            const int32_t y = data.ReadCInt();
            const int32_t textIndex = int32_t(data.ReadCUInt());
            if (data.Eof() || data.Tell() > end) Fail("Insufficient Cell Data");
            DNode* node = cell->AddText(x, y, key, textIndex);
            if (index) {
                // Texts are indexed as zero-size boxes, which Layer::IsText tells apart from
                // shapes.
                const BoxData item{x, y, x, y, node};
                cell->layers.try_emplace(key, cell->bbox).first->second.tree.Insert(&item);
            }
        }
    }
}

// cellId and position carry state from one call to the next: the same-cell bit reuses cellId, and
// the position is a delta from the previous entry. Returns nullptr for an absent child, or an
// empty one unless keepEmpty is set; the caller owns the result.
SRef* Library::ReadInstance(int& cellId, Point& position, bool keepEmpty)
{
    char infoByte;
    if (!data.Read(&infoByte)) Fail("Insufficient Reference Data");
    const uint8_t info = uint8_t(infoByte);
    if (!(info & kInfoSameCell)) {
        const unsigned id = data.ReadCUInt();
        if (data.Eof()) Fail("Insufficient Reference Data");
        cellId = int(id);
        if (id >= cells.size()) Fail("Cell id invalid");
    } else if (cellId < 0) {
        Fail("Cell id invalid");  // "the same cell" with no cell before it
    }
    float mag = 1.0f;
    if ((info & kInfoMagnified) && !data.Read(&mag)) Fail("Insufficient Reference Data");
    // `!(mag > 0)` also refuses NaN; the magnification must be positive and finite.
    if (!(mag > 0) || !std::isfinite(mag)) Fail("Wrong format");
    position.x = WrappedAdd(position.x, data.ReadCInt());
    position.y = WrappedAdd(position.y, data.ReadCInt());
    unsigned columns = 1, rows = 1;
    int32_t xStep = 0, yStep = 0;
    if (info & kInfoArray) {
        columns = data.ReadCUInt();
        rows = data.ReadCUInt();
        xStep = data.ReadCInt();
        yStep = data.ReadCInt();
        // Columns and rows are held to 1..32767 so they fit the int16_t fields; at end of file the
        // check is skipped and the next line reports it.
        if (!data.Eof() && (columns < 1 || columns > 32767 || rows < 1 || rows > 32767)) Fail("Wrong format");
    }
    if (data.Eof()) Fail("Insufficient Reference Data");
    const Cell* child = cells[size_t(cellId)];
    // Even when nullptr is returned, cellId and position have advanced, so the deltas of later
    // entries still come out right.
    if (!child || (!child->bbox.IsValid() && !keepEmpty)) return nullptr;  // an instance of an empty cell
    const Trans placement(position.x, position.y, mag, uint8_t(info & 7));
    if (info & kInfoArray) return new ARef(cellId, placement, int16_t(columns), int16_t(rows), xStep, yStep);
    return new SRef(cellId, placement);
}

void Library::ReadInstances(Cell* cell)
{
    Layer& layer = cell->InstanceLayer();
    int cellId = -1;
    Point position{0, 0};
    while (data.Tell() < cell->endOffset) {
        SRef* instance = ReadInstance(cellId, position);
        // The instance is not in the tree yet, so it is freed here.
        if (data.Tell() > cell->endOffset) {
            delete instance;
            Fail("Insufficient Reference Data");
        }
        if (!instance) continue;
        // The instance's box is derived from its child's current box.
        const Rect box = instance->GetBbox(cells[size_t(instance->ChildId())]->bbox);
        const BoxData item{box.x0, box.y0, box.x1, box.y1, instance};
        layer.tree.Insert(&item);
    }
}

// Reads from data's current position, so the caller must have opened and positioned the record.
// Instances are read with keepEmpty set, so instances of empty cells reach the visitor. Every
// object is freed after its visitor call, so a visitor must not keep references to it.
void Library::StreamCell(Cell* cell, const CellVisitor& visitor)
{
    const long end = cell->endOffset;
    auto check = [&] {
        if (data.Eof() || data.Tell() > end) Fail("Insufficient Cell Data");
    };
    // Reused for each shape to avoid reallocating.
    std::vector<Point> locations;
    while (data.Tell() < end) {
        unsigned short layer;
        if (!data.Read(&layer)) Fail("Insufficient Cell Data");
        if (layer == kInstanceMarker) {
            int child = -1;
            Point position{0, 0};
            while (data.Tell() < end) {
                const std::unique_ptr<SRef> instance(ReadInstance(child, position, true));
                check();
                if (instance) visitor.instance(*instance);
            }
            return;
        }
        char datatype;
        if (!data.Read(&datatype)) Fail("Insufficient Cell Data");
        const int key = LayerKey(int16_t(layer), uint8_t(datatype));
        const unsigned count = data.ReadCUInt();
        check();
        if (int32_t(count) < 0) Fail("Wrong format");
        if (count == 0) {
            Text text;
            text.x = data.ReadCInt();
            text.y = data.ReadCInt();
            text.index = int32_t(data.ReadCUInt());
            text.key = key;
            check();
            visitor.text(text);
            continue;
        }
        for (unsigned s = 0; s < count; ++s) {
            const std::unique_ptr<DBPolygon, void (*)(DBPolygon*)> shape(ReadPolygon(), DBPolygon::Destroy);
            const unsigned n = data.ReadCUInt();
            check();
            if (n < 1) Fail("Wrong format");
            locations.clear();
            int32_t x = 0, y = 0;
            for (unsigned k = 0; k < n; ++k) {
                x = WrappedAdd(x, data.ReadCInt());
                y = WrappedAdd(y, data.ReadCInt());
                check();
                locations.push_back({x, y});
            }
            visitor.shape(key, *shape, locations);
        }
    }
}

bool Library::SeekInstances(Cell* cell)
{
    // An instanceOffset of -1 means the record has no instance part.
    if (cell->instanceOffset < 0) return false;
    OpenCell(cell);
    if (!data.Seek(cell->instanceOffset)) Fail("Insufficient Cell Data");
    // Scans 16-bit values for the marker; on true, data sits just past it, where ReadInstances
    // begins.
    for (;;) {
        unsigned short v;
        if (!data.Read(&v)) Fail("Insufficient Cell Data");
        if (v == kInstanceMarker) return true;
        if (data.Tell() >= cell->endOffset) return false;
    }
}

void Library::ReadCellH(Cell* cell)
{
    if (SeekInstances(cell)) ReadInstances(cell);
}

// Appends to out without clearing it; instances of empty cells are left out.
void Library::ReadPlacements(Cell* cell, std::vector<ARef>& out)
{
    if (!SeekInstances(cell)) return;
    int cellId = -1;
    Point position{0, 0};
    while (data.Tell() < cell->endOffset) {
        const std::unique_ptr<SRef> instance(ReadInstance(cellId, position));
        if (data.Tell() > cell->endOffset) Fail("Insufficient Reference Data");
        if (instance) out.push_back(ARef::Of(*instance));
    }
}

namespace {

int32_t Position(BIO& out)
{
    const long p = out.Tell();
    // Record offsets are kept as int32_t, so a write position beyond that range is an error.
    if (p < 0 || p > std::numeric_limits<int32_t>::max()) throw Error("Cell file position invalid", "LIBOUT", 0);
    return int32_t(p);
}

}  // namespace

// Writes at data's current position, which RewriteCellPrepare sets. Each layer is either copied
// from its old bytes or encoded again, and texts follow all shape layers. instanceOffset stays -1
// unless WriteCellInsts finds instances.
void Library::WriteCellLayers(Cell* cell)
{
    cell->dataFile = int16_t(openDataFile);
    cell->dataOffset = Position(data);
    cell->instanceOffset = -1;
    std::map<int, Cell::StoredLayer> written;
    for (const auto& [key, shapes] : cell->compact) {
        // An emptied layer writes nothing, and so leaves no stored entry.
        if (!shapes.head) continue;
        const int32_t begin = Position(data);
        const auto old = cell->stored.find(key);
        // Bytes are copied only when copying is on, the library is uncompressed, the range is
        // known, and the shape count matches the count that was read.
        if (copyStoredLayers && !compressed && old != cell->stored.end() &&
            old->second.shapes == uint32_t(shapes.count)) {
            const Cell::StoredLayer& s = old->second;
            const std::string file = DataFileName(s.file);
            if (!data.CopyFrom(file, s.offset, s.length)) {
                // Tells a failure to write the open file apart from a failure to read the source
                // file.
                if (data.Failed())
                    throw Error(("Cannot write file " + DataFileName(openDataFile)).c_str(), "LIBOUT", 0);
                throw Error(("Cannot read file " + file).c_str(), "LIBIN", 0);
            }
        } else {
            data.Write(static_cast<unsigned short>(LayerOf(key)));
            data.Write(char(DatatypeOf(key)));
            shapes.Write(data);
        }
        if (!compressed) written[key] = {int16_t(openDataFile), begin, Position(data) - begin, uint32_t(shapes.count)};
    }
    WriteCellTexts(cell);
    // The new record holds every layer as the cell now has it.
    cell->stored = std::move(written);
}

int Library::WriteCellLayers(Cell* cell, ShapeTable& shapes)
{
    cell->dataFile = int16_t(openDataFile);
    cell->dataOffset = Position(data);
    cell->instanceOffset = -1;
    // The shape table supplies the layer entries, and its result is returned as it stands.
    const int repeated = shapes.Write(data);
    WriteCellTexts(cell);
    return repeated;
}

void Library::WriteCellTexts(Cell* cell)
{
    // Each text is written in list order as a zero-count layer entry, the form ReadCell reads
    // back.
    for (const DNode* n = cell->texts.head; n; n = n->next) {
        const Text* t = static_cast<const Text*>(n->data);
        data.Write(static_cast<unsigned short>(LayerOf(t->key)));
        data.Write(char(DatatypeOf(t->key)));
        data.WriteCUInt(0);
        data.WriteCInt(t->x);
        data.WriteCInt(t->y);
        data.WriteCUInt(unsigned(t->index));
    }
}

// Mirrors ReadInstance: previous is the last entry written, so the same-cell bit and the position
// deltas match what the reader rebuilds. A previous at (100,50) and an instance at (130,40) write
// 30 and -10.
void Library::WriteInstance(const SRef* instance, const SRef*& previous)
{
    const int id = instance->ChildId();
    if (size_t(id) >= cells.size()) throw Error("Cell id invalid", "LIBOUT", 0);
    uint8_t info = uint8_t(instance->orient & 7);
    if (!instance->MagIsOne()) info |= kInfoMagnified;
    if (instance->IsArray()) info |= kInfoArray;
    if (previous && previous->ChildId() == id) info |= kInfoSameCell;
    data.Write(char(info));
    if (!(info & kInfoSameCell)) data.WriteCUInt(unsigned(id));
    if (info & kInfoMagnified) data.Write(instance->mag);
    data.WriteCInt(previous ? WrappedDelta(instance->x, previous->x) : instance->x);
    data.WriteCInt(previous ? WrappedDelta(instance->y, previous->y) : instance->y);
    if (instance->IsArray()) {
        const auto* array = static_cast<const ARef*>(instance);
        data.WriteCUInt(unsigned(array->columns));
        data.WriteCUInt(unsigned(array->rows));
        data.WriteCInt(array->xStep);
        data.WriteCInt(array->yStep);
    }
    previous = instance;
}

void Library::WriteCellInsts(Cell* cell)
{
    const auto it = cell->layers.find(kInstanceLayerKey);
    if (it != cell->layers.end() && it->second.tree.count > 0) {
        // instanceOffset points at the marker itself, which is what SeekInstances looks for.
        cell->instanceOffset = Position(data);
        data.Write(kInstanceMarker);
        const SRef* previous = nullptr;
        // Instances are written in tree order; nodes that hold no data are skipped.
        for (DSTNode* n = it->second.tree.Begin(); n; n = n->Next()) {
            const auto* instance = n->IsData() ? static_cast<const SRef*>(n->payload) : nullptr;
            // An instance of a deleted cell is left out.
            if (instance && size_t(instance->ChildId()) < cells.size() && cells[size_t(instance->ChildId())])
                WriteInstance(instance, previous);
        }
    }
    // A record that ends past 2^31 - 1 would read back empty.
    cell->endOffset = Position(data);
}

void Library::WriteCellInsts(Cell* cell, const std::vector<ARef>& placements)
{
    if (!placements.empty()) {
        cell->instanceOffset = Position(data);
        data.Write(kInstanceMarker);
        const SRef* previous = nullptr;
        for (const ARef& p : placements) WriteInstance(&p, previous);
    }
    // The end offset is set even when there are no instances, so the record ends after its texts.
    cell->endOffset = Position(data);
}

void Library::RewriteCellPrepare(Cell* cell)
{
    // End moves to the file's end, so records are appended; a compressed file is written from its
    // start.
    auto openForAppend = [&](int number) {
        data.Close();
        openDataFile = 0;
        // A gzip file cannot be appended to: a compressed library's rewritten
        // cells go into a new file, so no existing data file is touched.
        data.Reset(DataFileName(number), 1, compressed, !compressed);
        if (!data.Open()) throw Error(("Cannot open file " + DataFileName(number)).c_str(), "LIBOUT", 0);
        openDataFile = number;
        if (!compressed) data.End();
    };
    if (compressed) {
        // RewriteCells closes the file first, so every compressed rewrite starts a new file, and
        // further new files follow once one passes dataFileLimit.
        if (openDataFile == 0 || data.mode == 0 || data.Tell() > dataFileLimit) {
            ++lastDataFile;
            openForAppend(lastDataFile);
        }
        cell->dataFile = int16_t(openDataFile);
        return;
    }
    // A new cell (file 0) goes to the newest file; otherwise a cell appends to its own file.
    if (cell->dataFile == 0) cell->dataFile = lastDataFile;
    if (cell->dataFile != openDataFile || data.mode == 0) openForAppend(cell->dataFile);
    // A full file sends the record to the newest file, then to a new one if that is full too: a
    // cell in full file 2 with file 5 not full goes to 5.
    if (data.Tell() > dataFileLimit) {
        if (lastDataFile != openDataFile) openForAppend(lastDataFile);
        if (data.Tell() > dataFileLimit) {
            ++lastDataFile;
            openForAppend(lastDataFile);
        }
    }
    cell->dataFile = int16_t(openDataFile);
}

void Library::RewriteCells()
{
    struct Saved {
        Cell* cell;
        int16_t file;
        int32_t data, instances, end;
        std::map<int, Cell::StoredLayer> stored;
    };
    std::vector<Saved> written;
    CloseDataFile();
    data.Close();
    // Files are numbered from 1, since OpenCell refuses 0.
    if (lastDataFile == 0) lastDataFile = 1;
    // Offsets move only once the records are flushed: a failed write leaves
    // every cell pointing at its old record, still marked modified.
    auto restore = [&]() {
        for (const Saved& s : written) {
            s.cell->dataFile = s.file;
            s.cell->dataOffset = s.data;
            s.cell->instanceOffset = s.instances;
            s.cell->endOffset = s.end;
            s.cell->stored = s.stored;
        }
    };
    try {
        for (Cell* cell : cells) {
            // Only modified cells with a valid box are rewritten; the rest keep their old records.
            if (!cell || !cell->bbox.IsValid() || !(cell->flags & Cell::kModified)) continue;
            written.push_back(
                {cell, cell->dataFile, cell->dataOffset, cell->instanceOffset, cell->endOffset, cell->stored});
            RewriteCellPrepare(cell);
            WriteCellLayers(cell);
            WriteCellInsts(cell);
            // Checked after each cell, so a failure stops before later cells move.
            if (data.Failed()) throw Error(("Cannot write file " + DataFileName(openDataFile)).c_str(), "LIBOUT", 0);
        }
        const int file = openDataFile;
        openDataFile = 0;
        // The close flushes the data, so it stays inside the try block, and a flush failure also
        // restores the old offsets.
        if (!data.Close()) throw Error(("Cannot write file " + DataFileName(file)).c_str(), "LIBOUT", 0);
    } catch (...) {
        data.Close();
        openDataFile = 0;
        restore();
        throw;
    }
    // Modified marks are cleared only after every record was flushed.
    for (const Saved& s : written) s.cell->flags &= uint16_t(~Cell::kModified);
    flags &= ~kCellDataModified;
}

void Library::CloseDataFile()
{
    if (!openDataFile) return;
    const int file = openDataFile;
    // openDataFile is zeroed before Close, so it never names a file whose close failed.
    openDataFile = 0;
    if (!data.Close()) throw Error(("Cannot write file " + DataFileName(file)).c_str(), "LIBOUT", 0);
}
