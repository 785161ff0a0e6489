#include "markdown_preview/install.h"

#include <memory>
#include <unordered_map>

#include "document/document.h"
#include "gui/element/view.h"
#include "gui/window/window.h"
#include "markdown_preview/view.h"

namespace zephrin::markdown_preview {

namespace {

// The preview of each document's editor: made the first time the preview is drawn, hidden when
// the document's toggle shows the text, and let go with the editor.
struct Previews {
    std::unordered_map<gui::EntityId, gui::Entity<PreviewView>> by_editor;
    std::vector<gui::Subscription> subscriptions;
};

gui::AnyElement render_preview(const std::shared_ptr<Previews>& previews, document::Document& doc,
                               gui::Window& window, gui::Context<document::Document>& cx) {
    const auto& editor = doc.editor();
    if (!editor)
        return gui::AnyElement(std::string());
    gui::App& app = cx.app();
    auto it = previews->by_editor.find(editor->id());
    if (it == previews->by_editor.end()) {
        auto view = app.new_entity<PreviewView>([&](gui::Context<PreviewView>& vcx) {
            PreviewView v(editor->downgrade(), window, vcx);
            // Files the document links to open in the workspace, through the document's own
            // open-path event.
            v.open_path = [weak_doc = cx.weak_entity(), &app](std::string path) {
                (void)weak_doc.update(
                    app, [&](document::Document& d, gui::Context<document::Document>& c) {
                        d.request_open(std::move(path), c);
                    });
            };
            return v;
        });
        it = previews->by_editor.emplace(editor->id(), view).first;
        // A document focused before its preview existed hands its keys to the preview now.
        if (doc.focus_handle() && window.focused() == doc.focus_handle()->id())
            window.focus(app.read(view).focus_handle());
        const gui::EntityId key = editor->id();
        std::weak_ptr<Previews> weak = previews;
        previews->subscriptions.push_back(
            app.observe_release(*editor, [weak, key](components::InputState&, gui::App&) {
                if (auto p = weak.lock())
                    p->by_editor.erase(key);
            }));
        // The document's toggle hides the preview: it stops following edits and hands its
        // selection to the text.
        previews->subscriptions.push_back(
            app.observe(cx.entity(), [weak, key, view_weak = view.downgrade()](
                                         const gui::Entity<document::Document>& d, gui::App& a) {
                bool shown = a.read(d).preview_shown();
                (void)view_weak.update(a, [&](PreviewView& v, gui::Context<PreviewView>& c) {
                    if (!shown)
                        v.set_shown(false, c);
                });
                (void)weak;
                (void)key;
            }));
    }
    gui::Entity<PreviewView> view = it->second;
    std::optional<std::filesystem::path> folder;
    if (doc.path())
        folder = std::filesystem::path(*doc.path()).parent_path();
    view.update(app, [&](PreviewView& v, gui::Context<PreviewView>& c) {
        // A renamed or moved document resolves its links from where it is now.
        v.folder = folder;
        v.set_shown(true, c);
    });
    return gui::view(view);
}

}  // namespace

// Where the app keeps its documents' previews, for `preview_of`.
struct PreviewRegistry {
    std::shared_ptr<Previews> previews;
};

void install(gui::App& app) {
    auto previews = std::make_shared<Previews>();
    app.default_global<PreviewRegistry>().previews = previews;
    app.default_global<document::DocumentHooks>().render_markdown_preview =
        [previews](document::Document& doc, gui::Window& window,
                   gui::Context<document::Document>& cx) {
            return render_preview(previews, doc, window, cx);
        };
    // Closed or released while idle: the preview's loaded pictures and pending loads go with
    // it; the next draw of the preview makes a new one from the text.
    app.default_global<document::DocumentHooks>().release_markdown_preview =
        [previews](document::Document& doc, gui::EntityId, gui::App& a) {
            if (!doc.editor())
                return;
            auto it = previews->by_editor.find(doc.editor()->id());
            if (it == previews->by_editor.end())
                return;
            gui::Entity<PreviewView> view = std::move(it->second);
            previews->by_editor.erase(it);
            view.update(a, [](PreviewView& v, gui::Context<PreviewView>&) { v.images().clear(); });
        };
    app.default_global<document::DocumentHooks>().preview_focus =
        [previews](const document::Document& doc,
                   const gui::App& a) -> std::optional<gui::FocusHandle> {
        if (!doc.editor())
            return std::nullopt;
        auto it = previews->by_editor.find(doc.editor()->id());
        if (it == previews->by_editor.end())
            return std::nullopt;
        return a.read(it->second).focus_handle();
    };
}

std::optional<gui::Entity<PreviewView>> preview_of(const document::Document& doc,
                                                   const gui::App& app) {
    const auto* registry = app.try_global<PreviewRegistry>();
    if (!registry || !registry->previews || !doc.editor())
        return std::nullopt;
    auto it = registry->previews->by_editor.find(doc.editor()->id());
    if (it == registry->previews->by_editor.end())
        return std::nullopt;
    return it->second;
}

}  // namespace zephrin::markdown_preview
