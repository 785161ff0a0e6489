#pragma once

// What a terminal pane answers beyond every pane's calls. The pane code reaches it through
// `PaneContent::as_terminal`; a content that is no terminal gives none, and the pane then answers
// as a terminal with nothing running.

namespace zephrin::pane_group {

class TerminalContent {
public:
    // The shell is running.
    virtual bool live() const = 0;
    // The shell has a child process.
    virtual bool running() const = 0;
    // An agent runs in the terminal and is working: what makes a terminal pane busy. A shell
    // running some other program (an editor, a build) is not.
    virtual bool agent_working() const = 0;
    // An agent is found running in the terminal, at work or waiting: what puts a terminal pane
    // on the home page's list of running agents.
    virtual bool agent_running() const = 0;
    // The agent waits for the user (a question, a permission): counted on the workspace's rail
    // tile.
    virtual bool needs_attention() const = 0;

protected:
    // Not deleted through this interface: the content owns its lifetime.
    virtual ~TerminalContent() = default;
};

}  // namespace zephrin::pane_group
