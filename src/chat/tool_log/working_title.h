#pragma once

// A text drawn with the working effect: a light band sweeps across it for as long as it is drawn,
// once per 1 s plus 125 ms per character, at most 2.5 s. The tool log's "Working", the live verbs
// of its rows and the connection row's "Connecting…" use it.

#include <string>

#include "gui/core/color.h"
#include "gui/element/element.h"
#include "gui/element/element_id.h"
#include "gui/executor/dispatcher.h"

namespace zephrin::chat {

gui::Duration working_title_cycle(std::string_view text);

gui::AnyElement working_title(std::string text, gui::ElementId id, gui::Hsla base);

}  // namespace zephrin::chat
