// The document in its pane: the editor (or the preview, a picture, the comparison, an error),
// the message line with the last save error or the watcher's trouble, and while the file on disk
// differs from both the saved text and the edits, the outside-change notice with "Compare".

#include "common/visible_name.h"
#include "components/input/input.h"
#include "components/input/input_state.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "document/document.h"
#include "document/texts.h"
#include "file_comparison/file_comparison.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/element/text.h"
#include "gui/element/view.h"
#include "gui/window/window.h"
#include "settings/settings_global.h"

namespace zephrin::document {
namespace {

// With no settings global registered this answers false, and render then paints the window
// background itself.
bool transparent_background(const gui::App& app) {
    const auto* settings = app.try_global<settings::Settings>();
    return settings && settings->config().transparent_background;
}

}  // namespace

// Builds one column from top to bottom: an optional spacer, one content element, the message line
// and the outside-change notice. Drawing has side effects: it drops a pending release and may open
// the file.
gui::AnyElement Document::render(gui::Window& window, gui::Context<Document>& cx) {
    // Shown: an idle release asked for before this frame no longer applies.
    release_pending_ = false;
    // Must stay ahead of the reads below: kind(), path_, content_ and editor_ are taken after it,
    // so the frame shows what opening left rather than the state before it.
    if (open_pending_)
        open(window, cx);
    // Room for the pane's floating header: its path line too when the document has a path.
    const bool video = kind() == FileKind::Video;
    // In rems, so the room grows with the zoom: a text file with a path gets 36 / 16 = 2.25, while
    // a video, an open comparison or a document without a path gets 22 / 16 = 1.375.
    const float header = (path_ && !video && !comparison_) ? 36.f / 16.f : 22.f / 16.f;
    // The handlers below run after this frame is built, when the document may be gone. A weak
    // handle doesn't keep it alive, and a failed update is dropped. The App is held by plain
    // pointer and has to outlive them.
    auto weak = cx.weak_entity();
    gui::App* app = &cx.app();

    auto root =
        gui::div()
            .id("document")
            .key_context("Document")
            .size_full()
            .flex()
            .flex_col()
            .font_family("Geist Mono")
            .text_size(gui::abs_rems(0.8125f))
            .text_color(gui::rgb(role::bright_text))
            .on_action<Save>([weak, app](const Save&, gui::Window&, gui::App&) {
                (void)weak.update(*app, [](Document& d, gui::Context<Document>& c) { d.save(c); });
            });
    if (!transparent_background(cx.app()))
        root = std::move(root).bg(gui::rgb(role::window_background));
    if (focus_)
        root = std::move(root).track_focus(*focus_);

    gui::AnyElement content;
    // True asks for an empty spacer of the header's height above the content; a branch clears it
    // when its element starts at the pane's top edge.
    bool inset = true;
    const auto* hooks = cx.app().try_global<DocumentHooks>();
    // The order decides what wins: an open comparison covers the preview, and the preview covers
    // the editor. A preview without a renderer falls through, so a text document still shows its
    // editor.
    if (comparison_) {
        // Below the pane's header, like a message: its column titles must not lie under it.
        content = gui::div().flex_1().min_h(gui::px(0)).child(gui::view(*comparison_));
    } else if (show_preview_ && preview_ != Preview::None && hooks &&
               hooks->render_preview(preview_)) {
        content = hooks->render_preview(preview_)(*this, window, cx);
        inset = false;
    } else if (content_ == Content::Text && editor_) {
        // The header's height is padding inside this element instead of a spacer, hence inset is
        // cleared below; with both, a text with a path would start 4.5 rems down instead of 2.25.
        content = gui::div()
                      .flex_1()
                      .min_h(gui::px(0))
                      .size_full()
                      .pt(gui::rems(header))
                      .child(components::Input(*editor_)
                                 .appearance(false)
                                 .bordered(false)
                                 .focus_bordered(false)
                                 // The code's own size and line, over the input's fixed ones: both
                                 // in rems, so the code grows with the zoom like the rest.
                                 .style([](gui::Style& st) {
                                     st.text.font_size = gui::abs_rems(0.8125f);
                                     st.text.line_height = gui::rems(1.25f);
                                 }));
        inset = false;
    } else if ((content_ == Content::Image || content_ == Content::Video) && hooks &&
               hooks->render_media(content_)) {
        content = hooks->render_media(content_)(*this, window, cx);
        // The spacer follows the file's kind: a video is placed below the header, anything else
        // drawn here starts at the pane's top edge.
        inset = video;
    } else {
        // Stays empty when neither case below applies, for example for text content without an
        // editor, and the pane is then blank. A picture or video gets here only when it has no
        // renderer, and shows its name instead.
        std::string note;
        if (content_ == Content::Failed)
            note = error_.value_or(text::kUnsupportedFormat);
        else if (content_ == Content::Image || content_ == Content::Video)
            note = display_name();
        content = gui::div()
                      .id("document-message")
                      .flex_1()
                      .flex()
                      .items_center()
                      .justify_center()
                      .text_color(gui::rgb(role::muted_text))
                      .child(gui::text(common::visible_name(note)));
    }
    if (inset)
        root = std::move(root).child(gui::div().flex_none().h(gui::rems(header)));
    root = std::move(root).child(std::move(content));

    // One line serves two sources: a save error takes precedence over the status text, which shows
    // again once the error is reset.
    if (const auto& line = save_error_ ? save_error_ : status_)
        root = std::move(root).child(gui::div()
                                         .id("document-message-line")
                                         .w_full()
                                         .flex_none()
                                         .bg(gui::rgb(role::raised_surface))
                                         .text_color(gui::rgb(role::danger))
                                         .text_size(gui::abs_rems(0.75f))
                                         .p_y(gui::px(3.5f))
                                         .p_x(gui::px(10.5f))
                                         .child(gui::text(common::visible_name(*line))));

    // apply_reload fills conflict_ when the file's text matches neither the saved text nor the
    // edited one, and resets it once the file matches the saved text again.
    if (conflict_) {
        auto compare =
            ui::pill("compare-file", text::kCompare)
                .on_click([weak, app](const gui::ClickEvent&, gui::Window& w, gui::App&) {
                    (void)weak.update(*app, [&](Document& d, gui::Context<Document>& c) {
                        d.toggle_comparison(w, c);
                    });
                });
        // The comparison can't be toggled from here while a save is running; start_refresh holds
        // back during one too.
        if (saving_)
            compare = std::move(compare).disabled(true);
        if (comparison_)
            compare = std::move(compare).selected(true);
        root = std::move(root).child(
            gui::div()
                .id("outside-change-notice")
                .w_full()
                .flex_none()
                .p(gui::rems(0.375f))
                .child(gui::div()
                           .flex()
                           .flex_row()
                           .items_center()
                           .gap(gui::rems(0.75f))
                           .p_x(gui::rems(0.875f))
                           .p_y(gui::rems(0.25f))
                           .rounded(gui::abs_rems(0.5f))
                           .bg(gui::rgb(role::raised_surface))
                           .font_family("Geist")
                           .text_size(gui::abs_rems(0.8125f))
                           .text_color(gui::rgb(role::text))
                           .child(gui::svg()
                                      .path("icons/alert-fill.svg")
                                      .size(gui::rems(1))
                                      .color(role::warning_icon))
                           .child(gui::div().flex_1().child(gui::text(text::kFileChanged)))
                           .child(std::move(compare).render(window, cx.app()))));
    }
    return root;
}

}  // namespace zephrin::document
