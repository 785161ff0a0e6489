/*
 * Drives documents through the video hooks in a test window: opening, playing, hiding, closing and
 * release, plus files that can't be shown. Tests that need a sample clip skip where none can be
 * made; the one for refused paths needs none. Pictures and times arrive from the media pipeline's
 * threads, so tests wait with `frames_until` before they judge them. What the user would see is
 * checked by searching the text of the element tree.
 */
#include "video_player/video_documents.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "base/testing/env.h"
#include "base/testing/wait.h"
#include "components/test_support/widget_test.h"
#include "document/document.h"
#include "gui/element/view.h"
#include "gui/test/test_window.h"
#include "video/test_support/samples.h"
#include "video/texts.h"
#include "video_player/texts.h"
#include "video_player/video_view.h"

namespace zephrin::video_player {
namespace {

namespace fs = std::filesystem;
using document::Content;
using document::Document;

// A document pane's document on a window of its own, with the video hooks installed and the
// system's player behind them.
struct VideoDocumentTest : ::testing::Test {
    gui::TestAppContext cx;
    zephrin::testing::TempDir dir{"video-document"};

    void SetUp() override {
        components::testing::install_widget_environment(cx.app());
        install(cx.app());
    }
    gui::Entity<Document> make(const fs::path& path) {
        return cx.new_entity<Document>([&](gui::Context<Document>& c) {
            return document::new_pane_item_entity(path, dir.path(), c);
        });
    }
    // Runs the pending work before returning, so a test may read the document's content and its
    // view straight away.
    gui::TestWindow show(const gui::Entity<Document>& d) {
        auto w = gui::TestWindow::open(cx, gui::root_view(d), {640, 420});
        w.run_until_parked();
        return w;
    }
    // Draws frames as the display would, running the platform's events between them, until
    // `done`: the media pipeline decodes on threads of its own.
    bool frames_until(gui::TestWindow& w, const std::function<bool()>& done) {
        bool first = true;
        return zephrin::testing::wait_until(done, [&] {
            // The first step pumps nothing. Later ones handle platform events before drawing, so a
            // picture those events deliver can appear in that same frame.
            if (!first) {
                video::process_platform_events(10);
                w.window().draw();
                w.run_until_parked();
            }
            first = false;
        });
    }
    // A name such as `div#video-surface` finds an element. Quotes inside the searched string pin
    // down a whole text: `"0:02"` with its quotes doesn't match within `"10:02"`.
    bool shows(const gui::TestWindow& w, std::string_view what) {
        return w.element_tree().find(what) != std::string::npos;
    }
};

TEST_F(VideoDocumentTest, AVideoFileOpensAsADocumentAndShowsItsFirstPicture) {
    if (!video::testing::can_make_samples())
        GTEST_SKIP() << "GStreamer's command-line tool or its test elements are missing";
    const std::string sample = video::testing::video_sample(160, 120, 2);
    auto d = make(sample);
    auto w = show(d);
    // Checked without waiting for frames: `open_video` sets the content as soon as the view
    // exists, before any picture is decoded.
    EXPECT_EQ(cx.read(d).content(), Content::Video);
    auto view = document_video(cx.app(), d.id());
    ASSERT_TRUE(view);
    // The player is given the resolved path, so the expected side is resolved as well; a temporary
    // folder reached through a link would otherwise make the two differ.
    EXPECT_EQ(cx.read(*view).player().path(), fs::canonical(sample).string());
    EXPECT_TRUE(shows(w, "div#video-surface"));
    // The picture and the length of the two-second sample both come from the pipeline, so they are
    // waited for together.
    EXPECT_TRUE(frames_until(w, [&] { return shows(w, "img") && shows(w, "\"0:02\""); }));
    EXPECT_FALSE(shows(w, text::kLoading));
}

TEST_F(VideoDocumentTest, PlaysUntilTheTimeLabelMovesAndPausesOnSpace) {
    if (!video::testing::can_make_samples())
        GTEST_SKIP() << "GStreamer's command-line tool or its test elements are missing";
    auto d = make(video::testing::video_sample(160, 120, 2));
    auto w = show(d);
    ASSERT_TRUE(frames_until(w, [&] { return shows(w, "img"); }));
    auto b = w.element_bounds("div#video-surface");
    ASSERT_TRUE(b);
    w.simulate_click({b->origin.x + 10, b->origin.y + 10});
    auto view = *document_video(cx.app(), d.id());
    EXPECT_TRUE(cx.read(view).player().is_playing());
    // The label starts below one second, so seeing `0:01` shows that playback has really advanced
    // and not merely been requested.
    EXPECT_TRUE(frames_until(w, [&] { return shows(w, "\"0:01\""); }));
    w.simulate_keystroke("space");
    EXPECT_FALSE(cx.read(view).player().is_playing());
    const double held = cx.read(view).player().current_time();
    // A paused view has to stop asking for animation frames. The time is compared after that, so a
    // clock still running behind the pause would show as drift from `held`.
    EXPECT_TRUE(frames_until(w, [&] { return !w.window().animation_frame_requested(); }));
    EXPECT_NEAR(cx.read(view).player().current_time(), held, 0.05);
}

// The pane's focus reaches the video: Space plays without a click first.
TEST_F(VideoDocumentTest, AFocusedVideoDocumentTakesSpaceWithoutAClick) {
    if (!video::testing::can_make_samples())
        GTEST_SKIP() << "GStreamer's command-line tool or its test elements are missing";
    auto d = make(video::testing::video_sample(160, 120, 2));
    auto w = show(d);
    ASSERT_TRUE(frames_until(w, [&] { return shows(w, "img"); }));
    auto view = *document_video(cx.app(), d.id());
    // Focus is cleared first, so that Space can reach the video only by way of the document's own
    // `focus` call.
    w.window().blur();
    cx.read(d).focus(w.window(), cx.app());
    w.simulate_keystroke("space");
    EXPECT_TRUE(cx.read(view).player().is_playing());
}

TEST_F(VideoDocumentTest, AHiddenTabLetsItsVideoPlayerGoAndResumesPausedWhereItWas) {
    if (!video::testing::can_make_samples())
        GTEST_SKIP() << "GStreamer's command-line tool or its test elements are missing";
    auto d = make(video::testing::video_sample(160, 120, 2));
    auto w = show(d);
    auto view = *document_video(cx.app(), d.id());
    ASSERT_TRUE(frames_until(w, [&] { return shows(w, "img"); }));
    cx.update(view, [](VideoView& v, gui::Context<VideoView>& c) { v.toggle_playback(c); });
    // Playing past 0.5 lets the later checks tell a kept place from a restart at zero.
    ASSERT_TRUE(frames_until(w, [&] { return cx.read(view).player().current_time() > 0.5; }));
    // The tab holding the document's pane goes out of sight.
    document::DocumentPane(cx.app(), d).tab_hidden();
    EXPECT_FALSE(cx.read(view).player().loaded());
    // Read after the player was let go, so this is the place the view remembers on its own. It is
    // the reference for the resumed time.
    const double kept = cx.read(view).player().position();
    EXPECT_GT(kept, 0.5);
    // Shown again: loading, then the picture at the kept place, paused.
    w.run_until_parked();
    // A picture alone doesn't prove the place: it may have been decoded before the seek finished.
    // The time is compared once no seek is pending.
    EXPECT_TRUE(frames_until(w, [&] {
        const auto& p = cx.read(view).player();
        return p.frame() && !p.loaded()->pending_seek && p.loaded()->prepared;
    }));
    EXPECT_FALSE(cx.read(view).player().is_playing());
    // With `kept` at 0.60, for example, a resumed time from 0.56 to 0.64 passes, while a restart
    // at zero fails by far.
    EXPECT_NEAR(cx.read(view).player().current_time(), kept, 0.04);
}

// Closing the pane stops a playing video at once and lets its player go, though the document
// itself may live a moment longer.
TEST_F(VideoDocumentTest, ClosingItsPaneStopsThePlayingVideo) {
    if (!video::testing::can_make_samples())
        GTEST_SKIP() << "GStreamer's command-line tool or its test elements are missing";
    auto d = make(video::testing::video_sample(160, 120, 2));
    auto w = show(d);
    auto view = *document_video(cx.app(), d.id());
    ASSERT_TRUE(frames_until(w, [&] { return shows(w, "img"); }));
    cx.update(view, [](VideoView& v, gui::Context<VideoView>& c) { v.toggle_playback(c); });
    ASSERT_TRUE(frames_until(w, [&] { return cx.read(view).player().current_time() > 0.2; }));
    // The test still holds `d` and `view`, so neither is released here: the stop has to come from
    // closing the pane.
    document::DocumentPane(cx.app(), d).close();
    EXPECT_FALSE(cx.read(view).player().is_playing());
    EXPECT_FALSE(cx.read(view).player().loaded());
}

TEST_F(VideoDocumentTest, AFileWithOnlySoundSaysItHasNoVideoTrack) {
    if (!video::testing::can_make_samples())
        GTEST_SKIP() << "GStreamer's command-line tool or its test elements are missing";
    auto d = make(video::testing::audio_only_sample());
    auto w = show(d);
    // Such a file is a regular one and passes `resolve_video_path`, so the refusal comes from the
    // player once it has looked inside, which takes some frames.
    EXPECT_TRUE(frames_until(w, [&] { return shows(w, video::text::kNoVideoTrack); }));
}

TEST_F(VideoDocumentTest, PathsThatAreNoRegularFileFailBeforeAnyPlayer) {
    // A folder with a video's name: the extension leads to the video hook, and the check of the
    // file's kind has to refuse it, both directly and through the link.
    fs::create_directories(dir / "clip.mov");
    fs::create_symlink(dir / "clip.mov", dir / "link.mp4");
    struct Case {
        fs::path path;
        std::string text;
    };
    // The first two cases get the view's own text, from the check for a regular file. The missing
    // path fails earlier, in `canonical`, and shows the system's words for that error.
    for (const Case& c : {Case{dir / "clip.mov", text::kNotRegularVideo},
                          Case{dir / "link.mp4", text::kNotRegularVideo},
                          Case{dir / "missing.m4v", "No such file or directory"}}) {
        auto d = make(c.path);
        [[maybe_unused]] auto w = show(d);
        EXPECT_EQ(cx.read(d).content(), Content::Failed) << c.path;
        EXPECT_EQ(cx.read(d).error(), c.text) << c.path;
        // `open_video` returns before it makes a view, so nothing is filed under the document's
        // id.
        EXPECT_FALSE(document_video(cx.app(), d.id()));
    }
}

TEST_F(VideoDocumentTest, ReleasingTheDocumentReleasesItsVideo) {
    if (!video::testing::can_make_samples())
        GTEST_SKIP() << "GStreamer's command-line tool or its test elements are missing";
    // Kept in an optional so that the test can drop its own handle at a chosen moment. The id is
    // copied out first, since it is needed after the document has gone.
    std::optional<gui::Entity<Document>> d = make(video::testing::video_sample(160, 120, 2));
    const gui::EntityId id = d->id();
    {
        auto w = show(*d);
        ASSERT_TRUE(document_video(cx.app(), id));
        // The window shows the document as its root view and so holds it too. Both the window and
        // the test's handle must go before the document can be released.
        w.window().remove();
        w.run_until_parked();
    }
    d.reset();
    // Lets the release handler run; it erases the map entry, and the lookup below then finds
    // nothing.
    cx.run_until_parked();
    EXPECT_FALSE(document_video(cx.app(), id));
}

}  // namespace
}  // namespace zephrin::video_player
