#pragma once

// Document: a file shown in a pane. Its text (or, for pictures and videos, only its kind) is read
// off the main thread by `open`; a text document is edited in a code-editor input and knows
// whether its text differs from what was last saved. Saving writes a synced sibling over the file
// (or, under a new name, a file that must not exist yet) off the main thread.
//
// A document tells its tab what it needs through `DocumentEvent`s:
//
//   OpenPath       a path inside the document asks to be opened
//   Changed        the document took in its file's text again
//   Saved          a save ended well
//   NeedsFileName  a save was asked of a document without a path
//   SaveFailed     a save did not end well (the message says why)
//   SaveConflict   the save found the file changed on disk since it was read, and wrote nothing;
//                  the user is to look at the document before saving it again
//
// The pane that shows a document (`DocumentPane`) hands them on to the window as
// `pane_group::DocumentReportKind`s of the same names. Everything here
// runs on the main thread except the reads and writes, which run on the background executor.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app_state/document_draft.h"
#include "app_state/pane_item_state.h"
#include "base/result.h"
#include "gui/app/app.h"
#include "gui/app/subscription.h"
#include "gui/element/element.h"
#include "gui/executor/task.h"
#include "gui/input/focus_handle.h"
#include "pane_group/pane_content.h"

namespace zephrin::components {
class InputState;
}

namespace zephrin::document {

using app_state::Path;

// What a file is, by its lower-cased extension.
enum class FileKind : uint8_t { Markdown, Svg, Image, Video, Binary, None };
// Markdown (md, mkd, mdown, markdown), Svg (svg), Image (png, jpg, gif, jpeg, webp), Video (mp4,
// m4v, mov), Binary (bmp, ico, tif, pdf, avif, heic, heif, tiff), else None; "." and ".." and names
// without an extension are None.
FileKind file_kind_for_path(const Path& path);

// The rendered form a document offers beside its text.
enum class PreviewKind : uint8_t { Svg, None, Markdown };
// Texts above this many bytes get no preview.
inline constexpr size_t kPreviewLimit = 8u << 20;

// What a document holds once `open` ended.
// An SVG file is a text document whose preview is the picture.
enum class Content : uint8_t { NotLoaded, Loading, Text, Image, Video, Failed };

// A place in a file to reveal: 0-based line and column (in characters).
struct Position {
    uint64_t line{0};
    uint64_t column{0};
    friend bool operator==(const Position&, const Position&) = default;
};

namespace event {
struct OpenPath {
    std::string path;
};
struct Changed {};
struct Saved {};
struct NeedsFileName {};
struct SaveFailed {
    std::string message;
};
struct SaveConflict {
    std::string message;
};
}  // namespace event
using DocumentEvent = std::variant<event::OpenPath, event::Changed, event::Saved,
                                   event::NeedsFileName, event::SaveFailed, event::SaveConflict>;
// The event's kind as the window hears it, and its text (the path of an OpenPath, the message of
// a SaveFailed or a SaveConflict).
pane_group::DocumentReportKind event_kind(const DocumentEvent& event);
std::string event_text(const DocumentEvent& event);

// What a file operation on a path may be.
enum class FileOperation : uint8_t { Open, Create, Rename, Move, Save, Search };
// The user's text for a failed file operation: "Can't <operation> <name>" with ": no access",
// ": disk is full", ": disk is read-only" or ": folder not found" after it when the system error
// says so, or "No access to <name>" for a refused open; <name> is the path's last component (the
// whole path when it has none).
std::string file_operation_error(FileOperation operation, const Path& path, int error_code);

// The file at `path` read as the text of a document, off the main thread: no link is followed at
// the last component and a special file neither blocks nor is read ("Not a regular file").
struct LoadedFile {
    Content content{Content::Failed};
    std::string text;                  // for Content::Text
    std::optional<std::string> error;  // for Content::Failed
    std::optional<std::filesystem::file_time_type> modified;
};
LoadedFile load_file(const Path& path);

class Document {
public:
    // A document of `path` (none: untitled) opened from a pane group in `directory`. Nothing is
    // loaded until `open`.
    Document(Path directory, std::optional<Path> path);
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    ~Document();

    const std::optional<Path>& path() const { return path_; }
    const Path& directory() const { return directory_; }
    // Its file name, or "Untitled".
    std::string display_name() const;
    FileKind kind() const { return path_ ? file_kind_for_path(*path_) : FileKind::None; }

    Content content() const { return content_; }
    bool text_loaded() const { return content_ == Content::Text; }
    // Why the file could not be shown ("Unsupported file format", a read error).
    const std::optional<std::string>& error() const { return error_; }
    // Whether the text differs from what was last saved (or, untitled, whether there is any).
    bool modified() const { return modified_; }
    bool saving() const { return save_task_.has_value(); }
    // Whether the pane still has to call `open` when it first draws the document.
    bool open_on_first_render() const { return open_on_render_; }
    // The editor of a text document, once its text is loaded.
    const std::optional<gui::Entity<components::InputState>>& editor() const { return editor_; }
    // The text as edited, and as last saved (absent until loaded).
    app_state::DraftText text(const gui::App& app) const;
    const app_state::DraftText& saved_text() const { return saved_; }
    // The unsaved pair the pane keeps in its record: for a text document that is untitled or
    // modified; none otherwise.
    std::optional<app_state::DocumentDraft> draft(const gui::App& app) const;

    PreviewKind preview_kind() const;
    bool preview_shown() const { return preview_shown_; }
    // No saved-versus-edited comparison is built here.
    bool comparison_open() const { return false; }

    // Where to move the text once it is loaded (a file request's position).
    std::optional<Position> pending_position;

    // Loads the file by its kind off the main thread: text, image, SVG or video; a kind without a
    // view ends in "Unsupported file format". An untitled document gets an empty text at once.
    void open(gui::Window& window, gui::Context<Document>& cx);
    // Makes this a text document of `text` (the editor, its language), as if read from its file.
    void load_text(std::string text, gui::Window& window, gui::Context<Document>& cx);
    // The saved side of the texts (a draft restored into a new pane), then `refresh_modified`.
    void set_saved_text(app_state::DraftText saved, gui::Context<Document>& cx);
    void refresh_modified(gui::Context<Document>& cx);
    // Writes the text to its path and reports Saved or SaveFailed; without a path, NeedsFileName.
    // Nothing while a save runs.
    void save(gui::Context<Document>& cx);
    // Writes the text to `destination`, which must not exist yet, and takes it as its path once
    // written; reports Saved or SaveFailed. Nothing while a save runs.
    void save_to_file(Path destination, gui::Context<Document>& cx);
    // The file was moved or renamed to `path`: the document follows it (kind and language).
    void follow_rename(Path path, gui::Context<Document>& cx);
    // Shows or hides the rendered form beside a document that has one.
    void toggle_preview(gui::Context<Document>& cx);
    // Asks the tab to open `path` (kind 0).
    void request_open(std::string path, gui::Context<Document>& cx);
    // When the text is loaded and a position waits: moves the editor there and forgets it.
    void input_update(gui::Context<Document>& cx);
    void focus(gui::Window& window, const gui::App& app) const;
    // Reads the file again when the text has no unsaved changes, and reports Changed.
    void reload(gui::Context<Document>& cx);
    // Cancels the read and the save; the document stays as a handle only.
    void close();

    gui::AnyElement render(gui::Window& window, gui::Context<Document>& cx);

private:
    void start_load(gui::Context<Document>& cx, bool again);
    void take_loaded(LoadedFile loaded, bool again, gui::Context<Document>& cx);
    void start_save(Path destination, bool must_be_new, gui::Context<Document>& cx);
    void make_editor(std::string text, gui::Window& window, gui::Context<Document>& cx);

    Path directory_;
    std::optional<Path> path_;
    Content content_{Content::NotLoaded};
    std::optional<std::string> error_;
    bool modified_{false};
    bool open_on_render_{true};
    bool preview_shown_{false};
    bool closed_{false};
    std::optional<gui::Entity<components::InputState>> editor_;
    app_state::DraftText saved_;
    // The file's modification time as last read or written: a save finds the file changed by
    // someone else when it differs.
    std::optional<std::filesystem::file_time_type> disk_time_;
    // The window the document is shown in, where its editor is made once its text is read.
    uint64_t window_id_{0};
    // Holds the keys for the editor until it is made: focus asked of a document still loading
    // passes to its text when it comes.
    std::optional<gui::FocusHandle> focus_;
    std::optional<gui::Task<void>> load_task_;
    std::optional<gui::Task<void>> save_task_;
    std::vector<gui::Subscription> subscriptions_;
    // The edited text as last copied out of the editor, and the editor's version then.
    mutable app_state::DraftText text_cache_;
    mutable uint64_t text_version_{0};
    size_t text_size_{0};

    friend Document new_pane_item_entity(Path path, Path directory, gui::Context<Document>& cx);
    friend Document new_untitled_entity(Path directory, gui::Context<Document>& cx);
};

// `new_pane_item_entity`: the document of a pane, built inside its new entity: it redraws when the
// zoom changes and its release closes it. The caller then calls `Document::open`.
Document new_pane_item_entity(Path path, Path directory, gui::Context<Document>& cx);
// The same for an untitled document.
Document new_untitled_entity(Path directory, gui::Context<Document>& cx);

// A document as the content of a pane. Registered for the Document kind at launch
// (`register_document_pane`). Its events reach the window as `pane_signal::DocumentReport`.
class DocumentPane final : public pane_group::PaneContent, public pane_group::DocumentContent {
public:
    DocumentPane(gui::App& app, gui::Entity<Document> document);
    // The pane of a record: its draft's texts are taken as they are; else its file is loaded.
    static std::shared_ptr<DocumentPane> make(const app_state::DocumentState& state,
                                              gui::Window& window, gui::App& app);

    const gui::Entity<Document>& document() const { return document_; }

    app_state::PaneItemState saved_state() override;
    std::string title() const override;
    pane_group::PaneIcon icon() const override;
    void focus(gui::Window& window) override;
    gui::AnyElement render(gui::Window& window) override;
    void close() override;
    pane_group::DocumentContent* as_document() override { return this; }

    // DocumentContent
    pane_group::DocumentFacts document_facts() const override;
    bool modified() const override;
    bool saving() const override;
    void save() override;
    void toggle_preview() override;

private:
    gui::App& app_;
    gui::Entity<Document> document_;
    std::vector<gui::Subscription> subscriptions_;
};

void register_document_pane(gui::App& app);

}  // namespace zephrin::document
