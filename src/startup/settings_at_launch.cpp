/*
 * Turns config.json into live settings in two stages: the file is read or created and then
 * validated, and after that a writer is spawned and combined with the config. An error in either
 * stage, or in the directory lookup before them, leads to fallback, which gives defaults, a notice
 * and no writer. Writer and settings share one notice channel, so a failed save surfaces where a
 * failed load would.
 */
#include "startup/settings_at_launch.h"

#include <unistd.h>

#include "agent/state_dir.h"
#include "persist/regular_file.h"
#include "settings/texts.h"

namespace zephrin::startup {
namespace {

using settings::Config;
using settings::Settings;
using settings::SettingsWriter;

constexpr size_t kConfigLimit = 65536;

// The settings path's record, or the error that sends the launch to the defaults.
Result<Config> read_or_create(const std::filesystem::path& path) {
    bool missing = false;
    auto fd = persist::open_regular_file(path, &missing);
    if (!fd.ok()) {
        // Only a missing file is created. Any other failure to open, such as a symbolic link in
        // its place, must leave what is there untouched.
        if (!missing)
            return std::move(fd).error();
        Config defaults = Config::make_default();
        ZTRY(settings::write_settings_file(path, defaults));
        return defaults;
    }
    // One byte more than the limit is asked for, so that a file of exactly 65536 bytes is accepted
    // while a longer one shows up as 65537 and is refused.
    auto bytes = persist::read_up_to(*fd, kConfigLimit + 1);
    ::close(*fd);
    if (!bytes.ok())
        return std::move(bytes).error();
    if (bytes->size() > kConfigLimit)
        return Error(std::string(settings::texts::kConfigTooLarge));
    return Config::deserialize(*bytes);
}

Settings fallback(const Error& error) {
    // The notice holds one message: the first reason wins.
    auto [tx, rx] = persist::channel<std::string>(1);
    tx.send(std::string(settings::texts::kSettingsUnavailable) + error.message());
    return Settings(Config::make_default(), std::move(tx), std::move(rx), std::nullopt);
}

}  // namespace

Result<Config> read_settings_at_launch(const Result<std::filesystem::path>& state_dir) {
    if (!state_dir.ok())
        return state_dir.error();
    auto config = ZTRY(read_or_create(*state_dir / settings::texts::kConfigFileName));
    // A well-formed record can still be out of range: a font size of 7.9 is refused here, not
    // clamped.
    ZTRY(settings::validate(config));
    return config;
}

Settings load_settings_at_launch(const Result<std::filesystem::path>& state_dir) {
    return load_settings_at_launch(state_dir, read_settings_at_launch(state_dir));
}

Settings load_settings_at_launch(const Result<std::filesystem::path>& state_dir,
                                 Result<Config> config) {
    // Checked before the config because the path below is built from the directory.
    if (!state_dir.ok())
        return fallback(state_dir.error());
    if (!config.ok())
        return fallback(config.error());
    const std::filesystem::path path = *state_dir / settings::texts::kConfigFileName;
    auto [tx, rx] = persist::channel<std::string>(1);
    auto writer = SettingsWriter::spawn(
        std::string(settings::texts::kCannotSaveSettings),
        std::string(settings::texts::kWriterThread),
        [path](Config& value) { return settings::write_settings_file(path, value); }, tx, rx);
    if (!writer.ok())
        return fallback(writer.error());
    return Settings(std::move(*config), std::move(tx), std::move(rx), std::move(*writer));
}

Settings load_settings_at_launch() {
    return load_settings_at_launch(agent::agent_state_dir());
}

}  // namespace zephrin::startup
