// A library directory built from the input: "info", "names", "texts" and
// the cell data file "db1", each a slice of the input (three 16-bit
// little-endian lengths first, the data file takes the rest), opened as
// File > Load does, then every cell read and walked.
#include <filesystem>

#include "FuzzSupport.h"
#include "db/Library.h"
#include "foundation/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6) return 0;
    size_t lengths[3];
    for (int k = 0; k < 3; ++k) lengths[k] = size_t(data[2 * k]) | size_t(data[2 * k + 1]) << 8;
    size_t at = 6;
    RemoveScratch("lib");
    std::filesystem::create_directory(Scratch() + "/lib");
    const char* names[] = {"lib/info", "lib/names", "lib/texts"};
    for (int k = 0; k < 3; ++k) {
        const size_t n = std::min(lengths[k], size - at);
        WriteInput(names[k], data + at, n);
        at += n;
    }
    WriteInput("lib/db1", data + at, size - at);
    try {
        const auto opened = Library::Open(Scratch() + "/lib");
        Library& lib = *opened;
        Walk(lib);
    } catch (const Error&) {
    }
    return 0;
}
