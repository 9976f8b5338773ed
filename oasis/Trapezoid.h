#pragma once

#include <array>
#include <cstdint>

// An OASIS trapezoid relative to the lower left corner of its box: two
// sides parallel to x (horizontal) or to y (vertical), the other two
// leaning by the deltas a and b.
struct Trapezoid {
    bool vertical = false;
    int64_t w = 0, h = 0;
    int64_t a = 0, b = 0;

    // The shape of compressed trapezoid type 0 to 25 from a record's width
    // and height; w and h become the dimensions the type implies. False for
    // any other type.
    bool FromCType(int64_t type, int64_t width, int64_t height);
    // The four vertices in order (some may coincide).
    std::array<std::array<int64_t, 2>, 4> Vertices() const;
};
