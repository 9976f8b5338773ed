// The Python face of the core: libraries converted and opened, cells asked
// for the shapes and texts of a window, extraction, comparison and pictures.
//
// Every call into the core runs on one thread of the module's own (the
// core thread), while the calling Python thread waits without the GIL:
// other Python threads go on meanwhile, and the core's node pools, which
// are per thread and freed with their thread, only ever serve that one.
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commands/Compare.h"
#include "commands/Extract.h"
#include "db/Instance.h"
#include "db/Library.h"
#include "foundation/Error.h"
#include "foundation/Log.h"
#include "geometry/Boolean.h"

#ifdef TARVEX_RENDER
#include <wx/image.h>

#include "canvas/Drawing.h"
#endif

namespace py = pybind11;

namespace {

// The module name that every Error raised in this file carries; tarvex.Error shows it before the
// message, as in "DB: The library is closed".
constexpr const char* kModule = "DB";

// One worker thread with a FIFO queue of work, started by the first Post and shared through
// Core(). Run posts a task and blocks its caller until the task is done. Serve takes tasks one at
// a time, so core calls never overlap. Stop lets the queue drain, then joins.
class CoreThread {
public:
    // Runs work on the core thread and returns its result; its exceptions
    // come back here. The GIL is given up while waiting, so work may take
    // it (for a progress callback).
    template <class Work>
    auto Run(Work work) -> decltype(work())
    {
        // A progress callback runs on the core thread and may call back into the module. Posting
        // from there would wait on the very thread that has to serve the post, so the work runs
        // inline.
        if (OnIt()) return work();  // a progress callback calling in
        using R = decltype(work());
        // The packaged_task stores the work's return value or its exception in the shared state;
        // result.get() below either returns the value or rethrows the exception on this thread.
        std::packaged_task<R()> task(std::move(work));
        std::future<R> result = task.get_future();
        {
            // The GIL is given up while waiting because the core thread takes it for progress
            // callbacks (see Progress); if this thread held it, that would block forever.
            py::gil_scoped_release released;
            // Capturing the task by reference holds only because this frame waits below until the
            // task has run. Once the thread has stopped, nothing is queued and an Error is raised
            // instead of waiting.
            if (!Post([&task] { task(); })) throw Error("The module has shut down", kModule, 0);
            // This uses wait(), not get(), so the value or the exception is taken only after the
            // GIL is held again, and a rethrown Error reaches the translator with the GIL.
            result.wait();
        }
        return result.get();
    }

    // Queues work; false, and the work dropped, once the thread has
    // stopped (the interpreter is ending).
    bool Post(std::function<void()> work)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (stopped) return false;
        // The thread is started lazily, under the mutex, so two callers cannot both create it.
        if (!thread.joinable()) thread = std::thread([this] { Serve(); });
        queue.push_back(std::move(work));
        changed.notify_one();
        return true;
    }

    // At interpreter exit: what was posted is done, then the thread ends.
    void Stop()
    {
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Set under the lock so that a concurrent Post sees it. Serve still runs every task
            // already queued, since it returns only on an empty queue.
            stopped = true;
            changed.notify_one();
        }
        // Joined after the lock is dropped: Serve needs the mutex to pop the remaining work, so
        // joining while holding it would never finish.
        if (thread.joinable()) thread.join();
    }

    // A std::thread not yet started has the default id, which no running thread has, so this is
    // false on every thread until Serve begins.
    bool OnIt() const { return std::this_thread::get_id() == thread.get_id(); }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> queue;
    std::thread thread;
    bool stopped = false;

    // Each task runs outside the lock, so other threads, and the task itself (Release posting a
    // deletion, for one), can queue more while it runs.
    void Serve()
    {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [this] { return stopped || !queue.empty(); });
                // Only Stop wakes it with an empty queue: the predicate lets it through on stopped
                // alone, and the thread then ends.
                if (queue.empty()) return;
                work = std::move(queue.front());
                queue.pop_front();
            }
            // Tasks posted by Run are packaged_tasks, which catch their work's exceptions into the
            // future, so those exceptions never reach this loop.
            work();
        }
    }
};

CoreThread& Core()
{
    // Never destroyed: Python may release objects after static destructors.
    static CoreThread* core = new CoreThread;
    return *core;
}

// A library as Python holds it. Closing releases the core's library (on the
// core thread); the handle stays, and whatever still refers to it raises.
struct LibraryHandle {
    // Null once released. Get then throws, while the handle itself lives on as long as Python or a
    // CellRef holds it.
    std::unique_ptr<Library> lib;
    std::string path;

    ~LibraryHandle() { Release(); }

    void Release()
    {
        if (!lib) return;
        // Released from the unique_ptr first, so lib is null at once and every later Get raises,
        // even before a posted deletion has run. A second Release returns early.
        Library* owned = lib.release();
        // On the core thread the library is deleted here and now. From any other thread the
        // deletion is queued, so that it happens on that thread like every other core call.
        if (Core().OnIt()) {
            delete owned;
        } else {
            // Once the interpreter is ending, the process's end frees it.
            Core().Post([owned] { delete owned; });
        }
    }

    // Accesses to a library in this file go through here, which is how a closed library turns into
    // tarvex.Error.
    Library& Get() const
    {
        if (!lib) throw Error("The library is closed", kModule, 0);
        return *lib;
    }
};
using Handle = std::shared_ptr<LibraryHandle>;

// A cell given by its index into its library's cells. The shared Handle keeps the LibraryHandle
// alive for as long as the Python Cell exists.
struct CellRef {
    Handle handle;
    int id = -1;

    // Raises through LibraryHandle::Get when the library is closed; id is the index the CellRef
    // was created with.
    Cell* Get() const { return handle->Get().cells[size_t(id)]; }
};

// A Python callable given a fraction; called from the core thread.
std::function<void(double)> Progress(const py::object& progress)
{
    // None becomes an empty function, so the core is given no callback at all.
    if (progress.is_none()) return {};
    // The py::object is copied into the lambda here, on the calling thread with the GIL held,
    // since copying it changes its reference count.
    return [progress](double fraction) {
        // Called on the core thread while the Python thread waits in Run without the GIL, so the
        // GIL is taken here. An exception the callable raises propagates into the core call.
        py::gil_scoped_acquire held;
        progress(fraction);
    };
}

// Corners in either order become an ordered box, each coordinate passed through SaturateToInt32:
// (10, 50, 0, 20) gives x0 0, y0 20, x1 10, y1 50. None gives no window, which callers replace by
// the cell's box.
std::optional<Rect> Window(const py::object& window)
{
    if (window.is_none()) return std::nullopt;
    const auto v = window.cast<std::vector<int64_t>>();
    if (v.size() != 4) throw py::value_error("window is (x1, y1, x2, y2) in database units");
    auto clamp = [](int64_t x) { return SaturateToInt32(x); };
    return Rect{clamp(std::min(v[0], v[2])), clamp(std::min(v[1], v[3])), clamp(std::max(v[0], v[2])),
                clamp(std::max(v[1], v[3]))};
}

// None and an empty iterable both give an empty set, which shapes() and texts() treat as every
// layer. A pair out of range raises ValueError, and a repeated pair counts once.
std::set<int> Layers(const py::object& layers)
{
    std::set<int> keys;
    if (layers.is_none()) return keys;
    for (const py::handle item : layers) {
        const auto [layer, datatype] = item.cast<std::pair<int, int>>();
        if (layer < 0 || layer > 65535 || datatype < 0 || datatype > 255)
            throw py::value_error("a layer is (layer, datatype) with layer 0..65535 and datatype 0..255");
        keys.insert(LayerKey(layer, datatype));
    }
    return keys;
}

// None means no limit (SIZE_MAX levels). A negative depth raises ValueError, and 0 keeps only the
// cell's own shapes.
size_t Levels(const py::object& depth)
{
    if (depth.is_none()) return SIZE_MAX;
    const long levels = depth.cast<long>();
    if (levels < 0) throw py::value_error("depth is 0 or more");
    return size_t(levels);
}

// CellId returns a negative id for a name it does not know.
int CellIdOf(Library& lib, const std::string& name)
{
    const int id = lib.CellId(name);
    if (id < 0) throw Error(("Cell " + name + " not found").c_str(), kModule, 0);
    return id;
}

// The handle is made on the calling thread; the Library is opened and given the default memory
// budget on the core thread. If opening throws, the half-made handle is dropped with no library.
Handle OpenDirectory(const std::string& directory)
{
    auto handle = std::make_shared<LibraryHandle>();
    handle->path = directory;
    handle->lib = Core().Run([&] {
        auto lib = Library::Open(directory);
        lib->memoryBudget = Library::DefaultMemoryBudget();
        return lib;
    });
    return handle;
}

// Where a layout file converts to when no directory is named: beside it,
// named as the batch tool names it.
std::string Beside(const std::string& file)
{
    // The parent directory of the file joined with LibraryDirectoryFor(file). A bare file name has
    // an empty parent, which leaves the result relative to the working directory.
    const std::filesystem::path parent = std::filesystem::path(file).parent_path();
    return (parent / LibraryDirectoryFor(file)).string();
}

Handle Convert(const std::string& source, const py::object& destination, const py::object& progress)
{
    // The destination and the progress wrapper are made here, with the GIL, before either Run. The
    // layout is converted in one core call and the result opened in a second.
    const std::string directory = destination.is_none() ? Beside(source) : destination.cast<std::string>();
    const auto onProgress = Progress(progress);
    Core().Run([&] { Compare::ConvertLayout(source, directory, onProgress); });
    return OpenDirectory(directory);
}

bool HoldsLibrary(const std::string& directory)
{
    namespace fs = std::filesystem;
    // A library directory is recognised by an info or info.gz file in it.
    return fs::is_directory(directory) &&
           (fs::exists(fs::path(directory) / "info") || fs::exists(fs::path(directory) / "info.gz"));
}

// There are three outcomes. A directory is opened as it is. A file whose target directory already
// holds a library opens that library without converting. Otherwise the file is converted into that
// directory.
Handle Open(const std::string& path, const py::object& destination, const py::object& progress)
{
    if (std::filesystem::is_directory(path)) return OpenDirectory(path);
    const std::string directory = destination.is_none() ? Beside(path) : destination.cast<std::string>();
    if (HoldsLibrary(directory)) return OpenDirectory(directory);
    // The directory is passed on as a Python string so that Convert uses it rather than computing
    // it again.
    return Convert(path, py::str(directory), progress);
}

// Rings kept at 8 bytes a vertex, handed out one at a time. numpy reads
// the points as (n, 2) int32.
static_assert(sizeof(Point) == 2 * sizeof(int32_t));
// ends holds cumulative ends: rings of 4 and 3 vertices give 7 points and ends {4, 7}, ring 1
// being points[4, 7). next is the ring Pop hands out next.
struct Rings {
    std::vector<Point> points;
    std::vector<size_t> ends;  // of each ring in points
    std::vector<int> keys;     // of each ring
    size_t next = 0;

    // Called from the flatten callback on the core thread. Each ring of the list is copied into
    // points, then the list is cleared, so its nodes are released there, on the core thread.
    void Take(int key, PointList& list)
    {
        list.ForEachRing([&](PointNode* n) {
            PointList::AppendRing(n, points);
            ends.push_back(points.size());
            keys.push_back(key);
        });
        list.Clear();
    }

    bool Done() const { return next >= ends.size(); }

    py::tuple Pop()
    {
        // A ring begins where the previous one ends, at 0 for the first; with ends {4, 7} and next
        // 1, begin is 4 and count is 3.
        const size_t begin = next == 0 ? 0 : ends[next - 1];
        const size_t count = ends[next] - begin;
        // Made and then filled: given the data, numpy would make a second array to copy into.
        py::array_t<int32_t> ring({py::ssize_t(count), py::ssize_t(2)});
        // The points are copied as 2·count int32 values, the layout whose size the static_assert
        // above checks.
        const auto* from = reinterpret_cast<const int32_t*>(points.data() + begin);
        std::copy(from, from + 2 * count, ring.mutable_data());
        const int key = keys[next++];
        // Pop runs on the Python thread with the GIL; the key is split back into layer and
        // datatype for the tuple.
        return py::make_tuple(LayerOf(key), DatatypeOf(key), ring);
    }
};

// A layer's polygons of a cell in the window, down to levels, clipped and
// in the cell's coordinates.
Rings FlatRings(const CellRef& cell, int key, const Rect& area, size_t levels)
{
    // Flattened on the core thread from the cell's own coordinates (identity Trans) for the single
    // key. The Rings are moved out of Run when it returns.
    return Core().Run([&] {
        Rings found;
        // Taken as each placement is flattened: the window's polygons are
        // held at 8 bytes a vertex, not as linked nodes.
        cell.handle->Get().Flatten(
            cell.Get(), area, Trans(), {key}, [&](int k, PointList& list) { found.Take(k, list); }, 1, levels);
        return found;
    });
}

// Polygons of a cell, one layer at a time (only that layer's polygons in
// the window are held), flattened and clipped to the window.
class ShapeIterator {
public:
    // The set's keys are copied into a vector in the set's order, which is the order in which the
    // layers are visited.
    ShapeIterator(CellRef c, std::set<int> k, const Rect& a, size_t l)
        : cell(std::move(c)), keys(k.begin(), k.end()), area(a), levels(l)
    {
    }

    // Called on the Python thread. Only FlatRings reaches the core thread, once per layer, and Pop
    // makes the numpy array here.
    py::tuple Next()
    {
        cell.handle->Get();  // closed: no more
        // Layers with no polygons in the window are skipped: with keys {A, B} and A empty, one
        // call fetches A's nothing and the next fetches B.
        while (rings.Done()) {
            // nextKey is never reset, so once the keys are used up every further call also stops.
            if (nextKey >= keys.size()) throw py::stop_iteration();
            rings = FlatRings(cell, keys[nextKey++], area, levels);
        }
        return rings.Pop();
    }

private:
    CellRef cell;
    std::vector<int> keys;
    size_t nextKey = 0;
    Rect area;
    size_t levels;
    Rings rings;
};

struct FoundText {
    int key, x, y;
    std::string string;
};

// Texts of a cell and the cells placed in it down to levels, in the cell's
// coordinates, those whose point lies in the window.
std::vector<FoundText> Texts(Library& lib, int id, const Rect& window, const std::set<int>& keys, size_t levels)
{
    // A cell still to be visited, with what is needed to place its texts: the transform into the
    // start cell, the window in its own coordinates, and how many levels may still be descended.
    struct Frame {
        int id;
        Trans trans;  // the cell's coordinates -> the start cell's
        Rect window;  // in the cell's coordinates
        size_t levels;
    };
    std::vector<FoundText> found;
    // An explicit stack instead of recursion, so deep hierarchies do not grow the native stack;
    // frames are visited last in, first out.
    std::vector<Frame> stack{{id, Trans(), window, levels}};
    size_t steps = 0;
    while (!stack.empty()) {
        const Frame frame = stack.back();
        stack.pop_back();
        // Visited frames are capped at 100000000. Beyond that, the walk is taken as a cell placing
        // itself and stops with an Error.
        if (++steps > 100000000) throw Error("Recursive reference to cell", kModule, 0);
        Cell* cell = lib.cells[size_t(frame.id)];
        // A cell with an invalid box holds nothing, including below it, so neither its texts nor
        // its placements are looked at.
        if (!cell->bbox.IsValid()) continue;
        lib.Need(cell);  // frames hold no search nodes
        for (const DNode* n = cell->texts.head; n; n = n->next) {
            const Text& text = *static_cast<const Text*>(n->data);
            const int32_t tx = text.x, ty = text.y;  // packed fields
            // An empty key set keeps texts of every layer.
            if (!keys.empty() && !keys.count(LayerDatatypeOf(text.key))) continue;
            // The point is tested against the window in the cell's own coordinates, edges
            // included, and only then mapped into the start cell.
            if (tx < frame.window.x0 || tx > frame.window.x1 || ty < frame.window.y0 || ty > frame.window.y1) continue;
            int x = tx, y = ty;
            frame.trans.Apply(x, y);
            found.push_back({LayerDatatypeOf(text.key), x, y, lib.TextOf(text.index)});
        }
        // With zero levels remaining, the placements are not read.
        if (frame.levels == 0) continue;
        std::vector<ARef> placements;
        lib.ReadPlacements(cell, placements);
        for (const ARef& placement : placements) {
            const Cell* child = lib.cells[size_t(placement.ChildId())];
            if (!child->bbox.IsValid()) continue;
            int c0, c1, r0, r1;
            // ElementRange narrows a placement to the columns c0..c1 and rows r0..r1 it reports
            // for the child's box and the window. False means no element is kept, and the
            // placement is skipped.
            if (!placement.ElementRange(child->bbox, frame.window, c0, c1, r0, r1)) continue;
            for (int c = c0; c <= c1; ++c)
                for (int r = r0; r <= r1; ++r) {
                    // Each element becomes a frame. Its transform composed with the frame's keeps
                    // the Frame rule (child coordinates into the start cell's). Its window is the
                    // parent window taken back through the element by Unplaced, and it has one
                    // level less left.
                    const Trans element = placement.Element(c, r);
                    Trans trans = element;
                    trans.Compose(frame.trans);
                    stack.push_back({placement.ChildId(), trans, element.Unplaced(frame.window), frame.levels - 1});
                }
        }
    }
    return found;
}

// A Rect as the (x1, y1, x2, y2) tuple the docstrings use.
py::tuple Bbox(const Rect& r)
{
    return py::make_tuple(r.x0, r.y0, r.x1, r.y1);
}

// layers maps (layer, datatype) to (difference polygons, area). Differs is true for any layer with
// a positive polygon count or for any unpaired top cell.
struct XorResult {
    std::map<std::pair<int, int>, std::pair<long long, long long>> layers;
    std::vector<std::string> onlyInA, onlyInB;
    double unit = 0;
    bool Differs() const
    {
        for (const auto& [key, counted] : layers)
            if (counted.first > 0) return true;
        return !onlyInA.empty() || !onlyInB.empty();
    }
};

// A side of a comparison: a Library object, or a path opened or converted
// (into a temporary directory) for it.
struct XorSide {
    // Exactly one of handle and operand is set: a Library object passed in, or a path opened by
    // Compare::Operand. Get takes the handle when there is one.
    Handle handle;
    std::unique_ptr<Compare::Operand> operand;

    Library& Get() const { return handle ? handle->Get() : operand->Lib(); }
};

}  // namespace

PYBIND11_MODULE(tarvex, m)
{
    m.doc() =
        "Huge IC mask layouts (GDSII, OASIS) from Python: converted once into a library directory, then "
        "read only where a question needs it.";

    // Standard output belongs to the script: conversion logs are not echoed.
    EchoLog(false);

    // Created once and kept in a static so the capture-free translator below can reach it. It is a
    // subclass of RuntimeError, so RuntimeError handlers catch it too.
    static py::handle error = PyErr_NewExceptionWithDoc(
        "tarvex.Error",
        "An operation of the core failed: a file could not be read or written, a cell was not found, the library "
        "is closed. `module` names the part that failed (GDSIN, OASISIN, LIBIN, DB, XOR, ...) and `message` says "
        "what; str() gives both as the batch tool prints them.",
        PyExc_RuntimeError, nullptr);
    m.attr("Error") = error;
    // Only the core's Error is translated here. Any other exception leaves this translator and
    // goes on to pybind11's own translators, which map standard exceptions as usual.
    py::register_exception_translator([](std::exception_ptr failure) {
        try {
            if (failure) std::rethrow_exception(failure);
        } catch (const Error& e) {
            // Module and message are joined, as in "OASISIN: Integer out of range", or the message
            // stands alone when the error has no module.
            const std::string text = e.Module() ? std::string(e.Module()) + ": " + e.Message() : e.Message();
            py::object instance = py::reinterpret_borrow<py::object>(error)(text);
            // The attributes are set on the instance so Python code can test module and message
            // separately; module is None when the error carries none.
            instance.attr("module") = e.Module() ? py::object(py::str(e.Module())) : py::object(py::none());
            instance.attr("message") = e.Message();
            PyErr_SetObject(error.ptr(), instance.ptr());
        }
    });
    // At interpreter exit the core thread finishes what is queued and is joined. A Post after that
    // returns false, so Run raises and Release leaves the library to the process's end.
    py::module_::import("atexit").attr("register")(py::cpp_function([] { Core().Stop(); }));

    py::class_<CellRef>(m, "Cell", "A cell of a library. Coordinates are integers in database units.")
        .def_property_readonly(
            "name", [](const CellRef& c) { return *c.Get()->name; }, "The cell's name.")
        .def_property_readonly(
            "bbox",
            [](const CellRef& c) -> py::object {
                const Rect box = c.Get()->bbox;
                return box.IsValid() ? py::object(Bbox(box)) : py::object(py::none());
            },
            "The box of everything in the cell and below it, (x1, y1, x2, y2) in database units; None when "
            "empty.")
        .def_property_readonly(
            "children",
            [](const CellRef& c) {
                // Placements are read on the core thread and counted per child name. A single
                // placement adds 1, an array of 3 columns by 4 rows adds 12, and several
                // placements of one child add up.
                auto counts = Core().Run([&] {
                    Library& lib = c.handle->Get();
                    std::vector<ARef> placements;
                    lib.ReadPlacements(c.Get(), placements);
                    std::map<std::string, long long> placed;
                    for (const ARef& p : placements)
                        placed[*lib.cells[size_t(p.ChildId())]->name] += (long long)p.columns * p.rows;
                    return placed;
                });
                return counts;
            },
            "The cells placed in this one: a dict of name -> placements (an array counts its elements).")
        .def(
            "shapes",
            [](const CellRef& c, const py::object& layers, const py::object& window, const py::object& depth,
               bool flatten) {
                Library& lib = c.handle->Get();
                std::set<int> keys = Layers(layers);
                // No layers named means every ordinary layer of the library, taken from its layer
                // definitions.
                if (keys.empty())
                    for (const LayerDef& def : lib.layerDefs)
                        if (OrdinaryLayer(int(def.key))) keys.insert(int(def.key));
                // The cell's box stands in for an absent window, so flattening covers the whole
                // cell.
                const Rect area = Window(window).value_or(c.Get()->bbox);
                // flatten=False passes 0 levels, whatever depth says, so only the cell's own
                // shapes are taken.
                return ShapeIterator(c, keys, area, flatten ? Levels(depth) : 0);
            },
            py::arg("layers") = py::none(), py::arg("window") = py::none(), py::arg("depth") = py::none(),
            py::arg("flatten") = true,
            "Yields (layer, datatype, points) for every polygon (paths and boxes as polygons), points an int32\n"
            "numpy array of shape (n, 2) in database units, one ring (holes joined to their outline by cut\n"
            "lines, as stored).\n\n"
            "layers: iterable of (layer, datatype); None for every layer. window: (x1, y1, x2, y2) in database\n"
            "units; polygons are clipped to it; None for the cell's box. depth: levels of placed cells\n"
            "descended (0: the cell's own shapes); None for all. flatten=False: the cell's own shapes only.\n"
            "Flattened shapes are in this cell's coordinates. Layers come in ascending order; only one layer's\n"
            "polygons in the window are held at a time.\n\n"
            "Raises tarvex.Error when a cell cannot be read or the library is closed (also while iterating).")
        .def(
            "polygons",
            [](const CellRef& c, std::pair<int, int> layer, const py::object& window, const py::object& depth,
               bool flatten) {
                // Layers validates the single pair and returns a one-element set, whose element is
                // the key.
                const int key = *Layers(py::make_tuple(py::cast(layer))).begin();
                const Rect area = Window(window).value_or(c.Get()->bbox);
                Rings found = FlatRings(c, key, area, flatten ? Levels(depth) : 0);
                // The array owns the points as they are: no second copy.
                auto* kept = new std::vector<Point>(std::move(found.points));
                // The capsule deletes the vector when numpy frees the array, so the points live
                // exactly as long as the array.
                const py::capsule owner(kept, [](void* v) { delete static_cast<std::vector<Point>*>(v); });
                const py::array_t<int32_t> points({py::ssize_t(kept->size()), py::ssize_t(2)},
                                                  reinterpret_cast<const int32_t*>(kept->data()), owner);
                // starts is 0 followed by the ring ends: ends {4, 7} give starts [0, 4, 7], two
                // rings. found.keys is not needed, since every ring belongs to the one layer.
                py::array_t<int64_t> starts(py::ssize_t(found.ends.size() + 1));
                int64_t* start = starts.mutable_data();
                start[0] = 0;
                std::copy(found.ends.begin(), found.ends.end(), start + 1);
                return py::make_tuple(points, starts);
            },
            py::arg("layer"), py::arg("window") = py::none(), py::arg("depth") = py::none(), py::arg("flatten") = true,
            "All polygons of one layer (layer, datatype) at once: (points, starts), points an int32 numpy\n"
            "array of shape (n, 2) holding every ring one after the other, starts an int64 array of the\n"
            "number of rings + 1 entries, ring i being points[starts[i]:starts[i + 1]]. The rings and their\n"
            "order are those shapes() yields for the layer; window, depth and flatten as there. Without a\n"
            "Python object per polygon, this is the fast way to take many polygons into numpy.\n\n"
            "Raises tarvex.Error when a cell cannot be read or the library is closed.")
        .def(
            "texts",
            [](const CellRef& c, const py::object& layers, const py::object& window, const py::object& depth) {
                // Python arguments are converted here on the calling thread with the GIL, before
                // Run, since the core thread does not hold it.
                const std::set<int> keys = Layers(layers);
                const size_t levels = Levels(depth);
                const std::optional<Rect> area = Window(window);
                auto found = Core().Run([&] {
                    Library& lib = c.handle->Get();
                    return Texts(lib, c.id, area.value_or(c.Get()->bbox), keys, levels);
                });
                // The list is built after Run returns, back on the Python thread.
                py::list out;
                for (const FoundText& t : found)
                    out.append(py::make_tuple(LayerOf(t.key), DatatypeOf(t.key), t.x, t.y, t.string));
                return out;
            },
            py::arg("layers") = py::none(), py::arg("window") = py::none(), py::arg("depth") = py::none(),
            "A list of (layer, texttype, x, y, string) for every text whose point lies in the window, on all\n"
            "levels down to depth (None: all), in this cell's coordinates (database units); each placement of\n"
            "a cell gives its texts once more. Arguments as for shapes().")
        .def(
            "region_area",
            [](const CellRef& c, std::pair<int, int> layer, const py::object& window) {
                const std::set<int> key = Layers(py::make_tuple(py::cast(layer)));
                const std::optional<Rect> area = Window(window);
                return Core().Run([&] {
                    Library& lib = c.handle->Get();
                    Cell* cell = c.Get();
                    // A cell with an invalid box is empty and has area 0.
                    if (!cell->bbox.IsValid()) return 0LL;
                    LayerList flat;
                    PointList merged;
                    try {
                        // All levels are flattened into one LayerList. Each layer's rings are then
                        // merged into merged by a non-zero-winding Boolean.
                        lib.Flatten(cell, area.value_or(cell->bbox), Trans(), key, flat, 1);
                        for (auto& [k, rings] : flat)
                            if (rings.head) rings.Boolean(&merged, kNonZero, 0);
                    } catch (...) {
                        // On failure the node lists are cleared before the exception goes on, so
                        // their nodes are released here, on the core thread, before the error
                        // propagates.
                        flat.ClearAll();
                        merged.Clear();
                        throw;
                    }
                    flat.ClearAll();
                    // Twice the area is held in 128 bits so large layouts do not overflow. It is
                    // halved by integer division, which truncates an odd value toward zero, then
                    // narrowed to long long.
                    const __int128 twice = merged.TwiceArea();
                    merged.Clear();
                    return static_cast<long long>(twice / 2);
                });
            },
            py::arg("layer"), py::arg("window") = py::none(),
            "The area, in square database units, of the union of the layer's polygons on all levels (non-zero\n"
            "winding), clipped to the window (None: the whole cell), as `tarvex-batch stats` measures it.")
#ifdef TARVEX_RENDER
        .def(
            "render",
            [](const CellRef& c, const py::object& path, std::pair<int, int> size, const py::object& window,
               const py::object& hide) -> py::object {
                if (size.first < 1 || size.second < 1 || size.first > 16384 || size.second > 16384)
                    throw py::value_error("size is (width, height), each 1..16384 pixels");
                RenderRequest request;
                request.width = size.first;
                request.height = size.second;
                request.hidden = Layers(hide);
                const std::optional<Rect> area = Window(window);
                // The path is turned into a string here with the GIL; an empty string means pixels
                // are returned instead of written.
                const std::string file = path.is_none() ? std::string() : std::string(py::str(path));
                auto pixels = Core().Run([&] {
                    Library& lib = c.handle->Get();
                    request.cell = *c.Get()->name;
                    if (area) {
                        // Database units are converted to micrometres for the request's area: with
                        // a database unit of 1e-9 m, um is 0.001 and an x of 5000 becomes 5.
                        const double um = lib.databaseUnit * 1e6;
                        request.zoomed = true;
                        request.area[0] = area->x0 * um;
                        request.area[1] = area->y0 * um;
                        request.area[2] = area->x1 * um;
                        request.area[3] = area->y1 * um;
                    }
                    const wxImage picture = RenderView(lib, request);
                    if (!file.empty()) {
                        // The PNG handler is registered on first use and found from then on.
                        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
                        if (!picture.SaveFile(wxString::FromUTF8(file), wxBITMAP_TYPE_PNG))
                            throw Error(("Cannot write file " + file).c_str(), kModule, 0);
                        // Written to a file, so there is nothing to hand back, and None is
                        // returned below.
                        return std::vector<unsigned char>();
                    }
                    const unsigned char* data = picture.GetData();
                    // Three bytes a pixel (RGB), row after row, copied out so that no wxImage
                    // leaves the core thread.
                    return std::vector<unsigned char>(
                        data, data + size_t(picture.GetWidth()) * size_t(picture.GetHeight()) * 3);
                });
                if (!file.empty()) return py::none();
                // Rows come first: the array's shape is (height, width, 3).
                py::array_t<uint8_t> image({py::ssize_t(size.second), py::ssize_t(size.first), py::ssize_t(3)});
                std::copy(pixels.begin(), pixels.end(), image.mutable_data());
                return image;
            },
            py::arg("path") = py::none(), py::arg("size") = std::make_pair(1024, 768), py::arg("window") = py::none(),
            py::arg("hide") = py::tuple(),
            "Draws the cell as the library window does (default colours, hierarchy drawn in full) into a\n"
            "picture of size (width, height) pixels: written as PNG to path, or returned as a uint8 numpy\n"
            "array of shape (height, width, 3) when path is None. window: (x1, y1, x2, y2) in database units\n"
            "(None: the whole cell); hide: layers (layer, datatype) not drawn.")
#endif
        .def("__repr__", [](const CellRef& c) { return "<tarvex.Cell " + *c.Get()->name + ">"; });

    py::class_<ShapeIterator>(m, "ShapeIterator", "What Cell.shapes() returns: an iterator of polygons.")
        .def("__iter__", [](ShapeIterator& it) -> ShapeIterator& { return it; })
        .def("__next__", &ShapeIterator::Next);

    // Held by the shared Handle, so Cells and iterators share the LibraryHandle that Python's
    // Library object holds.
    py::class_<LibraryHandle, Handle>(m, "Library",
                                      "A library directory, opened: cells are read when a question needs them. "
                                      "Use it in a with statement, or close() it.")
        .def_property_readonly(
            "path", [](const LibraryHandle& h) { return h.path; }, "The library directory.")
        .def_property_readonly(
            "unit", [](const LibraryHandle& h) { return h.Get().databaseUnit; }, "Metres per database unit.")
        .def_property_readonly(
            "cells",
            [](const Handle& h) {
                // Entries without a cell or without a name are skipped; each Cell keeps its index
                // into cells.
                Library& lib = h->Get();
                py::dict cells;
                for (size_t id = 0; id < lib.cells.size(); ++id)
                    if (lib.cells[id] && lib.cells[id]->name)
                        cells[py::str(*lib.cells[id]->name)] = CellRef{h, int(id)};
                return cells;
            },
            "A dict of cell name -> Cell.")
        .def_property_readonly(
            "top_cells",
            [](const Handle& h) {
                std::vector<CellRef> tops;
                // roots gives the ids of the top cells.
                for (int r : h->Get().roots) tops.push_back(CellRef{h, r});
                return tops;
            },
            "The cells no other cell places, as a list of Cell.")
        .def_property_readonly(
            "layers",
            [](const LibraryHandle& h) {
                std::vector<std::pair<int, int>> layers;
                // Only ordinary layers are listed, the same filter shapes() uses for its default.
                for (const LayerDef& def : h.Get().layerDefs)
                    if (OrdinaryLayer(int(def.key)))
                        layers.emplace_back(LayerOf(int(def.key)), DatatypeOf(int(def.key)));
                return layers;
            },
            "The layers used anywhere, as a list of (layer, datatype), ascending.")
        .def(
            "cell",
            [](const Handle& h, const std::string& name) {
                return CellRef{h, CellIdOf(h->Get(), name)};
            },
            py::arg("name"), "The cell of that name; tarvex.Error when there is none.")
        .def(
            "close", [](LibraryHandle& h) { h.Release(); },
            "Releases the library. Cells, iterators and the library raise tarvex.Error when used afterwards; "
            "closing twice does nothing.")
        .def("__enter__", [](const Handle& h) { return h; })
        .def("__exit__", [](LibraryHandle& h, const py::args&) { h.Release(); })
        .def("__repr__", [](const LibraryHandle& h) { return "<tarvex.Library " + h.path + ">"; });

    m.def("convert", &Convert, py::arg("src"), py::arg("dst") = py::none(), py::arg("progress") = py::none(),
          "Converts a GDSII file (plain or .gz) or an OASIS file, told apart by content, into a new library\n"
          "directory and opens it: dst, or beside the file with the extension replaced by \"db\" (chip.gds\n"
          "becomes chip.db). progress: a callable given the fraction done. A directory that already holds a\n"
          "library is refused. Raises tarvex.Error on unreadable or damaged input.");
    m.def("open", &Open, py::arg("path"), py::arg("dst") = py::none(), py::arg("progress") = py::none(),
          "Opens a library directory. A layout file is converted first, into dst or the directory beside it\n"
          "that convert() would make; when that directory already holds a library it is opened instead\n"
          "(converted once, opened from then on). Raises tarvex.Error.");
    m.def(
        "export",
        [](const Handle& h, const std::string& path, const py::object& cell, const py::object& window, bool flatten,
           const py::object& layers) {
            // Arguments are checked on the Python thread, before Run; a path whose type TypeOfFile
            // does not recognise raises ValueError.
            const std::set<int> keys = Layers(layers);
            const std::optional<Rect> area = Window(window);
            const std::optional<Extract::Type> typed = Extract::TypeOfFile(path);
            if (!typed) throw py::value_error("path ends in .gds, .gds.gz, .oas or .poly");
            const Extract::Type type = *typed;
            const std::optional<std::string> name =
                cell.is_none() ? std::nullopt : std::optional<std::string>(py::str(cell));
            Core().Run([&] {
                Library& lib = h->Get();
                // With no cell, no window and a type other than text, the whole library is
                // written.
                if (!name && !area && type != Extract::kText) {
                    Extract::Whole(lib, keys, path, type);
                    return;
                }
                int id = -1;
                if (name) {
                    id = CellIdOf(lib, *name);
                } else if (!lib.roots.empty()) {
                    id = lib.roots.front();
                } else {
                    throw Error("Library has no root cell", kModule, 0);
                }
                Cell* c = lib.cells[size_t(id)];
                const Rect box = area.value_or(c->bbox);
                // Text output is always flat; otherwise flatten chooses between one flattened cell
                // and the hierarchy under the cell.
                if (type == Extract::kText || flatten)
                    Extract::Flat(lib, id, box, keys, path, type);
                else
                    Extract::Hierarchy(lib, id, box, keys, path, type);
            });
        },
        py::arg("library"), py::arg("path"), py::arg("cell") = py::none(), py::arg("window") = py::none(),
        py::arg("flatten") = false, py::arg("layers") = py::none(),
        "Writes the library, or the part of a cell in a window, as GDSII (.gds, .gds.gz), OASIS (.oas) or\n"
        "polygon text (.poly), as `tarvex-batch extract` does: without cell and window the whole library;\n"
        "otherwise the cell (None: the first top cell) with what it places, restricted to the window\n"
        "(database units; None: the cell's box), or flattened into one cell and clipped to the window when\n"
        "flatten is true (.poly is always flat). layers: (layer, datatype) pairs; None for all.");

    py::class_<XorResult>(m, "XorResult", "What xor() found.")
        .def_readonly("layers", &XorResult::layers,
                      "A dict of (layer, datatype) -> (difference polygons, their area in square database units of "
                      "the comparison grid), for every layer present on either side.")
        .def_readonly("only_in_a", &XorResult::onlyInA, "Top cells of A without a partner of that name in B.")
        .def_readonly("only_in_b", &XorResult::onlyInB, "Top cells of B without a partner of that name in A.")
        .def_readonly("unit", &XorResult::unit, "Metres per database unit of the comparison grid.")
        .def_property_readonly("differs", &XorResult::Differs, "Whether some layer differs or a top cell is unpaired.")
        .def("__bool__", &XorResult::Differs);
    m.def(
        "xor",
        [](const py::object& a, const py::object& b, const py::object& out, const py::object& cell,
           const py::object& cellB, const py::object& layers, const py::object& window, const py::object& tile,
           const py::object& threads, const py::object& progress) {
            Compare::Options options;
            if (!cell.is_none()) options.cellA = py::str(cell);
            if (!cellB.is_none()) options.cellB = py::str(cellB);
            options.layers = Layers(layers);
            options.area = Window(window);
            // A negative tile is raised to 0; None leaves the option as Compare::Options has it.
            if (!tile.is_none()) options.tile = std::max<int64_t>(0, tile.cast<int64_t>());
            // hardware_concurrency may return 0, hence the minimum of 1; an explicit count is
            // clamped to 1..1024.
            options.threads = threads.is_none() ? int(std::max(1u, std::thread::hardware_concurrency()))
                                                : std::clamp(threads.cast<int>(), 1, 1024);
            options.onProgress = Progress(progress);
            const std::string file = out.is_none() ? std::string() : std::string(py::str(out));
            XorSide sa, sb;
            // A Library object is used as it is; anything else is taken as a path, by its str().
            const std::string pathA = py::isinstance<LibraryHandle>(a) ? std::string() : std::string(py::str(a));
            const std::string pathB = py::isinstance<LibraryHandle>(b) ? std::string() : std::string(py::str(b));
            if (pathA.empty()) sa.handle = a.cast<Handle>();
            if (pathB.empty()) sb.handle = b.cast<Handle>();
            return Core().Run([&] {
                // Temporary conversions live and go on the core thread.
                struct Drop {
                    XorSide &a, &b;
                    ~Drop()
                    {
                        a.operand.reset();
                        b.operand.reset();
                    }
                } drop{sa, sb};
                if (!pathA.empty()) sa.operand = std::make_unique<Compare::Operand>(pathA);
                if (!pathB.empty()) sb.operand = std::make_unique<Compare::Operand>(pathB);
                Library& la = sa.Get();
                Library& lb = sb.Get();
                std::optional<Compare::Result> result;
                if (file.empty()) {
                    // Without an output file, the differences are passed to a callback that drops
                    // them; only the counts and areas in the result remain.
                    options.onDifference = [](int, PointList&) {};
                    result.emplace(Compare::Libraries(la, lb, options));
                } else {
                    result.emplace(Compare::Written(la, lb, options, file));
                }
                XorResult found;
                found.unit = result->unit;
                found.onlyInA = result->onlyInA;
                found.onlyInB = result->onlyInB;
                // Each layer's key is split into (layer, datatype) for the Python dict.
                for (const Compare::LayerDifference& layer : result->layers)
                    found.layers[{LayerOf(layer.key), DatatypeOf(layer.key)}] = {layer.polygons, layer.area};
                return found;
            });
        },
        py::arg("a"), py::arg("b"), py::arg("out") = py::none(), py::arg("cell") = py::none(),
        py::arg("cell_b") = py::none(), py::arg("layers") = py::none(), py::arg("window") = py::none(),
        py::arg("tile") = py::none(), py::arg("threads") = py::none(), py::arg("progress") = py::none(),
        "Compares two layouts as `tarvex-batch xor` does: per layer the symmetric difference of the flattened\n"
        "top cells (cell / cell_b: the cells compared instead). a and b are Library objects, library\n"
        "directories or layout files (converted into a temporary library, removed after). out: a .gds or\n"
        ".oas file that gets the differences as cell XOR. window (A's database units), tile (side in A's\n"
        "database units; None: chosen from the data), threads (None: the cores). Returns an XorResult;\n"
        "raises tarvex.Error (different units without a common grid, a cell not found, ...).");
}
