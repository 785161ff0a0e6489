#include "video_player/video_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "components/test_support/widget_test.h"
#include "gui/element/view.h"
#include "gui/test/test_window.h"
#include "video/test_support/scripted_player.h"
#include "video/texts.h"
#include "video_player/texts.h"

namespace zephrin::video_player {
namespace {

using video::FrameUpdate;
using video::ItemStatus;
using video::testing::Script;

// Covers both sides of the hour boundary (3599 and 3600), a fraction that must be cut rather than
// rounded, and the negative, NaN and infinite times that fall back to zero.
TEST(FormatVideoTime, WholeSecondsAsMinutesOrHours) {
    struct Case {
        double seconds;
        const char* text;
    };
    for (Case c :
         {Case{5, "0:05"}, Case{187, "3:07"}, Case{3723, "1:02:03"}, Case{59.9, "0:59"},
          Case{3599, "59:59"}, Case{3600, "1:00:00"}, Case{-4, "0:00"}, Case{std::nan(""), "0:00"},
          Case{std::numeric_limits<double>::infinity(), "0:00"}})
        EXPECT_EQ(format_video_time(c.seconds), c.text) << c.seconds;
}

// Four by two pixels of four bytes, all 200. The colour is premultiplied, so drawn over black it
// still reads back as 200, which the fitting test relies on.
std::shared_ptr<const gui::ImageData> picture() {
    return gui::ImageData::from_premultiplied_bgra(4, 2, std::vector<uint8_t>(4 * 2 * 4, 200));
}

// A video view on a window of its own, its platform player scripted.
struct VideoViewTest : ::testing::Test {
    // Members are destroyed in reverse order, so the window and the view go before the scripts and
    // the app context they were made with.
    gui::TestAppContext cx;
    std::vector<std::shared_ptr<Script>> scripts;
    std::optional<gui::Entity<VideoView>> view;
    std::optional<gui::TestWindow> window;

    void SetUp() override {
        components::testing::install_widget_environment(cx.app());
        window = gui::TestWindow::open(cx,
                                       [this](gui::Window& w, gui::App& app) {
                                           // The view is made once and kept, so building the root
                                           // again would not replace it or open another player.
                                           if (!view)
                                               view = new_video_view(
                                                   app, w, "/videos/clip.mov",
                                                   video::testing::scripted_factory(scripts));
                                           return gui::view(*view);
                                       },
                                       {640, 400});
        window->run_until_parked();
    }
    // Needs at least one opened player, which the render in SetUp provides. Use scripts[0] to look
    // at a player that has since been released.
    Script& script() { return *scripts.back(); }
    const VideoView& v() { return cx.read(*view); }
    // Times are searched for with their quotes, so that "0:04" is not found inside a longer time
    // such as 10:04.
    bool shows(std::string_view what) {
        return window->element_tree().find(what) != std::string::npos;
    }
    // The next display frame, as the platform would draw it.
    void next_frame() {
        window->window().draw();
        window->run_until_parked();
    }
    // Ready with a `duration` s video, its first picture shown, paused.
    void ready(double duration = 10) {
        // Status, duration and picture are all set before the draw, so a single poll finds the
        // video ready and complete.
        script().status = ItemStatus::Ready;
        script().duration = duration;
        script().next_frame = {FrameUpdate::Kind::Frame, picture()};
        next_frame();
    }
    // Runs until parked, so the render caused by a notify has happened by the time act returns.
    template <typename F>
    void act(F f) {
        cx.update(*view, [&](VideoView& view, gui::Context<VideoView>& c) { f(view, c); });
        window->run_until_parked();
    }
    void key(std::string_view keystroke) {
        window->simulate_click(centre("div#video-surface"));  // focuses (and toggles playback)
        window->simulate_keystroke(keystroke);
    }
    gui::Point<> centre(std::string_view name) {
        auto b = window->element_bounds(name);
        // A function that returns a value cannot use ASSERT, so a missing element is recorded as a
        // failure and the origin is returned.
        EXPECT_TRUE(b) << name;
        return b ? gui::Point<>{b->origin.x + b->size.width / 2, b->origin.y + b->size.height / 2}
                 : gui::Point<>{};
    }
    float seek_fraction() { return cx.read(v().seek_slider()).get_value(); }
};

// A video whose sound has nowhere to go (no audio output) plays its pictures alone, and the view
// says so; with an audio output, or once the video failed, it says nothing of the kind.
TEST_F(VideoViewTest, SaysWhenItPlaysWithoutSound) {
    ready();
    EXPECT_FALSE(shows(text::kNoSound));
    EXPECT_FALSE(window->element_bounds("div#video-no-sound"));
    script().without_sound = true;
    // The paused view asks for no frames, so the notify is what makes it render and notice the
    // change.
    act([](VideoView&, gui::Context<VideoView>& c) { c.notify(); });
    EXPECT_TRUE(shows(text::kNoSound));
    auto said = window->element_bounds("div#video-no-sound");
    auto bar = window->element_bounds("div#video-controls");
    ASSERT_TRUE(said && bar);
    EXPECT_GT(said->size.width, 0);
    // At least, not equal: the note may share the first row or wrap to a lower one.
    EXPECT_GE(said->origin.y, bar->origin.y);
    script().status = ItemStatus::Failed;
    script().error = "gone";
    next_frame();
    EXPECT_FALSE(shows(text::kNoSound));
}

TEST_F(VideoViewTest, OpensOnTheFirstRenderAndShowsLoadingUntilThePictureArrives) {
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_TRUE(shows(text::kLoading));
    EXPECT_TRUE(shows(text::kNoDuration));
    EXPECT_TRUE(window->window().animation_frame_requested());
    ready(187);
    EXPECT_FALSE(shows(text::kLoading));
    EXPECT_TRUE(shows("img"));
    EXPECT_TRUE(shows("\"0:00\""));
    EXPECT_TRUE(shows("\"3:07\""));
    // Paused with a picture: no further frames are asked for.
    EXPECT_FALSE(window->window().animation_frame_requested());
}

TEST_F(VideoViewTest, AClickOnThePicturePlaysAndTheNextPauses) {
    ready();
    window->simulate_click(centre("div#video-surface"));
    EXPECT_EQ(script().calls.back(), "play");
    EXPECT_TRUE(window->window().animation_frame_requested());
    // 4.5 s shows as 0:04 because the fraction is cut, while the slider takes the exact 4.5 / 10 =
    // 0.45.
    script().time = 4.5;
    next_frame();
    EXPECT_TRUE(shows("\"0:04\""));
    EXPECT_NEAR(seek_fraction(), 0.45f, 1e-5);
    window->simulate_click(centre("div#video-play"));
    EXPECT_EQ(script().calls.back(), "pause");
}

TEST_F(VideoViewTest, SpacePlaysAndPausesWhileFocusedAndModifiedKeysPassThrough) {
    ready();
    window->simulate_click(centre("div#video-surface"));  // plays, and focuses the view
    window->simulate_keystroke("space");
    EXPECT_EQ(script().calls.back(), "pause");
    window->simulate_keystroke("space");
    EXPECT_EQ(script().calls.back(), "play");
    // Comparing the number of calls shows that neither modified key reached the player in any
    // form.
    const auto calls = script().calls.size();
    window->simulate_keystroke("ctrl-m");
    window->simulate_keystroke("shift-space");
    EXPECT_EQ(script().calls.size(), calls);
    EXPECT_FALSE(v().player().muted());
    window->simulate_keystroke("m");
    EXPECT_TRUE(v().player().muted());
    EXPECT_EQ(script().calls.back(), "muted 1");
}

TEST_F(VideoViewTest, ArrowKeysSeekFiveSecondsWithinTheVideo) {
    ready(30);
    window->simulate_click(centre("div#video-surface"));
    window->simulate_keystroke("space");  // paused again at 0
    // Ten presses would come to 50 s; the position reaches 30 after six and stays there. Settling
    // each seek and drawing a frame lets the view finish one step before the next press.
    for (int i = 0; i < 10; ++i) {
        window->simulate_keystroke("right");
        script().settled = true;
        next_frame();
    }
    EXPECT_EQ(script().time, 30);
    EXPECT_EQ(v().player().current_time(), 30);

    // 3 - 5 = -2, which the view hands over unclamped; the recorded seek is 0.
    script().time = 3;
    window->simulate_keystroke("left");
    EXPECT_EQ(script().calls.back(), "seek 0");
}

TEST_F(VideoViewTest, TheSeekSliderSeeksAFractionOfTheDurationEvenWhenUnloaded) {
    ready(10);
    act([](VideoView& view, auto& c) { view.seek_to_fraction(0.5f, c); });
    EXPECT_EQ(script().calls.back(), "seek 5");
    // Released (the next render loads it again, from the stored place).
    act([](VideoView& view, auto& c) {
        // Unload and seek share one act so that no render comes between them. The view then has
        // nothing loaded and must work from the remembered 10 s: 0.25 of it is 2.5.
        view.unload(c);
        view.seek_to_fraction(0.25f, c);
    });
    EXPECT_EQ(v().player().position(), 2.5);
    // The render at the end of act has already opened the second player, with the stored place
    // waiting to be applied.
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(v().player().loaded()->pending_position, 2.5);
}

TEST_F(VideoViewTest, ASliderChangeWithoutAnyKnownDurationDoesNothing) {
    script().status = ItemStatus::Ready;  // the item has no duration yet
    next_frame();
    act([](VideoView& view, auto& c) { view.seek_to_fraction(0.5f, c); });
    // rfind with position 0 can match only at the start, so the result is 0 exactly when a call
    // begins with "seek".
    for (const auto& call : script().calls)
        EXPECT_NE(call.rfind("seek", 0), 0u);
}

TEST_F(VideoViewTest, TheVolumeSliderSetsTheVolumeAndAlwaysUnmutes) {
    ready();
    act([](VideoView& view, auto& c) { view.toggle_mute(c); });
    EXPECT_TRUE(v().player().muted());
    // 2.0 lies above the range and is stored as 1.0. The NaN further down leaves that volume alone
    // but still clears the mute.
    act([](VideoView& view, auto& c) { view.set_video_volume(2.0f, c); });
    EXPECT_EQ(v().player().volume(), 1.0f);
    EXPECT_FALSE(v().player().muted());
    act([](VideoView& view, auto& c) { view.toggle_mute(c); });
    act([](VideoView& view, auto& c) {
        view.set_video_volume(std::numeric_limits<float>::quiet_NaN(), c);
    });
    EXPECT_EQ(v().player().volume(), 1.0f);
    EXPECT_FALSE(v().player().muted());
    EXPECT_EQ(script().calls.back(), "muted 0");
}

TEST_F(VideoViewTest, AVolumeOfZeroShowsTheSilentIconWithoutMuting) {
    ready();
    act([](VideoView& view, auto& c) { view.set_video_volume(0.0f, c); });
    EXPECT_FALSE(v().player().muted());
    EXPECT_TRUE(shows("icons/volume-off-fill.svg"));
}

TEST_F(VideoViewTest, TogglingMuteTwiceWithNothingLoadedSendsNothing) {
    ready();
    // A copy, not a reference: scripts[0] goes on recording, and the list vector may move its
    // elements when the next player is added.
    const auto calls = script().calls;
    act([](VideoView& view, auto& c) {
        view.unload(c);
        view.toggle_mute(c);
        view.toggle_mute(c);
    });
    EXPECT_FALSE(v().player().muted());
    // The released player heard only the unload (a pause, and the teardown's pause).
    auto expected = calls;
    expected.insert(expected.end(), {"pause", "pause"});
    EXPECT_EQ(scripts[0]->calls, expected);
    // The next load gets the unchanged setting.
    EXPECT_EQ(script().calls, (std::vector<std::string>{"volume 1", "muted 0"}));
}

TEST_F(VideoViewTest, AFailureStaysOnScreenAndOnlyLoopMuteAndVolumeStillWork) {
    script().status = ItemStatus::Ready;
    // Ready but without a video track makes the poll fail, which unloads the player and stores the
    // error.
    script().has_video = false;
    next_frame();
    EXPECT_EQ(v().error(), video::text::kNoVideoTrack);
    EXPECT_TRUE(shows(video::text::kNoVideoTrack));
    EXPECT_FALSE(v().player().loaded());
    EXPECT_FALSE(window->window().animation_frame_requested());

    // Three ways to start playback are tried: the play button, then the click on the picture
    // inside key, then space. None of them may leave a play request behind.
    window->simulate_click(centre("div#video-play"));
    key("space");
    EXPECT_FALSE(v().player().play_requested());
    act([](VideoView& view, auto& c) {
        view.toggle_loop(c);
        view.toggle_mute(c);
    });
    EXPECT_TRUE(v().player().looping());
    EXPECT_TRUE(v().player().muted());
    // Never opened again.
    next_frame();
    // The stored error makes drive_player return before it opens anything, so the count stays at
    // one.
    EXPECT_EQ(scripts.size(), 1u);
}

TEST_F(VideoViewTest, AFailureWhilePlayingKeepsThePositionAndTheDuration) {
    ready(20);
    window->simulate_click(centre("div#video-surface"));
    script().time = 7.2;
    next_frame();
    script().status = ItemStatus::Failed;
    script().error = "Decoder gave up";
    next_frame();
    EXPECT_EQ(v().error(), "Decoder gave up");
    // The player is already unloaded here, so 7.2 s and 20 s come from what it kept and show as
    // 0:07 and 0:20.
    EXPECT_TRUE(shows("\"0:07\""));
    EXPECT_TRUE(shows("\"0:20\""));
}

TEST_F(VideoViewTest, UnloadedFromOutsideItReopensAtTheSavedPlacePaused) {
    ready(20);
    window->simulate_click(centre("div#video-surface"));
    script().time = 6;
    next_frame();
    act([](VideoView& view, auto& c) { view.unload(c); });
    ASSERT_EQ(scripts.size(), 2u);  // the next render opened it again
    EXPECT_TRUE(shows(text::kLoading));
    EXPECT_TRUE(shows("\"0:06\""));
    EXPECT_FALSE(v().player().is_playing());
    // The saved place can be sought only once the new player is ready, so the seek to 6 appears
    // after this frame and not at the opening.
    script().status = ItemStatus::Ready;
    script().duration = 20;
    next_frame();
    EXPECT_EQ(script().calls.back(), "seek 6");
}

TEST_F(VideoViewTest, ALoopingVideoSeekedToItsEndWhilePlayingStartsAgain) {
    ready(10);
    act([](VideoView& view, auto& c) {
        view.toggle_loop(c);
        view.toggle_playback(c);
    });
    window->simulate_click(centre("div#video-surface"));  // focus; pauses
    window->simulate_keystroke("space");                  // plays again
    // Two steps of 5 s from 0 reach the end of the 10 s video.
    window->simulate_keystroke("right");
    window->simulate_keystroke("right");
    // The platform stopped at the end, and the seek settles there.
    script().time = 10;
    script().playing = false;
    script().settled = true;
    // This poll settles the seek and leaves the video ended with play still wanted, so the view
    // has to ask for one more frame. The poll of the next frame performs the restart from 0.
    next_frame();
    EXPECT_TRUE(window->window().animation_frame_requested());
    next_frame();
    EXPECT_EQ(script().calls.back(), "play");
    EXPECT_EQ(script().time, 0);
}

// Whether any pixel inside the element's bounds is within a few steps of `rgb`.
bool has_colour(const gui::TestWindow& w, std::string_view element, uint32_t rgb) {
    auto b = w.element_bounds(element);
    if (!b)
        return false;
    const auto pixels = w.render_rgba();
    const int width = static_cast<int>(w.window().viewport_size().width);
    for (int y = static_cast<int>(b->origin.y); y < static_cast<int>(b->origin.y + b->size.height);
         ++y)
        for (int x = static_cast<int>(b->origin.x);
             x < static_cast<int>(b->origin.x + b->size.width); ++x) {
            // Four bytes per pixel, with rows as wide as the viewport; this holds while the image
            // has one pixel per layout unit.
            const uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
            // Compares red, green and blue and ignores alpha. 0x7DB7F5 splits into 125, 183 and
            // 245.
            if (std::abs(p[0] - int(rgb >> 16 & 0xFF)) <= 3 &&
                std::abs(p[1] - int(rgb >> 8 & 0xFF)) <= 3 && std::abs(p[2] - int(rgb & 0xFF)) <= 3)
                return true;
        }
    return false;
}

TEST_F(VideoViewTest, TheLoopButtonIsLitWhileLooping) {
    ready();
    EXPECT_FALSE(has_colour(*window, "div#video-loop", 0x7DB7F5));
    window->simulate_click(centre("div#video-loop"));
    window->run_until_parked();
    EXPECT_TRUE(v().player().looping());
    EXPECT_TRUE(v().player().loaded()->looping);
    EXPECT_TRUE(has_colour(*window, "div#video-loop", 0x7DB7F5));
    // The mute button is checked as well, to show that the accent belongs to the loop button and
    // not to the whole bar.
    EXPECT_FALSE(has_colour(*window, "div#video-mute", 0x7DB7F5));
}

TEST_F(VideoViewTest, ThePictureIsFittedWholeIntoTheBlackArea) {
    ready();  // a 4 × 2 picture, grey 200
    auto area = window->element_bounds("div#video-surface");
    ASSERT_TRUE(area);
    const auto pixels = window->render_rgba();
    auto at = [&](float x, float y) {
        // Reads the red byte alone, with 640 as the window's width; grey and black differ enough
        // for that.
        return pixels[(static_cast<size_t>(y) * 640 + static_cast<size_t>(x)) * 4];
    };
    // Wider than the area's shape: full width, black bands above and below.
    ASSERT_GT(area->size.height, area->size.width / 2 + 4);
    // The 2:1 picture is half as high as it is wide. An area of 640 by 360 would give (360 - 320)
    // / 2 = 20.
    const float band = (area->size.height - area->size.width / 2) / 2;
    EXPECT_EQ(at(area->origin.x + area->size.width / 2, area->origin.y + area->size.height / 2),
              200);
    // One pixel from the left edge and two below the upper band, this sample shows that the
    // picture reaches the full width.
    EXPECT_EQ(at(area->origin.x + 1, area->origin.y + band + 2), 200);
    EXPECT_EQ(at(area->origin.x + area->size.width / 2, area->origin.y + band / 2), 0);
    EXPECT_EQ(
        at(area->origin.x + area->size.width / 2, area->origin.y + area->size.height - band / 2),
        0);
}

}  // namespace
}  // namespace zephrin::video_player
