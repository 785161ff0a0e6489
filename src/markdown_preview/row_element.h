#pragma once

// One row of the preview as an element: its shown text laid out at the list's width, with the
// decorations of its kind and containers (quote bars, list markers, task boxes, code and table
// backgrounds), the selection, the caret and the input method's composition underline. What it
// drew is kept in the view's row paints, from which clicks and the input method are answered.

#include <memory>

#include "gui/app/app.h"
#include "gui/element/element.h"
#include "markdown_preview/images.h"
#include "markdown_preview/view.h"

namespace zephrin::markdown_preview {

struct RowContext {
    gui::Entity<PreviewView> entity;
    std::shared_ptr<RowPaints> paints;
    bool focused{false};
    bool caret_visible{true};
    bool reveal{false};
    std::shared_ptr<ImageStore> images;
    std::optional<std::filesystem::path> folder;
};

gui::AnyElement render_row(const RowContext& context, size_t index, gui::Window& window,
                           gui::App& app);

}  // namespace zephrin::markdown_preview
