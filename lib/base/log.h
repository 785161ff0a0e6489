#pragma once

// The one process-wide logger. Records carry a level and a target, the module path of the code
// that wrote them ("zephrin::agent::outbox"); the filter decides per target which levels pass.
// Formatting is skipped entirely for records the filter would drop.

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace zephrin::log {

enum class Level { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view level_name(Level level);

// Where records go: a callable that receives one whole formatted line (without line end).
using Sink = std::function<void(Level, std::string_view target, std::string_view message)>;

// Installs the filter (the log filter variable's syntax: "warn", "info,a::b=trace", "x/pattern")
// and the sink. Directives the filter cannot parse are reported through `warn_invalid`.
void install(std::string_view filter, Sink sink,
             const std::function<void(std::string_view)>& warn_invalid = {});

// The most verbose level any directive allows; records above it are dropped without a lookup.
extern std::atomic<int> max_level;

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

template <typename... Args>
void record(Level level, std::string_view target, fmt::format_string<Args...> format,
            Args&&... args) {
    if (static_cast<int>(level) > max_level.load(std::memory_order_relaxed))
        return;
    if (!enabled(level, target))
        return;
    write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    record(Level::Error, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    record(Level::Warn, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    record(Level::Info, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    record(Level::Debug, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void trace(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    record(Level::Trace, target, f, std::forward<Args>(a)...);
}

}  // namespace zephrin::log
