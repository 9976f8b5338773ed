// OASIS files converted into a library as File > OASISIn does, then walked.
#include <memory>

#include "FuzzSupport.h"
#include "foundation/Error.h"
#include "oasis/OASIS.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string file = WriteInput("in.oas", data, size);
    RemoveScratch("lib");
    try {
        // The program's bound of 2^28 expanded elements takes minutes and
        // gigabytes to reach; a smaller one exercises the same check within
        // the run's time and memory limits.
        std::unique_ptr<Library> lib(OASIS::Convert(file, Scratch() + "/lib", 0, {}, int64_t(1) << 20));
        if (lib) Walk(*lib);
    } catch (const Error&) {
    }
    return 0;
}
