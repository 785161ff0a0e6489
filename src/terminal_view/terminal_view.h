#pragma once

// A terminal pane's view: the running session (at most one), its event pump, painting of the
// visible grid, and keys, typed text, the wheel and clicks turned into what the program expects.
// The view owns its session; dropping the view hands the session to a cleanup thread, since
// ending a shell's processes takes a few sleeps.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "gui/app/app.h"
#include "gui/app/context.h"
#include "gui/core/input_events.h"
#include "gui/element/element.h"
#include "gui/executor/task.h"
#include "gui/input/focus_handle.h"
#include "session/terminal_session.h"

namespace zephrin::terminal_view {

struct TerminalExited {};

// What a paste sends: in bracketed-paste mode the text between the brackets without any ESC,
// otherwise with line ends as the Enter key sends them (CR).
std::string paste_bytes(std::string_view text, bool bracketed);

class TerminalView {
public:
    // Starts the login shell in `directory`; a failure is shown in the pane.
    static gui::Entity<TerminalView> create(gui::Window& window, gui::App& app,
                                            std::filesystem::path directory,
                                            std::optional<session::TerminalRestore> restore = {});
    // Wraps an already started session (commands run for a chat, tests).
    static gui::Entity<TerminalView> with_session(gui::Window& window, gui::App& app,
                                                  std::filesystem::path directory,
                                                  std::unique_ptr<session::TerminalSession> session);

    TerminalView(std::filesystem::path directory, gui::FocusHandle focus);
    ~TerminalView();
    TerminalView(TerminalView&&) noexcept;
    TerminalView& operator=(TerminalView&&) noexcept;

    gui::AnyElement render(gui::Window& window, gui::Context<TerminalView>& cx);

    const std::string& title() const { return title_; }
    const std::optional<std::string>& error() const { return error_; }
    bool has_session() const { return session_ != nullptr; }
    session::TerminalSession* session() const { return session_.get(); }
    const gui::FocusHandle& focus_handle() const { return focus_; }
    float font_size() const { return font_size_; }
    void set_font_size(float size) { font_size_ = size; }

    // Text typed or committed by the input method, sent as it is.
    void type_text(std::string text);
    // One cycle of the event pump: answers the program's queries, takes titles, notices the end.
    void pump_events(gui::Context<TerminalView>& cx);

private:
    void start_pump(gui::Context<TerminalView>& cx);
    bool handle_key(const gui::Keystroke& keystroke, bool held);
    void paste(const std::string& text);

    std::filesystem::path directory_;
    gui::FocusHandle focus_;
    std::unique_ptr<session::TerminalSession> session_;
    std::optional<std::string> error_;
    std::string title_;
    float font_size_{13};
    std::optional<gui::Task<void>> pump_task_;
};

}  // namespace zephrin::terminal_view
