/*
 * Keeps the wanted settings in VideoPlayer and copies them into each LoadedPlayer that `open`
 * builds, while `poll` moves that load forward. A poll goes in a fixed order: failure, readiness,
 * one-time preparation, loop restart, seek completion, then the new picture. `seek` and `state`
 * are static and work on a LoadedPlayer, so `open` can use them on a load that is not installed
 * yet.
 */
#include "video/video_player.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "video/texts.h"

namespace zephrin::video {

namespace {

// How near the end a resting player counts as ended: the last picture's time can fall a frame
// short of the file's length.
constexpr double kEndTolerance = 0.02;

// Seconds from the platform, made safe to show: never negative, 0 when not a number.
double sane_time(double t) {
    // Must come before std::max, which would return a NaN first argument unchanged.
    if (!std::isfinite(t))
        return 0;
    return std::max(t, 0.0);
}

}  // namespace

VideoPlayer::VideoPlayer(std::string path, PlatformFactory factory)
    : path_(std::move(path)), factory_(std::move(factory)) {}
VideoPlayer::VideoPlayer(VideoPlayer&&) noexcept = default;
VideoPlayer& VideoPlayer::operator=(VideoPlayer&&) noexcept = default;

VideoPlayer::~VideoPlayer() {
    if (loaded_)
        teardown(*std::exchange(loaded_, std::nullopt));
}

Result<void> VideoPlayer::open() {
    if (path_.empty() || path_.find('\0') != std::string::npos)
        return Error(text::kInvalidPath);
    // A failure here returns before `loaded_` is touched, so an earlier load stays installed.
    auto made = factory_ ? factory_(path_)
                         : Result<std::unique_ptr<PlatformPlayer>>(Error(text::kCouldNotPlay));
    if (!made)
        return std::move(made).error();

    LoadedPlayer fresh;
    fresh.player = std::move(made).value();
    fresh.pending_position = position_;
    fresh.looping = looping_;
    if (std::isfinite(volume_))
        fresh.player->set_volume(std::clamp(volume_, 0.0f, 1.0f));
    fresh.player->set_muted(muted_);
    if (play_requested_) {
        fresh.play_intent = true;
        // Ended needs a platform player that is Ready already. The seek then only sets
        // `pending_position` to 0, as the load is not prepared.
        if (state(fresh) == PlaybackState::Ended)
            seek(fresh, 0);
        fresh.player->play();
    }
    if (loaded_)
        teardown(*std::exchange(loaded_, std::nullopt));
    loaded_ = std::move(fresh);
    return ok();
}

Result<void> VideoPlayer::poll() {
    if (!loaded_)
        return ok();
    LoadedPlayer& l = *loaded_;
    PlatformPlayer& p = *l.player;

    if (p.status() == ItemStatus::Failed) {
        l.play_intent = false;
        p.pause();
        return Error(p.error_text().value_or(text::kCouldNotPlay));
    }
    if (p.status() != ItemStatus::Ready)
        return ok();

    // Without a video track `prepared` stays false, so each further poll reports the same error.
    if (!l.prepared) {
        if (!p.has_video())
            return Error(text::kNoVideoTrack);
        // The platform turns rotated recordings upright itself (the pictures carry their
        // rotation), so preparing only moves to where the load should start.
        l.prepared = true;
        // Needs `prepared` set first, or `seek` would only store the position again.
        if (l.pending_position > 0)
            seek(l, l.pending_position);
    }

    // The seek sets `pending_seek`, which keeps `state` from answering Ended, so the restart does
    // not repeat while the clock still stands at the end.
    if (l.looping && l.play_intent && state(l) == PlaybackState::Ended) {
        seek(l, 0);
        p.play();
    }

    // Until the seek settles the old picture stays and the new one is left with the platform.
    if (l.seek_in_flight && !p.seek_settled())
        return ok();
    l.seek_in_flight = false;
    l.pending_seek.reset();

    FrameUpdate update = p.take_frame();
    switch (update.kind) {
        case FrameUpdate::Kind::None:
            break;
        case FrameUpdate::Kind::Cleared:
            l.frame.reset();
            break;
        case FrameUpdate::Kind::Unsupported:
            return Error(text::kUnsupportedSurface);
        case FrameUpdate::Kind::Frame:
            l.frame = std::move(update.image);
            break;
    }
    return ok();
}

bool VideoPlayer::is_playing() const {
    if (!loaded_)
        return play_requested_;
    return loaded_->player->is_playing();
}

// The platform's clock is asked last: before preparation it does not know the resume position, and
// during a seek it may still show the old place.
double VideoPlayer::loaded_time(const LoadedPlayer& l) {
    if (!l.prepared)
        return l.pending_position;
    if (l.pending_seek)
        return *l.pending_seek;
    return sane_time(l.player->current_time());
}

double VideoPlayer::current_time() const {
    return loaded_ ? loaded_time(*loaded_) : position_;
}

// The remembered length fills in while a reopened file has not told its own yet.
std::optional<double> VideoPlayer::known_duration() const {
    if (loaded_)
        if (auto d = loaded_->player->duration(); d && std::isfinite(*d) && *d > 0)
            return d;
    return duration_;
}

PlaybackState VideoPlayer::state(const LoadedPlayer& l) {
    const PlatformPlayer& p = *l.player;
    if (p.status() != ItemStatus::Ready)
        return PlaybackState::NotReady;
    const auto d = p.duration();
    // For a 10 s file the limit is 9.98: resting at 9.985 is Ended, at 9.97 Paused. A pending seek
    // rules Ended out, as the clock may be stale.
    if (!l.pending_seek && d && std::isfinite(*d) && *d > 0) {
        const double at = l.prepared ? sane_time(p.current_time()) : l.pending_position;
        if (at >= *d - kEndTolerance && !p.is_playing())
            return PlaybackState::Ended;
    }
    return p.is_playing() ? PlaybackState::Playing : PlaybackState::Paused;
}

void VideoPlayer::play() {
    play_requested_ = true;
    if (!loaded_)
        return;
    loaded_->play_intent = true;
    if (state(*loaded_) == PlaybackState::Ended)
        seek(*loaded_, 0);
    loaded_->player->play();
}

void VideoPlayer::pause() {
    play_requested_ = false;
    if (!loaded_)
        return;
    loaded_->play_intent = false;
    loaded_->player->pause();
}

void VideoPlayer::seek(LoadedPlayer& l, double t) {
    if (!std::isfinite(t))
        return;
    // No upper clamp yet, since the length may be unknown; the seek made on preparation applies
    // it.
    if (!l.prepared) {
        l.pending_position = std::max(t, 0.0);
        return;
    }
    const auto d = l.player->duration();
    if (!d || !std::isfinite(*d) || *d <= 0)
        return;
    const double target = std::clamp(t, 0.0, *d);
    l.seek_in_flight = true;
    l.pending_seek = target;
    l.player->seek(target);
}

void VideoPlayer::teardown(LoadedPlayer loaded) {
    // A moved-from VideoPlayer still has an engaged `loaded_` whose player is null, and its
    // destructor comes through here.
    if (loaded.player)
        loaded.player->pause();
    loaded.frame.reset();
    loaded.player.reset();
}

void VideoPlayer::unload_keep_position() {
    play_requested_ = false;
    if (!loaded_)
        return;
    LoadedPlayer l = std::move(*loaded_);
    loaded_.reset();
    // Paused before the clock is read, so the kept position is where playback stopped.
    l.player->pause();
    position_ = loaded_time(l);
    if (auto d = l.player->duration(); d && std::isfinite(*d) && *d > 0)
        duration_ = d;
    teardown(std::move(l));
}

void VideoPlayer::set_volume(float volume) {
    // Kept as given: after 3.0 `volume()` says 3 while the platform gets 1.
    volume_ = volume;
    if (loaded_ && std::isfinite(volume))
        loaded_->player->set_volume(std::clamp(volume, 0.0f, 1.0f));
}

void VideoPlayer::set_muted(bool muted) {
    muted_ = muted;
    if (loaded_)
        loaded_->player->set_muted(muted);
}

void VideoPlayer::set_looping(bool looping) {
    looping_ = looping;
    if (loaded_)
        loaded_->looping = looping;
}

// The reference follows the load: copy the pointer to keep a picture past the next poll or unload.
const std::shared_ptr<const gui::ImageData>& VideoPlayer::frame() const {
    static const std::shared_ptr<const gui::ImageData> none;
    return loaded_ ? loaded_->frame : none;
}

}  // namespace zephrin::video
