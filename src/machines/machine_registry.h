#pragma once

// The saved SSH machines of machines.json: read once at launch into the `MachineRegistry` global
// and used only to label the machine a chat names. The file is never written by the application;
// a file that cannot be read leaves the list empty and the file untouched.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zephrin::machines {

struct Machine {
    std::string id;
    std::string name;
    std::string destination;

    bool operator==(const Machine&) const = default;
};

class MachineRegistry {
public:
    MachineRegistry() = default;
    explicit MachineRegistry(std::vector<Machine> machines) : machines_(std::move(machines)) {}

    // Reads and checks machines.json. A missing file is an empty list; one bad machine fails the
    // whole file. Blocking file work, done once at launch.
    static Result<std::vector<Machine>> load(const std::filesystem::path& path);

    const std::vector<Machine>& machines() const { return machines_; }

private:
    std::vector<Machine> machines_;
};

// Whose machine a chat runs on, as shown to the user.
enum class MachineState : uint8_t {
    ThisComputer = 0,
    // 1 would be a reachable saved machine; nothing produces it yet.
    Unreachable = 2,
};

struct MachineLabel {
    std::string label;
    std::optional<std::string> id;
    MachineState state{MachineState::ThisComputer};

    bool operator==(const MachineLabel&) const = default;
};

// The label of the machine with `id` (this computer when absent), looked up first in this
// computer's entry, then in the registry; an id nobody has is "Unavailable machine".
// `computer_name` is this computer's name, empty when unknown.
MachineLabel machine_label(const std::optional<std::string>& id, const MachineRegistry& registry,
                           std::string_view computer_name);

// This computer's name as the user set it (the pretty host name of /etc/machine-info), else the
// host name; empty when neither can be read. Read once per process.
const std::string& computer_name();

// Parses a pretty host name out of machine-info text ("PRETTY_HOSTNAME=...", shell-quoted).
std::string pretty_hostname_from_machine_info(std::string_view text);

}  // namespace zephrin::machines
