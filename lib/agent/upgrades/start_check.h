#pragma once

// Whether an adapter starts: run as a chat runs it and asked to initialize, as a chat's first
// request does. An upgrade proves a new version this way before anything uses it.

#include <chrono>

#include "agent/child_process.h"
#include "agent/runtime/clock.h"
#include "agent/search_path.h"
#include "base/result.h"

namespace zephrin::agent {

// Ok once the adapter answers `initialize` within `bound` on `clock`. Otherwise the error says
// why not: it ended first (how, and the line its error output ends on), it refused, or it stayed
// silent. The adapter is ended either way.
Result<void> check_adapter_starts(const ChildCommand& command, SteadyClock::duration bound,
                                  const ChildCancel& cancel, const Clock& clock = system_clock());

}  // namespace zephrin::agent
