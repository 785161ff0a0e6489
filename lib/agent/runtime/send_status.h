#pragma once

// What a channel's non-blocking send reports. Apart from the channel, so that a handle that
// passes the answer on names it without including the runtime.

#include "base/send_status.h"

namespace zephrin::agent {

using zephrin::SendStatus;

}  // namespace zephrin::agent
