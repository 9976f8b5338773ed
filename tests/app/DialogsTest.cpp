// The parameter dialogs under Xvfb: every field's validation with the values
// stored and the message shown under "Wrong Input".
#include <gtest/gtest.h>
#include <wx/wx.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "app/MyFrame.h"
#include "app/Tarvex.h"
#include "canvas/MyCanvas.h"
#include "commands/CommandIds.h"
#include "commands/Config.h"
#include "gds/GdsBytes.h"
#include "window/Dialogs.h"
#include "window/MyChild.h"

using namespace tarvex;

namespace {

// SetUp calls EnsureStarted before every test so g_frame exists. TearDown calls CloseAllChildren
// so windows one test opens do not carry into the next.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override { EnsureStarted(); }
    void TearDown() override { CloseAllChildren(); }
};

// Runs a reading of dialog fields; the message it shows (empty for none)
// and its result.
struct Reading {
    // What getValues returned. It is checked in every case, failed readings included.
    bool result;
    // Text of the "Wrong Input" box raised during the reading. It stays empty when no box
    // appeared.
    std::string message;
};

// While getValues runs, the AutoAnswer hook lives in this scope and receives each modal box. The
// lambda checks the caption, keeps the text and dismisses the box with OK. A second box during one
// reading fails the check on the next line, because the message is already set by then.
Reading Read(const std::function<bool()>& getValues)
{
    // The message starts empty. That lets the first box pass the at-most-one check, and a reading
    // that shows nothing still compares equal to "".
    Reading reading{false, ""};
    AutoAnswer hook;
    hook.answer = [&](wxDialog* d) {
        EXPECT_EQ(Caption(d), "Wrong Input");
        EXPECT_TRUE(reading.message.empty()) << "one message at most";
        reading.message = Message(d);
        // Answering OK closes the box so that GetValues can go on and return its result.
        return int(wxID_OK);
    };
    reading.result = getValues();
    return reading;
}

}  // namespace

// The instance dialog: lengths truncated toward zero into database units and
// kept within 32 bits, orientation from rotation and flip, magnification a
// finite number above zero, array counts 1-32767.
TEST_F(Dialogs, Instance)
{
    // The defaults are used by every case that does not override them. At 2 nanometres per unit,
    // "7" gives 3.5, which truncates to 3. "-7" gives -3.5, which truncates toward zero to -3
    // rather than -4.
    struct Form {
        const char *locX = "7", *locY = "-7", *scale = "1.0", *columns = "", *rows = "", *spaceX = "", *spaceY = "";
        int rotate = 0;
        bool flip = false, array = false;
    };
    // A failed reading keeps what it stored before the failing field, so the expected fields show
    // how far it got. "x not a number" leaves x and y at 0, while "y beyond 32 bits" already has x
    // 3. "4294967294" halves to 2147483647, the largest 32-bit int, and is accepted. "4294967296"
    // would halve to 2147483648 and is rejected. Flip cases expect orient (rotate + 2) % 4 + 4:
    // rotation 1 gives 7 and rotation 2 gives 4. Array steps halve with truncation, so 100 becomes
    // 50 and -5 becomes -2. Rows reach 32767, and 32768 is refused.
    const struct {
        const char* what;
        Form form;
        bool result;
        const char* message;
        int x, y, orient;
        float mag;
        int columns, rows, xStep, yStep;
    } cases[] = {
        {"truncated toward zero", {}, true, "", 3, -3, 0, 1.0f, 0, 0, 0, 0},
        {"90 with flip", {.rotate = 1, .flip = true}, true, "", 3, -3, 7, 1.0f, 0, 0, 0, 0},
        {"180 with flip", {.rotate = 2, .flip = true}, true, "", 3, -3, 4, 1.0f, 0, 0, 0, 0},
        {"scale 2", {.scale = "2"}, true, "", 3, -3, 0, 2.0f, 0, 0, 0, 0},
        {"scale not a number", {.scale = "big"}, false, "Input must be double", 3, -3, 0, 1.0f, 0, 0, 0, 0},
        {"scale 0", {.scale = "0"}, false, "Input must be double", 3, -3, 0, 1.0f, 0, 0, 0, 0},
        {"scale negative", {.scale = "-1"}, false, "Input must be double", 3, -3, 0, 1.0f, 0, 0, 0, 0},
        {"scale nan", {.scale = "nan"}, false, "Input must be double", 3, -3, 0, 1.0f, 0, 0, 0, 0},
        {"scale beyond float", {.scale = "1e60"}, false, "Input must be double", 3, -3, 0, 1.0f, 0, 0, 0, 0},
        {"x not a number", {.locX = "7nm"}, false, "Input must be integer", 0, 0, 0, 1.0f, 0, 0, 0, 0},
        {"x empty", {.locX = ""}, false, "Input must be integer", 0, 0, 0, 1.0f, 0, 0, 0, 0},
        {"y beyond 32 bits", {.locY = "4294967296"}, false, "Input must be integer", 3, 0, 0, 1.0f, 0, 0, 0, 0},
        {"x at the 32-bit limit", {.locX = "4294967294"}, true, "", 2147483647, -3, 0, 1.0f, 0, 0, 0, 0},
        {"array",
         {.columns = "3", .rows = "32767", .spaceX = "100", .spaceY = "-5", .array = true},
         true,
         "",
         3,
         -3,
         0,
         1.0f,
         3,
         32767,
         50,
         -2},
        {"column 0 keeps what was taken",
         {.scale = "2", .columns = "0", .rows = "1", .spaceX = "1", .spaceY = "1", .rotate = 3, .array = true},
         false,
         "Input must be positive integer",
         3,
         -3,
         3,
         2.0f,
         0,
         0,
         0,
         0},
        {"column beyond 16 bits",
         {.columns = "32768", .rows = "1", .spaceX = "1", .spaceY = "1", .array = true},
         false,
         "Input must be positive integer",
         3,
         -3,
         0,
         1.0f,
         0,
         0,
         0,
         0},
        {"row negative",
         {.columns = "2", .rows = "-1", .array = true},
         false,
         "Input must be positive integer",
         3,
         -3,
         0,
         1.0f,
         2,
         0,
         0,
         0},
        {"step beyond 32 bits",
         {.columns = "2", .rows = "2", .spaceX = "9999999999", .spaceY = "1", .array = true},
         false,
         "Input must be integer",
         3,
         -3,
         0,
         1.0f,
         2,
         2,
         0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh dialog so no stored placement leaks between cases.
        // nanometresPerUnit 2.0 is what halves every length on the way in.
        InstanceDialog dialog(g_frame, -1, "Insert Instance TOP", wxSize(400, 270), wxDefaultPosition);
        dialog.nanometresPerUnit = 2.0;
        dialog.locX->SetValue(c.form.locX);
        dialog.locY->SetValue(c.form.locY);
        dialog.scale->SetValue(c.form.scale);
        dialog.columns->SetValue(c.form.columns);
        dialog.rows->SetValue(c.form.rows);
        dialog.spaceX->SetValue(c.form.spaceX);
        dialog.spaceY->SetValue(c.form.spaceY);
        dialog.rotate->SetSelection(c.form.rotate);
        dialog.flipX->SetValue(c.form.flip);
        // Selection 1 asks for an array and 0 for a single instance. IsArray() is expected to
        // follow this even when the reading fails.
        dialog.instanceType->SetSelection(c.form.array ? 1 : 0);
        // GetValues runs inside Read so that any "Wrong Input" box is answered and recorded, not
        // left blocking.
        const Reading reading = Read([&] { return dialog.GetValues(); });
        EXPECT_EQ(reading.result, c.result);
        EXPECT_EQ(reading.message, c.message);
        // The placement is checked whatever the result, which pins down exactly which fields a
        // failing reading has already written.
        const ARef& p = dialog.placement;
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
        EXPECT_EQ(int(p.orient), c.orient);
        EXPECT_EQ(p.mag, c.mag);
        EXPECT_EQ(p.IsArray(), c.form.array);
        EXPECT_EQ(p.columns, c.columns);
        EXPECT_EQ(p.rows, c.rows);
        EXPECT_EQ(p.xStep, c.xStep);
        EXPECT_EQ(p.yStep, c.yStep);
    }
}

// SetValues shows the placement: lengths rounded back to nanometres, the
// rotation and flip of its orientation, the array fields for arrays only.
TEST_F(Dialogs, InstanceShown)
{
    // Orient codes 0-3 show as rotations 0-3 without flip. Codes 4-7 show flipped with rotation
    // (orient + 2) % 4, for example 4 shows as rotation 2 and 6 as rotation 0. This is the inverse
    // of the mapping the Instance test reads.
    const struct {
        int orient;
        int rotate;
        bool flip;
    } orientations[] = {{0, 0, false}, {1, 1, false}, {2, 2, false}, {3, 3, false},
                        {4, 2, true},  {5, 3, true},  {6, 0, true},  {7, 1, true}};
    for (const auto& o : orientations) {
        SCOPED_TRACE(o.orient);
        InstanceDialog dialog(g_frame, -1, "Modify Instance", wxSize(400, 270), wxDefaultPosition);
        dialog.nanometresPerUnit = 2.0;
        // At 2 nanometres per unit, x 3 shows as "6" and y -3 as "-6". The step 20 checked below
        // shows as "40". The child id 5 is not shown in any field.
        dialog.placement = ARef(5, Trans(3, -3, 1.5f, uint8_t(o.orient)), 4, 2, 10, 20);
        dialog.SetValues();
        EXPECT_EQ(dialog.rotate->GetSelection(), o.rotate);
        EXPECT_EQ(dialog.flipX->GetValue(), o.flip);
        EXPECT_EQ(dialog.locX->GetValue(), "6");
        EXPECT_EQ(dialog.locY->GetValue(), "-6");
        // The scale is printed with six decimals, so 1.5f appears as "1.500000".
        EXPECT_EQ(dialog.scale->GetValue(), "1.500000");
        EXPECT_EQ(dialog.instanceType->GetSelection(), 1);
        EXPECT_EQ(dialog.columns->GetValue(), "4");
        EXPECT_EQ(dialog.spaceY->GetValue(), "40");
        // Read back unchanged.
        EXPECT_TRUE(Read([&] { return dialog.GetValues(); }).result);
        EXPECT_EQ(int(dialog.placement.orient), o.orient);
        EXPECT_EQ(dialog.placement.x, 3);
        EXPECT_EQ(dialog.placement.ChildId(), 5);
    }
    // A placement left at its defaults apart from x shows as a single instance with an empty
    // column field. Its scale shows as 1.
    InstanceDialog single(g_frame, -1, "Instance of LEAF", wxSize(400, 270), wxDefaultPosition);
    single.placement.x = 1;
    single.SetValues();
    EXPECT_EQ(single.instanceType->GetSelection(), 0);
    EXPECT_EQ(single.columns->GetValue(), "");
    EXPECT_EQ(single.scale->GetValue(), "1.000000");
}

// Path, circle and text dialogs: each field's message and stored value.
TEST_F(Dialogs, PathCircleText)
{
    // The width field is read into halfWidth with truncation toward zero: "7" stores 3 and "-7"
    // stores -3, so negative widths are accepted. On any failure halfWidth keeps 9 and pathType
    // keeps 1, so nothing is stored.
    const struct {
        const char* width;
        bool result;
        const char* message;
        int halfWidth;
    } paths[] = {
        {"7", true, "", 3},
        {"-7", true, "", -3},
        {"", false, "Half width must be integer", 9},
        {"w", false, "Half width must be integer", 9},
        {"99999999999", false, "Half width must be integer", 9},
    };
    for (const auto& c : paths) {
        SCOPED_TRACE(c.width);
        PathDialog dialog(g_frame, -1, "Create Path", wxSize(250, 200), wxDefaultPosition);
        dialog.nanometresPerUnit = 2.0;
        // halfWidth 9 is shown as "18" while reading "7" stores 3, so shown and stored values
        // differ by a factor of two. Type 1 is selected to start with, so a stored 0 shows the
        // read took effect.
        dialog.halfWidth = 9;
        dialog.pathType = 1;
        dialog.SetValues();
        EXPECT_EQ(dialog.width->GetValue(), "18");
        EXPECT_EQ(dialog.type->GetSelection(), 1);
        // The type is switched to 0 before reading. pathType is expected to become 0 only when the
        // width is accepted, so the type is stored after the width check.
        dialog.type->SetSelection(0);
        dialog.width->SetValue(c.width);
        const Reading reading = Read([&] { return dialog.GetValues(); });
        EXPECT_EQ(reading.result, c.result);
        EXPECT_EQ(reading.message, c.message);
        EXPECT_EQ(dialog.halfWidth, c.halfWidth);
        EXPECT_EQ(dialog.pathType, c.result ? 0 : 1);
    }

    // The point count is required, and radius, start and end may be empty, which stores 0. Radius
    // "10" stores innerRadius 5. A bad radius leaves the point count 0 too, so count and radius
    // are stored together. A bad start keeps 16 and 5, and a bad end keeps the start as well.
    // "1e3" is refused, so exponent notation is not taken.
    const struct {
        const char *points, *radius, *start, *end;
        bool result;
        const char* message;
        int nPoints, innerRadius, startIndex, endIndex;
    } circles[] = {
        {"32", "", "", "", true, "", 32, 0, 0, 0},
        {"", "", "", "", false, "No of points must be integer", 0, 0, 0, 0},
        {"16", "10", "2", "9", true, "", 16, 5, 2, 9},
        {"16", "r", "2", "9", false, "Radius must be integer", 0, 0, 0, 0},
        {"16", "10", "x", "9", false, "Start index must be integer", 16, 5, 0, 0},
        {"16", "10", "2", "y", false, "End index must be integer", 16, 5, 2, 0},
        {"1e3", "", "", "", false, "No of points must be integer", 0, 0, 0, 0},
        {"16", "8589934592", "", "", false, "Radius must be integer", 0, 0, 0, 0},
    };
    for (const auto& c : circles) {
        SCOPED_TRACE(std::string(c.points) + "/" + c.radius + "/" + c.start + "/" + c.end);
        CircleDialog dialog(g_frame, -1, "Create Circle/Arc/Ring/ArcRing", wxDefaultPosition, wxSize(400, 170));
        dialog.nanometresPerUnit = 2.0;
        dialog.pointsText->SetValue(c.points);
        dialog.radiusText->SetValue(c.radius);
        dialog.startText->SetValue(c.start);
        dialog.endText->SetValue(c.end);
        const Reading reading = Read([&] { return dialog.GetValues(); });
        EXPECT_EQ(reading.result, c.result);
        EXPECT_EQ(reading.message, c.message);
        EXPECT_EQ(dialog.points, c.nPoints);
        EXPECT_EQ(dialog.innerRadius, c.innerRadius);
        EXPECT_EQ(dialog.startIndex, c.startIndex);
        EXPECT_EQ(dialog.endIndex, c.endIndex);
    }

    // An empty text fails without any box, so its message is "". Coordinates halve, so "10"
    // becomes 5. "1.5" is refused as not an integer. The text itself is expected to be stored even
    // when x or y fails, so it is taken first.
    const struct {
        const char *text, *x, *y;
        bool result;
        const char* message;
        int tx, ty;
    } texts[] = {
        {"VDD", "10", "-10", true, "", 5, -5},
        {"", "10", "-10", false, "", 0, 0},
        {"VDD", "", "1", false, "Input must be integer", 0, 0},
        {"VDD", "1", "1.5", false, "Input must be integer", 0, 0},
    };
    for (const auto& c : texts) {
        SCOPED_TRACE(c.text);
        TextDialog dialog(g_frame, -1, "Create Text", wxDefaultPosition, wxSize(400, 200));
        dialog.nanometresPerUnit = 2.0;
        dialog.textText->SetValue(c.text);
        dialog.locX->SetValue(c.x);
        dialog.locY->SetValue(c.y);
        const Reading reading = Read([&] { return dialog.GetValues(); });
        EXPECT_EQ(reading.result, c.result);
        EXPECT_EQ(reading.message, c.message);
        EXPECT_EQ(dialog.x, c.tx);
        // y is compared only on success, because a failed reading does not pin it down.
        if (c.result) {
            EXPECT_EQ(dialog.y, c.ty);
        }
        EXPECT_EQ(dialog.text, c.text);
    }
}

// The grid dialog runs from Angle/Grid: the angle type is taken, the grid
// only when it is an integer above zero.
TEST_F(Dialogs, Grid)
{
    // Opening a one-box library gives a child window whose canvas carries the angle type and
    // snapping grid that the dialog edits.
    Gds g;
    g.Begin().Structure("TOP").Box(1, 0, 0, 100, 100).EndStr().End();
    ASSERT_NE(OpenConverted("grid", g.bytes), nullptr);
    MyCanvas* canvas = Children()[0]->canvas;
    // The cases run in sequence on one canvas, and each expects the dialog to open with the values
    // the previous case left. A rejected grid still takes its angle but keeps snapping 10. The
    // last case sets 7.
    const struct {
        const char* grid;
        int angle;
        const char* message;
        int snapping;
    } cases[] = {
        {"10", 3, "", 10},
        {"0", 1, "Input must be positive integer", 10},
        {"-4", 0, "Input must be positive integer", 10},
        {"g", 2, "Input must be positive integer", 10},
        {"7", 0, "", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.grid);
        Script script;
        const int before = canvas->snappingGrid, angleBefore = canvas->angleType;
        // The script answers the "Set Angle/Grid" box by checking that it shows the canvas's
        // current values, then typing the case's values. The dynamic_cast guard returns Cancel
        // rather than dereferencing a null dialog.
        script.Act("Set Angle/Grid", "", [&](wxDialog* d) {
            auto* dialog = dynamic_cast<GridDialog*>(d);
            EXPECT_NE(dialog, nullptr);
            if (!dialog) return int(wxID_CANCEL);
            EXPECT_EQ(dialog->angleType->GetSelection(), angleBefore);
            EXPECT_EQ(dialog->grid->GetValue(), wxString::Format("%d", before));
            dialog->angleType->SetSelection(c.angle);
            dialog->grid->SetValue(c.grid);
            return int(wxID_OK);
        });
        // A "Wrong Input" answer is queued only for cases that expect a message, so an unexpected
        // box is not answered here.
        if (*c.message) script.Answer("Wrong Input", c.message, wxID_OK);
        Command(ID_AngleGrid);
        EXPECT_EQ(canvas->angleType, c.angle);
        EXPECT_EQ(canvas->snappingGrid, c.snapping);
    }
    {
        Script script;
        script.Answer("Set Angle/Grid", "", wxID_CANCEL);
        Command(ID_AngleGrid);
    }
    EXPECT_EQ(canvas->snappingGrid, 7);
}

// The extract dialog: Browse adds the extension of the output type; after
// Ok the file gets its extension and directory.
TEST_F(Dialogs, Extract)
{
    Gds g;
    g.Begin().Structure("TOP").Box(1, 0, 0, 100, 100).EndStr().End();
    ASSERT_NE(OpenConverted("extract", g.bytes), nullptr);
    MyChild* child = Children()[0];
    TempDir out;
    // Output type 0 writes OASIS, 1 writes GDS and 2 flattens to ".poly", as the logged lines
    // show. Browsing "out" as type 2 gives "out.poly", and "chip.gds.gz" is kept as given. A typed
    // "plain" only gets ".gds" after Ok, and "new/dir" becomes "new/dir.oas" with its directory
    // "new" created. `starts` is compared with the written file's leading bytes.
    const struct {
        int type;
        const char* browsed;  // empty: typed instead
        const char* typed;
        const char* field;   // the file name field after Browse
        const char* file;    // the file extracted to
        const char* logged;  // the log's start line of the operation
        std::string starts;  // the file's first bytes
    } cases[] = {
        {2, "out", "", "out.poly", "out.poly", "Extracting by flattening to ", "4\n"},
        {1, "chip.gds.gz", "", "chip.gds.gz", "chip.gds.gz", "Writing GDS ", "\x1f\x8b"},
        {0, "", "new/dir", "new/dir", "new/dir.oas", "Writing OASIS ", "%SEMI-OASIS"},
        {1, "", "plain", "plain", "plain.gds", "Writing GDS ", std::string("\x00\x06\x00\x02", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        Script script;
        // When the case browses, Paths supplies that file as the answer to the file question and
        // records each question asked. When it types, Paths is empty.
        std::unique_ptr<Paths> paths(*c.browsed ? new Paths{out.File(c.browsed)} : new Paths{});
        std::string field;
        script.Act("Extract Library", "", [&](wxDialog* d) {
            auto* dialog = dynamic_cast<ExtractDialog*>(d);
            EXPECT_NE(dialog, nullptr);
            if (!dialog) return int(wxID_CANCEL);
            EXPECT_EQ(dialog->outputType->GetSelection(), 0);
            dialog->outputType->SetSelection(c.type);
            if (*c.browsed) {
                // The Browse button is pressed by sending a button event with ID_Browse straight
                // to the dialog.
                wxCommandEvent browse(wxEVT_BUTTON, ID_Browse);
                dialog->ProcessWindowEvent(browse);
            } else {
                dialog->fileName->SetValue(out.File(c.typed));
            }
            // The field is captured before returning OK. That shows the name as Browse left it,
            // before Ok adds any extension.
            field = dialog->fileName->GetValue().ToStdString();
            return int(wxID_OK);
        });
        // The script answers this dialog while it is being constructed. By the time construction
        // returns, the test expects the file written, the start line logged and the status back at
        // "Ready".
        ExtractDialog dialog(child, -1, "Extract Library", wxDefaultPosition, wxSize(380, 250));
        EXPECT_EQ(field, out.File(c.field));
        EXPECT_EQ(dialog.file.GetFullPath(), out.File(c.file));
        // Written as the dispatch chose: the whole library unless flattened.
        EXPECT_EQ(ReadWholeFile(out.File(c.file)).compare(0, c.starts.size(), c.starts), 0);
        EXPECT_NE(LogText().find(std::string(c.logged) + out.File(c.file) + "\n"), std::string::npos);
        EXPECT_EQ(Status(), "Ready");
        if (*c.browsed) {
            ASSERT_EQ(paths->asked.size(), 1u);
            EXPECT_EQ(paths->asked[0].message, "Save to file");
            EXPECT_EQ(paths->asked[0].kind, PathQuestion::SaveFile);
        }
    }
    EXPECT_TRUE(std::filesystem::is_directory(out.File("new")));
    {
        Script script;
        // Ok with an empty name leaves `file` not OK, so nothing is extracted.
        script.Answer("Extract Library", "", wxID_OK);  // no name: nothing
        ExtractDialog dialog(child, -1, "Extract Library", wxDefaultPosition, wxSize(380, 250));
        EXPECT_FALSE(dialog.file.IsOk());
    }
}

// The input type dialog as the main frame shows it; the fill-style codes.
TEST_F(Dialogs, InputTypeAndStyleCodes)
{
    // The input type dialog must offer two types, with OASIS second and the first preselected, and
    // its OK button must read "Ok".
    ReadFileDialog dialog(g_frame, -1, "Select Input Type", wxDefaultPosition, wxSize(250, 170));
    EXPECT_EQ(dialog.inputType->GetCount(), 2u);
    EXPECT_EQ(dialog.inputType->GetString(1), "OASIS");
    EXPECT_EQ(dialog.inputType->GetSelection(), 0);
    EXPECT_EQ(dialog.FindWindow(wxID_OK)->GetLabel(), "Ok");

    // Codes 0-8 are the toolkit's brushes, the patterns follow; every code
    // has a picture of its own: solid all black, "none" a frame, the others
    // black lines or dots on white.
    const int classic[] = {0,
                           wxBRUSHSTYLE_TRANSPARENT,
                           wxBRUSHSTYLE_BDIAGONAL_HATCH,
                           wxBRUSHSTYLE_CROSSDIAG_HATCH,
                           wxBRUSHSTYLE_FDIAGONAL_HATCH,
                           wxBRUSHSTYLE_CROSS_HATCH,
                           wxBRUSHSTYLE_HORIZONTAL_HATCH,
                           wxBRUSHSTYLE_VERTICAL_HATCH,
                           wxBRUSHSTYLE_STIPPLE};
    // The raw RGB bytes of each picture go into a set. A failed insert means two codes share a
    // picture.
    std::set<std::vector<unsigned char>> pictures;
    // Every code must map to a brush style and back to itself, so no two codes share a style
    // value.
    for (int code = 0; code < Config::kStyleCodes; ++code) {
        // Code 0 maps to style value 0, and wxBRUSHSTYLE_SOLID also maps back to code 0.
        if (code < 9) EXPECT_EQ(Config::BrushStyleOfCode(code), classic[code]) << code;
        EXPECT_EQ(Config::CodeOfBrushStyle(Config::BrushStyleOfCode(code)), code);
        const wxImage picture = StyleImage(code).ConvertToImage();
        ASSERT_EQ(picture.GetSize(), wxSize(48, 48));
        int black = 0;
        // A pixel counts as black when its red channel is below 128.
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x) black += picture.GetRed(x, y) < 128;
        // Code 0 must be entirely black. Code 1 must be dark at the left edge and light at the
        // centre, which is a frame. All other codes must have some black but less than three
        // quarters of the pixels.
        if (code == 0)
            EXPECT_EQ(black, 48 * 48);
        else if (code == 1)
            EXPECT_TRUE(picture.GetRed(0, 24) < 128 && picture.GetRed(24, 24) > 128);
        else
            EXPECT_TRUE(black > 0 && black < 48 * 48 * 3 / 4) << code;
        EXPECT_TRUE(
            pictures.insert(std::vector<unsigned char>(picture.GetData(), picture.GetData() + 48 * 48 * 3)).second)
            << code;
    }
    // Codes outside 0 to kStyleCodes - 1 on either side map to style 0.
    EXPECT_EQ(Config::BrushStyleOfCode(Config::kStyleCodes), 0);
    EXPECT_EQ(Config::BrushStyleOfCode(-1), 0);
    EXPECT_EQ(Config::CodeOfBrushStyle(wxBRUSHSTYLE_SOLID), 0);
}
