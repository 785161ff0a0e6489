// Kills a process that queues and sends prompts with SIGKILL at random instants. After each kill
// every prompt whose send was acknowledged must be either in the chat's stored queue or recorded
// as sent, and no prompt may be stored twice or left re-sendable after it was recorded as sent.
//
//   queue_kill run <rounds> [seed]   the harness (a fresh state folder under the temp folder); the
//                                    seed picks the kill instants, so a printed seed replays a run
//   queue_kill child <base>   one sending process; prints each acknowledged prompt id on a line
// The harness forks its sending processes (it holds no threads or store connection itself), so a
// round costs no program start-up.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "agent/journal/chat_input_store.h"
#include "agent/journal/durable_queue.h"
#include "agent/journal/saved_input.h"
#include "agent/outbox/outbox.h"
#include "base/sqlite.h"

using namespace zephrin;
using namespace zephrin::agent;

namespace {

constexpr const char* kRecoveryId = "6f1c1c3e-8a53-4d35-9f0c-3a1d2b7c9e11";

ChatState the_chat() {
    ChatState chat = ChatState::create("/kill/project");
    chat.session = "kill-session";
    chat.recovery->id = kRecoveryId;
    return chat;
}

std::string label_of(uint64_t id) {
    return "prompt-" + std::to_string(id);
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "queue_kill: %s\n", what.c_str());
    std::exit(1);
}

// The connection side: takes each submitted prompt, marks it Sending, delivers it (the sent
// record) and then drops it from the queue, saving the queue at each step as a connection does.
void deliver(AgentStores& stores, CommandChannel& channel, ConversationWriter& writer,
             ChatState chat, Queue queue) {
    while (auto command = channel.receive()) {
        auto* submit = std::get_if<OutboxCommand::Submit>(&command->kind);
        if (!submit)
            continue;
        uint64_t id = submit->prompt.id;
        Queue::push_unique(queue.prompts, submit->prompt, PromptStatus::queued());
        set_prompt_status(queue.prompts, id, PromptStatus::sending());
        if (!save_queue(stores, chat, queue, &writer).ok())
            fail("saving the sending state failed");
        if (!record_sent_message(stores, label_of(id), chat).ok())
            fail("recording a sent message failed");
        (void)take_pending_prompt(queue.prompts, id);
        remove_inflight_prompt(writer, id);
        if (!save_queue(stores, chat, queue, &writer).ok())
            fail("saving the delivered state failed");
    }
}

int child(uint64_t base) {
    AgentStores stores;
    ChatState chat = the_chat();
    auto saved = load_saved_input(stores, chat);
    if (!saved.ok())
        fail("loading saved input: " + saved.error().to_string());
    Queue queue = saved->value_or(Queue{});
    auto writer = std::make_shared<ConversationWriter>(chat.recovery->id, chat.session);
    auto channel = std::make_shared<CommandChannel>(writer);
    std::thread connection(deliver, std::ref(stores), std::ref(*channel), std::ref(*writer), chat,
                           queue);

    Outbox outbox;
    outbox.pending = queue.prompts;
    outbox.connection = channel;
    for (uint64_t id = base;; ++id) {
        Prompt prompt;
        prompt.id = id;
        prompt.text = "message " + std::to_string(id);
        prompt.model = "model";
        while (true) {
            auto sent = outbox.send(stores, chat, {OutboxCommand::Submit{prompt, false}});
            if (sent.ok())
                break;
            if (sent.error().to_string() != "Harness is unavailable or busy")
                fail(sent.error().to_string());
            // The harness process is still taking the previous message: try again shortly.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        std::string line = std::to_string(id) + "\n";
        if (::write(1, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            fail("ack write failed");
    }
}

struct Stored {
    std::map<uint64_t, int> queued;  // id -> occurrences in the stored queue
    std::map<uint64_t, bool> resendable;
    std::set<uint64_t> sent;
};

Stored read_stored(const std::filesystem::path& state) {
    Stored out;
    AgentStores stores;
    if (!std::filesystem::exists(state / "chats.sqlite3"))
        return out;
    auto db = sqlite::Database::open(state / "chats.sqlite3", sqlite::OpenMode::ReadWrite);
    if (!db.ok())
        fail("opening the store: " + db.error().to_string());
    auto q = db->prepare("SELECT queue FROM chat_queues WHERE id=?1");
    if (!q.ok())
        fail(q.error().to_string());
    q->bind(1, kRecoveryId);
    auto has = q->step();
    if (!has.ok())
        fail(has.error().to_string());
    if (*has) {
        auto queue = Queue::from_json(stores, q->column_text(0));
        if (!queue.ok())
            fail("stored queue unreadable: " + queue.error().to_string());
        for (const auto& e : queue->prompts) {
            ++out.queued[e.prompt.id];
            out.resendable[e.prompt.id] = e.status.kind == PromptStatus::Kind::Queued;
        }
    }
    auto s = db->prepare("SELECT label FROM sent_messages");
    if (!s.ok())
        fail(s.error().to_string());
    while (true) {
        auto row = s->step();
        if (!row.ok())
            fail(row.error().to_string());
        if (!*row)
            break;
        std::string label = s->column_text(0);
        if (label.rfind("prompt-", 0) == 0)
            out.sent.insert(std::stoull(label.substr(7)));
    }
    return out;
}

int run(int rounds, std::optional<unsigned> chosen_seed) {
    // A killed process loses nothing the kernel already holds, so memory-backed storage tests the
    // same orderings without waiting on disk flushes at every kill.
    std::filesystem::path base_dir = std::filesystem::is_directory("/dev/shm")
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
    auto state = base_dir / ("zephrin-queue-kill-" + std::to_string(::getpid()));
    std::filesystem::remove_all(state);
    std::filesystem::create_directories(state);
    ::setenv("ZEPHRIN_STATE_DIR", state.c_str(), 1);
    // The schema exists before the first child runs, as it would after any earlier launch.
    // The parent never uses the process-wide store connection, so each forked child opens its own.
    if (!open_chat_input_store(state).ok())
        fail("cannot open the store");
    unsigned seed = chosen_seed.value_or(
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::mt19937 rng(seed);
    std::printf("seed %u (replay: queue_kill run %d %u)\n", seed, rounds, seed);
    std::fflush(stdout);
    std::set<uint64_t> acknowledged;
    ssize_t n = 0;
    size_t kills_while_sending = 0;

    for (int round = 0; round < rounds; ++round) {
        int fds[2];
        if (::pipe(fds) != 0)
            fail("pipe");
        uint64_t base = static_cast<uint64_t>(round) * 1'000'000 + 1;
        pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::close(fds[1]);
            ::_exit(child(base));
        }
        ::close(fds[1]);
        // Kill at a random instant: one round in ten during start-up, the others while prompts flow
        // (after the first acknowledgement).
        std::string acks;
        char buffer[4096];
        if (rng() % 10 != 0) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 5000) > 0 && (n = ::read(fds[0], buffer, sizeof buffer)) > 0)
                acks.append(buffer, static_cast<size_t>(n));
        }
        std::uniform_int_distribution<int> delay_us(0, 20'000);
        // Lets the child process run on for a random moment of the seed's choosing: the kill's
        // instant, not a wait for anything.
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFSIGNALED(status))
            fail("the child ended on its own in round " + std::to_string(round));
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
            acks.append(buffer, static_cast<size_t>(n));
        ::close(fds[0]);
        size_t start = 0;
        size_t acked_this_round = 0;
        for (size_t nl; (nl = acks.find('\n', start)) != std::string::npos; start = nl + 1) {
            acknowledged.insert(std::stoull(acks.substr(start, nl - start)));
            ++acked_this_round;
        }
        if (acked_this_round > 0)
            ++kills_while_sending;

        Stored stored = read_stored(state);
        for (uint64_t id : acknowledged) {
            if (!stored.queued.count(id) && !stored.sent.count(id))
                fail("round " + std::to_string(round) + ": acknowledged prompt " +
                     std::to_string(id) + " was lost");
        }
        for (const auto& [id, count] : stored.queued) {
            if (count > 1)
                fail("prompt " + std::to_string(id) + " is queued twice");
            if (stored.sent.count(id) && stored.resendable[id])
                fail("prompt " + std::to_string(id) + " was sent and is queued to be sent again");
        }
    }
    std::printf(
        "%d kills, %zu while prompts were flowing, %zu prompts acknowledged, none lost or "
        "duplicated\n",
        rounds, kills_while_sending, acknowledged.size());
    std::filesystem::remove_all(state);
    if (kills_while_sending < static_cast<size_t>(rounds) / 4)
        fail("too few kills landed while prompts were flowing");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "child")
        return child(std::stoull(argv[2]));
    if ((argc == 3 || argc == 4) && std::string(argv[1]) == "run")
        return run(std::atoi(argv[2]),
                   argc == 4 ? std::optional<unsigned>(static_cast<unsigned>(std::stoul(argv[3])))
                             : std::nullopt);
    std::fprintf(stderr, "usage: queue_kill run <rounds> [seed] | queue_kill child <base>\n");
    return 2;
}
