#pragma once

// The live content of a pane, behind one interface, so that pane code never needs to know which
// views exist.
//
// A subsystem that owns a pane view registers its kind once, at launch, before the first window
// opens (src/startup/launch.cpp), with the kind's record (pane_kind.h) beside its view:
//
//     pane_group::register_pane_kind(app, PaneKind::Terminal, terminal_pane_record(), {
//         .create = nullptr,  // a new terminal starts from its fresh record like a restored one
//         .restore = [](const PaneItemState& saved, gui::Window& window, gui::App& app)
//                        -> std::shared_ptr<PaneContent> {
//             return std::make_shared<TerminalPane>(app, TerminalView::create(window, app, ...));
//         },
//     });
//
// `restore` recreates the view from its saved record. `create` makes the content of a new pane
// from the fresh record the pane code built for the new-pane kind (see `new_pane_state`); when it
// is absent, `restore` serves both. The content is usually a small class holding the view's
// entity; it may keep the `gui::App` it was made with, which outlives every pane.
//
// A kind without a registered factory keeps its saved record unchanged and shows a placeholder,
// so sessions pass through a build that lacks the kind's view without losing anything.
//
// Everything here runs on the main thread. Contents are shared: a popped-out pane holds a second
// handle of the same content.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "agent_status/agent_status.h"
#include "app_state/pane_item_state.h"
#include "base/type_key.h"
#include "gui/core/geometry.h"
#include "gui/element/element.h"
#include "pane_group/chat_content.h"
#include "pane_group/diff_content.h"
#include "pane_group/document_content.h"
#include "pane_group/files_content.h"
#include "pane_group/pane_actions.h"
#include "pane_group/simulator_content.h"
#include "pane_group/terminal_content.h"
#include "pane_group/web_content.h"
#include "settings/config.h"

namespace gui {
class App;
class Window;
}  // namespace gui

namespace zephrin::pane_group {

using app_state::Harness;
using app_state::PaneItemState;
using app_state::PaneKind;
using app_state::Path;
// What a new pane shows: also the value of the `new_pane` setting.
using settings::NewPaneKind;

// What a tab row draws for a pane.
namespace pane_icon {
// The icon the file-icon theme gives this file name.
struct File {
    std::string name;
    friend bool operator==(const File&, const File&) = default;
};
// An SVG icon of the embedded assets.
struct Asset {
    std::string_view path;
    friend bool operator==(const Asset&, const Asset&) = default;
};
// A harness's logo.
struct Harness {
    app_state::Harness harness;
    friend bool operator==(const Harness&, const Harness&) = default;
};
}  // namespace pane_icon
using PaneIcon = std::variant<pane_icon::File, pane_icon::Asset, pane_icon::Harness>;

namespace icons {
inline constexpr std::string_view kTerminal = "icons/terminal-box-fill.svg";
inline constexpr std::string_view kGitBranch = "icons/git-branch-fill.svg";
inline constexpr std::string_view kFiles = "icons/sitemap-fill.svg";
inline constexpr std::string_view kWeb = "icons/world-2-fill.svg";
inline constexpr std::string_view kSimulator = "icons/cellphone-fill.svg";
inline constexpr std::string_view kSearch = "icons/search-line.svg";
}  // namespace icons

class PaneContent {
public:
    virtual ~PaneContent();

    // The record to save; built at any time and as often as needed.
    virtual PaneItemState saved_state() = 0;
    // The title in tab rows and pop-out windows.
    virtual std::string title() const = 0;
    virtual PaneIcon icon() const = 0;
    // Moves keyboard focus into the view.
    virtual void focus(gui::Window& window) = 0;
    // The element that draws the view, usually `gui::view(entity)`.
    virtual gui::AnyElement render(gui::Window& window) = 0;
    // The close hook, run once by the owner that lets the content go (a group replacing or
    // removing a pane, a window closing a pane, tab or workspace, a tab going dormant): stops the
    // view's tasks, saves what must survive (a chat's unsent input) and hands slow teardown
    // (processes, watchers) to the cleanup thread. It must not block. The content stays a valid
    // handle afterwards but is inert.
    virtual void close() {}

    // The view now lives in `window` (a pane popped out or returned to its tile): a view that
    // lays itself out for its window does so again.
    virtual void moved_to_window(gui::Window& window) { (void)window; }

    // The tab holding the pane is no longer on screen (a pane popped out into its own window is
    // not told: it stays live). A view puts its running work to rest: a document unloads its
    // video keeping the position, a diff stops watching for changes, a search pauses, a chat
    // learns that it is hidden.
    virtual void tab_hidden() {}
    // The tab holding the pane is on screen again (popped-out panes included): a paused search
    // resumes.
    virtual void tab_shown() {}

    // What a kind of pane answers beyond these calls sits behind an interface of its own, which
    // the pane code asks the content for: none, the default, when the content is of another kind.
    // A new kind that the pane code must ask something of adds its interface and query here.
    virtual TerminalContent* as_terminal() { return nullptr; }
    virtual ChatContent* as_chat() { return nullptr; }
    virtual DocumentContent* as_document() { return nullptr; }
    virtual DiffContent* as_diff() { return nullptr; }
    virtual WebContent* as_web() { return nullptr; }
    virtual SimulatorContent* as_simulator() { return nullptr; }
    virtual FilesContent* as_files() { return nullptr; }

    // The content as the concrete view `View`, for that view's own code: none when it is another.
    template <typename View>
    View* view_as() {
        return content_type() == zephrin::TypeKey::of<View>() ? static_cast<View*>(this) : nullptr;
    }
    template <typename View>
    const View* view_as() const {
        return content_type() == zephrin::TypeKey::of<View>() ? static_cast<const View*>(this)
                                                              : nullptr;
    }
    // The concrete view's type; a view that its own code looks up through `view_as` names itself.
    virtual zephrin::TypeKey content_type() const { return zephrin::TypeKey::of<PaneContent>(); }
};

// `content` as the concrete view `View`, sharing its ownership: none when it is another view.
template <typename View>
std::shared_ptr<View> view_of(const std::shared_ptr<PaneContent>& content) {
    View* view = content ? content->view_as<View>() : nullptr;
    return view ? std::shared_ptr<View>(content, view) : nullptr;
}

// The events a document pane reports to the window, named here so that the document's side and
// the window's side are each a switch the compiler checks against this one list.
enum class DocumentReportKind : uint8_t {
    // A path inside the document asks to be opened.
    OpenPath,
    // The document took in its file's text again.
    Changed,
    // A save ended well.
    Saved,
    // A save was asked of a document without a path.
    NeedsFileName,
    // A save did not end well (the text says why).
    SaveFailed,
    // The save found the file changed on disk since it was read, and wrote nothing: the user is
    // to look at the document before saving it again.
    SaveConflict,
};

// What a pane's view tells the window holding it, beyond drawing itself again. The view's
// content sends it with `send_pane_signal`; the window that holds the content handles it.
namespace pane_signal {
// The terminal's shell ended: the pane closes (asking first when something still runs).
struct Exited {};
// The agent in the pane started or stopped working. `agent`: the harness it runs, none when no
// agent is detected any more (a terminal names the agent it found in its shell by the harness
// that runs it). A chat sends what its alert is made of in `chat` (its newest entry with text is
// enough of the conversation); a terminal leaves it empty.
struct AgentWorking {
    bool working{false};
    std::optional<Harness> agent{};
    bool needs_input{false};
    std::optional<agent_status::ChatFacts> chat{};
};
// When what a pane saves is stored after a change of it.
enum class SaveSession {
    Now,
    // With the window's next save, at most two seconds away, which stores every pane.
    WithNextSave,
};
// The pane's title or icon may have changed, and what it saves with them.
struct Changed {
    SaveSession save{SaveSession::Now};
};
// The chat in the pane asks to open another saved chat in a tab of its own.
struct OpenChat {
    app_state::ChatState state;
};
// The pane's content asks to be replaced, in its tile, by new content of `kind`.
struct Replace {
    NewPaneKind kind{NewPaneKind::Terminal};
};
// The chat in the pane asks to show a simulator in its place.
struct OpenSimulator {
    app_state::SimulatorDevice device;
};
// The chat in the pane asks to run a command (its start-up fix) in a terminal beside it.
// `on_exit` runs each time the command's shell is seen ended.
struct RunCommand {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::function<void(gui::App&)> on_exit;
};
// The chat in the pane sent a message: the window records it for the resume picker.
struct Sent {
    std::string text;
};
// The agent in the pane names what it works on, which titles the tab unless the user named it or
// another pane titled it first; none withdraws the pane's title.
struct AgentTitle {
    std::optional<std::string> title;
};
// The pane asks for a file to be opened (a file link in a chat, say); `preview` opens it as the
// workspace's preview tab; `at`, where its text is to be shown (a search result's line).
struct OpenFile {
    std::string path;
    bool preview{false};
    std::optional<TextPosition> at{};
};
// A document pane reports one of its document's events (document/document.h): which one, and
// `text`, its path or message.
struct DocumentReport {
    DocumentReportKind kind{DocumentReportKind::OpenPath};
    std::string text;
};
// The pane made bytes the user is to save as a new file, offered under `name`.
struct SaveBytes {
    std::string name;
    std::shared_ptr<const std::string> bytes;
};
// A file browser showing an archive asks to open one of its members.
struct OpenArchiveMember {
    Path archive;
    Path member;
    bool preview{false};
};
// A file browser moved or renamed files and folders (old path, new path).
struct PathsMoved {
    std::vector<std::pair<Path, Path>> moves;
};
// The user worked in the pane (typed in a chat's composer, say): its tab counts as used.
struct Activity {};
// A press landed on content the window cannot see pressed (a web page's own view): the pane
// becomes the active one.
struct Clicked {};
// Such content asks for the pane's menu at a point of the window.
struct MenuRequested {
    gui::Point<> at;
};
// The content asks its pane group for one of the pane actions (its own menu offers them).
struct PaneRequest {
    PaneAction action{PaneAction::Close};
    uint8_t argument{0};
};
}  // namespace pane_signal
using PaneSignal =
    std::variant<pane_signal::Exited, pane_signal::AgentWorking, pane_signal::Changed,
                 pane_signal::OpenChat, pane_signal::Replace, pane_signal::RunCommand,
                 pane_signal::Sent, pane_signal::AgentTitle, pane_signal::OpenFile,
                 pane_signal::DocumentReport, pane_signal::SaveBytes,
                 pane_signal::OpenArchiveMember, pane_signal::PathsMoved, pane_signal::Activity,
                 pane_signal::Clicked, pane_signal::MenuRequested, pane_signal::PaneRequest,
                 pane_signal::OpenSimulator>;
using PaneSignalSink = std::function<void(const PaneContent&, const PaneSignal&, gui::App&)>;

// Installs the receiver of every pane's signals (the main window; a second call replaces it).
void set_pane_signal_sink(gui::App& app, PaneSignalSink sink);
// Hands a signal of `content` to the sink; nothing without one.
void send_pane_signal(gui::App& app, const PaneContent& content, const PaneSignal& signal);

using ContentMaker =
    std::function<std::shared_ptr<PaneContent>(const PaneItemState&, gui::Window&, gui::App&)>;

struct PaneContentFactory {
    // A new pane's content from its fresh record; when empty, `restore` makes it.
    ContentMaker create;
    // The content recreated from a saved record.
    ContentMaker restore;
};

// Registers (or replaces) the view of a kind for every window of `app`.
void register_pane_content(gui::App& app, PaneKind kind, PaneContentFactory factory);
bool has_pane_content(const gui::App& app, PaneKind kind);

// The kind of a new pane's fresh record (`new_pane_state`, pane_kind.h), known without building
// it (a chat's asks the disk for its harness).
PaneKind new_pane_kind(NewPaneKind kind);

// The live content for a record: made by the kind's factory, or none when the kind has no view
// registered (the pane then keeps the record and shows a placeholder).
std::shared_ptr<PaneContent> make_pane_content(const PaneItemState& state, bool fresh,
                                               gui::Window& window, gui::App& app);

// `saved_title`, `saved_icon` and `new_pane_state`, which each kind's registration answers, are in
// pane_kind.h.

// `create_tab_content` and `restore_tab_content`, which give a `PaneItem`, are in pane_group.h.

// A path's last component as text, a folder's despite a trailing separator; the whole path when
// it has none ("/").
std::string last_component(const Path& path);

// Whether `path` names an HTML page, by its last component's extension.
bool is_html_path(const Path& path);

// Whether `path` names a video (mp4, m4v, mov, webm, mkv, ogv), by its extension in any case.
bool is_video_path(const Path& path);

}  // namespace zephrin::pane_group
