/*
 * Checks that seeded scheduling changes the order of asynchronous work but not its result. Twelve
 * background jobs send squares through a channel to a collector task, which folds them into an
 * entity, and the test compares the sums and arrival orders of runs under different seeds.
 */
#include "gui/test/test_app_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/executor/channel.h"

namespace gui {
namespace {

using namespace std::chrono_literals;

// Background jobs report through a channel to a task that folds the results into an entity.
struct Totals {
    long sum{0};
    // Values in the order the collector received them, which is the trace of the schedule.
    std::vector<int> arrival;
    Task<void> collector;
};

struct Outcome {
    long sum;
    std::vector<int> arrival;
};

Outcome run_jobs(uint64_t seed) {
    TestAppContext cx(seed);
    auto [tx, rx] = unbounded_channel<int>();
    auto totals = cx.new_entity<Totals>([&, rx = std::move(rx)](Context<Totals>& tcx) mutable {
        Totals t;
        t.collector = tcx.spawn(
            [rx = std::move(rx)](WeakEntity<Totals> self, App& app) mutable -> Task<void> {
                // Receives until recv yields no value, then the task ends.
                while (auto v = co_await rx.recv()) {
                    co_await self.update_or_end(app, [&](Totals& t, Context<Totals>& c) {
                        t.sum += *v;
                        t.arrival.push_back(*v);
                        c.notify();
                    });
                }
            });
        return t;
    });
    std::vector<Task<void>> jobs;
    for (int i = 1; i <= 12; ++i) {
        // Each job captures its own copy of the sender, so the channel keeps senders after the
        // local one is destroyed below.
        jobs.push_back(cx.app().spawn([i, tx](App& app) -> Task<void> {
            int v = co_await app.background_spawn([i] { return i * i; });
            // Delays of 0, 1 or 2 ms mix timers into the schedule; jobs 3, 6, 9 and 12 wait 0 ms.
            co_await timer(std::chrono::milliseconds(i % 3));
            (void)tx.try_send(v);
        }));
    }
    { auto gone = std::move(tx); }
    // Ten milliseconds exceeds the longest delay of 2 ms, so every job's timer comes due before
    // the totals are read.
    cx.advance_clock(10ms);
    const Totals& t = totals.read(cx);
    return {t.sum, t.arrival};
}

// The order of work depends on the seed; the result must not, and a seed replays its order.
TEST(TestAppContext, WorkloadsGiveOneResultUnderEverySeedAndReplayPerSeed) {
    const Outcome reference = run_jobs(0);
    EXPECT_EQ(reference.sum, 650);  // 1² + … + 12²
    bool orders_differ = false;
    for (uint64_t seed = 1; seed <= 16; ++seed) {
        Outcome o = run_jobs(seed);
        EXPECT_EQ(o.sum, reference.sum) << "seed " << seed;
        // Runs the same seed a second time in a fresh context; equal arrival lists show the order
        // is reproducible.
        EXPECT_EQ(o.arrival, run_jobs(seed).arrival) << "seed " << seed << " did not replay";
        // One seed whose order differs from seed 0 is enough, since some seeds may happen to
        // agree.
        orders_differ = orders_differ || o.arrival != reference.arrival;
    }
    EXPECT_TRUE(orders_differ) << "the seed never changed the order of work";
}

}  // namespace
}  // namespace gui
