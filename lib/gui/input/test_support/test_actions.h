#pragma once

// Action types for the input tests. Unit actions are spelled by their full name as a template
// argument, so a test can name "zephrin::ClosePane" without declaring a struct for it.

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "gui/input/action.h"

namespace gui::testing {

template <size_t N>
struct FixedName {
    constexpr FixedName(const char (&s)[N]) { std::copy_n(s, N, text); }
    char text[N];
};

template <FixedName Name>
struct Named final : ActionOf<Named<Name>> {
    static constexpr std::string_view kName{Name.text, sizeof(Name.text) - 1};
};

enum class Side : uint8_t { Left, Right, Up, Down };

struct SplitPane final : ActionOf<SplitPane> {
    static constexpr std::string_view kName = "zephrin::SplitPane";
    explicit SplitPane(Side s = Side::Right) : side(s) {}
    Side side;
    bool operator==(const SplitPane& o) const { return side == o.side; }
};

struct MovePane final : ActionOf<MovePane> {
    static constexpr std::string_view kName = "zephrin::MovePane";
    explicit MovePane(Side s = Side::Right) : side(s) {}
    Side side;
    bool operator==(const MovePane& o) const { return side == o.side; }
};

struct Enter final : ActionOf<Enter> {
    static constexpr std::string_view kName = "input::Enter";
    explicit Enter(bool s = false) : secondary(s) {}
    bool secondary;
    bool operator==(const Enter& o) const { return secondary == o.secondary; }
};

}  // namespace gui::testing
