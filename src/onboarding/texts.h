#pragma once

// The onboarding card's own texts.

#include <array>
#include <string_view>

namespace zephrin::onboarding::texts {

inline constexpr std::string_view kBack = "Back";
inline constexpr std::string_view kNext = "Next";
inline constexpr std::string_view kGetStarted = "Get Started";
// By page; the intro has none.
inline constexpr std::array<std::string_view, 5> kHeadings = {
    "", "Split anything", "Stay organized", "Find any file", "Move fast"};

}  // namespace zephrin::onboarding::texts
