/*
 * Builds the exception value, putting defaults in place of null arguments.
 */
#include "foundation/Error.h"

Error::Error(const char* msg, const char* mod, int c)
    : message(msg ? msg : "Not Specified"), module(mod ? mod : ""), hasModule(mod != nullptr), code(c)
{
}
