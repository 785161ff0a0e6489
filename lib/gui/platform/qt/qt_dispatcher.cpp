#include "gui/platform/qt/qt_dispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include "base/panic.h"
#include "gui/executor/thread_pool.h"
#include "gui/platform/qt/qt_application.h"

namespace gui {

namespace {
// A background worker with nothing to do this long ends; the next work starts one again. Starting
// a thread costs far less than keeping idle ones (a stack each) through a run that sits idle.
constexpr std::chrono::milliseconds kBackgroundIdleEnd{5000};
}  // namespace

QtDispatcher::QtDispatcher(unsigned background_threads)
    : main_thread_(std::this_thread::get_id()),
      receiver_(std::make_unique<QObject>()),
      timer_(std::make_unique<QTimer>()),
      pool_(std::make_unique<ThreadPool>("gui-background", background_threads,
                                         ThreadPool::ThreadNames::Shared, kBackgroundIdleEnd)) {
    ensure_qt_application();
    ZCHECK(QCoreApplication::instance()->thread() == receiver_->thread(),
           "the Qt dispatcher must be created on the main thread");
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_.get(), &QTimer::timeout, receiver_.get(), [this] { drain(); });
}

QtDispatcher::~QtDispatcher() {
    // Background work may still post while the pool finishes; that work is dropped with us.
    pool_.reset();
    timer_.reset();
    receiver_.reset();
}

void QtDispatcher::post(Runnable work) {
    std::lock_guard lock(mutex_);
    ready_.push_back(std::move(work));
    schedule_drain();
}

void QtDispatcher::post_after(Duration delay, Runnable work) {
    std::lock_guard lock(mutex_);
    timers_.emplace(std::pair{now() + delay, next_timer_seq_++}, std::move(work));
    // The Qt timer belongs to the main thread; re-arm it there.
    schedule_drain();
}

void QtDispatcher::post_background(Runnable work) {
    pool_->post(std::move(work));
}

TimePoint QtDispatcher::now() const {
    return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
}

bool QtDispatcher::is_main_thread() const {
    return std::this_thread::get_id() == main_thread_;
}

void QtDispatcher::schedule_drain() {
    if (drain_scheduled_)
        return;
    drain_scheduled_ = true;
    // A queued call to a main-thread object wakes the Qt loop from any thread.
    QMetaObject::invokeMethod(
        receiver_.get(), [this] { drain(); }, Qt::QueuedConnection);
}

void QtDispatcher::drain() {
    std::vector<Runnable> batch;
    {
        std::lock_guard lock(mutex_);
        drain_scheduled_ = false;
        batch.swap(ready_);
        // Due timers run after the work already queued, so neither can starve the other.
        auto current = now();
        while (!timers_.empty() && timers_.begin()->first.first <= current) {
            batch.push_back(std::move(timers_.begin()->second));
            timers_.erase(timers_.begin());
        }
    }
    // Work posted while this batch runs waits for the next turn of the loop, so input and
    // painting interleave with long chains of posts.
    for (auto& work : batch)
        work();
    arm_timer();
}

void QtDispatcher::arm_timer() {
    std::lock_guard lock(mutex_);
    if (timers_.empty()) {
        timer_->stop();
        return;
    }
    auto wait = timers_.begin()->first.first - now();
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(wait, Duration::zero()));
    timer_->start(int(std::min<int64_t>(ms.count(), std::numeric_limits<int>::max())));
}

}  // namespace gui
