#pragma once

// What starts a program: the adapter's command, or one the chat view may run in a terminal.

#include <string>
#include <vector>

#include "agent/search_path.h"

namespace zephrin::agent {

// A program to run, as the launch recipes produce it.
struct LaunchCommand {
    std::string program;
    std::vector<std::string> args;
    EnvPairs env;  // added to (or replacing entries of) the inherited environment
};

// A command the chat view may run in a terminal on the user's behalf.
struct TerminalCommand {
    std::string program;
    std::vector<std::string> args;
    EnvPairs env;
    std::string label;
    friend bool operator==(const TerminalCommand&, const TerminalCommand&) = default;
};

}  // namespace zephrin::agent
