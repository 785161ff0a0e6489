#pragma once

// TestAppContext: an App on the deterministic test dispatcher, for tests of the framework and of
// everything built on it. Nothing runs until the test asks (run_until_parked, advance_clock);
// the order of runnable work comes from the seed, taken from the GUI_TEST_SEED environment
// variable when set (default 0), so a failing order can be replayed.

#include <cstdint>
#include <optional>

#include "gui/app/app.h"
#include "gui/executor/test_dispatcher.h"

namespace gui {

class TestAppContext {
public:
    static constexpr const char* kSeedVariable = "GUI_TEST_SEED";

    // Uses `seed`, or the environment's seed, or 0.
    explicit TestAppContext(std::optional<uint64_t> seed = std::nullopt);
    ~TestAppContext();
    TestAppContext(const TestAppContext&) = delete;
    TestAppContext& operator=(const TestAppContext&) = delete;

    // The seed GUI_TEST_SEED names, or 0 when it is unset or not a number.
    static uint64_t seed_from_env();

    App& app() { return *app_; }
    operator App&() { return *app_; }
    TestDispatcher& dispatcher() { return dispatcher_; }
    uint64_t seed() const { return dispatcher_.seed(); }

    // Runs main-thread work, background work and due timers until nothing is runnable.
    void run_until_parked() { dispatcher_.run_until_parked(); }
    // Moves the fake clock forward (firing timers on the way) and runs until parked.
    void advance_clock(Duration by) { dispatcher_.advance_clock(by); }

    template <typename T, typename F>
    Entity<T> new_entity(F&& build_or_value) {
        return app_->new_entity<T>(std::forward<F>(build_or_value));
    }
    template <typename T, typename F>
    decltype(auto) update(const Entity<T>& entity, F&& f) {
        return app_->update(entity, std::forward<F>(f));
    }
    template <typename T>
    const T& read(const Entity<T>& entity) {
        return app_->read(entity);
    }

private:
    TestDispatcher dispatcher_;
    std::unique_ptr<App> app_;
};

}  // namespace gui
