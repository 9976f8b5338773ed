/*
 * Reads the process's resident memory from /proc and picks, creating it if needed, the folder
 * benchmark data goes in.
 */
#include "bench/BenchUtil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

long ResidentKBytes()
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kbytes = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0) std::sscanf(line + 6, "%ld", &kbytes);
    std::fclose(f);
    return kbytes;
}

std::string BenchDataDir()
{
    const char* env = std::getenv("TARVEX_BENCH_DATA");
    std::string dir = env && *env ? env : "/tmp/tarvex-bench";
    std::filesystem::create_directories(dir);
    return dir;
}
