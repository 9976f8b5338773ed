/*
 * Writes the driver script for an area DRC run and starts the rule engine on it. TclWord quotes
 * each value so that the engine's Tcl reader gets it back as one word. Driver puts the library,
 * the cell with its area corners, and the rule script into that script. Run forks, execs the
 * engine by PATH lookup with the driver as its one argument, and blocks until the engine exits.
 */
#include "commands/DrcDriver.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Drc {

std::string TclWord(const std::string& value)
{
    // A nonempty value with none of the special characters is already one word, so "top_cell"
    // passes through unchanged.
    if (value.find_first_of(" \t\r\n\v\f;$[]{}\"\\") == std::string::npos && !value.empty()) return value;
    // Braces stand for the empty value, which would otherwise be no word at all.
    if (value.empty()) return "{}";
    std::string word;
    for (const char c : value) {
        switch (c) {
            case '\n':
                word += "\\n";
                break;
            case '\t':
                word += "\\t";
                break;
            case '\r':
                word += "\\r";
                break;
            case '\v':
                word += "\\v";
                break;
            case '\f':
                word += "\\f";
                break;
            case ' ':
            case ';':
            case '$':
            case '[':
            case ']':
            case '{':
            case '}':
            case '"':
            case '\\':
                word += '\\';
                word += c;
                break;
            default:
                word += c;
        }
    }
    return word;
}

std::string Driver(const std::string& library, const std::string& cell, const Rect& a, const std::string& rules)
{
    return "LogFile tarvex_drc.log\n"
           "Library " +
           TclWord(library) + "\nAreas { { " + TclWord(cell) + " " + std::to_string(a.x0) + " " + std::to_string(a.y0) +
           " " + std::to_string(a.x1) + " " + std::to_string(a.y1) + " } }\nsource " + TclWord(rules) + "\n";
}

int Run(const std::string& driver)
{
    const pid_t pid = fork();
    if (pid < 0) return -1;
    // In the child, execvp returns only on failure; exit code 127 then reports that the engine did
    // not start.
    if (pid == 0) {
        const char* argv[] = {kEngine, driver.c_str(), nullptr};
        execvp(kEngine, const_cast<char* const*>(argv));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    if (!WIFEXITED(status)) return -1;
    // An exit status of 127 is taken as "not started", so an engine that itself exits with 127
    // also gives -1.
    return WEXITSTATUS(status) == 127 ? -1 : WEXITSTATUS(status);
}

}  // namespace Drc
