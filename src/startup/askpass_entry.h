#pragma once

#include "base/result.h"

namespace zephrin::startup {

// The SSH password helper's entry: runs it to completion; it reports on its own.
Result<void> ssh_askpass_main(int argc, char** argv);

}  // namespace zephrin::startup
