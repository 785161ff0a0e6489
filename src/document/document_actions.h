#pragma once

// The document's action, in a header of its own so key bindings and the shortcuts overlay can
// name it without the document's model.

#include <string_view>

#include "gui/input/action.h"

namespace zephrin::document {

// Saves the focused document; bound to Ctrl+S in the "Document" key context.
struct Save final : gui::ActionOf<Save> {
    static constexpr std::string_view kName = "document::Save";
};
// Registers `document::Save` (once).
void register_document_actions();

}  // namespace zephrin::document
