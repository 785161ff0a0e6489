#pragma once

// The fixed colours the chat's views share where the theme has no role for them: text in three
// strengths, the accent blue, the danger red, the panel and the fills of selected and hovered
// rows. A dimmed colour is one at 62 % alpha.

#include "gui/core/color.h"

namespace zephrin::chat::palette {

inline const gui::Hsla kPrimary = gui::rgb(0xEDEDED);
inline const gui::Hsla kSecondary = gui::rgb(0xDCDCDC);
inline const gui::Hsla kMuted = gui::rgb(0x9E9E9E);
inline const gui::Hsla kAccent = gui::rgb(0x7DB7F5);
inline const gui::Hsla kDanger = gui::rgb(0xEB8186);
inline const gui::Hsla kPanel = gui::rgb(0x181818);
inline const gui::Hsla kSelectedFill = gui::rgba(0xFFFFFF1C);
inline const gui::Hsla kHoverFill = gui::rgba(0xFFFFFF14);

inline gui::Hsla dimmed(gui::Hsla c) {
    return c.opacity(0.62f);
}

}  // namespace zephrin::chat::palette
