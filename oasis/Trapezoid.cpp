/*
 * Turns OASIS compressed trapezoid types into trapezoids, and a trapezoid into its four vertices.
 * FromCType looks a type up in a 26-entry table. Each entry names, for the box's width, its height
 * and the two deltas, which of the record's values to use: zero, the value, its double or its
 * negative. Vertices then places the corners relative to the box's lower left, where a positive or
 * negative delta pulls one end of a leaning side inward.
 */
#include "oasis/Trapezoid.h"

#include <algorithm>

namespace {

// Compressed trapezoids as trapezoids: orientation, the width and height
// from the record's (w, h), and the two deltas from the resulting ones.
enum CTrapValue : uint8_t { Z, W, H, W2, H2, mW, mH };
struct CTrapShape {
    bool vertical;
    CTrapValue width, height, a, b;
};
constexpr CTrapShape kCTrapezoids[26] = {
    {false, W, H, Z, mH},  {false, W, H, Z, H},   {false, W, H, H, Z},   {false, W, H, mH, Z}, {false, W, H, H, mH},
    {false, W, H, mH, H},  {false, W, H, H, H},   {false, W, H, mH, mH}, {true, W, H, Z, W},   {true, W, H, Z, mW},
    {true, W, H, mW, Z},   {true, W, H, W, Z},    {true, W, H, mW, W},   {true, W, H, W, mW},  {true, W, H, mW, mW},
    {true, W, H, W, W},    {false, W, W, Z, mW},  {false, W, W, Z, W},   {false, W, W, W, Z},  {false, W, W, mW, Z},
    {false, H2, H, H, mH}, {false, H2, H, mH, H}, {true, W, W2, mW, W},  {true, W, W2, W, mW}, {false, W, H, Z, Z},
    {false, W, W, Z, Z},
};

int64_t CTrapEval(CTrapValue v, int64_t w, int64_t h)
{
    switch (v) {
        case W:
            return w;
        case H:
            return h;
        case W2:
            return 2 * w;
        case H2:
            return 2 * h;
        case mW:
            return -w;
        case mH:
            return -h;
        default:
            return 0;
    }
}

}  // namespace

bool Trapezoid::FromCType(int64_t type, int64_t width, int64_t height)
{
    if (type < 0 || type > 25) return false;
    const CTrapShape& s = kCTrapezoids[type];
    vertical = s.vertical;
    w = CTrapEval(s.width, width, height);
    h = CTrapEval(s.height, width, height);
    // The deltas use the w and h just derived, not the record's values. For type 20, w = 2·height
    // and h = height, so a = h and b = -h, which gives the vertices (0,0), (2h,0), (h,h), (h,h): a
    // triangle.
    a = CTrapEval(s.a, w, h);
    b = CTrapEval(s.b, w, h);
    return true;
}

std::array<std::array<int64_t, 2>, 4> Trapezoid::Vertices() const
{
    if (vertical)
        return {{{0, std::max<int64_t>(0, a)},
                 {w, std::max<int64_t>(0, -a)},
                 {w, h - std::max<int64_t>(0, b)},
                 {0, h + std::min<int64_t>(0, b)}}};
    return {{{std::max<int64_t>(0, -a), 0},
             {w - std::max<int64_t>(0, b), 0},
             {w + std::min<int64_t>(0, b), h},
             {std::max<int64_t>(0, a), h}}};
}
