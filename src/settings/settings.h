#pragma once

// Settings: the application-wide holder of the current Config, the notice channel on which the
// user is told about settings trouble, and (when loading succeeded) the settings writer.
//
// Every change follows one rule: copy the current Config, change the copy, and only when it
// differs (settings_equal) store it and hand a further copy to the writer. Without a writer a
// change lives in memory for the run and config.json is never touched.
// Lives on the main thread; the writer's thread only ever sees copies.

#include <functional>
#include <optional>
#include <string>

#include "persist/channel.h"
#include "persist/persist_writer.h"
#include "settings/config.h"

namespace zephrin::settings {

using SettingsWriter = persist::PersistWriter<Config>;

class Settings {
public:
    // Designates one boolean field of a Config.
    using FlagSelector = bool& (*)(Config&);

    Settings(Config config, persist::Sender<std::string> notice_sender,
             persist::Receiver<std::string> notice_receiver, std::optional<SettingsWriter> writer);
    Settings(Settings&&) noexcept = default;
    Settings& operator=(Settings&&) noexcept = default;

    const Config& config() const { return config_; }

    // The update rule: applies `change` to a copy; returns true when the record changed (and was
    // stored and handed to the writer).
    bool update(const std::function<void(Config&)>& change);
    // Flips one flag through the update rule.
    bool toggle(FlagSelector flag);

    bool has_writer() const { return writer_ && writer_->is_open(); }
    // Moves the writer out (for the quit sequence's flush and close); none when there is none.
    std::optional<SettingsWriter> take_writer();

    // Posts a text for the user; dropped while another is waiting.
    void post_notice(std::string text) const { notice_sender_.send(std::move(text)); }
    // Takes the waiting notice, if any.
    std::optional<std::string> take_notice() { return notice_receiver_.try_receive(); }
    // A further receiver of the notice channel (the writer's failures arrive on it too), for a
    // view that shows the notices as they come; clones take from the same queue.
    persist::Receiver<std::string> notices() const { return notice_receiver_; }

private:
    Config config_;
    persist::Sender<std::string> notice_sender_;
    persist::Receiver<std::string> notice_receiver_;
    std::optional<SettingsWriter> writer_;
};

}  // namespace zephrin::settings
