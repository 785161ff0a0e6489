#pragma once

// Adapter failures the user can act on, and the one mapping from adapter errors and start errors
// to a message and an optional remedy.

#include <optional>
#include <string>
#include <variant>

#include "agent/pool/launcher.h"
#include "agent/records/harness.h"
#include "agent/records/harness_diagnosis.h"
#include "agent/rpc/adapter_error.h"
#include "base/result.h"

namespace zephrin::agent {

// Turns any start, connection or request error into a message and maybe a remedy; the remedies
// that run a command ask `launcher` for it (none without one).
HarnessDiagnosis diagnose_harness_failure(const Error& error, Harness harness,
                                          const HarnessLauncher* launcher);

// The line a stopped adapter's output is reported with: its last line that is not blank, without
// the exit status before it; for a crash that ends in Node's version footer, the error line
// above the footer and the stack. None when there is nothing to say.
std::optional<std::string> reported_line(const std::string& text);

}  // namespace zephrin::agent
