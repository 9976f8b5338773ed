#pragma once

#include <wx/wx.h>
#include <wx/cmndata.h>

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
}  // namespace tarvex

constexpr const char* kProductName = "Tarvex";
constexpr const char* kProductVersion = "1.2.4";
constexpr const char* kPlatformWord = "x64";
constexpr const char* kBuildDate = "Sept 21, 2007";
constexpr const char* kLogFileName = "tarvex.log";
