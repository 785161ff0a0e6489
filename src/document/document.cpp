#include "document/document.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "base/temp_ledger.h"
#include "components/input/input_state.h"
#include "document/file_errors.h"
#include "document/own_saves.h"
#include "document/paths.h"
#include "document/texts.h"
#include "file_comparison/file_comparison.h"
#include "gui/input/action_registry.h"
#include "gui/window/window.h"
#include "settings/settings_global.h"
#include "zoom/zoom.h"

namespace zephrin::document {
namespace {

// A document found not releasable is checked again no sooner than this.
constexpr auto kReleaseRecheck = std::chrono::seconds(30);

bool word_wrap(const gui::App& app) {
    const auto* settings = app.try_global<settings::Settings>();
    return settings && settings->config().editor_word_wrap;
}

}  // namespace

void register_document_actions() {
    static std::once_flag once;
    std::call_once(once, [] { gui::register_action<Save>(); });
}

pane_group::DocumentReportKind event_kind(const DocumentEvent& event) {
    using pane_group::DocumentReportKind;
    // One overload per event: a new event fails to compile here until it is given its kind.
    struct Kind {
        DocumentReportKind operator()(const event::OpenPath&) const {
            return DocumentReportKind::OpenPath;
        }
        DocumentReportKind operator()(const event::Edited&) const {
            return DocumentReportKind::Changed;
        }
        DocumentReportKind operator()(const event::Clean&) const {
            return DocumentReportKind::Saved;
        }
        DocumentReportKind operator()(const event::SaveAsRequested&) const {
            return DocumentReportKind::NeedsFileName;
        }
        DocumentReportKind operator()(const event::SaveFailed&) const {
            return DocumentReportKind::SaveFailed;
        }
        DocumentReportKind operator()(const event::SaveConflict&) const {
            return DocumentReportKind::SaveConflict;
        }
    };
    return std::visit(Kind{}, event);
}

std::string event_text(const DocumentEvent& event) {
    if (const auto* open = std::get_if<event::OpenPath>(&event))
        return open->path;
    if (const auto* failed = std::get_if<event::SaveFailed>(&event))
        return failed->message;
    if (std::holds_alternative<event::SaveConflict>(event))
        return text::kFileChanged;
    return {};
}

Document::Document(Path directory, std::optional<Path> path)
    : directory_(std::move(directory)), path_(std::move(path)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

std::string Document::display_name() const {
    if (!path_)
        return text::kUntitled;
    return plain_name(*path_).value_or(text::kUntitled);
}

TextSnapshot Document::editor_snapshot(const gui::App& app) const {
    if (!editor_)
        return {};
    return TextSnapshot{app.read(*editor_).text()};
}

uint64_t Document::editor_version(const gui::App& app) const {
    return editor_ ? app.read(*editor_).version() : 0;
}

app_state::DraftText Document::text(const gui::App& app) const {
    return editor_snapshot(app).rope;
}

std::optional<app_state::DocumentDraft> Document::draft(const gui::App& app) const {
    if (content_ != Content::Text || discarded_ || (path_ && !modified()))
        return std::nullopt;
    // Both sides are the ropes themselves: a draft costs two reference counts, whatever the size
    // of the text, so it can be taken on every save of the window state.
    return app_state::DocumentDraft{editor_snapshot(app).rope, saved_.rope, save_mark_};
}

Preview Document::preview_kind() const {
    return preview_ == Preview::SvgPending ? Preview::Svg : preview_;
}

void Document::set_content(Content content, gui::Context<Document>& cx) {
    content_ = content;
    cx.notify();
}

void Document::fail(std::string message, gui::Context<Document>& cx) {
    content_ = Content::Failed;
    error_ = std::move(message);
    cx.notify();
}

// ---- Opening

void Document::open(gui::Window& window, gui::Context<Document>& cx) {
    open_pending_ = false;
    window_id_ = window.id();
    if (!focus_)
        focus_ = window.focus_handle();
    if (closed_)
        return;
    if (!path_) {
        load_text(components::Rope(), window, cx);
        return;
    }
    error_.reset();
    switch (file_kind_for_path(*path_)) {
        case FileKind::Text:
        case FileKind::Markdown:
        case FileKind::Svg:
            content_ = Content::Loading;
            start_load(cx);
            break;
        case FileKind::Image:
        case FileKind::Video: {
            const auto* hooks = cx.app().try_global<DocumentHooks>();
            const Content media =
                file_kind_for_path(*path_) == FileKind::Image ? Content::Image : Content::Video;
            if (hooks && hooks->open_media(media))
                hooks->open_media(media)(*this, window, cx);
            else
                content_ = media;
            break;
        }
        case FileKind::Unsupported:
            fail(text::kUnsupportedFormat, cx);
            break;
    }
    cx.notify();
}

void Document::start_load(gui::Context<Document>& cx) {
    // A new load replaces (and so cancels) the previous one: only the last one's text arrives.
    load_task_ = cx.spawn([path_in = *path_, root_in = directory_](
                              gui::WeakEntity<Document> self, gui::App& app) -> gui::Task<void> {
        // Copied into the frame: the task forgets its own handle below, and with it this lambda.
        const Path path = path_in;
        const Path root = root_in;
        // Named, not awaited as a temporary: GCC destroys a lambda inside a co_await twice.
        auto reading = app.background_spawn([path] { return read_text_and_identity(path); });
        auto read = co_await reading;
        (void)self.update(app, [&](Document& d, gui::Context<Document>& c) {
            d.load_task_.reset();
            if (d.closed_)
                return;
            if (!read) {
                d.fail(file_operation_error(FileOperation::Open, path, read.error()), c);
                return;
            }
            gui::Window* window = gui::find_window(c.app(), d.window_id_);
            if (!window) {
                d.fail(file_operation_error(FileOperation::Open, path, EIO), c);
                return;
            }
            d.directory_ = root;
            d.load_text(std::move(read->text), *window, c, std::nullopt, read->identity);
        });
    });
}

void Document::load_text(std::string_view text, gui::Window& window, gui::Context<Document>& cx) {
    load_text(components::Rope(text), window, cx);
}

void Document::load_text(components::Rope text, gui::Window& window, gui::Context<Document>& cx,
                         std::optional<app_state::DraftText> saved,
                         std::optional<FileIdentity> read_as) {
    if (closed_)
        return;
    window_id_ = window.id();
    open_pending_ = false;
    if (!focus_)
        focus_ = window.focus_handle();
    const std::string language(path_ ? language_for_path(*path_) : "text");
    editor_subscriptions_.clear();
    const bool wrap = word_wrap(cx.app());
    editor_ =
        cx.app().new_entity<components::InputState>([&](gui::Context<components::InputState>& icx) {
            return components::InputState(window, icx)
                .code_editor(language)
                .soft_wrap(wrap)
                .default_text(text);
        });
    // The editor follows the word-wrap setting for as long as it lives.
    if (cx.app().has_global<settings::Settings>())
        editor_subscriptions_.push_back(cx.app().observe_global<settings::Settings>(
            [editor = editor_->downgrade(), applied = wrap](gui::App& app) mutable {
                const bool now = word_wrap(app);
                if (now == applied)
                    return;
                applied = now;
                (void)editor.update(
                    app, [&](components::InputState& s, gui::Context<components::InputState>& c) {
                        s.set_soft_wrap(now, c);
                    });
            }));
    editor_subscriptions_.push_back(cx.template subscribe<components::InputEvent>(
        *editor_, [](Document& d, const gui::Entity<components::InputState>&,
                     const components::InputEvent& e, gui::Context<Document>& c) {
            if (e.as<components::InputEvent::Change>())
                d.on_edit(c);
        }));
    // A text read from the file has no restored draft to weigh against it.
    if (!saved)
        restored_.reset();
    // A draft's saved side is in place before the file is watched: the first refresh then finds
    // the file holding it and reads no copy of a large file beside the two texts.
    saved_ = saved ? TextSnapshot{std::move(*saved)} : editor_snapshot(cx.app());
    saved_on_disk_.reset();
    if (read_as && !saved)
        saved_on_disk_ = SavedOnDisk{*read_as, saved_};
    modified_ = false;
    content_ = Content::Text;
    if (saved)
        refresh_modified(cx);
    error_.reset();
    reset_preview_for_path();
    // A preview is shown at once where one can be drawn; without the preview feature the text
    // is what the pane shows, and the header offers no switch to a preview that is not there.
    const auto* hooks = cx.app().try_global<DocumentHooks>();
    show_preview_ = preview_ != Preview::None && hooks && hooks->render_preview(preview_);
    // The keys asked for while the text was read go to the text now.
    if (window.focused() == focus_->id())
        focus(window, cx.app());
    input_update(cx);
    watch_file(cx);
    cx.notify();
}

void Document::restore_draft(const app_state::DocumentDraft& draft, gui::Window& window,
                             gui::Context<Document>& cx) {
    const std::optional<uint64_t> mark = draft.mark;
    // A draft stored without a mark (by an earlier build) gets one now: the drafts stored from
    // the next save of the window on carry it.
    save_mark_ = mark ? *mark : draw_save_mark();
    earlier_marks_.clear();
    restored_.reset();
    // In place before the load, whose first refresh weighs the file with it.
    if (mark)
        restored_ = RestoredDraft{*mark, std::nullopt};
    load_text(draft.text, window, cx, draft.saved);
    if (restored_)
        restored_->version = editor_version(cx.app());
}

void Document::reset_preview_for_path() {
    preview_ = Preview::None;
    if (!path_ || saved_.len() > kPreviewLimit)
        return;
    switch (file_kind_for_path(*path_)) {
        case FileKind::Markdown:
            preview_ = Preview::Markdown;
            break;
        case FileKind::Svg:
            preview_ = Preview::SvgPending;
            break;
        default:
            break;
    }
}

// ---- Modified state

void Document::refresh_modified(gui::Context<Document>& cx) {
    modified_task_.reset();
    if (content_ != Content::Text)
        return;
    const TextSnapshot edited = editor_snapshot(cx.app());
    bool now;
    if (edited.same(saved_))
        now = false;
    else if (edited.len() != saved_.len())
        now = true;
    else if (edited.len() <= kPreviewLimit)
        now = !(edited == saved_);
    else {
        // A large text: counted as modified at once, compared in the background after a pause.
        now = true;
        const uint64_t version = editor_version(cx.app());
        modified_task_ =
            cx.spawn([edited_in = edited, saved_in = saved_, version_in = version](
                         gui::WeakEntity<Document> self, gui::App& app) -> gui::Task<void> {
                const TextSnapshot edited = edited_in;
                const TextSnapshot saved = saved_in;
                const uint64_t version = version_in;
                co_await gui::timer(std::chrono::milliseconds(40));
                auto comparing = app.background_spawn([edited, saved] { return edited == saved; });
                bool equal = co_await comparing;
                (void)self.update(app, [&](Document& d, gui::Context<Document>& c) {
                    if (d.content_ != Content::Text || d.editor_version(c.app()) != version ||
                        !d.saved_.same(saved))
                        return;
                    d.modified_task_.reset();
                    d.modified_ = !equal;
                    c.notify();
                });
            });
    }
    if (now != modified_) {
        modified_ = now;
        cx.notify();
    }
}

void Document::set_saved(TextSnapshot saved, gui::Context<Document>& cx) {
    saved_ = std::move(saved);
    modified_ = false;
    // The file holds the text again.
    if (missing_) {
        missing_ = false;
        status_.reset();
    }
    conflict_.reset();
    save_error_.reset();
    close_comparison(cx);
    cx.notify();
}

void Document::on_edit(gui::Context<Document>& cx) {
    if (content_ != Content::Text)
        return;
    discarded_ = false;
    if (editor_snapshot(cx.app()).len() > kPreviewLimit && preview_ != Preview::None) {
        preview_ = Preview::None;
        show_preview_ = false;
    }
    refresh_modified(cx);
    cx.emit(DocumentEvent{event::Edited{}});
    // The notice is weighed again against the new text: edits that reach the file's text end it.
    if (conflict_)
        start_refresh(cx);
    cx.notify();
}

// ---- Saving

void Document::save(gui::Context<Document>& cx) {
    if (closed_ || content_ != Content::Text)
        return;
    if (!path_) {
        cx.emit(DocumentEvent{event::SaveAsRequested{}});
        return;
    }
    save_to_file(*path_, saved_, cx);
}

void Document::save_to_file(Path target, gui::Context<Document>& cx) {
    save_to_file(std::move(target), saved_, cx);
}

void Document::save_to_file(Path target, TextSnapshot expected, gui::Context<Document>& cx) {
    if (closed_ || saving_ || content_ != Content::Text)
        return;
    if (path_ && !same_path(*path_, target))
        return;
    start_save(std::move(target), std::move(expected), path_ ? SaveMode::Replace : SaveMode::New,
               cx);
}

void Document::start_save(Path target, TextSnapshot expected, SaveMode mode,
                          gui::Context<Document>& cx) {
    TextSnapshot text = editor_snapshot(cx.app());
    saving_ = true;
    saved_identity_.reset();
    force_reload_.reset();
    save_error_.reset();
    // Drafts taken from now on are newer than this save's text: they carry its mark.
    if (save_mark_) {
        earlier_marks_.insert(earlier_marks_.begin(), *save_mark_);
        if (earlier_marks_.size() > kEarlierMarks)
            earlier_marks_.resize(kEarlierMarks);
    }
    save_mark_ = draw_save_mark();
    SaveJob job{text, std::move(expected), std::move(target), mode, std::nullopt};
    if (const auto* ledger = cx.app().try_global<TempLedger>()) {
        job.ledger = ledger->folder;
        job.marks = SaveMarks{ledger->folder, *save_mark_, earlier_marks_};
    }
    save_task_ = cx.spawn([job_in = std::move(job)](gui::WeakEntity<Document> self,
                                                    gui::App& app) -> gui::Task<void> {
        const SaveJob job = job_in;
        auto writing = app.background_spawn([job] { return save_text_atomically(job); });
        auto written = co_await writing;
        (void)self.update(app, [&](Document& d, gui::Context<Document>& c) {
            d.save_task_.reset();
            d.on_saved(std::move(written), job.text, job.mode, job.target, c);
        });
    });
    cx.notify();
}

void Document::on_saved(Result<Path> result, TextSnapshot text, SaveMode mode, const Path& target,
                        gui::Context<Document>& cx) {
    saving_ = false;
    if (closed_)
        return;
    if (!result) {
        if (const FileChanged* changed = result.error().find_payload<FileChanged>()) {
            conflict_ = changed->text;
            start_refresh(cx);
            cx.emit(DocumentEvent{event::SaveConflict{}});
        } else {
            save_error_ = file_operation_error(FileOperation::Save, target, result.error());
            cx.emit(DocumentEvent{event::SaveFailed{*save_error_}});
        }
        cx.notify();
        return;
    }
    const bool was_untitled = !path_;
    path_ = *result;
    set_saved(std::move(text), cx);
    refresh_modified(cx);
    if (was_untitled && mode == SaveMode::New) {
        if (editor_)
            editor_->update(
                cx.app(), [&](components::InputState& s, gui::Context<components::InputState>& c) {
                    s.set_highlight_language(std::string(language_for_path(*path_)), c);
                });
        reset_preview_for_path();
        show_preview_ = false;
        watch_file(cx);
    }
    cx.emit(DocumentEvent{event::Clean{}});
    start_refresh(cx);
    cx.notify();
}

void Document::resolve_outside_change(bool use_file, gui::Window* window,
                                      gui::Context<Document>& cx) {
    if (!conflict_ || saving_)
        return;
    if (window)
        focus(*window, cx.app());
    if (use_file) {
        if (content_ != Content::Text)
            return;
        force_reload_ = editor_version(cx.app());
        start_refresh(cx);
        return;
    }
    if (path_)
        save_to_file(*path_, *conflict_, cx);
}

void Document::discard_edits(gui::Context<Document>& cx) {
    if (content_ != Content::Text)
        return;
    discarded_ = true;
    cx.notify();
}

// ---- The comparison

void Document::toggle_comparison(gui::Window& window, gui::Context<Document>& cx) {
    if (comparison_) {
        close_comparison(cx);
    } else if (content_ == Content::Text && conflict_ && editor_) {
        const std::string language(path_ ? language_for_path(*path_) : "text");
        auto conflict = *conflict_;
        auto right = *editor_;
        comparison_ = cx.app().new_entity<file_comparison::FileComparison>(
            [&](gui::Context<file_comparison::FileComparison>& ccx) {
                return file_comparison::FileComparison(conflict.rope, language, right, window, ccx);
            });
        comparison_subscription_ = cx.template subscribe<file_comparison::UseVersion>(
            *comparison_, [window_id = window.id()](
                              Document& d, const gui::Entity<file_comparison::FileComparison>&,
                              const file_comparison::UseVersion& use, gui::Context<Document>& c) {
                d.resolve_outside_change(use.left, gui::find_window(c.app(), window_id), c);
            });
    }
    focus(window, cx.app());
    cx.notify();
}

void Document::close_comparison(gui::Context<Document>& cx) {
    if (!comparison_)
        return;
    auto comparison = std::move(*comparison_);
    comparison_.reset();
    comparison_subscription_.reset();
    // Keys typed into the file's side would go to a view that is gone: they go to what the
    // document shows again.
    if (gui::Window* window = gui::find_window(cx.app(), window_id_)) {
        const gui::FocusHandle& left =
            cx.app().read(cx.app().read(comparison).left()).focus_handle();
        if (window->contains_focused(left))
            focus(*window, cx.app());
    }
    comparison.update(cx.app(),
                      [](file_comparison::FileComparison& f,
                         gui::Context<file_comparison::FileComparison>& c) { f.release(c); });
    cx.notify();
}

// ---- Renames, previews, reveal, focus

void Document::follow_rename(Path path, gui::Context<Document>& cx) {
    if (path_ && same_path(*path_, path)) {
        path_ = std::move(path);
        return;
    }
    path_ = std::move(path);
    if (content_ == Content::Text && editor_) {
        editor_->update(cx.app(),
                        [&](components::InputState& s, gui::Context<components::InputState>& c) {
                            s.set_highlight_language(std::string(language_for_path(*path_)), c);
                        });
    }
    const Preview before = preview_kind();
    const Preview old = preview_;
    reset_preview_for_path();
    if (content_ == Content::Text && editor_snapshot(cx.app()).len() > kPreviewLimit)
        preview_ = Preview::None;
    if (preview_kind() == before)
        preview_ = old;
    else
        show_preview_ = false;
    if (content_ == Content::Text)
        watch_file(cx);
    cx.notify();
}

void Document::toggle_preview(gui::Context<Document>& cx) {
    if (preview_ == Preview::None)
        return;
    show_preview_ = !show_preview_;
    // The keys follow what is shown now, never a view the toggle just hid.
    if (gui::Window* window = gui::find_window(cx.app(), window_id_))
        focus(*window, cx.app());
    cx.notify();
}

void Document::request_open(std::string path, gui::Context<Document>& cx) {
    cx.emit(DocumentEvent{event::OpenPath{std::move(path)}});
}

void Document::input_update(gui::Context<Document>& cx) {
    if (content_ != Content::Text || !pending_position || !editor_)
        return;
    const Position at = *pending_position;
    pending_position.reset();
    show_preview_ = false;
    editor_->update(
        cx.app(), [&](components::InputState& s, gui::Context<components::InputState>& c) {
            const auto& rope = s.text();
            const size_t line = static_cast<size_t>(at.line);
            const size_t start = rope.line_start(line);
            const size_t end = rope.line_end(line);
            const size_t caret = std::min<size_t>(end, start + at.column);
            const size_t until = std::min<size_t>(end, start + at.end_column.value_or(at.column));
            const size_t lines = rope.line_count();
            const size_t shown = std::min(line, lines == 0 ? 0 : lines - 1);
            s.reveal_line_range(shown, caret - rope.line_start(shown),
                                std::max(caret, until) - rope.line_start(shown), c);
        });
}

void Document::focus(gui::Window& window, const gui::App& app) const {
    const auto* hooks = app.try_global<DocumentHooks>();
    const bool preview_drawn = show_preview_ && hooks && hooks->render_preview(preview_);
    if (content_ == Content::Text && editor_ && !preview_drawn) {
        window.focus(app.read(*editor_).focus_handle());
        return;
    }
    const DocumentHooks::Focus* drawn = nullptr;
    if (preview_drawn)
        drawn = &hooks->preview_focus;
    else if (hooks && content_ == Content::Image)
        drawn = &hooks->image_focus;
    else if (hooks && content_ == Content::Video)
        drawn = &hooks->video_focus;
    if (drawn && *drawn) {
        if (auto handle = (*drawn)(*this, app)) {
            window.focus(*handle);
            return;
        }
    }
    if (focus_)
        window.focus(*focus_);
}

void Document::close(gui::App& app) {
    release_pending_ = false;
    release_task_.reset();
    release_decided_ = {};
    unwatch();
    // The comparison's marks live in the document's own editor: they go with it.
    comparison_subscription_.reset();
    if (comparison_) {
        auto comparison = std::move(*comparison_);
        comparison_.reset();
        comparison.update(app,
                          [](file_comparison::FileComparison& f,
                             gui::Context<file_comparison::FileComparison>& c) { f.release(c); });
    }
    load_task_.reset();
    save_task_.reset();
    subscriptions_.clear();
    // Once: the release hook closes a document its pane closed already.
    if (!closed_)
        release_feature_parts(app);
    // The editor stays (with its text); its caret stops and a half-done gesture is dropped, so a
    // button released later selects nothing in a pane that is gone. A video has let its player go.
    if (editor_)
        editor_->update(app, [](components::InputState& s,
                                gui::Context<components::InputState>& c) { s.deactivate(c); });
    if (content_ == Content::Video)
        content_ = Content::Loading;
    closed_ = true;
}

void Document::release_feature_parts(gui::App& app) {
    const auto* hooks = app.try_global<DocumentHooks>();
    // A running render ends and its picture goes: the preview is drawn again from the text.
    if (preview_ == Preview::Svg)
        preview_ = Preview::SvgPending;
    if (!hooks)
        return;
    // Copied: a release call may change the hooks' global.
    const DocumentHooks::Release svg = hooks->release_svg_preview;
    const DocumentHooks::Release markdown = hooks->release_markdown_preview;
    const DocumentHooks::Release image = hooks->release_image;
    if (svg && preview_ == Preview::SvgPending)
        svg(*this, self_, app);
    if (markdown && preview_ == Preview::Markdown)
        markdown(*this, self_, app);
    // A picture still being read has a load to stop, a shown one its decoded pixels to drop.
    if (image && path_ && file_kind_for_path(*path_) == FileKind::Image)
        image(*this, self_, app);
}

// ---- Idle release

bool Document::request_idle_release(gui::Context<Document>& cx, ReleaseDecided decided) {
    if (!path_ || open_pending_ || modified_ || saving_ || closed_)
        return false;
    release_pending_ = true;
    release_decided_ = std::move(decided);
    if (release_task_)
        return true;
    release_task_ = cx.spawn(
        [path_in = *path_](gui::WeakEntity<Document> self, gui::App& app) -> gui::Task<void> {
            // Copied into the frame: the task may forget its own handle below.
            const Path checked = path_in;
            // Only the file's status is read, never its content.
            auto reading = app.background_spawn([checked] { return read_file_identity(checked); });
            const std::optional<FileIdentity> on_disk = co_await reading;
            bool kept = false;
            bool released = false;
            ReleaseDecided decided;
            (void)self.update(app, [&](Document& d, gui::Context<Document>& c) {
                decided = std::move(d.release_decided_);
                d.release_decided_ = {};
                // Shown or closed meanwhile: whatever happened since wins over the release.
                if (!d.release_pending_) {
                    d.release_task_.reset();
                    return;
                }
                if (d.releasable(checked, on_disk)) {
                    d.release_idle(c);
                    released = true;
                    return;
                }
                kept = true;
            });
            // Told outside the document's update: the listener may drop the document.
            if (decided)
                decided(released, app);
            if (!kept)
                co_return;
            // One check per 30 s at most: the task stays stored until then, so a later retirement
            // of the same tab starts no second one.
            co_await gui::timer(kReleaseRecheck);
            ReleaseDecided waiting;
            (void)self.update(app, [&](Document& d, gui::Context<Document>& c) {
                d.release_task_.reset();
                // Whoever asked during the wait hears that nothing was released: its next ask
                // starts a new check.
                waiting = std::move(d.release_decided_);
                d.release_decided_ = {};
                if (d.release_pending_)
                    c.notify();
            });
            if (waiting)
                waiting(false, app);
        });
    return true;
}

bool Document::releasable(const Path& checked, const std::optional<FileIdentity>& on_disk) const {
    if (!path_ || !same_path(*path_, checked) || modified_ || saving_)
        return false;
    switch (content_) {
        case Content::Loading:
            return true;
        case Content::Image:
        case Content::Video:
        case Content::Failed:
            return on_disk.has_value();
        case Content::Text:
            // Its text can be read back unchanged only while the file is the one it read.
            return !refresh_task_ && on_disk && saved_identity_ && *saved_identity_ == *on_disk;
    }
    return false;
}

void Document::release_idle(gui::Context<Document>& cx) {
    const auto* hooks = cx.app().try_global<DocumentHooks>();
    if (content_ == Content::Video && hooks && hooks->hide_video)
        hooks->hide_video(*this, cx);
    // The task running this is the release task: closing forgets its handle, which ends it
    // once this update returns.
    close(cx.app());
    closed_ = false;
    // The editor, its rope and the preview go: coming back costs one read of the file.
    editor_subscriptions_.clear();
    editor_.reset();
    content_ = Content::Loading;
    preview_ = Preview::None;
    show_preview_ = false;
    saved_ = TextSnapshot{};
    conflict_.reset();
    save_error_.reset();
    status_.reset();
    error_.reset();
    refresh_failures_ = 0;
    open_pending_ = true;
    // Its own zoom observer went with `close`: the document draws again at a new zoom.
    if (cx.app().has_global<zoom::Zoom>())
        subscriptions_.push_back(cx.template observe_global<zoom::Zoom>(
            [](Document&, gui::Context<Document>& c) { c.notify(); }));
    cx.notify();
}

// ---- The pane's document

Document new_pane_item_entity(Path path, Path directory, gui::Context<Document>& cx) {
    Document document(std::move(directory), std::move(path));
    document.self_ = cx.entity_id();
    document.save_mark_ = draw_save_mark();
    // Text sizes follow the zoom: every living document draws again when it changes.
    if (cx.app().has_global<zoom::Zoom>())
        document.subscriptions_.push_back(cx.template observe_global<zoom::Zoom>(
            [](Document&, gui::Context<Document>& c) { c.notify(); }));
    // Runs once, whatever pane, tab or window let the document go.
    cx.on_release([](Document& d, gui::App& app) { d.close(app); }).detach();
    return document;
}

Document new_untitled_entity(Path directory, gui::Context<Document>& cx) {
    Document document = new_pane_item_entity({}, std::move(directory), cx);
    document.path_.reset();
    return document;
}

}  // namespace zephrin::document
