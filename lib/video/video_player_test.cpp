/*
 * Checks VideoPlayer's rules against scripted platform players, so no media is decoded and no time
 * passes. A test opens the player, writes the Script's fields as the platform would change them,
 * polls, and then compares the recorded calls and the player's own state. Where the whole `calls`
 * list is compared, the order of commands and the absence of others are checked too. Fixture
 * carries the set-up that the tests share.
 */
#include "video/video_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "video/test_support/scripted_player.h"
#include "video/texts.h"

namespace zephrin::video {
namespace {

using testing::Script;
using testing::scripted_factory;

// One opaque grey pixel; with alpha at 255 the premultiplied values are the shade itself. The
// tests only ask whether a picture is there, so the shade does not matter to them.
std::shared_ptr<const gui::ImageData> picture(uint8_t shade) {
    return gui::ImageData::from_premultiplied_bgra(1, 1, {shade, shade, shade, 255});
}

// A player with one scripted load, ready with a 10 s video.
struct Fixture {
    // Declared before `player`, whose factory keeps a reference to it.
    std::vector<std::shared_ptr<Script>> scripts;
    VideoPlayer player{"/videos/clip.mov", scripted_factory(scripts)};

    // The script of the latest open, so after a reopen it is the second one and the first is
    // `scripts[0]`. Needs at least one open before it, as `loaded()` below needs a load.
    Script& script() { return *scripts.back(); }
    LoadedPlayer& loaded() { return *player.loaded(); }
    // Status and length are set before the poll, because that poll prepares the item. The calls
    // made on the way are cleared, so a test sees only what it causes itself. A failed ASSERT
    // leaves this helper but not the calling test.
    void open_ready(double duration = 10) {
        ASSERT_TRUE(player.open().ok());
        script().status = ItemStatus::Ready;
        script().duration = duration;
        ASSERT_TRUE(player.poll().ok());
        script().calls.clear();
    }
};

TEST(VideoPlayer, RefusesEmptyPathsAndPathsWithAZeroByteBeforeMakingAPlayer) {
    // The length of 8 is given because a plain literal would stop at the zero byte and leave the
    // valid path "/a".
    for (std::string path : {std::string(), std::string("/a\0b.mov", 8)}) {
        std::vector<std::shared_ptr<Script>> scripts;
        VideoPlayer player(path, scripted_factory(scripts));
        auto opened = player.open();
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error().message(), text::kInvalidPath);
        // No script means the factory was never called.
        EXPECT_TRUE(scripts.empty());
        EXPECT_FALSE(player.loaded());
    }
}

TEST(VideoPlayer, OpenAppliesTheWantedSettingsAndPlaysOnlyWhenAskedTo) {
    Fixture f;
    f.player.set_volume(3.0f);  // applied clamped
    f.player.set_muted(true);
    ASSERT_TRUE(f.player.open().ok());
    EXPECT_EQ(f.script().calls, (std::vector<std::string>{"volume 1", "muted 1"}));
    EXPECT_FALSE(f.loaded().play_intent);

    Fixture g;
    g.player.set_volume(std::numeric_limits<float>::quiet_NaN());  // not applied
    g.player.play();
    ASSERT_TRUE(g.player.open().ok());
    // The list has no volume entry, since NaN was skipped, and play follows the settings.
    EXPECT_EQ(g.script().calls, (std::vector<std::string>{"muted 0", "play"}));
    EXPECT_TRUE(g.loaded().play_intent);
}

TEST(VideoPlayer, AFileWithoutAVideoTrackFailsOnceReadyAndNotBefore) {
    Fixture f;
    ASSERT_TRUE(f.player.open().ok());
    // Set while the status is still Loading, so the first poll has to pass over it.
    f.script().has_video = false;
    EXPECT_TRUE(f.player.poll().ok());  // still loading
    f.script().status = ItemStatus::Ready;
    auto polled = f.player.poll();
    ASSERT_FALSE(polled.ok());
    EXPECT_EQ(polled.error().message(), text::kNoVideoTrack);
}

TEST(VideoPlayer, AFailureGivesThePlatformsTextElseTheFixedOneAndPauses) {
    for (auto error :
         {std::optional<std::string>("Resource not found."), std::optional<std::string>()}) {
        Fixture f;
        f.player.play();
        ASSERT_TRUE(f.player.open().ok());
        f.script().status = ItemStatus::Failed;
        f.script().error = error;
        auto polled = f.player.poll();
        ASSERT_FALSE(polled.ok());
        // With no platform text the same `value_or` gives the fixed one, so one line checks both
        // rounds.
        EXPECT_EQ(polled.error().message(), error.value_or(text::kCouldNotPlay));
        EXPECT_EQ(f.script().calls.back(), "pause");
        EXPECT_FALSE(f.loaded().play_intent);
    }
}

TEST(VideoPlayer, SeeksClampToTheDurationOnceReadyAndOnlyMoveThePendingPositionBefore) {
    struct Case {
        double target;
        bool prepared;
        double expected;
    };
    // Prepared, the 10 s length limits both ends: -3 becomes 0 and 12 becomes 10. Unprepared, only
    // the lower end is held, so 12 stays 12.
    for (Case c : {Case{-3, true, 0}, Case{12, true, 10}, Case{4.5, true, 4.5}, Case{-3, false, 0},
                   Case{12, false, 12}}) {
        Fixture f;
        if (c.prepared) {
            f.open_ready();
        } else {
            ASSERT_TRUE(f.player.open().ok());
        }
        VideoPlayer::seek(f.loaded(), c.target);
        if (c.prepared) {
            EXPECT_EQ(f.script().calls.back(),
                      "seek " + testing::ScriptedPlayer::format(c.expected));
            EXPECT_EQ(f.loaded().pending_seek, c.expected);
        } else {
            // Here the calls still hold the volume and mute entries from `open`, so the check is
            // only that the last one does not start with "seek".
            EXPECT_TRUE(f.script().calls.empty() || f.script().calls.back().rfind("seek", 0) != 0);
            EXPECT_EQ(f.loaded().pending_position, c.expected);
        }
        // The target is reported at once in both cases, from `pending_seek` or from
        // `pending_position`.
        EXPECT_EQ(f.player.current_time(), c.expected) << c.target;
    }
}

TEST(VideoPlayer, APendingPositionPastTheEndIsClampedWhenTheItemIsPrepared) {
    Fixture f;
    ASSERT_TRUE(f.player.open().ok());
    // Asked for while the length is unknown, so 12 is stored as it is; the poll below learns of 10
    // s and seeks there.
    VideoPlayer::seek(f.loaded(), 12);
    f.script().status = ItemStatus::Ready;
    f.script().duration = 10;
    ASSERT_TRUE(f.player.poll().ok());
    EXPECT_EQ(f.script().calls.back(), "seek 10");
}

TEST(VideoPlayer, PreparingSeeksToTheStartPositionOnlyWhenItIsPastZero) {
    Fixture f;
    f.open_ready();
    EXPECT_TRUE(f.loaded().prepared);
    for (const auto& call : f.scripts[0]->calls)
        EXPECT_NE(call.rfind("seek", 0), 0u);
}

TEST(VideoPlayer, IgnoresSeeksToNoNumberAndSeeksWithoutADuration) {
    Fixture f;
    f.open_ready();
    VideoPlayer::seek(f.loaded(), std::nan(""));
    VideoPlayer::seek(f.loaded(), std::numeric_limits<double>::infinity());
    // The first two seeks had a length and were refused for their target; this one has a good
    // target and is refused for want of a length.
    f.script().duration.reset();
    VideoPlayer::seek(f.loaded(), 3);
    EXPECT_TRUE(f.script().calls.empty());
    EXPECT_FALSE(f.loaded().pending_seek);
}

TEST(VideoPlayer, AnEarlierSeeksCompletionLeavesTheLaterSeekPending) {
    Fixture f;
    f.open_ready();
    VideoPlayer::seek(f.loaded(), 2);
    VideoPlayer::seek(f.loaded(), 7);
    f.script().time = 2;  // the platform still shows the first target
    ASSERT_TRUE(f.player.poll().ok());
    // Read from `pending_seek`; the platform's clock would give 2.
    EXPECT_EQ(f.player.current_time(), 7);
    // Only a settled seek lets the next poll drop the target and take the picture.
    f.script().settled = true;
    f.script().time = 7;
    f.script().next_frame = {FrameUpdate::Kind::Frame, picture(9)};
    ASSERT_TRUE(f.player.poll().ok());
    EXPECT_FALSE(f.loaded().pending_seek);
    EXPECT_TRUE(f.player.frame());
}

TEST(VideoPlayer, NoPictureIsTakenWhileASeekIsInFlight) {
    Fixture f;
    f.open_ready();
    VideoPlayer::seek(f.loaded(), 5);
    f.script().next_frame = {FrameUpdate::Kind::Frame, picture(1)};
    // The seek left `settled` false, so this poll returns before `take_frame`, which would have
    // emptied `next_frame`.
    ASSERT_TRUE(f.player.poll().ok());
    EXPECT_FALSE(f.player.frame());
    EXPECT_EQ(f.script().next_frame.kind, FrameUpdate::Kind::Frame);  // left for later
}

TEST(VideoPlayer, EndedMeansAtRestWithinTwoHundredthsOfTheEnd) {
    struct Case {
        double time;
        bool playing;
        PlaybackState expected;
    };
    // With 10 s and a tolerance of 0.02 the limit is 9.98, so 9.985 has ended and 9.97 has not. At
    // 10 but still playing is Playing, because Ended needs rest.
    for (Case c :
         {Case{9.985, false, PlaybackState::Ended}, Case{9.97, false, PlaybackState::Paused},
          Case{10, true, PlaybackState::Playing}, Case{3, true, PlaybackState::Playing}}) {
        Fixture f;
        f.open_ready();
        f.script().time = c.time;
        f.script().playing = c.playing;
        EXPECT_EQ(VideoPlayer::state(f.loaded()), c.expected) << c.time;
    }
    Fixture loading;
    ASSERT_TRUE(loading.player.open().ok());
    EXPECT_EQ(VideoPlayer::state(loading.loaded()), PlaybackState::NotReady);
}

TEST(VideoPlayer, PlayOnAnEndedVideoStartsAgainFromZero) {
    Fixture f;
    f.open_ready();
    // At rest on the full length counts as Ended, so `play` has to rewind before it starts.
    f.script().time = 10;
    f.player.play();
    EXPECT_EQ(f.script().calls, (std::vector<std::string>{"seek 0", "play"}));
}

TEST(VideoPlayer, ALoopingVideoRestartsAtItsEndOnlyWhilePlayWasAskedFor) {
    Fixture f;
    f.player.set_looping(true);
    f.open_ready();
    f.player.play();
    f.script().calls.clear();
    f.script().time = 10;
    // A platform player stops by itself at the end; the script has to be told, or the state would
    // stay Playing and nothing would restart.
    f.script().playing = false;
    ASSERT_TRUE(f.player.poll().ok());
    EXPECT_EQ(f.script().calls, (std::vector<std::string>{"seek 0", "play"}));

    Fixture paused;
    paused.player.set_looping(true);
    paused.open_ready();
    paused.player.play();
    // Clears `play_intent`, so looping alone does not bring the video back from its end.
    paused.player.pause();
    paused.script().calls.clear();
    paused.script().time = 10;
    ASSERT_TRUE(paused.player.poll().ok());
    EXPECT_TRUE(paused.script().calls.empty());
    EXPECT_EQ(VideoPlayer::state(paused.loaded()), PlaybackState::Ended);
}

TEST(VideoPlayer, ACleredPictureIsDroppedAndTheNextOneShownAgain) {
    Fixture f;
    f.open_ready();
    f.script().next_frame = {FrameUpdate::Kind::Frame, picture(1)};
    ASSERT_TRUE(f.player.poll().ok());
    ASSERT_TRUE(f.player.frame());
    // Unlike an update of kind None, which keeps the last picture, this one must take it away.
    f.script().next_frame = {FrameUpdate::Kind::Cleared, nullptr};
    ASSERT_TRUE(f.player.poll().ok());
    EXPECT_FALSE(f.player.frame());
    f.script().next_frame = {FrameUpdate::Kind::Frame, picture(2)};
    ASSERT_TRUE(f.player.poll().ok());
    EXPECT_TRUE(f.player.frame());
}

TEST(VideoPlayer, APictureInAnUnknownFormFailsThePoll) {
    Fixture f;
    f.open_ready();
    f.script().next_frame = {FrameUpdate::Kind::Unsupported, nullptr};
    auto polled = f.player.poll();
    ASSERT_FALSE(polled.ok());
    EXPECT_EQ(polled.error().message(), text::kUnsupportedSurface);
}

TEST(VideoPlayer, UnloadKeepsPositionAndDurationAndTheNextOpenResumesPaused) {
    Fixture f;
    f.open_ready(30);
    f.player.play();
    // Set after `play`, as the place the clock has reached when the unload reads it.
    f.script().time = 12.5;
    f.player.unload_keep_position();
    EXPECT_FALSE(f.player.loaded());
    // Still readable because the vector shares the script with the player that is gone.
    EXPECT_TRUE(f.scripts[0]->destroyed);
    EXPECT_EQ(f.player.position(), 12.5);
    EXPECT_EQ(f.player.duration(), 30);
    // With nothing loaded this reports the play request, which the unload cleared.
    EXPECT_FALSE(f.player.is_playing());
    EXPECT_EQ(f.player.current_time(), 12.5);
    EXPECT_EQ(f.player.known_duration(), 30);

    ASSERT_TRUE(f.player.open().ok());
    EXPECT_EQ(f.loaded().pending_position, 12.5);
    // No "play" entry: the new load starts paused although the video was playing before.
    EXPECT_EQ(f.script().calls, (std::vector<std::string>{"volume 1", "muted 0"}));
    f.script().status = ItemStatus::Ready;
    // Needed before the poll, since a seek without a length is ignored and 12.5 would not be
    // reached.
    f.script().duration = 30;
    ASSERT_TRUE(f.player.poll().ok());
    EXPECT_EQ(f.script().calls.back(), "seek 12.5");
}

TEST(VideoPlayer, UnloadBeforePreparationKeepsThePendingPositionAndTheOldDuration) {
    Fixture f;
    f.open_ready(8);
    f.player.unload_keep_position();
    ASSERT_TRUE(f.player.open().ok());
    // This second load never becomes Ready and has no length, so the unload takes 4 from the
    // pending position and leaves the 8 from the first load.
    VideoPlayer::seek(f.loaded(), 4);
    f.player.unload_keep_position();
    EXPECT_EQ(f.player.position(), 4);
    EXPECT_EQ(f.player.duration(), 8);
    // A second unload only clears the play request.
    f.player.play();
    f.player.unload_keep_position();
    EXPECT_FALSE(f.player.play_requested());
    EXPECT_EQ(f.player.position(), 4);
}

TEST(VideoPlayer, WhileNothingIsLoadedPlayAndPauseOnlyChangeTheRequest) {
    Fixture f;
    f.player.play();
    EXPECT_TRUE(f.player.is_playing());
    f.player.pause();
    EXPECT_FALSE(f.player.is_playing());
    // Neither call made a platform player; only `open` does.
    EXPECT_TRUE(f.scripts.empty());
}

TEST(VideoPlayer, CurrentTimeIsNeverNegativeOrNotANumber) {
    Fixture f;
    f.open_ready();
    // The load is prepared and no seek is pending, so the time comes from the platform's clock and
    // both bad values are turned into 0.
    f.script().time = -2;
    EXPECT_EQ(f.player.current_time(), 0);
    f.script().time = std::nan("");
    EXPECT_EQ(f.player.current_time(), 0);
}

}  // namespace
}  // namespace zephrin::video
