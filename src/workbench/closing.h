#pragma once

// Closing part of the window: one pane, a tab, a workspace with its tabs, or the window. The
// decision whether the user must confirm first, the confirmation's texts, and what closing does to
// the window model.

#include <cstdint>
#include <optional>
#include <string>

#include "settings/config.h"

namespace zephrin::workbench {

enum class CloseKind : uint8_t { Pane = 0, Tab = 1, Workspace = 2, Window = 3 };

// What closing a pane does with it: with a kind, its content is replaced by a new one of that
// kind; without one, the pane closes.
using PaneConversion = std::optional<settings::NewPaneKind>;

// Close the pane rather than convert it.
inline constexpr PaneConversion kClosePane = std::nullopt;

struct CloseTarget {
    CloseKind kind{CloseKind::Tab};
    PaneConversion convert_to{kClosePane};  // Pane only
    uint32_t id{0};                         // tab id (Pane, Tab) or workspace id (Workspace)
    uint32_t pane{0};
    friend bool operator==(const CloseTarget&, const CloseTarget&) = default;
};

enum class CloseDecision : uint8_t { Nothing, CloseNow, Ask };

struct CloseConfirmation {
    std::string title;
    std::string detail;          // empty when there is none
    std::string confirm;         // "Close", "Convert" or "Save"
    bool offers_discard{false};  // the "Don’t Save" button
};

}  // namespace zephrin::workbench
