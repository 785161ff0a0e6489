#pragma once

// The tool logs of one chat: for each tool-call entry of the transcript a block with a header
// ("Working 12s", "Worked for 1m 5s") and, while expanded, a small scrolling list of the calls,
// their commands and the tail of their outputs. The chat view owns one `ToolLogs` entity, runs
// `sync` after every transcript sync and calls `render` for each tool-call entry it draws.
//
//   tool_logs_ = cx.app().new_entity<ToolLogs>([](auto&) { return ToolLogs(); });
//   cx.subscribe<ToolLogs::EntryChanged>(tool_logs_, ...);  // re-measure that entry's row
//   cx.subscribe<ToolLogs::OpenPath>(tool_logs_, ...);      // open a file chip's path
//   cx.subscribe<ToolLogs::Copied>(tool_logs_, ...);        // show the copy check for the call
//   tool_logs_.update(app, [&](ToolLogs& t, auto& tcx) { return t.render(calls, frame, window,
//   tcx); })
//
// The calls passed to `render` are read again while the body list lays its rows out in the same
// frame, so they must stay unchanged until that frame is drawn (the chat view only changes its
// conversation between frames).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <vector>

#include "chat/model/conversation.h"
#include "chat/tool_log/tool_files.h"
#include "chat/tool_log/tool_log_rows.h"
#include "gui/app/app.h"
#include "gui/core/input_events.h"
#include "gui/element/element.h"

namespace gui {
class Window;
}

namespace zephrin::chat::tool_log {

// What the chat view knows about one tool-call entry when it draws it.
struct ToolLogFrame {
    std::size_t entry = 0;            // the entry's index in the transcript
    gui::Pixels rem = 16;             // the chat's rem size
    gui::Pixels height_budget = 560;  // the transcript's budget for a tool log body
    bool busy = false;                // a turn runs, a prompt is in flight or waits
    bool chat_working = false;        // the chat's working test
    bool no_response = false;         // the connection check gave up waiting
    bool thinking_here = false;       // the thinking marker (or its delay) stands at this entry
    bool message_follows = false;     // a user message or agent text follows this entry
    bool last_entry = false;          // this is the transcript's last entry
    std::optional<std::size_t> last_message;   // the index of the last message entry
    bool auto_expand = false;                  // the setting auto_expand_current_tool_outputs
    std::filesystem::path directory;           // the chat's folder
    std::optional<std::uint64_t> copied_call;  // the copied marker names this tool call
};

// The wheel capture shared by all tool log bodies of a chat: a gesture scrolls one body or the
// transcript, never both.
struct WheelCapture {
    enum class Kind { Undecided, Captured };
    Kind kind = Kind::Undecided;
    std::uint64_t key = 0;
};

class ToolLogs {
public:
    // The block of `key` changed height: the chat view re-measures its transcript row and
    // notifies. `follow_transcript` set: follow the transcript's end again; cleared: stop.
    struct EntryChanged {
        std::uint64_t key = 0;
        std::optional<bool> follow_transcript;
    };
    struct OpenPath {
        std::filesystem::path path;
    };
    // A call's text went to the clipboard.
    struct Copied {
        std::uint64_t call = 0;
    };

    // Moves every block along with the transcript; returns the keys whose phase changed.
    std::vector<std::uint64_t> sync(const std::vector<ToolLogEntryInfo>& entries, bool busy,
                                    Instant now);

    // The block of a tool-call entry (at least one call).
    gui::AnyElement render(const std::vector<ToolRow>& calls, const ToolLogFrame& frame,
                           gui::Window& window, gui::Context<ToolLogs>& cx);

    const ToolLogState* state(std::uint64_t key) const;
    ToolLogState* state_mut(std::uint64_t key);
    const ToolFiles& files() const { return files_; }
    const std::optional<WheelCapture>& wheel_capture() const { return wheel_; }

    // Forgets every block's state and every checked or pending file, as when the whole
    // conversation was replaced.
    void forget_all(gui::Context<ToolLogs>& cx);

    // Row handlers, also driven by tests.
    void toggle(std::uint64_t key, const ToolLogFrame& frame, gui::Context<ToolLogs>& cx);
    void toggle_call(std::uint64_t key, std::uint64_t call, bool open, bool last_call,
                     gui::Context<ToolLogs>& cx);
    void toggle_group(std::uint64_t key, std::uint64_t first, bool last_item,
                      gui::Context<ToolLogs>& cx);
    void toggle_full_output(std::uint64_t key, std::uint64_t call, gui::Context<ToolLogs>& cx);
    void jump_to_latest(std::uint64_t key, bool last_entry, gui::Context<ToolLogs>& cx);
    void hover(std::uint64_t key, const gui::ElementId& id, bool hovered,
               gui::Context<ToolLogs>& cx);
    // A wheel event over a body; true when the body took it.
    bool wheel(std::uint64_t key, const gui::ScrollWheelEvent& event, gui::Pixels rem,
               gui::Pixels max_height, gui::Context<ToolLogs>& cx);

private:
    void start_resolving(gui::Context<ToolLogs>& cx);

    std::unordered_map<std::uint64_t, ToolLogState> states_;
    ToolFiles files_;
    std::optional<gui::Task<void>> resolve_task_;
    std::optional<WheelCapture> wheel_;
};

}  // namespace zephrin::chat::tool_log
