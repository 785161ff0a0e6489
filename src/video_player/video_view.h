#pragma once

// VideoView: the view that plays one video file. It owns the VideoPlayer and drives it from its
// render on the main thread: the first render opens the file, every render polls it, and the view
// asks for the next display frame only while the file loads, a seek runs, it plays or no picture
// has arrived yet, so a paused video costs nothing per frame. It draws the newest picture fitted
// into a black area ("Loading…" until the first one, the failure text for good once something
// failed) over a control bar: play and pause, the position, a seek slider, the duration, loop,
// mute and a volume slider. Space, left, right and m act while it has the focus, which a click
// inside gives.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/slider.h"
#include "gui/app/app.h"
#include "gui/app/subscription.h"
#include "gui/element/element.h"
#include "gui/input/dispatch_tree.h"
#include "gui/input/focus_handle.h"
#include "video/video_player.h"

namespace zephrin::video_player {

class VideoView {
public:
    VideoView(video::VideoPlayer player, gui::FocusHandle focus,
              gui::Entity<components::SliderState> seek_slider,
              gui::Entity<components::SliderState> volume_slider);

    const video::VideoPlayer& player() const { return player_; }
    video::VideoPlayer& player() { return player_; }
    const std::optional<std::string>& error() const { return error_; }
    const gui::FocusHandle& focus_handle() const { return focus_handle_; }
    const gui::Entity<components::SliderState>& seek_slider() const { return seek_slider_; }
    const gui::Entity<components::SliderState>& volume_slider() const { return volume_slider_; }

    // A click on the video area or the play button: pause while playing, else play (from 0 at
    // the end). Nothing once a failure is shown.
    void toggle_playback(gui::Context<VideoView>& cx);
    // The key-down listener: space, left, right and m without modifiers.
    void video_key_handler(const gui::KeyDownEvent& event, gui::KeyPropagation& propagation,
                           gui::Context<VideoView>& cx);
    // The loop and mute buttons; both work while a failure is shown.
    void toggle_loop(gui::Context<VideoView>& cx);
    void toggle_mute(gui::Context<VideoView>& cx);
    // The seek slider moved to `fraction` of the duration.
    void seek_to_fraction(float fraction, gui::Context<VideoView>& cx);
    // The volume slider moved to `volume`; it unmutes in every case.
    void set_video_volume(float volume, gui::Context<VideoView>& cx);
    // Stops and lets the platform player go, keeping the place for the next render.
    void unload(gui::Context<VideoView>& cx);

    // render_video_element.
    gui::AnyElement render(gui::Window& window, gui::Context<VideoView>& cx);

    // Kept by the view for the life of its sliders.
    std::vector<gui::Subscription> subscriptions;

private:
    void drive_player(gui::Window& window);
    void sync_seek_slider(gui::App& app);
    void seek_by(double delta);

    video::VideoPlayer player_;
    std::optional<std::string> error_;
    gui::FocusHandle focus_handle_;
    gui::Entity<components::SliderState> seek_slider_;
    gui::Entity<components::SliderState> volume_slider_;
};

// A new view of `path` with a fresh player (nothing loaded, position 0, volume 1.0, not muted,
// not looping, no play request), a new focus handle, the seek slider (0 to 1, step 0.0001) and the
// volume slider (0 to 1, step 0.01, at 1.0), subscribed to both sliders.
gui::Entity<VideoView> new_video_view(
    gui::App& app, gui::Window& window, std::string path,
    video::PlatformFactory factory = video::system_player_factory());

// "0:05", "3:07", "1:02:03": whole seconds, minutes (or hours) without a leading zero; a negative
// or not-a-number time shows 0:00.
std::string format_video_time(double seconds);

}  // namespace zephrin::video_player
