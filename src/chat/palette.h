#pragma once

// The chat's views name their colours by these short names: a view onto the application's
// colour roles, so the chat shows the colours every other view shows. A dimmed colour is one at
// 62 % alpha.

#include "components/theme/roles.h"
#include "gui/core/color.h"

namespace zephrin::chat::palette {

inline const gui::Hsla kPrimary = gui::rgb(role::bright_text);
inline const gui::Hsla kSecondary = gui::rgb(role::text);
inline const gui::Hsla kMuted = gui::rgb(role::muted_text);
inline const gui::Hsla kAccent = gui::rgb(role::accent);
inline const gui::Hsla kDanger = gui::rgb(role::danger);
inline const gui::Hsla kPanel = gui::rgb(role::panel);
inline const gui::Hsla kSelectedFill = gui::rgba(role::selected_fill);
inline const gui::Hsla kHoverFill = gui::rgba(role::hover_fill);

inline gui::Hsla dimmed(gui::Hsla c) {
    return c.opacity(0.62f);
}

}  // namespace zephrin::chat::palette
