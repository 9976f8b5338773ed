// Configuration files as Load Config reads them (into a few layer
// definitions), written back as Save Config does.
#include <sstream>

#include "FuzzSupport.h"
#include "commands/Config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::set<LayerDef, LayerLess> defs;
    for (int key : {LayerKey(1, 0), LayerKey(2, 0), LayerKey(16, 5)}) {
        LayerDef def;
        def.key = uint32_t(key);
        defs.insert(def);
    }
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    Config::Settings settings;
    Config::Read(in, settings, defs, {});
    const std::string written = Config::Write(settings, defs);
    std::istringstream again(written);
    Config::Settings reread;
    Config::Read(again, reread, defs, {});
    // What was written reads back as the same settings.
    if (Config::Write(reread, defs) != written) __builtin_trap();
    return 0;
}
