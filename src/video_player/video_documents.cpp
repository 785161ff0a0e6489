/*
 * Connects the document layer to video views through hooks and one global that records which view
 * belongs to which document. Opening resolves the path, makes a view and files it under the
 * document's entity id and, where there is one, its focus id. Rendering, hiding and focus requests
 * then find the view through those two maps. When the document is released, a handler removes both
 * entries.
 */
#include "video_player/video_documents.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>
#include <unordered_map>

#include "document/document.h"
#include "gui/element/div.h"
#include "gui/element/text.h"
#include "gui/element/view.h"
#include "video/texts.h"
#include "video_player/texts.h"
#include "video_player/video_view.h"

namespace zephrin::video_player {

namespace {

// The video view of each open video document, by the document's entity.
struct VideoDocuments {
    // These handles are strong and keep each view alive until its document's release handler
    // erases the entry; those in `by_focus` are weak, so they don't prolong a view's life.
    std::unordered_map<gui::EntityId, gui::Entity<VideoView>> views;
    // The same views by the document's own focus, which is all a focus request knows of it.
    std::map<gui::FocusId, gui::WeakEntity<VideoView>> by_focus;
    video::PlatformFactory factory;
};

void open_video(document::Document& d, gui::Window& window, gui::Context<document::Document>& cx) {
    gui::App& app = cx.app();
    if (!app.dispatcher().is_main_thread())
        return d.fail(video::text::kNotMainThread, cx);
    const ResolvedVideo resolved = resolve_video_path(d.path() ? d.path()->string() : "");
    if (!resolved.path)
        return d.fail(resolved.failure, cx);

    auto& documents = app.default_global<VideoDocuments>();
    const gui::EntityId id = cx.entity_id();
    // Must be read before the insert below. Opening the same document again replaces its view, but
    // the release handler from the first open still serves, so a second one isn't registered.
    const bool first = !documents.views.contains(id);
    auto view = new_video_view(app, window, *resolved.path, documents.factory);
    documents.views.insert_or_assign(id, view);
    if (d.focus_handle()) {
        documents.by_focus.insert_or_assign(d.focus_handle()->id(), view.downgrade());
        // A document focused before its video existed hands its keys (Space, the arrows) to it.
        if (window.focused() == d.focus_handle()->id())
            window.focus(app.read(view).focus_handle());
    }
    // Captures the id alone: holding the document's or the view's handle here would keep it alive.
    // The focus id comes from the document being released.
    if (first)
        cx.on_release([id](document::Document& released, gui::App& a) {
              auto& all = a.default_global<VideoDocuments>();
              all.views.erase(id);
              if (released.focus_handle())
                  all.by_focus.erase(released.focus_handle()->id());
          }).detach();
    d.set_content(document::Content::Video, cx);
}

gui::AnyElement render_video(document::Document& d, gui::Window&,
                             gui::Context<document::Document>& cx) {
    auto view = document_video(cx.app(), cx.entity_id());
    if (!view)
        return gui::div().flex_1().child(gui::text(d.display_name()));
    return gui::div()
        .id("document-video")
        .flex_1()
        .min_h(gui::px(0))
        .w_full()
        .child(gui::view(*view));
}

}  // namespace

ResolvedVideo resolve_video_path(const std::string& path) {
    std::error_code error;
    // Fails for a missing file or a broken link, and otherwise gives the link's target, so the
    // checks below judge what the player would open: a `link.mp4` leading to a folder is refused
    // as a folder.
    const auto canonical = std::filesystem::canonical(path, error);
    if (error)
        return {std::nullopt, error.message()};
    struct stat info {};
    if (::stat(canonical.c_str(), &info) != 0)
        return {std::nullopt, std::strerror(errno)};
    // Turns away folders, devices and pipes before a player touches them; opening a pipe could
    // wait for a writer that never comes.
    if (!S_ISREG(info.st_mode))
        return {std::nullopt, text::kNotRegularVideo};
    return {canonical.string(), {}};
}

// The view stays in the map after the unload, so the next render finds the same one with its place
// kept.
void unload_document_video(document::Document&, gui::Context<document::Document>& cx) {
    if (auto view = document_video(cx.app(), cx.entity_id()))
        view->update(cx.app(), [](VideoView& v, gui::Context<VideoView>& c) { v.unload(c); });
}

std::optional<gui::Entity<VideoView>> document_video(const gui::App& app, gui::EntityId document) {
    const auto* documents = app.try_global<VideoDocuments>();
    if (!documents)
        return std::nullopt;
    auto it = documents->views.find(document);
    if (it == documents->views.end())
        return std::nullopt;
    return it->second;
}

void install(gui::App& app, video::PlatformFactory factory) {
    app.default_global<VideoDocuments>().factory = std::move(factory);
    auto& hooks = app.default_global<document::DocumentHooks>();
    hooks.open_video = open_video;
    hooks.render_video = render_video;
    hooks.hide_video = unload_document_video;
    // A focus request brings a document but no entity id, so the lookup goes by focus id. A
    // document without a video, or whose view has gone, yields nothing.
    hooks.video_focus = [](const document::Document& d,
                           const gui::App& a) -> std::optional<gui::FocusHandle> {
        const auto* documents = a.try_global<VideoDocuments>();
        if (!documents || !d.focus_handle())
            return std::nullopt;
        auto it = documents->by_focus.find(d.focus_handle()->id());
        if (it == documents->by_focus.end())
            return std::nullopt;
        auto view = it->second.upgrade();
        if (!view)
            return std::nullopt;
        return a.read(*view).focus_handle();
    };
}

}  // namespace zephrin::video_player
