#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "db/Library.h"
#include "support/TestSupport.h"

#ifdef TARVEX_BATCH

namespace {

ToolRun Batch(const std::string& arguments)
{
    return RunCommand(std::string(TARVEX_BATCH) + " " + arguments);
}

// TOP: a box on layer 1, a text, and two overlapping placements of C (a box
// and a text). Written to a library directory as conversion would.
void WriteLibrary(const std::string& path)
{
    Library lib(path);
    lib.name = "demo";
    lib.CreateCell("TOP");
    lib.CreateCell("C");
    lib.lastDataFile = 1;
    CPgonNode* node;
    Cell* top = lib.cells[0];
    Cell* c = lib.cells[1];
    top->AddPolygonPure(Rect{0, 0, 10, 10}, 256, node);
    c->AddPolygonPure(Rect{0, 0, 4, 4}, 256, node);
    for (Cell* cell : {top, c}) {
        DNode* t = new DNode;
        t->next = nullptr;
        t->data = new Text{1, 1, 256, lib.TextIndex(cell == top ? "TOP LABEL" : "pin")};
        cell->texts.PushBack(t);
    }
    Layer& refs = top->InstanceLayer();
    for (int x : {20, 22}) {
        auto* r = new SRef(1, Trans(x, 0));
        const Rect box = r->GetBbox(c->bbox);
        top->bbox.Enclose(box);
        const BoxData item{box.x0, box.y0, box.x1, box.y1, r};
        refs.tree.Insert(&item);
    }
    LayerDef def;
    def.key = 256;
    lib.layerDefs.insert(def);
    for (Cell* cell : lib.cells) cell->flags |= Cell::kModified;
    lib.RewriteCells();
    lib.CreateHCells();
    lib.TopologicalSort(0);
    lib.SetRoots();
    StdoutCapture quiet;
    lib.WriteInfo();
    lib.WriteNames();
    lib.WriteTexts();
}

// Runs the batch tool with the arguments as they are, without a shell.
int BatchArgs(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv{const_cast<char*>(TARVEX_BATCH)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int spawned = posix_spawn(&pid, TARVEX_BATCH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Names with blanks, quotes, semicolons, "$(...)", line breaks and UTF-8
// reach every sub-command as they are: each writes where it was told and
// nothing is run.
TEST(BatchTool, OddNamesGoThroughEveryCommand)
{
    TempDir dir;
    for (const std::string name : {"with space", "quote's \"both\"", "semi;colon", "dollar$(touch pwned)",
                                   "back`touch pwned`tick", "new\nline", "UTF-8 \xc2\xb5m \xe5\xb1\x82"}) {
        SCOPED_TRACE(name);
        const std::string base = dir.File(name);
        std::filesystem::create_directory(base + " lib");
        WriteLibrary(base + " lib");
        EXPECT_EQ(BatchArgs({"stats", base + " lib"}), 0);
        EXPECT_EQ(BatchArgs({"export", base + " lib", base + ".gds"}), 0);
        EXPECT_EQ(BatchArgs({"export", base + " lib", base + ".oas"}), 0);
        EXPECT_EQ(BatchArgs({"export", base + " lib", base + ".gds.gz"}), 0);
        EXPECT_EQ(ReadWholeFile(base + ".gds.gz").substr(0, 2), "\x1f\x8b") << "gzip, as the name says";
        EXPECT_EQ(BatchArgs({"convert", base + ".gds", base + " again"}), 0);
        EXPECT_EQ(BatchArgs({"extract", base + " again", base + " flat.poly", "--flatten"}), 0);
        EXPECT_EQ(BatchArgs({"optimize", base + " again"}), 0);
        for (const std::string made : {".gds", ".oas", " again/info", " flat.poly"})
            EXPECT_TRUE(std::filesystem::exists(base + made)) << made;
    }
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists(dir.File("pwned")));
    // Exports are written under temporary names and renamed: none is left.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_NE(entry.path().filename().string().rfind(".tarvex-", 0), 0u) << entry.path();
}

TEST(BatchTool, StatsAndDump)
{
    TempDir dir;
    WriteLibrary(dir.Path());
    const ToolRun stats = Batch("stats " + dir.Path());
    EXPECT_EQ(stats.status, 0);
    // The union of the box and the two overlapping 4 x 4 boxes: 100 + 6 x 4.
    EXPECT_NE(stats.out.find("cell TOP\n1/0 polygons 3 area 124 bbox 0 0 26 10\ntexts 3\n"), std::string::npos)
        << stats.out;
    const ToolRun one = Batch("stats " + dir.Path() + " C");
    EXPECT_NE(one.out.find("cell C\n1/0 polygons 1 area 16 bbox 0 0 4 4\ntexts 1\n"), std::string::npos) << one.out;

    const ToolRun dump = Batch("dump " + dir.Path());
    EXPECT_EQ(dump.status, 0);
    for (const char* line :
         {"library demo\n", "roots TOP\n", "layers 1/0\n", "  TOP level 0\n", "  C level 1\n",
          "cell 0 TOP bbox 0 0 26 10\n", "    shape 3 10 at (0,0)\n", "  text 1/0 (1,1) \"TOP LABEL\"\n",
          "  ref C (20,0) o0 m1\n", "  ref C (22,0) o0 m1\n", "cell 1 C bbox 0 0 4 4\n"})
        EXPECT_NE(dump.out.find(line), std::string::npos) << line << "\n" << dump.out;
}

TEST(BatchTool, ErrorsAndUsage)
{
    // Errors go to standard error with the whole path of the file.
    const ToolRun missing = Batch("dump /nonexistent/library");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "ERROR: LIBIN: Cannot open file /nonexistent/library/info\n");
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(Batch("").status, 2);
    EXPECT_EQ(Batch("frobnicate x").status, 2);
    EXPECT_EQ(Batch("dump a b").status, 2);
}

// The overall help names every sub-command; each has its own, which is
// what "help COMMAND" prints too; an unknown one is wrong usage.
TEST(BatchTool, Help)
{
    const ToolRun all = Batch("--help");
    EXPECT_EQ(all.status, 0);
    for (const char* command : {"convert", "dump", "stats", "export", "optimize", "render", "extract"}) {
        SCOPED_TRACE(command);
        EXPECT_NE(all.out.find("tarvex-batch " + std::string(command) + " "), std::string::npos);
        const ToolRun one = Batch(std::string(command) + " --help");
        EXPECT_EQ(one.status, 0);
        EXPECT_EQ(one.out.rfind("usage: tarvex-batch " + std::string(command) + " ", 0), 0u) << one.out;
        EXPECT_EQ(Batch("help " + std::string(command)).out, one.out);
    }
    EXPECT_EQ(Batch("-h").out, all.out);
    const ToolRun unknown = Batch("help frobnicate");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("no command \"frobnicate\""), std::string::npos);
}

#endif
