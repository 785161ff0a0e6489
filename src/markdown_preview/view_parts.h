#pragma once

// The pieces of the preview's view that live in files of their own and meet in the view: the
// platform text input it hands the window, and the row geometry it lends the model.

#include <memory>

#include "gui/platform/input_handler.h"
#include "markdown_preview/view.h"

namespace zephrin::markdown_preview {

std::unique_ptr<gui::PlatformInputHandler> preview_input_handler(gui::WeakEntity<PreviewView> view,
                                                                 gui::App& app);

std::unique_ptr<RowGeometry> laid_out_geometry(std::shared_ptr<RowPaints> paints,
                                               std::shared_ptr<RowStyle> style,
                                               const MarkdownPreview& model);

}  // namespace zephrin::markdown_preview
