#include "window/Dialogs.h"

#include <wx/imaglist.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdint>

#include "canvas/MyCanvas.h"
#include "canvas/PathPrompt.h"
#include "foundation/Util.h"
#include "window/CommandIds.h"
#include "window/MyChild.h"

namespace {

constexpr long kDialogStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;

void AddButtons(wxDialog* dialog, const wxPoint& ok, const wxPoint& cancel)
{
    new wxButton(dialog, wxID_OK, "Ok", ok);
    new wxButton(dialog, wxID_CANCEL, "Cancel", cancel);
}

wxRadioBox* AddRadio(wxDialog* dialog, const wxString& label, const wxPoint& pos, std::initializer_list<wxString> choices)
{
    const wxArrayString list(choices.size(), choices.begin());
    return new wxRadioBox(dialog, wxID_ANY, label, pos, wxDefaultSize, list, 1, wxRA_SPECIFY_ROWS);
}

// A label and its entry; the entry is returned.
wxTextCtrl* AddEntry(wxDialog* dialog, const wxString& label, const wxPoint& labelPos, const wxPoint& entryPos,
                     const wxSize& size = wxSize(60, 20), const wxString& initial = wxString())
{
    new wxStaticText(dialog, wxID_ANY, label, labelPos);
    return new wxTextCtrl(dialog, wxID_ANY, initial, entryPos, size);
}

bool Refuse(const wxString& message)
{
    wxMessageBox(message, "Wrong Input", wxOK | wxCENTRE, nullptr);
    return false;
}

std::string TextOf(const wxTextCtrl* entry) { return entry->GetValue().ToStdString(); }

// One integer that fits 32 bits.
bool ReadInt32(const wxTextCtrl* entry, int32_t& value)
{
    long v;
    if (!ParseLong(TextOf(entry), v) || v < INT32_MIN || v > INT32_MAX) return false;
    value = int32_t(v);
    return true;
}

// A length in integer nanometres as database units, truncated toward zero;
// refused when the units leave 32 bits, so that no typed length is stored as
// another coordinate.
bool ReadLength(const wxTextCtrl* entry, double nanometresPerUnit, int32_t& value)
{
    long v;
    if (!ParseLong(TextOf(entry), v)) return false;
    const double units = std::trunc(double(v) / nanometresPerUnit);
    if (!std::isfinite(units) || units < INT32_MIN || units > INT32_MAX) return false;
    value = int32_t(units);
    return true;
}

wxString ShowLength(int32_t value, double nanometresPerUnit)
{
    return wxString::Format("%lld", static_cast<long long>(std::floor(value * nanometresPerUnit + 0.5)));
}

// The fill styles in code order (code 0 solid is stored as 0).
constexpr int kStyles[] = {0,
                           wxBRUSHSTYLE_TRANSPARENT,
                           wxBRUSHSTYLE_BDIAGONAL_HATCH,
                           wxBRUSHSTYLE_CROSSDIAG_HATCH,
                           wxBRUSHSTYLE_FDIAGONAL_HATCH,
                           wxBRUSHSTYLE_CROSS_HATCH,
                           wxBRUSHSTYLE_HORIZONTAL_HATCH,
                           wxBRUSHSTYLE_VERTICAL_HATCH,
                           wxBRUSHSTYLE_STIPPLE};
constexpr const char* kPictures[] = {"SS", "  ", "//", "XX", "\\\\", "++", "--", "||", ".."};
constexpr int kStyleCount = 9;

// Picture `code` of the style dialog: black on white, lines and dots every
// 4 pixels, drawn at 32 x 32 (crossing patterns at 48 x 48), then 48 x 48.
wxBitmap StyleImage(int code)
{
    const int size = (code == 3 || code == 5) ? 48 : 32;
    wxImage image(size, size);
    image.SetRGB(wxRect(0, 0, size, size), 255, 255, 255);
    auto black = [&](int x, int y) { image.SetRGB(x, y, 0, 0, 0); };
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int up = size - 1 - y;  // rows counted from the bottom
            bool on = false;
            switch (code) {
            case 0: on = true; break;
            case 1: on = x == 0 || y == 0 || x == size - 1 || y == size - 1; break;
            case 2: on = (x + up) % 4 == 0; break;
            case 3: on = (x + up) % 4 == 0 || (x + y) % 4 == 0; break;
            case 4: on = (x + y) % 4 == 0; break;
            case 5: on = x % 4 == 0 || y % 4 == 0; break;
            case 6: on = y % 4 == 0; break;
            case 7: on = x % 4 == 0; break;
            case 8: on = x % 4 == 3 && y % 4 == 3; break;
            }
            if (on) black(x, y);
        }
    return wxBitmap(image.Scale(48, 48));
}

}  // namespace

int BrushStyleOfCode(int code) { return code > 0 && code < kStyleCount ? kStyles[code] : 0; }

int CodeOfBrushStyle(int style)
{
    for (int code = 1; code < kStyleCount; ++code)
        if (kStyles[code] == style) return code;
    return 0;
}

const char* StylePicture(int style) { return kPictures[CodeOfBrushStyle(style)]; }

// --- ReadFileDialog

ReadFileDialog::ReadFileDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, wxSize size)
    : wxDialog(parent, id, title, pos, size, kDialogStyle)
{
    inputType = AddRadio(this, "Input Type", wxPoint(60, 20), {"GDS", "OASIS"});
    AddButtons(this, wxPoint(40, 90), wxPoint(130, 90));
}

// --- ExtractDialog

namespace {

const char* const kExtensions[] = {"oas", "gds", "poly"};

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
    if (path.empty()) return;
    wxFileName chosen(path);
    if (!chosen.HasExt()) chosen.SetExt(kExtensions[type]);
    fileName->SetValue(chosen.GetFullPath());
}

void ExtractDialog::Dispatch()
{
    const int type = outputType->GetSelection();
    const bool visible = visibleOnly->GetValue(), area = useArea->GetValue();
    if (fileName->GetValue().empty()) return;
    file = wxFileName(fileName->GetValue());
    if (!file.HasExt()) file.SetExt(kExtensions[type]);
    const wxString directory = file.GetPath();
    if (!directory.empty() && !wxFileName::DirExists(directory)) mkdir(directory.utf8_str().data(), 0777);
    auto* child = dynamic_cast<MyChild*>(GetParent());
    MyCanvas* canvas = child ? child->canvas : nullptr;
    if (!canvas || !canvas->library) return;
    const wxString path = file.GetFullPath();
    if (type == Text || flatten->GetValue()) {
        canvas->ExtractFlat(path, type, visible, area);
    } else if (area || canvas->library->roots.empty() || canvas->openedCellIndex != canvas->library->roots.front()) {
        canvas->ExtractHier(path, type, visible, area);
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
    if (!canvas || !canvas->library) return;
    angleType = AddRadio(this, "Angle Type", wxPoint(30, 20), {"Horizontal", "Vertical", "45 Degree", "Arbitrary"});
    angleType->SetSelection(std::clamp(canvas->angleType, 0, 3));
    const wxString label =
        wxString::Format("Snapping grid unit (DB Unit=%.2fnm):", 1 / canvas->library->dbuPerNanometre);
    grid = AddEntry(this, label, wxPoint(40, 80), wxPoint(280, 80), wxSize(60, 20),
                    wxString::Format("%d", canvas->snappingGrid));
    AddButtons(this, wxPoint(90, 120), wxPoint(200, 120));
    if (ShowModal() != wxID_OK) return;
    canvas->angleType = angleType->GetSelection();
    int32_t value;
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
    for (int code = 0; code < kStyleCount; ++code) images->Add(StyleImage(code));
    styles = new wxListCtrl(this, wxID_ANY, wxPoint(75, 20), wxSize(240, 210), wxLC_ICON);
    styles->SetImageList(images, wxIMAGE_LIST_NORMAL);
    for (int code = 0; code < kStyleCount; ++code) styles->InsertItem(code, wxString(), code);
    AddButtons(this, wxPoint(100, 250), wxPoint(210, 250));
}

StyleDialog::~StyleDialog()
{
    // The list goes first: it still refers to the images.
    if (styles) styles->SetImageList(nullptr, wxIMAGE_LIST_NORMAL);
    delete images;
}

// --- InstanceDialog

InstanceDialog::InstanceDialog(wxWindow* parent, wxWindowID id, const wxString& title, wxSize size, const wxPoint& pos)
    : wxDialog(parent, id, title, pos, size, kDialogStyle)
{
    placement.cell = 0;
    placement.columns = placement.rows = 0;
    instanceType = AddRadio(this, "Instance Type", wxPoint(130, 10), {"Single", "Array"});
    flipX = new wxCheckBox(this, wxID_ANY, "Flip X Axis", wxPoint(65, 75));
    rotate = AddRadio(this, "Rotate", wxPoint(155, 55), {"0", "90", "180", "270"});
    locX = AddEntry(this, "Loc X", wxPoint(80, 110), wxPoint(130, 110));
    locY = AddEntry(this, "Loc Y", wxPoint(200, 110), wxPoint(250, 110));
    columns = AddEntry(this, "Column", wxPoint(80, 130), wxPoint(130, 130));
    rows = AddEntry(this, "Row", wxPoint(200, 130), wxPoint(250, 130));
    spaceX = AddEntry(this, "SpaceX", wxPoint(80, 150), wxPoint(130, 150));
    spaceY = AddEntry(this, "SpaceY", wxPoint(200, 150), wxPoint(250, 150));
    scale = AddEntry(this, "Scale", wxPoint(80, 170), wxPoint(130, 170), wxSize(60, 20), "1.0");
    AddButtons(this, wxPoint(100, 200), wxPoint(200, 200));
}

void InstanceDialog::SetValues()
{
    // Codes 4-7 mirror first; 6 shows as "0", 7 "90", 4 "180", 5 "270".
    static constexpr int kRotation[8] = {0, 1, 2, 3, 2, 3, 0, 1};
    rotate->SetSelection(kRotation[placement.orient & 7]);
    if (placement.orient > 3) flipX->SetValue(true);
    locX->SetValue(ShowLength(placement.x, nanometresPerUnit));
    locY->SetValue(ShowLength(placement.y, nanometresPerUnit));
    scale->SetValue(wxString::Format("%f", double(placement.mag)));
    if (placement.IsArray()) {
        instanceType->SetSelection(1);
        columns->SetValue(wxString::Format("%d", int(placement.columns)));
        rows->SetValue(wxString::Format("%d", int(placement.rows)));
        spaceX->SetValue(ShowLength(placement.xStep, nanometresPerUnit));
        spaceY->SetValue(ShowLength(placement.yStep, nanometresPerUnit));
    }
}

bool InstanceDialog::GetValues()
{
    static constexpr uint8_t kFlipped[4] = {6, 7, 4, 5};
    const int rotation = rotate->GetSelection();
    placement.orient = uint8_t(flipX->GetValue() ? kFlipped[rotation] : rotation);
    if (!ReadLength(locX, nanometresPerUnit, placement.x)) return Refuse("Input must be integer");
    if (!ReadLength(locY, nanometresPerUnit, placement.y)) return Refuse("Input must be integer");
    // A zero, negative or endless magnification would make the placement
    // impossible to invert for drawing and picking.
    double magnification;
    if (!ParseDouble(TextOf(scale), magnification) || !std::isfinite(float(magnification)) ||
        float(magnification) <= 0)
        return Refuse("Input must be double");
    placement.mag = float(magnification);
    if (instanceType->GetSelection() == 0) return true;
    placement.cell |= SRef::kArrayMark;
    // The array fields are 16 bits wide.
    auto count = [](const wxTextCtrl* entry, int16_t& value) {
        int32_t v;
        if (!ReadInt32(entry, v) || v < 1 || v > INT16_MAX) return false;
        value = int16_t(v);
        return true;
    };
    if (!count(columns, placement.columns)) return Refuse("Input must be positive integer");
    if (!count(rows, placement.rows)) return Refuse("Input must be positive integer");
    if (!ReadLength(spaceX, nanometresPerUnit, placement.xStep)) return Refuse("Input must be integer");
    if (!ReadLength(spaceY, nanometresPerUnit, placement.yStep)) return Refuse("Input must be integer");
    return true;
}

// --- PathDialog

PathDialog::PathDialog(wxWindow* parent, wxWindowID id, const wxString& title, wxSize size, const wxPoint& pos)
    : wxDialog(parent, id, title, pos, size, kDialogStyle)
{
    type = AddRadio(this, "Path Type", wxPoint(60, 20), {"Extend", "Flush"});
    width = AddEntry(this, "Half width (nm)", wxPoint(50, 80), wxPoint(150, 80));
    AddButtons(this, wxPoint(40, 120), wxPoint(130, 120));
}

void PathDialog::SetValues()
{
    type->SetSelection(pathType == 1 ? 1 : 0);
    width->SetValue(ShowLength(halfWidth, nanometresPerUnit));
}

bool PathDialog::GetValues()
{
    if (!ReadLength(width, nanometresPerUnit, halfWidth)) return Refuse("Half width must be integer");
    pathType = type->GetSelection();
    return true;
}

// --- CircleDialog

CircleDialog::CircleDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, wxSize size)
    : wxDialog(parent, id, title, pos, size, kDialogStyle)
{
    pointsText = AddEntry(this, "No of Points", wxPoint(50, 20), wxPoint(130, 20), wxSize(50, 20));
    radiusText = AddEntry(this, "Inner Radius(nm)", wxPoint(190, 20), wxPoint(300, 20));
    startText = AddEntry(this, "Start Index", wxPoint(60, 60), wxPoint(130, 60));
    endText = AddEntry(this, "End Index", wxPoint(200, 60), wxPoint(270, 60));
    AddButtons(this, wxPoint(100, 100), wxPoint(200, 100));
}

bool CircleDialog::GetValues()
{
    if (!radiusText->IsEmpty() && !ReadLength(radiusText, nanometresPerUnit, innerRadius))
        return Refuse("Radius must be integer");
    if (!ReadInt32(pointsText, points)) return Refuse("No of points must be integer");
    if (!startText->IsEmpty() && !ReadInt32(startText, startIndex)) return Refuse("Start index must be integer");
    if (endText->IsEmpty()) {
        endIndex = 0;
        return true;
    }
    if (!ReadInt32(endText, endIndex)) return Refuse("End index must be integer");
    return true;
}

// --- TextDialog

TextDialog::TextDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, wxSize size)
    : wxDialog(parent, id, title, pos, size, kDialogStyle)
{
    textText = AddEntry(this, "Text", wxPoint(80, 30), wxPoint(130, 30), wxSize(200, 20));
    locX = AddEntry(this, "Loc X", wxPoint(80, 70), wxPoint(130, 70));
    locY = AddEntry(this, "Loc Y", wxPoint(200, 70), wxPoint(250, 70));
    AddButtons(this, wxPoint(100, 120), wxPoint(200, 120));
}

bool TextDialog::GetValues()
{
    text = textText->GetValue().utf8_str().data();
    if (text.empty()) return false;
    if (!ReadLength(locX, nanometresPerUnit, x)) return Refuse("Input must be integer");
    if (!ReadLength(locY, nanometresPerUnit, y)) return Refuse("Input must be integer");
    return true;
}
