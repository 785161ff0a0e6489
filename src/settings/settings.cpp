/*
 * Holds the current record and passes every real change through update, which stores it first and
 * then submits a copy to the writer if there is one.
 */
#include "settings/settings.h"

namespace zephrin::settings {

Settings::Settings(Config config, persist::Sender<std::string> notice_sender,
                   persist::Receiver<std::string> notice_receiver,
                   std::optional<SettingsWriter> writer)
    : config_(std::move(config)),
      notice_sender_(std::move(notice_sender)),
      notice_receiver_(std::move(notice_receiver)),
      writer_(std::move(writer)) {}

bool Settings::update(const std::function<void(Config&)>& change) {
    Config next = config_;
    change(next);
    // Equal records stop here, so a change that alters nothing causes no write and reports false.
    if (settings_equal(next, config_))
        return false;
    config_ = std::move(next);
    if (writer_)
        writer_->submit(config_);
    return true;
}

bool Settings::toggle(FlagSelector flag) {
    return update([flag](Config& c) { flag(c) = !flag(c); });
}

std::optional<SettingsWriter> Settings::take_writer() {
    std::optional<SettingsWriter> out = std::move(writer_);
    // Moving from an optional leaves it engaged with a moved-from writer; the reset makes later
    // updates skip it.
    writer_.reset();
    return out;
}

}  // namespace zephrin::settings
