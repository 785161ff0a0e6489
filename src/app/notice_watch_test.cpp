/*
 * Follows a notice from its sender to the window's notice list, once from settings with the window
 * open, once from before it opens, and once from a session save that fails. Delivery passes
 * through another thread, so the tests poll with shows_notice instead of checking straight after
 * the send. The session test builds its own window, because that window needs a store whose writer
 * fails.
 */
#include "app/notice_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/test_support/app_window_fixture.h"
#include "app_state/store.h"
#include "base/testing/wait.h"

namespace zephrin::app {
namespace {

using testing::SettingsWindowTest;

// Runs the window's loop until its notices hold `text` or a generous bound passes: the writer's
// thread sends when it gets to it.
bool shows_notice(gui::TestAppContext& cx, gui::TestWindow& w, const gui::Entity<AppWindow>& e,
                  const std::string& text) {
    return zephrin::testing::wait_until(
        [&] {
            // The list is read afresh on each poll, since the window may have drained more texts
            // between two tries.
            for (const auto& n : cx.read(e).notices().list())
                if (n.text == text)
                    return true;
            return false;
        },
        [&] { w.run_until_parked(); });
}

TEST_F(SettingsWindowTest, ASettingsNoticeSentWhileTheWindowRunsIsShown) {
    auto w = open();
    cx.app().global<settings::Settings>().post_notice("Cannot save settings: No space left");
    EXPECT_TRUE(shows_notice(cx, w, *entity, "Cannot save settings: No space left"));
    EXPECT_NE(w.element_tree().find("Cannot save settings: No space left"), std::string::npos);
}

TEST_F(SettingsWindowTest, ASettingsNoticeFromBeforeTheWindowIsShownOnceItOpens) {
    // Nothing is there to be woken yet, so this passes only if the text waits in its channel until
    // the window drains it.
    cx.app().global<settings::Settings>().post_notice("Settings unavailable: bad");
    auto w = open();
    EXPECT_TRUE(shows_notice(cx, w, *entity, "Settings unavailable: bad"));
}

TEST_F(SettingsWindowTest, AFailedSessionSaveIsShown) {
    // The save function fails on each call, so one save_session is enough. The expected notice
    // joins the first argument and the error: "Cannot save session" and "disk I/O error" give
    // "Cannot save session: disk I/O error".
    auto writer = app_state::SessionWriter::spawn(
        "Cannot save session", "session-writer",
        [](app_state::SessionSubmission&) -> Result<void> { return Error("disk I/O error"); });
    ASSERT_TRUE(writer.ok());
    app_state::Store store(std::move(*writer), [] { return app_state::IdleCheckpoint{}; });
    entity = AppWindow::create(cx.app(), clock, std::nullopt, "/tmp/zephrin-home", &store);
    auto w = gui::TestWindow::open(cx, gui::root_view(*entity), {1100, 740});
    cx.update(*entity, [](AppWindow& a, gui::Context<AppWindow>&) { a.save_session(); });
    EXPECT_TRUE(shows_notice(cx, w, *entity, "Cannot save session: disk I/O error"));
    // The window stops listening before the store goes, as at the quit.
    cx.update(*entity, [](AppWindow& a, gui::Context<AppWindow>&) { a.begin_quit(); });
    cx.run_until_parked();
}

}  // namespace
}  // namespace zephrin::app
