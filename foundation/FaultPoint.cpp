/*
 * Counts write points in file-local state and raises SIGKILL once the count set by KillAt is
 * reached.
 */
#include "foundation/FaultPoint.h"

#include <csignal>

namespace {
long g_target = 0;
long g_reached = 0;
}  // namespace

namespace FaultPoint {

void KillAt(long k)
{
    g_target = k;
    g_reached = 0;
}

long Reached()
{
    return g_reached;
}

void Pass()
{
    ++g_reached;
    if (g_target > 0 && g_reached >= g_target) std::raise(SIGKILL);
}

}  // namespace FaultPoint
