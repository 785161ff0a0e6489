/*
 * Turns a filter spec into directives sorted for lookup, and passes each record through redaction,
 * an optional pattern and a sink. One shared state holds filter and sink: install replaces both
 * under an exclusive lock, while enabled and write read them under a shared one. The level check
 * and the pattern check are separate steps, since the pattern needs the finished text; write
 * doesn't look at levels, so callers ask enabled first, as record does.
 */
#include "base/log.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <mutex>
#include <optional>
#include <regex>
#include <shared_mutex>
#include <vector>

#include "base/lowercase.h"
#include "base/redact.h"

namespace zephrin::log {

// Agrees with the filter State starts with, so warnings and errors pass before install runs.
std::atomic<int> max_level{static_cast<int>(Level::Warn)};

namespace {

struct Directive {
    std::string module;  // empty: every target
    Level level;
};

struct Filter {
    std::vector<Directive> directives;  // sorted by module length, longest last
    std::optional<std::regex> pattern;
};

struct State {
    std::shared_mutex mutex;
    Filter filter{{{"", Level::Warn}}, std::nullopt};
    // While empty, records go to stderr_sink.
    Sink sink;
};

// Never destroyed: worker threads may still log while the process runs its exit handlers, and
// a logger torn down under them would be read after it was freed.
State& state() {
    static State* s = new State;
    return *s;
}

std::optional<Level> parse_level(std::string_view s) {
    const std::string lower = ascii_lowercase(s);
    if (lower == "off")
        return Level::Off;
    if (lower == "error")
        return Level::Error;
    if (lower == "warn")
        return Level::Warn;
    if (lower == "info")
        return Level::Info;
    if (lower == "debug")
        return Level::Debug;
    if (lower == "trace")
        return Level::Trace;
    return std::nullopt;
}

// A target is below a module when it equals it or continues it with "::".
bool under(std::string_view target, std::string_view module) {
    // Must come first: the "::" test below would fail for nearly every target if the module were
    // empty.
    if (module.empty())
        return true;
    if (target.substr(0, module.size()) != module)
        return false;
    // With module "a::b", target "a::b::c" passes, but "a::bc" doesn't, because "c" follows the
    // prefix.
    return target.size() == module.size() || target.substr(module.size(), 2) == "::";
}

Filter parse(std::string_view spec, const std::function<void(std::string_view)>& warn) {
    Filter f;
    auto report = [&](std::string line) {
        if (warn)
            warn(line);
    };
    std::string_view list = spec;
    std::string_view pattern;
    if (auto slash = spec.find('/'); slash != std::string_view::npos) {
        if (spec.find('/', slash + 1) != std::string_view::npos) {
            report("warning: invalid logging spec '" + std::string(spec) +
                   "' (too many '/'s), ignoring it");
            // The whole spec is dropped here, directives included, leaving warnings and errors for
            // every target.
            f.directives.push_back({"", Level::Warn});
            return f;
        }
        list = spec.substr(0, slash);
        pattern = spec.substr(slash + 1);
    }
    size_t start = 0;
    // The last piece sets start to size + 1, which ends the loop; "<=" lets an empty list or a
    // trailing comma give one empty piece, skipped below.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string_view d = list.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        start = comma == std::string_view::npos ? list.size() + 1 : comma + 1;
        while (!d.empty() && d.front() == ' ')
            d.remove_prefix(1);
        while (!d.empty() && d.back() == ' ')
            d.remove_suffix(1);
        if (d.empty())
            continue;
        auto eq = d.find('=');
        if (eq == std::string_view::npos) {
            // A bare word is a level if it reads as one, otherwise a module with everything on:
            // "info" sets the default, "a::b" means "a::b=trace".
            if (auto level = parse_level(d)) {
                f.directives.push_back({"", *level});
            } else {
                f.directives.push_back({std::string(d), Level::Trace});
            }
            continue;
        }
        std::string_view module = d.substr(0, eq);
        std::string_view level_text = d.substr(eq + 1);
        auto level = parse_level(level_text);
        if (!level || d.find('=', eq + 1) != std::string_view::npos) {
            report("warning: invalid logging spec '" + std::string(d) + "', ignoring it");
            continue;
        }
        f.directives.push_back({std::string(module), *level});
    }
    if (!pattern.empty()) {
        try {
            f.pattern.emplace(std::string(pattern));
        } catch (const std::regex_error&) {
            // Only the pattern is lost; the directives parsed above still apply.
            report("warning: invalid regex filter - " + std::string(pattern));
        }
    }
    // With no directive at all nothing but errors would be surprising; an empty spec logs errors.
    if (f.directives.empty())
        f.directives.push_back({"", Level::Error});
    // Stable, so directives of equal length keep their spec order and enabled, walking backwards,
    // meets the later one first: "warn,info" acts as "info".
    std::stable_sort(
        f.directives.begin(), f.directives.end(),
        [](const Directive& a, const Directive& b) { return a.module.size() < b.module.size(); });
    return f;
}

void stderr_sink(Level level, std::string_view target, std::string_view message) {
    auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    // Padding to five keeps targets aligned after "INFO" and "ERROR". The line goes out in a
    // single fwrite, so lines from several threads don't mix.
    std::string line = fmt::format("[{} {:<5} {}] {}\n", stamp, level_name(level), target, message);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Off:
            return "OFF";
        case Level::Error:
            return "ERROR";
        case Level::Warn:
            return "WARN";
        case Level::Info:
            return "INFO";
        case Level::Debug:
            return "DEBUG";
        case Level::Trace:
            return "TRACE";
    }
    return "?";
}

void install(std::string_view filter, Sink sink,
             const std::function<void(std::string_view)>& warn_invalid) {
    // Parsed before the lock is taken, so warn_invalid may itself log without blocking on it.
    Filter parsed = parse(filter, warn_invalid);
    int max = 0;
    for (const auto& d : parsed.directives)
        max = std::max(max, static_cast<int>(d.level));
    State& s = state();
    std::unique_lock lock(s.mutex);
    s.filter = std::move(parsed);
    s.sink = std::move(sink);
    max_level.store(max, std::memory_order_relaxed);
}

bool enabled(Level level, std::string_view target) {
    State& s = state();
    std::shared_lock lock(s.mutex);
    // The longest matching module decides.
    for (auto it = s.filter.directives.rbegin(); it != s.filter.directives.rend(); ++it) {
        if (under(target, it->module))
            return level <= it->level && it->level != Level::Off;
    }
    // Without a default directive, unmatched targets log nothing, not even errors: "a=info"
    // silences "b".
    return false;
}

void write(Level level, std::string_view target, std::string_view raw) {
    // The log is kept on disk and read by others when a problem is reported: no key goes in.
    std::string redacted = redact_secrets(raw);
    std::string_view message = redacted;
    State& s = state();
    // Held while the sink runs, so install can't replace the sink mid-call. Several threads may be
    // in the sink at once, and it must not call install or log through here, which would lock the
    // mutex again on the same thread.
    std::shared_lock lock(s.mutex);
    // Searches the redacted text, so a pattern can't match what redaction removed.
    if (s.filter.pattern && !std::regex_search(message.begin(), message.end(), *s.filter.pattern))
        return;
    if (s.sink) {
        s.sink(level, target, message);
    } else {
        stderr_sink(level, target, message);
    }
}

}  // namespace zephrin::log
