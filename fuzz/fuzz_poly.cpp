// Polygon files as the overlay reads them, then put into a cell's layer as
// Load Poly does, and written back.
#include "FuzzSupport.h"
#include "commands/Overlay.h"
#include "db/Cell.h"
#include "foundation/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string file = WriteInput("in.poly", data, size);
    PointList list;
    if (!Overlay::ReadPolygonFile(file, list)) return 0;
    try {
        Cell cell;
        cell.AddPolygons(list, LayerKey(1, 0), true);
        PointList back;
        cell.compact[LayerKey(1, 0)].ConvertTo(back);
        back.Save((Scratch() + "/out.poly").c_str(), false);
        back.Clear();
    } catch (const Error&) {
    }
    list.Clear();
    return 0;
}
