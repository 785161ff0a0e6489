#include "app/chat_save_relay.h"

#include "chat/view/chat_view.h"
#include "gui/app/app.h"

namespace zephrin::app {

void ChatSaveRelay::report(const std::string& error) {
    std::lock_guard lock(mutex_);
    if (!app_)
        return;
    // Posted under the lock: the main loop, and its dispatcher, outlive every report that was
    // made before `stop`.
    app_->dispatcher().post([self = shared_from_this(), error] {
        gui::App* app = nullptr;
        {
            std::lock_guard inner(self->mutex_);
            app = self->app_;
        }
        if (!app || app->is_quitting())
            return;
        if (const auto* failures = app->try_global<chat::ChatSaveFailures>();
            failures && failures->report)
            failures->report(*app, error);
    });
}

void ChatSaveRelay::stop() {
    std::lock_guard lock(mutex_);
    app_ = nullptr;
}

}  // namespace zephrin::app
