/*
 * Drives the picker through a test window, a hand-advanced clock and loads whose outcomes the
 * tests send themselves, then checks the saved-chats source alone with a fake port. The fixture's
 * `open` builds a picker over `Loads`, puts it into the `Owner` root view and focuses its list;
 * the tests then finish loads by number and read either the list's delegate or the drawn elements.
 * Work runs only when the test lets it, so parking the window after a step is what makes its
 * effects visible. The source tests skip the picker and pass replies along through `HandRelay`.
 */
#include "chat/resume/thread_picker.h"

#include <gtest/gtest.h>

#include "agent/outbox/outbox.h"
#include "agent/runtime/channel.h"
#include "agent/updates/chat_messages.h"
#include "components/actions.h"
#include "components/list/test_support/test_query_input.h"
#include "components/theme/theme.h"
#include "gui/element/view.h"
#include "gui/input/keymap.h"
#include "gui/test/test_window.h"

namespace zephrin::chat::resume {
namespace {

using namespace std::chrono_literals;
using Outcome = Result<std::vector<Thread>>;

// The folder is the same for all entries, so a query for "tmp" would match all of them if folders
// were searched, and the layout test knows which folder text to look for.
Thread thread(std::string label, std::string session = "s") {
    agent::ChatState state = agent::ChatState::create("/tmp/project");
    state.session = std::move(session);
    return {std::move(label), std::move(state)};
}

// Loads the test finishes by hand: every start makes a new sender.
struct Loads {
    // Indexed by the order in which loads started: 0 is the one `open` causes. Senders stay here
    // after the picker has replaced their load, which lets a test send a late result to an
    // abandoned one.
    std::vector<gui::Sender<Outcome>> senders;
    ThreadSource source() {
        // Captures `this`, so the `Loads` object has to stay in place for as long as a picker may
        // start a load.
        return [this](gui::App&) -> ThreadLoad {
            auto [tx, rx] = gui::unbounded_channel<Outcome>();
            senders.push_back(std::move(tx));
            return {std::move(rx), nullptr};
        };
    }
};

// The root view exists before any picker does: `SetUp` opens the window on an empty owner and
// `open` fills it in later, hence the optional and the empty div.
struct Owner {
    std::optional<gui::Entity<ThreadPicker>> picker;
    gui::AnyElement render(gui::Window&, gui::Context<Owner>&) {
        // As above the composer: the picker takes the width of its column.
        return picker ? gui::AnyElement(gui::div().size_full().flex_col().child(gui::view(*picker)))
                      : gui::AnyElement(gui::div());
    }
};

struct ThreadPickerTest : ::testing::Test {
    gui::TestAppContext cx;
    Loads loads;
    gui::Entity<Owner> owner;
    std::optional<gui::TestWindow> window;
    std::shared_ptr<std::vector<std::shared_ptr<components::list::testing::TestQueryInput>>>
        inputs = std::make_shared<
            std::vector<std::shared_ptr<components::list::testing::TestQueryInput>>>();
    std::vector<gui::Subscription> subs;
    // Picks and dismissals share one list, so a test checks their order as well as their number.
    std::vector<std::optional<std::string>> chosen;  // a session, or none for a dismissal

    void SetUp() override {
        gui::App& app = cx.app();
        gui::install_test_platform(app);
        components::theme::Theme::install(app);
        components::theme::Theme::apply_palette(app);
        components::register_actions();
        // The bindings apply in the "List" key context, so simulated keystrokes reach the picker
        // only while its list has the focus; `open` sees to that.
        app.default_global<gui::Keymap>().add_bindings({
            {"escape", ::ui::Cancel{}, "List"},
            {"enter", ::ui::Confirm{false}, "List"},
            {"up", ::ui::SelectUp{}, "List"},
            {"down", ::ui::SelectDown{}, "List"},
        });
        components::list::testing::install_test_query_inputs(app, inputs);
        owner = cx.new_entity<Owner>(Owner{});
        window.emplace(gui::TestWindow::open(cx, gui::root_view(owner), {500, 500}));
    }

    // Resume mode for Codex unless told otherwise. When this returns, load 0 has started and still
    // waits, so a test can go straight to `finish(0, ...)`.
    void open(std::optional<agent::Harness> harness = agent::Harness::Codex) {
        auto picker =
            ThreadPicker::create_with(loads.source(), harness, window->window(), cx.app());
        subs.push_back(cx.app().subscribe<ThreadPicker::Chosen>(
            picker, [this](const auto&, const ThreadPicker::Chosen& e, gui::App&) {
                chosen.push_back(e.state.session);
            }));
        subs.push_back(cx.app().subscribe<ThreadPicker::Dismissed>(
            picker, [this](const auto&, const ThreadPicker::Dismissed&, gui::App&) {
                chosen.push_back(std::nullopt);
            }));
        // Notifying has the owner drawn again, now with a picker to show; the list is focused
        // after that drawing has run.
        cx.update(owner, [&](Owner& o, gui::Context<Owner>& ocx) {
            o.picker = picker;
            ocx.notify();
        });
        // The test's query input takes no focus: the list's own handle stands in for it.
        window->run_until_parked();
        window->window().focus(cx.read(cx.read(picker).list()).focus_handle);
        window->run_until_parked();
    }
    const ThreadPicker& picker() { return cx.read(*cx.read(owner).picker); }
    const ThreadList& delegate() { return cx.read(picker().list()).delegate; }
    // Sends the outcome and lets the picker apply it before returning. `at` throws for a load that
    // was not started. A test that needs the outcome to lie waiting must use the sender directly.
    void finish(size_t load, Outcome outcome) {
        loads.senders.at(load).try_send(std::move(outcome));
        window->run_until_parked();
    }
    // Reads the delegate's filtered entries, not the drawn rows, so the result does not depend on
    // what is on screen.
    std::vector<std::string> shown() {
        std::vector<std::string> out;
        for (const Thread& t : delegate().filtered)
            out.push_back(t.label);
        return out;
    }
    bool has(std::string_view name) { return window->element_bounds(name).has_value(); }
    // The quotes make this a match of a whole text: searching for "No saved chats" does not find a
    // longer text that merely contains it.
    bool shows(std::string_view text) {
        return window->element_tree().find("\"" + std::string(text) + "\"") != std::string::npos;
    }
    // Replaces the whole query instead of adding to it. The last input is the one belonging to the
    // picker opened most recently.
    void type_query(const std::string& text) {
        inputs->back()->set_text(text, cx.app());
        window->run_until_parked();
    }
};

// Typing filters by the label alone, trimmed and lower-cased on both sides (also beyond ASCII);
// a query of spaces matches everything.
TEST_F(ThreadPickerTest, Filters) {
    open();
    finish(0, Outcome(std::vector<Thread>{thread("Fix the École build"), thread("tmp work"),
                                          thread("other")}));
    EXPECT_EQ(shown().size(), 3u);
    type_query("  ÉCOLE ");
    // The query becomes "école" after trimming and lower-casing, and the label's "École" must be
    // lowered the same way for the two to meet.
    EXPECT_EQ(shown(), std::vector<std::string>{"Fix the École build"});
    type_query("tmp");
    EXPECT_EQ(shown(), std::vector<std::string>{"tmp work"}) << "the folder is not searched";
    type_query("   ");
    EXPECT_EQ(shown().size(), 3u);
    type_query("nothing");
    EXPECT_TRUE(shown().empty());
    EXPECT_TRUE(shows("No matching chats"));
}

// A row spans the list: its label cell takes the room between the icon and the folder, which
// ends at the row's right edge.
TEST_F(ThreadPickerTest, RowsSpanTheList) {
    open();
    finish(0, Outcome(std::vector<Thread>{thread("short")}));
    auto list = window->element_bounds("div#list-state");
    auto row = window->element_bounds("div#index-path(0,0,0)");
    auto label = window->element_bounds("text \"short\"");
    auto folder = window->element_bounds("text \"/tmp/project\"");
    ASSERT_TRUE(list && row && label && folder) << window->element_tree();
    EXPECT_EQ(row->size.width, list->size.width);
    // The gap between the end of the label and the start of the folder. In a 500 wide window two
    // short texts leave far more than 200 if the label cell grows; otherwise the folder would
    // follow close behind the label.
    EXPECT_GT(folder->origin.x - (label->origin.x + label->size.width), 200.f)
        << "the label cell grows";
    // The tolerance of 30 leaves room for spacing at the row's right edge.
    EXPECT_NEAR(folder->origin.x + folder->size.width, row->origin.x + row->size.width, 30.f);
}

// A load within 200 ms shows no placeholders; a slower one shows them from 200 ms on.
TEST_F(ThreadPickerTest, SlowLoads) {
    open();
    cx.advance_clock(150ms);
    window->run_until_parked();
    EXPECT_TRUE(delegate().loading);
    EXPECT_FALSE(delegate().placeholders);
    // An empty list that is still loading must not claim that there are no chats.
    EXPECT_FALSE(shows("No saved chats"));
    // 150 ms plus 50 ms lands exactly on the 200 ms mark, so the mark itself already counts as
    // slow.
    cx.advance_clock(50ms);
    window->run_until_parked();
    EXPECT_TRUE(delegate().placeholders);
    finish(0, Outcome(std::vector<Thread>{}));
    EXPECT_FALSE(delegate().loading);
    EXPECT_FALSE(delegate().placeholders);
    EXPECT_TRUE(shows("No saved chats"));

    // A load that is ready when the 200 ms mark comes wins: no placeholders on the way.
    cx.update(*cx.read(owner).picker,
              [&](ThreadPicker& p, auto& pcx) { p.load(window->window(), pcx); });
    window->run_until_parked();
    // Sent without parking, so the outcome and the 200 ms mark are both ready when the picker next
    // runs. `finish` would let it take the outcome before the clock moves, and the race would go
    // untested.
    loads.senders.at(1).try_send(Outcome(std::vector<Thread>{thread("at once")}));
    cx.advance_clock(200ms);
    EXPECT_FALSE(delegate().placeholders);
    EXPECT_FALSE(delegate().loading);
    EXPECT_EQ(shown(), std::vector<std::string>{"at once"});
}

// A source that goes away without an answer ends the load as "Harness disconnected"; so does the
// owner's word that the connection ended, after which a late answer is ignored.
TEST_F(ThreadPickerTest, ASourceOrConnectionThatEndsFailsTheLoad) {
    open();
    // Closes the channel with no outcome sent, which the picker has to tell apart from one that is
    // still waiting.
    loads.senders.at(0).close();
    window->run_until_parked();
    EXPECT_FALSE(delegate().loading);
    EXPECT_TRUE(picker().failed());

    cx.update(*cx.read(owner).picker,
              [&](ThreadPicker& p, auto& pcx) { p.load(window->window(), pcx); });
    window->run_until_parked();
    // Starting a load clears the earlier failure before any new outcome is known.
    EXPECT_FALSE(picker().failed());
    cx.update(*cx.read(owner).picker, [&](ThreadPicker& p, auto& pcx) { p.connection_lost(pcx); });
    window->run_until_parked();
    EXPECT_TRUE(picker().failed());
    EXPECT_FALSE(delegate().loading);
    // `Closed` shows that the receiver itself was dropped, not just that its result would be
    // ignored.
    EXPECT_EQ(loads.senders.at(1).try_send(Outcome(std::vector<Thread>{thread("late")})),
              gui::SendStatus::Closed)
        << "the abandoned load's channel is gone";
    window->run_until_parked();
    // Neither load delivered entries, so anything listed here could only be the late result.
    EXPECT_TRUE(shown().empty());
}

// A failed reload keeps the entries and shows the error row; retry hides it at once and a second
// load replaces the first, whose late result is never applied.
TEST_F(ThreadPickerTest, FailuresAndRetry) {
    open();
    finish(0, Outcome(std::vector<Thread>{thread("kept")}));
    // Load 1. The sender is already there when `update` returns, so `finish` can follow without
    // parking first.
    cx.update(*cx.read(owner).picker,
              [&](ThreadPicker& p, auto& pcx) { p.load(window->window(), pcx); });
    finish(1, Outcome(Error("boom")));
    EXPECT_TRUE(picker().failed());
    EXPECT_EQ(shown(), std::vector<std::string>{"kept"});
    EXPECT_TRUE(shows(kHistoryFailed));
    auto retry = window->element_bounds("div#retry-history");
    ASSERT_TRUE(retry);
    // The click starts load 2, and the error row goes before that load has an outcome.
    window->simulate_click(retry->center());
    window->run_until_parked();
    EXPECT_FALSE(picker().failed());
    EXPECT_FALSE(shows(kHistoryFailed));
    // Load 3 replaces load 2 while it still waits. "stale" is then sent to 2 and "fresh" to 3, and
    // only the latter may show.
    cx.update(*cx.read(owner).picker,
              [&](ThreadPicker& p, auto& pcx) { p.load(window->window(), pcx); });
    loads.senders.at(2).try_send(Outcome(std::vector<Thread>{thread("stale")}));
    finish(3, Outcome(std::vector<Thread>{thread("fresh")}));
    EXPECT_EQ(shown(), std::vector<std::string>{"fresh"});
}

// Enter picks the selected entry; Escape and the close button dismiss; confirming an empty list
// does nothing.
TEST_F(ThreadPickerTest, PickAndDismiss) {
    open();
    finish(0, Outcome(std::vector<Thread>{thread("one", "s1"), thread("two", "s2")}));
    // The first entry is selected after a load, so one step down reaches "two" and Enter reports
    // "s2".
    window->simulate_keystroke("down");
    window->simulate_keystroke("enter");
    window->run_until_parked();
    window->simulate_keystroke("escape");
    window->run_until_parked();
    auto close = window->element_bounds("div#close-resume");
    ASSERT_TRUE(close);
    window->simulate_click(close->center());
    window->run_until_parked();
    // In order: Enter, Escape, the close button. The picker is still there after the pick because
    // this owner only records events and does not remove it.
    EXPECT_EQ(chosen, (std::vector<std::optional<std::string>>{"s2", std::nullopt, std::nullopt}));
    EXPECT_TRUE(shows("Resume Codex"));
    chosen.clear();
    // Matches neither label, so Enter has no entry to confirm.
    type_query("zzz");
    window->simulate_keystroke("enter");
    window->run_until_parked();
    EXPECT_TRUE(chosen.empty());
}

// A command port for the saved-chats source.
class FakePort final : public agent::CommandPort {
public:
    PostResult answer = PostResult::Sent;
    bool open = true;
    std::vector<agent::chat_command::ListSessions> asked;
    bool can_accept() const override { return open; }
    PostResult post(agent::OutboxCommand command) override {
        // Only accepted requests are recorded, so the size of `asked` counts what really went out.
        // `std::get` and `std::any_cast` throw on anything but a session list request, which fails
        // the test.
        if (answer == PostResult::Sent) {
            auto& other = std::get<agent::OutboxCommand::Other>(command.kind);
            auto& chat = std::any_cast<agent::ChatCommand&>(other.command);
            asked.push_back(std::get<agent::chat_command::ListSessions>(chat));
        }
        return answer;
    }
    std::shared_ptr<agent::ConversationWriter> writer() const override { return nullptr; }
};

// Carries replies by hand: the test forwards what the connection answered.
struct HandRelay {
    // The reply is held strongly but the sender weakly, so a waiting relay does not keep an
    // abandoned load's sender alive.
    std::vector<std::pair<std::shared_ptr<agent::Channel<SessionListReply>>,
                          std::weak_ptr<gui::Sender<Outcome>>>>
        waiting;
    ReplyRelay relay() {
        return [this](std::shared_ptr<agent::Channel<SessionListReply>> reply,
                      std::weak_ptr<gui::Sender<Outcome>> to) {
            waiting.emplace_back(std::move(reply), std::move(to));
        };
    }
    // Does not wait: without a reply yet, or with the load already dropped, nothing is sent.
    void forward(size_t i) {
        auto& [reply, to] = waiting.at(i);
        if (std::optional<SessionListReply> got = reply->try_receive())
            if (auto sender = to.lock())
                sender->try_send(session_threads(std::move(*got)));
    }
};

// Takes the outcome out of the load, so a second call on the same load gives "(none)", as do a
// load still waiting and one that succeeded.
std::string failure(ThreadLoad& load) {
    std::optional<Outcome> outcome = load.outcome.try_recv();
    return outcome && !outcome->ok() ? outcome->error().to_string() : std::string("(none)");
}

TEST_F(ThreadPickerTest, SavedChatsSource) {
    auto port = std::make_shared<FakePort>();
    HandRelay hand;
    ThreadLoad load = saved_chats_source(port, hand.relay())(cx.app());
    ASSERT_EQ(port->asked.size(), 1u);
    ASSERT_EQ(hand.waiting.size(), 1u);
    EXPECT_FALSE(load.outcome.try_recv().has_value()) << "waits for the reply";
    agent::ChatState untitled = agent::ChatState::create("/p");
    untitled.session = "abc";
    // Answers on the channel that came with the request. The load sees nothing until the relay
    // forwards it, and since the session has no title its label becomes "Untitled".
    port->asked[0].reply->try_send_value(SessionListReply(std::vector{untitled}));
    hand.forward(0);
    std::optional<Outcome> got = load.outcome.try_recv();
    ASSERT_TRUE(got && got->ok());
    ASSERT_EQ((*got)->size(), 1u);
    EXPECT_EQ((**got)[0].label, "Untitled");
    EXPECT_EQ((**got)[0].state.session, "abc");

    struct Case {
        agent::CommandPort::PostResult answer;
        bool open;
        bool port;
        std::string_view failure;
    };
    // Columns are the port's answer, whether it accepts requests, and whether it exists at all. In
    // the third row the first two play no part, as the source gets no port. In the last the port
    // would answer `Sent`, but being closed decides the outcome.
    const Case cases[] = {
        {agent::CommandPort::PostResult::Full, true, true, kHarnessBusy},
        {agent::CommandPort::PostResult::Closed, true, true, kHarnessBusy},
        {agent::CommandPort::PostResult::Sent, true, false, kHarnessBusy},
        {agent::CommandPort::PostResult::Sent, false, true, kHarnessDisconnected},
    };
    for (const Case& c : cases) {
        port->answer = c.answer;
        port->open = c.open;
        ThreadLoad refused = saved_chats_source(c.port ? port : nullptr, hand.relay())(cx.app());
        EXPECT_EQ(failure(refused), c.failure);
    }
    // Still the one from the first load: the relay is called only once a request has been
    // accepted.
    EXPECT_EQ(hand.waiting.size(), 1u) << "nothing waits for a refused request";

    // Dropping a waiting load closes its reply, so the relay stops waiting for it.
    port->answer = agent::CommandPort::PostResult::Sent;
    port->open = true;
    std::optional<ThreadLoad> dropped = saved_chats_source(port, hand.relay())(cx.app());
    // Two, not three: the closed port in the last row was turned down before anything was posted
    // to it, or its `Sent` answer would have recorded a request.
    ASSERT_EQ(port->asked.size(), 2u);
    // Checked before the drop, so that the closing seen afterwards can only come from it.
    EXPECT_FALSE(port->asked[1].reply->closed());
    dropped.reset();
    EXPECT_TRUE(port->asked[1].reply->closed());
    EXPECT_TRUE(hand.waiting.back().second.expired()) << "the load owned the sender";
}

// Without a relay to carry the answer (no agent layer), the load ends as "Harness disconnected"
// instead of waiting for ever.
TEST_F(ThreadPickerTest, SavedChatsWithoutARelayFail) {
    auto port = std::make_shared<FakePort>();
    ThreadLoad load = saved_chats_source(port, agent_runtime_relay(cx.app()))(cx.app());
    // The request is posted before the relay turns out to be unable to wait, so the port has seen
    // it even though the load fails.
    ASSERT_EQ(port->asked.size(), 1u);
    EXPECT_FALSE(load.outcome.try_recv().has_value());
    // Closed with no outcome is all the source reports here; the picker turns that into the error.
    EXPECT_TRUE(load.outcome.is_closed()) << "the relay dropped its sender";
}

}  // namespace
}  // namespace zephrin::chat::resume
