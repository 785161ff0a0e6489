#pragma once

// A terminal pane's view: the running session (at most one), its event pump, painting of the
// visible grid, and keys, typed text, the wheel and the mouse turned into what the program
// expects or into a selection. The view owns its session; dropping the view hands the session to
// a cleanup thread, since ending a shell's processes takes a few sleeps.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "gui/app/app.h"
#include "gui/app/context.h"
#include "gui/core/input_events.h"
#include "gui/element/element.h"
#include "gui/executor/task.h"
#include "gui/input/focus_handle.h"
#include "terminal/session/terminal_session.h"
#include "terminal/view/terminal_keys.h"

namespace zephrin::terminal_view {

// The shell ended; sent again by every later wake of the pump.
struct TerminalExited {};
// The user typed or pasted something.
struct TerminalInputSent {};
// An agent running in the terminal named its session; sent at most once until a restore.
struct AgentSessionTitle {
    std::string title;
};
// The agent in the foreground, or what it does, changed: read `agent` and `agent_activity`.
struct TerminalAgentChanged {};
using terminal_title::AgentActivity;

// What a paste sends: in bracketed-paste mode the text between the brackets without any ESC,
// otherwise with line ends as the Enter key sends them (CR).
std::string paste_bytes(std::string_view text, bool bracketed);

// Where a drag selection should scroll: lines toward the history (positive) or the bottom
// (negative), 0 while the pointer is within the grid's height. One line per line height beyond
// the edge, at most 10 per step.
long autoscroll_lines(float pointer_y, float top, float height, float line_height);

// What painting measured, shared with the canvas that measures it.
struct PaintState {
    gui::Bounds<> bounds;
    float cell_width{8};
    float line_height{17};
    bool focused{false};
    gui::Bounds<> cursor_rect;
    // What the input method is composing, drawn at the cursor until it commits; the selection
    // within it in UTF-16 offsets.
    std::string marked_text;
    size_t marked_start{0}, marked_end{0};
};

// UTF-16 code units of `text`, as input methods count.
size_t utf16_length(std::string_view text);
// The characters of `text` between two UTF-16 offsets, each rounded up to a whole character and
// held within the text; none when `end` lies before `start`. The offsets used are written back.
std::optional<std::string> utf16_slice(std::string_view text, size_t& start, size_t& end);

class TerminalView {
public:
    // Starts the login shell in `directory`; a failure is shown in the pane.
    static gui::Entity<TerminalView> create(
        gui::Window& window, gui::App& app, std::filesystem::path directory,
        std::optional<terminal_session::TerminalRestore> restore = {});
    // Wraps an already started session (commands run for a chat, tests).
    static gui::Entity<TerminalView> with_session(
        gui::Window& window, gui::App& app, std::filesystem::path directory,
        std::unique_ptr<terminal_session::TerminalSession> session);

    // A view showing why its shell could not start.
    static gui::Entity<TerminalView> failed(gui::Window& window, gui::App& app,
                                            std::filesystem::path directory, std::string message);

    // A view waiting for the screen archived under `archive`: no shell until `restore`.
    static gui::Entity<TerminalView> awaiting_archive(gui::Window& window, gui::App& app,
                                                      std::filesystem::path directory,
                                                      int64_t archive);

    TerminalView(std::filesystem::path directory, gui::FocusHandle focus);
    ~TerminalView();
    TerminalView(TerminalView&&) noexcept;
    TerminalView& operator=(TerminalView&&) noexcept;

    gui::AnyElement render(gui::Window& window, gui::Context<TerminalView>& cx);

    const std::string& title() const { return title_; }
    const std::optional<std::string>& error() const { return error_; }
    bool has_session() const { return session_ != nullptr; }
    terminal_session::TerminalSession* session() const { return session_.get(); }
    const gui::FocusHandle& focus_handle() const { return focus_; }
    float font_size() const { return font_size_; }
    void set_font_size(float size) { font_size_ = size; }
    const PaintState& paint_state() const { return *paint_; }
    bool selecting() const { return selecting_; }
    const std::filesystem::path& directory() const { return directory_; }
    const std::optional<int64_t>& archive() const { return archive_; }
    const std::optional<terminal_title::AgentHarness>& agent() const { return agent_; }
    AgentActivity agent_activity() const { return agent_activity_; }
    bool session_title_found() const { return session_title_found_; }
    // Learns which agent runs in the foreground and what it does, from the process tables, the
    // newest title and (for Pi) the screen; emits `TerminalAgentChanged` when either changed.
    void refresh_agent_status(gui::Context<TerminalView>& cx);
    // Starts a login shell below the archived screen and forgets the archive id; true on
    // success. A failure is shown as "Could not restore terminal: …" and the id is kept, so the
    // next attempt tries again.
    bool restore(Result<terminal_session::TerminalRestore> archived,
                 gui::Context<TerminalView>& cx);
    // The shell's current directory when it can be read, else the last one known.
    std::filesystem::path current_directory();
    // The shell's current directory, which the view then keeps; why it cannot be read.
    Result<std::filesystem::path> shell_directory();

    // Bytes typed, committed by the input method or pasted: the selection goes, the display
    // returns to the bottom, and subscribers learn that input was sent.
    void send_input(std::string bytes, gui::Context<TerminalView>& cx);
    // One cycle of the event pump: answers the program's queries, takes titles, notices the end.
    void pump_events(gui::Context<TerminalView>& cx);
    // Hands the session to a cleanup thread that quitting waits for (none without `app`) and stops
    // the pump; the view keeps its last state.
    void close(gui::App* app);

    // Input handlers, public for the element's listeners.
    bool on_key_down(const gui::Keystroke& keystroke, bool held, gui::Context<TerminalView>& cx);
    // A key whose press was sent is let go: the program hears of it when it asked for key event
    // types, with the press's modifiers. True when bytes were sent.
    bool on_key_up(const gui::Keystroke& keystroke);
    void on_mouse_down(const gui::MouseDownEvent& event, gui::Window& window,
                       gui::Context<TerminalView>& cx);
    void on_mouse_move(const gui::MouseMoveEvent& event);
    void on_mouse_up(const gui::MouseUpEvent& event);
    void on_scroll_wheel(const gui::ScrollWheelEvent& event, gui::Context<TerminalView>& cx);
    // A drag that started a selection moved, anywhere in the window.
    void drag_selection_move(gui::Point<> position, gui::Context<TerminalView>& cx);
    // The selection's text, or none when nothing is selected (the copy action then goes on).
    std::optional<std::string> selected_text() const;
    void paste(const std::string& text, gui::Context<TerminalView>& cx);
    // Copies the whole text, history included, without the chrome of an agent running in the
    // foreground; built off the main thread, a newer copy replacing one still running.
    void copy_all(gui::Context<TerminalView>& cx);
    // One zoom step of this pane to `size`: the window's base size without per-pane zoom, else
    // the pane's own.
    static void zoom_to(gui::Entity<TerminalView> view, float size, gui::App& app);

private:
    struct Cell {
        int column{0};
        int line{0};
        terminal_core::Side side{terminal_core::Side::Left};
        bool operator==(const Cell& o) const { return column == o.column && line == o.line; }
    };
    Cell cell_at(gui::Point<> position) const;
    void selection_extend_to(gui::Point<> position);
    void start_autoscroll(gui::Context<TerminalView>& cx);
    void start_pump(gui::Context<TerminalView>& cx);
    // Looks for the agent's session title in one window title.
    void handle_title(const std::string& title, gui::Context<TerminalView>& cx);
    terminal_core::TermModes modes() const;
    // Follows the window's zoom from now on, and closes the view when it is released.
    void attach(gui::Context<TerminalView>& cx);
    void follow_zoom(gui::Context<TerminalView>& cx);
    void apply_zoom(gui::Context<TerminalView>& cx);

    std::filesystem::path directory_;
    gui::FocusHandle focus_;
    std::unique_ptr<terminal_session::TerminalSession> session_;
    std::optional<std::string> error_;
    std::optional<int64_t> archive_;
    std::string title_;
    std::optional<terminal_title::AgentHarness> agent_;
    AgentActivity agent_activity_{AgentActivity::None};
    bool session_title_found_{false};
    float font_size_{13};
    std::optional<gui::Task<void>> pump_task_;
    std::optional<gui::Task<void>> autoscroll_task_;
    std::optional<gui::Task<void>> copy_task_;
    std::optional<gui::Subscription> zoom_subscription_;
    std::optional<gui::Subscription> release_subscription_;
    // The window zoom's reset count when the pane last followed it.
    uint64_t zoom_generation_{0};
    std::shared_ptr<PaintState> paint_{std::make_shared<PaintState>()};

    // Input state.
    // Keys whose press was sent and that are still down, by key name, as they were pressed.
    std::map<std::string, TermKeystroke> pressed_keys_;
    std::optional<Cell> last_mouse_cell_;
    std::optional<gui::MouseButton> pressed_button_;
    bool selecting_{false};
    std::optional<gui::Point<>> drag_position_;
    bool autoscroll_running_{false};
    float scroll_remainder_{0};
};

}  // namespace zephrin::terminal_view
