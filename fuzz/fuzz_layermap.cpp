// Layer map files as Read Layer Map reads them.
#include <sstream>

#include "FuzzSupport.h"
#include "commands/Config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::set<LayerDef, LayerLess> defs;
    for (int key : {LayerKey(1, 0), LayerKey(16, 0), LayerKey(255, 255)}) {
        LayerDef def;
        def.key = uint32_t(key);
        defs.insert(def);
    }
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    // Nothing after the read is checked, so only a crash or a sanitizer report inside ReadLayerMap
    // fails this run.
    Config::ReadLayerMap(in, defs);
    return 0;
}
