// Throughput of the UI framework's model: entity updates with notify (and an observer in the
// flush), and spawning tasks that run to completion on the main thread.

#include <benchmark/benchmark.h>

#include "gui/app/app.h"
#include "gui/executor/headless_dispatcher.h"
#include "gui/executor/test_dispatcher.h"

namespace {

// Measures the model without a window: changes and events on an entity, then coroutine tasks on a
// main-thread executor. Each benchmark makes its own dispatcher, so no queued work or clock passes
// from one to the next.
struct Counter {
    int count{0};
};

void BM_UpdateAndNotify(benchmark::State& state) {
    gui::TestDispatcher dispatcher;
    gui::App app(dispatcher);
    auto counter = app.new_entity<Counter>(Counter{});
    int observed = 0;
    auto sub = app.observe(counter, [&](const gui::Entity<Counter>&, gui::App&) { ++observed; });
    for (auto _ : state) {
        counter.update(app, [](Counter& c, gui::Context<Counter>& cx) {
            ++c.count;
            cx.notify();
        });
    }
    benchmark::DoNotOptimize(observed);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpdateAndNotify);

void BM_EmitToSubscribers(benchmark::State& state) {
    struct Event {
        int value;
    };
    gui::TestDispatcher dispatcher;
    gui::App app(dispatcher);
    auto emitter = app.new_entity<Counter>(Counter{});
    long long sum = 0;
    std::vector<gui::Subscription> subs;
    for (int i = 0; i < state.range(0); ++i) {
        subs.push_back(app.subscribe<Event>(
            emitter,
            [&](const gui::Entity<Counter>&, const Event& e, gui::App&) { sum += e.value; }));
    }
    for (auto _ : state) {
        emitter.update(app, [](Counter&, gui::Context<Counter>& cx) { cx.emit(Event{1}); });
    }
    benchmark::DoNotOptimize(sum);
    // Counts emits, not deliveries: with 16 subscribers one iteration is still one item, so the
    // two arguments compare as cost per emit.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmitToSubscribers)->Arg(1)->Arg(16);

// v is taken by value, so it lives in the coroutine's frame and stays valid however late the body
// runs.
gui::Task<int> trivial(int v) {
    co_return v + 1;
}

// Spawn, run and complete a batch of tasks through the headless main loop.
void BM_TaskSpawnComplete(benchmark::State& state) {
    gui::HeadlessDispatcher dispatcher(1);
    gui::ForegroundExecutor executor(dispatcher);
    const int batch = 256;
    std::vector<gui::Task<int>> tasks;
    tasks.reserve(batch);
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i)
            tasks.push_back(executor.spawn(trivial(i)));
        dispatcher.run_until_idle();
        // The handles are kept until the loop is idle, then dropped. Clearing keeps the vector's
        // capacity, so later batches of 256 need no new allocation for it; without it the second
        // round would hold 512.
        tasks.clear();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_TaskSpawnComplete);

void BM_DetachedTaskWithTimerOnFakeClock(benchmark::State& state) {
    gui::TestDispatcher dispatcher;
    gui::ForegroundExecutor executor(dispatcher);
    int done = 0;
    // The counter is a parameter, not a capture: a coroutine's frame keeps its parameters, while
    // captures stay in the lambda object, which would then have to outlive each detached task.
    auto work = [](int& done) -> gui::Task<void> {
        co_await gui::timer(gui::kFrameInterval);
        ++done;
    };
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i)
            executor.spawn(work(done)).detach();
        // Advances by exactly the interval the tasks wait for, so the 64 timers need no real
        // waiting.
        dispatcher.advance_clock(gui::kFrameInterval);
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_DetachedTaskWithTimerOnFakeClock);

}  // namespace
