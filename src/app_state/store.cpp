#include "app_state/store.h"

#include "app_state/awake_clock.h"
#include "app_state/texts.h"

namespace zephrin::app_state {

Store::Store(std::optional<SessionWriter> writer, CheckpointSource checkpoint)
    : writer_(std::move(writer)), checkpoint_(std::move(checkpoint)) {
    if (!checkpoint_)
        checkpoint_ = default_checkpoint;
}

Store::~Store() {
    if (!latest_mutex_)
        return;  // moved from
    if (auto writer = submit_session_with_checkpoint())
        writer->flush_and_close();
}

void Store::save_snapshot(std::shared_ptr<const SessionState> snapshot) {
    std::lock_guard lock(*latest_mutex_);
    latest_ = snapshot;
    if (!writer_)
        return;
    writer_->submit(SessionSubmission{checkpoint_(), std::move(snapshot), false});
}

std::optional<SessionWriter> Store::submit_session_with_checkpoint() {
    std::lock_guard lock(*latest_mutex_);
    std::shared_ptr<const SessionState> last = std::move(latest_);
    latest_.reset();
    if (!writer_)
        return std::nullopt;
    if (last)
        writer_->submit(SessionSubmission{checkpoint_(), std::move(last), true});
    std::optional<SessionWriter> out = std::move(writer_);
    writer_.reset();
    return out;
}

persist::Receiver<std::string> Store::failures() const {
    return writer_ ? writer_->failures() : persist::Receiver<std::string>();
}

LaunchedStore open_store_at_launch(const Result<std::filesystem::path>& state_dir,
                                   Store::CheckpointSource checkpoint, ChatStoreHooks hooks) {
    auto opened = [&]() -> Result<OpenedSessionStore> {
        if (!state_dir.ok())
            return state_dir.error();
        return open_session_store(*state_dir / texts::kStoreFileName, std::move(hooks));
    }();
    if (!opened.ok()) {
        return LaunchedStore{
            Store(std::nullopt, std::move(checkpoint)), std::nullopt, std::nullopt,
            std::string(texts::kCannotRestoreSession) + opened.error().to_string(), {}};
    }
    return LaunchedStore{Store(std::move(opened->writer), std::move(checkpoint)),
                         std::move(opened->session), std::move(opened->checkpoint), std::nullopt,
                         std::move(opened->notices)};
}

IdleCheckpoint default_checkpoint() {
    return awake_clock().checkpoint();
}

}  // namespace zephrin::app_state
