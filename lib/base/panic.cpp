#include "base/panic.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace zephrin {
namespace {

void default_hook(const PanicInfo& info) {
    std::fprintf(stderr, "thread '%s' panicked at %s:%u:%u:\n%s\n", current_thread_name().c_str(),
                 info.location.file_name(), static_cast<unsigned>(info.location.line()),
                 static_cast<unsigned>(info.location.column()), info.message.c_str());
    std::fflush(stderr);
}

std::mutex& hook_mutex() {
    static std::mutex m;
    return m;
}

PanicHook& hook_slot() {
    static PanicHook hook = default_hook;
    return hook;
}

// A panic inside the hook (or on a second thread while the first reports) must not recurse.
std::atomic<bool> panicking{false};

}  // namespace

namespace {
thread_local std::string thread_name;
}

void set_current_thread_name(std::string name) {
    std::string system_name = name.substr(0, 15);
    pthread_setname_np(pthread_self(), system_name.c_str());
    thread_name = std::move(name);
}

std::string current_thread_name() {
    if (!thread_name.empty())
        return thread_name;
    if (::getpid() == static_cast<pid_t>(::syscall(SYS_gettid)))
        return "main";
    return {};
}

void panic(std::string_view message, std::source_location location) {
    if (panicking.exchange(true)) {
        std::fprintf(stderr, "panic while panicking: %.*s\n", static_cast<int>(message.size()),
                     message.data());
        std::abort();
    }
    PanicHook hook;
    {
        std::lock_guard lock(hook_mutex());
        hook = hook_slot();
    }
    if (hook)
        hook(PanicInfo{std::string(message), location});
    std::abort();
}

PanicHook set_panic_hook(PanicHook hook) {
    std::lock_guard lock(hook_mutex());
    PanicHook previous = std::move(hook_slot());
    hook_slot() = std::move(hook);
    return previous;
}

void route_terminate_to_panic() {
    std::set_terminate([] {
        std::string message = "uncaught exception";
        if (auto ex = std::current_exception()) {
            try {
                std::rethrow_exception(ex);
            } catch (const std::exception& e) {
                message += ": ";
                message += e.what();
            } catch (...) {
            }
        }
        panic(message);
    });
}

}  // namespace zephrin
