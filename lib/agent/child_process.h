#pragma once

// Runs a child to completion with standard input from the null device and both output streams
// captured in full. Blocking: only for background threads.

#include <string>

#include "agent/search_path.h"
#include "base/result.h"

namespace zephrin::agent {

struct ProcessOutput {
    // True when the child exited normally; `status` is then its exit status.
    bool exited = false;
    int status = -1;
    std::string out;
    std::string err;

    bool success() const { return exited && status == 0; }
};

// Fails only when the child cannot be started.
Result<ProcessOutput> run_to_completion(const ChildCommand& command);

// Text decoded as UTF-8 with invalid bytes replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
std::string_view trim_whitespace(std::string_view text);

}  // namespace zephrin::agent
