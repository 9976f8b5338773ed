// Criticality files as Load Criticality reads them, with every colour.
#include "FuzzSupport.h"
#include "commands/Overlay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string file = WriteInput("in.txt", data, size);
    Overlay::Criticality c;
    if (!Overlay::ReadCriticality(file, c)) return 0;
    unsigned sum = 0;
    for (const Overlay::CriticalityRect& r : c.rects) {
        const auto rgb = Overlay::Colour(c, r.value);
        sum += rgb[0] + rgb[1] + rgb[2];
    }
    return sum == 0xFFFFFFFF;  // keeps the colours computed
}
