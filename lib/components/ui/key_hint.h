#pragma once

// A key beside what it does, as the search palettes' footers show them: the key's glyphs in a
// small cap, then the action's label, both in the footer's quiet text.
//
//   footer.child(ui::key_hint("\u21b5", "Open"))

#include <string>

#include "gui/element/element.h"

namespace zephrin::ui {

gui::AnyElement key_hint(std::string keys, std::string label);

}  // namespace zephrin::ui
