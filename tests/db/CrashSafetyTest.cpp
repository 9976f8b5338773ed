/*
 * Crash-safety tests: library operations run in forked children that are killed at each write
 * point in turn or given a tiny file-size limit, and the parent then reopens the library and
 * checks the cells. A first run of each operation counts how many write points it passes, and the
 * sweep then kills a fresh copy at each one. Fixture converts a small GDS file into a library, and
 * EditAndSave makes three edits and saves them. Contents reads each named cell's flattened shapes
 * and texts; InChild forks, runs the work and returns the wait status, and Copy gives every run
 * its own copy of the directory.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>

#include "commands/Edit.h"
#include "db/Library.h"
#include "foundation/Error.h"
#include "foundation/FaultPoint.h"
#include "gds/GDSIn.h"
#include "gds/GdsBytes.h"
#include "support/LibraryTestSupport.h"
#include "support/TestSupport.h"

// An operation is killed (SIGKILL) at every write point in turn, or runs
// into a full disk; the library must open afterwards and every cell hold
// its old or its new content.
namespace {

const char* const kCells[] = {"A", "B", "TOP"};

std::string Fixture(TempDir& dir)
{
    Gds g;
    g.Begin().Structure("A").Box(1, 0, 0, 10, 10).EndStr();
    g.Structure("B").Box(2, 0, 0, 30, 5).Sref("A", 40, 0).EndStr();
    g.Structure("TOP").Box(1, -5, -5, 0, 0).Sref("B", 0, 100).Sref("A", 200, 0).EndStr().End();
    WriteWholeFile(dir.File("in.gds"), g.bytes);
    // The library Convert returns is only needed on disk, so it is deleted at once.
    Logged([&] { delete GDSIn::Convert(dir.File("in.gds"), dir.File("lib")); });
    return dir.File("lib");
}

// The edits whose save is interrupted: a new layer in TOP, a text in B, a
// new cell.
void EditAndSave(const std::string& path)
{
    auto lib = Reopen(path);
    Cell& top = *lib->cells[size_t(lib->CellId("TOP"))];
    PointList ring;
    ring.Insert(Rect{0, 0, 7, 7}, 0);
    // Layer 3 is not yet used in TOP, so this adds a new layer.
    Edit::AddRings(*lib, top, LayerKey(3, 0), ring);
    Edit::InsertText(*lib, *lib->cells[size_t(lib->CellId("B"))], LayerKey(2, 0), Point{1, 1}, "label");
    const int fresh = Edit::CreateCell(*lib, "NEW");
    ring.Insert(Rect{0, 0, 4, 4}, 0);
    Edit::AddRings(*lib, *lib->cells[size_t(fresh)], LayerKey(1, 0), ring);
    Edit::Save(*lib);
}

// Every cell's content (shapes and texts) as the library reads it now.
std::map<std::string, std::string> Contents(const std::string& path)
{
    std::map<std::string, std::string> out;
    auto lib = Reopen(path);
    for (const char* name : {"A", "B", "TOP", "NEW"}) {
        const int id = lib->CellId(name);
        // NEW exists only once a save got far enough to store it.
        if (id < 0) continue;
        std::string texts;
        Cell* cell = lib->cells[size_t(id)];
        // Texts are only present once the cell is loaded.
        lib->ReadCell(cell, false);
        for (const DNode* t = cell->texts.head; t; t = t->next)
            texts += lib->TextOf(static_cast<const Text*>(t->data)->index) + "\n";
        out[name] = Flat(*lib, name) + texts;
    }
    return out;
}

// Runs the work in a child process; its wait status.
template <class Work>
int InChild(Work work)
{
    // Flushes stdio buffers before forking, so that output buffered in the parent is not written
    // twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        FaultPoint::KillAt(0);  // the count starts with the child's work
        try {
            work();
        } catch (const Error&) {
            // _exit skips exit handlers and destructors in the child; exit status 3 marks an
            // Error, 4 any other exception and 0 success.
            _exit(3);
        } catch (...) {
            _exit(4);
        }
        _exit(0);
    }
    int status = 0;
    // The raw status is returned for the WIF macros to decode.
    waitpid(pid, &status, 0);
    return status;
}

std::string Copy(TempDir& dir, const std::string& from, const std::string& name)
{
    const std::string to = dir.File(name);
    // Removed first, so that each run starts from the original and not from a previous run's
    // leftovers.
    std::filesystem::remove_all(to);
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
    return to;
}

}  // namespace

TEST(CrashSafety, SaveKilledAtEveryWrite)
{
    TempDir dir;
    const std::string original = Fixture(dir);
    const auto before = Contents(original);

    // The complete save, and how many write points it passes.
    const std::string whole = Copy(dir, original, "whole");
    const std::string counted = dir.File("points");
    ASSERT_EQ(InChild([&] {
                  StdoutCapture quiet;
                  EditAndSave(whole);
                  // Records how many write points the complete save passed, for the sweep below.
                  WriteWholeFile(counted, std::to_string(FaultPoint::Reached()));
              }),
              0);
    const auto after = Contents(whole);
    ASSERT_EQ(after.count("NEW"), 1u);
    ASSERT_NE(after.at("TOP"), before.at("TOP"));
    const long points = std::stol(ReadWholeFile(counted));
    // More than three points, so the sweep covers several stages of the save.
    ASSERT_GT(points, 3);

    for (long k = 1; k <= points; ++k) {
        SCOPED_TRACE("killed at write point " + std::to_string(k));
        const std::string copy = Copy(dir, original, "killed");
        const int status = InChild([&] {
            StdoutCapture quiet;
            FaultPoint::KillAt(k);
            EditAndSave(copy);
        });
        // The child must die by SIGKILL, proving that write point k was reached.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        std::map<std::string, std::string> now;
        ASSERT_NO_THROW(now = Contents(copy)) << "the library opens";
        for (const char* name : kCells) {
            ASSERT_EQ(now.count(name), 1u) << name;
            // Each original cell must match either its state before the save or its state after
            // it, never a mix.
            EXPECT_TRUE(now.at(name) == before.at(name) || now.at(name) == after.at(name)) << name << "\n"
                                                                                           << now.at(name);
        }
        // If NEW was stored at all, it must be complete.
        if (now.count("NEW")) EXPECT_EQ(now.at("NEW"), after.at("NEW"));
    }
}

// A full disk (no file may grow beyond a few bytes): the save reports an
// Error and the library keeps its content.
TEST(CrashSafety, SaveOnAFullDisk)
{
    TempDir dir;
    const std::string original = Fixture(dir);
    const auto before = Contents(original);
    // Room for 0, 8 and 64 bytes per file.
    for (rlim_t room : {rlim_t(0), rlim_t(8), rlim_t(64)}) {
        SCOPED_TRACE(room);
        const std::string copy = Copy(dir, original, "full");
        const int status = InChild([&] {
            StdoutCapture quiet;
            // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing
            // the process.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = room;
            setrlimit(RLIMIT_FSIZE, &limit);
            EditAndSave(copy);
        });
        ASSERT_TRUE(WIFEXITED(status));
        // Exit status 3 means the save ended in a caught Error.
        EXPECT_EQ(WEXITSTATUS(status), 3) << "an Error, not success";
        std::map<std::string, std::string> now;
        ASSERT_NO_THROW(now = Contents(copy));
        for (const char* name : kCells) EXPECT_EQ(now.at(name), before.at(name)) << name;
    }
}

// A conversion killed midway leaves a directory that either opens complete
// or gives an Error; never a crash.
TEST(CrashSafety, ConversionKilledAtEveryWrite)
{
    TempDir dir;
    Fixture(dir);
    const auto complete = Contents(dir.File("lib"));
    const std::string counted = dir.File("points");
    ASSERT_EQ(InChild([&] {
                  StdoutCapture quiet;
                  delete GDSIn::Convert(dir.File("in.gds"), dir.File("counted"));
                  WriteWholeFile(counted, std::to_string(FaultPoint::Reached()));
              }),
              0);
    const long points = std::stol(ReadWholeFile(counted));
    for (long k = 1; k <= points; ++k) {
        SCOPED_TRACE("killed at write point " + std::to_string(k));
        std::filesystem::remove_all(dir.File("partial"));
        const int status = InChild([&] {
            StdoutCapture quiet;
            FaultPoint::KillAt(k);
            delete GDSIn::Convert(dir.File("in.gds"), dir.File("partial"));
        });
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        try {
            const auto now = Contents(dir.File("partial"));
            // A killed conversion may leave a directory that fails to open with an Error, which is
            // accepted; if it opens, it must be complete.
            EXPECT_EQ(now, complete) << "a library that opens is complete";
        } catch (const Error&) {
        }
    }
}

// Optimize DB killed at every write point: the library opens and its top
// cell's layout is what it was, whole or cut into tiles.
TEST(CrashSafety, OptimizeKilledAtEveryWrite)
{
    TempDir dir;
    Gds g;
    g.Begin().Structure("TOP");
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) g.Box(1 + (i + j) % 2, 150000 * i, 150000 * j, 150000 * i + 1000, 150000 * j + 500);
    g.EndStr().End();
    WriteWholeFile(dir.File("in.gds"), g.bytes);
    Logged([&] { delete GDSIn::Convert(dir.File("in.gds"), dir.File("lib")); });
    auto flat = [](const std::string& path) { return Covered(*Reopen(path), "TOP"); };
    const std::string before = flat(dir.File("lib"));

    const std::string whole = Copy(dir, dir.File("lib"), "whole");
    const std::string counted = dir.File("points");
    ASSERT_EQ(InChild([&] {
                  StdoutCapture quiet;
                  auto lib = Reopen(whole);
                  // Exit status 5 when Optimize returns 0, which fails the assertion below.
                  if (lib->Optimize() == 0) _exit(5);
                  WriteWholeFile(counted, std::to_string(FaultPoint::Reached()));
              }),
              0)
        << "the top cell is cut";
    ASSERT_EQ(flat(whole), before);
    // More than one cell shows that the top cell was cut.
    ASSERT_GT(Reopen(whole)->cells.size(), 1u);
    const long points = std::stol(ReadWholeFile(counted));
    ASSERT_GT(points, 3);

    for (long k = 1; k <= points; ++k) {
        SCOPED_TRACE("killed at write point " + std::to_string(k));
        const std::string copy = Copy(dir, dir.File("lib"), "killed");
        const int status = InChild([&] {
            StdoutCapture quiet;
            FaultPoint::KillAt(k);
            Reopen(copy)->Optimize();
        });
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        std::string now;
        ASSERT_NO_THROW(now = flat(copy)) << "the library opens";
        // Whether the kill came before or after the cut, the covered layout must stay the same.
        EXPECT_EQ(now, before);
    }
}
