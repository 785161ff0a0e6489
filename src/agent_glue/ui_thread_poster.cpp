#include "agent_glue/ui_thread_poster.h"

#include <utility>

namespace zephrin::agent_glue {

void UiThreadPoster::post(std::function<void()> job) {
    // Held across the hand-over so close() cannot finish while a job is entering the loop.
    std::lock_guard lock(mutex_);
    if (!dispatcher_)
        return;
    dispatcher_->post([job = std::move(job)] { job(); });
}

void UiThreadPoster::close() {
    std::lock_guard lock(mutex_);
    dispatcher_ = nullptr;
}

}  // namespace zephrin::agent_glue
