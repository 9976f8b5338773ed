// Save DB after moving one polygon: what is written (the moved cell's new
// record and the summary files) and how long it takes, against writing the
// same bytes to the same number of files with write() in the same run.
//
//   save_bench [LIBRARY]   (default: the bench data folder's bench1000.lib,
//                           made by gui_bench.sh; worked on in a copy)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "commands/Edit.h"
#include "db/Library.h"
#include "foundation/Error.h"
#include "foundation/Log.h"

namespace fs = std::filesystem;

// Each run times one Save and three baseline writes, so the medians come from 5 and 15 samples.
constexpr int kRuns = 5;

namespace {

struct FileState {
    uintmax_t size = 0;
    fs::file_time_type time;
};

// Records the size and last write time of each entry directly in dir, keyed by file name, without
// entering subdirectories.
std::map<std::string, FileState> Files(const std::string& dir)
{
    std::map<std::string, FileState> files;
    for (const auto& entry : fs::directory_iterator(dir))
        files[entry.path().filename().string()] = {entry.file_size(), entry.last_write_time()};
    return files;
}

// The cell with the largest record whose first polygon can move by
// (+100, -100) and stay inside the cell's box and off its border.
Cell* Candidate(Library& lib, Edit::Selection& selection, PointList& ring)
{
    std::vector<Cell*> bySize;
    // Keeps only cells with a valid box and a data file above zero, which are then ordered by
    // record length, endOffset minus dataOffset, largest first.
    for (Cell* c : lib.cells)
        if (c && c->bbox.IsValid() && c->dataFile > 0) bySize.push_back(c);
    std::sort(bySize.begin(), bySize.end(),
              [](const Cell* a, const Cell* b) { return a->endOffset - a->dataOffset > b->endOffset - b->dataOffset; });
    for (Cell* c : bySize) {
        Edit::Load(lib, *c);
        for (auto& [key, layer] : c->layers) {
            if (key >= kInstanceLayerKey) continue;
            for (DSTNode* n = layer.tree.Begin(); n; n = n->Next()) {
                if (!n->IsData() || Layer::IsText(n)) continue;
                // Shifts the node's box by the same offset that main later applies to the polygon.
                const Rect moved{n->x1 + 100, n->y1 - 100, n->x2 + 100, n->y2 - 100};
                const Rect inner{c->bbox.x0 + 1, c->bbox.y0 + 1, c->bbox.x1 - 1, c->bbox.y1 - 1};
                // Both the old and the moved box must fit inside the cell box shrunk by one unit,
                // so neither touches the border.
                if (!inner.Contains(moved) || !inner.Contains(Rect{n->x1, n->y1, n->x2, n->y2})) continue;
                // Selects the polygon with an identity transform and copies its placed ring, which
                // main pastes back in.
                selection = {c, n, key, Trans()};
                Cell::PlacedRing(static_cast<const LocNode*>(n->payload), ring);
                return c;
            }
        }
    }
    // Returns null when no cell has a qualifying polygon, and main then stops with exit status 1.
    return nullptr;
}

// Writes each size to its own new file in the folder with write() and
// renames it, as the library's summary files are replaced; seconds.
double WriteBaseline(const std::string& dir, const std::vector<uintmax_t>& sizes)
{
    // Writes in chunks of at most 64 KiB, so a size of 150000 bytes goes out as 65536, 65536 and
    // 18928 bytes.
    std::vector<char> block(1 << 16, 'x');
    Stopwatch watch;
    int n = 0;
    for (uintmax_t size : sizes) {
        const std::string file = dir + "/baseline" + std::to_string(n++);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (uintmax_t left = size; left > 0;) {
            const size_t chunk = size_t(std::min<uintmax_t>(left, block.size()));
            // A short or failed write ends that file; nothing is retried.
            if (::write(fd, block.data(), chunk) != ssize_t(chunk)) break;
            left -= chunk;
        }
        ::close(fd);
        // The rename falls inside the timed part to match replacement, while the removal of the
        // renamed files falls after it.
        fs::rename(file, file + ".done");
    }
    const double seconds = watch.Seconds();
    for (int i = 0; i < n; ++i) fs::remove(dir + "/baseline" + std::to_string(i) + ".done");
    return seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string source = argc > 1 ? argv[1] : BenchDataDir() + "/bench1000.lib";
    if (!fs::exists(source + "/info")) {
        std::fprintf(stderr, "no library at %s: run bench/gui_bench.sh first, or convert bench1000.gds into it\n",
                     source.c_str());
        return 1;
    }
    const std::string dir = BenchDataDir() + "/save_bench.lib";
    fs::remove_all(dir);
    // Removing and copying first means every run edits a fresh copy and the source library stays
    // as it was.
    fs::copy(source, dir);
    std::vector<double> saves, writes;
    try {
        for (int run = 0; run < kRuns; ++run) {
            // Each run reopens the copy, so it starts from the state that the previous run saved.
            const auto opened = Library::Open(dir);
            Library& lib = *opened;
            Edit::Selection selection;
            PointList ring;
            Cell* cell = Candidate(lib, selection, ring);
            if (!cell) {
                std::fprintf(stderr, "no polygon to move\n");
                return 1;
            }
            Edit::Paste(ring);
            Edit::Insert(lib, *cell, &selection, ring, selection.key);
            // The directory snapshots taken around Save let the loop below work out what the save
            // wrote.
            const auto before = Files(dir);
            Stopwatch watch;
            Edit::Save(lib);
            saves.push_back(watch.Seconds());
            const auto after = Files(dir);

            std::vector<uintmax_t> sizes;
            uintmax_t total = 0;
            std::string written;
            for (const auto& [name, state] : after) {
                const auto old = before.find(name);
                uintmax_t bytes = 0;
                // Files named db… count only their growth, so one going from 1000 to 1400 bytes
                // counts 400; any other file counts in full when it is new or its time or size
                // changed.
                if (name.rfind("db", 0) == 0)
                    bytes = state.size - (old == before.end() ? 0 : old->second.size);
                else if (old == before.end() || old->second.time != state.time || old->second.size != state.size)
                    bytes = state.size;
                if (bytes == 0) continue;
                sizes.push_back(bytes);
                total += bytes;
                written += " " + name + " " + std::to_string(bytes);
            }
            // The baseline repeats the same byte counts across the same number of files three
            // times.
            for (int k = 0; k < 3; ++k) writes.push_back(WriteBaseline(dir, sizes));
            std::printf("run %d: cell %s record %ld bytes; written:%s (%ju bytes)\n", run + 1,
                        cell->name ? cell->name->c_str() : "?", long(cell->endOffset - cell->dataOffset),
                        written.c_str(), total);
        }
    } catch (const Error& e) {
        std::fprintf(stderr, "ERROR: %s: %s\n", e.Module(), e.Message());
        return 1;
    }
    std::sort(saves.begin(), saves.end());
    std::sort(writes.begin(), writes.end());
    // Takes the middle element after sorting: index 2 of the 5 saves and index 7 of the 15 writes.
    const double save = saves[saves.size() / 2], write = writes[writes.size() / 2];
    std::printf("Save DB median %.4f s, write() of the same bytes %.4f s (medians of %zu and %zu), ratio %.2f\n", save,
                write, saves.size(), writes.size(), save / write);
    fs::remove_all(dir);
    return 0;
}
