/*
 * Runs queued work on one dedicated thread, taking plain work first and then timed work that has
 * come due. Callers add items under the state's lock and wake the thread, which picks one item
 * under that lock and runs it with the lock released, so work may itself queue or cancel more. The
 * state is shared between the queue object and its thread, so the thread can finish even after the
 * object is gone.
 */
#include "simulator/serial_queue.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "base/panic.h"

namespace zephrin::sim_bridge {
namespace {

using Clock = std::chrono::steady_clock;

struct Timed;

struct QueueState {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> ready;
    // Sorted by due time, so the first entry is the next one due; entries due at the same time
    // keep the order they were added in.
    std::multimap<Clock::time_point, std::shared_ptr<Timed>> timed;
    bool closed{false};
    // The time timed work is due by: the steady clock unless a test moves its own.
    std::shared_ptr<ManualQueueTime> time;
    // Called with the queue's lock held, so a manual clock's lock is taken inside it.
    // ManualQueueTime::advance drops its own lock before it calls the wakes, which take the
    // queue's, so the two never wait on each other.
    Clock::time_point now() const { return time ? time->now() : Clock::now(); }
};

struct Timed final : Scheduled {
    // Weak, because the state's timed map owns this item and a strong pointer back would keep both
    // alive for good.
    std::weak_ptr<QueueState> state;
    std::function<void()> work;
    Duration interval{0};
    std::atomic<bool> cancelled{false};

    void cancel() override {
        // Set before the map is searched: an item the thread has already taken out is not found
        // there, and this flag is what stops it. Work that has already started is not interrupted
        // or waited for.
        cancelled = true;
        auto s = state.lock();
        if (!s)
            return;
        // Declared before the guard so that it is destroyed after it, once the lock is released.
        std::shared_ptr<Timed> dropped;
        std::lock_guard<std::mutex> guard(s->lock);
        for (auto it = s->timed.begin(); it != s->timed.end(); ++it)
            if (it->second.get() == this) {
                // Released outside the lock: its work may own things whose release takes time.
                dropped = std::move(it->second);
                s->timed.erase(it);
                break;
            }
        (void)dropped;
    }
};

class ThreadQueue final : public SerialQueue {
public:
    ThreadQueue(std::string label, std::shared_ptr<ManualQueueTime> time)
        : label_(std::move(label)) {
        if (time) {
            state_->time = time;
            // Weak, since the clock keeps its callbacks and would otherwise hold on to the state
            // of a dropped queue.
            time->on_advance([weak = std::weak_ptr<QueueState>(state_)] {
                if (auto state = weak.lock()) {
                    // Taken, so that the queue is either waiting already or sees the new time.
                    { std::lock_guard<std::mutex> guard(state->lock); }
                    state->wake.notify_all();
                }
            });
        }
        // Started last, once the clock is in place. The thread gets its own copies of the state
        // pointer and the name, as it may outlive this object when detached.
        thread_ = std::thread([state = state_, name = label_] { run(state, name); });
    }
    ~ThreadQueue() override {
        {
            std::lock_guard<std::mutex> guard(state_->lock);
            state_->closed = true;
        }
        state_->wake.notify_all();
        // The last holder may be work on the queue itself: its thread then ends on its own.
        if (std::this_thread::get_id() == thread_.get_id())
            thread_.detach();
        else
            thread_.join();
    }

    void async(std::function<void()> work) override {
        {
            std::lock_guard<std::mutex> guard(state_->lock);
            state_->ready.push_back(std::move(work));
        }
        state_->wake.notify_all();
    }

    void sync(std::function<void()> work) override {
        // Waiting here for work queued behind the current item would never end.
        if (std::this_thread::get_id() == thread_.get_id()) {
            work();
            return;
        }
        std::mutex lock;
        std::condition_variable done_signal;
        bool done = false;
        async([&] {
            work();
            // Signalled with the lock held, so the caller cannot return and destroy these locals
            // while notify_all is still using them.
            std::lock_guard<std::mutex> guard(lock);
            done = true;
            done_signal.notify_all();
        });
        std::unique_lock<std::mutex> guard(lock);
        done_signal.wait(guard, [&] { return done; });
    }

    std::shared_ptr<Scheduled> after(Duration delay, std::function<void()> work) override {
        return schedule(delay, Duration{0}, std::move(work));
    }

    std::shared_ptr<Scheduled> repeating(Duration first, Duration interval,
                                         std::function<void()> tick) override {
        return schedule(first, interval, std::move(tick));
    }

    void sleep(Duration duration) override { std::this_thread::sleep_for(duration); }

    const std::string& label() const override { return label_; }

private:
    std::shared_ptr<Scheduled> schedule(Duration delay, Duration interval,
                                        std::function<void()> work) {
        auto item = std::make_shared<Timed>();
        item->state = state_;
        item->work = std::move(work);
        item->interval = interval;
        {
            std::lock_guard<std::mutex> guard(state_->lock);
            state_->timed.emplace(state_->now() + delay, item);
        }
        // The new item may be due before the one the thread is waiting for, so it has to look
        // again.
        state_->wake.notify_all();
        return item;
    }

    static void run(std::shared_ptr<QueueState> state, const std::string& name) {
        set_current_thread_name(name);
        for (;;) {
            // Both are declared outside the locked block, so what the work owns is also destroyed
            // without the lock.
            std::function<void()> work;
            std::shared_ptr<Timed> due;
            {
                std::unique_lock<std::mutex> guard(state->lock);
                for (;;) {
                    // Checked before the closed flag, so closing still drains the plain work, and
                    // before timed work, which waits until no plain work is left.
                    if (!state->ready.empty()) {
                        work = std::move(state->ready.front());
                        state->ready.pop_front();
                        break;
                    }
                    if (state->closed)
                        return;
                    if (state->timed.empty()) {
                        state->wake.wait(guard);
                        continue;
                    }
                    auto first = state->timed.begin();
                    const auto now = state->now();
                    if (first->first > now) {
                        // Time a test moves by hand wakes the queue when it moves.
                        if (state->time)
                            state->wake.wait(guard);
                        else
                            state->wake.wait_until(guard, first->first);
                        continue;
                    }
                    due = first->second;
                    auto deadline = first->first;
                    state->timed.erase(first);
                    // An interval of 0 marks work that runs once; it would also keep the loop
                    // below from ending. With a 10 ms interval, a tick due at 10 ms but picked up
                    // at 35 ms steps through 20 and 30 to 40 ms, the first beat still ahead.
                    if (due->interval.count() > 0) {
                        // A fixed beat: a late tick does not move the ones after it, and ticks
                        // missed while the queue was busy are not made up.
                        do
                            deadline += due->interval;
                        while (deadline <= now);
                        // Put back before the tick runs, so a tick that cancels its own timer
                        // finds the entry and removes it.
                        state->timed.emplace(deadline, due);
                    }
                    break;
                }
            }
            if (due) {
                // Catches a cancel that came after the item left the map but before it ran.
                if (!due->cancelled)
                    due->work();
            } else {
                work();
            }
        }
    }

    std::string label_;
    std::shared_ptr<QueueState> state_{std::make_shared<QueueState>()};
    std::thread thread_;
};

}  // namespace

std::shared_ptr<SerialQueue> thread_queue(std::string label,
                                          std::shared_ptr<ManualQueueTime> time) {
    return std::make_shared<ThreadQueue>(std::move(label), std::move(time));
}

}  // namespace zephrin::sim_bridge
