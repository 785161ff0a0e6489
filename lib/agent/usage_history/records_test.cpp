/*
 * Checks the session file reader by its results: lines of JSON are parsed into records, records
 * become contributions under the rules of Codex, Claude or Pi, and whole files are read through a
 * byte source held in memory. A State carries the model, session, turn and previous totals from
 * one line to the next, so tests that feed several lines depend on their order. The cases separate
 * a line that carries no usage, which is passed over quietly, from usage that cannot be counted,
 * which marks the state incomplete. The file-level tests also check that the offset moves past
 * complete lines only.
 */
#include "agent/usage_history/records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "base/bounded_json.h"

namespace zephrin::agent::usage_history {
namespace {

TEST(UsageRecords, RecordTimes) {
    struct Case {
        const char* timestamp;
        // The pair holds the expected day, then the expected instant; nullopt means the text must
        // be refused.
        std::optional<std::pair<std::string, std::string>> expected;
    };
    // The offset is taken off before the day is cut: 00:30 at +02:00 is 22:30 UTC on the day
    // before, and 23:59:59.5 at -01:00 is 00:59:59.500 on the day after. The fraction is cut to
    // three digits, not rounded, so .9999 gives .999 and cannot spill into the next second. A date
    // that does not exist, such as 30 February, is refused like text that is no timestamp.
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
        // nullopt here means that the line must parse.
        std::optional<LineFault> fault;
    };
    // The order of keys matters. In the first case the type comes before the broken payload and
    // settles the matter as NotUsage; in the second the payload of 5 comes before the type, and
    // the line is Malformed although its type is outside the list. A repeated key and text after
    // the closing brace are Malformed too, while unused content of any shape and a CRLF ending are
    // accepted.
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
        // The fault is compared only when parsing failed, since it says nothing about a line that
        // gave a record.
        if (c.fault && !record) {
            EXPECT_EQ(fault, *c.fault) << c.line;
        }
    }
}

// Builds `depth` empty arrays inside one another, so 3 gives "[[[]]]". The text takes twice
// `depth` bytes: 100'000 levels make 200'000 bytes, well beyond the 64 KiB line buffer.
std::string usage_nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// A line nested deeper than the reader holds is malformed, like any line it cannot parse, wherever
// the depth is: in a value usage keeps, in one it skips, in a line short enough for the buffer or
// in one read as a stream. A type outside the list still decides first when it comes first.
TEST(UsageRecords, ALineNestedTooDeeplyIsMalformed) {
    // The line's object and its message are two levels.
    const std::size_t most = kJsonDepthLimit - 2;
    // Ends after a comma with the object still open, so each case adds one more key and the
    // closing braces.
    const std::string head = R"({"type":"assistant","timestamp":"2025-05-01T10:00:00Z",)";
    struct Case {
        std::string line;
        std::optional<LineFault> fault;
    };
    // The first two cases pin the exact limit: two outer levels plus `most` reach kJsonDepthLimit
    // and parse, and one level more is Malformed. The others go far past it in different places,
    // and the last stays NotUsage because its type is read before the deep payload.
    const Case cases[] = {
        {head + R"("message":{"id":"m","usage":)" + usage_nested(most) + "}}", std::nullopt},
        {head + R"("message":{"id":"m","usage":)" + usage_nested(most + 1) + "}}",
         LineFault::Malformed},
        {head + R"("message":{"id":"m","usage":)" + usage_nested(100'000) + "}}",
         LineFault::Malformed},
        {head + R"("usage":)" + usage_nested(100'000) + "}", LineFault::Malformed},
        {head + R"("timestamp":)" + usage_nested(100'000) + "}", LineFault::Malformed},
        {head + R"("message":{"content":)" + usage_nested(100'000) + "}}", LineFault::Malformed},
        {head + R"("other":)" + usage_nested(100'000) + "}", LineFault::Malformed},
        {R"({"type":"response_item","payload":)" + usage_nested(100'000) + "}",
         LineFault::NotUsage},
    };
    for (const auto& c : cases) {
        // Both overloads of parse_record must give the same answer, since read_records picks
        // between buffer and stream by the length of the line alone.
        for (bool streamed : {false, true}) {
            LineFault fault = LineFault::Malformed;
            // Made anew for each pass because parsing consumes the stream.
            std::istringstream stream(c.line);
            auto record = streamed ? parse_record(stream, &fault) : parse_record(c.line, &fault);
            // Failure messages show the first 90 characters, as some of these lines are 200'000
            // bytes long.
            EXPECT_EQ(record.has_value(), !c.fault) << c.line.substr(0, 90) << streamed;
            if (c.fault && !record) {
                EXPECT_EQ(fault, *c.fault) << c.line.substr(0, 90) << streamed;
            }
        }
    }
}

// Runs one line through both stages, parse_record and then usage_from_record, with the caller's
// state. A line that fails to parse is reported as a test failure and yields none. It uses EXPECT
// because ASSERT would need a function returning void.
std::optional<Contribution> apply(UsageHarness h, State& state, const std::string& line) {
    auto record = parse_record(line);
    EXPECT_TRUE(record) << line;
    return record ? usage_from_record(*record, state, h) : std::nullopt;
}

// Wraps two JSON objects, pasted in as they are, into a Codex token count event: first the running
// totals, then the usage of the last request. The timestamp is the same in each event, so events
// differ only by their counts.
std::string codex_count(const char* total, const char* last) {
    return std::string(
               R"({"timestamp":"2025-05-01T10:00:00Z","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":)") +
           total + R"(,"last_token_usage":)" + last + "}}}";
}

TEST(UsageRecords, CodexCountsGrowthSinceThePreviousTotals) {
    State state;
    // This line and the next fill the state that the later counts rely on: the session s1, then
    // the model and the turn t1. With both ids known, the key below uses the turn.
    apply(UsageHarness::Codex, state, R"({"type":"session_meta","payload":{"id":"s1"}})");
    apply(UsageHarness::Codex, state,
          R"({"type":"turn_context","payload":{"model":"gpt-5","turn_id":"t1"}})");
    const char* t1 =
        R"({"input_tokens":1000,"cached_input_tokens":600,"output_tokens":50,"reasoning_output_tokens":20,"total_tokens":1050})";
    auto c = apply(UsageHarness::Codex, state, codex_count(t1, t1));
    ASSERT_TRUE(c);
    // Codex's input count includes the cached tokens, so the key holds 1000 - 600 = 400 as input,
    // then 600 cached, 0 cache write, 50 output and 20 reasoning, followed by the total of 1050.
    EXPECT_EQ(c->key, R"(["t1",[400,600,0,50,20],1050])");
    EXPECT_EQ(c->model, "gpt-5");
    // The extra parentheses keep the commas in the braces and template arguments from splitting
    // the macro's arguments.
    EXPECT_EQ((std::array{c->input, c->cached, c->cache_write, c->output}),
              (std::array<int64_t, 4>{400, 600, 0, 50}));
    // A first event has no previous totals to subtract, yet it is fully accounted for when its
    // last usage equals its totals.
    EXPECT_FALSE(state.incomplete);
    // The same totals again: a repeat.
    EXPECT_FALSE(apply(UsageHarness::Codex, state, codex_count(t1, t1)));
    // Growth: the differences.
    const char* t2 =
        R"({"input_tokens":1500,"cached_input_tokens":900,"output_tokens":80,"reasoning_output_tokens":20,"total_tokens":1580})";
    c = apply(UsageHarness::Codex, state, codex_count(t2, t1));
    ASSERT_TRUE(c);
    // Uncached input goes from 400 to 1500 - 900 = 600, which adds 200; cached goes from 600 to
    // 900 and output from 50 to 80. The last usage passed along, t1, plays no part while the
    // totals grow.
    EXPECT_EQ((std::array{c->input, c->cached, c->output}), (std::array<int64_t, 3>{200, 300, 30}));
    // The cached total fell while input grew: not accounted for, but the totals move on.
    const char* t3 =
        R"({"input_tokens":1600,"cached_input_tokens":800,"output_tokens":90,"total_tokens":1690})";
    EXPECT_FALSE(apply(UsageHarness::Codex, state, codex_count(t3, t1)));
    EXPECT_TRUE(state.incomplete);
    // The state keeps the input as reported, with the 800 cached tokens still in it; the cached
    // part is taken off only for a contribution. The next event is therefore measured from t3, not
    // from t2.
    EXPECT_EQ(state.previous->input, 1600);
    // Only cache moved: the four differences add up to nothing, incomplete is not the cause.
    State other;
    // Uncached input falls from 100 to 100 - 10 = 90 while cached rises from 0 to 10, so -10 and
    // +10 cancel and output stays at 10. Unlike the falling cached total above, this leaves the
    // state complete.
    other.previous = Counts{100, 0, 0, 10, 0, 110};
    EXPECT_FALSE(apply(
        UsageHarness::Codex, other,
        codex_count(
            R"({"input_tokens":100,"cached_input_tokens":10,"output_tokens":10,"total_tokens":110})",
            t1)));
    EXPECT_FALSE(other.incomplete);

    // A first event whose last usage differs from its totals: only the last usage counts.
    State fresh;
    // Totals of 1500 against a last usage of 1000 show usage from before this event that no line
    // accounts for. The state becomes incomplete, and the contribution takes t1's 1000 - 600 = 400
    // as input.
    c = apply(UsageHarness::Codex, fresh, codex_count(t2, t1));
    ASSERT_TRUE(c);
    EXPECT_TRUE(fresh.incomplete);
    EXPECT_EQ(c->input, 400);
    // No turn context has named a model in this state, so the placeholder name is used.
    EXPECT_EQ(c->model, "Unknown");
}

TEST(UsageRecords, ClaudeAndPiEntries) {
    State state;
    auto c = apply(
        UsageHarness::Claude, state,
        R"({"type":"assistant","timestamp":"2025-05-01T10:00:00Z","requestId":"r1","message":{"id":"m1","model":"opus","usage":{"input_tokens":10,"cache_read_input_tokens":20,"cache_creation_input_tokens":30,"output_tokens":12.5}}})");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->key, "m1:r1");
    // Claude's input count does not include the cached tokens, so nothing is taken off the 10. An
    // output of 12.5 is no whole number and counts as 0.
    EXPECT_EQ((std::array{c->input, c->cached, c->cache_write, c->output}),
              (std::array<int64_t, 4>{10, 20, 30, 0}));
    c = apply(
        UsageHarness::Claude, state,
        R"({"type":"assistant","uuid":"u1","timestamp":"2025-05-01T10:00:00Z","message":{"usage":{"input_tokens":-3}}})");
    ASSERT_TRUE(c);
    // Without a message id the line's uuid takes its place, and a missing request id leaves the
    // part after the colon empty.
    EXPECT_EQ(c->key, "u1:");
    // A negative count becomes 0 and does not make the state incomplete.
    EXPECT_EQ(c->input, 0);
    EXPECT_EQ(c->model, "Unknown");
    EXPECT_FALSE(state.incomplete);
    // A numeric timestamp still parses, because the record keeps it as plain JSON. It fails later,
    // when the usage has to be dated, and so marks the state incomplete.
    EXPECT_FALSE(apply(UsageHarness::Claude, state,
                       R"({"type":"assistant","timestamp":5,"message":{"id":"m","usage":{}}})"));
    EXPECT_TRUE(state.incomplete);

    State pi;
    apply(UsageHarness::Pi, pi, R"({"type":"model_change","modelId":"m2"})");
    c = apply(
        UsageHarness::Pi, pi,
        R"({"type":"message","id":"r1","timestamp":"2025-01-01T00:00:00Z","message":{"role":"assistant","provider":"p","usage":{"input":5,"cacheRead":6,"cacheWrite":7,"output":8}}})");
    ASSERT_TRUE(c);
    // Pi's key joins provider, id and timestamp. The model comes from the earlier model_change
    // line, as the message names none.
    EXPECT_EQ(c->key, "p:r1:2025-01-01T00:00:00Z");
    EXPECT_EQ(c->model, "m2");
    EXPECT_EQ(c->cache_write, 7);
    // The record's own model replaces the one carried in the state. Usage that is no object still
    // gives a contribution, and a missing provider leaves the key starting with a colon.
    c = apply(
        UsageHarness::Pi, pi,
        R"({"type":"compaction","id":"c1","timestamp":"2025-01-01T00:00:00Z","model":"m3","usage":"odd"})");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->key, ":c1:2025-01-01T00:00:00Z");
    EXPECT_EQ(pi.model, "m3");
    // A user message is skipped before its missing id and timestamp could matter, so the state
    // stays complete. The branch summary below lacks both as well, but its usage should count, and
    // the state becomes incomplete.
    EXPECT_FALSE(apply(UsageHarness::Pi, pi,
                       R"({"type":"message","message":{"role":"user","usage":{"input":1}}})"));
    EXPECT_FALSE(pi.incomplete);
    EXPECT_FALSE(apply(UsageHarness::Pi, pi, R"({"type":"branch_summary","usage":{"input":1}})"));
    EXPECT_TRUE(pi.incomplete);
}

// Each case runs its lines through one fresh state: the key of the last line's contribution
// ("-" for none) and whether the state ends up incomplete.
TEST(UsageRecords, HarnessRulesLineByLine) {
    // A fragment without braces, to be spliced into the objects below.
    const std::string ts = R"("timestamp":"2025-05-01T10:00:00Z")";
    auto codex = [&](const std::string& total, const std::string& last) {
        return "{" + ts +
               R"(,"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":)" +
               total + R"(,"last_token_usage":)" + last + "}}}";
    };
    const std::string t1 =
        R"({"input_tokens":100,"output_tokens":10,"reasoning_output_tokens":1,"total_tokens":110})";
    // Against t1, input falls from 100 to 50 and the total from 110 to 70 while output rises from
    // 10 to 20. The key expected for this event is built from these totals, not from the 5, 2 and
    // 7 of `last`.
    const std::string smaller = R"({"input_tokens":50,"output_tokens":20,"total_tokens":70})";
    const std::string last = R"({"input_tokens":5,"output_tokens":2,"total_tokens":7})";
    // Only reasoning differs from t1, 9 instead of 1. A contribution has no field for it, so there
    // is nothing to store.
    const std::string reasoning_only =
        R"({"input_tokens":100,"output_tokens":10,"reasoning_output_tokens":9,"total_tokens":110})";
    struct Case {
        const char* name;
        UsageHarness harness;
        std::vector<std::string> lines;
        std::string key;
        bool incomplete;
        // Left empty, the model is not checked.
        std::string model = "";
    };
    // Two kinds of "-" appear here. Lines with no usage to count leave the state complete; usage
    // that lacks a time or an id to key it by makes it incomplete.
    const Case cases[] = {
        {"codex totals that shrank take the last usage",
         UsageHarness::Codex,
         {codex(t1, t1), codex(smaller, last)},
         R"(["",[50,0,0,20,0],70])",
         false},
        {"codex growth of reasoning alone stores nothing",
         UsageHarness::Codex,
         {codex(t1, t1), codex(reasoning_only, last)},
         "-",
         false},
        {"codex info null is no event",
         UsageHarness::Codex,
         {"{" + ts + R"(,"type":"event_msg","payload":{"type":"token_count","info":null}})"},
         "-",
         false},
        {"codex other payload types are no event",
         UsageHarness::Codex,
         {"{" + ts + R"(,"type":"event_msg","payload":{"type":"agent_message","model":"m"}})"},
         "-",
         false},
        {"codex turn context without a turn keeps the turn",
         UsageHarness::Codex,
         {R"({"type":"session_meta","payload":{"id":"s"}})",
          R"({"type":"turn_context","payload":{"turn_id":"t"}})",
          R"({"type":"turn_context","payload":{"model":"m"}})", codex(t1, t1)},
         R"(["t",[100,0,0,10,1],110])",
         false,
         "m"},
        {"codex keys by the session without a turn",
         UsageHarness::Codex,
         {R"({"type":"session_meta","payload":{"id":"s"}})", codex(t1, t1)},
         R"(["s",[100,0,0,10,1],110])",
         false,
         "Unknown"},
        {"codex event without a time",
         UsageHarness::Codex,
         {R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{},"last_token_usage":{"output_tokens":1}}}})"},
         "-",
         true},
        {"claude without usage",
         UsageHarness::Claude,
         {"{" + ts + R"(,"type":"assistant","message":{"id":"m"}})"},
         "-",
         false},
        {"claude without message id or uuid",
         UsageHarness::Claude,
         {"{" + ts + R"(,"type":"assistant","message":{"usage":{"output_tokens":1}}})"},
         "-",
         true},
        {"claude usage that is no object still counts",
         UsageHarness::Claude,
         {"{" + ts + R"(,"type":"assistant","requestId":"r","message":{"id":"m","usage":"text"}})"},
         "m:r",
         false},
        {"claude message and usage lines yield nothing",
         UsageHarness::Claude,
         {"{" + ts + R"(,"type":"message","message":{"id":"m","usage":{}}})",
          "{" + ts + R"(,"type":"usage","usage":{}})"},
         "-",
         false},
        {"pi prefers the response id",
         UsageHarness::Pi,
         {"{" + ts +
          R"(,"type":"message","id":"rec","message":{"role":"assistant","responseId":"resp","usage":{}}})"},
         ":resp:2025-05-01T10:00:00Z",
         false,
         "Unknown"},
        {"pi message without any id",
         UsageHarness::Pi,
         {"{" + ts + R"(,"type":"message","message":{"role":"assistant","usage":{}}})"},
         "-",
         true},
        {"pi message without usage ignores the top-level usage",
         UsageHarness::Pi,
         {"{" + ts +
          R"(,"type":"message","id":"r","usage":{"input":1},"message":{"role":"assistant"}})"},
         "-",
         false},
        {"pi keys by the timestamp text as written",
         UsageHarness::Pi,
         {R"({"timestamp":"2025-05-01T12:00:00+02:00","type":"compaction","id":"c","provider":"p","usage":{}})"},
         "p:c:2025-05-01T12:00:00+02:00",
         false},
        {"pi counts a record without a type",
         UsageHarness::Pi,
         {"{" + ts + R"(,"id":"x","model":"m","usage":{"output":2}})"},
         ":x:2025-05-01T10:00:00Z",
         false,
         "m"},
        {"pi model change without a model id keeps the model",
         UsageHarness::Pi,
         {R"({"type":"model_change","modelId":"m1"})", R"({"type":"model_change"})",
          "{" + ts + R"(,"type":"branch_summary","id":"b","usage":{}})"},
         ":b:2025-05-01T10:00:00Z",
         false,
         "m1"},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so a model, turn or previous total cannot leak into the next
        // one.
        State state;
        std::optional<Contribution> got;
        for (const std::string& line : c.lines)
            got = apply(c.harness, state, line);
        EXPECT_EQ(got ? got->key : "-", c.key) << c.name;
        EXPECT_EQ(state.incomplete, c.incomplete) << c.name;
        if (got && !c.model.empty()) {
            EXPECT_EQ(got->model, c.model) << c.name;
        }
    }
}

TEST(UsageRecords, StateRoundTripsAndRefusesBadText) {
    // Six different counts, so that two fields swapped in writing or reading would show.
    State s{1234, "m", "s", "t", Counts{1, 2, 3, 4, 5, 6}, true};
    std::string text = write_state(s);
    EXPECT_EQ(
        text,
        R"({"offset":1234,"model":"m","session":"s","turn":"t","previous":{"input_tokens":1,"cached_input_tokens":2,"cache_write_input_tokens":3,"output_tokens":4,"reasoning_output_tokens":5,"total_tokens":6},"incomplete":true})");
    EXPECT_EQ(read_state(text).value(), s);
    // Keys may come in any order, an unknown one is ignored, and `previous` and `incomplete` may
    // be absent, which leaves their defaults.
    EXPECT_EQ(read_state(R"({"turn":"","x":1,"session":"","model":"","offset":0})").value(),
              State{});
    // A repeated key is refused, not settled in favour of either value; the line after shows that
    // the offset is required.
    EXPECT_FALSE(read_state(R"({"offset":1,"offset":2,"model":"","session":"","turn":""})"));
    EXPECT_FALSE(read_state(R"({"model":"","session":"","turn":""})"));
    EXPECT_FALSE(read_state("not json"));
}

// A ByteSource over its own copy of a text, giving out successive pieces. It cannot be rewound, so
// each read_records call gets a new one.
class StringSource final : public ByteSource {
public:
    explicit StringSource(std::string text) : text_(std::move(text)) {}
    Result<size_t> read(char* into, size_t size) override {
        // At the end of the text this is 0, which is how a ByteSource reports that nothing is
        // left.
        size_t n = std::min(size, text_.size() - pos_);
        std::memcpy(into, text_.data() + pos_, n);
        pos_ += n;
        return n;
    }

private:
    std::string text_;
    size_t pos_{0};
};

// One complete Claude line, line feed included, with an output of 1. It has no request id, so its
// key is the id and a colon, "a:" for "a". The padding goes into content, which usage skips, and
// makes the line as long as a test needs. Both arguments are pasted in unescaped.
std::string claude_line(const std::string& id, const std::string& padding = "") {
    return R"({"type":"assistant","timestamp":"2025-05-01T10:00:00Z","message":{"id":")" + id +
           R"(","content":")" + padding + R"(","usage":{"output_tokens":1}}})" + "\n";
}

// Whole lines only: the offset moves past every line that ended, long lines are streamed, and
// an unfinished last line waits.
TEST(UsageRecords, ReadingLines) {
    std::string long_line = claude_line("long", std::string(200000, 'x'));
    // In order: a usable line, a blank one, a type outside the list, a line longer than the
    // buffer, one dated 2020, another usable one, and the first 20 bytes of a line that never
    // ends.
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
    // The line "old" is missing because 2020 lies before the `since` day, yet the offset still
    // moves past it.
    EXPECT_EQ(keys, (std::vector<std::string>{"a:", "long:", "b:"}));
    // Just the 20 bytes of the unfinished line remain, to be read again from their start by a
    // later import.
    EXPECT_EQ(state.offset, text.size() - 20);
    EXPECT_TRUE(state.incomplete);  // the blank line

    // A long line that never ends is not used and the offset stays before it.
    StringSource unfinished(claude_line("x") + long_line.substr(0, 100000));
    State s2;
    keys.clear();
    // An empty `since` sorts before every day, so no contribution is held back by its date.
    ASSERT_TRUE(read_records(unfinished, UsageHarness::Claude, s2, "", cancelled,
                             [&](const Contribution& c) -> Result<void> {
                                 keys.push_back(c.key);
                                 return {};
                             }));
    EXPECT_EQ(keys, (std::vector<std::string>{"x:"}));
    EXPECT_EQ(s2.offset, claude_line("x").size());

    // With the flag set before the first line, the call returns an error and the state keeps its
    // offset of 0.
    cancelled = true;
    StringSource again(text);
    State s3;
    auto r = read_records(again, UsageHarness::Claude, s3, "", cancelled,
                          [](const Contribution&) -> Result<void> { return {}; });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "Usage import cancelled");
    EXPECT_EQ(s3.offset, 0u);
}

// A deep line among ordinary ones is passed over as malformed (the file's usage is then
// incomplete) and the lines after it are read: one longer than the buffer, streamed, and one
// within it.
TEST(UsageRecords, ReadingGoesOnPastALineNestedTooDeeply) {
    const std::string deep =
        R"({"type":"assistant","timestamp":"2025-05-01T10:00:00Z","message":{"id":"d","usage":)" +
        usage_nested(100'000) + "}}\n";
    const std::string short_deep =
        R"({"type":"assistant","message":{"id":"e","usage":)" + usage_nested(20'000) + "}}\n";
    // These two checks keep the test honest about its paths: 200'000 brackets must exceed the
    // buffer and be streamed, 40'000 must fit into it.
    ASSERT_GT(deep.size(), kLineBuffer);
    ASSERT_LT(short_deep.size(), kLineBuffer);
    const std::string text =
        claude_line("a") + deep + claude_line("b") + short_deep + claude_line("c");
    StringSource source(text);
    State state;
    std::atomic<bool> cancelled{false};
    std::vector<std::string> keys;
    ASSERT_TRUE(read_records(source, UsageHarness::Claude, state, "", cancelled,
                             [&](const Contribution& c) -> Result<void> {
                                 keys.push_back(c.key);
                                 return {};
                             }));
    EXPECT_EQ(keys, (std::vector<std::string>{"a:", "b:", "c:"}));
    // The offset passes the malformed lines too, so a later import does not meet them again.
    EXPECT_EQ(state.offset, text.size());
    EXPECT_TRUE(state.incomplete);
}

// Lines at the edge of the line buffer: one of exactly 64 KiB (its line feed included) is read
// from the buffer, one byte more is streamed; either way the offset moves by the whole line.
TEST(UsageRecords, LinesAtTheEdgeOfTheBuffer) {
    const std::string head =
        R"({"type":"assistant","timestamp":"2025-05-01T10:00:00Z","message":{"id":")";
    const std::string tail = R"(","usage":{"output_tokens":1}}})";
    for (size_t length : {kLineBuffer - 1, kLineBuffer, kLineBuffer + 1, kLineBuffer + 2}) {
        std::string line =
            head + std::string(length - head.size() - tail.size() - 1, 'i') + tail + "\n";
        ASSERT_EQ(line.size(), length);
        // The ordinary line after it shows that reading resumes at the right byte.
        StringSource source(line + claude_line("next"));
        State state;
        std::atomic<bool> cancelled{false};
        std::vector<size_t> ids;
        ASSERT_TRUE(read_records(source, UsageHarness::Claude, state, "", cancelled,
                                 [&](const Contribution& c) -> Result<void> {
                                     // The size of the key is kept instead of the key itself,
                                     // which is almost 64 KiB long here.
                                     ids.push_back(c.key.size());
                                     return {};
                                 }));
        EXPECT_EQ(ids.size(), 2u) << length;
        EXPECT_EQ(state.offset, line.size() + claude_line("next").size()) << length;
        EXPECT_FALSE(state.incomplete) << length;
    }
}

}  // namespace
}  // namespace zephrin::agent::usage_history
