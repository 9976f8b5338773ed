#pragma once

#include <chrono>
#include <cstdint>
#include <string>

class Stopwatch {
public:
    Stopwatch() : start(std::chrono::steady_clock::now()) {}
    double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); }

private:
    std::chrono::steady_clock::time_point start;
};

// Resident set size of this process in kilobytes (VmRSS), or -1.
long ResidentKBytes();

// The folder for generated benchmark data: $TARVEX_BENCH_DATA or
// /tmp/tarvex-bench, created when missing.
std::string BenchDataDir();
