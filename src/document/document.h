#pragma once

// Document: one file of the user's project (or an untitled buffer) shown in a pane. A text file
// is read off the main thread into a code editor; the document then follows its file: it watches
// the file's folder, re-reads the file after every change (coalesced over 80 ms), and either takes
// the new text silently (no unsaved edits), keeps its edits (the file only touched), or shows the
// outside-change notice "File changed outside Zephrin" with a comparison of both sides. Saving
// never overwrites a change made by another program (file_save.h).
//
// A document tells its pane what it needs through `DocumentEvent`s:
//
//   OpenPath         a path inside the document asks to be opened
//   Edited           the editor's text changed
//   Clean            the text and the file agree again (after a save or a forced reload)
//   SaveAsRequested  Save on an untitled document: the window asks for a name
//   SaveFailed       a save did not happen (the message says why)
//   SaveConflict     a save was refused because the file changed on disk
//
// The pane (`DocumentPane`) hands them on to the window as `pane_group::DocumentReportKind`s.
// Everything here runs on the main thread except reads and writes, which run on the background
// executor and hand their results back only after checking that nothing they were computed from
// has changed.
//
// Pictures, videos and the rendered markdown preview belong to features of their own: they plug
// in through `DocumentHooks` (an application global); without them such files show their name.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app_state/document_draft.h"
#include "app_state/pane_item_state.h"
#include "base/result.h"
#include "document/document_actions.h"
#include "document/file_kind.h"
#include "document/file_read.h"
#include "document/file_save.h"
#include "document/reload.h"
#include "document/text_snapshot.h"
#include "gui/app/app.h"
#include "gui/app/subscription.h"
#include "gui/element/element.h"
#include "gui/executor/task.h"
#include "gui/input/action.h"
#include "gui/input/focus_handle.h"
#include "pane_group/pane_content.h"
#include "pane_group/pane_kind.h"

namespace zephrin::components {
class InputState;
}
namespace zephrin::file_comparison {
class FileComparison;
}

namespace zephrin::document {

using app_state::Path;

// What the pane shows when no preview is shown.
enum class Content : uint8_t { Loading, Text, Image, Video, Failed };
// The rendered form beside the text. An SVG's is `SvgPending` until its picture is drawn.
enum class Preview : uint8_t { Svg, SvgPending, None, Markdown };

// A place to reveal once the text is there: 0-based line, byte columns within it.
struct Position {
    uint64_t line{0};
    uint64_t column{0};
    std::optional<uint64_t> end_column;
    friend bool operator==(const Position&, const Position&) = default;
};

namespace event {
struct OpenPath {
    std::string path;
};
struct Edited {};
struct Clean {};
struct SaveAsRequested {};
struct SaveFailed {
    std::string message;
};
struct SaveConflict {};
}  // namespace event
using DocumentEvent = std::variant<event::OpenPath, event::Edited, event::Clean,
                                   event::SaveAsRequested, event::SaveFailed, event::SaveConflict>;
pane_group::DocumentReportKind event_kind(const DocumentEvent& event);
std::string event_text(const DocumentEvent& event);

class Document;

// The features that draw what a document cannot draw itself. Each may be empty.
// Each kind of file the document cannot draw itself is drawn by the feature that knows it; a
// hook left empty shows the file's name instead.
struct DocumentHooks {
    using Open = std::function<void(Document&, gui::Window&, gui::Context<Document>&)>;
    using Render = std::function<gui::AnyElement(Document&, gui::Window&, gui::Context<Document>&)>;
    // Opens an image or video file into the document (its content becomes Image or Video).
    Open open_image, open_video;
    // Draws an Image or Video content.
    Render render_image, render_video;
    // Draws the markdown or SVG preview while it is shown.
    Render render_markdown_preview, render_svg_preview;
    // The focus of the view a feature draws for the document (its preview, its picture, its
    // video), once one is drawn: the document's keys go there.
    using Focus = std::function<std::optional<gui::FocusHandle>(const Document&, const gui::App&)>;
    Focus preview_focus, image_focus, video_focus;
    // The document's tab is no longer on screen: a playing video lets its player go, keeping its
    // place, so a hidden tab is neither heard nor decoding.
    std::function<void(Document&, gui::Context<Document>&)> hide_video;
    // The document is closed, or let go while idle: each feature stops what it runs for it and
    // drops what it holds (a decoded picture, a rendered SVG, a markdown preview with its images),
    // so that nothing lives on for a pane that is gone or a tab nobody looks at. A document drawn
    // again makes them anew. Called with the document's own entity id, inside its release too,
    // where no context exists.
    using Release = std::function<void(Document&, gui::EntityId, gui::App&)>;
    Release release_image, release_svg_preview, release_markdown_preview;

    const Open& open_media(Content content) const {
        return content == Content::Video ? open_video : open_image;
    }
    const Render& render_media(Content content) const {
        return content == Content::Video ? render_video : render_image;
    }
    const Render& render_preview(Preview preview) const {
        return preview == Preview::Markdown ? render_markdown_preview : render_svg_preview;
    }
};

class Document {
public:
    // A document of `path` (none: untitled) opened from `directory`. Nothing is read until `open`.
    Document(Path directory, std::optional<Path> path);
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    ~Document();

    const std::optional<Path>& path() const { return path_; }
    const Path& directory() const { return directory_; }
    // Its file name, or "Untitled".
    std::string display_name() const;
    FileKind kind() const { return path_ ? file_kind_for_path(*path_) : FileKind::Text; }

    Content content() const { return content_; }
    bool text_loaded() const { return content_ == Content::Text; }
    // Why the file could not be shown.
    const std::optional<std::string>& error() const { return error_; }
    // Unsaved: the edited text differs from the saved one, or the file it was read from is gone
    // (deleted or moved away outside), so the text lives only here until it is saved again.
    bool modified() const { return modified_ || missing_; }
    bool file_missing() const { return missing_; }
    bool saving() const { return saving_; }
    bool open_on_first_render() const { return open_pending_; }
    // The document's own focus (made when it opens): a view drawn in it by a feature shares it.
    const std::optional<gui::FocusHandle>& focus_handle() const { return focus_; }
    const std::optional<gui::Entity<components::InputState>>& editor() const { return editor_; }
    // The editor's text (empty before one is loaded): its rope, shared, never copied.
    app_state::DraftText text(const gui::App& app) const;
    const TextSnapshot& saved() const { return saved_; }
    std::optional<app_state::DocumentDraft> draft(const gui::App& app) const;

    // The file's text while it differs from both the saved text and the edits.
    const std::optional<TextSnapshot>& conflict() const { return conflict_; }
    const std::optional<std::string>& save_error() const { return save_error_; }
    // "File updates unavailable; retrying" after three failed refreshes in a row; "File was
    // deleted or moved; save to write it again" at once when the file is not there.
    const std::optional<std::string>& status() const { return status_; }
    uint32_t refresh_failures() const { return refresh_failures_; }
    bool watching() const { return watch_ != nullptr; }
    const std::optional<FileIdentity>& saved_identity() const { return saved_identity_; }

    Preview preview() const { return preview_; }
    // The preview with an SVG's pending and drawn states as one: what the pane header offers.
    Preview preview_kind() const;
    bool preview_shown() const { return show_preview_; }
    bool comparison_open() const { return comparison_.has_value(); }
    const std::optional<gui::Entity<file_comparison::FileComparison>>& comparison() const {
        return comparison_;
    }

    // Where to move the text once it is loaded.
    std::optional<Position> pending_position;

    // Reads the file by its kind off the main thread; untitled: an empty text at once.
    void open(gui::Window& window, gui::Context<Document>& cx);
    // Installs `text` (an editor, its language and preview), then watches the file. `saved` is
    // the saved side of a restored draft (the text itself when none); `read_as` the identity of
    // the file `text` was read from, when it vouches for those bytes (settled_identity), so the
    // refresh that follows reads the file only if it changed since.
    void load_text(components::Rope text, gui::Window& window, gui::Context<Document>& cx,
                   std::optional<app_state::DraftText> saved = std::nullopt,
                   std::optional<FileIdentity> read_as = std::nullopt);
    void load_text(std::string_view text, gui::Window& window, gui::Context<Document>& cx);
    // Installs a restored draft (its edited text over its saved text) and takes over its mark
    // (own_saves.h): the first refresh that finds the file holding neither text asks whether the
    // file is a save this document made around the time the draft was taken.
    void restore_draft(const app_state::DocumentDraft& draft, gui::Window& window,
                       gui::Context<Document>& cx);
    // The mark drafts taken now carry (own_saves.h): drawn when the document is made, again when
    // a save starts, and taken over from a restored draft.
    std::optional<uint64_t> save_mark() const { return save_mark_; }
    void refresh_modified(gui::Context<Document>& cx);
    // A new saved text: clean, no conflict, no save error, no comparison.
    void set_saved(TextSnapshot saved, gui::Context<Document>& cx);

    // Saves to the path, expecting the file to hold the saved text; untitled: SaveAsRequested.
    void save(gui::Context<Document>& cx);
    // Saves to `target`: the document's own path (expecting `expected` there), or for an
    // untitled document a new file.
    void save_to_file(Path target, gui::Context<Document>& cx);
    void save_to_file(Path target, TextSnapshot expected, gui::Context<Document>& cx);
    // The comparison's choice: the file's version (`use_file`) or the edits saved over it.
    void resolve_outside_change(bool use_file, gui::Window* window, gui::Context<Document>& cx);
    // The Compare button: opens the comparison of the file's text with the edits, or closes it.
    void toggle_comparison(gui::Window& window, gui::Context<Document>& cx);
    void close_comparison(gui::Context<Document>& cx);

    // The file was moved or renamed to `path`.
    void follow_rename(Path path, gui::Context<Document>& cx);
    void toggle_preview(gui::Context<Document>& cx);
    void request_open(std::string path, gui::Context<Document>& cx);
    // Applies a waiting reveal once the text is there.
    void input_update(gui::Context<Document>& cx);
    void focus(gui::Window& window, const gui::App& app) const;

    // Watching (document_watch.cpp).
    void watch_file(gui::Context<Document>& cx);
    void unwatch();
    void start_refresh(gui::Context<Document>& cx);
    // `gone`: the file (or its folder) is not there.
    enum class Gone : uint8_t { No, Yes };
    void schedule_refresh_retry(const std::string& message, gui::Context<Document>& cx,
                                Gone gone = Gone::No);

    // "Don't Save": the edits are thrown away. Nothing of them is kept for the next session (the
    // pane's record carries no draft); the document closes or the application quits right after.
    void discard_edits(gui::Context<Document>& cx);
    bool edits_discarded() const { return discarded_; }

    // Lets go of the watcher, the tasks, the comparison (taking its marks out of the editor) and
    // what the features drew for it (DocumentHooks' release calls); the editor is put away with
    // its text.
    void close(gui::App& app);

    // Idle release: the workbench retired the document's tab. A clean, opened document with a
    // path is marked and its file's identity is read off the main thread; only while the file is
    // still the one it read (and the document was not shown meanwhile) does it let go of its
    // text, falling back to an unopened document that reads its file again when drawn. Returns
    // whether the release was asked for; `decided` (if any) hears, outside the document's
    // update, whether the check let the text go.
    using ReleaseDecided = std::function<void(bool released, gui::App& app)>;
    bool request_idle_release(gui::Context<Document>& cx, ReleaseDecided decided = {});
    bool release_pending() const { return release_pending_; }
    bool release_checking() const { return release_task_.has_value(); }

    gui::AnyElement render(gui::Window& window, gui::Context<Document>& cx);

    // For the media and preview features.
    void set_content(Content content, gui::Context<Document>& cx);
    void fail(std::string message, gui::Context<Document>& cx);

private:
    struct Watch;
    void start_load(gui::Context<Document>& cx);
    void start_save(Path target, TextSnapshot expected, SaveMode mode, gui::Context<Document>& cx);
    void on_saved(Result<Path> result, TextSnapshot text, SaveMode mode, const Path& target,
                  gui::Context<Document>& cx);
    // False when the editor refused the edits (its text moved on): a new refresh is due.
    bool apply_reload(ReloadResult result, bool modified_and_not_forced,
                      gui::Context<Document>& cx);
    void on_edit(gui::Context<Document>& cx);
    bool releasable(const Path& checked, const std::optional<FileIdentity>& on_disk) const;
    void release_idle(gui::Context<Document>& cx);
    void reset_preview_for_path();
    // Steps of `close` that reach into the features: their renders, previews and pictures.
    void release_feature_parts(gui::App& app);
    TextSnapshot editor_snapshot(const gui::App& app) const;
    uint64_t editor_version(const gui::App& app) const;

    Path directory_;
    std::optional<Path> path_;
    Content content_{Content::Loading};
    std::optional<std::string> error_;
    Preview preview_{Preview::None};
    bool show_preview_{false};
    bool modified_{false};
    bool saving_{false};
    bool refresh_again_{false};
    bool open_pending_{true};
    bool closed_{false};
    // An idle release was asked for and the view has not been drawn since.
    bool release_pending_{false};
    std::optional<gui::Task<void>> release_task_;
    ReleaseDecided release_decided_;
    std::optional<gui::Entity<components::InputState>> editor_;
    TextSnapshot saved_;
    std::optional<FileIdentity> saved_identity_;
    // The file's identity when it was last seen holding `text`, the saved text then; it stands
    // for the saved text only while that is still the same snapshot.
    struct SavedOnDisk {
        FileIdentity identity;
        TextSnapshot text;
    };
    std::optional<SavedOnDisk> saved_on_disk_;
    // The mark of the latest save started (own_saves.h), and the marks before it, most recent
    // first: what a save notes beside the file it puts in place.
    std::optional<uint64_t> save_mark_;
    std::vector<uint64_t> earlier_marks_;
    // A restored draft not yet weighed against its file: its mark, and the editor's version once
    // the draft is in it (a later version: the user typed since).
    struct RestoredDraft {
        uint64_t mark{0};
        std::optional<uint64_t> version;
    };
    std::optional<RestoredDraft> restored_;
    std::optional<TextSnapshot> conflict_;
    std::optional<gui::Entity<file_comparison::FileComparison>> comparison_;
    // The editor version a "use the file's version" was asked at: that refresh replaces the text.
    std::optional<uint64_t> force_reload_;
    std::optional<std::string> save_error_;
    std::optional<std::string> status_;
    uint32_t refresh_failures_{0};
    // The file was not found at its path by the last refresh (deleted, moved away, or its folder
    // gone); cleared by the next successful refresh or save.
    bool missing_{false};
    // The last failure written to standard error: one that only repeats is not written again.
    std::optional<std::string> reported_failure_;
    bool discarded_{false};
    std::shared_ptr<Watch> watch_;
    std::optional<gui::Task<void>> watcher_task_;
    std::optional<gui::Task<void>> retry_task_;
    std::optional<gui::Task<void>> refresh_task_;
    std::optional<gui::Task<void>> modified_task_;
    std::optional<gui::Task<void>> load_task_;
    std::optional<gui::Task<void>> save_task_;
    uint64_t window_id_{0};
    // The entity this document lives in, for the features that keep their parts by it.
    gui::EntityId self_{};
    std::optional<gui::FocusHandle> focus_;
    std::vector<gui::Subscription> subscriptions_;
    std::vector<gui::Subscription> editor_subscriptions_;
    std::optional<gui::Subscription> comparison_subscription_;

    friend Document new_pane_item_entity(Path path, Path directory, gui::Context<Document>& cx);
    friend Document new_untitled_entity(Path directory, gui::Context<Document>& cx);
};

// The document of a pane, built inside its new entity: it redraws when the zoom changes and its
// release closes it. The caller then calls `Document::open`.
Document new_pane_item_entity(Path path, Path directory, gui::Context<Document>& cx);
Document new_untitled_entity(Path directory, gui::Context<Document>& cx);

// A document as the content of a pane. Its events reach the window as
// `pane_signal::DocumentReport`.
class DocumentPane final : public pane_group::PaneContent, public pane_group::DocumentContent {
public:
    zephrin::TypeKey content_type() const override { return zephrin::TypeKey::of<DocumentPane>(); }
    DocumentPane(gui::App& app, gui::Entity<Document> document);
    static std::shared_ptr<DocumentPane> make(const app_state::DocumentState& state,
                                              gui::Window& window, gui::App& app);

    const gui::Entity<Document>& document() const { return document_; }

    app_state::PaneItemState saved_state() override;
    std::string title() const override;
    pane_group::PaneIcon icon() const override;
    void focus(gui::Window& window) override;
    gui::AnyElement render(gui::Window& window) override;
    void close() override;
    void tab_hidden() override;
    pane_group::DocumentContent* as_document() override { return this; }

    // DocumentContent
    pane_group::DocumentFacts document_facts() const override;
    bool modified() const override;
    bool saving() const override;
    void save() override;
    void toggle_preview() override;
    void reveal(const pane_group::TextPosition& at) override;

private:
    gui::App& app_;
    gui::Entity<Document> document_;
    std::vector<gui::Subscription> subscriptions_;
};

// What the pane code knows of the Document kind: its frame and its header (title and path, Save,
// the switch to the rendered form).
pane_group::PaneKindRecord document_pane_record();

void register_document_pane(gui::App& app);

}  // namespace zephrin::document
