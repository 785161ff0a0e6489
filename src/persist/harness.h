#pragma once

// The agent harnesses, in their stored order, with the names they are written under in the session
// JSON and in config.json, and the harness a new chat starts with on this machine.
// The agent layer owns these; this is the least the saved records need until it provides them.

#include <array>
#include <cstdint>
#include <string_view>

namespace zephrin::persist {

enum class Harness : uint8_t { Codex = 0, Claude = 1, Pi = 2, Orvik = 3 };

inline constexpr std::array<std::string_view, 4> kHarnessNames = {"Codex", "Claude", "Pi", "Orvik"};

inline std::string_view harness_name(Harness h) { return kHarnessNames[static_cast<size_t>(h)]; }

// Claude when its home folder exists, else Codex, else Pi when theirs exist, else Orvik when its
// configuration file exists, else Claude.
Harness default_harness();

}  // namespace zephrin::persist
