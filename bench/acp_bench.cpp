// The chat connection against a real protocol peer: the trivial SDK agent of acp_agent.mjs, run
// with node. Measures a prompt's round trip (submit on the command channel until the event stream
// shows the turn ended), the rate at which streamed text chunks come out of the event stream (the
// agent writing them in large batches, and for comparison one by one through its SDK), and the
// memory a 100,000-chunk turn costs the process, with the size of the transcript the connection
// keeps and saves for it.
//
// Run by hand: build/bench/acp_bench (see --benchmark_filter). Each benchmark checks what the
// event stream delivered and reports an error instead of a figure when it is wrong.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "agent/acp/agent_context.h"
#include "agent/acp/chat_connection.h"
#include "agent/acp/message_record.h"
#include "agent/history/compacted.h"
#include "agent/pool/launcher.h"
#include "agent/runtime/channel.h"
#include "agent/runtime/runtime.h"
#include "agent/saved/conversation_store.h"
#include "agent/saved/native_reconcile.h"
#include "agent/updates/session_update.h"
#include "agent/updates/transcript_mirror.h"
#include "base/testing/env.h"

using namespace zephrin;
using namespace zephrin::agent;

namespace {

// Must match CHUNK_TEXT in acp_agent.mjs.
constexpr std::size_t kChunkBytes = 24;
constexpr auto kTurnTimeout = std::chrono::seconds(60);

// Starts every harness's adapter as the bench agent.
class BenchAgentLauncher : public HarnessLauncher {
public:
    std::optional<std::string> adapter_package_spec(Harness harness) const override {
        if (harness == Harness::Orvik)
            return std::nullopt;
        return "bench-agent@1.0.0";
    }
    std::vector<std::filesystem::path> agent_search_path() const override {
        std::vector<std::filesystem::path> dirs;
        const char* path = std::getenv("PATH");
        std::stringstream ss(path ? path : "/usr/bin:/bin");
        std::string dir;
        while (std::getline(ss, dir, ':')) {
            if (!dir.empty())
                dirs.emplace_back(dir);
        }
        return dirs;
    }
    Result<LaunchCommand> harness_launch_command(Harness) const override {
        return LaunchCommand{"node", {zephrin::testing::build_path("ZEPHRIN_ACP_BENCH_AGENT")}, {}};
    }
    Result<TerminalCommand> orvik_login_command(std::vector<std::string>) const override {
        return Error("no sign-in in the benchmark");
    }
};

// The process's state folder and agent context (the real clock: the figures are real times).
struct BenchEnvironment {
    zephrin::testing::TempDir dir{"acp-bench"};
    zephrin::testing::ScopedEnv state{"ZEPHRIN_STATE_DIR", (dir / "state").string()};
    int chats = 0;
    AgentContext context{[] {
        AgentContextOptions options;
        options.launcher = std::make_shared<BenchAgentLauncher>();
        return options;
    }()};
};

BenchEnvironment& environment() {
    static BenchEnvironment env;
    return env;
}

AgentRuntime& runtime() {
    return *environment().context.runtime().value();
}

// What the event stream showed for one turn.
struct TurnResult {
    std::uint64_t chunks = 0;
    std::uint64_t text_bytes = 0;
    std::optional<std::string> session;
    std::optional<std::string> failure;
};

// Reads events until the turn ended, keeping only counts: a chat view that keeps up, and no
// memory of the reader's own in the figures.
asio::awaitable<TurnResult> read_turn(std::shared_ptr<Channel<ChatEvent>> events,
                                      SteadyTime deadline) {
    TurnResult result;
    for (;;) {
        std::optional<ChatEvent> next = co_await events->receive(deadline);
        if (!next) {
            result.failure = SteadyClock::now() >= deadline
                                 ? "no end of the turn on the event stream within 60 s"
                                 : "the connection closed";
            co_return result;
        }
        if (auto* text = std::get_if<chat_event::AgentText>(&*next)) {
            ++result.chunks;
            result.text_bytes += text->text.size();
        } else if (auto* busy = std::get_if<chat_event::Busy>(&*next)) {
            if (!busy->busy)
                co_return result;
        } else if (auto* error = std::get_if<chat_event::Error>(&*next)) {
            result.failure = "the chat showed an error: " + error->text;
        } else if (auto* id = std::get_if<chat_event::SessionId>(&*next)) {
            result.session = id->session_id;
        }
    }
}

// A persisted chat in a folder of its own whose connection has finished one turn, so the adapter
// start, the handshake and the new session stay out of every timed region.
class BenchChat {
public:
    BenchChat() {
        BenchEnvironment& env = environment();
        std::filesystem::path folder = env.dir / ("project-" + std::to_string(++env.chats));
        std::filesystem::create_directories(folder);
        chat_ = ChatState::create(folder);
        chat_.harness = Harness::Claude;
        connection_ = start_chat_connection(env.context, chat_, {}, false);
        TurnResult first = turn("hello");
        failure_ = first.failure;
        if (!failure_ && !first.session)
            failure_ = "the first turn named no session";
        if (first.session)
            chat_.session = first.session;
    }

    // Submits `text` now and waits until the event stream shows the turn ended.
    TurnResult turn(std::string text) {
        Prompt prompt;
        prompt.id = ++prompts_;
        prompt.text = std::move(text);
        prompt.model = "default";
        if (Result<void> sent = connection_.send_command(chat_command::Submit{prompt, false});
            !sent.ok()) {
            TurnResult refused;
            refused.failure = sent.error().to_string();
            return refused;
        }
        return runtime().block_on(
            read_turn(connection_.events(), SteadyClock::now() + kTurnTimeout));
    }

    const std::optional<std::string>& failure() const { return failure_; }
    const ChatState& chat() const { return chat_; }

private:
    ChatState chat_;
    ChatConnection connection_;
    std::uint64_t prompts_ = 0;
    std::optional<std::string> failure_;
};

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when unreadable.
std::int64_t status_bytes(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::strtoll(line.c_str() + field.size() + 1, nullptr, 10) * 1024;
        }
    }
    return 0;
}

// Lets VmHWM start again from the current resident size (Linux 4.0 and later).
bool reset_peak_rss() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// The saved conversation grows with every turn and is written at every turn's end; a fresh chat
// every so often keeps the figures about one turn rather than about a transcript of thousands.
constexpr int kTurnsPerChat = 200;
constexpr std::uint64_t kChunksPerChat = 200'000;

void BM_PromptRoundTrip(benchmark::State& state) {
    auto chat = std::make_unique<BenchChat>();
    std::vector<double> micros;
    int turns = 0;
    for (auto _ : state) {
        if (turns == kTurnsPerChat) {
            state.PauseTiming();
            chat = std::make_unique<BenchChat>();
            turns = 0;
            state.ResumeTiming();
        }
        if (chat->failure()) {
            state.SkipWithError(chat->failure()->c_str());
            break;
        }
        auto start = SteadyClock::now();
        TurnResult result = chat->turn("ping");
        micros.push_back(
            std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count());
        ++turns;
        if (!result.failure && result.text_bytes != 4)
            result.failure = "the reply was not \"pong\"";
        if (result.failure) {
            state.SkipWithError(result.failure->c_str());
            break;
        }
    }
    state.counters["p50_us"] = percentile(micros, 0.50);
    state.counters["p99_us"] = percentile(micros, 0.99);
}
BENCHMARK(BM_PromptRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same round trip by a bare JSON-RPC client over the same pipes to the same agent: the floor
// the connection's own figure is measured against, in the same run.
class BareClient {
public:
    BareClient() {
        int to_agent[2];
        int from_agent[2];
        if (::pipe(to_agent) != 0 || ::pipe(from_agent) != 0) {
            failure_ = "no pipes";
            return;
        }
        const char* agent = zephrin::testing::build_path("ZEPHRIN_ACP_BENCH_AGENT");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(to_agent[0], 0);
            ::dup2(from_agent[1], 1);
            ::close(to_agent[1]);
            ::close(from_agent[0]);
            ::execlp("node", "node", agent, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(to_agent[0]);
        ::close(from_agent[1]);
        in_ = to_agent[1];
        out_ = from_agent[0];
        if (!call("initialize", R"({"protocolVersion":1,"clientCapabilities":{}})")) {
            failure_ = "no answer to initialize";
            return;
        }
        std::optional<nlohmann::json> session =
            call("session/new", R"({"cwd":"/tmp","mcpServers":[]})");
        if (!session || !(*session)["result"].contains("sessionId")) {
            failure_ = "no session";
            return;
        }
        session_ = (*session)["result"]["sessionId"].get<std::string>();
    }
    ~BareClient() {
        if (in_ >= 0)
            ::close(in_);
        if (out_ >= 0)
            ::close(out_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // One prompt "ping"; true once its reply came, the chunk notification before it.
    bool turn() {
        nlohmann::json params = {{"sessionId", session_},
                                 {"prompt", {{{"type", "text"}, {"text", "ping"}}}}};
        std::optional<nlohmann::json> reply = call("session/prompt", params.dump());
        return reply && reply->contains("result");
    }
    const std::optional<std::string>& failure() const { return failure_; }

private:
    // Sends a request and reads lines until its reply; notifications on the way are skipped.
    std::optional<nlohmann::json> call(const char* method, const std::string& params) {
        const int id = ++next_id_;
        std::string line = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" +
                           method + R"(","params":)" + params + "}\n";
        if (::write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return std::nullopt;
        for (;;) {
            size_t end = buffer_.find('\n');
            if (end == std::string::npos) {
                char chunk[65536];
                ssize_t n = ::read(out_, chunk, sizeof chunk);
                if (n <= 0)
                    return std::nullopt;
                buffer_.append(chunk, static_cast<size_t>(n));
                continue;
            }
            std::string text = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
            if (message.is_object() && message.value("id", nlohmann::json()) == nlohmann::json(id))
                return message;
        }
    }

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int next_id_ = 0;
    std::string buffer_;
    std::string session_;
    std::optional<std::string> failure_;
};

void BM_BarePromptRoundTrip(benchmark::State& state) {
    BareClient client;
    std::vector<double> micros;
    for (auto _ : state) {
        if (client.failure()) {
            state.SkipWithError(client.failure()->c_str());
            break;
        }
        auto start = SteadyClock::now();
        if (!client.turn()) {
            state.SkipWithError("the bare client got no reply");
            break;
        }
        micros.push_back(
            std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count());
    }
    state.counters["p50_us"] = percentile(micros, 0.50);
    state.counters["p99_us"] = percentile(micros, 0.99);
}
BENCHMARK(BM_BarePromptRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The two round trips above in one run, turn for turn: ours, then the bare client's, then ours
// again (which goes first swapping every round), so a drift of the shared machine falls on both.
// Reports each one's median and the ratio of the medians.
void BM_PromptRoundTripBesideBareClient(benchmark::State& state) {
    auto chat = std::make_unique<BenchChat>();
    BareClient client;
    std::vector<double> ours, bare;
    int turns = 0;
    auto our_turn = [&]() -> std::optional<std::string> {
        auto start = SteadyClock::now();
        TurnResult result = chat->turn("ping");
        ours.push_back(
            std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count());
        if (!result.failure && result.text_bytes != 4)
            result.failure = "the reply was not \"pong\"";
        return result.failure;
    };
    auto bare_turn = [&]() -> std::optional<std::string> {
        auto start = SteadyClock::now();
        if (!client.turn())
            return "the bare client got no reply";
        bare.push_back(
            std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count());
        return std::nullopt;
    };
    for (auto _ : state) {
        if (turns == kTurnsPerChat) {
            state.PauseTiming();
            chat = std::make_unique<BenchChat>();
            turns = 0;
            state.ResumeTiming();
        }
        if (chat->failure() || client.failure()) {
            state.SkipWithError(chat->failure() ? chat->failure()->c_str()
                                                : client.failure()->c_str());
            break;
        }
        const bool ours_first = ours.size() % 2 == 0;
        std::optional<std::string> failure = ours_first ? our_turn() : bare_turn();
        if (!failure)
            failure = ours_first ? bare_turn() : our_turn();
        ++turns;
        if (failure) {
            state.SkipWithError(failure->c_str());
            break;
        }
    }
    const double a = percentile(ours, 0.50), b = percentile(bare, 0.50);
    state.counters["ours_p50_us"] = a;
    state.counters["bare_p50_us"] = b;
    state.counters["ratio"] = b > 0 ? a / b : 0;
}
BENCHMARK(BM_PromptRoundTripBesideBareClient)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One turn per iteration in which the agent streams `count` chunks; reports chunks per second
// as they come out of the event stream.
void streamed_chunks(benchmark::State& state, const std::string& mode) {
    const auto count = static_cast<std::uint64_t>(state.range(0));
    const std::string prompt = mode + " " + std::to_string(count);
    auto chat = std::make_unique<BenchChat>();
    std::uint64_t in_chat = 0;
    std::uint64_t chunks = 0;
    for (auto _ : state) {
        if (in_chat + count > kChunksPerChat && in_chat > 0) {
            state.PauseTiming();
            chat = std::make_unique<BenchChat>();
            in_chat = 0;
            state.ResumeTiming();
        }
        if (chat->failure()) {
            state.SkipWithError(chat->failure()->c_str());
            break;
        }
        TurnResult result = chat->turn(prompt);
        in_chat += count;
        if (!result.failure &&
            (result.chunks != count || result.text_bytes != count * kChunkBytes)) {
            result.failure = "the event stream lost or merged chunks";
        }
        if (result.failure) {
            state.SkipWithError(result.failure->c_str());
            break;
        }
        chunks += result.chunks;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(chunks));
    state.SetBytesProcessed(static_cast<std::int64_t>(chunks * kChunkBytes));
}

// The agent writes its chunks in large batches, so the figure is the client's rate.
void BM_StreamedChunks(benchmark::State& state) {
    streamed_chunks(state, "burst");
}
BENCHMARK(BM_StreamedChunks)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// For comparison: the agent sends each chunk through the SDK, which checks every message; this
// is the rate of an SDK-built adapter, not of the client.
void BM_StreamedChunksThroughSdk(benchmark::State& state) {
    streamed_chunks(state, "stream");
}
BENCHMARK(BM_StreamedChunksThroughSdk)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A turn of N edits, each a tool call carrying a 200-line diff followed by its completion: the
// event stream must keep up. "per_update" is the client's time per tool update.
void BM_ToolCallsWithDiffs(benchmark::State& state) {
    const auto count = static_cast<std::uint64_t>(state.range(0));
    const std::string prompt = "tools " + std::to_string(count);
    for (auto _ : state) {
        state.PauseTiming();
        auto chat = std::make_unique<BenchChat>();
        state.ResumeTiming();
        if (chat->failure()) {
            state.SkipWithError(chat->failure()->c_str());
            break;
        }
        TurnResult result = chat->turn(prompt);
        if (result.failure) {
            state.SkipWithError(result.failure->c_str());
            break;
        }
        state.PauseTiming();
        chat.reset();
        state.ResumeTiming();
    }
    state.counters["per_update"] = benchmark::Counter(
        static_cast<double>(2 * count),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ToolCallsWithDiffs)->Arg(1'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The client's own work per tool update, without the adapter: N edits, each a tool call whose
// 200-line diff changes every tenth line (so the diff is computed and rendered, not just counted),
// then its completion, dispatched into events and applied to the connection's transcript copy.
void BM_ToolUpdateDispatch(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    std::string old_text, new_text;
    for (int i = 0; i < 200; ++i) {
        std::string line =
            "line " + std::to_string(i) + " of the changed file, as the edit leaves it\n";
        old_text += line;
        new_text += i % 10 == 5 ? "changed " + line : line;
    }
    std::vector<nlohmann::json> updates;
    updates.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string id = "tool-" + std::to_string(i);
        nlohmann::json diff = {{"type", "diff"},
                               {"path", "/p/src/file" + std::to_string(i) + ".cpp"},
                               {"oldText", old_text},
                               {"newText", new_text}};
        updates.push_back({{"sessionUpdate", "tool_call"},
                           {"toolCallId", id},
                           {"title", "Edit file"},
                           {"kind", "edit"},
                           {"status", "in_progress"},
                           {"content", nlohmann::json::array({diff})}});
        updates.push_back(
            {{"sessionUpdate", "tool_call_update"}, {"toolCallId", id}, {"status", "completed"}});
    }
    std::size_t rendered = 0;
    for (auto _ : state) {
        auto dispatch = UpdateDispatchState::create("bench", Harness::Claude);
        TranscriptMirror mirror;
        for (const nlohmann::json& u : updates) {
            for (ChatEvent& e : dispatch_session_update(dispatch, "bench", u, false))
                mirror.apply(e);
        }
        const auto& first = std::get<journal_item::Tool>(mirror.items().front());
        rendered = first.output.size();
        if (mirror.items().size() != count || !first.done ||
            first.lines != std::array<std::uint32_t, 2>{20, 20}) {
            state.SkipWithError("the tool calls did not come out whole");
            break;
        }
    }
    state.counters["rendered_bytes"] = static_cast<double>(rendered);
    state.counters["per_update"] = benchmark::Counter(
        static_cast<double>(2 * count),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ToolUpdateDispatch)->Arg(1'000)->Unit(benchmark::kMillisecond);

// Reopening a saved Claude chat of 10,000 items against Claude's own file of 10,000 lines, all of
// it before a compaction: reading the saved conversation, projecting the file into updates,
// replaying them into fresh records and reconciling the two. The adapter's round trip is left out:
// the prompt benchmarks above measure it.
void BM_ReopenAgainstNativeHistory(benchmark::State& state) {
    const int exchanges = static_cast<int>(state.range(0)) / 2;
    zephrin::testing::TempDir dir("reopen-bench");
    zephrin::testing::ScopedEnv env("ZEPHRIN_STATE_DIR", (dir.path() / "state").string());
    auto file = dir.path() / "session.jsonl";
    {
        std::ofstream out(file);
        std::string parent = "null";
        for (int i = 0; i < exchanges; ++i) {
            std::string n = std::to_string(i);
            out << R"({"type":"user","uuid":"u)" << n << R"(","parentUuid":)" << parent
                << R"(,"message":{"role":"user","content":"Question number )" << n << R"("}})"
                << "\n";
            out << R"({"type":"assistant","uuid":"a)" << n << R"(","parentUuid":"u)" << n
                << R"(","message":{"id":"msg-)" << n
                << R"(","role":"assistant","content":[{"type":"text","text":"Answer number )" << n
                << R"("}]}})"
                << "\n";
            parent = "\"a" + n + "\"";
        }
        out << R"({"type":"system","subtype":"compact_boundary","uuid":"b","logicalParentUuid":)"
            << parent << "}\n";
    }
    ChatState chat = ChatState::create(dir.path());
    chat.harness = Harness::Claude;
    chat.session = "bench-session";
    std::vector<JournalItem> items;
    Identity identity;
    for (int i = 0; i < exchanges; ++i) {
        std::string n = std::to_string(i);
        items.push_back(journal_item::User{"submitted-" + n, "Question number " + n, {}});
        items.push_back(journal_item::Text{"saved-" + n, "Answer number " + n});
        identity.messages.push_back(Message{"submitted-" + n, false, "u" + n, true, std::nullopt});
        identity.messages.push_back(Message{"saved-" + n, true, "msg-" + n, true, std::nullopt});
    }
    TranscriptSource source;
    source.items = &items;
    source.live = &identity;
    AgentStores stores;
    if (auto saved = save_transcript(stores, chat, source); !saved.ok()) {
        state.SkipWithError(saved.error().to_string().c_str());
        return;
    }
    std::size_t shown = 0;
    for (auto _ : state) {
        auto stored = load_transcript(stores, chat);
        if (!stored.ok() || !*stored) {
            state.SkipWithError("the saved conversation did not load");
            break;
        }
        auto dispatch = UpdateDispatchState::create(*chat.session, chat.harness);
        MessageRecord record(chat.harness, true);
        TranscriptMirror mirror;
        for (Json& update : project_native_transcript(file)) {
            nlohmann::json u(std::move(update));
            record.record_message_ids(u, true, std::nullopt);
            for (ChatEvent& e : dispatch_session_update(dispatch, *chat.session, u, true))
                mirror.apply(e);
        }
        LiveJournal live{record.identity(), std::nullopt, record.revision()};
        auto merged = reconcile_with_native_history(**stored, mirror.items(), live, chat.harness);
        if (!merged.ok() || merged->notice) {
            state.SkipWithError(merged.ok() ? merged->notice->c_str()
                                            : merged.error().to_string().c_str());
            break;
        }
        shown = merged->items.size();
    }
    state.counters["items"] = static_cast<double>(shown);
}
BENCHMARK(BM_ReopenAgainstNativeHistory)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One turn of 100,000 chunks on a fresh connection. Reports the growth of the process's peak and
// final resident size over the turn, and what the connection's transcript holds afterwards (read
// back from the conversation it saved at the turn's end).
void BM_HundredThousandChunkTurn(benchmark::State& state) {
    constexpr std::uint64_t kCount = 100'000;
    auto chat = std::make_unique<BenchChat>();
    if (chat->failure()) {
        state.SkipWithError(chat->failure()->c_str());
        return;
    }
    std::int64_t rss_before = 0;
    std::int64_t hwm_before = 0;
    bool hwm_reset = false;
    TurnResult result;
    for (auto _ : state) {
        state.PauseTiming();
        rss_before = status_bytes("VmRSS");
        hwm_reset = reset_peak_rss();
        hwm_before = hwm_reset ? rss_before : status_bytes("VmHWM");
        state.ResumeTiming();
        result = chat->turn("burst " + std::to_string(kCount));
    }
    const std::int64_t hwm_after = status_bytes("VmHWM");
    const std::int64_t rss_after = status_bytes("VmRSS");
    if (!result.failure && result.chunks != kCount)
        result.failure = "the event stream lost chunks";
    if (result.failure) {
        state.SkipWithError(result.failure->c_str());
        return;
    }
    Result<std::optional<Snapshot>> saved =
        load_transcript(environment().context.stores(), chat->chat());
    if (!saved.ok() || !saved->has_value()) {
        state.SkipWithError("the turn's conversation was not saved");
        return;
    }
    std::uint64_t items = 0;
    std::uint64_t bytes = 0;
    std::uint64_t streamed = 0;
    for (const JournalItem& item : (*saved)->items) {
        ++items;
        if (auto* user = std::get_if<journal_item::User>(&item))
            bytes += user->text.size();
        if (auto* tool = std::get_if<journal_item::Tool>(&item))
            bytes += tool->output.size();
        if (auto* text = std::get_if<journal_item::Text>(&item)) {
            bytes += text->text.size();
            streamed = std::max<std::uint64_t>(streamed, text->text.size());
        }
    }
    if (streamed != kCount * kChunkBytes) {
        state.SkipWithError("the saved transcript does not hold the streamed message whole");
        return;
    }
    using benchmark::Counter;
    state.SetItemsProcessed(static_cast<std::int64_t>(result.chunks));
    state.counters["peak_rss_growth"] =
        Counter(static_cast<double>(hwm_after - hwm_before), Counter::kDefaults, Counter::kIs1024);
    state.counters["rss_growth"] =
        Counter(static_cast<double>(rss_after - rss_before), Counter::kDefaults, Counter::kIs1024);
    state.counters["peak_reset"] = hwm_reset ? 1 : 0;
    state.counters["mirror_items"] = static_cast<double>(items);
    state.counters["mirror_text"] =
        Counter(static_cast<double>(bytes), Counter::kDefaults, Counter::kIs1024);
}
BENCHMARK(BM_HundredThousandChunkTurn)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
