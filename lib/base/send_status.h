#pragma once

// What a channel's non-blocking send reports. Apart from the channel queue, so that a handle that
// passes the answer on names it without including any channel.

namespace zephrin {

enum class SendStatus { Sent, Full, Closed };

}  // namespace zephrin
