#pragma once

// The saved machines as the application global, read once at launch.

#include <filesystem>

#include "base/result.h"
#include "gui/app/app.h"
#include "machines/machine_registry.h"

namespace zephrin::machines {

// Loads machines.json from the state directory and installs the `MachineRegistry` global. Any
// failure leaves the registry empty and the file as it is; the reason goes to the log as
// "Cannot read saved machines: …".
void install_machine_registry(gui::App& app, const Result<std::filesystem::path>& state_dir);

// The label of a chat's machine, through the global (this computer when the global is missing).
MachineLabel machine_label(const std::optional<std::string>& id, const gui::App& app);

}  // namespace zephrin::machines
