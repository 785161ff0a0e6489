#include "agent/usage_history/records.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zephrin::agent::usage_history {
namespace {

TEST(UsageRecords, RecordTimes) {
    struct Case {
        const char* timestamp;
        std::optional<std::pair<std::string, std::string>> expected;
    };
    const Case cases[] = {
        {"2025-01-01T00:30:00+02:00", {{"2024-12-31", "2024-12-31T22:30:00.000Z"}}},
        {"2025-01-01T00:00:00.9999Z", {{"2025-01-01", "2025-01-01T00:00:00.999Z"}}},
        {"2025-01-01T00:00:00Z", {{"2025-01-01", "2025-01-01T00:00:00.000Z"}}},
        {"2025-03-01T23:59:59.5-01:00", {{"2025-03-02", "2025-03-02T00:59:59.500Z"}}},
        {"2025-02-30T00:00:00Z", std::nullopt},
        {"2025-01-01 00:00:00", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const auto& c : cases) {
        auto t = record_time(c.timestamp);
        if (!c.expected) {
            EXPECT_FALSE(t) << c.timestamp;
            continue;
        }
        ASSERT_TRUE(t) << c.timestamp;
        EXPECT_EQ(t->day, c.expected->first) << c.timestamp;
        EXPECT_EQ(t->at, c.expected->second) << c.timestamp;
    }
}

// A type outside the list is no usage at all; broken lines are usage not accounted for.
TEST(UsageRecords, LineFaults) {
    struct Case {
        const char* line;
        std::optional<LineFault> fault;
    };
    const Case cases[] = {
        {R"({"type":"response_item","payload":{broken)", LineFault::NotUsage},
        {R"({"payload":5,"type":"response_item"})", LineFault::Malformed},
        {R"({"type":"assistant","message":{"id":"a","id":"b"}})", LineFault::Malformed},
        {R"({"type":"assistant","message":{"content":[1,2,{"x":[]}],"id":"m"}})", std::nullopt},
        {R"({"type":"assistant"} x)", LineFault::Malformed},
        {"   \n", LineFault::Malformed},
        {"[1]\n", LineFault::Malformed},
        {"{\"type\":\"usage\"}\r\n", std::nullopt},
    };
    for (const auto& c : cases) {
        LineFault fault = LineFault::Malformed;
        auto record = parse_record(c.line, &fault);
        EXPECT_EQ(record.has_value(), !c.fault) << c.line;
        if (c.fault && !record)
            EXPECT_EQ(fault, *c.fault) << c.line;
    }
}

std::optional<Contribution> apply(UsageHarness h, State& state, const std::string& line) {
    auto record = parse_record(line);
    EXPECT_TRUE(record) << line;
    return record ? usage_from_record(*record, state, h) : std::nullopt;
}

std::string codex_count(const char* total, const char* last) {
    return std::string(
               R"({"timestamp":"2025-05-01T10:00:00Z","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":)") +
           total + R"(,"last_token_usage":)" + last + "}}}";
}

TEST(UsageRecords, CodexCountsGrowthSinceThePreviousTotals) {
    State state;
    apply(UsageHarness::Codex, state, R"({"type":"session_meta","payload":{"id":"s1"}})");
    apply(UsageHarness::Codex, state,
          R"({"type":"turn_context","payload":{"model":"gpt-5","turn_id":"t1"}})");
    const char* t1 =
        R"({"input_tokens":1000,"cached_input_tokens":600,"output_tokens":50,"reasoning_output_tokens":20,"total_tokens":1050})";
    auto c = apply(UsageHarness::Codex, state, codex_count(t1, t1));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->key, R"(["t1",[400,600,0,50,20],1050])");
    EXPECT_EQ(c->model, "gpt-5");
    EXPECT_EQ((std::array{c->input, c->cached, c->cache_write, c->output}),
              (std::array<int64_t, 4>{400, 600, 0, 50}));
    EXPECT_FALSE(state.incomplete);
    // The same totals again: a repeat.
    EXPECT_FALSE(apply(UsageHarness::Codex, state, codex_count(t1, t1)));
    // Growth: the differences.
    const char* t2 =
        R"({"input_tokens":1500,"cached_input_tokens":900,"output_tokens":80,"reasoning_output_tokens":20,"total_tokens":1580})";
    c = apply(UsageHarness::Codex, state, codex_count(t2, t1));
    ASSERT_TRUE(c);
    EXPECT_EQ((std::array{c->input, c->cached, c->output}), (std::array<int64_t, 3>{200, 300, 30}));
    // The cached total fell while input grew: not accounted for, but the totals move on.
    const char* t3 =
        R"({"input_tokens":1600,"cached_input_tokens":800,"output_tokens":90,"total_tokens":1690})";
    EXPECT_FALSE(apply(UsageHarness::Codex, state, codex_count(t3, t1)));
    EXPECT_TRUE(state.incomplete);
    EXPECT_EQ(state.previous->input, 1600);
    // Only cache moved: the four differences add up to nothing, incomplete is not the cause.
    State other;
    other.previous = Counts{100, 0, 0, 10, 0, 110};
    EXPECT_FALSE(apply(
        UsageHarness::Codex, other,
        codex_count(
            R"({"input_tokens":100,"cached_input_tokens":10,"output_tokens":10,"total_tokens":110})",
            t1)));
    EXPECT_FALSE(other.incomplete);

    // A first event whose last usage differs from its totals: only the last usage counts.
    State fresh;
    c = apply(UsageHarness::Codex, fresh, codex_count(t2, t1));
    ASSERT_TRUE(c);
    EXPECT_TRUE(fresh.incomplete);
    EXPECT_EQ(c->input, 400);
    EXPECT_EQ(c->model, "Unknown");
}

TEST(UsageRecords, ClaudeAndPiEntries) {
    State state;
    auto c = apply(
        UsageHarness::Claude, state,
        R"({"type":"assistant","timestamp":"2025-05-01T10:00:00Z","requestId":"r1","message":{"id":"m1","model":"opus","usage":{"input_tokens":10,"cache_read_input_tokens":20,"cache_creation_input_tokens":30,"output_tokens":12.5}}})");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->key, "m1:r1");
    EXPECT_EQ((std::array{c->input, c->cached, c->cache_write, c->output}),
              (std::array<int64_t, 4>{10, 20, 30, 0}));
    c = apply(
        UsageHarness::Claude, state,
        R"({"type":"assistant","uuid":"u1","timestamp":"2025-05-01T10:00:00Z","message":{"usage":{"input_tokens":-3}}})");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->key, "u1:");
    EXPECT_EQ(c->input, 0);
    EXPECT_EQ(c->model, "Unknown");
    EXPECT_FALSE(state.incomplete);
    EXPECT_FALSE(apply(UsageHarness::Claude, state,
                       R"({"type":"assistant","timestamp":5,"message":{"id":"m","usage":{}}})"));
    EXPECT_TRUE(state.incomplete);

    State pi;
    apply(UsageHarness::Pi, pi, R"({"type":"model_change","modelId":"m2"})");
    c = apply(
        UsageHarness::Pi, pi,
        R"({"type":"message","id":"r1","timestamp":"2025-01-01T00:00:00Z","message":{"role":"assistant","provider":"p","usage":{"input":5,"cacheRead":6,"cacheWrite":7,"output":8}}})");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->key, "p:r1:2025-01-01T00:00:00Z");
    EXPECT_EQ(c->model, "m2");
    EXPECT_EQ(c->cache_write, 7);
    c = apply(
        UsageHarness::Pi, pi,
        R"({"type":"compaction","id":"c1","timestamp":"2025-01-01T00:00:00Z","model":"m3","usage":"odd"})");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->key, ":c1:2025-01-01T00:00:00Z");
    EXPECT_EQ(pi.model, "m3");
    EXPECT_FALSE(apply(UsageHarness::Pi, pi,
                       R"({"type":"message","message":{"role":"user","usage":{"input":1}}})"));
    EXPECT_FALSE(pi.incomplete);
    EXPECT_FALSE(apply(UsageHarness::Pi, pi, R"({"type":"branch_summary","usage":{"input":1}})"));
    EXPECT_TRUE(pi.incomplete);
}

TEST(UsageRecords, StateRoundTripsAndRefusesBadText) {
    State s{1234, "m", "s", "t", Counts{1, 2, 3, 4, 5, 6}, true};
    std::string text = write_state(s);
    EXPECT_EQ(
        text,
        R"({"offset":1234,"model":"m","session":"s","turn":"t","previous":{"input_tokens":1,"cached_input_tokens":2,"cache_write_input_tokens":3,"output_tokens":4,"reasoning_output_tokens":5,"total_tokens":6},"incomplete":true})");
    EXPECT_EQ(read_state(text).value(), s);
    EXPECT_EQ(read_state(R"({"turn":"","x":1,"session":"","model":"","offset":0})").value(),
              State{});
    EXPECT_FALSE(read_state(R"({"offset":1,"offset":2,"model":"","session":"","turn":""})"));
    EXPECT_FALSE(read_state(R"({"model":"","session":"","turn":""})"));
    EXPECT_FALSE(read_state("not json"));
}

class StringSource final : public ByteSource {
public:
    explicit StringSource(std::string text) : text_(std::move(text)) {}
    Result<size_t> read(char* into, size_t size) override {
        size_t n = std::min(size, text_.size() - pos_);
        std::memcpy(into, text_.data() + pos_, n);
        pos_ += n;
        return n;
    }

private:
    std::string text_;
    size_t pos_{0};
};

std::string claude_line(const std::string& id, const std::string& padding = "") {
    return R"({"type":"assistant","timestamp":"2025-05-01T10:00:00Z","message":{"id":")" + id +
           R"(","content":")" + padding + R"(","usage":{"output_tokens":1}}})" + "\n";
}

// Whole lines only: the offset moves past every line that ended, long lines are streamed, and
// an unfinished last line waits.
TEST(UsageRecords, ReadingLines) {
    std::string long_line = claude_line("long", std::string(200000, 'x'));
    std::string text = claude_line("a") + "\r\n" + "{\"type\":\"other\"}\n" + long_line +
                       claude_line("old").replace(claude_line("old").find("2025"), 4, "2020") +
                       claude_line("b") + claude_line("c").substr(0, 20);
    StringSource source(text);
    State state;
    std::atomic<bool> cancelled{false};
    std::vector<std::string> keys;
    ASSERT_TRUE(read_records(source, UsageHarness::Claude, state, "2024-01-01", cancelled,
                             [&](const Contribution& c) -> Result<void> {
                                 keys.push_back(c.key);
                                 return {};
                             }));
    EXPECT_EQ(keys, (std::vector<std::string>{"a:", "long:", "b:"}));
    EXPECT_EQ(state.offset, text.size() - 20);
    EXPECT_TRUE(state.incomplete);  // the blank line

    // A long line that never ends is not used and the offset stays before it.
    StringSource unfinished(claude_line("x") + long_line.substr(0, 100000));
    State s2;
    keys.clear();
    ASSERT_TRUE(read_records(unfinished, UsageHarness::Claude, s2, "", cancelled,
                             [&](const Contribution& c) -> Result<void> {
                                 keys.push_back(c.key);
                                 return {};
                             }));
    EXPECT_EQ(keys, (std::vector<std::string>{"x:"}));
    EXPECT_EQ(s2.offset, claude_line("x").size());

    cancelled = true;
    StringSource again(text);
    State s3;
    auto r = read_records(again, UsageHarness::Claude, s3, "", cancelled,
                          [](const Contribution&) -> Result<void> { return {}; });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "Usage import cancelled");
    EXPECT_EQ(s3.offset, 0u);
}

}  // namespace
}  // namespace zephrin::agent::usage_history
