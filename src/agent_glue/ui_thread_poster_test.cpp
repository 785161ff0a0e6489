// The UI thread poster against the framework's deterministic test dispatcher.

#include "agent_glue/ui_thread_poster.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "agent_glue/agent_global.h"
#include "gui/app/app.h"
#include "gui/test/test_app_context.h"

namespace zephrin::agent_glue {
namespace {

// Fifty jobs are posted from a second thread, and the test dispatcher holds them until the test
// runs it, so order and thread can be checked without timing.
TEST(UiThreadPosterTest, JobsFromAnotherThreadRunOnTheMainThreadInOrder) {
    gui::TestAppContext cx;
    UiThreadPoster poster(cx.app().dispatcher());
    std::vector<int> ran;
    bool off_main = false;
    std::thread sender([&] {
        for (int i = 0; i < 50; ++i) {
            // `i` is copied into each job because the loop variable is gone by the time the jobs
            // run.
            poster.post([&, i] {
                off_main |= !cx.dispatcher().is_main_thread();
                ran.push_back(i);
            });
        }
    });
    // After the join every job is queued, yet none has run: posting only queues.
    sender.join();
    EXPECT_TRUE(ran.empty());
    cx.run_until_parked();
    std::vector<int> expected;
    for (int i = 0; i < 50; ++i)
        expected.push_back(i);
    EXPECT_EQ(ran, expected);
    EXPECT_FALSE(off_main);
}

TEST(UiThreadPosterTest, AClosedPosterDropsLaterJobs) {
    gui::TestAppContext cx;
    UiThreadPoster poster(cx.app().dispatcher());
    int ran = 0;
    poster.post([&] { ++ran; });
    // Closing does not recall the job already queued, so one of the two runs.
    poster.close();
    poster.post([&] { ++ran; });
    cx.run_until_parked();
    EXPECT_EQ(ran, 1);
}

TEST(AgentLayerTest, InstallsTheContextAsAGlobalAndEndsItsPoster) {
    gui::TestAppContext cx;
    // Held outside the inner scope so that the poster survives the layer and can be used after its
    // destructor closed it.
    std::shared_ptr<UiThreadPoster> poster;
    {
        AgentLayer layer(cx.app());
        const auto& global = cx.app().global<AgentGlobal>();
        EXPECT_EQ(global.context, &layer.context());
        poster = global.poster;
    }
    // A task that outlives the layer may still post: nothing reaches the loop.
    int ran = 0;
    poster->post([&] { ++ran; });
    cx.run_until_parked();
    EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace zephrin::agent_glue
