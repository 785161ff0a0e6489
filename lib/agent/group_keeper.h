#pragma once

// Children that die with the application. A child leads a process group of its own, so that a
// cancel or a kill ends everything it started (npm's scripts, an adapter's harness). But when the
// application itself is killed, nobody is left to end that group: npm installs and harnesses
// would run on for minutes. So each such group gets a watcher: a small process forked from the
// application without a new program, which joins the group and waits. The kernel tells it when
// the application ends (a parent-death signal), and it then ends the whole group, itself
// included; it ends on its own once the child has ended. The child itself stays the
// application's direct child, so its id, exit status and reaping are as before.
//
// The parent-death signal follows the thread that forked the watcher: a group started from a
// thread ends when that thread ends. Children are started from threads that wait for them (or
// from the runtime's, which live as long as the application).

#include <sys/types.h>

namespace zephrin::agent {

// Starts the watcher of the group led by `child`; its id, or -1 when it cannot start (the
// group then only ends with a cancel, as before).
pid_t start_group_watcher(pid_t child);

// Reaps a watcher once its child has been reaped (it ends by itself at the child's end).
void reap_group_watcher(pid_t watcher);

}  // namespace zephrin::agent
