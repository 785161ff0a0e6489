#pragma once

// PlatformPlayer: what the video player needs of the system's media framework for one file.
// The player (video_player.h) keeps the playback rules; a platform player only reports and obeys,
// so the rules are tested against a scripted one and the real one is tested against real files.
// Everything here is called on the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "gui/scene/primitives.h"

namespace zephrin::video {

// Where the platform is with the file.
enum class ItemStatus : uint8_t { Loading, Ready, Failed };

// What arrived from the decoder since the last look.
struct FrameUpdate {
    enum class Kind : uint8_t {
        None,         // nothing new
        Frame,        // a newer picture
        Cleared,      // the decoder let go of its picture
        Unsupported,  // a picture in a form the player cannot draw
    };
    Kind kind{Kind::None};
    std::shared_ptr<const gui::ImageData> image;
};

class PlatformPlayer {
public:
    virtual ~PlatformPlayer() = default;

    virtual ItemStatus status() const = 0;
    // The platform's own words for a failure, when it gave any.
    virtual std::optional<std::string> error_text() const = 0;
    // Known once the status is Ready.
    virtual bool has_video() const = 0;
    // Seconds, when the file's length is known (finite and above 0).
    virtual std::optional<double> duration() const = 0;
    // Seconds played.
    virtual double current_time() const = 0;
    // Playing, or waiting to play (loading more); false when paused, stopped or at the end.
    virtual bool is_playing() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // An exact seek to `seconds`, finished later: `seek_settled` turns true once the picture at the
    // latest target is there (a newer seek supersedes an older one's completion).
    virtual void seek(double seconds) = 0;
    virtual bool seek_settled() const = 0;
    virtual void set_volume(float volume) = 0;
    virtual void set_muted(bool muted) = 0;
    virtual FrameUpdate take_frame() = 0;
    // The file's sound has nowhere to go (the system has no audio output): the pictures play
    // alone.
    virtual bool without_sound() const { return false; }
};

// Makes the platform player of a file; the default is the system's (Qt Multimedia).
using PlatformFactory =
    std::function<Result<std::unique_ptr<PlatformPlayer>>(const std::string& path)>;
PlatformFactory system_player_factory();

// Whether the system has an audio output a video's sound can play through; without one the
// system's player plays the pictures alone.
bool system_audio_output_available();

// Runs the platform's pending events for up to `milliseconds` (tests, which have no event loop of
// the platform's own running).
void process_platform_events(int milliseconds);

}  // namespace zephrin::video
