/*
 * Turns a stream reader's structures into a library on disk. A reader starts each cell with
 * BeginDefinition, adds shapes through AddShape, AddBox and AddCopy into the shape table, and adds
 * placements through Place into the current structure. It then calls WriteCell, which first rolls
 * the data file over when it is full, then writes the layers and texts, then writes the sorted,
 * deduplicated placements and shrinks them with Summarize. lib, cell and structure are the state
 * these calls share, so a definition must be begun before shapes or placements are added. Complete
 * runs last: it builds parent and child counts, orders the cells, refuses cycles, derives bounding
 * boxes and writes the directory files.
 */
#include "db/LibraryBuilder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "foundation/Error.h"
#include "foundation/Log.h"

namespace {

// Placement order of the written instance block: the stored order, then
// magnification, so that only fully equal placements count as duplicates.
int ComparePlacement(const ARef& a, const ARef& b)
{
    if (const int c = a != b) return c;
    return a.mag < b.mag ? -1 : a.mag > b.mag ? 1 : 0;
}

bool Equal(const ARef& a, const ARef& b)
{
    return ComparePlacement(a, b) == 0;
}

// Sorts stably by ComparePlacement. Its leading fields are packed into sort
// records, so that hundreds of thousands of placements sort without a call
// per comparison.
void SortPlacements(std::vector<ARef>& placements)
{
    // A sort record holds the cell and x packed together, then y and orientation packed together,
    // as unsigned keys, plus the placement's position for reaching the rest of it.
    struct Entry {
        uint64_t cellAndX, yAndOrient;
        uint32_t index;
    };
    // Flipping the sign bit maps int32 order onto unsigned order: -1 becomes 0x7FFFFFFF and 0
    // becomes 0x80000000, so negative values still sort first.
    auto biased = [](int32_t v) { return uint64_t(uint32_t(v) ^ 0x80000000u); };
    std::vector<Entry> order(placements.size());
    for (size_t k = 0; k < placements.size(); ++k) {
        const ARef& p = placements[k];
        order[k] = {biased(p.cell) << 32 | biased(p.x), biased(p.y) << 32 | p.orient, uint32_t(k)};
    }
    std::sort(order.begin(), order.end(), [&](const Entry& a, const Entry& b) {
        if (a.cellAndX != b.cellAndX) return a.cellAndX < b.cellAndX;
        if (a.yAndOrient != b.yAndOrient) return a.yAndOrient < b.yAndOrient;
        // The placements themselves are compared only when the packed fields tie; equal ones keep
        // their input order through the index, which makes the sort stable.
        const int c = ComparePlacement(placements[a.index], placements[b.index]);
        return c != 0 ? c < 0 : a.index < b.index;
    });
    std::vector<ARef> sorted;
    sorted.reserve(placements.size());
    // The records are applied by copying into a new vector and swapping, not by permuting in
    // place.
    for (const Entry& e : order) sorted.push_back(placements[e.index]);
    placements.swap(sorted);
}

}  // namespace

std::unique_ptr<Library> LibraryBuilder::NewLibrary(const std::string& directory, int compressed, const char* module)
{
    // mkdir fails when the path exists; that case is accepted only for a directory that holds no
    // library files, so a directory with a library is refused.
    if (mkdir(directory.c_str(), 0777) != 0) {
        const bool exists = errno == EEXIST;
        struct stat st;
        const bool reusable =
            exists && stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && LibraryFilesIn(directory).empty();
        if (!reusable) {
            // Any existing path that cannot be reused, whether a plain file or a directory with
            // library files, is reported as already existing.
            const std::string what = exists ? " already exists" : " cannot be created";
            throw Error(("Directory " + directory + what).c_str(), module, 0);
        }
    }
    auto library = std::make_unique<Library>(directory, compressed);
    // Data files are numbered from 1; lastDataFile and openDataFile both start there, and Rollover
    // advances them together.
    library->lastDataFile = 1;
    library->data.Reset(library->DataFileName(1), 1, compressed);
    if (!library->data.Open()) throw Error(("Cannot open file " + library->DataFileName(1)).c_str(), module, 0);
    library->openDataFile = 1;
    return library;
}

void LibraryBuilder::CheckDatabaseUnit(double metres, const char* module)
{
    // Both tests matter: NaN and zero fail the first, while a tiny unit such as 1e-320 passes it
    // but makes 1e-9 / metres overflow to infinity.
    if (metres > 0 && std::isfinite(metres) && std::isfinite(1e-9 / metres)) return;
    char text[96];
    std::snprintf(text, sizeof text, "Invalid database unit %g meter", metres);
    throw Error(text, module, 0);
}

void LibraryBuilder::Progress(double f)
{
    if (onProgress) onProgress(f);
    // Example: with reported at 0, a fraction of 0.15 logs "15% read" and moves reported to 0.15,
    // so the next line waits for a fraction above 0.25; fractions of 0.99 and above never log.
    if (f < 0.99 && f - reported > 0.1) {
        Log("%d%% read\n", int(100 * f));
        reported = f;
    }
}

void LibraryBuilder::ReportCells()
{
    Log("\nDefined Layers:\n");
    for (const LayerDef& d : lib->layerDefs) Log("  %d %d\n", LayerOf(int(d.key)), DatatypeOf(int(d.key)));
    Log("\nTotal %d cells:\n", int(lib->cells.size()));
    if (built.redefined)
        Log("  Total %d cells newly defined and %d cells redefined\n", built.created, built.redefined);
    else
        Log("  Total %d cells newly defined\n", built.created);
}

void LibraryBuilder::ReportRepairs()
{
    if (const int n = warnings.Count(kOutOfRange)) Log("  %d elements on layers out of range\n", n);
    if (const int n = warnings.Count(kArbitraryReference))
        Log("  %d references at arbitrary angles made manhattan\n", n);
    if (const int n = warnings.Count(kUnclosed)) Log("  %d boundaries not closed, closed\n", n);
    // Identical polygons at one place are stored once; saying how many keeps
    // the counts comparable with other readers.
    if (built.duplicatePolygons) Log("  %d duplicate polygons removed\n", built.duplicatePolygons);
    if (const int n = warnings.Count(kTooLarge)) Log("  %d shapes larger than 2^31 units skipped\n", n);
}

void LibraryBuilder::ReportReferences(int singles, int arrays)
{
    Log("  %d single & %d arrary references (%d duplicates), %d magnifications\n", singles, arrays, built.duplicates,
        built.magnified);
    // Only these kinds are checked against the detail limit; out-of-range layers and bad arrays
    // are left out of this check.
    if (warnings.Limited({kArbitraryAngle, kPointLine, kArbitraryReference, kUnclosed, kRoundTip, kTooLarge}))
        Log("  Detailed problem reports are limited to %d cases\n", WarningLimiter::kReportLimit);
}

AngleClass LibraryBuilder::AddShape(PointList& ring, int key, ShapeTable::Placed* placed)
{
    ShapeTable::Placed where;
    const AngleClass angle = shapes.Add(ring, key, &where);
    // A negative key marks a shape the table refused as too large; it only warns, so a skipped
    // shape never widens the cell's box.
    if (where.key < 0)
        TooLarge(where.box, key);
    else
        cell->bbox.Enclose(where.box);
    // placed is filled in either way, so a caller also sees the negative key.
    if (placed) *placed = where;
    return angle;
}

void LibraryBuilder::AddBox(const Rect& box, int key, ShapeTable::Placed* placed)
{
    ShapeTable::Placed where;
    shapes.AddBox(box, key, &where);
    if (where.key < 0)
        TooLarge(box, key);
    else
        cell->bbox.Enclose(box);
    if (placed) *placed = where;
}

void LibraryBuilder::TooLarge(const Rect& box, int key)
{
    warnings.Warn(kTooLarge, "Warning: shape larger than 2^31 units at (%d, %d)nm on layer (%d %d) & cell %s, skip\n",
                  Nm(box.x0), Nm(box.y0), LayerOf(key), DatatypeOf(key), CellLabel().c_str());
}

std::string LibraryBuilder::CellLabel() const
{
    if (cell->name) return *cell->name;
    // While no structure is current, the label falls back to #0.
    return "#" + std::to_string(structure ? structure->id : 0);
}

void LibraryBuilder::AddCopy(const ShapeTable::Placed& placed, int32_t x, int32_t y, const Rect& box)
{
    // Unlike AddShape and AddBox, this checks no size and encloses the box exactly as it is given.
    cell->bbox.Enclose(box);
    shapes.AddLocation(placed, x, y);
}

bool LibraryBuilder::Place(int child, const Trans& t, int columns, int rows, int32_t xStep, int32_t yStep)
{
    // Elements along a dimension without a step lie at one place: one of
    // them draws and flattens the same (equal placements are stored once
    // too), and a file cannot make every view walk a thousand million copies.
    const bool odd = (t.orient & 1) != 0;
    // Example: a 5 x 3 array with even orientation and xStep 0 collapses to 1 x 3, adding 15 - 3 =
    // 12 to duplicates; the sum is computed in 64 bits and capped at INT32_MAX.
    const int64_t before = int64_t(columns) * rows;
    // With an odd orientation the roles swap: columns collapse when yStep is zero and rows when
    // xStep is zero.
    if ((odd ? yStep : xStep) == 0) columns = 1;
    if ((odd ? xStep : yStep) == 0) rows = 1;
    built.duplicates = int(std::min<int64_t>(INT32_MAX, built.duplicates + before - int64_t(columns) * rows));
    ARef placement;
    static_cast<Trans&>(placement) = t;
    // An array that collapses to 1 x 1 is stored as a single placement.
    const bool array = columns != 1 || rows != 1;
    if (array) {
        placement.cell = child | SRef::kArrayMark;
        placement.columns = int16_t(columns);
        placement.rows = int16_t(rows);
        placement.xStep = xStep;
        placement.yStep = yStep;
    } else {
        placement.cell = child;
        // Single placements carry zero counts, not 1 x 1.
        placement.columns = placement.rows = 0;
    }
    structure->placements.push_back(placement);
    return array;
}

int LibraryBuilder::Nm(int32_t v) const
{
    // Rounds v / u to the nearest nanometre; clamping to ±9.2e18 keeps the conversion to int64
    // defined before it saturates to 32 bits. Without a library, the value passes through
    // unscaled.
    const double u = lib ? lib->dbuPerNanometre : 1.0;
    // Coarse units put positions in nanometres beyond 32 bits: saturated.
    return int(SaturateToInt32(int64_t(std::clamp(std::floor(v / u + 0.5), -9.2e18, 9.2e18))));
}

int LibraryBuilder::StructureOf(int id) const
{
    // A negative id turns into a huge size_t, so it also yields -1.
    return size_t(id) < lib->structureIndex.size() ? lib->structureIndex[size_t(id)] : -1;
}

void LibraryBuilder::AddStructure(int id)
{
    // Growing to 2 * id + 2 (22 slots for id 10) keeps repeated growth cheap; new slots read -1
    // until a structure is added there.
    if (size_t(id) >= lib->structureIndex.size()) lib->structureIndex.resize(2 * size_t(id) + 2, -1);
    lib->structureIndex[size_t(id)] = int(lib->structures.size());
    auto* record = new GdsCell;
    record->id = id;
    lib->structures.push_back(record);
    ++built.created;
}

void LibraryBuilder::BeginDefinition(int id)
{
    cell = lib->cells[size_t(id)];
    // The box restarts empty, so a redefinition does not keep the earlier extent.
    cell->bbox = Rect();
    const int index = StructureOf(id);
    if (index >= 0) {
        // The later definition replaces the earlier one, whose data stays in
        // the file unreferenced.
        lib->structures[size_t(index)]->placements.clear();
        lib->structures[size_t(index)]->counts.clear();
        // The no-instances flag is cleared so that WriteInstances can set it again from the new
        // placements.
        cell->flags &= uint16_t(~Cell::kNoInstances);
        ++built.redefined;
    } else {
        AddStructure(id);
    }
    // The record is looked up again because AddStructure may have just created it.
    structure = lib->structures[size_t(StructureOf(id))];
}

int LibraryBuilder::ReferencedCell(const std::string& name)
{
    // Names only ever gain a cell, so a name found once keeps its id.
    const auto known = referenced.find(name);
    if (known != referenced.end()) return known->second;
    int id = lib->CellId(name);
    // A negative answer means the name is unknown, so a cell is created for it before any
    // definition.
    if (id < 0) id = lib->CreateCell(name.c_str());
    referenced.emplace(name, id);
    return id;
}

void LibraryBuilder::Rollover()
{
    // The limit is tested before a cell is written, so the cell that crosses it still goes into
    // the current file, which can end larger than dataFileLimit.
    if (lib->data.Tell() <= lib->dataFileLimit) return;
    lib->CloseDataFile();
    ++lib->lastDataFile;
    lib->data.Reset(lib->DataFileName(lib->lastDataFile), 1, lib->compressed);
    if (!lib->data.Open())
        throw Error(("Cannot open file " + lib->DataFileName(lib->lastDataFile)).c_str(), "LIBOUT", 0);
    lib->openDataFile = lib->lastDataFile;
}

void LibraryBuilder::DefineLayer(int key)
{
    LayerDef d;
    d.key = uint32_t(key);
    lib->layerDefs.insert(d);
}

void LibraryBuilder::WriteCell()
{
    // The rollover check comes first, so one cell's layers and instance block go into the same
    // file.
    Rollover();
    WriteLayers(cell);
    WriteInstances();
}

void LibraryBuilder::WriteChild(Cell* child)
{
    Rollover();
    WriteLayers(child);
    lib->WriteCellInsts(child, {});
}

void LibraryBuilder::WriteLayers(Cell* target)
{
    // What a reader placed in the cell itself joins the table.
    for (auto& [key, list] : target->compact) shapes.Absorb(list, key);
    target->compact.clear();
    // Every key in the table and every text's key is defined, so the layer list also covers text
    // layers that have no shapes.
    for (int key : shapes.Keys()) DefineLayer(key);
    for (const DNode* n = target->texts.head; n; n = n->next) DefineLayer(static_cast<const Text*>(n->data)->key);
    // The writer returns how many identical polygons it merged; RemoveLayers then empties the
    // target.
    built.duplicatePolygons += lib->WriteCellLayers(target, shapes);
    target->RemoveLayers();
}

void LibraryBuilder::WriteInstances()
{
    std::vector<ARef>& placements = structure->placements;
    // The flag is set before duplicates are removed; removal keeps one of each equal run, so it
    // never empties a nonempty list.
    if (placements.empty()) cell->flags |= Cell::kNoInstances;
    SortPlacements(placements);
    // std::unique drops only adjacent equals, and the sort is what puts equal placements next to
    // each other.
    const auto last = std::unique(placements.begin(), placements.end(), Equal);
    built.duplicates += int(placements.end() - last);
    placements.erase(last, placements.end());
    lib->WriteCellInsts(cell, placements);
    if (lib->data.Failed())
        throw Error(("Cannot write file " + lib->DataFileName(lib->openDataFile)).c_str(), "LIBOUT", 0);
    // Summarize runs after writing: the file keeps every placement, while the structure keeps only
    // the reduced set that Complete uses.
    Summarize(*structure);
}

void LibraryBuilder::Summarize(GdsCell& s)
{
    // The placements are in order of their child, so each child's are
    // together. A box placed with one transformation covers, wherever it
    // goes, the span between its boxes at the lowest and highest position
    // (placing saturates, which keeps the order of positions).
    std::vector<ARef> kept;
    s.counts.clear();
    size_t childStart = 0;
    for (const ARef& p : s.placements) {
        const int child = p.ChildId();
        // A new count entry starts whenever the child changes, and childStart limits the search
        // below to that run's kept placements.
        if (s.counts.empty() || s.counts.back().first != child) {
            s.counts.emplace_back(child, 0);
            childStart = kept.size();
        }
        // An array counts as columns x rows instances, a single placement as one.
        s.counts.back().second += p.IsArray() ? int(p.columns) * int(p.rows) : 1;
        if (p.IsArray()) {
            kept.push_back(p);
            continue;
        }
        // Singles are kept as a low and high pair for each orientation and magnification; the two
        // are pushed together, so the first match is the low entry and the entry after it is the
        // high one.
        auto low = std::find_if(kept.begin() + long(childStart), kept.end(),
                                [&](const ARef& k) { return !k.IsArray() && k.orient == p.orient && k.mag == p.mag; });
        if (low == kept.end()) {
            kept.push_back(p);
            kept.push_back(p);
            continue;
        }
        ARef& high = *(low + 1);
        // Example: singles at (0, 5) and (10, 2) end as low (0, 2) and high (10, 5); the corners
        // combine each axis separately, so they need not be real positions.
        low->x = std::min(low->x, p.x);
        low->y = std::min(low->y, p.y);
        high.x = std::max(high.x, p.x);
        high.y = std::max(high.y, p.y);
    }
    s.placements.swap(kept);
}

// --- Completion

void LibraryBuilder::CreateHCellsGds()
{
    // Every cell gets an empty entry first, so cells that are never placed still have one.
    lib->hierarchy.assign(lib->cells.size(), HCell());
    if (lib->structures.size() > lib->cells.size()) Log("Warning: cells read are more than actual cells\n");
    for (const GdsCell* s : lib->structures) {
        for (const auto& [id, n] : s->counts) {
            HCell& child = lib->hierarchy[size_t(id)];
            // When a child shows up again under the same parent, its counts are summed, and the
            // child is added to the parent's children only once.
            const auto [it, added] = child.parents.emplace(s->id, n);
            if (added)
                lib->hierarchy[size_t(s->id)].children.insert(id);
            else
                it->second += n;
        }
    }
}

void LibraryBuilder::CalculateBboxGds()
{
    // The walk runs backwards and a parent encloses its children's boxes as they stand, so each
    // child must come later in topologicalOrder than its parents.
    for (auto it = lib->topologicalOrder.rbegin(); it != lib->topologicalOrder.rend(); ++it) {
        const int id = *it;
        const int index = StructureOf(id);
        if (index < 0) continue;
        Cell* parent = lib->cells[size_t(id)];
        for (const ARef& p : lib->structures[size_t(index)]->placements) {
            const Rect& box = lib->cells[size_t(p.ChildId())]->bbox;
            // A child with no valid box, such as an empty cell, adds nothing.
            if (!box.IsValid()) continue;
            // Arrays take their box from ARef and singles from SRef; for singles, the low and high
            // copies kept by Summarize together span every placement with that transformation.
            parent->bbox.Enclose(p.IsArray() ? p.GetBbox(box) : p.SRef::GetBbox(box));
        }
    }
}

void LibraryBuilder::Complete()
{
    lib->magnifiedCount += built.magnified;
    CreateHCellsGds();
    lib->TopologicalSort(0);
    // A cell missing from the order is taken as part of or below a cycle.
    if (lib->topologicalOrder.size() != lib->cells.size()) {
        std::vector<bool> ordered(lib->cells.size(), false);
        for (int id : lib->topologicalOrder) ordered[size_t(id)] = true;
        // A cell left out of the order is on a cycle or below one; name one
        // on the cycle itself.
        for (size_t id = 0; id < ordered.size(); ++id) {
            if (ordered[id]) continue;
            std::vector<int> seen(ordered.size(), 0);
            // The walk moves from the first unordered cell to an unordered parent at each step
            // until a cell repeats; that cell is named, and only that first cycle is reported.
            int walk = int(id);
            while (!seen[size_t(walk)]) {
                seen[size_t(walk)] = 1;
                for (const auto& [parent, n] : lib->hierarchy[size_t(walk)].parents)
                    if (!ordered[size_t(parent)]) {
                        walk = parent;
                        break;
                    }
            }
            throw Error(("Recursive reference to cell " + *lib->cells[size_t(walk)]->name).c_str(), module, 0);
        }
    }
    lib->SetRoots();
    CalculateBboxGds();
    Log("Hierarchy depth = %d\n", int(lib->maximumLevel));
    for (int id : lib->roots) {
        const Rect& b = lib->cells[size_t(id)]->bbox;
        Log("  Root %s: (%d %d) - (%d %d) nm\n", lib->cells[size_t(id)]->name->c_str(), Nm(b.x0), Nm(b.y0), Nm(b.x1),
            Nm(b.y1));
    }
    // The data file is closed before the directory files are written.
    lib->CloseDataFile();
    lib->WriteNames();
    lib->WriteInfo();
    lib->WriteTexts();
    lib->WriteParents();
}
