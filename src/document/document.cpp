#include "document/document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <limits>
#include <utility>

#include "base/lowercase.h"
#include "components/input/input.h"
#include "components/input/input_state.h"
#include "components/theme/roles.h"
#include "document/file_write.h"
#include "document/texts.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/window/window.h"
#include "persist/regular_file.h"
#include "zoom/zoom.h"

namespace zephrin::document {
namespace {

// The pane header's height, in rems, with and without its path line.
constexpr float kHeader = 1.875f;
constexpr float kHeaderWithPath = 2.75f;

std::string lower_extension(const Path& path) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..")
        return {};
    std::string ext = path.extension().string();
    if (ext.size() <= 1)
        return {};
    ext.erase(0, 1);
    return ascii_lowercase(ext);
}

// The highlighter's language of a file, by its extension; "text" for the rest.
std::string language_for(const std::optional<Path>& path) {
    if (!path)
        return "text";
    const std::string ext = lower_extension(*path);
    static const std::pair<const char*, const char*> kLanguages[] = {
        {"rs", "rust"},        {"py", "python"},      {"js", "javascript"}, {"mjs", "javascript"},
        {"cjs", "javascript"}, {"jsx", "javascript"}, {"ts", "typescript"}, {"mts", "typescript"},
        {"tsx", "tsx"},        {"go", "go"},          {"css", "css"},       {"sh", "bash"},
        {"bash", "bash"},      {"zsh", "bash"},       {"json", "json"},     {"html", "html"},
        {"htm", "html"},
    };
    for (const auto& [extension, language] : kLanguages)
        if (ext == extension)
            return language;
    return "text";
}

// The last component of a path, or the whole path when it has none.
std::string name_of(const Path& path) {
    std::string name = path.filename().string();
    return name.empty() ? path.string() : name;
}

std::optional<std::filesystem::file_time_type> modified_time(const Path& path) {
    std::error_code ec;
    auto time = std::filesystem::last_write_time(path, ec);
    if (ec)
        return std::nullopt;
    return time;
}

const app_state::DraftText& empty_text() {
    static const app_state::DraftText empty = app_state::make_draft_text({});
    return empty;
}

}  // namespace

FileKind file_kind_for_path(const Path& path) {
    const std::string ext = lower_extension(path);
    if (ext == "md" || ext == "mkd" || ext == "mdown" || ext == "markdown")
        return FileKind::Markdown;
    if (ext == "svg")
        return FileKind::Svg;
    if (ext == "png" || ext == "jpg" || ext == "gif" || ext == "jpeg" || ext == "webp")
        return FileKind::Image;
    if (ext == "mp4" || ext == "m4v" || ext == "mov")
        return FileKind::Video;
    if (ext == "bmp" || ext == "ico" || ext == "tif" || ext == "pdf" || ext == "avif" ||
        ext == "heic" || ext == "heif" || ext == "tiff")
        return FileKind::Binary;
    return FileKind::None;
}

pane_group::DocumentReportKind event_kind(const DocumentEvent& event) {
    using pane_group::DocumentReportKind;
    // One overload per event: a new event fails to compile here until it is given its kind.
    struct Kind {
        DocumentReportKind operator()(const event::OpenPath&) const {
            return DocumentReportKind::OpenPath;
        }
        DocumentReportKind operator()(const event::Changed&) const {
            return DocumentReportKind::Changed;
        }
        DocumentReportKind operator()(const event::Saved&) const {
            return DocumentReportKind::Saved;
        }
        DocumentReportKind operator()(const event::NeedsFileName&) const {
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
    if (const auto* conflict = std::get_if<event::SaveConflict>(&event))
        return conflict->message;
    return {};
}

std::string file_operation_error(FileOperation operation, const Path& path, int error_code) {
    static constexpr const char* kVerbs[] = {"open", "create", "rename", "move", "save", "search"};
    const std::string name = name_of(path);
    const bool refused = error_code == EACCES || error_code == EPERM;
    if (refused && operation == FileOperation::Open)
        return "No access to " + name;
    std::string text = std::string("Can't ") + kVerbs[static_cast<size_t>(operation)] + " " + name;
    if (refused)
        text += ": no access";
    else if (error_code == ENOSPC || error_code == EDQUOT)
        text += ": disk is full";
    else if (error_code == EROFS)
        text += ": disk is read-only";
    // A missing file is said by the open itself; a write into a missing folder is not.
    else if ((error_code == ENOENT || error_code == ENOTDIR) && operation != FileOperation::Open &&
             operation != FileOperation::Search)
        text += ": folder not found";
    return text;
}

LoadedFile load_file(const Path& path) {
    LoadedFile out;
    const FileKind kind = file_kind_for_path(path);
    if (kind == FileKind::Binary) {
        out.error = text::kUnsupportedFormat;
        return out;
    }
    // Never through a link at the last component, and never blocked by a fifo or a device.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        out.error = err == ELOOP ? std::string(text::kNotRegularFile)
                                 : file_operation_error(FileOperation::Open, path, err);
        return out;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        out.error = text::kNotRegularFile;
        return out;
    }
    out.modified = modified_time(path);
    if (kind == FileKind::Image || kind == FileKind::Video) {
        ::close(fd);
        out.content = kind == FileKind::Image ? Content::Image : Content::Video;
        return out;
    }
    Result<std::string> read = persist::read_up_to(fd, std::numeric_limits<size_t>::max());
    ::close(fd);
    if (!read) {
        out.error = file_operation_error(FileOperation::Open, path, EIO);
        return out;
    }
    // Bytes that are no text (a NUL among them) are not put into the editor.
    if (read->find('\0') != std::string::npos) {
        out.error = text::kUnsupportedFormat;
        return out;
    }
    out.content = Content::Text;
    out.text = std::move(*read);
    return out;
}

Document::Document(Path directory, std::optional<Path> path)
    : directory_(std::move(directory)), path_(std::move(path)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

std::string Document::display_name() const {
    return path_ ? name_of(*path_) : std::string(text::kUntitled);
}

app_state::DraftText Document::text(const gui::App& app) const {
    if (!editor_)
        return nullptr;
    const components::InputState& input = app.read(*editor_);
    if (!text_cache_ || text_version_ != input.version()) {
        text_cache_ = app_state::make_draft_text(input.text_string());
        text_version_ = input.version();
    }
    return text_cache_;
}

std::optional<app_state::DocumentDraft> Document::draft(const gui::App& app) const {
    if (content_ != Content::Text || (path_ && !modified_))
        return std::nullopt;
    return app_state::DocumentDraft{text(app), saved_ ? saved_ : empty_text()};
}

PreviewKind Document::preview_kind() const {
    if (!path_ || content_ != Content::Text || text_size_ > kPreviewLimit)
        return PreviewKind::None;
    switch (kind()) {
        case FileKind::Markdown:
            return PreviewKind::Markdown;
        case FileKind::Svg:
            return PreviewKind::Svg;
        default:
            return PreviewKind::None;
    }
}

void Document::open(gui::Window& window, gui::Context<Document>& cx) {
    open_on_render_ = false;
    window_id_ = window.id();
    if (!focus_)
        focus_ = window.focus_handle();
    if (closed_)
        return;
    if (!path_) {
        load_text({}, window, cx);
        return;
    }
    content_ = Content::Loading;
    start_load(cx, false);
    cx.notify();
}

void Document::reload(gui::Context<Document>& cx) {
    if (closed_ || !path_ || modified_ || load_task_)
        return;
    start_load(cx, true);
}

void Document::start_load(gui::Context<Document>& cx, bool again) {
    load_task_ = cx.spawn([path = *path_, again](gui::WeakEntity<Document> self,
                                                 gui::App& app) -> gui::Task<void> {
        gui::Task<LoadedFile> reading = app.background_spawn([path] { return load_file(path); });
        LoadedFile loaded = co_await reading;
        (void)self.update(app, [&](Document& d, gui::Context<Document>& c) {
            // The task is still running here; dropping its handle only forgets it.
            d.load_task_.reset();
            d.take_loaded(std::move(loaded), again, c);
        });
    });
}

void Document::take_loaded(LoadedFile loaded, bool again, gui::Context<Document>& cx) {
    if (closed_)
        return;
    disk_time_ = loaded.modified;
    if (loaded.content == Content::Text) {
        if (again && editor_) {
            std::string text = loaded.text;
            saved_ = app_state::make_draft_text(std::move(loaded.text));
            editor_->update(
                cx.app(), [&](components::InputState& s, gui::Context<components::InputState>& c) {
                    s.set_value(text, c);
                });
            text_size_ = saved_->size();
            refresh_modified(cx);
            cx.emit(DocumentEvent{event::Changed{}});
            cx.notify();
            return;
        }
        gui::Window* window = gui::find_window(cx.app(), window_id_);
        if (!window) {
            content_ = Content::Failed;
            error_ = file_operation_error(FileOperation::Open, *path_, EIO);
            cx.notify();
            return;
        }
        load_text(std::move(loaded.text), *window, cx);
        return;
    }
    content_ = loaded.content;
    error_ = loaded.error;
    if (again && content_ != Content::Failed)
        cx.emit(DocumentEvent{event::Changed{}});
    cx.notify();
}

void Document::make_editor(std::string text, gui::Window& window, gui::Context<Document>& cx) {
    const std::string language = language_for(path_);
    editor_ =
        cx.app().new_entity<components::InputState>([&](gui::Context<components::InputState>& icx) {
            return components::InputState(window, icx).code_editor(language).default_value(text);
        });
    subscriptions_.push_back(cx.template subscribe<components::InputEvent>(
        *editor_, [](Document& d, const gui::Entity<components::InputState>&,
                     const components::InputEvent& e, gui::Context<Document>& c) {
            if (e.as<components::InputEvent::Change>())
                d.refresh_modified(c);
        }));
}

void Document::load_text(std::string text, gui::Window& window, gui::Context<Document>& cx) {
    if (closed_)
        return;
    window_id_ = window.id();
    open_on_render_ = false;
    saved_ = app_state::make_draft_text(text);
    text_size_ = saved_->size();
    if (editor_)
        editor_->update(cx.app(),
                        [&](components::InputState& s, gui::Context<components::InputState>& c) {
                            s.set_value(text, c);
                        });
    else
        make_editor(std::move(text), window, cx);
    // The keys asked for while the text was read go to the text now.
    if (focus_ && window.focused() == focus_->id())
        window.focus(cx.app().read(*editor_).focus_handle());
    content_ = Content::Text;
    error_.reset();
    refresh_modified(cx);
    input_update(cx);
    cx.notify();
}

void Document::set_saved_text(app_state::DraftText saved, gui::Context<Document>& cx) {
    saved_ = saved ? std::move(saved) : empty_text();
    refresh_modified(cx);
}

void Document::refresh_modified(gui::Context<Document>& cx) {
    bool now = false;
    if (content_ == Content::Text) {
        app_state::DraftText edited = text(cx.app());
        text_size_ = edited ? edited->size() : 0;
        now = !app_state::DocumentDraft::same_text(edited ? edited : empty_text(),
                                                   saved_ ? saved_ : empty_text());
    }
    if (now != modified_) {
        modified_ = now;
        cx.notify();
    }
}

void Document::save(gui::Context<Document>& cx) {
    if (closed_ || saving() || content_ != Content::Text)
        return;
    if (!path_) {
        cx.emit(DocumentEvent{event::NeedsFileName{}});
        return;
    }
    start_save(*path_, false, cx);
}

void Document::save_to_file(Path destination, gui::Context<Document>& cx) {
    if (closed_ || saving() || content_ != Content::Text)
        return;
    start_save(std::move(destination), true, cx);
}

void Document::start_save(Path destination, bool must_be_new, gui::Context<Document>& cx) {
    app_state::DraftText snapshot = text(cx.app());
    if (!snapshot)
        snapshot = empty_text();
    // A file someone else changed since it was read is not overwritten unasked.
    std::optional<std::filesystem::file_time_type> expected;
    if (!must_be_new)
        expected = disk_time_;
    save_task_ = cx.spawn([destination, snapshot, must_be_new, expected](
                              gui::WeakEntity<Document> self, gui::App& app) -> gui::Task<void> {
        struct Outcome {
            std::optional<std::string> failure;
            bool conflict{false};
            std::optional<std::filesystem::file_time_type> time;
        };
        gui::Task<Outcome> writing = app.background_spawn([=]() -> Outcome {
            if (expected) {
                auto now = modified_time(destination);
                if (now && *now != *expected)
                    return Outcome{std::nullopt, true, now};
            }
            Result<void> written = must_be_new ? write_new_file(destination, *snapshot)
                                               : write_document(destination, *snapshot);
            if (!written)
                return Outcome{written.error().to_string(), false, std::nullopt};
            return Outcome{std::nullopt, false, modified_time(destination)};
        });
        Outcome outcome = co_await writing;
        (void)self.update(app, [&](Document& d, gui::Context<Document>& c) {
            d.save_task_.reset();
            if (d.closed_)
                return;
            if (outcome.conflict) {
                // Seen now: the next save replaces it.
                d.disk_time_ = outcome.time;
                c.emit(DocumentEvent{event::SaveConflict{d.display_name() + text::kChangedOnDisk}});
            } else if (outcome.failure) {
                c.emit(DocumentEvent{event::SaveFailed{*outcome.failure}});
            } else {
                d.disk_time_ = outcome.time;
                d.saved_ = snapshot;
                if (d.path_ != destination) {
                    d.path_ = destination;
                    if (d.editor_)
                        d.editor_->update(c.app(), [&](components::InputState& s,
                                                       gui::Context<components::InputState>& ic) {
                            s.set_highlight_language(language_for(d.path_), ic);
                        });
                }
                d.refresh_modified(c);
                c.emit(DocumentEvent{event::Saved{}});
            }
            c.notify();
        });
    });
    cx.notify();
}

void Document::follow_rename(Path path, gui::Context<Document>& cx) {
    if (path_ == path)
        return;
    path_ = std::move(path);
    if (editor_)
        editor_->update(cx.app(),
                        [&](components::InputState& s, gui::Context<components::InputState>& c) {
                            s.set_highlight_language(language_for(path_), c);
                        });
    if (preview_kind() == PreviewKind::None)
        preview_shown_ = false;
    cx.notify();
}

void Document::toggle_preview(gui::Context<Document>& cx) {
    if (preview_kind() == PreviewKind::None)
        return;
    preview_shown_ = !preview_shown_;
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
    editor_->update(cx.app(),
                    [&](components::InputState& s, gui::Context<components::InputState>& c) {
                        const size_t lines = s.text().line_count();
                        const size_t line = lines == 0 ? 0 : std::min<size_t>(at.line, lines - 1);
                        s.reveal_line_range(line, at.column, at.column, c);
                    });
}

void Document::focus(gui::Window& window, const gui::App& app) const {
    if (editor_)
        window.focus(app.read(*editor_).focus_handle());
    else if (focus_)
        window.focus(*focus_);
}

void Document::close() {
    closed_ = true;
    load_task_.reset();
    save_task_.reset();
    subscriptions_.clear();
}

gui::AnyElement Document::render(gui::Window& window, gui::Context<Document>& cx) {
    (void)window;
    auto root = gui::div()
                    .id("document")
                    .size_full()
                    .flex()
                    .flex_col()
                    .bg(gui::rgb(role::window_background));
    if (focus_)
        root = std::move(root).track_focus(*focus_);
    if (content_ == Content::Text && editor_)
        // The pane's header lies over the top of the content: the text starts below it (its
        // second line, the path, only when there is one).
        return std::move(root).child(
            gui::div()
                .flex_1()
                .min_h(gui::px(0))
                .size_full()
                .pt(gui::rems(path_ ? kHeaderWithPath : kHeader))
                .child(components::Input(*editor_).appearance(false).bordered(false).focus_bordered(
                    false)));
    std::string note;
    switch (content_) {
        case Content::Failed:
            note = error_.value_or(text::kUnsupportedFormat);
            break;
        case Content::Image:
        case Content::Video:
            note = display_name();
            break;
        default:
            note = text::kLoading;
            break;
    }
    (void)cx;
    return std::move(root).child(gui::div()
                                     .size_full()
                                     .flex()
                                     .items_center()
                                     .justify_center()
                                     .text_size(gui::abs_rems(0.8125f))
                                     .text_color(gui::rgb(role::muted_text))
                                     .child(std::move(note)));
}

Document new_pane_item_entity(Path path, Path directory, gui::Context<Document>& cx) {
    Document document(std::move(directory), std::move(path));
    // Text sizes follow the zoom: every living document draws again when it changes.
    if (cx.app().has_global<zoom::Zoom>())
        document.subscriptions_.push_back(cx.template observe_global<zoom::Zoom>(
            [](Document&, gui::Context<Document>& c) { c.notify(); }));
    // Runs once, whatever pane, tab or window let the document go.
    cx.on_release([](Document& d, gui::App&) { d.close(); }).detach();
    return document;
}

Document new_untitled_entity(Path directory, gui::Context<Document>& cx) {
    Document document = new_pane_item_entity({}, std::move(directory), cx);
    document.path_.reset();
    return document;
}

}  // namespace zephrin::document
