#pragma once

#include <cstdint>

#include "foundation/GeomTypes.h"

// A single placement of a child cell: the inherited transformation places it.
class SRef : public Trans {
public:
    static constexpr int32_t kArrayMark = int32_t(0x80000000u);
    static constexpr int32_t kIdMask = 0x7fffffff;

    int32_t cell = 0;  // bits 0-30 the child's id; bit 31 marks an ARef

    SRef() = default;
    SRef(int32_t child, const Trans& t) : Trans(t), cell(child) {}
    virtual ~SRef() = default;

    int32_t ChildId() const { return cell & kIdMask; }
    bool IsArray() const { return cell < 0; }

    // The child's box under the placement.
    virtual Rect GetBbox(const Rect& childBox) const;
    // Three-way order: cell field as signed (arrays first), x, y, orientation,
    // then the array fields. Magnification takes no part.
    int operator!=(const SRef& other) const;
};

// An array of placements. Element (i, j) is the array's placement moved by
// (i * xStep, j * yStep) for even orientation codes and (j * xStep, i * yStep)
// for odd ones, so for odd codes the columns run along y.
class ARef : public SRef {
public:
    int16_t columns = 1;
    int16_t rows = 1;
    int32_t xStep = 0;
    int32_t yStep = 0;

    ARef() { cell = kArrayMark; }
    ARef(int32_t child, const Trans& t, int16_t c, int16_t r, int32_t dx, int32_t dy)
        : SRef(child | kArrayMark, t), columns(c), rows(r), xStep(dx), yStep(dy)
    {
    }

    // A copy of any placement as an array record: a single placement keeps
    // its cell field unmarked and the fields of one element.
    static ARef Of(const SRef& placement);

    Rect GetBbox(const Rect& childBox) const override;
    // The placement of element (column, row).
    Trans Element(int column, int row) const;
    // The columns c0..c1 and rows r0..r1 holding every element whose placed
    // child box strictly overlaps the area; false when none does.
    bool ElementRange(const Rect& childBox, const Rect& area, int& c0, int& c1, int& r0, int& r1) const;
    // Reduces the array to the smallest one holding every element whose
    // placed child box strictly overlaps the area; false when none does.
    bool Restrict(const Rect& childBox, const Rect& area);
};
