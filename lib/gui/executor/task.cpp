/*
 * Drives the life of a root coroutine from spawn to destruction. start() gives the frame a
 * TaskRoot and queues its first resume; later wakes also go through TaskRoot::resume(), which
 * destroys a root frame that was dropped while running or finished while detached. The frame's
 * promise owns the TaskRoot, while suspensions hold it weakly, so a wake for a destroyed task
 * finds nothing.
 */
#include "gui/executor/task.h"

#include <exception>
#include <string>

#include "base/panic.h"
#include "gui/executor/executor.h"

namespace gui::detail {

void wake(const SuspensionPtr& s) {
    if (s->fired.exchange(true))
        return;
    s->dispatcher->post([s] {
        // Locked when the callback runs, because the task may be dropped after the wake was
        // queued. The local reference also keeps the TaskRoot alive if resume() destroys the frame
        // that owns it.
        if (auto root = s->root.lock())
            root->resume(s->handle);
    });
}

void wake_now(const SuspensionPtr& s) {
    if (s->fired.exchange(true))
        return;
    if (auto root = s->root.lock())
        root->resume(s->handle);
}

void TaskRoot::resume(std::coroutine_handle<> frame) {
    ++running;
    frame.resume();
    --running;
    // A nested resume leaves the clean-up to the outermost one, as the root may still be executing
    // further up the stack.
    if (running > 0 || !handle)
        return;
    if (drop_when_idle || (detached && handle.done())) {
        auto h = std::exchange(handle, {});
        // Forgotten before destroy(), or the executor's destructor would destroy the frame again.
        if (detached && executor)
            executor->forget(h);
        h.destroy();  // may destroy *this; callers hold a reference
    }
}

void TaskRoot::abandon() {
    if (detached)
        drop_when_idle = true;
}

void task_exception() {
    std::string what = "unknown exception";
    try {
        throw;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    zephrin::panic("an exception escaped a task: " + what);
}

void task_not_spawned(const char* what) {
    zephrin::panic(std::string("a task must be spawned before it is ") + what);
}

void two_receivers() {
    zephrin::panic("two tasks awaited one channel receiver at once");
}

void detach_root(const std::shared_ptr<TaskRoot>& root, std::coroutine_handle<> handle) {
    // A frame that was awaited rather than spawned shares the awaiting task's root, so its handle
    // differs.
    if (root->handle != handle)
        task_not_spawned("detached");
    if (handle.done()) {
        if (root->running) {
            root->drop_when_idle = true;
        } else {
            handle.destroy();
        }
        return;
    }
    root->detached = true;
    root->executor->adopt(handle);
}

void drop_root_frame(const std::shared_ptr<TaskRoot>& root, std::coroutine_handle<> handle) {
    if (root && root->handle == handle && root->running > 0) {
        // The task is dropping itself (its owner replaced it from inside the task): finish the
        // current step first, then destroy it.
        root->drop_when_idle = true;
        return;
    }
    // `root` can be a reference into the promise itself, so it is used before destroy() and not
    // after.
    if (root && root->handle == handle)
        root->handle = {};
    handle.destroy();
}

}  // namespace gui::detail

namespace gui {

ForegroundExecutor::~ForegroundExecutor() {
    // Destroying a task can drop other detached tasks' owners; take them one at a time.
    while (!detached_.empty()) {
        void* addr = *detached_.begin();
        detached_.erase(detached_.begin());
        std::coroutine_handle<>::from_address(addr).destroy();
    }
}

void ForegroundExecutor::start(std::coroutine_handle<> frame, detail::PromiseBase& promise) {
    if (promise.root)
        zephrin::panic("a task was spawned twice");
    auto root = std::make_shared<detail::TaskRoot>();
    root->dispatcher = &dispatcher_;
    root->executor = this;
    root->handle = frame;
    promise.root = root;
    auto s = std::make_shared<detail::Suspension>();
    s->root = root;
    s->handle = frame;
    s->dispatcher = &dispatcher_;
    // Queued rather than resumed here, so the body does not start inside start().
    detail::wake(s);
}

void ForegroundExecutor::adopt(std::coroutine_handle<> root_frame) {
    detached_.insert(root_frame.address());
}

void ForegroundExecutor::forget(std::coroutine_handle<> root_frame) {
    detached_.erase(root_frame.address());
}

}  // namespace gui
