#include "base/log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace zephrin::log {
namespace {

struct Captured {
    std::vector<std::string> records;
    std::vector<std::string> warnings;
};

Captured run(std::string_view filter, const std::vector<std::pair<Level, std::string>>& attempts) {
    Captured c;
    install(
        filter,
        [&](Level l, std::string_view t, std::string_view m) {
            c.records.push_back(std::string(level_name(l)) + " " + std::string(t) + " " +
                                std::string(m));
        },
        [&](std::string_view w) { c.warnings.emplace_back(w); });
    for (const auto& [level, target] : attempts)
        record(level, target, "{}", "msg");
    install("warn", {});
    return c;
}

// The filter picks, per target, the most specific directive; a bare module enables everything
// below it; "/pattern" keeps only matching messages.
TEST(LogFilter, DirectivesDecidePerTarget) {
    {
        auto c = run("", {});
        (void)c;
    }
    auto c = run("warn", {{Level::Info, "zephrin"}, {Level::Warn, "zephrin"}});
    EXPECT_EQ(c.records, (std::vector<std::string>{"WARN zephrin msg"}));

    c = run("info,a::b=trace", {{Level::Trace, "a::b"},
                                {Level::Trace, "a::b::c"},
                                {Level::Debug, "a"},
                                {Level::Debug, "x"},
                                {Level::Info, "x"},
                                {Level::Trace, "a::bc"}});
    EXPECT_EQ(c.records,
              (std::vector<std::string>{"TRACE a::b msg", "TRACE a::b::c msg", "INFO x msg"}));

    c = run("zephrin::agent",
            {{Level::Trace, "zephrin::agent::outbox"}, {Level::Error, "zephrin::gui"}});
    EXPECT_EQ(c.records, (std::vector<std::string>{"TRACE zephrin::agent::outbox msg"}));

    c = run("off", {{Level::Error, "x"}});
    EXPECT_TRUE(c.records.empty());
}

TEST(LogFilter, InvalidDirectivesAreReportedAndSkipped) {
    auto c = run("info,a=loud,b=debug", {{Level::Debug, "b"}, {Level::Debug, "a"}});
    EXPECT_EQ(c.warnings,
              (std::vector<std::string>{"warning: invalid logging spec 'a=loud', ignoring it"}));
    EXPECT_EQ(c.records, (std::vector<std::string>{"DEBUG b msg"}));

    c = run("warn/x/y", {{Level::Warn, "z"}});
    EXPECT_EQ(c.warnings,
              (std::vector<std::string>{
                  "warning: invalid logging spec 'warn/x/y' (too many '/'s), ignoring it"}));
}

TEST(LogFilter, PatternKeepsMatchingMessages) {
    Captured c;
    install("info/sess",
            [&](Level, std::string_view, std::string_view m) { c.records.emplace_back(m); });
    info("t", "session {}", 1);
    info("t", "other {}", 2);
    install("warn", {});
    EXPECT_EQ(c.records, (std::vector<std::string>{"session 1"}));
}

TEST(LogFilter, MaxLevelFollowsTheMostVerboseDirective) {
    install("warn,a=debug", {});
    EXPECT_EQ(max_level.load(), static_cast<int>(Level::Debug));
    install("warn", {});
    EXPECT_EQ(max_level.load(), static_cast<int>(Level::Warn));
}

}  // namespace
}  // namespace zephrin::log
