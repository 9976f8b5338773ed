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

// Whether a name matches a pattern in which '*' stands for any run of
// characters (empty too) and '?' for exactly one; everything else matches
// itself, case counts.
bool MatchName(const std::string& pattern, const std::string& name);

// Whether s ends with the suffix.
bool EndsWith(const std::string& s, const std::string& suffix);

// A text that is one base-10 integer as a whole (leading blanks allowed, as
// strtol skips them; an empty text is no integer). False also when the value
// does not fit a long.
bool ParseLong(const std::string& text, long& value);
// The same for one floating-point number.
bool ParseDouble(const std::string& text, double& value);

// Writes the text to the path through a new file created exclusively in
// the same directory and renamed over the path once completely written: a
// link planted under the name is replaced, never followed, and a failed
// write leaves the old file as it was. False on any failure.
bool ReplaceFileContents(const std::string& path, const std::string& text);
// Creates that new file beside the path (exclusively, hidden, its name
// ending in the path's file name, with the modes an ordinary new file gets)
// and returns its open descriptor, or -1. The caller renames or removes it.
int CreateBeside(const std::string& path, std::string& temporary);
