#pragma once

// What a channel's non-blocking send reports. Apart from the channel, so that a handle that
// passes the answer on names it without including the runtime.

namespace zephrin::agent {

enum class SendStatus { Sent, Full, Closed };

}  // namespace zephrin::agent
