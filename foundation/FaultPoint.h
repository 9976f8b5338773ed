#pragma once

// Test-only fault injection: a process that asks for it is killed (SIGKILL)
// when it reaches its k-th write point. Each write system call to a file,
// each compressed write and each rename that replaces a file is one point,
// so crash-safety tests can stop an operation at every step.
namespace FaultPoint {

// Kill at the k-th point from now; 0 turns it off.
void KillAt(long k);
// Points reached since the last KillAt.
long Reached();
// Called by the writers before each write point.
void Pass();

}  // namespace FaultPoint
