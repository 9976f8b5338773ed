// The command-line face of the core: converts, prints, measures, exports,
// extracts and draws library directories. "tarvex-batch --help" lists the
// sub-commands (kSubCommands below).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/Compare.h"
#include "commands/Extract.h"
#include "db/Library.h"
#include "db/LibraryText.h"
#include "foundation/Error.h"
#include "foundation/Log.h"
#include "foundation/Progress.h"
#include "foundation/Util.h"
#include "gds/GDSIn.h"
#include "gds/GDSOut.h"
#include "geometry/Boolean.h"
#include "oasis/OASIS.h"
#include "oasis/OASISOut.h"
#ifdef TARVEX_RENDER
#include <wx/image.h>
#include <wx/log.h>

#include "canvas/Drawing.h"
#endif

namespace {

// A one-line bar on standard error.
void DrawProgress(int percent)
{
    // The bar has twenty cells, one for each 5 percent: 47 fills 9 with '#' and leaves 11 blank.
    // The leading '\r' moves back to the start of the line, so each call overwrites the previous
    // bar.
    const int filled = percent / 5;
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(size_t(filled), '#').c_str(),
                 std::string(size_t(20 - filled), ' ').c_str(), percent);
    // Flushed explicitly because the bar never ends with a newline.
    std::fflush(stderr);
}

// name is matched against the command argument and against "help COMMAND"; synopsis follows the
// name on usage lines; help is the paragraph printed by --help.
struct SubCommand {
    const char* name;
    const char* synopsis;
    const char* help;
};

// Help and the usage lines walk this table in order. Each help text ends in a newline, which the
// printf formats in Help rely on for spacing.
const SubCommand kSubCommands[] = {
    {"convert", "FILE [DIR]",
     "Converts a GDSII file (plain or .gz) or an OASIS file, told apart by content, into a new\n"
     "library directory: DIR, or the file's name with the extension \"db\" in the current\n"
     "directory (chip.gds becomes chip.db, chip.gds.gz chip.gds.db). A directory that holds a\n"
     "library is refused. The conversion log goes to standard output.\n"},
    {"dump", "DIR", "Prints the library as canonical text: cells, layers, shapes, texts and placements.\n"},
    {"stats", "DIR [CELL...]",
     "Per layer of the flattened cell: the number of polygons, the area of their union and its\n"
     "box, and the texts. Without CELL every root cell on its own; several cells are measured\n"
     "together (their union).\n"},
    {"export", "DIR FILE.gds|FILE.gds.gz|FILE.oas", "Writes the whole library as GDSII (gzip for .gz) or OASIS.\n"},
    {"optimize", "DIR",
     "Optimize DB: cuts every cell whose own geometry spans more than 100 um into tiles, each\n"
     "a new child cell, and rewrites the library's summary files.\n"},
    {"render",
     "DIR [--cell NAME] [--size WxH] [--area X1 Y1 X2 Y2] [--depth N] [--cell-size N] [--config FILE.cfg]\n"
     "      [--hide L/D,...] --out FILE.png",
     "Draws the picture a new library window shows into a PNG file, without a display: the\n"
     "top cell (or NAME) at WxH pixels (default 1024x768), zoomed to the area in um as a rubber\n"
     "band would, to display depth N (default: all levels), with the view's cell size limit N\n"
     "(default 150; 0 draws every cell's contents). --config applies a configuration file as\n"
     "Load Config does (colours, fills, visibility, depth, cell size, view flags; --depth and\n"
     "--cell-size still win); --hide hides the layers given.\n"},
    {"extract",
     "DIR OUT.gds|OUT.gds.gz|OUT.oas|OUT.poly [--cell NAME] [--area X1 Y1 X2 Y2] [--dbu] [--flatten] [--layers "
     "L/D,...]",
     "Extracts a cell (default the top cell) within an area (in um, or database units with --dbu;\n"
     "default the cell's box): hierarchically, or flattened with --flatten (always for .poly),\n"
     "on the layers given or all.\n"},
    {"xor",
     "A B [--out DIFF.oas|DIFF.gds] [--cell NAME] [--cell-b NAME] [--layers L/D,...] [--area X1 Y1 X2 Y2]\n"
     "      [--tile UM] [--threads N]",
     "Compares two layouts (layout files, converted into a temporary library, or library\n"
     "directories): per layer, the symmetric difference of the flattened top cells (of --cell, and\n"
     "B's --cell-b; several top cells are each compared with the other side's cell of the same\n"
     "name), in tiles of --tile um. Prints per layer the difference polygons and their area in\n"
     "square database units, then the totals; --out writes the differences as cell XOR. Exit\n"
     "status 3 when some layer differs.\n"},
};

// Appended to both the overall help and each command's help.
constexpr const char* kExitStatus =
    "--memory-mb N (any command but convert and xor): the budget of cells held in memory, in MB\n"
    "(default a quarter of physical memory, at most 2048); past it the least recently used are\n"
    "released and read again when needed.\n"
    "Exit status: 0 done, 1 an error (printed on standard error as \"ERROR: module: message\"),\n"
    "2 wrong usage.\n";

void PrintSynopses(FILE* out)
{
    // Only the first line starts with "usage: "; later lines get seven blanks of the same width,
    // so the synopses line up.
    const char* lead = "usage: ";
    for (const SubCommand& c : kSubCommands) {
        std::fprintf(out, "%starvex-batch %s %s\n", lead, c.name, c.synopsis);
        lead = "       ";
    }
}

int Usage()
{
    // Usage goes to standard error; 2 is the wrong-usage status listed in kExitStatus.
    PrintSynopses(stderr);
    std::fputs("Try \"tarvex-batch --help\" or \"tarvex-batch COMMAND --help\".\n", stderr);
    return 2;
}

bool IsHelp(const char* arg)
{
    // Only exact matches count, so "--help=x" is not taken as help.
    return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

// "tarvex-batch --help", "tarvex-batch help [COMMAND]" and "tarvex-batch
// COMMAND --help": what the commands do, on standard output. Returns -1 when
// the arguments ask for no help.
int Help(int argc, char** argv)
{
    // With no arguments at all, main goes on and ends in Usage.
    if (argc < 2) return -1;
    const char* command = nullptr;
    // When "--help", "-h" or "help" comes first, the next argument, if any, names the command and
    // later ones are ignored.
    if (IsHelp(argv[1]) || std::strcmp(argv[1], "help") == 0) {
        if (argc > 2) command = argv[2];
    } else if (std::any_of(argv + 2, argv + argc, IsHelp)) {
        command = argv[1];
    } else {
        return -1;
    }
    if (!command) {
        std::fputs("tarvex-batch: the command-line face of Tarvex's library directories.\n\n", stdout);
        PrintSynopses(stdout);
        std::fputs("\n", stdout);
        for (const SubCommand& c : kSubCommands) std::printf("%s\n%s\n", c.name, c.help);
        std::fputs(kExitStatus, stdout);
        return 0;
    }
    for (const SubCommand& c : kSubCommands) {
        if (std::strcmp(c.name, command) != 0) continue;
        std::printf("usage: tarvex-batch %s %s\n\n%s\n%s", c.name, c.synopsis, c.help, kExitStatus);
        return 0;
    }
    // An unknown name gets a message and the usage lines, status 2.
    std::fprintf(stderr, "tarvex-batch: no command \"%s\"\n", command);
    return Usage();
}

// Runs work with a progress bar on standard error when that is a terminal.
void WithProgress(const std::function<void(const std::function<void(double)>&)>& work)
{
    // Only a terminal gets the bar, so redirected standard error holds no carriage returns.
    const bool terminal = isatty(STDERR_FILENO) != 0;
    // The same rate as the program's progress dialog.
    ThrottledProgress throttled(DrawProgress);
    std::function<void(double)> bar;
    // std::ref makes bar call the one throttled object rather than a copy, so its rate state
    // persists across calls and Finish sees it. Off a terminal, work receives an empty function.
    if (terminal) bar = std::ref(throttled);
    try {
        work(bar);
    } catch (...) {
        // Ends the bar's line so the error message printed next starts on a new line.
        if (terminal) std::fputs("\n", stderr);
        throw;
    }
    if (terminal) {
        // Finish runs only when the work completes.
        throttled.Finish();
        std::fputs("\n", stderr);
    }
}

// Writes the library to file under a temporary name in the same folder and
// renames it when complete, so a failure leaves no half file.
void Export(Library& lib, const std::string& file)
{
    std::string temporary;
    // CreateBeside puts the created name in temporary and returns its descriptor, negative on
    // failure.
    const int fd = CreateBeside(file, temporary);
    if (fd < 0) throw Error(("Cannot open file " + file + "!").c_str(), "GDSOUT", 0);
    // Only the name is needed; the export writes the file by name.
    close(fd);
    try {
        // .oas selects OASIS; .gds and .gds.gz both pass kGds, with the file name handed on as it
        // is.
        const Extract::Type type = EndsWith(file, ".oas") ? Extract::kOasis : Extract::kGds;
        WithProgress([&](const std::function<void(double)>& bar) { Extract::Whole(lib, {}, temporary, type, bar); });
        // rename within one folder replaces the target in a single step, so file is either the old
        // one or the complete new one.
        if (std::rename(temporary.c_str(), file.c_str()) != 0)
            throw Error(("Cannot write file " + file).c_str(), "GDSOUT", 0);
    } catch (...) {
        // Any failure, including one from the writer, deletes the temporary file and is rethrown
        // to main.
        std::remove(temporary.c_str());
        throw;
    }
}

// Optimize DB: cells larger than 100 um cut into tiles, as the library
// window's command does.
void Optimize(Library& lib)
{
    const time_t start = std::time(nullptr);
    // ctime's text ends in a newline, so the time stands on its own line after a blank one.
    Log("\n%sOptimize DB\n", std::ctime(&start));
    int created = 0;
    // lib.Optimize returns the number of cells it created.
    WithProgress([&](const std::function<void(double)>& bar) { created = lib.Optimize(bar); });
    if (created > 0) {
        std::printf("%d new cells\n", created);
    } else {
        std::printf("No optimization required\n");
    }
    const time_t end = std::time(nullptr);
    Log("%s\n", std::ctime(&end));
}

// A whole argument as a finite number.
bool Number(const char* text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text, &end);
    // The whole text must be read and the value must be finite: "1.5" passes, while "1.5mm", ""
    // and "inf" fail.
    return end != text && *end == '\0' && std::isfinite(value);
}

// A list of layers "L/D,L/D,..." as keys; false on a wrong item.
bool ParseLayers(const char* text, std::set<int>& keys)
{
    std::stringstream list(text);
    std::string item;
    // An empty list yields no items, so it returns true and adds no keys. An empty item, as in
    // "1/0,,2/0", fails the sscanf below.
    while (std::getline(list, item, ',')) {
        int layer = -1, datatype = -1;
        char slash = 0, extra = 0;
        // Exactly three fields must be read: "3/0" passes, "3" reads one and "3/0x" reads four.
        // The layer must be in 0..65535 and the datatype in 0..255.
        if (std::sscanf(item.c_str(), "%d%c%d%c", &layer, &slash, &datatype, &extra) != 3 || slash != '/' ||
            layer < 0 || layer > 65535 || datatype < 0 || datatype > 255)
            return false;
        // Duplicates collapse in the set.
        keys.insert(LayerKey(layer, datatype));
    }
    return true;
}

#ifdef TARVEX_RENDER
// The render sub-command's options; false on a wrong one.
bool ParseRender(int argc, char** argv, RenderRequest& request, std::string& out)
{
    // Accepts only whole numbers in [low, high]: "2.5" fails the floor test.
    auto integer = [&](const char* text, int& value, int low, int high) {
        double v;
        if (!Number(text, v) || v != std::floor(v) || v < low || v > high) return false;
        value = int(v);
        return true;
    };
    // argv[1] is "render" and argv[2] is DIR, so options start at 3.
    for (int k = 3; k < argc; ++k) {
        const std::string option = argv[k];
        // left counts the arguments after the option, so an option missing its value falls to the
        // final else and fails.
        const int left = argc - k - 1;
        if (option == "--cell" && left >= 1) {
            request.cell = argv[++k];
        } else if (option == "--out" && left >= 1) {
            out = argv[++k];
        } else if (option == "--size" && left >= 1) {
            const std::string size = argv[++k];
            const size_t x = size.find('x');
            // "120x80" gives 120 and 80; "10" has no 'x'; each side must be 1 to 16384.
            if (x == std::string::npos || !integer(size.substr(0, x).c_str(), request.width, 1, 16384) ||
                !integer(size.substr(x + 1).c_str(), request.height, 1, 16384))
                return false;
        } else if (option == "--area" && left >= 4) {
            // Takes the next four arguments whatever they are: "--area 1 2 3 --out f" reads
            // "--out" as a number and fails.
            for (double& v : request.area)
                if (!Number(argv[++k], v)) return false;
            request.zoomed = true;
        } else if (option == "--depth" && left >= 1) {
            if (!integer(argv[++k], request.depth, 0, 100000)) return false;
        } else if (option == "--cell-size" && left >= 1) {
            if (!integer(argv[++k], request.cellSize, 0, 1000)) return false;
        } else if (option == "--config" && left >= 1) {
            request.config = argv[++k];
        } else if (option == "--hide" && left >= 1) {
            if (!ParseLayers(argv[++k], request.hidden)) return false;
        } else {
            return false;
        }
    }
    // --out is required; if it is repeated, the last one wins.
    return !out.empty();
}

void Render(Library& lib, const RenderRequest& request, const std::string& out)
{
    const wxImage picture = RenderView(lib, request);
    // The PNG handler is added only if it is missing, and it is needed only for saving.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    wxLogNull quiet;  // the toolkit's own message would go to a dialog
    // A failed save, such as into a missing folder, becomes a RENDER error with status 1.
    if (!picture.SaveFile(wxString::FromUTF8(out), wxBITMAP_TYPE_PNG))
        throw Error(("Cannot write file " + out).c_str(), "RENDER", 0);
}
#endif

// What to extract and how; the area in micrometres unless inDbu.
struct ExtractRequest {
    // An empty name means the first root.
    std::string cell;
    bool hasArea = false, inDbu = false, flatten = false;
    double area[4] = {0, 0, 0, 0};
    std::set<int> layers;
};

bool ParseExtract(int argc, char** argv, ExtractRequest& request)
{
    // argv[2] is DIR and argv[3] is OUT, so options start at 4.
    for (int k = 4; k < argc; ++k) {
        const std::string option = argv[k];
        const int left = argc - k - 1;
        if (option == "--cell" && left >= 1) {
            request.cell = argv[++k];
        } else if (option == "--area" && left >= 4) {
            for (double& v : request.area)
                if (!Number(argv[++k], v)) return false;
            request.hasArea = true;
        } else if (option == "--dbu") {
            request.inDbu = true;
        } else if (option == "--flatten") {
            request.flatten = true;
        } else if (option == "--layers" && left >= 1) {
            if (!ParseLayers(argv[++k], request.layers)) return false;
        } else {
            return false;
        }
    }
    // Repeated --layers options add to the same set.
    return true;
}

// The dispatch of the extract command: flattened for polygon text or on
// request, by hierarchy for an area or a cell other than the first root,
// else the whole library.
void RunExtract(Library& lib, const std::string& out, const ExtractRequest& request)
{
    // The dereference relies on main having checked TypeOfFile(argv[3]).
    const Extract::Type type = *Extract::TypeOfFile(out);
    // roots is not empty because main throws first otherwise; CellId is negative for an unknown
    // name.
    const int cell = request.cell.empty() ? lib.roots.front() : lib.CellId(request.cell);
    if (cell < 0) throw Error(("Cell not found " + request.cell).c_str(), "DB", 0);
    Rect area = lib.cells[size_t(cell)]->bbox;
    if (request.hasArea) {
        // Converts um to database units: a unit of 1e-9 gives a scale of 1000, so 3.25 um becomes
        // 3250. floor(v + 0.5) rounds halves up, and the clamp keeps the value inside int32 before
        // the cast.
        const double scale = request.inDbu ? 1.0 : 1.0 / (lib.databaseUnit * 1e6);
        auto unit = [&](double v) {
            return int32_t(std::clamp(std::floor(v * scale + 0.5), -2147483648.0, 2147483647.0));
        };
        // Corners may be given in any order; min and max normalize them.
        area = Rect{unit(std::min(request.area[0], request.area[2])), unit(std::min(request.area[1], request.area[3])),
                    unit(std::max(request.area[0], request.area[2])), unit(std::max(request.area[1], request.area[3]))};
        if (!area.IsValid()) throw Error("Extraction area is empty", "DB", 0);
    }
    // Polygon text output is always flat.
    if (type == Extract::kText || request.flatten)
        Extract::Flat(lib, cell, area, request.layers, out, type);
    else if (request.hasArea || cell != lib.roots.front())
        Extract::Hierarchy(lib, cell, area, request.layers, out, type);
    else
        Extract::Whole(lib, request.layers, out, type);
}

bool Exportable(const std::string& file)
{
    // ".gds.gz" needs its own test because it does not end in ".gds"; ".poly" is not exportable.
    return EndsWith(file, ".gds") || EndsWith(file, ".gds.gz") || EndsWith(file, ".oas");
}

// --- xor

struct XorRequest {
    // Empty means differences are only counted.
    std::string out;
    Compare::Options options;
    // In um until RunXor converts them with A's unit.
    double area[4] = {0, 0, 0, 0};
    bool hasArea = false;
    // 0 leaves Compare's own tile size unchanged.
    double tileUm = 0;
};

bool ParseXor(int argc, char** argv, XorRequest& request)
{
    // hardware_concurrency may report 0, and max turns that into one worker.
    request.options.threads = int(std::max(1u, std::thread::hardware_concurrency()));
    for (int k = 4; k < argc; ++k) {
        const std::string option = argv[k];
        const int left = argc - k - 1;
        double v = 0;
        if (option == "--out" && left >= 1) {
            request.out = argv[++k];
            // Only export suffixes are accepted: "--out d.txt" is wrong usage.
            if (!Exportable(request.out)) return false;
        } else if (option == "--cell" && left >= 1) {
            request.options.cellA = argv[++k];
        } else if (option == "--cell-b" && left >= 1) {
            request.options.cellB = argv[++k];
        } else if (option == "--layers" && left >= 1) {
            if (!ParseLayers(argv[++k], request.options.layers)) return false;
        } else if (option == "--area" && left >= 4) {
            for (double& a : request.area)
                if (!Number(argv[++k], a)) return false;
            request.hasArea = true;
        } else if (option == "--tile" && left >= 1) {
            if (!Number(argv[++k], v) || v <= 0) return false;
            request.tileUm = v;
        } else if (option == "--threads" && left >= 1) {
            // Must be a whole number from 1 to 1024.
            if (!Number(argv[++k], v) || v < 1 || v > 1024 || v != std::floor(v)) return false;
            request.options.threads = int(v);
        } else {
            return false;
        }
    }
    // --cell-b is accepted only together with --cell.
    return !request.options.cellB.empty() ? !request.options.cellA.empty() : true;
}

int RunXor(const std::string& a, const std::string& b, XorRequest& request)
{
    // Standard output is the result.
    EchoLog(false);
    Compare::Operand sideA(a);
    Compare::Operand sideB(b);
    Library& libA = sideA.Lib();
    // Area and tile use A's database unit, so units per um come from A alone.
    const double scale = 1.0 / (libA.databaseUnit * 1e6);
    auto unit = [&](double v) { return int32_t(std::clamp(std::floor(v * scale + 0.5), -2147483648.0, 2147483647.0)); };
    if (request.hasArea)
        request.options.area =
            Rect{unit(std::min(request.area[0], request.area[2])), unit(std::min(request.area[1], request.area[3])),
                 unit(std::max(request.area[0], request.area[2])), unit(std::max(request.area[1], request.area[3]))};
    // 0.007 um at a scale of 1000 gives 7 units; the minimum of 1 keeps a tiny tile from rounding
    // to 0.
    if (request.tileUm > 0) request.options.tile = std::max<int64_t>(1, int64_t(std::llround(request.tileUm * scale)));
    // Differences go to the file as they are found; without one they are
    // only counted: neither is held in memory.
    std::optional<Compare::Result> compared;
    WithProgress([&](const std::function<void(double)>& bar) {
        request.options.onProgress = bar;
        if (request.out.empty()) {
            request.options.onDifference = [](int, PointList&) {};
            compared.emplace(Compare::Libraries(libA, sideB.Lib(), request.options));
        } else {
            compared.emplace(Compare::Written(libA, sideB.Lib(), request.options, request.out));
        }
    });
    Compare::Result& result = *compared;
    // Top cells without a partner go to standard error, so standard output holds only the result.
    for (const std::string& name : result.onlyInA)
        std::fprintf(stderr, "Top cell %s only in %s\n", name.c_str(), a.c_str());
    for (const std::string& name : result.onlyInB)
        std::fprintf(stderr, "Top cell %s only in %s\n", name.c_str(), b.c_str());
    long long polygons = 0, area = 0;
    // One line per layer; the totals are summed in long long.
    for (const Compare::LayerDifference& layer : result.layers) {
        std::printf("%s polygons %d area %lld\n", LibraryText::LayerName(layer.key).c_str(), layer.polygons,
                    layer.area);
        polygons += layer.polygons;
        area += layer.area;
    }
    std::printf("total polygons %lld area %lld\n", polygons, area);
    // tileSide * unit * 1e6 converts the tile side back to um.
    std::fprintf(stderr, "%d tiles of %g um on %d workers; %d of %d cells of A have an equal in B\n", result.tiles,
                 double(result.tileSide) * result.unit * 1e6, result.workers, result.equalCells, result.cells);
    return result.Differs() ? 3 : 0;
}

// The budget of loaded cells --memory-mb gave (taken out of the arguments
// wherever it stands), or the default.
size_t memoryBudget = 0;

bool TakeMemoryOption(int& argc, char** argv)
{
    // The search starts at 1, so the option may stand before or after the command.
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--memory-mb") != 0) continue;
        char* end = nullptr;
        // A missing value leaves end null, so the check below fails.
        const long mb = k + 1 < argc ? std::strtol(argv[k + 1], &end, 10) : 0;
        // Must be a whole number of MB from 1 to 2^30.
        if (!end || *end || mb < 1 || mb > (1L << 30)) return false;
        // Converts MB to bytes: 8 gives 8388608.
        memoryBudget = size_t(mb) << 20;
        // Moves the rest down two places, including the null at argv[argc].
        for (int j = k; j + 2 <= argc; ++j) argv[j] = argv[j + 2];
        argc -= 2;
        // Recurses so later occurrences are removed too; the last value wins.
        return TakeMemoryOption(argc, argv);
    }
    return true;
}

std::unique_ptr<Library> Opened(const char* directory)
{
    auto lib = Library::Open(directory);
    // 0 means no --memory-mb was given.
    lib->memoryBudget = memoryBudget ? memoryBudget : Library::DefaultMemoryBudget();
    return lib;
}

}  // namespace

int main(int argc, char** argv)
{
    // Help comes first, so --help works whatever else is on the line.
    if (const int helped = Help(argc, argv); helped >= 0) return helped;
    // From here on, argc counts only the arguments other than the memory option.
    if (!TakeMemoryOption(argc, argv)) return Usage();
    // Every command needs at least one argument after its name.
    if (argc < 3) return Usage();
    const std::string command = argv[1];
    if (command == "xor") {
        XorRequest request;
        // xor needs both A and B.
        if (argc < 4 || !ParseXor(argc, argv, request)) return Usage();
        try {
            return RunXor(argv[2], argv[3], request);
        } catch (const Error& e) {
            // A null module prints as empty.
            std::fprintf(stderr, "ERROR: %s: %s\n", e.Module() ? e.Module() : "", e.Message());
            return 1;
        }
    }
#ifdef TARVEX_RENDER
    if (command == "render") {
        RenderRequest request;
        std::string out;
        if (!ParseRender(argc, argv, request, out)) return Usage();
        try {
            const auto opened = Opened(argv[2]);
            Library& lib = *opened;
            Render(lib, request, out);
        } catch (const Error& e) {
            std::fprintf(stderr, "ERROR: %s: %s\n", e.Module() ? e.Module() : "", e.Message());
            return 1;
        }
        return 0;
    }
#endif
    ExtractRequest extract;
    if (command == "extract") {
        // OUT's suffix must be one that TypeOfFile knows.
        if (argc < 4 || !Extract::TypeOfFile(argv[3]) || !ParseExtract(argc, argv, extract)) return Usage();
        try {
            const auto opened = Opened(argv[2]);
            Library& lib = *opened;
            // Thrown here so RunExtract can rely on roots.front().
            if (lib.roots.empty()) throw Error("Library has no root cell", "DB", 0);
            RunExtract(lib, argv[3], extract);
        } catch (const Error& e) {
            std::fprintf(stderr, "ERROR: %s: %s\n", e.Module() ? e.Module() : "", e.Message());
            return 1;
        }
        return 0;
    }
    // dump and optimize take exactly DIR; convert takes FILE and an optional DIR; export takes DIR
    // and an exportable FILE; stats takes any number of cells. Any other name, including render in
    // a build without it, is wrong usage.
    if ((command == "dump" && argc != 3) || (command == "convert" && argc > 4) ||
        (command == "export" && (argc != 4 || !Exportable(argv[3]))) || (command == "optimize" && argc != 3) ||
        (command != "dump" && command != "stats" && command != "convert" && command != "export" &&
         command != "optimize"))
        return Usage();
    try {
        if (command == "convert") {
            // Without DIR the default comes from the file name, so chip.gds becomes chip.db.
            const std::string directory = argc == 4 ? argv[3] : LibraryDirectoryFor(argv[2]);
            WithProgress(
                [&](const std::function<void(double)>& bar) { Compare::ConvertLayout(argv[2], directory, bar); });
            // convert opens no library.
            return 0;
        }
        const auto opened = Opened(argv[2]);  // its log line comes first on standard output
        Library& lib = *opened;
        if (command == "export") {
            Export(lib, argv[3]);
        } else if (command == "optimize") {
            Optimize(lib);
        } else if (command == "dump") {
            LibraryText::Dump(lib, stdout);
        } else if (argc > 3) {
            std::vector<int> ids;
            for (int k = 3; k < argc; ++k) {
                const int id = lib.CellId(argv[k]);
                if (id < 0) throw Error((std::string("Cell not found ") + argv[k]).c_str(), "DB", 0);
                ids.push_back(id);
            }
            LibraryText::Stats(lib, ids, stdout);
        } else {
            // Without cells, each root is measured on its own.
            for (int r : lib.roots) LibraryText::Stats(lib, {r}, stdout);
        }
    } catch (const Error& e) {
        std::fprintf(stderr, "ERROR: %s: %s\n", e.Module() ? e.Module() : "", e.Message());
        return 1;
    }
    return 0;
}
