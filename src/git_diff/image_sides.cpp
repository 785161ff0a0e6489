// The image comparison of a diff pane: each side decoded off the main thread into a zoomable
// image view of its own under a header with its label and zoom buttons.

#include <algorithm>

#include "components/spinner.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "git_diff/git_diff.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/window/window.h"
#include "image_preview/image_load.h"
#include "image_preview/svg_preview.h"

namespace zephrin::git_diff {
namespace {

// The first 40 bytes of a Git LFS pointer file: its version line up to the spec segment.
constexpr std::string_view kLfsOpening = "version https://git-lfs.github.com/spec/";

bool same_bytes(const git::Bytes& a, const git::Bytes& b) {
    return (!a && !b) || (a && b && (a == b || *a == *b));
}

// Whether the keyboard is in `focus` in any window.
bool holds_focus(const gui::FocusHandle& focus, gui::App& app) {
    for (gui::Window* w : gui::windows(app))
        if (w->contains_focused(focus))
            return true;
    return false;
}

// Moves the keyboard of whichever window has one to `focus`.
void focus_in_active_window(const gui::FocusHandle& focus, gui::App& app) {
    for (gui::Window* w : gui::windows(app)) {
        if (w->focused()) {
            w->focus(focus);
            return;
        }
    }
}

}  // namespace

Result<image_viewer::ImageSource> load_preview_image(const std::string& bytes) {
    // What the bytes are decides, never the file's name; the loaders' own reasons are not shown.
    bool shown = false;
    image_viewer::ImageSource source;
    if (image_preview::image_signature(bytes) != image_preview::ImageSignature::None) {
        if (auto raster = image_preview::load_image_with_limits(bytes)) {
            source = image_viewer::RasterSource(*raster);
            shown = true;
        }
    } else if (!image_preview::utf8_error(bytes)) {
        if (auto tree = image_preview::svg_preview_parse(bytes)) {
            source = image_viewer::VectorSource(*tree);
            shown = true;
        }
    }
    if (shown)
        return source;
    if (bytes.size() >= kLfsOpening.size() && bytes.starts_with(kLfsOpening))
        return Error(std::string(kLfsPointer));
    return Error(std::string(kPreviewUnavailable));
}

void GitDiff::set_images(const std::pair<git::Bytes, git::Bytes>& images,
                         gui::Context<GitDiff>& cx) {
    const bool lost_before = set_image_side(before_, images.first, false, cx);
    const bool lost_after = set_image_side(after_, images.second, true, cx);
    // The keyboard was in a side that went: it moves to the side that is left.
    if (lost_before || lost_after) {
        if (after_)
            focus_in_active_window(after_->focus, cx.app());
        else if (before_)
            focus_in_active_window(before_->focus, cx.app());
    }
}

bool GitDiff::set_image_side(std::optional<ImageSide>& side, const git::Bytes& bytes, bool after,
                             gui::Context<GitDiff>& cx) {
    // An unchanged side keeps its view with its zoom and pan, its decode or its failure.
    if ((!side && !bytes) || (side && same_bytes(side->bytes, bytes)))
        return false;
    std::optional<gui::FocusHandle> focus;
    bool lost_focus = false;
    if (side) {
        focus = side->focus;
        lost_focus = !bytes && holds_focus(side->focus, cx.app());
    }
    // Dropping the side cancels its decode and lets its view and picture go.
    side.reset();
    if (!bytes)
        return lost_focus;
    side.emplace(ImageSide{bytes, focus ? *focus : gui::focus_registry(cx.app()).create(),
                           std::nullopt, std::nullopt, std::nullopt});
    side->decode =
        cx.spawn([bytes, after](gui::WeakEntity<GitDiff> self, gui::App& app) -> gui::Task<void> {
            auto decoding = app.background_spawn([bytes] { return load_preview_image(*bytes); });
            auto decoded = co_await decoding;
            (void)self.update(app, [&](GitDiff& d, gui::Context<GitDiff>& c) {
                auto& s = after ? d.after_ : d.before_;
                if (!s || s->bytes != bytes)
                    return;
                if (decoded)
                    s->view = c.app().new_entity<image_viewer::ImageView>(
                        image_viewer::ImageView(std::move(*decoded), s->focus));
                else
                    s->failed = decoded.error().to_string();
                s->decode.reset();
                c.notify();
            });
        });
    return false;
}

gui::AnyElement GitDiff::render_image_side(const char* id, const ImageSide& side, const char* label,
                                           gui::Window& window, gui::Context<GitDiff>& cx) {
    gui::App& app = cx.app();
    auto header = gui::div()
                      .flex_none()
                      .h(gui::rems(1.875f))
                      .flex_row()
                      .items_center()
                      .pl(gui::rems(0.75f))
                      .pr(gui::rems(0.25f))
                      .gap(gui::rems(0.5f))
                      .text_size(gui::abs_rems(0.75f))
                      .text_color(gui::rgb(role::muted_text))
                      .child(gui::div()
                                 .flex_grow()
                                 .min_w(gui::px(0))
                                 .overflow_hidden()
                                 .whitespace_nowrap()
                                 .truncate()
                                 .child(std::string(label)));
    auto content = gui::div().flex_1().min_h(gui::px(0)).relative();
    if (side.view) {
        // Each button works on its own side's view: the keyboard goes to that view first, then
        // it zooms.
        auto on_zoom = [view = side.view->downgrade(), focus = side.focus, window_id = window.id()](
                           int command, gui::App& a) {
            if (gui::Window* w = gui::find_window(a, window_id))
                w->focus(focus);
            (void)view.update(
                a, [&](image_viewer::ImageView& v, gui::Context<image_viewer::ImageView>& c) {
                    v.apply_zoom_command(static_cast<image_viewer::ZoomCommand>(command), c);
                });
        };
        auto button = [&](const char* button_id, const char* icon_or_text,
                          image_viewer::ZoomCommand command) {
            return ui::ui_icon_or_text_button(button_id, icon_or_text, static_cast<int>(command),
                                              on_zoom)
                .render(window, app);
        };
        header = std::move(header).child(
            gui::div()
                .flex_row()
                .flex_none()
                .items_center()
                .font_family("Geist")
                .text_size(gui::abs_rems(0.8125f))
                .text_color(gui::rgb(role::text))
                .child(button("image-zoom-out", "icons/zoom-out-fill.svg",
                              image_viewer::ZoomCommand::Out))
                .child(button("image-zoom-in", "icons/zoom-in-fill.svg",
                              image_viewer::ZoomCommand::In))
                .child(button("fit-image", "Fit", image_viewer::ZoomCommand::Fit)));
        content = std::move(content).child(gui::view(*side.view));
    } else if (side.failed) {
        content = std::move(content)
                      .flex()
                      .items_center()
                      .justify_center()
                      .p_x(gui::rems(0.75f))
                      .text_center()
                      .text_color(gui::rgb(role::muted_text))
                      .child(*side.failed);
    } else {
        content = std::move(content).flex().items_center().justify_center().child(
            components::spinner().render(window, app));
    }
    auto column = gui::div()
                      .id(id)
                      .flex_1()
                      .min_w(gui::px(0))
                      .h_full()
                      .flex_col()
                      .child(std::move(header))
                      .child(std::move(content));
    // The view tracks the side's focus while there is one; until then the column does.
    if (!side.view)
        column = std::move(column).track_focus(side.focus);
    return column;
}

gui::AnyElement GitDiff::render_images(gui::Window& window, gui::Context<GitDiff>& cx) {
    auto row = gui::div().id("git-image-diff").size_full().flex_row();
    if (before_)
        row = std::move(row).child(
            render_image_side("git-image-before", *before_, loaded_->old_label, window, cx));
    if (before_ && after_)
        row = std::move(row).child(
            gui::div().w(gui::px(1)).h_full().flex_none().bg(gui::rgb(role::divider)));
    if (after_)
        row = std::move(row).child(
            render_image_side("git-image-after", *after_, loaded_->new_label, window, cx));
    return row;
}

}  // namespace zephrin::git_diff
