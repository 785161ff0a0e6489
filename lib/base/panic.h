#pragma once

// The panic path: every broken invariant, on any thread, ends here. The installed hook (the
// application installs one that writes a panic report into the run's diagnostics folder) runs
// first, then the process aborts. Hooks chain: a new hook receives the previous one and is
// expected to call it.

#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace zephrin {

struct PanicInfo {
    std::string message;
    std::source_location location;
};

using PanicHook = std::function<void(const PanicInfo&)>;

[[noreturn]] void panic(std::string_view message,
                        std::source_location location = std::source_location::current());

// Installs `hook` and returns the hook it replaces (never empty: the default one prints
// "thread '<name>' panicked at <file>:<line>:<column>:\n<message>" to standard error).
PanicHook set_panic_hook(PanicHook hook);

// Makes std::terminate (an uncaught exception) take the panic path too.
void route_terminate_to_panic();

// Names the current thread. The full name is kept for reports and logs; the kernel only takes
// 15 bytes, so the system-visible name is cut there.
void set_current_thread_name(std::string name);

// The current thread's name as given to set_current_thread_name, "main" for the main thread,
// or empty for a thread that was never named.
std::string current_thread_name();

}  // namespace zephrin

// Checks an invariant; on failure takes the panic path with the message.
#define ZCHECK(cond, message)          \
    do {                               \
        if (!(cond)) [[unlikely]]      \
            ::zephrin::panic(message); \
    } while (0)
