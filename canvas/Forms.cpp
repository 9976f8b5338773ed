/*
 * Provides the helpers that dialogs are built from, and four parameter dialogs built with them.
 * Each constructor places its controls at fixed pixel positions. The caller fills the public
 * fields, calls SetValues where the dialog has one, shows it, and then calls GetValues to read the
 * controls back. Lengths are typed in nanometres and stored in database units: ReadLength divides
 * by nanometresPerUnit and ShowLength multiplies. GetValues stops at the first bad field, shows a
 * message through Refuse and returns false.
 */
#include "canvas/Forms.h"

#include <cmath>

#include "foundation/Util.h"

namespace Form {

void AddButtons(wxDialog* dialog, const wxPoint& ok, const wxPoint& cancel)
{
    // The standard ids make ShowModal return wxID_OK or wxID_CANCEL; the dialog, as parent, owns
    // the buttons.
    new wxButton(dialog, wxID_OK, "Ok", ok);
    new wxButton(dialog, wxID_CANCEL, "Cancel", cancel);
}

wxRadioBox* AddRadio(wxDialog* dialog, const wxString& label, const wxPoint& pos,
                     std::initializer_list<wxString> choices)
{
    const wxArrayString list(choices.size(), choices.begin());
    // One row with a major dimension of 1 puts the choices side by side.
    return new wxRadioBox(dialog, wxID_ANY, label, pos, wxDefaultSize, list, 1, wxRA_SPECIFY_ROWS);
}

wxTextCtrl* AddEntry(wxDialog* dialog, const wxString& label, const wxPoint& labelPos, const wxPoint& entryPos,
                     const wxSize& size, const wxString& initial)
{
    new wxStaticText(dialog, wxID_ANY, label, labelPos);
    return new wxTextCtrl(dialog, wxID_ANY, initial, entryPos, size);
}

bool Refuse(const wxString& message)
{
    // It always returns false, so callers can write `return Refuse(...)`.
    wxMessageBox(message, "Wrong Input", wxOK | wxCENTRE, nullptr);
    return false;
}

std::string TextOf(const wxTextCtrl* entry)
{
    return entry->GetValue().ToStdString();
}

bool ReadInt32(const wxTextCtrl* entry, int32_t& value)
{
    long v;
    // A long may be 64 bits wide, so the parsed value is range-checked before narrowing.
    if (!ParseLong(TextOf(entry), v) || v < INT32_MIN || v > INT32_MAX) return false;
    value = int32_t(v);
    return true;
}

bool ReadLength(const wxTextCtrl* entry, double nanometresPerUnit, int32_t& value)
{
    long v;
    if (!ParseLong(TextOf(entry), v)) return false;
    // Example: with nanometresPerUnit = 1000, 1500 nm gives 1.5 and is stored as 1, while -1500
    // gives -1. A ratio of zero gives an infinity or NaN, which isfinite refuses.
    const double units = std::trunc(double(v) / nanometresPerUnit);
    if (!std::isfinite(units) || units < INT32_MIN || units > INT32_MAX) return false;
    value = int32_t(units);
    return true;
}

wxString ShowLength(int32_t value, double nanometresPerUnit)
{
    // Adding 0.5 before floor rounds halves upward; for example value 3 at 0.5 nm per unit shows
    // as "2".
    return wxString::Format("%lld", static_cast<long long>(std::floor(value * nanometresPerUnit + 0.5)));
}

}  // namespace Form

using namespace Form;

// --- InstanceDialog

InstanceDialog::InstanceDialog(wxWindow* parent, wxWindowID id, const wxString& title, wxSize size, const wxPoint& pos)
    : wxDialog(parent, id, title, pos, size, kDialogStyle)
{
    // A new dialog starts with cell 0 and no array counts until the caller sets placement.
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
    // Masking with 7 keeps any orient value inside the table.
    rotate->SetSelection(kRotation[placement.orient & 7]);
    // This only ever checks the box, which starts unchecked.
    if (placement.orient > 3) flipX->SetValue(true);
    locX->SetValue(ShowLength(placement.x, nanometresPerUnit));
    locY->SetValue(ShowLength(placement.y, nanometresPerUnit));
    scale->SetValue(wxString::Format("%f", double(placement.mag)));
    // For a single placement the array entries stay empty.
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
    // This is the inverse of kRotation for flipped codes. For example, "90" with flip gives 7, and
    // kRotation[7] = 1 shows "90" again.
    static constexpr uint8_t kFlipped[4] = {6, 7, 4, 5};
    const int rotation = rotate->GetSelection();
    // Orientation is stored before any field is checked, so it survives a later refusal.
    placement.orient = uint8_t(flipX->GetValue() ? kFlipped[rotation] : rotation);
    if (!ReadLength(locX, nanometresPerUnit, placement.x)) return Refuse("Input must be integer");
    if (!ReadLength(locY, nanometresPerUnit, placement.y)) return Refuse("Input must be integer");
    // A zero, negative or endless magnification would make the placement
    // impossible to invert for drawing and picking.
    double magnification;
    // The value is checked after narrowing to float, because a double such as 1e300 is finite yet
    // becomes infinite as a float.
    if (!ParseDouble(TextOf(scale), magnification) || !std::isfinite(float(magnification)) || float(magnification) <= 0)
        return Refuse("Input must be double");
    placement.mag = float(magnification);
    if (instanceType->GetSelection() == 0) return true;
    // A single placement returns before this point, so only arrays get the mark.
    placement.cell |= SRef::kArrayMark;
    // The array fields are 16 bits wide.
    auto count = [](const wxTextCtrl* entry, int16_t& value) {
        int32_t v;
        // Counts must be between 1 and INT16_MAX; 0, negatives and larger values are refused.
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
    // Any pathType other than 1 shows as "Extend".
    type->SetSelection(pathType == 1 ? 1 : 0);
    width->SetValue(ShowLength(halfWidth, nanometresPerUnit));
}

bool PathDialog::GetValues()
{
    if (!ReadLength(width, nanometresPerUnit, halfWidth)) return Refuse("Half width must be integer");
    // The type is stored only after the width is accepted.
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
    // An empty radius leaves innerRadius as it was; a non-empty one must parse.
    if (!radiusText->IsEmpty() && !ReadLength(radiusText, nanometresPerUnit, innerRadius))
        return Refuse("Radius must be integer");
    if (!ReadInt32(pointsText, points)) return Refuse("No of points must be integer");
    if (!startText->IsEmpty() && !ReadInt32(startText, startIndex)) return Refuse("Start index must be integer");
    // An empty end index is stored as 0, whereas an empty start index keeps its earlier value.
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
    // The text is converted to UTF-8 for storage.
    text = textText->GetValue().utf8_str().data();
    if (text.empty()) return false;
    if (!ReadLength(locX, nanometresPerUnit, x)) return Refuse("Input must be integer");
    if (!ReadLength(locY, nanometresPerUnit, y)) return Refuse("Input must be integer");
    return true;
}
