/*
 * Formats log records and installs the sink that writes them to a file descriptor.
 * `install_logger` reads the filter and style from the environment once and settles the colour for
 * that descriptor; the sink then formats each record and writes it under a shared mutex.
 */
#include "startup/logging.h"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

namespace zephrin::startup {
namespace {

std::string_view level_colour(log::Level level) {
    switch (level) {
        case log::Level::Error:
            return "\x1b[31m";
        case log::Level::Warn:
            return "\x1b[33m";
        case log::Level::Info:
            return "\x1b[32m";
        case log::Level::Debug:
            return "\x1b[34m";
        case log::Level::Trace:
            return "\x1b[35m";
        case log::Level::Off:
            break;
    }
    return "";
}

std::string utc_stamp() {
    auto now = std::chrono::system_clock::now();
    auto seconds = std::chrono::system_clock::to_time_t(now);
    // Milliseconds within the second: 1700000000123 % 1000 gives 123, printed as ".123". For a
    // clock before 1970 the remainder can be negative and is printed as 000.
    auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
    return fmt::format("{}.{:03}Z", stamp, millis < 0 ? 0 : millis);
}

}  // namespace

// The match is exact, so a null, empty or unknown style such as "Always" falls through to the
// terminal check.
Colour log_colour(const char* style, bool destination_is_terminal) {
    std::string_view s = style ? style : "";
    if (s == "never")
        return Colour::No;
    if (s == "always")
        return Colour::Yes;
    return destination_is_terminal ? Colour::Yes : Colour::No;
}

std::string format_log_line(log::Level level, std::string_view target, std::string_view message,
                            Colour colour) {
    auto name = log::level_name(level);
    if (colour == Colour::Yes) {
        // The escape codes stand outside the padded field and so do not count towards its width of
        // five: "INFO" would get one space with or without colour.
        return fmt::format("[{} {}{:<5}\x1b[0m {}] {}\n", utc_stamp(), level_colour(level), name,
                           target, message);
    }
    return fmt::format("[{} {:<5} {}] {}\n", utc_stamp(), name, target, message);
}

void install_logger(int fd) {
    const char* filter = std::getenv(kLogFilterVariable);
    Colour colour = log_colour(std::getenv(kLogStyleVariable), ::isatty(fd) == 1);
    // A mutex cannot be copied; behind a shared pointer, all copies of the sink closure lock the
    // same one.
    auto write_mutex = std::make_shared<std::mutex>();
    log::install(
        filter ? filter : "warn",
        [fd, colour, write_mutex](log::Level level, std::string_view target,
                                  std::string_view message) {
            std::string line = format_log_line(level, target, message, colour);
            // One record is written whole, whichever thread writes it.
            std::lock_guard lock(*write_mutex);
            std::string_view rest = line;
            while (!rest.empty()) {
                // `write` may accept only part of the line: if it takes 60 of 100 bytes, the next
                // pass sends the other 40, with the lock still held.
                ssize_t n = ::write(fd, rest.data(), rest.size());
                if (n <= 0)
                    break;
                rest.remove_prefix(static_cast<size_t>(n));
            }
        },
        [](std::string_view warning) {
            std::fprintf(stderr, "%.*s\n", static_cast<int>(warning.size()), warning.data());
        });
}

}  // namespace zephrin::startup
