// Process groups of child programs that end with the application (the
// scripts of the Scripts menu and what they start). Quitting ends them in
// order; endAll() is for the ways out that end with _exit, also from a signal
// handler (a logout's deadline, a second signal), so it only calls
// async-signal-safe functions.
#pragma once

#include <sys/types.h>

namespace kit::ChildGroups {

// The group led by `leader`; false (not kept) when every slot is taken.
bool add(pid_t leader);
void remove(pid_t leader);
// Groups kept now.
int count();
// Sends SIGKILL to every group kept and forgets them.
void endAll();

} // namespace kit::ChildGroups
