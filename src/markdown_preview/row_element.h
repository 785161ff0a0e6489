#pragma once

// One row of the preview as an element: its shown text laid out at the list's width, with the
// decorations of its kind and containers (quote bars, list markers, task boxes, code and table
// backgrounds), the selection, the caret and the input method's composition underline. What it
// drew is kept in the view's row paints, from which clicks and the input method are answered.
//
// Every size of a row derives from the body text size (the zoom's base size × 0.875): the
// columns of its containers, its side padding, the inset of code, so a zoom scales the whole
// document alike.

#include <memory>
#include <string_view>

#include "gui/app/app.h"
#include "gui/element/element.h"
#include "gui/element/list.h"
#include "gui/element/text.h"
#include "markdown_preview/images.h"
#include "markdown_preview/row_layout.h"
#include "markdown_preview/row_text_input.h"
#include "markdown_preview/view.h"

namespace zephrin::markdown_preview {

// The row's text shaped and placed across `width` (its text area), without a window position:
// for a row that was not drawn.
RowTextLayout layout_row_text(const RowTextInput& input, const RowStyle& style, float width);

struct RowContext {
    gui::Entity<PreviewView> entity;
    std::shared_ptr<RowPaints> paints;
    std::shared_ptr<RowStyle> style;
    bool focused{false};
    bool caret_visible{true};
    // The caret's row scrolls the list to the caret when drawn, with a line of room above and
    // below unless the pointer drags.
    bool reveal{false};
    bool reveal_margin{true};
    gui::ListState list;
    std::shared_ptr<ImageStore> images;
    std::optional<std::filesystem::path> folder;
};

gui::AnyElement render_row(const RowContext& context, size_t index, gui::Window& window,
                           gui::App& app);

}  // namespace zephrin::markdown_preview
