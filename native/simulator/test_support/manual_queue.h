#pragma once

// A serial queue for tests: nothing runs until the test says so, and time is a clock the test
// advances. Sleeps move the clock and are written to the log beside whatever else the test
// records there, so a test sees the order of messages and pauses.

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "simulator/serial_queue.h"

namespace zephrin::sim_bridge {

class ManualQueue final : public SerialQueue {
public:
    explicit ManualQueue(std::vector<std::string>* log = nullptr) : log_(log) {}

    void async(std::function<void()> work) override { ready_.push_back(std::move(work)); }
    void sync(std::function<void()> work) override {
        async(std::move(work));
        run();
    }
    std::shared_ptr<Scheduled> after(Duration delay, std::function<void()> work) override {
        return schedule(delay, Duration{0}, std::move(work));
    }
    std::shared_ptr<Scheduled> repeating(Duration first, Duration interval,
                                         std::function<void()> tick) override {
        return schedule(first, interval, std::move(tick));
    }
    void sleep(Duration duration) override {
        now_ += duration;
        if (log_)
            log_->push_back(
                "sleep " +
                std::to_string(
                    std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()));
    }
    const std::string& label() const override { return label_; }

    // Runs queued work (and what it queues) until none is left.
    void run() {
        while (!ready_.empty()) {
            auto work = std::move(ready_.front());
            ready_.erase(ready_.begin());
            work();
        }
    }
    // Moves the clock on, running delayed work as its time comes.
    void advance(Duration by) {
        const Duration until = now_ + by;
        run();
        for (;;) {
            auto next = std::min_element(timers_.begin(), timers_.end(), [](auto& a, auto& b) {
                return a->deadline < b->deadline || (a->deadline == b->deadline && a->seq < b->seq);
            });
            if (next == timers_.end() || (*next)->deadline > until)
                break;
            auto timer = *next;
            if (now_ < timer->deadline)
                now_ = timer->deadline;
            if (timer->interval.count() > 0)
                timer->deadline += timer->interval;
            else
                timers_.erase(next);
            timer->work();
            run();
        }
        if (now_ < until)
            now_ = until;
    }
    Duration now() const { return now_; }
    size_t timers() const { return timers_.size(); }

private:
    struct Timer final : Scheduled {
        ManualQueue* queue{nullptr};
        Duration deadline{0};
        Duration interval{0};
        uint64_t seq{0};
        std::function<void()> work;
        void cancel() override {
            auto& all = queue->timers_;
            all.erase(std::remove_if(all.begin(), all.end(),
                                     [this](const auto& t) { return t.get() == this; }),
                      all.end());
        }
    };
    std::shared_ptr<Scheduled> schedule(Duration delay, Duration interval,
                                        std::function<void()> work) {
        auto t = std::make_shared<Timer>();
        t->queue = this;
        t->deadline = now_ + delay;
        t->interval = interval;
        t->seq = seq_++;
        t->work = std::move(work);
        timers_.push_back(t);
        return t;
    }

    std::vector<std::string>* log_;
    std::string label_{"manual"};
    std::vector<std::function<void()>> ready_;
    std::vector<std::shared_ptr<Timer>> timers_;
    Duration now_{0};
    uint64_t seq_{0};
};

}  // namespace zephrin::sim_bridge
