#pragma once

// VideoPlayer: one video file bound to the system's media player. While loaded it owns a
// `PlatformPlayer` and turns its asynchronous life into a small synchronous one: `poll` once per
// render detects failure, prepares the item once ready, restarts a looping video at its end and
// takes the newest decoded picture (already in the framework's BGRA image form). Unloading keeps
// the position, duration, volume, mute and looping, so the next `open` resumes where the user left
// off, paused.
//
// Main thread only. Times are seconds as doubles. Failures are message values; the player shows
// and logs nothing (the view records the text and unloads).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "gui/scene/primitives.h"
#include "video/platform_player.h"

namespace zephrin::video {

enum class PlaybackState : uint8_t { NotReady = 0, Paused = 1, Playing = 2, Ended = 3 };

// What exists only while a file is loaded.
struct LoadedPlayer {
    // The newest picture: what the view draws.
    std::shared_ptr<const gui::ImageData> frame;
    // Target of the latest seek, from its start until the first poll that finds it settled.
    std::optional<double> pending_seek;
    std::unique_ptr<PlatformPlayer> player;
    // The latest seek has not reached its picture yet.
    bool seek_in_flight{false};
    // Where playback starts once the item is prepared; earlier seeks only move this.
    double pending_position{0};
    bool looping{false};
    // The one-time preparation after the item became ready has run.
    bool prepared{false};
    // Playing was asked for during this load; the end-of-file restart needs it.
    bool play_intent{false};
};

class VideoPlayer {
public:
    explicit VideoPlayer(std::string path, PlatformFactory factory = system_player_factory());
    VideoPlayer(VideoPlayer&&) noexcept;
    VideoPlayer& operator=(VideoPlayer&&) noexcept;
    ~VideoPlayer();

    // Creates the platform player for `path` and installs a fresh load (replacing one that was
    // installed). "Invalid video path" for an empty path or one holding a zero byte.
    Result<void> open();
    // One step of the load's life; call only while loaded.
    Result<void> poll();

    bool is_playing() const;
    double current_time() const;
    std::optional<double> known_duration() const;
    static PlaybackState state(const LoadedPlayer& loaded);
    void play();
    void pause();
    // Absolute seek of a loaded player: clamped to [0, duration]; before preparation it only
    // moves the pending position. NaN and infinite targets are ignored.
    static void seek(LoadedPlayer& loaded, double seconds);
    static void teardown(LoadedPlayer loaded);
    // Stops playback and lets the platform player go, keeping what a later open needs.
    void unload_keep_position();

    // The wanted settings; applied to a loaded player at once, and to every new load.
    void set_volume(float volume);
    void set_muted(bool muted);
    void set_looping(bool looping);

    const std::optional<double>& duration() const { return duration_; }
    const std::optional<LoadedPlayer>& loaded() const { return loaded_; }
    std::optional<LoadedPlayer>& loaded() { return loaded_; }
    const std::string& path() const { return path_; }
    // The loaded file plays its pictures alone, for want of an audio output.
    bool without_sound() const {
        return loaded_ && loaded_->player && loaded_->player->without_sound();
    }
    double position() const { return position_; }
    // While nothing is loaded the view moves the resume position itself (keys, seek slider).
    void set_position(double seconds) { position_ = seconds; }
    float volume() const { return volume_; }
    bool muted() const { return muted_; }
    bool looping() const { return looping_; }
    bool play_requested() const { return play_requested_; }
    // The newest picture, or null.
    const std::shared_ptr<const gui::ImageData>& frame() const;

private:
    static double loaded_time(const LoadedPlayer& loaded);

    // Remembered across unloads; written only by unload_keep_position.
    std::optional<double> duration_;
    std::optional<LoadedPlayer> loaded_;
    std::string path_;
    double position_{0};
    float volume_{1.0f};
    bool muted_{false};
    bool looping_{false};
    bool play_requested_{false};
    PlatformFactory factory_;
};

}  // namespace zephrin::video
