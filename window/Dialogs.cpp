/*
 * Builds the program's modal parameter forms and the fill style pictures one of them shows.
 * ReadFileDialog and StyleDialog only lay out controls for their caller to show and read.
 * ExtractDialog and GridDialog show themselves from their constructors and, after Ok, act on the
 * canvas of their MyChild parent. An extraction goes from the radio selection and check boxes
 * through Dispatch, which picks one of four canvas output calls. StyleImage draws each style code
 * as a bitmap, and StyleDialog loads these into an image list shared with its list control, one
 * item per code.
 */
#include "window/Dialogs.h"

#include <sys/stat.h>
#include <wx/imaglist.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "canvas/FillStyles.h"
#include "canvas/Forms.h"
#include "canvas/MyCanvas.h"
#include "canvas/PathPrompt.h"
#include "commands/CommandIds.h"
#include "commands/Config.h"
#include "foundation/Util.h"
#include "window/MyChild.h"

using namespace Form;

namespace {

// The style numbers the core stores for codes 0-8 are the toolkit's brush
// styles.
constexpr int kStyles[] = {0,
                           wxBRUSHSTYLE_TRANSPARENT,
                           wxBRUSHSTYLE_BDIAGONAL_HATCH,
                           wxBRUSHSTYLE_CROSSDIAG_HATCH,
                           wxBRUSHSTYLE_FDIAGONAL_HATCH,
                           wxBRUSHSTYLE_CROSS_HATCH,
                           wxBRUSHSTYLE_HORIZONTAL_HATCH,
                           wxBRUSHSTYLE_VERTICAL_HATCH,
                           wxBRUSHSTYLE_STIPPLE};
// Ties the local table to the configuration element by element and by length, so a change to
// either side stops the build.
static_assert(std::equal(std::begin(kStyles), std::end(kStyles), Config::kBrushStyles.begin()) &&
              std::size(kStyles) == Config::kBrushStyles.size());

}  // namespace

wxBitmap StyleImage(int code)
{
    // Codes 0-8 keep their classic pictures: a black square, a frame, and
    // lines or dots every 4 pixels drawn at 32 x 32 (the crossing ones at
    // 48 x 48). The patterns show their tile twice each way.
    const int size = code < Config::kFirstPatternCode ? ((code == 3 || code == 5) ? 48 : 32) : 2 * FillStyles::kTile;
    wxImage image(size, size);
    image.SetRGB(wxRect(0, 0, size, size), 255, 255, 255);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const bool frame = x == 0 || y == 0 || x == size - 1 || y == size - 1;
            // Code 1 is decided here as a one-pixel border. Every other code asks FillStyles
            // whether pixel (x, y) is set.
            const bool on = code == 1 ? frame : FillStyles::Painted(code, x, y);
            if (on) image.SetRGB(x, y, 0, 0, 0);
        }
    return wxBitmap(image.Scale(48, 48));
}

// --- ReadFileDialog

ReadFileDialog::ReadFileDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, wxSize size)
    : wxDialog(parent, id, title, pos, size, kDialogStyle)
{
    inputType = AddRadio(this, "Input Type", wxPoint(60, 20), {"GDS", "OASIS"});
    AddButtons(this, wxPoint(40, 90), wxPoint(130, 90));
}

// --- ExtractDialog

namespace {

// Indexed by the output type selection: 0 gives "oas", 1 gives "gds", 2 gives "poly".
const char* const kExtensions[] = {"oas", "gds", "poly"};
// The dialog's choices are the extraction's types.
static_assert(int(ExtractDialog::Oasis) == Extract::kOasis && int(ExtractDialog::Gds) == Extract::kGds &&
              int(ExtractDialog::Text) == Extract::kText);

}  // namespace

ExtractDialog::ExtractDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                             const wxSize& size)
    : wxDialog(parent, id, title, pos, size, kDialogStyle)
{
    outputType = AddRadio(this, "Output Type", wxPoint(100, 20), {"OASIS", "GDS", "TEXT"});
    fileName = AddEntry(this, "File Name", wxPoint(30, 80), wxPoint(80, 80), wxSize(200, 20));
    new wxButton(this, ID_Browse, "Browse", wxPoint(285, 80));
    visibleOnly = new wxCheckBox(this, wxID_ANY, "Layers visible", wxPoint(120, 115));
    useArea = new wxCheckBox(this, wxID_ANY, "Area last zoomed", wxPoint(120, 135));
    flatten = new wxCheckBox(this, wxID_ANY, "Flatten", wxPoint(120, 155));
    AddButtons(this, wxPoint(100, 180), wxPoint(200, 180));
    Bind(wxEVT_BUTTON, &ExtractDialog::OnBrowse, this, ID_Browse);
    outputType->SetSelection(Oasis);
    // ShowModal blocks inside the constructor, so the request is handled before the constructor
    // returns. Cancel leaves `file` untouched.
    if (ShowModal() == wxID_OK) Dispatch();
}

void ExtractDialog::OnBrowse(wxCommandEvent&)
{
    static const char* const kWildcards[] = {
        "OASIS Files(*.oas)|*.oas|All files(*.*)|*.*",
        "GDS Files(*.gds)|*.gds|GDS gzip(*.gds.gz)|*.gds.gz|All files(*.*)|*.*",
        "Poly Files(*.poly)|*.poly|All files(*.*)|*.*",
    };
    const int type = outputType->GetSelection();
    PathQuestion question;
    question.kind = PathQuestion::SaveFile;
    question.message = "Save to file";
    question.wildcard = kWildcards[type];
    const wxString path = AskPath(this, question);
    // An empty path means the question was dismissed, and the field keeps its old value.
    if (path.empty()) return;
    wxFileName chosen(path);
    // The extension is added only when there is none. "out" with GDS selected becomes "out.gds",
    // while "a.gds.gz" keeps its "gz".
    if (!chosen.HasExt()) chosen.SetExt(kExtensions[type]);
    fileName->SetValue(chosen.GetFullPath());
}

void ExtractDialog::Dispatch()
{
    const int type = outputType->GetSelection();
    const bool visible = visibleOnly->GetValue(), area = useArea->GetValue();
    // With no file name, nothing is extracted and `file` stays as it was.
    if (fileName->GetValue().empty()) return;
    file = wxFileName(fileName->GetValue());
    if (!file.HasExt()) file.SetExt(kExtensions[type]);
    const wxString directory = file.GetPath();
    // mkdir makes a single missing directory level so the output can be created inside it.
    if (!directory.empty() && !wxFileName::DirExists(directory)) mkdir(directory.utf8_str().data(), 0777);
    auto* child = dynamic_cast<MyChild*>(GetParent());
    MyCanvas* canvas = child ? child->canvas : nullptr;
    // The dialog does nothing unless its parent is a library window whose canvas has a library
    // loaded.
    if (!canvas || !canvas->library) return;
    const wxString path = file.GetFullPath();
    // TEXT output, or a checked "Flatten", always goes flat. Otherwise an area limit, an empty
    // root list, or an opened cell other than the first root needs hierarchical extraction. Only
    // the whole first root is written directly. For example, GDS with both boxes unchecked and the
    // first root open reaches OutputGds.
    if (type == Text || flatten->GetValue()) {
        canvas->ExtractFlat(path, Extract::Type(type), visible, area);
    } else if (area || canvas->library->roots.empty() || canvas->openedCellIndex != canvas->library->roots.front()) {
        canvas->ExtractHier(path, Extract::Type(type), visible, area);
    } else if (type == Gds) {
        canvas->OutputGds(path, visible);
    } else {
        canvas->OutputOasis(path, visible);
    }
}

// --- GridDialog

GridDialog::GridDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size)
    : wxDialog(parent, id, title, pos, size, kDialogStyle)
{
    auto* child = dynamic_cast<MyChild*>(parent);
    MyCanvas* canvas = child ? child->canvas : nullptr;
    // Without a canvas and library, the dialog is never built or shown.
    if (!canvas || !canvas->library) return;
    angleType = AddRadio(this, "Angle Type", wxPoint(30, 20), {"Horizontal", "Vertical", "45 Degree", "Arbitrary"});
    // The stored angle type is clamped to 0-3 so it always names one of the four buttons.
    angleType->SetSelection(std::clamp(canvas->angleType, 0, 3));
    const wxString label =
        wxString::Format("Snapping grid unit (DB Unit=%.2fnm):", 1 / canvas->library->dbuPerNanometre);
    grid = AddEntry(this, label, wxPoint(40, 80), wxPoint(280, 80), wxSize(60, 20),
                    wxString::Format("%d", canvas->snappingGrid));
    AddButtons(this, wxPoint(90, 120), wxPoint(200, 120));
    if (ShowModal() != wxID_OK) return;
    // The angle type is stored before the grid is checked, so a refused grid still keeps the new
    // angle.
    canvas->angleType = angleType->GetSelection();
    int32_t value;
    // Zero, negative or unreadable input leaves the grid unchanged and shows the refusal.
    if (ReadInt32(grid, value) && value > 0)
        canvas->snappingGrid = value;
    else
        Refuse("Input must be positive integer");
}

// --- StyleDialog

StyleDialog::StyleDialog(wxWindow* parent, wxWindowID id, const wxString& title, wxSize size, const wxPoint& pos)
    : wxDialog(parent, id, title, pos, size, kDialogStyle)
{
    images = new wxImageList(32, 32);
    for (int code = 0; code < Config::kStyleCodes; ++code) images->Add(StyleImage(code));
    // Five pictures a row: every style in view without scrolling.
    styles = new wxListCtrl(this, wxID_ANY, wxPoint(25, 15), wxSize(350, 330), wxLC_ICON);
    // SetImageList does not hand ownership to the control, so the dialog keeps the list and frees
    // it in its destructor.
    styles->SetImageList(images, wxIMAGE_LIST_NORMAL);
    // Item `code` shows image `code`, so an item's index is its style code.
    for (int code = 0; code < Config::kStyleCodes; ++code) styles->InsertItem(code, wxString(), code);
    AddButtons(this, wxPoint(100, 360), wxPoint(210, 360));
}

StyleDialog::~StyleDialog()
{
    // The list goes first: it still refers to the images.
    if (styles) styles->SetImageList(nullptr, wxIMAGE_LIST_NORMAL);
    delete images;
}
