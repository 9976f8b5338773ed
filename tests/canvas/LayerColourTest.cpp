#include <gtest/gtest.h>

#include "canvas/MyCanvas.h"

// The component of layer mod 3 gets (layer x 32) mod 256, then the component
// of datatype mod 3 grows by (datatype x 8) mod 256, wrapping at 256.
TEST(LayerColour, DefaultColours)
{
    auto rgb = [](uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; };
    const struct {
        int layer, datatype;
        uint32_t colour;
    } cases[] = {
        {0, 0, rgb(0, 0, 0)},     {1, 0, rgb(0, 32, 0)},   {5, 0, rgb(0, 0, 160)}, {8, 0, rgb(0, 0, 0)},
        {1, 1, rgb(0, 40, 0)},    {3, 2, rgb(96, 0, 16)},  {9, 40, rgb(32, 64, 0)}, {7, 3, rgb(24, 224, 0)},
        {7, 4, rgb(0, 0, 0)},     {300, 0, rgb(128, 0, 0)}, {2, 255, rgb(248, 0, 64)}, {2, 35, rgb(0, 0, (64 + 280) % 256)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MyCanvas::SetLayerColor(c.layer, c.datatype), c.colour) << c.layer << "/" << c.datatype;
}
