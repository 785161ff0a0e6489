/*
 * Each render runs the view: drive_player opens and polls the player, sync_seek_slider copies the
 * played fraction into the slider, and the elements are then built from that fresh state. Clicks,
 * keys and slider events come back through handlers that change the player and notify, which
 * brings the next render. So a handler needs no polling of its own, even when the view was idle
 * and had stopped asking for frames. A failure in drive_player sets error_, which nothing here
 * clears; from then on the player is neither opened nor polled, and playback toggles are ignored.
 */
#include "video_player/video_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "components/icon.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/element/text.h"
#include "gui/window/window.h"
#include "video_player/texts.h"

namespace zephrin::video_player {

using video::PlaybackState;
using video::VideoPlayer;

namespace {

// The keys' relative seek.
constexpr double kSeekStep = 5.0;
// The seek slider is written only when the played fraction moved further than this, so a paused
// view does not redraw it.
constexpr float kSliderSlack = 0.00001f;

// Lengths of the Part are pixels at the default 16 px rem; they scale with the zoom.
gui::DefiniteLength px16(float px) {
    // px16(40) is 2.5 rem: 40 pixels at a 16 px rem, 50 pixels at a 20 px rem.
    return gui::rems(px / 16.0f);
}

// The three icon buttons: the shared ghost icon button (1.75 rem square, its press kept from
// the view), with the icon tinted by the button's text colour in every state, hover included.
gui::AnyElement video_control_button(gui::Window& window, gui::App& app, std::string id,
                                     std::string icon, bool on,
                                     components::button::ClickHandler click) {
    const gui::Hsla tint = gui::rgb(on ? role::accent : role::text);
    const gui::Hsla hover = gui::rgba(role::hover_fill);
    return ui::ghost_button_colored(
               gui::ElementId(std::move(id)),
               {tint, std::nullopt, gui::transparent_black(), tint, hover, hover})
        .style([](gui::Div d) {
            // With no padding, the 1.75 rem square (28 px at a 16 px rem) leaves the 1 rem icon
            // its full size.
            return std::move(d).w(gui::rems(1.75f)).h(gui::rems(1.75f)).p(gui::px(0));
        })
        .child(components::icon_base()
                   .path(std::move(icon))
                   .size(components::ComponentSize::custom_size(gui::abs_rems(1))))
        .on_click(std::move(click))
        .render(window, app);
}

}  // namespace

std::string format_video_time(double seconds) {
    // NaN compares false with everything, so the sign test alone would let it through; the finite
    // test catches it and both infinities.
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    // Past any real video; keeps the cast below defined.
    seconds = std::min(seconds, 1e12);
    // The cast cuts the fraction off, so 59.9 shows 0:59 and a second appears once it has been
    // reached.
    const auto s = static_cast<long long>(seconds);
    // The cap above bounds the text: 1e12 seconds prints as 277777777:46:40, 15 characters, well
    // within the buffer.
    char out[48];
    // 187 gives 187 / 60 = 3 and 187 % 60 = 7, so 3:07. From 3600 on the minutes wrap too: 3723
    // gives 1, 62 % 60 = 2 and 3, so 1:02:03.
    if (s < 3600)
        std::snprintf(out, sizeof out, "%lld:%02lld", s / 60, s % 60);
    else
        std::snprintf(out, sizeof out, "%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
    return out;
}

VideoView::VideoView(VideoPlayer player, gui::FocusHandle focus,
                     gui::Entity<components::SliderState> seek_slider,
                     gui::Entity<components::SliderState> volume_slider)
    : player_(std::move(player)),
      focus_handle_(std::move(focus)),
      seek_slider_(std::move(seek_slider)),
      volume_slider_(std::move(volume_slider)) {}

gui::Entity<VideoView> new_video_view(gui::App& app, gui::Window& window, std::string path,
                                      video::PlatformFactory factory) {
    VideoPlayer player(std::move(path), std::move(factory));
    auto seek = app.new_entity<components::SliderState>(
        components::SliderState().min(0).max(1).step(0.0001f).value(0));
    // The starting volume is read from the player here, before the builder below moves the player
    // into the view.
    auto volume = app.new_entity<components::SliderState>(
        components::SliderState().min(0).max(1).step(0.01f).value(player.volume()));
    gui::FocusHandle focus = window.focus_handle();
    // The builder holds the locals by reference and moves the player and the focus handle out of
    // them, so it has to run once and before this function returns.
    return app.new_entity<VideoView>([&](gui::Context<VideoView>& cx) {
        VideoView view(std::move(player), std::move(focus), seek, volume);
        using components::SliderEvent;
        using components::SliderState;
        // Both sliders run from 0 to 1, so an event's value serves unscaled as the fraction of the
        // duration or as the volume.
        view.subscriptions.push_back(cx.template subscribe<SliderEvent>(
            seek, [](VideoView& v, const gui::Entity<SliderState>&, const SliderEvent& e,
                     gui::Context<VideoView>& c) { v.seek_to_fraction(e.value, c); }));
        view.subscriptions.push_back(cx.template subscribe<SliderEvent>(
            volume, [](VideoView& v, const gui::Entity<SliderState>&, const SliderEvent& e,
                       gui::Context<VideoView>& c) { v.set_video_volume(e.value, c); }));
        // Whoever lets the view go lets its platform player go with it, the place kept.
        cx.on_release([](VideoView& v, gui::App&) { v.player().unload_keep_position(); }).detach();
        return view;
    });
}

// ---- Handlers

void VideoView::toggle_playback(gui::Context<VideoView>& cx) {
    // After a failure drive_player returns at once, so a play request would have nothing left to
    // carry it out.
    if (error_)
        return;
    if (player_.is_playing())
        player_.pause();
    else
        player_.play();
    // A paused view asks for no frames; this notify brings the render that polls the player and
    // starts the frame requests again.
    cx.notify();
}

// Does not notify; the key handler does that after it. A loaded player gets the raw target, while
// a stored position is clamped here: 28 s plus 5 s in a 30 s video is stored as 30. With nothing
// loaded and no duration the key moves nothing.
void VideoView::seek_by(double delta) {
    const double target = player_.current_time() + delta;
    if (auto& loaded = player_.loaded()) {
        VideoPlayer::seek(*loaded, target);
    } else if (player_.duration() && std::isfinite(target)) {
        player_.set_position(std::clamp(target, 0.0, *player_.duration()));
    }
}

void VideoView::video_key_handler(const gui::KeyDownEvent& event, gui::KeyPropagation& propagation,
                                  gui::Context<VideoView>& cx) {
    if (event.keystroke.modifiers.any())
        return;
    const std::string& key = event.keystroke.key;
    if (key == "space") {
        // While a failure is shown the space key changes nothing, yet it still counts as handled
        // and is stopped below.
        if (!error_) {
            if (player_.is_playing())
                player_.pause();
            else
                player_.play();
        }
    } else if (key == "left") {
        seek_by(-kSeekStep);
    } else if (key == "right") {
        seek_by(kSeekStep);
    } else if (key == "m") {
        player_.set_muted(!player_.muted());
    } else {
        // Leaving before stop_propagation lets other listeners have the keys this view does not
        // use.
        return;
    }
    propagation.stop_propagation();
    cx.notify();
}

void VideoView::toggle_loop(gui::Context<VideoView>& cx) {
    player_.set_looping(!player_.looping());
    cx.notify();
}

void VideoView::toggle_mute(gui::Context<VideoView>& cx) {
    player_.set_muted(!player_.muted());
    cx.notify();
}

void VideoView::seek_to_fraction(float fraction, gui::Context<VideoView>& cx) {
    // Without a duration a fraction has no time to stand for, so the slider move is dropped and no
    // redraw is asked for.
    const auto duration = player_.known_duration();
    if (!duration)
        return;
    // Half of a 10 s video gives 5 s. Loaded, that is a seek; unloaded, it becomes the position
    // the next open starts from.
    const double target = *duration * static_cast<double>(fraction);
    if (auto& loaded = player_.loaded()) {
        VideoPlayer::seek(*loaded, target);
    } else if (std::isfinite(target)) {
        // The remembered duration: nothing is loaded, so it is the only one.
        player_.set_position(std::clamp(target, 0.0, player_.duration().value_or(*duration)));
    }
    cx.notify();
}

void VideoView::set_video_volume(float volume, gui::Context<VideoView>& cx) {
    // Clamping would pass NaN on, so a value that is not finite leaves the volume as it was. 2.0
    // is stored as 1.0. Unmuting stands outside the test and happens either way.
    if (std::isfinite(volume))
        player_.set_volume(std::clamp(volume, 0.0f, 1.0f));
    player_.set_muted(false);
    cx.notify();
}

void VideoView::unload(gui::Context<VideoView>& cx) {
    // The notify leads to a render, and drive_player opens the file again when nothing is loaded.
    // A view that is still on screen therefore reloads at the kept place.
    player_.unload_keep_position();
    cx.notify();
}

// ---- Render

void VideoView::drive_player(gui::Window& window) {
    if (error_)
        return;
    // The message is taken by value, so it belongs to this call while the player is unloaded.
    // Keeping the position lets the bar go on showing where playback stopped.
    auto failed = [&](std::string message) {
        player_.unload_keep_position();
        error_ = std::move(message);
    };
    if (!player_.loaded()) {
        if (auto opened = player_.open(); !opened.ok())
            return failed(opened.error().message());
    }
    if (auto polled = player_.poll(); !polled.ok())
        return failed(polled.error().message());
    // Relies on a successful poll leaving the player loaded. The state is read after the poll, so
    // the decision below rests on what this render found, not on the previous one.
    const auto& loaded = *player_.loaded();
    const PlaybackState state = VideoPlayer::state(loaded);
    // A looping video that is to play on and stands at its end restarts on the next poll: a
    // seek that settled at the end within this poll leaves it there, so it needs that poll.
    const bool restarts = loaded.looping && loaded.play_intent && state == PlaybackState::Ended;
    // Every condition must hold before the frame requests stop. Without the pending_seek test, for
    // example, a paused view would stop polling before its seek had settled.
    const bool idle = loaded.frame && !loaded.pending_seek && !restarts &&
                      (state == PlaybackState::Paused || state == PlaybackState::Ended);
    if (!idle)
        window.request_animation_frame();
}

void VideoView::sync_seek_slider(gui::App& app) {
    // An unknown or zero duration leaves the slider at 0 and avoids the division. At 4.5 s of 10 s
    // the fraction is 0.45.
    float fraction = 0;
    if (auto duration = player_.known_duration(); duration && *duration > 0)
        fraction = static_cast<float>(std::clamp(player_.current_time() / *duration, 0.0, 1.0));
    // In a one-hour video the slack comes to 0.036 s, so ordinary playback soon passes it.
    if (std::abs(app.read(seek_slider_).get_value() - fraction) <= kSliderSlack)
        return;
    app.update(seek_slider_,
               [fraction](components::SliderState& s, gui::Context<components::SliderState>& c) {
                   s.set_value(fraction);
                   c.notify();
               });
}

gui::AnyElement VideoView::render(gui::Window& window, gui::Context<VideoView>& cx) {
    // Driving comes first so that the slider, the labels and the icons below all show the state
    // polled in this render.
    drive_player(window);
    sync_seek_slider(cx.app());

    // The handlers reach the view through a weak handle, so the elements do not own it, and the
    // result of update is dropped. The App is held as a plain pointer and must outlive the
    // handlers.
    auto weak = cx.weak_entity();
    gui::App* app = &cx.app();
    auto with_view = [weak, app](auto f) {
        // The generic parameter list ignores the event arguments, so one wrapper fits the
        // picture's click and the buttons' click handlers alike.
        return [weak, app, f](auto&&...) {
            (void)weak.update(*app, [&](VideoView& v, gui::Context<VideoView>& c) { f(v, c); });
        };
    };

    // The picture area.
    auto surface = gui::div()
                       .id("video-surface")
                       .flex_1()
                       .w_full()
                       .min_h(gui::px(0))
                       .relative()
                       .bg(gui::rgb(role::black))
                       .cursor_pointer()
                       .on_click(with_view(
                           [](VideoView& v, gui::Context<VideoView>& c) { v.toggle_playback(c); }));
    const auto& frame = player_.frame();
    if (frame)
        surface = std::move(surface).child(gui::img(frame).w(gui::fraction(1)).h(gui::fraction(1)));
    // The label is positioned over the whole surface and added after the picture, so it lies on
    // top. A failure text takes precedence over the loading text.
    if (!frame || error_)
        surface = std::move(surface).child(gui::div()
                                               .absolute()
                                               .inset(gui::px(0))
                                               .flex()
                                               .items_center()
                                               .justify_center()
                                               .text_color(gui::rgb(role::text))
                                               .child(gui::text(error_.value_or(text::kLoading))));

    // The control bar.
    const bool playing = player_.is_playing();
    const auto duration = player_.known_duration();
    auto play = video_control_button(
        window, cx.app(), "video-play", playing ? "icons/pause-fill.svg" : "icons/play-fill.svg",
        false, with_view([](VideoView& v, gui::Context<VideoView>& c) { v.toggle_playback(c); }));
    auto position = gui::div().flex_none().min_w(px16(32)).flex().justify_end().child(
        gui::text(format_video_time(player_.current_time())));
    auto seek = gui::div().flex_1().min_w(px16(48)).pl(px16(6)).pr(px16(6)).child(
        components::Slider(seek_slider_)
            .disabled(!duration || error_.has_value())
            .render(cx.app()));
    auto length = gui::div().flex_none().min_w(px16(32)).child(
        gui::text(duration ? format_video_time(*duration) : std::string(text::kNoDuration)));
    auto loop = video_control_button(
        window, cx.app(), "video-loop", "icons/repeat-fill.svg", player_.looping(),
        with_view([](VideoView& v, gui::Context<VideoView>& c) { v.toggle_loop(c); }));
    // Volume 0 shows the silent icon although muted stays false, and toggling mute at that volume
    // does not change the icon.
    const bool silent = player_.muted() || player_.volume() == 0;
    auto mute = video_control_button(
        window, cx.app(), "video-mute",
        silent ? "icons/volume-off-fill.svg" : "icons/volume-fill.svg", false,
        with_view([](VideoView& v, gui::Context<VideoView>& c) { v.toggle_mute(c); }));
    // Unlike the seek slider, this one is not disabled by a failure or a missing duration, because
    // the volume can be set without either.
    auto volume = gui::div().w(px16(64)).flex_none().pr(px16(6)).child(
        components::Slider(volume_slider_).render(cx.app()));

    // Wrapping lets the controls, and the sound note added last, move to a further row when the
    // window is narrow.
    auto bar = gui::div()
                   .id("video-controls")
                   .w_full()
                   .flex_none()
                   .min_w(gui::px(0))
                   .min_h(px16(40))
                   .flex_row()
                   .flex_wrap()
                   .items_center()
                   .p(px16(6))
                   .gap(px16(4))
                   .text_size(gui::abs_rems(12.0f / 16.0f))
                   .text_color(gui::rgb(role::muted_text))
                   .child(std::move(play))
                   .child(std::move(position))
                   .child(std::move(seek))
                   .child(std::move(length))
                   .child(std::move(loop))
                   .child(std::move(mute))
                   .child(std::move(volume));
    // Without an audio output the sound is left out; the bar says so where the sound controls are.
    if (player_.without_sound() && !error_)
        bar = std::move(bar).child(
            gui::div().id("video-no-sound").flex_none().child(gui::text(text::kNoSound)));

    return gui::div()
        .id("video-view")
        .size_full()
        .min_w(gui::px(0))
        .min_h(gui::px(0))
        .flex_col()
        .overflow_hidden()
        .track_focus(focus_handle_)
        .on_mouse_down(gui::MouseButton::Left,
                       [focus = focus_handle_](const gui::MouseDownEvent&, gui::Window& w,
                                               gui::App&) { w.focus(focus); })
        .on_key_down([weak, app](const gui::KeyDownEvent& e, gui::KeyPropagation& prop,
                                 gui::Window&, gui::App&) {
            (void)weak.update(*app, [&](VideoView& v, gui::Context<VideoView>& c) {
                v.video_key_handler(e, prop, c);
            });
        })
        .child(std::move(surface))
        .child(std::move(bar));
}

}  // namespace zephrin::video_player
