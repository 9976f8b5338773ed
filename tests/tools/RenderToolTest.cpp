// tarvex-batch render: the picture of a library directory without a display,
// the same as the drawing code gives in-process.
#ifdef TARVEX_RENDER
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <wx/image.h>

#include <string>

#include "canvas/Drawing.h"
#include "gds/GDSIn.h"
#include "gds/GdsBytes.h"
#include "support/LibraryTestSupport.h"
#include "support/TestSupport.h"

#ifdef TARVEX_BATCH

namespace {

// The batch tool without a display, as a server runs it.
ToolRun Render(const std::string& arguments)
{
    // env -u removes both display variables, so the child process finds no display.
    return RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(TARVEX_BATCH) + " render " + arguments);
}

std::string MakeLibrary(TempDir& dir)
{
    Gds g;
    // LEAF holds a 3000 x 2000 box on 1/0 and a triangle on 2/0.
    g.Begin("R").Structure("LEAF").Box(1, 0, 0, 3000, 2000).Boundary(2, 0, {0, 0, 1000, 0, 0, 1000, 0, 0}).EndStr();
    // TOP places LEAF as a 4 x 3 array and frames it with a box on 3/0.
    g.Structure("TOP").Aref("LEAF", 4, 3, {0, 0, 16000, 0, 0, 9000}).Box(3, -500, -500, 16500, 9500).EndStr().End();
    WriteWholeFile(dir.File("r.gds"), g.bytes);
    StdoutCapture quiet;
    // Only the directory on disk is needed, so the library Convert returns is deleted at once; the
    // capture keeps the conversion log off the test output.
    delete GDSIn::Convert(dir.File("r.gds"), dir.File("lib"));
    return dir.File("lib");
}

bool SamePixels(const wxImage& a, const wxImage& b)
{
    // Compares three RGB bytes per pixel over width * height pixels; alpha is not compared. The
    // sizes are checked first, so std::equal never reads past b's data.
    return a.GetSize() == b.GetSize() &&
           std::equal(a.GetData(), a.GetData() + 3 * a.GetWidth() * a.GetHeight(), b.GetData());
}

}  // namespace

TEST(RenderTool, PicturesAsTheDrawingCodeDrawsThem)
{
    TempDir dir;
    const std::string lib = MakeLibrary(dir);
    // The PNG handler is registered only if it is missing, so wxImage can load the written file.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    // Each case pairs command-line options with the RenderRequest they should amount to. The empty
    // case uses every default, and --area sets zoomed.
    const struct {
        const char* options;
        RenderRequest request;
    } cases[] = {
        {"--size 120x80", {.cell = "", .width = 120, .height = 80}},
        {"", {}},
        {"--cell LEAF --size 50x40 --depth 0", {.cell = "LEAF", .width = 50, .height = 40, .depth = 0}},
        {"--size 90x90 --area 0 0 4 3 --cell-size 0",
         {.cell = "", .width = 90, .height = 90, .zoomed = true, .area = {0, 0, 4, 3}, .cellSize = 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string png = dir.File("out.png");
        const ToolRun run = Render(lib + " " + c.options + " --out " + png);
        ASSERT_EQ(run.status, 0) << run.out;
        wxImage written(wxString(png), wxBITMAP_TYPE_PNG);
        ASSERT_TRUE(written.IsOk());
        EXPECT_EQ(written.GetSize(), wxSize(c.request.width, c.request.height));
        // The library is reopened from the same directory the tool read, so both pictures are
        // drawn from the same data.
        auto library = Reopen(lib);
        wxImage expected;
        {
            StdoutCapture quiet;
            expected = RenderView(*library, c.request);
        }
        EXPECT_TRUE(SamePixels(written, expected));
        // A single-colour picture would also match a render that drew nothing.
        EXPECT_GT(written.CountColours(), 1u) << "not a blank picture";
    }
    // Zoomed into one element, the picture is not the whole view's.
    auto library = Reopen(lib);
    StdoutCapture quiet;
    RenderRequest whole{.cell = "", .width = 90, .height = 90};
    RenderRequest zoomed{.cell = "", .width = 90, .height = 90, .zoomed = true, .area = {0, 0, 4, 3}};
    // Without this check, a tool that ignored --area would still pass the comparisons above.
    EXPECT_FALSE(SamePixels(RenderView(*library, whole), RenderView(*library, zoomed)));
}

// The look without a display: a configuration file sets a layer's fill and
// colour as Load Config would, --hide takes layers away. TOP's frame on
// layer 3 spans (-500, -500)-(16500, 9500) nm; (3500, 2500) nm lies in it
// between the LEAF elements.
// Every level drawn under a small memory budget: the same picture as with
// no limit, the release logged, and the process's peak under the budget
// plus what the toolkit, the node pools and the picture take (about 90 MB
// here, with or without the budget: the pools, not the cells, set this
// fixture's peak).
TEST(RenderTool, MemoryBudgetKeepsThePicture)
{
    TempDir dir;
    Gds g;
    g.Begin("M");
    // There are enough cells and boxes that the tool must log that it reached the 8 MB budget,
    // which the test checks below.
    constexpr int kCells = 240, kBoxes = 3000;
    for (int c = 0; c < kCells; ++c) {
        g.Structure(("C" + std::to_string(c)).c_str());
        for (int b = 0; b < kBoxes; ++b)
            g.Box(1 + b % 3, (b * 37) % 8000, (b * 13) % 8000, (b * 37) % 8000 + 3 + b % 11,
                  (b * 13) % 8000 + 4 + c % 7);
        g.EndStr();
    }
    g.Structure("TOP");
    // The cells lie on a grid 16 wide with a pitch of 9000: C17 is placed at (9000, 9000).
    for (int c = 0; c < kCells; ++c) g.Sref(("C" + std::to_string(c)).c_str(), (c % 16) * 9000, (c / 16) * 9000);
    g.EndStr().End();
    WriteWholeFile(dir.File("m.gds"), g.bytes);
    {
        StdoutCapture quiet;
        delete GDSIn::Convert(dir.File("m.gds"), dir.File("lib"));
    }
    // RUSAGE_CHILDREN gives the largest peak resident size among waited-for children, in
    // kilobytes. It is therefore read right after the budget run and before the unlimited one.
    auto peakKb = [] {
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        return long(usage.ru_maxrss);
    };
    // With --cell-size 0, every cell's contents are drawn, so every level must be loaded.
    const std::string options = " --cell-size 0 --size 400x300 --out ";
    const ToolRun budget = Render(dir.File("lib") + " --memory-mb 8" + options + dir.File("budget.png"));
    ASSERT_EQ(budget.status, 0) << budget.out;
    const long budgetKb = peakKb();
    EXPECT_NE(budget.out.find("Memory budget of 8 MB reached"), std::string::npos) << budget.out;
    const ToolRun unlimited = Render(dir.File("lib") + " --memory-mb 100000" + options + dir.File("all.png"));
    ASSERT_EQ(unlimited.status, 0) << unlimited.out;
    EXPECT_EQ(unlimited.out.find("Memory budget"), std::string::npos);
    // Byte-identical PNG files show that releasing cells under the budget changed nothing that was
    // drawn.
    EXPECT_EQ(ReadWholeFile(dir.File("budget.png")), ReadWholeFile(dir.File("all.png")));
    // The limit is (8 + 100) * 1024 = 110592 KB.
    EXPECT_LT(budgetKb, (8 + 100) * 1024) << "budget 8 MB + 100 MB for the toolkit, the pools and the picture";
}

TEST(RenderTool, ConfigurationAndHiddenLayers)
{
    TempDir dir;
    const std::string lib = MakeLibrary(dir);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    // solid.cfg gives 3/0 the look the solid case expects, and hidden.cfg makes 3/0 invisible.
    WriteWholeFile(dir.File("solid.cfg"), "Layer 3 0 1 0 255 0 0\n");
    WriteWholeFile(dir.File("hidden.cfg"), "Layer 3 0 0\n");
    // Probed pixels are compared exactly against these two colours.
    const wxColour red(255, 0, 8), background(200, 200, 200);
    const struct {
        std::string options;
        int solidRed;  // 1: every probed pixel red; 0: none is; -1: some, not all (a pattern)
    } cases[] = {
        {"", -1},
        {"--config " + dir.File("solid.cfg"), 1},
        {"--config " + dir.File("solid.cfg") + " --hide 3/0", 0},
        {"--config " + dir.File("hidden.cfg"), 0},
        {"--hide 1/0,3/0,2/0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string png = dir.File("look.png");
        // The area from 3.25 to 3.75 um by 2.25 to 2.75 um surrounds (3500, 2500) nm, so only the
        // frame on 3/0 can show in the probed pixels.
        const ToolRun run = Render(lib + " --size 170x100 --area 3.25 2.25 3.75 2.75 " + c.options + " --out " + png);
        ASSERT_EQ(run.status, 0) << run.err;
        wxImage picture(wxString(png), wxBITMAP_TYPE_PNG);
        ASSERT_TRUE(picture.IsOk());
        int red_ = 0, back = 0, probed = 0;
        // Every third pixel is probed over x 60 to 108 and y 30 to 69: 17 * 14 = 238 pixels.
        for (int y = 30; y < 70; y += 3)
            for (int x = 60; x < 110; x += 3) {
                const wxColour p(picture.GetRed(x, y), picture.GetGreen(x, y), picture.GetBlue(x, y));
                red_ += p == red;
                back += p == background;
                ++probed;
            }
        if (c.solidRed == 1) EXPECT_EQ(red_, probed);
        if (c.solidRed == 0) {
            EXPECT_EQ(red_, 0);
            EXPECT_EQ(back, probed) << "nothing else lies there";
        }
        // A pattern fill leaves some background showing between its marks.
        if (c.solidRed == -1) EXPECT_TRUE(back > 0 && back < probed) << back << " of " << probed;
    }
}

TEST(RenderTool, ExitCodes)
{
    TempDir dir;
    const std::string lib = MakeLibrary(dir);
    // Each case gives the arguments, the expected status, and text that standard error must
    // contain; the empty text matches anything.
    const struct {
        std::string arguments;
        int status;
        const char* output;
    } cases[] = {
        {dir.File("missing") + " --out " + dir.File("a.png"), 1, "ERROR: LIBIN: "},
        {lib + " --cell NOPE --out " + dir.File("a.png"), 1, "ERROR: DB: Cell NOPE not found\n"},
        {lib + " --out " + dir.File("no/such/dir/a.png"), 1, "ERROR: RENDER: Cannot write file "},
        {lib, 2, ""},
        {lib + " --size 0x10 --out " + dir.File("a.png"), 2, ""},
        {lib + " --size 10 --out " + dir.File("a.png"), 2, ""},
        {lib + " --area 1 2 3 --out " + dir.File("a.png"), 2, ""},
        {lib + " --depth -1 --out " + dir.File("a.png"), 2, ""},
        {lib + " --colour red --out " + dir.File("a.png"), 2, ""},
        {lib + " --config " + dir.File("none.cfg") + " --out " + dir.File("a.png"), 1,
         "ERROR: RENDER: Cannot read file "},
        {lib + " --hide 3 --out " + dir.File("a.png"), 2, ""},
    };
    // Among the cases: --size 10 has no x; --area 1 2 3 takes --out as its fourth number; --hide 3
    // has no datatype. Each of these is wrong usage.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ToolRun run = Render(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_NE(run.err.find(c.output), std::string::npos) << run.err;
    }
}

#endif
#endif
