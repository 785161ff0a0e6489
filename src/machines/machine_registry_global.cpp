/*
 * Stores the saved machines as an application global and looks up labels through it.
 * install_machine_registry has to run before saved ids can get their names.
 */
#include "machines/machine_registry_global.h"

#include "base/log.h"
#include "machines/texts.h"

namespace zephrin::machines {

namespace {
constexpr std::string_view kTarget = "zephrin::machines";
}

void install_machine_registry(gui::App& app, const Result<std::filesystem::path>& state_dir) {
    std::vector<Machine> machines;
    if (state_dir) {
        auto loaded = MachineRegistry::load(*state_dir / texts::kFileName);
        if (loaded)
            machines = std::move(*loaded);
        else
            log::warn(kTarget, "Cannot read saved machines: {}", loaded.error().to_string());
    }
    // Reached on every path, so a failed load installs an empty registry rather than none.
    app.set_global(MachineRegistry(std::move(machines)));
}

MachineLabel machine_label(const std::optional<std::string>& id, const gui::App& app) {
    // Without the global, a given id is still looked up, here in an empty list, and gets the label
    // for unavailable machines.
    static const MachineRegistry empty;
    const auto* registry = app.try_global<MachineRegistry>();
    return machine_label(id, registry ? *registry : empty, computer_name());
}

}  // namespace zephrin::machines
