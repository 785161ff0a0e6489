#pragma once

// How a message the user sends goes out: to the agent at once (steering a running turn), or into
// the queue behind the running turn.

#include <cstdint>

namespace zephrin::chat::composer {

enum class Delivery : std::uint8_t { Now, Queue };

}  // namespace zephrin::chat::composer
