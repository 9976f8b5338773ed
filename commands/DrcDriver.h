#pragma once

#include <string>
#include <vector>

#include "foundation/GeomTypes.h"

// The area DRC launch without the toolkit: the driver script the rule
// engine reads, and the engine started on it.
namespace Drc {

// The engine; found on PATH.
inline constexpr const char* kEngine = "quenvar";
inline constexpr const char* kDriverName = "tarvex_drc.tcl";

// The value as one word of the engine's Tcl command language: unchanged
// when it holds no blank, ';', '$', bracket, brace, quote or backslash,
// else each of those backslash-escaped (line breaks, tabs and returns as
// \n, \t, \r), so that the engine reads back exactly the value.
std::string TclWord(const std::string& value);
// The driver's four lines: log file, library, the cell's area in
// nanometres, the rule script.
std::string Driver(const std::string& library, const std::string& cell, const Rect& areaNm, const std::string& rules);
// Starts the engine with the driver as its one argument, without a shell,
// and waits for it; its exit status, -1 when it could not be started.
int Run(const std::string& driver);

}  // namespace Drc
