#include "foundation/Util.h"

#include <cstdio>
#include <cstring>

#include "foundation/Log.h"

long ProcessVirtualKBytes()
{
    // Read straight from the kernel: no shell and no temporary file that
    // another user could replace with a link.
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kbytes = -1;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "VmSize:", 7) == 0) {
            if (std::sscanf(line + 7, "%ld", &kbytes) != 1) kbytes = -1;
            break;
        }
    }
    std::fclose(f);
    return kbytes;
}

void ReportMemory()
{
    const long kbytes = ProcessVirtualKBytes();
    if (kbytes >= 0) Log("Total Memory = %d MBytes\n", int(kbytes / 1024));
}

void IncrementSuffix(std::string& s, int start)
{
    if (start < 0) start = 0;
    if (size_t(start) > s.size()) start = int(s.size());
    for (size_t i = s.size(); i > size_t(start); --i) {
        char& c = s[i - 1];
        if (c != '9') {
            ++c;
            return;
        }
        c = '0';
    }
    s.insert(size_t(start), 1, '1');
}
