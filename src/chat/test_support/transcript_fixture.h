/*
 * Feeds agent events into a real conversation through the event applier, with a fake controller
 * holding the chat's state, and shows the result in a transcript entity. Events change the
 * conversation and the controller; the transcript learns of them when a test calls `sync`. What
 * the transcript emits is collected in members that tests can read.
 */
#pragma once

// A transcript over a conversation fed through the event applier, shown in a test window.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "agent/updates/transcript_mirror.h"
#include "chat/model/event_applier.h"
#include "chat/test_support/fake_controller.h"
#include "chat/test_support/journal_items.h"
#include "chat/transcript/transcript.h"
#include "components/test_support/widget_test.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/window/window.h"

namespace zephrin::chat::testing {

namespace ev = agent::chat_event;
namespace item = agent::journal_item;

// Packs the items into one Forked event, in the order given, so a test can load a whole history
// with a single `apply`.
inline agent::ChatEvent restored(const std::vector<agent::JournalItem>& items) {
    ev::Forked f;
    f.session_id = "s1";
    for (const auto& i : items)
        f.entries.push_back(agent::transcript_entry_from_item(i));
    return f;
}

// Shows the transcript in a window.
struct Host {
    gui::Entity<Transcript> transcript;
    gui::AnyElement render(gui::Window&, gui::Context<Host>&) {
        return gui::div().flex_col().size_full().child(gui::view(transcript));
    }
};

class TranscriptTest : public ::testing::Test {
public:
    void SetUp() override {
        components::testing::install_widget_environment(cx_);
        controller_.phase() = ChatPhase::ready();
        transcript_ = cx_.app().new_entity<Transcript>(
            [](gui::Context<Transcript>& c) { return Transcript(c); });
        // The transcript is handed a pointer to the fixture's own conversation, so `TearDown` must
        // detach it before the members are destroyed.
        cx_.update(*transcript_, [&](Transcript& t, auto&) { t.attach(&conversation_); });
        subscriptions_.push_back(cx_.app().subscribe<Transcript::OpenPath>(
            *transcript_, [this](const auto&, const Transcript::OpenPath& e, gui::App&) {
                opened_.push_back(e.path);
            }));
        subscriptions_.push_back(cx_.app().subscribe<Transcript::WakeCheckTimedOut>(
            *transcript_, [this](const auto&, const auto&, gui::App&) { ++timeouts_; }));
    }
    void TearDown() override {
        cx_.update(*transcript_, [&](Transcript& t, auto&) { t.attach(nullptr); });
    }

    // The host holds a handle to the same transcript entity, so a `sync` made before or after
    // opening affects what the window shows. Opening again replaces the previous window.
    void open_window(gui::Size<> size = {800, 600}) {
        auto host = cx_.app().new_entity<Host>(Host{*transcript_});
        window_.emplace(gui::TestWindow::open(
            cx_, [host](gui::Window&, gui::App&) { return gui::AnyElement(gui::view(host)); },
            size));
    }

    // One message the agent never received ("lost"), shown in an open window.
    void show_a_failed_message() {
        // The outbox is local and goes straight to the conversation; the controller's own outbox
        // stays as it was. The sync comes before the window opens, so the first drawing already
        // has the message.
        agent::Outbox outbox;
        agent::Prompt p;
        p.id = 4;
        p.text = "lost";
        outbox.pending = {{p, agent::PromptStatus::failed("gone")}};
        conversation_.refresh(outbox);
        sync();
        open_window();
    }

    // Changes the conversation and the controller but not the transcript's rows; follow it with
    // `sync`.
    void apply(agent::ChatEvent event) {
        EventApplier<FakeController>(conversation_, controller_, catalog_).run(std::move(event));
    }
    // Builds the chat snapshot afresh from the controller, so a test that sets the error, phase or
    // wake check directly sees it after the next sync.
    Transcript::SyncResult sync() {
        TranscriptChat chat;
        chat.error = controller_.error();
        chat.phase = controller_.phase();
        chat.wake_check = controller_.wake_check();
        chat.folder = "/home/dev/project";
        return cx_.update(*transcript_, [&](Transcript& t, gui::Context<Transcript>& tcx) {
            return t.sync(conversation_, std::move(chat), tcx);
        });
    }
    const Transcript& t() { return cx_.read(*transcript_); }
    void props(Transcript::Props p) {
        cx_.update(*transcript_, [&](Transcript& t, gui::Context<Transcript>& tcx) {
            t.set_props(std::move(p), tcx);
        });
    }
    void text(std::string id, std::string body) {
        apply(entry_event(item::Text{std::move(id), std::move(body)}));
    }
    // Goes to the conversation directly, marked as not replaying, while `text` takes the path
    // through the event applier.
    void user(std::string id, std::string body) {
        conversation_.apply_item(item::User{std::move(id), std::move(body), {}}, Replaying::No);
    }

    // Declared first so that it is destroyed last, after the window, the subscriptions and the
    // entity handle that depend on its app.
    gui::TestAppContext cx_;
    Conversation conversation_;
    FakeController controller_;
    Catalog catalog_;
    std::optional<gui::Entity<Transcript>> transcript_;
    std::optional<gui::TestWindow> window_;
    std::vector<gui::Subscription> subscriptions_;
    std::vector<std::string> opened_;
    int timeouts_ = 0;
};

}  // namespace zephrin::chat::testing
