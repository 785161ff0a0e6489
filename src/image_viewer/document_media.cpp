#include "image_viewer/document_media.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "components/theme/roles.h"
#include "document/document.h"
#include "document/file_errors.h"
#include "document/file_read.h"
#include "gui/app/app.h"
#include "gui/element/div.h"
#include "gui/element/text.h"
#include "gui/element/view.h"
#include "image_preview/image_load.h"
#include "image_preview/svg_preview.h"
#include "image_viewer/image_view.h"

namespace zephrin::image_viewer {

namespace {

using document::Document;

// What a document shows of its picture, kept beside it while it lives.
struct MediaEntry {
    std::optional<gui::Entity<ImageView>> view;
    // The SVG preview's failure, shown in place of the picture.
    std::optional<std::string> preview_error;
    // The text the shown preview (or the one under way) was made from.
    app_state::DraftText rendered_text;
    bool rendering = false;
    std::optional<gui::Task<void>> task;
    std::optional<gui::Subscription> release;
};

struct MediaViews {
    std::unordered_map<gui::EntityId, MediaEntry> entries;
};

MediaEntry& entry_for(Document&, gui::Context<Document>& cx) {
    auto& views = cx.app().default_global<MediaViews>();
    MediaEntry& entry = views.entries[cx.entity_id()];
    if (!entry.release) {
        entry.release = cx.on_release([id = cx.entity_id()](Document&, gui::App& app) {
            // Erased later: the subscription that runs this lives in the entry.
            app.defer([id](gui::App& a) { a.default_global<MediaViews>().entries.erase(id); });
        });
    }
    return entry;
}

gui::Entity<ImageView> make_image_view(Document& d, ImageSource source, gui::Window& window,
                                       gui::Context<Document>& cx) {
    gui::FocusHandle focus = d.focus_handle() ? *d.focus_handle() : window.focus_handle();
    return cx.app().new_entity<ImageView>(ImageView(std::move(source), std::move(focus)));
}

// The picture fills the pane (under its glass header too); the zoom row floats at the bottom
// right, clear of the header.
gui::AnyElement image_with_controls(const gui::Entity<ImageView>& view, gui::Window& window,
                                    gui::App& app) {
    return gui::div()
        .id("document-image")
        .flex_1()
        .min_h(gui::px(0))
        .size_full()
        .relative()
        .child(gui::view(view))
        .child(gui::div()
                   .absolute()
                   .right(gui::rems(0.75f))
                   .bottom(gui::rems(0.75f))
                   .p(gui::rems(0.25f))
                   .rounded(gui::abs_rems(0.5f))
                   .bg(gui::rgba(role::zoom_controls_fill))
                   .child(render_image_zoom_controls(view, window, app)));
}

gui::AnyElement message(std::string text) {
    return gui::div()
        .id("document-image-message")
        .flex_1()
        .flex()
        .items_center()
        .justify_center()
        .text_color(gui::rgb(role::muted_text))
        .child(gui::text(std::move(text)));
}

void open_image(Document& d, gui::Window& window, gui::Context<Document>& cx) {
    if (!d.path())
        return;
    MediaEntry& entry = entry_for(d, cx);
    entry.view.reset();
    d.set_content(document::Content::Loading, cx);
    const std::filesystem::path path = *d.path();
    gui::Window* win = &window;
    entry.task =
        cx.spawn([path, win](gui::WeakEntity<Document> self, gui::App& app) -> gui::Task<void> {
            auto job =
                app.background_spawn([path]() -> Result<std::shared_ptr<const gui::ImageData>> {
                    std::string bytes = ZTRY(document::read_image_bytes(path));
                    return image_preview::load_image_with_limits(bytes);
                });
            auto loaded = co_await job;
            (void)self.update(app, [&](Document& doc, gui::Context<Document>& c) {
                MediaEntry& e = entry_for(doc, c);
                e.task.reset();
                if (!loaded.ok()) {
                    doc.fail(document::file_operation_error(document::FileOperation::Open, path,
                                                            loaded.error()),
                             c);
                    return;
                }
                e.view = make_image_view(doc, RasterSource(std::move(loaded).value()), *win, c);
                doc.set_content(document::Content::Image, c);
            });
        });
}

gui::AnyElement render_image(Document& d, gui::Window& window, gui::Context<Document>& cx) {
    MediaEntry& entry = entry_for(d, cx);
    if (!entry.view)
        return message(d.display_name());
    return image_with_controls(*entry.view, window, cx.app());
}

// Parses the text in the background; the latest text's result replaces what is shown.
void start_svg_render(Document& d, app_state::DraftText text, gui::Window& window,
                      gui::Context<Document>& cx) {
    MediaEntry& entry = entry_for(d, cx);
    entry.rendered_text = text;
    entry.rendering = true;
    gui::Window* win = &window;
    entry.task =
        cx.spawn([text, win](gui::WeakEntity<Document> self, gui::App& app) -> gui::Task<void> {
            auto job = app.background_spawn(
                [text] { return image_preview::svg_preview_parse(text.to_string()); });
            auto parsed = co_await job;
            (void)self.update(app, [&](Document& doc, gui::Context<Document>& c) {
                MediaEntry& e = entry_for(doc, c);
                e.task.reset();
                e.rendering = false;
                // The document stopped being an SVG preview meanwhile (renamed): nothing to show.
                if (doc.preview() != document::Preview::Svg &&
                    doc.preview() != document::Preview::SvgPending) {
                    c.notify();
                    return;
                }
                if (parsed.ok()) {
                    e.preview_error.reset();
                    e.view = make_image_view(doc, VectorSource(std::move(parsed).value()), *win, c);
                } else {
                    e.view.reset();
                    e.preview_error = std::string(kSvgPreviewFailed) + parsed.error().to_string();
                }
                c.notify();
            });
        });
}

gui::AnyElement render_svg_preview(Document& d, gui::Window& window, gui::Context<Document>& cx) {
    MediaEntry& entry = entry_for(d, cx);
    app_state::DraftText text = d.text(cx.app());
    // A new text (an edit, a reload) is rendered once the last render is in; the picture of the
    // previous text stays meanwhile, so typing does not blink the preview.
    if (!entry.rendering && !app_state::DocumentDraft::same_text(text, entry.rendered_text))
        start_svg_render(d, std::move(text), window, cx);
    if (entry.preview_error)
        return message(*entry.preview_error);
    if (!entry.view)
        return message("");
    return image_with_controls(*entry.view, window, cx.app());
}

// The document was closed or let go while idle: the load or render stops and the picture it
// made goes, so its pixels leave the window's image cache once no frame draws them. Showing the
// document again opens the file (an image) or renders its text (an SVG) anew.
void release_parts(gui::EntityId id, gui::App& app) {
    if (!app.has_global<MediaViews>())
        return;
    auto& views = app.default_global<MediaViews>();
    auto it = views.entries.find(id);
    if (it == views.entries.end())
        return;
    MediaEntry& entry = it->second;
    entry.task.reset();
    entry.view.reset();
    entry.preview_error.reset();
    entry.rendered_text = {};
    entry.rendering = false;
}

}  // namespace

std::optional<gui::Entity<ImageView>> document_image_view(const gui::App& app,
                                                          gui::EntityId document) {
    const auto* views = app.try_global<MediaViews>();
    if (!views)
        return std::nullopt;
    auto it = views->entries.find(document);
    if (it == views->entries.end())
        return std::nullopt;
    return it->second.view;
}

bool document_media_busy(const gui::App& app, gui::EntityId document) {
    const auto* views = app.try_global<MediaViews>();
    if (!views)
        return false;
    auto it = views->entries.find(document);
    return it != views->entries.end() && it->second.task.has_value();
}

void install(gui::App& app) {
    auto& hooks = app.default_global<document::DocumentHooks>();
    hooks.open_image = open_image;
    hooks.render_image = render_image;
    hooks.render_svg_preview = render_svg_preview;
    hooks.release_image = [](Document&, gui::EntityId id, gui::App& a) { release_parts(id, a); };
    hooks.release_svg_preview = hooks.release_image;
    install_archive_images(app);
}

}  // namespace zephrin::image_viewer
