#pragma once

#include <exception>
#include <string>

// The one exception type of the program. Thrown by value, caught by reference
// in the command that started the operation, shown as "ERROR: module: message".
// Module words: GDSIN, GDSOUT, OASISIN, OASISOUT, LIBIN, LIBOUT, BinaryIn, DB, DRC.
class Error : public std::exception {
public:
    // A null message is stored as "Not Specified"; a null module stays absent.
    Error(const char* message, const char* module, int code = 0);

    const char* Message() const { return message.c_str(); }
    // Null when the error names no module.
    const char* Module() const { return hasModule ? module.c_str() : nullptr; }
    int Code() const { return code; }

    const char* what() const noexcept override { return message.c_str(); }

private:
    std::string message;
    std::string module;
    bool hasModule;
    int code;
};
