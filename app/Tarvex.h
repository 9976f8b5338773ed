#pragma once

#include <wx/cmndata.h>
#include <wx/wx.h>

#include <fstream>

#include "window/MyChild.h"
#include "window/MyPrintout.h"

class MyFrame;

// The application: start-up opens the log and shows the main frame; shut-down
// gives the node pools back and closes the log.
class Tarvex : public wxApp {
public:
    bool OnInit() override;
    int OnExit() override;
};

// The process-wide objects of the application. They live in a namespace
// because a global variable named g_log would replace GLib's g_log function
// for the whole process (C++ does not mangle global variable names).
namespace tarvex {
extern std::ofstream* g_log;
extern MyFrame* g_frame;

// File names, cell names and texts are UTF-8 bytes throughout; the toolkit
// converts between them and its strings by the character type of the C
// locale, which is plain ASCII until set (a name with a "ü" then became an
// empty string). Sets only the character type, to the environment's when
// that is UTF-8, else to C.UTF-8: numbers are read and written in the C
// locale's form everywhere.
void UseUtf8Names();

// What "tarvex --help" prints.
constexpr const char* kUsage =
    "Usage: tarvex [FILE | DIRECTORY]\n"
    "\n"
    "Views and edits IC mask layouts of any size.\n"
    "\n"
    "  FILE        a GDSII file (plain or .gz) or an OASIS file: converted into a\n"
    "              library directory in the current directory (chip.gds becomes\n"
    "              chip.db) and opened, as File > GDSIn / OASISIn do\n"
    "  DIRECTORY   a library directory: opened as File > Load does\n"
    "  -h, --help  show this help and exit\n"
    "\n"
    "The log is written to tarvex.log in the directory tarvex is started from.\n";
}  // namespace tarvex

constexpr const char* kProductName = "Tarvex";
constexpr const char* kProductVersion = "1.2.4";
constexpr const char* kPlatformWord = "x64";
constexpr const char* kBuildDate = "Sept 21, 2007";
constexpr const char* kLogFileName = "tarvex.log";
