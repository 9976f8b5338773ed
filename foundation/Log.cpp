/*
 * Keeps the log stream, the echo switch and one shared formatting buffer in file-local state; Log
 * formats into that buffer, then writes to the stream with a flush and, when echoing, to standard
 * output. WarningLimiter keeps a counter per kind and sends its detailed messages through Log.
 */
#include "foundation/Log.h"

#include <cstdarg>
#include <cstdio>

namespace {
std::ostream* utilLog = nullptr;
bool echo = true;
char utilbuf[kLogBufferSize];
}  // namespace

void AssignLog(std::ostream* stream)
{
    utilLog = stream;
}

void EchoLog(bool toStandardOutput)
{
    echo = toStandardOutput;
}

std::ostream* UtilLog()
{
    return utilLog;
}

void Log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int wanted = std::vsnprintf(utilbuf, sizeof utilbuf, format, args);
    va_end(args);
    if (wanted < 0) return;
    // vsnprintf returns the untruncated length: 1500 wanted characters still write only the 1023
    // held in the buffer.
    const int length = wanted < kLogBufferSize ? wanted : kLogBufferSize - 1;
    if (utilLog) {
        utilLog->write(utilbuf, length);
        utilLog->flush();
    }
    if (!echo) return;
    std::fwrite(utilbuf, 1, size_t(length), stdout);
    std::fflush(stdout);
}

void WarningLimiter::Warn(int kind, const char* format, ...)
{
    if (size_t(kind) >= counts.size()) counts.resize(size_t(kind) + 1, 0);
    // Incremented before the limit test, so Count includes the warnings not shown.
    const int counter = ++counts[size_t(kind)];
    if (counter > kReportLimit) return;
    char text[kLogBufferSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Log("%s", text);
    if (counter == kReportLimit) Log("Same warning will not be shown any more\n");
}

int WarningLimiter::Count(int kind) const
{
    return size_t(kind) < counts.size() ? counts[size_t(kind)] : 0;
}

bool WarningLimiter::Limited(std::initializer_list<int> kinds) const
{
    for (int kind : kinds)
        if (Count(kind) > kReportLimit) return true;
    return false;
}
