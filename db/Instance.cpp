/*
 * Computes the boxes of single and array placements and their order, and narrows an array to the
 * elements that reach an area. Every box comes from Placed, and array elements are translations of
 * the first element, so GetBbox, ElementRange and Restrict all work from that one box. The step
 * arithmetic in Element and StepRange does the rest.
 */
#include "db/Instance.h"

#include <algorithm>

namespace {

// Enclosing both transformed corners keeps the result ordered, however the transformation flips
// the corners.
Rect Placed(const Trans& t, const Rect& box)
{
    int ax = box.x0, ay = box.y0, bx = box.x1, by = box.y1;
    t.Apply(ax, ay);
    t.Apply(bx, by);
    Rect r;
    r.Enclose(ax, ay);
    r.Enclose(bx, by);
    return r;
}

int Three(int64_t a, int64_t b)
{
    // Compares without subtracting, so no difference of 32-bit fields can overflow.
    return a == b ? 0 : (a < b ? -1 : 1);
}

}  // namespace

Rect SRef::GetBbox(const Rect& childBox) const
{
    return Placed(*this, childBox);
}

int SRef::operator!=(const SRef& other) const
{
    if (int c = Three(cell, other.cell)) return c;
    if (int c = Three(x, other.x)) return c;
    if (int c = Three(y, other.y)) return c;
    if (int c = Three(orient, other.orient)) return c;
    // An array and a single placement already differ in the cell field's mark, so past this test
    // both are arrays.
    if (!IsArray() || !other.IsArray()) return 0;
    const auto& a = static_cast<const ARef&>(*this);
    const auto& b = static_cast<const ARef&>(other);
    if (int c = Three(a.columns, b.columns)) return c;
    if (int c = Three(a.rows, b.rows)) return c;
    if (int c = Three(a.xStep, b.xStep)) return c;
    return Three(a.yStep, b.yStep);
}

ARef ARef::Of(const SRef& placement)
{
    if (placement.IsArray()) return static_cast<const ARef&>(placement);
    ARef single;
    // Assigning through the base replaces the default's marked cell field with the placement's
    // unmarked one, so the copy reads as single, with one column, one row and zero steps.
    static_cast<SRef&>(single) = placement;
    return single;
}

Trans ARef::Element(int column, int row) const
{
    Trans t = *this;
    const bool odd = (orient & 1) != 0;
    // Products in 64 bits, sums saturated to 32: orientation 1, column 2, row 3, xStep 10 and
    // yStep 20 put the element at (x + 30, y + 40).
    const int64_t dx = int64_t(odd ? row : column) * xStep, dy = int64_t(odd ? column : row) * yStep;
    t.x = SaturateToInt32(int64_t(x) + dx);
    t.y = SaturateToInt32(int64_t(y) + dy);
    return t;
}

Rect ARef::GetBbox(const Rect& childBox) const
{
    Rect box = Placed(*this, childBox);
    if (IsArray()) {
        // Positions are linear in each index, so the first and last elements are the extremes
        // along both axes whatever the signs of the steps.
        const Rect last = Placed(Element(columns - 1, rows - 1), childBox);
        box.Enclose(last.x0, last.y0);
        box.Enclose(last.x1, last.y1);
    }
    return box;
}

namespace {

// The indices k in [0, n) for which [lo + k step, hi + k step] strictly
// overlaps [areaLo, areaHi], worked out rather than tried one by one: an
// array may have a thousand million elements.
bool StepRange(int64_t lo, int64_t hi, int64_t step, int n, int64_t areaLo, int64_t areaHi, int& first, int& last)
{
    int64_t k0 = 0, k1 = n - 1;
    if (step > 0) {
        // Strict overlap means lo + k·step < areaHi and hi + k·step > areaLo, and integer division
        // turns that into these bounds: lo 0, hi 10, step 100, n 5 and area 250..420 give k from 3
        // to 4.
        k0 = std::max(k0, FloorDiv(areaLo - hi, step) + 1);
        k1 = std::min(k1, FloorDiv(areaHi - lo - 1, step));
    } else if (step < 0) {
        k0 = std::max(k0, FloorDiv(lo - areaHi, -step) + 1);
        k1 = std::min(k1, FloorDiv(hi - areaLo - 1, -step));
    } else if (!(lo < areaHi && hi > areaLo)) {
        return false;
    }
    // n = 0 leaves k1 at -1, so no range.
    if (k0 > k1) return false;
    first = int(k0);
    last = int(k1);
    return true;
}

}  // namespace

bool ARef::ElementRange(const Rect& childBox, const Rect& area, int& c0, int& c1, int& r0, int& r1) const
{
    // Elements differ by whole steps along the axes, so the overlap test
    // splits: columns decide one axis, rows the other.
    const Rect base = Placed(*this, childBox);
    const bool odd = (orient & 1) != 0;
    return odd ? StepRange(base.y0, base.y1, yStep, columns, area.y0, area.y1, c0, c1) &&
                     StepRange(base.x0, base.x1, xStep, rows, area.x0, area.x1, r0, r1)
               : StepRange(base.x0, base.x1, xStep, columns, area.x0, area.x1, c0, c1) &&
                     StepRange(base.y0, base.y1, yStep, rows, area.y0, area.y1, r0, r1);
}

bool ARef::Restrict(const Rect& childBox, const Rect& area)
{
    int c0 = 0, c1 = 0, r0 = 0, r1 = 0;
    if (!ElementRange(childBox, area, c0, c1, r0, r1)) return false;
    // The new origin is the first kept element and the steps stay; the counts fit int16 because
    // they only shrink.
    const Trans first = Element(c0, r0);
    x = first.x;
    y = first.y;
    columns = int16_t(c1 - c0 + 1);
    rows = int16_t(r1 - r0 + 1);
    return true;
}
