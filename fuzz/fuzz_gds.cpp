// GDSII streams, plain or gzip-compressed (by their first bytes), converted
// into a library as File > GDSIn does, then walked.
#include <memory>

#include "FuzzSupport.h"
#include "foundation/Error.h"
#include "gds/GDSIn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const bool gzip = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
    const std::string file = WriteInput(gzip ? "in.gds.gz" : "in.gds", data, size);
    RemoveScratch("lib");
    try {
        std::unique_ptr<Library> lib(GDSIn::Convert(file, Scratch() + "/lib"));
        if (lib) Walk(*lib);
    } catch (const Error&) {
    }
    return 0;
}
