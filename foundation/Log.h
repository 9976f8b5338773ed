#pragma once

#include <initializer_list>
#include <ostream>
#include <vector>

// The process-wide log: every message goes to the log stream (once assigned)
// and to standard output. Callers format complete lines, newline included;
// nothing is prefixed or time-stamped here.

// Sets the log stream; the caller keeps ownership. Null detaches it.
void AssignLog(std::ostream* stream);
// Whether messages go to standard output too (they do unless told): off
// for a program whose standard output is its result.
void EchoLog(bool toStandardOutput);
std::ostream* UtilLog();

// printf-style. One message holds at most 1023 characters; longer text is cut.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

constexpr int kLogBufferSize = 1024;

// Warnings of one kind are detailed for the first 20 occurrences; the 20th is
// followed by "Same warning will not be shown any more"; later ones are only
// counted. Kinds are small numbers the user names (an enum of its own).
class WarningLimiter {
public:
    static constexpr int kReportLimit = 20;

    void Warn(int kind, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // How many warnings of the kind came, detailed or not.
    int Count(int kind) const;
    // Whether any of the kinds came more often than was detailed.
    bool Limited(std::initializer_list<int> kinds) const;

private:
    std::vector<int> counts;
};
