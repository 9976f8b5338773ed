/*
 * Reads and writes the summary files of a library directory: a binary "info" file (gzip-compressed
 * as "info.gz" when the library is compressed), and the line-based "names", "texts" and "parents"
 * files. It also lists and removes these files along with the numbered "db" data files. Every
 * writer goes through WriteReplacing and only then updates the Library's flags, clearing the
 * modified bit and, for info and names, setting the present bit. Open must read info first:
 * ReadNames consumes one line per cell that ReadInfo created. Read failures throw Error with
 * "LIBIN" and write failures throw with "LIBOUT".
 */
#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "db/Library.h"
#include "foundation/Error.h"
#include "foundation/FaultPoint.h"
#include "foundation/Log.h"

namespace {

// One cell record in info: four 32-bit box coordinates, a 16-bit data file and three 32-bit
// offsets, 16 + 2 + 12 = 30 bytes. Empty cells are written as this many zero bytes, and ReadInfo
// uses it to bound its reserve.
constexpr int kCellRecordBytes = 30;
// Only keys below this layer part are stored; polygon-file layers are not.
constexpr int kMaxStoredLayer = 511;

std::string Join(const std::string& directory, const std::string& file)
{
    return directory + "/" + file;
}

// Writes a summary file under a temporary name and renames it over the old
// one once complete and flushed: a crash or a full disk midway leaves the
// old file, never a library that no longer opens.
void WriteReplacing(const std::string& directory, const std::string& file, int gzip,
                    const std::function<void(BIO&)>& write)
{
    const std::string target = Join(directory, file);
    const std::string temporary = target + ".tmp";
    BIO out(temporary, 1, gzip);
    if (!out.Open()) throw Error(("Cannot open file " + target).c_str(), "LIBOUT", 0);
    write(out);
    const bool closed = out.Close();
    if (closed) FaultPoint::Pass();
    // Any failure, whether closing or renaming, removes the temporary file and throws; the target
    // is untouched either way.
    if (!closed || std::rename(temporary.c_str(), target.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw Error(("Cannot write file " + target).c_str(), "LIBOUT", 0);
    }
}

// A name or text line: a line break would split it, so it is written as a blank.
void WriteLine(BIO& out, const std::string& text)
{
    std::string line = text;
    for (char& c : line)
        if (c == '\n') c = ' ';
    line += '\n';
    out.Write(line.data(), int(line.size()));
}

[[noreturn]] void Insufficient(const char* what)
{
    throw Error(what, "LIBIN", 0);
}

// Accepts the fixed summary names, plus "db" followed by one or more digits with an optional ".gz"
// ending. "db12" and "db12.gz" match; "db", "dbx1" and "db.gz" do not (for "db.gz", stripping
// ".gz" leaves end at 2). Of the summary files, only info has a ".gz" form listed.
bool IsLibraryFile(const std::string& file)
{
    if (file == "info" || file == "info.gz" || file == "names" || file == "texts" || file == "parents") return true;
    if (file.size() < 3 || file.compare(0, 2, "db") != 0) return false;
    size_t end = file.size();
    if (end > 3 && file.compare(end - 3, 3, ".gz") == 0) end -= 3;
    if (end == 2) return false;
    for (size_t k = 2; k < end; ++k)
        if (file[k] < '0' || file[k] > '9') return false;
    return true;
}

}  // namespace

// Returns the matching names sorted, or an empty list when the directory cannot be opened; "." and
// ".." never match.
std::vector<std::string> LibraryFilesIn(const std::string& directory)
{
    std::vector<std::string> files;
    DIR* dir = opendir(directory.c_str());
    if (!dir) return files;
    while (const dirent* entry = readdir(dir))
        if (IsLibraryFile(entry->d_name)) files.emplace_back(entry->d_name);
    closedir(dir);
    std::sort(files.begin(), files.end());
    return files;
}

// Removes in sorted order and throws at the first failure; files before it are already gone.
void RemoveLibraryFiles(const std::string& directory)
{
    for (const std::string& file : LibraryFilesIn(directory))
        if (std::remove(Join(directory, file).c_str()) != 0)
            throw Error(("Cannot remove file " + Join(directory, file)).c_str(), "LIBOUT", 0);
}

void Library::WriteInfo()
{
    const std::string file = compressed ? "info.gz" : "info";
    // A library with cells but no roots gets cell 0 as its root, because ReadInfo rejects a root
    // count of zero.
    if (roots.empty() && !cells.empty()) roots.push_back(0);
    int empty = 0;
    WriteReplacing(path, file, compressed, [&](BIO& out) {
        // The field order here must match ReadInfo: version, unit (a double), last data file,
        // maximum level, then the root count and root ids.
        out.Write(static_cast<unsigned short>(gdsVersion));
        out.Write(databaseUnit);
        out.Write(static_cast<unsigned short>(lastDataFile));
        out.Write(static_cast<unsigned int>(maximumLevel));
        out.Write(static_cast<unsigned int>(roots.size()));
        for (int root : roots) out.Write(static_cast<unsigned int>(root));
        std::vector<uint32_t> keys;
        for (const LayerDef& def : layerDefs)
            if (int16_t(LayerOf(int(def.key))) <= kMaxStoredLayer) keys.push_back(def.key);
        out.Write(static_cast<unsigned int>(keys.size()));
        for (uint32_t key : keys) out.Write(static_cast<unsigned int>(key));
        out.Write(static_cast<unsigned int>(cells.size()));
        for (Cell* cell : cells) {
            // A missing cell, or one with an invalid box, data file 0 or a negative data offset,
            // still takes a zeroed record. Ids therefore stay equal to record positions and to
            // names lines, and the in-memory box is cleared to match.
            if (!cell || !cell->bbox.IsValid() || cell->dataFile == 0 || cell->dataOffset < 0) {
                if (cell) cell->bbox = Rect::Empty();
                ++empty;
                const char zero[kCellRecordBytes] = {};
                out.Write(zero, kCellRecordBytes);
                continue;
            }
            // An instance offset of -1 marks a cell without placements; ReadInfo sets the same
            // flag when it reads one back.
            if (cell->instanceOffset == -1) cell->flags |= Cell::kNoInstances;
            // Coordinates go out as the unsigned bit pattern of each int32, and ReadInfo casts
            // them back.
            for (int32_t v : {cell->bbox.x0, cell->bbox.y0, cell->bbox.x1, cell->bbox.y1})
                out.Write(static_cast<unsigned int>(v));
            out.Write(static_cast<unsigned short>(cell->dataFile));
            out.Write(static_cast<unsigned int>(cell->dataOffset));
            out.Write(static_cast<unsigned int>(cell->instanceOffset));
            out.Write(static_cast<unsigned int>(cell->endOffset));
        }
    });
    if (empty) Log("Warning: %d empty cells exist\n", empty);
    // Reached only when WriteReplacing did not throw, so the flags change only once the file is in
    // place.
    flags = (flags & ~kInfoModified) | kInfoPresent;
}

// Texts are optional (ReadTexts returns quietly without a file), but info and names must both
// open.
std::unique_ptr<Library> Library::Open(const std::string& directory)
{
    auto lib = std::make_unique<Library>(directory);
    lib->ReadInfo();
    lib->ReadNames();
    lib->ReadTexts();
    return lib;
}

void Library::ReadInfo()
{
    const std::string missing = "Cannot open file " + Join(path, "info");
    // Tries the file matching compressed first. If the plain file fails to open, it falls back to
    // "info.gz" and sets compressed, so later writes keep gzip. An already compressed library gets
    // no fallback.
    BIO in(Join(path, compressed ? "info.gz" : "info"), 0, compressed);
    if (!in.Open()) {
        if (compressed) throw Error(missing.c_str(), "LIBIN", 0);
        compressed = 1;
        in.Reset(Join(path, "info.gz"), 0, 1);
        if (!in.Open()) throw Error(missing.c_str(), "LIBIN", 0);
    }
    unsigned short version, last;
    unsigned int level, rootCount;
    double unit;
    if (!in.Read(&version) || !in.Read(&unit) || !in.Read(&last) || !in.Read(&level)) Insufficient("Insufficient info");
    // The unit must be positive and finite, since dbuPerNanometre divides by it; NaN fails the
    // test too.
    if (!(unit > 0) || !std::isfinite(unit)) Insufficient("Insufficient info");
    gdsVersion = version;
    databaseUnit = unit;
    lastDataFile = int16_t(last);
    maximumLevel = int32_t(level);
    if (!in.Read(&rootCount) || rootCount == 0) Insufficient("Insufficient root info");
    // Root ids are held until the cell count is known and are checked against it afterwards.
    std::vector<unsigned int> rootIds;
    for (unsigned int k = 0; k < rootCount; ++k) {
        unsigned int id;
        if (!in.Read(&id)) Insufficient("Insufficient root info");
        rootIds.push_back(id);
    }
    unsigned int layerCount;
    if (!in.Read(&layerCount)) Insufficient("Insufficient layer info");
    for (unsigned int k = 0; k < layerCount; ++k) {
        unsigned int key;
        if (!in.Read(&key)) Insufficient("Insufficient layer info");
        LayerDef def;
        def.key = key;
        layerDefs.insert(def);
    }
    unsigned int cellCount;
    if (!in.Read(&cellCount)) Insufficient("Insufficient cell info");
    Log("DB unit=%e meter, ncell=%d\n", databaseUnit, int(cellCount));
    // Reserve only what the file can hold (a gzip stream's size is unknown).
    const int64_t left = compressed ? 0 : (in.size - in.Tell()) / kCellRecordBytes;
    cells.reserve(size_t(std::max<int64_t>(std::min<int64_t>(cellCount, left), 10000)));
    for (unsigned int k = 0; k < cellCount; ++k) {
        int32_t box[4];
        unsigned short file;
        unsigned int offset, instances, end;
        bool ok = true;
        for (int32_t& v : box) {
            unsigned int u = 0;
            ok = ok && in.Read(&u);
            v = int32_t(u);
        }
        ok = ok && in.Read(&file) && in.Read(&offset) && in.Read(&instances) && in.Read(&end);
        // The position logged is 1-based.
        if (!ok) {
            Log("Stop at %d-th cell\n", int(k + 1));
            Insufficient("Insufficient cell info");
        }
        // Every record, zeroed ones included, becomes a Cell, so cell ids match the order of the
        // names file.
        Cell* cell = new Cell;
        cells.push_back(cell);
        cell->bbox = Rect{box[0], box[1], box[2], box[3]};
        cell->dataFile = int16_t(file);
        cell->dataOffset = int32_t(offset);
        cell->instanceOffset = int32_t(instances);
        cell->endOffset = int32_t(end);
        if (cell->bbox.IsValid() && cell->instanceOffset == -1) cell->flags |= Cell::kNoInstances;
    }
    for (unsigned int id : rootIds) {
        // Roots are validated only now, once the cell count is known; an id equal to or above it
        // is rejected.
        if (id >= cellCount) throw Error("Cell id invalid", "LIBIN", 0);
        roots.push_back(int(id));
    }
    // For example, a unit of 1e-9 metre gives 1 DBU per nanometre, and 1e-10 gives 10.
    dbuPerNanometre = AccurateDouble(1e-9 / databaseUnit);
    in.Close();
    flags |= kInfoPresent;
}

void Library::WriteNames()
{
    WriteReplacing(path, "names", 0, [&](BIO& out) {
        WriteLine(out, name);
        // The names file is never gzipped. Its first line is the library name, then one line per
        // cell id, with "empty" for a missing or unnamed cell.
        for (const Cell* cell : cells) WriteLine(out, cell && cell->name ? *cell->name : std::string("empty"));
    });
    flags = (flags & ~kNamesModified) | kNamesPresent;
}

void Library::ReadNames()
{
    std::ifstream in(Join(path, "names"), std::ios::binary);
    if (!in.is_open()) throw Error(("Cannot open file " + Join(path, "names")).c_str(), "LIBIN", 0);
    // Lines of any length: a long name must read back.
    if (!std::getline(in, name)) Insufficient("Insufficient names");
    std::string line;
    for (size_t id = 0; id < cells.size(); ++id) {
        if (!std::getline(in, line)) Insufficient("Insufficient cell names");
        // emplace keeps an existing entry, so a repeated name maps to its first id and each of its
        // cells points at that one key. Null cells still consume a line.
        const std::string* key = &cellNames.emplace(line, int(id)).first->first;
        if (cells[id]) cells[id]->name = key;
    }
    flags |= kNamesPresent;
}

void Library::WriteTexts()
{
    WriteReplacing(path, "texts", 0, [&](BIO& out) {
        const std::string count = std::to_string(texts.size()) + "\n";
        out.Write(count.data(), int(count.size()));
        for (const std::string* text : texts) WriteLine(out, *text);
    });
    flags &= ~kTextsModified;
}

void Library::ReadTexts()
{
    std::ifstream in(Join(path, "texts"), std::ios::binary);
    // A missing texts file leaves the library's texts as they are.
    if (!in.is_open()) return;
    std::string line;
    unsigned long count = 0;
    if (!std::getline(in, line)) Insufficient("Insufficient texts");
    try {
        // A count that is not a number throws; leading digits parse, so "12x" reads as 12.
        count = std::stoul(line);
    } catch (const std::exception&) {
        Insufficient("Insufficient texts");
    }
    texts.clear();
    for (unsigned long k = 0; k < count; ++k) {
        if (!std::getline(in, line)) Insufficient("Insufficient texts");
        // Equal lines share one stored string, which keeps the index of its first occurrence.
        texts.push_back(&textStrings.emplace(line, int(k)).first->first);
    }
}

void Library::WriteParents()
{
    WriteReplacing(path, "parents", 0, [&](BIO& out) {
        for (size_t id = 0; id < cells.size() && id < hierarchy.size(); ++id) {
            const Cell* cell = cells[id];
            const HCell& h = hierarchy[id];
            // Only cells with a valid box and at least one parent are written: a line of name and
            // parent count, then one indented line per parent.
            if (!cell || !cell->bbox.IsValid() || h.parents.empty()) continue;
            const std::string head =
                (cell->name ? *cell->name : std::string()) + " " + std::to_string(h.parents.size());
            WriteLine(out, head);
            for (const auto& entry : h.parents) {
                const int parent = entry.first;
                // A parent id out of range prints as an empty name.
                const Cell* p = size_t(parent) < cells.size() ? cells[size_t(parent)] : nullptr;
                WriteLine(out, "  " + (p && p->name ? *p->name : std::string()));
            }
        }
    });
    flags &= ~kParentsModified;
}
