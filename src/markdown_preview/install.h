#pragma once

// Puts the markdown preview into documents: a markdown document's pane draws it while its
// preview is shown. Called once at launch.

#include <optional>

#include "gui/app/entity.h"

namespace gui {
class App;
}

namespace zephrin::document {
class Document;
}

namespace zephrin::markdown_preview {

class PreviewView;

void install(gui::App& app);

// The preview a document's pane draws, once it has been drawn.
std::optional<gui::Entity<PreviewView>> preview_of(const document::Document& doc,
                                                   const gui::App& app);

}  // namespace zephrin::markdown_preview
