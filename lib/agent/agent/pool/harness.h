#pragma once

// Which coding harness a chat runs. Declared here until the shared chat records provide it.

#include <string_view>

namespace zephrin::agent {

enum class Harness { Codex, Claude, Pi, Orvik };

inline constexpr Harness kAllHarnesses[] = {Harness::Codex, Harness::Claude, Harness::Pi,
                                            Harness::Orvik};

}  // namespace zephrin::agent
