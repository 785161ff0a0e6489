/*
 * Exercises App through handles and contexts: updates, the effect flush, subscriptions, release,
 * globals and access tracking. Each test builds its own TestAppContext, so no state passes between
 * tests. Effects of an outermost update are flushed before it returns and can be checked at once,
 * while releases and work deferred outside an update need run_until_parked first. The death tests
 * match the panic text of broken invariants.
 */
#include "gui/app/app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/test/test_app_context.h"

namespace gui {
namespace {

using ::testing::ElementsAre;

struct Counter {
    int count{0};
};

struct Changed {
    int value;
};

struct Log {
    std::vector<std::string> lines;
};

TEST(App, UpdateChangesTheValueAndReturnsTheResult) {
    TestAppContext cx;
    auto counter = cx.new_entity<Counter>(Counter{3});
    // Pre-increment turns 3 into 4 and returns it; the read below then shows that the leased value
    // was put back.
    int returned = counter.update(cx, [](Counter& c, Context<Counter>&) { return ++c.count; });
    EXPECT_EQ(returned, 4);
    EXPECT_EQ(counter.read(cx).count, 4);
}

TEST(App, EntityIdsAreStableHashableAndNeverReused) {
    TestAppContext cx;
    EntityId first;
    {
        auto a = cx.new_entity<Counter>(Counter{});
        first = a.id();
        EXPECT_EQ(a.downgrade().id(), first);
        EXPECT_EQ(std::hash<EntityId>{}(a.id()), std::hash<EntityId>{}(first));
    }
    // Lets the pending release finish, so that the slot is free again before the next entity is
    // created.
    cx.run_until_parked();
    auto b = cx.new_entity<Counter>(Counter{});
    EXPECT_NE(b.id(), first);  // same slot, new generation
}

// Observers run after the update that notified, once however often it notified.
TEST(App, ObserversRunAfterTheUpdateOncePerFlush) {
    TestAppContext cx;
    auto counter = cx.new_entity<Counter>(Counter{});
    std::vector<int> seen;
    auto sub = cx.app().observe(
        counter, [&](const Entity<Counter>& c, App& app) { seen.push_back(c.read(app).count); });
    counter.update(cx, [&](Counter& c, Context<Counter>& ccx) {
        c.count = 1;
        ccx.notify();
        ccx.notify();
        EXPECT_TRUE(seen.empty()) << "observer ran inside the update";
        c.count = 2;
    });
    // Two notifies before the flush collapse into one call, and the observer reads the value at
    // flush time, so it sees 2 and not the 1 that was set when notify was called.
    EXPECT_THAT(seen, ElementsAre(2));
}

TEST(App, EventsArriveAfterTheEmittersUpdateInEmissionOrder) {
    TestAppContext cx;
    auto emitter = cx.new_entity<Counter>(Counter{});
    auto log = cx.new_entity<Log>(Log{});
    // Declared outside the update so that the subscription outlives the closure that creates it.
    Subscription sub;
    log.update(cx, [&](Log&, Context<Log>& lcx) {
        sub = lcx.subscribe<Changed>(
            emitter, [](Log& l, const Entity<Counter>&, const Changed& e, Context<Log>&) {
                l.lines.push_back("event " + std::to_string(e.value));
            });
    });
    emitter.update(cx, [&](Counter&, Context<Counter>& ecx) {
        ecx.emit(Changed{1});
        ecx.emit(Changed{2});
        // This nested update ends at depth 1, not 0, so it does not flush. Its line is therefore
        // logged directly, ahead of events 1 and 2, although those were emitted earlier.
        log.update(cx, [](Log& l, Context<Log>&) { l.lines.push_back("in update"); });
        ecx.emit(Changed{3});
    });
    EXPECT_THAT(log.read(cx).lines, ElementsAre("in update", "event 1", "event 2", "event 3"));
}

TEST(App, AHandlerEndsItsSubscriptionByItsReturnValue) {
    TestAppContext cx;
    auto emitter = cx.new_entity<Counter>(Counter{});
    std::vector<int> seen;
    auto sub =
        cx.app().subscribe<Changed>(emitter, [&](const Entity<Counter>&, const Changed& e, App&) {
            seen.push_back(e.value);
            // The value is recorded before the decision, so 2 is still seen; 3 and 4 find no
            // handler although sub is still held.
            return e.value == 2 ? SubscriptionControl::Unsubscribe : SubscriptionControl::Keep;
        });
    for (int i = 1; i <= 4; ++i) {
        // Each pass is an outermost update, so its event is delivered before the next one is
        // emitted.
        emitter.update(cx, [&](Counter&, Context<Counter>& ecx) { ecx.emit(Changed{i}); });
    }
    EXPECT_THAT(seen, ElementsAre(1, 2));
}

TEST(App, DroppingASubscriptionUnsubscribesAndDetachKeepsIt) {
    TestAppContext cx;
    auto emitter = cx.new_entity<Counter>(Counter{});
    int dropped_calls = 0;
    int detached_calls = 0;
    {
        auto dropped =
            cx.app().observe(emitter, [&](const Entity<Counter>&, App&) { ++dropped_calls; });
        auto detached =
            cx.app().observe(emitter, [&](const Entity<Counter>&, App&) { ++detached_calls; });
        // After detach the end of this block no longer unsubscribes the callback, whereas the
        // other handle removes its own there.
        detached.detach();
    }
    emitter.update(cx, [](Counter&, Context<Counter>& ecx) { ecx.notify(); });
    EXPECT_EQ(dropped_calls, 0);
    EXPECT_EQ(detached_calls, 1);
}

TEST(App, ListenersOfAReleasedSubscriberStopQuietly) {
    TestAppContext cx;
    auto emitter = cx.new_entity<Counter>(Counter{});
    int calls = 0;
    {
        auto listener = cx.new_entity<Log>(Log{});
        listener.update(cx, [&](Log&, Context<Log>& lcx) {
            // Detached, so only the release of the listener can end the observation, not the loss
            // of a Subscription.
            lcx.observe(emitter, [&](Log&, const Entity<Counter>&, Context<Log>&) { ++calls; })
                .detach();
        });
        emitter.update(cx, [](Counter&, Context<Counter>& ecx) { ecx.notify(); });
    }
    // The listener's last handle went at the end of the block; the second notify then leaves calls
    // at the 1 counted while it was alive.
    cx.run_until_parked();
    emitter.update(cx, [](Counter&, Context<Counter>& ecx) { ecx.notify(); });
    EXPECT_EQ(calls, 1);
}

TEST(App, NestedUpdatesOfOtherEntitiesAreFine) {
    TestAppContext cx;
    auto a = cx.new_entity<Counter>(Counter{});
    auto b = cx.new_entity<Counter>(Counter{});
    a.update(cx, [&](Counter& av, Context<Counter>& acx) {
        b.update(acx, [&](Counter& bv, Context<Counter>&) { bv.count = 7; });
        // The inner update has put b's value back, so b can be read while a is still leased: 7 + 1
        // gives 8.
        av.count = b.read(acx).count + 1;
    });
    EXPECT_EQ(a.read(cx).count, 8);
}

TEST(AppDeathTest, ReentrantUpdateOfTheSameEntityPanics) {
    // The threadsafe style re-executes the test binary for the dying statement instead of relying
    // on a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            TestAppContext cx;
            auto a = cx.new_entity<Counter>(Counter{});
            a.update(cx, [&](Counter&, Context<Counter>& acx) {
                // The outer update has leased a's value out of its slot, so a second lease of it
                // must panic.
                a.update(acx, [](Counter&, Context<Counter>&) {});
            });
        },
        "re-entrant update of the same entity");
}

// Holds a weak handle to itself; a strong one would keep the entity from ever being released.
struct SelfAware {
    WeakEntity<SelfAware> self;
    int built_with{0};
};

TEST(App, AReservedEntityCanHandOutWeakHandlesToItselfWhileBuilding) {
    TestAppContext cx;
    auto reservation = cx.app().reserve_entity<SelfAware>();
    // Taken before a value exists. The identity is fixed by the reservation, so this handle later
    // resolves to the finished entity.
    auto early = reservation.downgrade();
    auto entity = cx.app().insert_entity(std::move(reservation), [&](Context<SelfAware>& scx) {
        // The 5 marks the value as the builder's, and is what the early handle must read in the
        // end.
        return SelfAware{scx.weak_entity(), 5};
    });
    EXPECT_EQ(early.id(), entity.id());
    EXPECT_EQ(entity.read(cx).self.id(), entity.id());
    ASSERT_TRUE(early.upgrade().has_value());
    EXPECT_EQ(early.upgrade()->read(cx).built_with, 5);
}

TEST(App, ReleaseHooksRunOnceWithTheValueAliveWhenTheLastHandleGoes) {
    TestAppContext cx;
    std::vector<int> released;
    auto first = cx.new_entity<Counter>(Counter{41});
    WeakEntity<Counter> weak = first.downgrade();
    first.update(cx, [&](Counter&, Context<Counter>& ccx) {
        // Registered first, so it records 41 before the app-level hook below adds 41 + 1 = 42.
        ccx.on_release([&](Counter& c, App&) { released.push_back(c.count); }).detach();
    });
    auto app_level =
        cx.app().observe_release(first, [&](Counter& c, App&) { released.push_back(c.count + 1); });
    auto second = first;  // another strong handle
    first = {};
    cx.run_until_parked();
    // The second handle still holds the entity, so no hook may have run and the weak handle must
    // upgrade.
    EXPECT_TRUE(released.empty());
    EXPECT_TRUE(weak.upgrade().has_value());
    second = {};
    // Checked before the pending work runs: upgrading fails at once, while the hooks wait for the
    // flush.
    EXPECT_FALSE(weak.upgrade().has_value())
        << "weak handles fail once the last strong one is gone";
    cx.run_until_parked();
    EXPECT_THAT(released, ElementsAre(41, 42));
    // Another run with nothing left to release must not call the hooks again.
    cx.run_until_parked();
    EXPECT_EQ(released.size(), 2u);
    // Updating through a dead weak handle reports an error in the Result and does not run the
    // callback.
    auto result = weak.update(cx, [](Counter& c, Context<Counter>&) { return c.count; });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "entity released");
}

TEST(App, DeferredClosuresRunAfterTheCurrentUpdate) {
    TestAppContext cx;
    auto log = cx.new_entity<Log>(Log{});
    log.update(cx, [&](Log& l, Context<Log>& lcx) {
        // Queued first but run in the flush, so its line comes after the one pushed directly
        // below.
        lcx.defer([](Log& l2, Context<Log>&) { l2.lines.push_back("deferred"); });
        l.lines.push_back("update");
    });
    EXPECT_THAT(log.read(cx).lines, ElementsAre("update", "deferred"));

    // Outside any update, deferring waits for the dispatcher.
    bool ran = false;
    // With no update whose end could flush it, the closure waits until the dispatcher runs its
    // pending work.
    cx.app().defer([&](App&) { ran = true; });
    EXPECT_FALSE(ran);
    cx.run_until_parked();
    EXPECT_TRUE(ran);
}

struct Theme {
    std::string name{"light"};
};

TEST(App, GlobalsInstallReadUpdateAndNotifyObservers) {
    TestAppContext cx;
    App& app = cx.app();
    std::vector<std::string> seen;
    auto sub = app.observe_global<Theme>([&](App& a) { seen.push_back(a.global<Theme>().name); });
    EXPECT_FALSE(app.has_global<Theme>());
    EXPECT_EQ(app.try_global<Theme>(), nullptr);

    // No update is open here, so the observer has run by the time each of these calls returns. It
    // therefore records every name in turn instead of just the last.
    app.set_global(Theme{"dark"});
    EXPECT_EQ(app.global<Theme>().name, "dark");
    app.set_global(Theme{"dim"});
    app.update_global<Theme>([](Theme& t, App&) { t.name += "+"; });
    EXPECT_THAT(seen, ElementsAre("dark", "dim", "dim+"));

    struct Cache {
        int hits{0};
    };
    // The first call creates the value with 0 hits and the second finds the same one, so the two
    // increments add up to 2.
    app.default_global<Cache>().hits++;
    app.default_global<Cache>().hits++;
    EXPECT_EQ(app.global<Cache>().hits, 2);
}

TEST(AppDeathTest, AMissingGlobalIsABrokenInvariant) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // global returns a reference and has no way to report absence; try_global is the call for a
    // global that may be missing.
    EXPECT_DEATH(
        {
            TestAppContext cx;
            (void)cx.app().global<Theme>();
        },
        "no state of type gui::.*Theme exists");
}

TEST(AppDeathTest, UpdatingAGlobalInsideItsOwnLeasePanics) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            TestAppContext cx;
            cx.app().set_global(Theme{});
            cx.app().update_global<Theme>(
                [](Theme&, App& app) { app.update_global<Theme>([](Theme&, App&) {}); });
        },
        "during its own update");
}

TEST(App, AccessTrackingAndTheNotifyHookSupportWindowInvalidation) {
    TestAppContext cx;
    auto a = cx.new_entity<Counter>(Counter{});
    auto b = cx.new_entity<Counter>(Counter{});
    auto c = cx.new_entity<Counter>(Counter{});
    cx.app().begin_access_tracking();
    (void)a.read(cx);
    // An update counts as an access even if it changes nothing, which is why b is listed.
    b.update(cx, [](Counter&, Context<Counter>&) {});
    (void)a.read(cx);
    auto read = cx.app().end_access_tracking();
    // The second read of a adds nothing, and c, created before tracking began and not touched
    // during it, is absent.
    EXPECT_THAT(read, ElementsAre(a.id(), b.id()));

    std::vector<EntityId> notified;
    auto hook = cx.app().on_any_notify([&](EntityId id) { notified.push_back(id); });
    c.update(cx, [](Counter&, Context<Counter>& ccx) { ccx.notify(); });
    a.update(cx, [](Counter&, Context<Counter>& ccx) { ccx.notify(); });
    // The hook sees entities in the order they were notified, whatever the order of their
    // creation.
    EXPECT_THAT(notified, ElementsAre(c.id(), a.id()));
}

TEST(App, TypeErasedHandlesDowncastToTheirOwnTypeOnly) {
    TestAppContext cx;
    auto counter = cx.new_entity<Counter>(Counter{9});
    // A second strong handle to the same entity that carries its type, which is what is and
    // downcast compare.
    AnyEntity any = counter;
    EXPECT_TRUE(any.is<Counter>());
    EXPECT_FALSE(any.downcast<Log>().has_value());
    ASSERT_TRUE(any.downcast<Counter>().has_value());
    EXPECT_EQ(any.downcast<Counter>()->read(cx).count, 9);
    // Going through a weak type-erased handle and back keeps the identity.
    EXPECT_EQ(any.downgrade().upgrade()->id(), counter.id());
}

}  // namespace
}  // namespace gui
