// The system player against real files made by GStreamer. These run the platform's own event
// loop in short slices until the player gets where it should; the waits are bounds, not timings.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "base/log.h"
#include "video/test_support/samples.h"
#include "video/texts.h"
#include "video/video_player.h"

namespace zephrin::video {
namespace {

using Clock = std::chrono::steady_clock;

// Polls as the view's render would until `done` holds or the player fails; the failure text, if
// any. Gives up after 10 s.
std::optional<std::string> run_until(VideoPlayer& player, const std::function<bool()>& done) {
    // Polling comes before `done`, so the condition sees the state the poll has just brought up to
    // date. The short event slices are what let Qt deliver status changes and pictures at all.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        if (auto polled = player.poll(); !polled.ok())
            return polled.error().message();
        if (done())
            return std::nullopt;
        process_platform_events(10);
    }
    // Running out of time returns the same empty value as success, so this line is what marks the
    // test as failed.
    ADD_FAILURE() << "the player did not get there in time";
    return std::nullopt;
}

// The pending seek has to be over as well: after a seek in a paused video the old picture is still
// there, and a wait without this check could end before the new one arrives. `loaded()` is tested
// first because the later terms dereference it.
bool paused_with_picture(const VideoPlayer& p) {
    return p.loaded() && p.frame() && !p.loaded()->pending_seek &&
           VideoPlayer::state(*p.loaded()) == PlaybackState::Paused;
}

// A macro rather than a function, because GTEST_SKIP returns from the function it stands in, and
// that has to be the test itself.
#define NEED_SAMPLES()                \
    if (!testing::can_make_samples()) \
    GTEST_SKIP() << "GStreamer's jpegenc, qtmux or gst-launch-1.0 is missing"

// A recording with sound plays whether or not the machine has an audio output to open: without
// one (no sound server, no sound card) the pictures play on, silent, and the log says so once for
// all videos. First in this file: the log says it once a process.
TEST(SystemPlayer, AVideoWithSoundPlaysWithOrWithoutAnAudioOutput) {
    NEED_SAMPLES();
    int said = 0;
    log::install("warn", [&](log::Level, std::string_view, std::string_view message) {
        // The comparison adds 1 for the message looked for and 0 for any other warning.
        said += message.find(text::kNoAudioOutput) != std::string_view::npos;
    });
    for (auto container : {testing::Container::WebM, testing::Container::QuickTime}) {
        SCOPED_TRACE(container == testing::Container::WebM ? "WebM" : "QuickTime");
        const std::string path = testing::video_with_sound_sample(2, container);
        ASSERT_FALSE(path.empty());
        VideoPlayer player(path);
        ASSERT_TRUE(player.open().ok());
        EXPECT_FALSE(run_until(player, [&] { return paused_with_picture(player); }));
        ASSERT_TRUE(player.known_duration());
        EXPECT_NEAR(*player.known_duration(), 2.0, 0.1);
        // Kept to compare by pointer, not by pixels: a newly converted picture counts as different
        // even if it looks the same.
        const auto first = player.frame();
        player.play();
        EXPECT_FALSE(run_until(player, [&] { return player.current_time() > 0.5; }));
        EXPECT_TRUE(player.is_playing());
        EXPECT_NE(player.frame(), first);
        // The view says that the sound is left out exactly when it is.
        EXPECT_EQ(player.without_sound(), !system_audio_output_available());
    }
    log::install("warn", {});
    // Two videos have been opened by now, so a message for each of them would give 2 instead of 1.
    EXPECT_EQ(said, system_audio_output_available() ? 0 : 1);
}

TEST(SystemPlayer, AFreshlyOpenedVideoShowsItsFirstPicturePaused) {
    NEED_SAMPLES();
    const std::string path = testing::video_sample(160, 120, 2);
    ASSERT_FALSE(path.empty());
    VideoPlayer player(path);
    ASSERT_TRUE(player.open().ok());
    // No platform events have run since `open`, so the file cannot have finished loading yet.
    EXPECT_EQ(VideoPlayer::state(*player.loaded()), PlaybackState::NotReady);
    EXPECT_FALSE(run_until(player, [&] { return paused_with_picture(player); }));
    EXPECT_EQ(player.frame()->width, 160);
    EXPECT_EQ(player.frame()->height, 120);
    EXPECT_FALSE(player.is_playing());
    // The Qt player gets this picture by playing muted for a moment. That run must not show: it
    // reports the wanted time meanwhile and sets the position back to it after pausing.
    EXPECT_NEAR(player.current_time(), 0, 0.05);
    ASSERT_TRUE(player.known_duration());
    EXPECT_NEAR(*player.known_duration(), 2.0, 0.05);
}

TEST(SystemPlayer, PlaysPausesAndSeeksExactly) {
    NEED_SAMPLES();
    for (auto codec : {testing::Codec::MotionJpeg, testing::Codec::Vp8}) {
        SCOPED_TRACE(codec == testing::Codec::Vp8 ? "VP8" : "Motion JPEG");
        VideoPlayer player(testing::video_sample(160, 120, 2, "smpte", codec));
        ASSERT_TRUE(player.open().ok());
        ASSERT_FALSE(run_until(player, [&] { return paused_with_picture(player); }));

        player.play();
        EXPECT_FALSE(run_until(player, [&] { return player.current_time() > 0.3; }));
        EXPECT_EQ(VideoPlayer::state(*player.loaded()), PlaybackState::Playing);
        player.pause();
        ASSERT_FALSE(run_until(player, [&] { return paused_with_picture(player); }));
        const double held = player.current_time();
        // A clock still running would gain about 0.1 s here, a hundred times the tolerance below.
        process_platform_events(100);
        ASSERT_TRUE(player.poll().ok());
        EXPECT_NEAR(player.current_time(), held, 0.001);

        const auto before = player.frame();
        VideoPlayer::seek(*player.loaded(), 1.0);
        EXPECT_EQ(player.current_time(), 1.0);  // the target, while the seek runs
        ASSERT_FALSE(run_until(player, [&] { return paused_with_picture(player); }));
        EXPECT_NE(player.frame(), before);
        EXPECT_NEAR(player.current_time(), 1.0, 0.04);
    }
}

TEST(SystemPlayer, EndsAtTheEndAndPlayStartsAgainFromZero) {
    NEED_SAMPLES();
    VideoPlayer player(testing::video_sample(160, 120, 2));
    ASSERT_TRUE(player.open().ok());
    ASSERT_FALSE(run_until(player, [&] { return paused_with_picture(player); }));
    // Starting at 1.7 of 2 seconds leaves 0.3 s to play before the end. The play follows at once,
    // so it also has to survive a seek that is still under way.
    VideoPlayer::seek(*player.loaded(), 1.7);
    player.play();
    EXPECT_FALSE(run_until(
        player, [&] { return VideoPlayer::state(*player.loaded()) == PlaybackState::Ended; }));
    EXPECT_FALSE(player.is_playing());
    EXPECT_NEAR(player.current_time(), 2.0, 0.05);

    player.play();
    // While a seek runs, `current_time` gives its target, so the wait lasts until the seek is over
    // and the check below reads the place really reached.
    EXPECT_FALSE(
        run_until(player, [&] { return player.is_playing() && !player.loaded()->pending_seek; }));
    EXPECT_LT(player.current_time(), 1.0);
}

TEST(SystemPlayer, ALoopingVideoStartsAgainByItself) {
    NEED_SAMPLES();
    VideoPlayer player(testing::video_sample(160, 120, 2));
    // Looping and play are both asked for before `open`, so the player has to remember them until
    // the file is ready.
    player.set_looping(true);
    player.play();
    ASSERT_TRUE(player.open().ok());
    ASSERT_FALSE(run_until(player, [&] { return player.current_time() > 0.2; }));
    VideoPlayer::seek(*player.loaded(), 1.8);
    // Needed because a time below 1.0 proves a restart only after the end part has been seen. The
    // seek itself reports exactly 1.8 while it runs, so the strict comparison waits for playback
    // to move past it.
    bool ended_once = false;
    EXPECT_FALSE(run_until(player, [&] {
        if (player.current_time() > 1.8)
            ended_once = true;
        return ended_once && player.current_time() < 1.0 && player.is_playing();
    }));
}

TEST(SystemPlayer, UnloadingKeepsThePlaceAndReopeningShowsItPaused) {
    NEED_SAMPLES();
    VideoPlayer player(testing::video_sample(160, 120, 2));
    ASSERT_TRUE(player.open().ok());
    ASSERT_FALSE(run_until(player, [&] { return paused_with_picture(player); }));
    VideoPlayer::seek(*player.loaded(), 1.2);
    ASSERT_FALSE(run_until(player, [&] { return paused_with_picture(player); }));
    // From here until the next `open` no file is loaded, so position and duration must come from
    // what the player kept.
    player.unload_keep_position();
    EXPECT_NEAR(player.position(), 1.2, 0.04);
    ASSERT_TRUE(player.duration());
    EXPECT_NEAR(*player.duration(), 2.0, 0.05);

    // A new platform player would begin at 0, so the kept place has to be sought again. In the Qt
    // player a seek made before the first picture sets where its muted start begins.
    ASSERT_TRUE(player.open().ok());
    ASSERT_FALSE(run_until(player, [&] { return paused_with_picture(player); }));
    EXPECT_NEAR(player.current_time(), 1.2, 0.04);
    EXPECT_FALSE(player.is_playing());
}

TEST(SystemPlayer, PicturesKeepTheirColours) {
    NEED_SAMPLES();
    struct Case {
        const char* pattern;
        uint8_t r, g, b;
    };
    for (Case c : {Case{"red", 255, 0, 0}, Case{"white", 255, 255, 255}, Case{"blue", 0, 0, 255}}) {
        VideoPlayer player(testing::video_sample(64, 48, 0.5, c.pattern, testing::Codec::Vp8));
        ASSERT_TRUE(player.open().ok());
        ASSERT_FALSE(run_until(player, [&] { return paused_with_picture(player); }));
        const auto& px = player.frame()->bgra;
        // Row 24, column 32 of a picture 64 wide: (24 × 64 + 32) × 4 = byte 6272, the blue byte of
        // the middle pixel.
        const size_t centre = (24 * 64 + 32) * 4;
        // VP8 is lossy, so the tolerance is wider than the conversion alone would need.
        EXPECT_NEAR(px[centre + 2], c.r, 12) << c.pattern;
        EXPECT_NEAR(px[centre + 1], c.g, 12) << c.pattern;
        EXPECT_NEAR(px[centre + 0], c.b, 12) << c.pattern;
        EXPECT_EQ(px[centre + 3], 255);
    }
}

TEST(SystemPlayer, AFileWithOnlySoundHasNoVideoTrack) {
    NEED_SAMPLES();
    const std::string path = testing::audio_only_sample();
    ASSERT_FALSE(path.empty());
    VideoPlayer player(path);
    ASSERT_TRUE(player.open().ok());
    // The condition never holds, so the wait can end early only through a failed poll. With no
    // audio output the Qt player reports such a file as ready rather than failed, so the same text
    // is expected on either kind of machine.
    EXPECT_EQ(run_until(player, [] { return false; }), text::kNoVideoTrack);
}

TEST(SystemPlayer, FilesThatAreNoVideoFailWithThePlatformsWords) {
    NEED_SAMPLES();
    for (const std::string& path :
         {testing::text_named_as_video(), std::string("/no/such/clip.mov")}) {
        VideoPlayer player(path);
        // Opening succeeds even for a path that does not exist; the failure arrives later, through
        // polling.
        ASSERT_TRUE(player.open().ok());
        auto failure = run_until(player, [] { return false; });
        ASSERT_TRUE(failure) << path;
        EXPECT_FALSE(failure->empty());
        // The text about a missing video track belongs to files that could be read, so it would be
        // the wrong answer here.
        EXPECT_NE(*failure, text::kNoVideoTrack);
    }
}

}  // namespace
}  // namespace zephrin::video
