#pragma once

#include <string>

// Logs "Total Memory = %d MBytes" with the virtual size of this process.
// Silent when the size cannot be read.
void ReportMemory();

// Virtual size of this process in kilobytes, or -1 when it cannot be read.
long ProcessVirtualKBytes();

// Adds one to the decimal counter that forms s from index start to the end:
// cell099 -> cell100, cell999 -> cell1000, cell -> cell1 (start 4).
void IncrementSuffix(std::string& s, int start);
