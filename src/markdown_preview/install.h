#pragma once

// Puts the markdown preview into documents: a markdown document's pane draws it while its
// preview is shown. Called once at launch.

namespace gui {
class App;
}

namespace zephrin::markdown_preview {

void install(gui::App& app);

}  // namespace zephrin::markdown_preview
