#pragma once

// Closing part of the window: one pane, a tab, a workspace with its tabs, or the window. The
// decision whether the user must confirm first, the confirmation's texts, and what closing does to
// the window model.

#include <cstdint>
#include <string>

namespace zephrin::workbench {

enum class CloseKind : uint8_t { Pane = 0, Tab = 1, Workspace = 2, Window = 3 };

// Close the pane rather than convert it.
inline constexpr uint8_t kClosePane = 4;

struct CloseTarget {
    CloseKind kind{CloseKind::Tab};
    uint8_t convert_to{kClosePane};  // Pane only: 0..3 replace its content by that tab kind
    uint32_t id{0};                  // tab id (Pane, Tab) or workspace id (Workspace)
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
