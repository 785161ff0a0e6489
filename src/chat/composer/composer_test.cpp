#include "chat/composer/composer.h"

#include <gtest/gtest.h>

#include <set>

#include "chat/resume/thread_picker.h"
#include "common/action_keys.h"
#include "components/input/actions.h"
#include "components/input/input_state.h"
#include "components/test_support/widget_test.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/input/keymap.h"
#include "gui/input/keystroke.h"
#include "gui/window/window.h"

namespace zephrin::chat::composer {
namespace {

struct ComposerTest : ::testing::Test {
    gui::TestAppContext cx;
    std::optional<gui::Entity<Composer>> composer;
    std::optional<gui::TestWindow> window;
    std::vector<gui::Subscription> subs;
    std::vector<bool> submits;
    std::vector<SlashCommand> runs;
    std::vector<int> choosers;
    int changes = 0;
    int cancels = 0;

    void SetUp() override {
        components::testing::install_widget_environment(cx.app());
        input::input_key_bindings(cx.app());
        composer_key_bindings(cx.app());
        window = gui::TestWindow::open(
            cx,
            [this](gui::Window& w, gui::App& app) -> gui::AnyElement {
                if (!composer) {
                    composer = app.new_entity<Composer>(
                        [&](gui::Context<Composer>& c) { return Composer(w, c); });
                    subs.push_back(app.subscribe<Composer::Submit>(
                        *composer, [this](const auto&, const Composer::Submit& e, gui::App&) {
                            submits.push_back(e.queue);
                        }));
                    subs.push_back(app.subscribe<Composer::RunSlashCommand>(
                        *composer, [this](const auto&, const Composer::RunSlashCommand& e,
                                          gui::App&) { runs.push_back(e.command); }));
                    subs.push_back(app.subscribe<Composer::OpenChooser>(
                        *composer, [this](const auto&, const Composer::OpenChooser& e, gui::App&) {
                            choosers.push_back(e.segment);
                        }));
                    subs.push_back(app.subscribe<Composer::Changed>(
                        *composer,
                        [this](const auto&, const Composer::Changed&, gui::App&) { ++changes; }));
                    subs.push_back(app.subscribe<Composer::Cancel>(
                        *composer,
                        [this](const auto&, const Composer::Cancel&, gui::App&) { ++cancels; }));
                }
                return gui::div()
                    .size_full()
                    .flex_col()
                    .justify_end()
                    .p(gui::px(8))
                    .child(gui::view(*composer));
            },
            {640, 480});
        window->run_until_parked();
        update([&](Composer& c, auto& ccx) {
            ComposerProps p;
            p.model_label = "GPT-5";
            p.reasoning_label = "High";
            c.set_props(p, ccx);
            c.focus(window->window(), ccx);
        });
    }

    template <typename F>
    void update(F f) {
        cx.update(*composer, [&](Composer& c, gui::Context<Composer>& ccx) { f(c, ccx); });
        window->run_until_parked();
    }
    void set_turn(TurnState turn) {
        update([&](Composer& c, auto& ccx) {
            ComposerProps p = c.props();
            p.turn = turn;
            c.set_props(p, ccx);
        });
    }
    const Composer& state() { return cx.read(*composer); }
    std::string draft() { return state().draft(cx.app()); }
    std::vector<SlashCommand> shown() { return state().slash_matches(window->window(), cx.app()); }
    void type(std::string_view text) {
        window->simulate_input(text);
        window->run_until_parked();
    }
    void key(std::string_view k) {
        window->simulate_keystroke(k);
        window->run_until_parked();
    }
};

// The empty composer says "Message"; it grows with its text up to eight rows.
TEST_F(ComposerTest, TheInputSaysMessageAndGrowsToEightRows) {
    EXPECT_EQ(cx.read(cx.read(*composer).input()).placeholder_text(), "Message");
    const auto& mode =
        std::get<components::AutoGrowMode>(cx.read(cx.read(*composer).input()).mode());
    EXPECT_EQ(mode.min_rows, 1u);
    EXPECT_EQ(mode.max_rows, 8u);
}

// Enter sends the draft when idle; the text stays until the owner clears it; Shift+Enter never
// sends.
TEST_F(ComposerTest, EnterSubmits) {
    type("hello");
    EXPECT_EQ(draft(), "hello");
    EXPECT_GT(changes, 0);
    key("enter");
    EXPECT_EQ(submits, std::vector<bool>{false});
    EXPECT_EQ(draft(), "hello");
    key("shift-enter");
    EXPECT_EQ(submits.size(), 1u);
    EXPECT_EQ(draft(), "hello\n");
}

// While busy, Enter steers unless settings changed during the turn; Tab and Alt+Enter queue;
// Ctrl+Alt+Enter steers (Ctrl+Enter is the input's own new line on Linux).
TEST_F(ComposerTest, BusyKeys) {
    type("more");
    set_turn({.running = true});
    key("enter");
    key("tab");
    key("alt-enter");
    key("ctrl-alt-enter");
    set_turn({.running = true, .settings_changed = true});
    key("enter");
    EXPECT_EQ(submits, (std::vector<bool>{false, true, true, false, true}));
}

// The shortcuts overlay's "Steer" row names the keystroke that steers in the composer; the
// other Ctrl+Enter variant does not send.
TEST_F(ComposerTest, TheOverlayShowsTheKeyThatSteers) {
    const auto shown = common::action_keys(cx.app().global<gui::Keymap>(), ::chat::SteerMessage{});
    ASSERT_TRUE(shown.has_value());
    type("more");
    set_turn({.running = true});
    for (const char* keystroke : {"ctrl-enter", "ctrl-alt-enter"}) {
        submits.clear();
        key(keystroke);
        const bool labelled = gui::format_keystroke(gui::parse_keystroke(keystroke)) == *shown;
        EXPECT_EQ(submits, labelled ? std::vector<bool>{false} : std::vector<bool>{})
            << keystroke << " / " << *shown;
    }
}

// "/" shows the harness's commands; Down past the last wraps to the first; Tab completes the
// highlighted name; a trailing space closes the list; Escape dismisses it until the next edit.
TEST_F(ComposerTest, SlashList) {
    type("/");
    ASSERT_EQ(shown().size(), 11u);
    ASSERT_TRUE(window->element_bounds("div#chat-command-list"));
    key("up");
    EXPECT_EQ(state().slash_highlight(), 10u);
    key("down");
    EXPECT_EQ(state().slash_highlight(), 0u);
    update([&](Composer& c, auto& ccx) { c.set_draft("/go", window->window(), ccx); });
    EXPECT_EQ(slash_command_name(shown().front()), "goal");
    key("tab");
    EXPECT_EQ(draft(), "/goal");
    type(" ");
    EXPECT_TRUE(shown().empty());
    key("backspace");
    EXPECT_FALSE(shown().empty());
    key("escape");
    EXPECT_TRUE(shown().empty());
    type("x");
    EXPECT_TRUE(shown().empty()) << "no match for /goalx";
    key("backspace");
    EXPECT_FALSE(shown().empty());
}

// Enter on the list runs the highlighted command instead of sending; the steer key sends.
TEST_F(ComposerTest, SlashEnterRuns) {
    type("/usa");
    key("enter");
    EXPECT_EQ(runs, std::vector<SlashCommand>{SlashCommand::Usage});
    EXPECT_TRUE(submits.empty());
    key("ctrl-alt-enter");
    EXPECT_EQ(submits, std::vector<bool>{false});
}

// With no list open, Up, Down and Escape keep their input meaning.
TEST_F(ComposerTest, KeysPassToInputWithoutMenu) {
    type("ab");
    key("up");
    key("escape");
    EXPECT_TRUE(runs.empty());
    EXPECT_TRUE(submits.empty());
    EXPECT_EQ(draft(), "ab");
}

// A click on a list row runs it; a click on a chip asks for its chooser; the send button cancels
// while busy.
TEST_F(ComposerTest, Clicks) {
    type("/");
    auto row = window->element_bounds("div#chat-command#1");
    ASSERT_TRUE(row);
    window->simulate_click(row->center());
    window->run_until_parked();
    EXPECT_EQ(runs, std::vector<SlashCommand>{SlashCommand::New});
    auto chip = window->element_bounds("div#chat-picker#1");
    ASSERT_TRUE(chip);
    window->simulate_click(chip->center());
    window->run_until_parked();
    EXPECT_EQ(choosers, std::vector<int>{1});
    set_turn({.in_flight = true});
    auto send = window->element_bounds("div#chat-send");
    ASSERT_TRUE(send);
    window->simulate_click(send->center());
    window->run_until_parked();
    EXPECT_EQ(cancels, 1);
}

// While busy a 20 px comet runs left of the stop button; a model whose levels are not known yet
// shows one in the reasoning segment, without a caret. Idle and known, there is none.
TEST_F(ComposerTest, CometsForBusyAndLoading) {
    auto comet = [&](int i) {
        return window->element_bounds("div#chat-comet#" + std::to_string(i));
    };
    EXPECT_FALSE(comet(0));
    EXPECT_FALSE(comet(1));

    set_turn({.in_flight = true});
    auto busy = comet(0);
    ASSERT_TRUE(busy) << window->element_tree();
    EXPECT_EQ(busy->size, (gui::Size<>{20, 20}));
    auto send = window->element_bounds("div#chat-send");
    ASSERT_TRUE(send);
    EXPECT_LT(busy->origin.x + busy->size.width, send->origin.x);
    // Drawn: some pixel of its square is lit against the black behind it.
    const auto rgba = window->render_rgba(gui::black());
    int lit = 0;
    for (int y = static_cast<int>(busy->origin.y); y < static_cast<int>(busy->origin.y + 20); ++y)
        for (int x = static_cast<int>(busy->origin.x); x < static_cast<int>(busy->origin.x + 20);
             ++x)
            lit += rgba[(static_cast<size_t>(y) * 640 + static_cast<size_t>(x)) * 4] > 0x60 ? 1 : 0;
    EXPECT_GT(lit, 10);

    update([&](Composer& c, auto& ccx) {
        ComposerProps p = c.props();
        p.turn = {};
        p.reasoning_pending = true;
        p.reasoning_label = "";
        c.set_props(p, ccx);
    });
    EXPECT_FALSE(comet(0));
    auto loading = comet(1);
    auto chip = window->element_bounds("div#chat-picker#1");
    ASSERT_TRUE(loading);
    ASSERT_TRUE(chip);
    EXPECT_TRUE(chip->contains(loading->center()));
    EXPECT_EQ(
        window->element_tree().find("down-fill", window->element_tree().find("chat-picker#1")),
        std::string::npos)
        << "no caret while the levels load";
}

// The folder chip follows the model chip and shows the chat's folder in short form; only an
// enabled chip has a chevron and asks for the folder chooser.
TEST_F(ComposerTest, FolderChip) {
    int opens = 0;
    subs.push_back(cx.app().subscribe<Composer::OpenFolder>(
        *composer, [&](const auto&, const Composer::OpenFolder&, gui::App&) { ++opens; }));
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    update([&](Composer& c, auto& ccx) {
        ComposerProps p = c.props();
        p.directory = std::filesystem::path(home) / "project";
        c.set_props(p, ccx);
    });
    EXPECT_NE(window->element_tree().find("text \"~/project\""), std::string::npos)
        << window->element_tree();
    auto chip = window->element_bounds("div#chat-folder");
    ASSERT_TRUE(chip);
    auto model = window->element_bounds("div#chat-picker#0");
    ASSERT_TRUE(model);
    EXPECT_GE(chip->origin.x, model->origin.x + model->size.width);
    window->simulate_click(chip->center());
    window->run_until_parked();
    EXPECT_EQ(opens, 0) << "a started chat keeps its folder";
    update([&](Composer& c, auto& ccx) {
        ComposerProps p = c.props();
        p.folder_enabled = true;
        c.set_props(p, ccx);
    });
    window->simulate_click(chip->center());
    window->run_until_parked();
    EXPECT_EQ(opens, 1);
    // Before the chat starts, the chip stands under the card instead.
    update([&](Composer& c, auto& ccx) {
        ComposerProps p = c.props();
        p.fresh = true;
        c.set_props(p, ccx);
    });
    window->run_until_parked();
    EXPECT_FALSE(window->element_bounds("div#chat-folder"));
}

// The tour's model step hangs below the model chip and its send step left of the send button,
// only for a fresh chat whose input holds the focus and whose choosers are closed.
TEST_F(ComposerTest, TourCallouts) {
    struct Case {
        const char* name;
        uint8_t step;
        bool fresh;
        std::optional<int> open_chooser;
        bool focused;
        const char* shown_at;  // null: no callout
    };
    const Case cases[] = {
        {"model step", onboarding::kTourModelStep, true, std::nullopt, true, "div#chat-picker#0"},
        {"send step", onboarding::kTourSendStep, true, std::nullopt, true, "div#chat-send"},
        {"tour over", onboarding::kTourOver, true, std::nullopt, true, nullptr},
        {"thread started", onboarding::kTourModelStep, false, std::nullopt, true, nullptr},
        {"chooser open", onboarding::kTourModelStep, true, 0, true, nullptr},
        {"input not focused", onboarding::kTourSendStep, true, std::nullopt, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        update([&](Composer& comp, auto& ccx) {
            ComposerProps p = comp.props();
            p.tour_step = c.step;
            p.fresh = c.fresh;
            p.open_chooser = c.open_chooser;
            comp.set_props(p, ccx);
            if (c.focused)
                comp.focus(window->window(), ccx);
            else
                window->window().blur();
        });
        auto callout = window->element_bounds("div#tour-callout");
        ASSERT_EQ(callout.has_value(), c.shown_at != nullptr) << window->element_tree();
        if (!callout)
            continue;
        auto control = window->element_bounds(c.shown_at);
        ASSERT_TRUE(control);
        // Below the chip the window's edge pushes the bubble up; it stays under the chip.
        if (c.step == onboarding::kTourModelStep)
            EXPECT_TRUE(callout->origin.x < control->right() &&
                        control->origin.x < callout->right());
        else
            EXPECT_LE(callout->right(), control->origin.x + 1);
        const std::string text = onboarding::tour_step_text(c.step).data();
        EXPECT_NE(window->element_tree().find(text), std::string::npos);
    }
}

// While the conversation is empty the card tells whether the agent answers; once it has entries
// the transcript shows that under its last entry instead.
TEST_F(ComposerTest, ConnectionRowWhileTheConversationIsEmpty) {
    struct Case {
        std::optional<tool_log::ConnectionCheck> check;
        bool empty;
        const char* text;  // null: no row
    };
    const Case cases[] = {
        {tool_log::ConnectionCheck::Waiting, true, "Connecting\u2026"},
        {tool_log::ConnectionCheck::NoResponse, true, "No response from agent"},
        {tool_log::ConnectionCheck::NoResponse, false, nullptr},
        {std::nullopt, true, nullptr},
    };
    for (const Case& c : cases) {
        update([&](Composer& comp, auto& ccx) {
            ComposerProps p = comp.props();
            p.connection_check = c.check;
            p.conversation_empty = c.empty;
            comp.set_props(p, ccx);
        });
        const std::string tree = window->element_tree();
        const bool connecting = tree.find("Connecting\u2026") != std::string::npos;
        const bool silent = tree.find("No response from agent") != std::string::npos;
        EXPECT_EQ(connecting, c.text && std::string(c.text) == "Connecting\u2026") << tree;
        EXPECT_EQ(silent, c.text && std::string(c.text) == "No response from agent") << tree;
    }
}

struct PendingStripTest : ComposerTest {
    std::vector<pending::PendingAction> actions;

    void SetUp() override {
        ComposerTest::SetUp();
        subs.push_back(cx.app().subscribe<Composer::PendingCommand>(
            *composer, [this](const auto&, const Composer::PendingCommand& e, gui::App&) {
                actions.push_back(e.action);
            }));
    }
    void queue(std::vector<pending::QueuedPrompt> prompts, bool paused, bool idle) {
        update([&](Composer& c, auto& ccx) {
            ComposerProps p = c.props();
            p.pending = std::move(prompts);
            p.pending_paused = paused;
            p.idle = idle;
            p.owner = 9;
            c.set_props(p, ccx);
        });
    }
    bool has(std::string_view name) { return window->element_bounds(name).has_value(); }
    void click(std::string_view name) {
        auto bounds = window->element_bounds(name);
        ASSERT_TRUE(bounds) << name;
        window->simulate_click(bounds->center());
        window->run_until_parked();
    }
};

using Kind = pending::PendingAction::Kind;

// One queued prompt has no grip; the send button works only while the chat is idle; edit and
// remove always work; a paused queue offers Resume only while idle.
TEST_F(PendingStripTest, RowsAndButtons) {
    EXPECT_FALSE(has("div#chat-pending-fold"));
    queue({{1, "first\n\tprompt", {}}}, true, false);
    EXPECT_TRUE(has("div#chat-pending#1"));
    EXPECT_FALSE(has("div#chat-pending-grip#1"));
    EXPECT_FALSE(has("div#chat-resume-queue"));
    EXPECT_NE(window->element_tree().find("text \"first prompt\""), std::string::npos);
    EXPECT_NE(window->element_tree().find("text \"Queue paused (\""), std::string::npos);
    click("div#chat-pending-send-1");
    click("div#chat-pending-edit-1");
    click("div#chat-pending-remove-1");
    EXPECT_EQ(actions, (std::vector<pending::PendingAction>{{Kind::Edit, 1}, {Kind::Remove, 1}}));

    actions.clear();
    queue({{1, "first", {}}, {2, "", {agent::ImageAttachment::from_bytes("image/png", "x")}}}, true,
          true);
    EXPECT_TRUE(has("div#chat-pending-grip#1"));
    EXPECT_TRUE(has("div#chat-pending-grip#2"));
    EXPECT_TRUE(has("div#chat-pending-images#2"));
    EXPECT_NE(window->element_tree().find("text \"1 image(s)\""), std::string::npos);
    click("div#chat-resume-queue");
    click("div#chat-pending-send-2");
    EXPECT_EQ(actions, (std::vector<pending::PendingAction>{{Kind::Resume}, {Kind::Send, 2}}));
}

// The header folds the list: the rows are gone once the 0.3 s transition has run.
TEST_F(PendingStripTest, Fold) {
    queue({{1, "first", {}}}, false, true);
    click("div#chat-pending-fold");
    EXPECT_TRUE(actions.empty()) << "folding is the strip's own";
    cx.advance_clock(std::chrono::milliseconds(350));
    window->draw();
    EXPECT_FALSE(has("div#chat-pending#1"));
    EXPECT_TRUE(has("div#chat-pending-fold"));
    click("div#chat-pending-fold");
    cx.advance_clock(std::chrono::milliseconds(350));
    window->draw();
    window->draw();
    EXPECT_TRUE(has("div#chat-pending#1"));
}

// Dragging the second of three prompts onto the top half of the first moves it before it.
TEST_F(PendingStripTest, DragReorders) {
    queue({{1, "one", {}}, {2, "two", {}}, {3, "three", {}}}, false, true);
    auto grip = window->element_bounds("div#chat-pending-grip#2");
    auto first = window->element_bounds("div#chat-pending#1");
    ASSERT_TRUE(grip && first);
    const gui::Point<> start = grip->center();
    const gui::Point<> target{first->center().x, first->origin.y + first->size.height * 0.25f};
    window->simulate_mouse_down(start);
    window->simulate_mouse_move(start + gui::Point<>{0, -6}, gui::MouseButton::Left);
    window->run_until_parked();
    window->simulate_mouse_move(target, gui::MouseButton::Left);
    window->run_until_parked();
    window->simulate_mouse_up(target);
    window->run_until_parked();
    EXPECT_EQ(actions, (std::vector<pending::PendingAction>{{Kind::Move, 2, 1, false}}));
}

// A 4 × 4 red PNG.
const std::string kRedPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x04\x00\x00\x00"
    "\x04\x08\x02"
    "\x00\x00\x00\x26\x93\x09\x29\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x47"
    "\x0c\xc4\x71"
    "\x00\xae\x93\x0f\xf1\xd0\x5f\x23\x9e\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    73);

// Below 26.25 rem of card width the reasoning chip is a 2 rem box with its icon alone; it takes
// its label back when the card widens again.
TEST_F(ComposerTest, ANarrowCardShowsTheReasoningIconAlone) {
    struct Case {
        float width;
        bool narrow;
    };
    for (const Case& c : {Case{400, true}, Case{640, false}}) {
        window->resize({c.width, 480});
        window->run_until_parked();
        // The width is measured after layout: the frame after it takes the other form.
        window->draw();
        EXPECT_EQ(state().narrow(), c.narrow) << c.width;
        auto chip = window->element_bounds("div#chat-picker#1");
        ASSERT_TRUE(chip);
        const bool labelled = window->element_tree().find("\"High\"") != std::string::npos;
        EXPECT_EQ(labelled, !c.narrow) << c.width;
        if (c.narrow) {
            EXPECT_EQ(chip->size.width, 32.f);
        }
    }
}

// An attached image's chip shows its decoded thumbnail, decoded in the background; an image that
// does not decode keeps an empty frame; removing the first chip leaves the other as chip 0.
TEST_F(ComposerTest, AttachedImagesShowTheirThumbnails) {
    update([&](Composer& c, auto& ccx) {
        c.set_attachments({agent::ImageAttachment::from_bytes("image/png", kRedPng),
                           agent::ImageAttachment::from_bytes("image/png", "not an image")},
                          ccx);
    });
    auto chip = window->element_bounds("div#chat-attachment-image#0");
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->size.width, 64.f);
    auto pixels = window->render_rgba(gui::black());
    const size_t at =
        (static_cast<size_t>(chip->center().y) * 640 + static_cast<size_t>(chip->center().x)) * 4;
    EXPECT_EQ(pixels[at], 0xFF);
    EXPECT_EQ(pixels[at + 1], 0x00);
    auto broken = window->element_bounds("div#chat-attachment-image#1");
    ASSERT_TRUE(broken);
    const size_t mid =
        (static_cast<size_t>(broken->center().y) * 640 + static_cast<size_t>(broken->center().x)) *
        4;
    EXPECT_NE(pixels[mid], 0xFF) << "no picture for an image that does not decode";

    // The remove button shows only while the pointer is over its chip.
    auto remove = window->element_bounds("div#remove-chat-image#0");
    ASSERT_TRUE(remove);
    auto red_at = [&](const auto& rgba, auto p) {
        return rgba[(static_cast<size_t>(p.y) * 640 + static_cast<size_t>(p.x)) * 4] == 0xFF;
    };
    EXPECT_TRUE(red_at(pixels, remove->center()));
    window->simulate_mouse_move(chip->center());
    window->run_until_parked();
    EXPECT_FALSE(red_at(window->render_rgba(gui::black()), remove->center()));
    window->simulate_mouse_move({2, 2});
    window->run_until_parked();
    EXPECT_TRUE(red_at(window->render_rgba(gui::black()), remove->center()));

    window->simulate_mouse_move(remove->center());
    window->simulate_click(remove->center());
    window->run_until_parked();
    ASSERT_EQ(state().attachments().size(), 1u);
    EXPECT_FALSE(window->element_bounds("div#chat-attachment-image#1"));
}

// A queued prompt's image stack shows the images' thumbnails, from the composer's cache, and a
// hover card with all of them.
TEST_F(PendingStripTest, QueuedImagesShowTheirThumbnails) {
    queue({{4, "look", {agent::ImageAttachment::from_bytes("image/png", kRedPng)}}}, false, true);
    window->run_until_parked();
    auto thumb = window->element_bounds("div#pending-image#0");
    ASSERT_TRUE(thumb);
    auto pixels = window->render_rgba(gui::black());
    const size_t at =
        (static_cast<size_t>(thumb->center().y) * 640 + static_cast<size_t>(thumb->center().x)) * 4;
    EXPECT_EQ(pixels[at], 0xFF);
    EXPECT_EQ(pixels[at + 1], 0x00);
    // Hovering the stack shows every image larger; not while a chooser is open over the composer.
    window->simulate_mouse_move(thumb->center());
    cx.advance_clock(std::chrono::seconds(1));
    window->run_until_parked();
    EXPECT_TRUE(window->element_bounds("div#pending-image-preview#0"));
    window->simulate_mouse_move({2, 2});
    update([&](Composer& c, auto& ccx) {
        ComposerProps p = c.props();
        p.open_chooser = 0;
        c.set_props(p, ccx);
    });
    window->simulate_mouse_move(thumb->center());
    cx.advance_clock(std::chrono::seconds(1));
    window->run_until_parked();
    EXPECT_FALSE(window->element_bounds("div#pending-image-preview#0"));
}

// The hover card over a stack holds every image at 64 px, four to a row: its width follows the
// number of images up to four (one image: 82 px, the panel's padding and 2 px included).
TEST_F(PendingStripTest, TheImageGalleryFitsFourImagesToARow) {
    struct Case {
        size_t images;
        float width;  // of the panel's content: its width less 2 × 8 px of padding
        size_t rows;
    };
    for (const Case& c : {Case{1, 82 - 16, 1}, Case{6, 292 - 16, 2}}) {
        std::vector<agent::ImageAttachment> images;
        for (size_t i = 0; i < c.images; ++i)
            images.push_back(agent::ImageAttachment::from_bytes("image/png", kRedPng));
        // A prompt of its own per case: a queued prompt's images never change.
        queue({{4 + c.images, "look", images}}, false, true);
        window->run_until_parked();
        auto stack = window->element_bounds("div#pending-image#0");
        ASSERT_TRUE(stack);
        window->simulate_mouse_move(stack->center());
        cx.advance_clock(std::chrono::seconds(1));
        window->run_until_parked();
        auto gallery = window->element_bounds("div#pending-image-gallery");
        ASSERT_TRUE(gallery) << c.images;
        EXPECT_FLOAT_EQ(gallery->size.width, c.width) << c.images;
        std::set<float> tops;
        for (size_t i = 0; i < c.images; ++i) {
            auto preview = window->element_bounds("div#pending-image-preview#" + std::to_string(i));
            ASSERT_TRUE(preview) << i;
            EXPECT_EQ(preview->size.width, 64.f);
            tops.insert(preview->origin.y);
        }
        EXPECT_EQ(tops.size(), c.rows) << c.images;
        window->simulate_mouse_move({2, 2});
        cx.advance_clock(std::chrono::seconds(1));
        window->run_until_parked();
    }
}

// Only pictures are shown and counted; a picture whose drawing cannot be read back is shown
// without its marks rather than lost. A queued prompt's list of them is made once and kept while
// the prompt is queued; it goes with the prompt.
TEST_F(PendingStripTest, QueuedImagesArePreparedOncePerPrompt) {
    const auto png = agent::ImageAttachment::from_bytes("image/png", kRedPng);
    // A drawing whose source is missing cannot be read back: the picture stays.
    const auto broken_drawing = agent::ImageAttachment::from_bytes(
        "image/png", kRedPng, std::make_shared<agent::ImageEdit>());
    queue(
        {{4, "", {png, agent::ImageAttachment::from_bytes("text/plain", "x"), broken_drawing, png}},
         {5, "two", {}}},
        false, true);
    const pending::PreparedImages first = state().prepared_images().images(4);
    ASSERT_EQ(first->size(), 3u);
    EXPECT_EQ(state().prepared_images().size(), 2u);
    EXPECT_NE(window->element_tree().find("text \"3 image(s)\""), std::string::npos)
        << window->element_tree();
    EXPECT_TRUE(has("div#pending-image#2"));
    EXPECT_FALSE(has("div#pending-image#3"));

    update([](Composer&, auto& ccx) { ccx.notify(); });
    EXPECT_EQ(state().prepared_images().images(4).get(), first.get()) << "made once, not per frame";

    queue({{5, "two", {}}}, false, true);
    EXPECT_EQ(state().prepared_images().size(), 1u);
    EXPECT_TRUE(state().prepared_images().images(4)->empty());
    queue({}, false, true);
    EXPECT_EQ(state().prepared_images().size(), 0u) << "an empty queue keeps nothing";
}

// Pasted images become chips; a paste without images leaves the text to the input; removing a
// chip renumbers the rest.
TEST_F(ComposerTest, PastedImages) {
    auto* platform = cx.app().global<gui::PlatformGlobal>().platform;
    platform->write_to_clipboard(
        gui::ClipboardItem{{gui::ClipboardImage{gui::ImageFormat::Png, "a"},
                            gui::ClipboardString{"ignored", std::nullopt},
                            gui::ClipboardImage{gui::ImageFormat::Jpeg, "b"}}});
    const int before = changes;
    key("ctrl-v");
    ASSERT_EQ(state().attachments().size(), 2u);
    EXPECT_EQ(state().attachments()[1].mime_type, "image/jpeg");
    EXPECT_EQ(draft(), "");
    EXPECT_GT(changes, before);
    EXPECT_TRUE(window->element_bounds("div#chat-attachment-image#1"));
    auto remove = window->element_bounds("div#remove-chat-image#0");
    ASSERT_TRUE(remove);
    window->simulate_click(remove->center());
    window->run_until_parked();
    ASSERT_EQ(state().attachments().size(), 1u);
    EXPECT_EQ(state().attachments()[0].mime_type, "image/jpeg");
    EXPECT_FALSE(window->element_bounds("div#chat-attachment-image#1"));

    platform->write_to_clipboard(gui::ClipboardItem::text("words"));
    key("ctrl-v");
    EXPECT_EQ(draft(), "words");
    EXPECT_EQ(state().attachments().size(), 1u);
}

// Every attachment gets an id of its own; an edited image replaces its attachment only while that
// attachment is still at its place. Each change of the list clears the composer's notice.
TEST_F(ComposerTest, AttachmentIdsGuardTheReplacementAndChangesClearTheNotice) {
    auto image = [](std::string bytes) {
        return agent::ImageAttachment::from_bytes("image/png", std::move(bytes));
    };
    auto set_notice = [&] {
        update([&](Composer& c, auto& ccx) { c.set_notice("Image too large", ccx); });
    };
    update([&](Composer& c, auto& ccx) {
        c.set_attachments({image("a"), image("b"), image("c")}, ccx);
    });
    const std::vector<std::uint64_t> ids = state().attachment_ids();
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(std::set<std::uint64_t>(ids.begin(), ids.end()).size(), 3u);

    struct Case {
        std::size_t index;
        std::uint64_t id;
        bool replaced;
    };
    const Case cases[] = {
        {1, ids[1], true},   // the same attachment at the same place
        {1, ids[0], false},  // another attachment's id
        {3, ids[2], false},  // past the end
        {0, ids[0] + 1000, false},
    };
    for (const Case& c : cases) {
        set_notice();
        const std::string before =
            std::string(state().attachments()[c.index < 3 ? c.index : 2].data());
        update([&](Composer& comp, auto& ccx) {
            comp.replace_attachment(c.index, c.id, image("edited"), ccx);
        });
        const std::string after =
            std::string(state().attachments()[c.index < 3 ? c.index : 2].data());
        EXPECT_EQ(after == "edited", c.replaced) << c.index << " " << before;
        EXPECT_EQ(!state().notice().has_value(), c.replaced)
            << "a refused replacement changes nothing";
        EXPECT_EQ(state().attachment_ids(), ids) << "a replacement keeps the attachment's id";
        if (c.replaced)
            update([&](Composer& comp, auto& ccx) {
                comp.replace_attachment(c.index, c.id, image("b"), ccx);
            });
    }

    // Once the first image is gone, the image that was second is at index 0 and keeps its id: a
    // replacement meant for index 1 finds another image there and is dropped.
    set_notice();
    update([&](Composer& c, auto& ccx) { c.remove_attachment(0, window->window(), ccx); });
    EXPECT_FALSE(state().notice());
    EXPECT_EQ(state().attachment_ids(), (std::vector<std::uint64_t>{ids[1], ids[2]}));
    update([&](Composer& c, auto& ccx) { c.replace_attachment(1, ids[1], image("late"), ccx); });
    EXPECT_EQ(state().attachments()[0].data(), "b");
    EXPECT_EQ(state().attachments()[1].data(), "c");

    // A paste adds fresh ids and clears the notice.
    set_notice();
    update([&](Composer& c, auto& ccx) { c.attach({image("d")}, ccx); });
    EXPECT_FALSE(state().notice());
    ASSERT_EQ(state().attachment_ids().size(), 3u);
    EXPECT_GT(state().attachment_ids()[2], ids[2]);
}

// When the chat's connection ends, an open resume picker that still waits for its saved chats
// stops waiting and says they could not be loaded.
TEST_F(ComposerTest, ALostConnectionEndsTheResumePickersLoad) {
    std::optional<gui::Sender<resume::ThreadOutcome>> answer;
    resume::ThreadSource source = [&](gui::App&) -> resume::ThreadLoad {
        auto [tx, rx] = gui::unbounded_channel<resume::ThreadOutcome>();
        answer.emplace(std::move(tx));
        return {std::move(rx), nullptr};
    };
    auto picker = resume::ThreadPicker::create_with(source, agent::Harness::Codex, window->window(),
                                                    cx.app());
    update([&](Composer& c, auto& ccx) { c.open_thread_picker(picker, window->window(), ccx); });
    ASSERT_TRUE(cx.read(picker).loading(cx.app()));
    update([&](Composer& c, auto& ccx) {
        ComposerProps p = c.props();
        p.disconnected = true;
        c.set_props(p, ccx);
    });
    EXPECT_FALSE(cx.read(picker).loading(cx.app()));
    EXPECT_TRUE(cx.read(picker).failed());
}

// The toolbar row is 36 px tall whatever the zoom.
TEST_F(ComposerTest, TheToolbarIsThirtySixPixelsAtAnyZoom) {
    for (float rem : {16.f, 20.f, 12.f}) {
        window->window().set_rem_size(rem);
        update([](Composer&, auto& ccx) { ccx.notify(); });
        auto toolbar = window->element_bounds("div#chat-composer-toolbar");
        ASSERT_TRUE(toolbar) << rem;
        EXPECT_FLOAT_EQ(toolbar->size.height, 36.f) << rem;
    }
}

// In a short pane a started, idle and empty composer folds its toolbar into the input row, where
// the model's name stays; typing, or a press on the card, brings the toolbar back, and a press
// outside lets it fold again. The send button stays at the card's bottom right throughout.
TEST_F(ComposerTest, AShortPaneFoldsTheToolbarWhileNothingNeedsIt) {
    auto settle = [&] {
        window->run_until_parked();
        cx.advance_clock(std::chrono::milliseconds(200));
        window->draw();
        window->draw();
    };
    auto folded = [&] {
        return !window->element_bounds("div#chat-composer-toolbar").has_value() &&
               window->element_bounds("div#chat-inline-chip").has_value();
    };
    update([&](Composer& c, auto& ccx) {
        ComposerProps p = c.props();
        p.conversation_empty = false;
        c.set_props(p, ccx);
    });
    settle();
    EXPECT_FALSE(folded()) << "a tall pane keeps the toolbar";
    update([&](Composer& c, auto& ccx) {
        ComposerProps p = c.props();
        p.chat_short = true;
        c.set_props(p, ccx);
    });
    // Midway the toolbar is still there, shrinking.
    cx.advance_clock(std::chrono::milliseconds(40));
    window->draw();
    auto shrinking = window->element_bounds("div#chat-composer-toolbar");
    ASSERT_TRUE(shrinking);
    EXPECT_GT(shrinking->size.height, 0.f);
    EXPECT_LT(shrinking->size.height, 36.f);
    settle();
    ASSERT_TRUE(folded()) << window->element_tree();
    EXPECT_NE(window->element_tree().find("\"GPT-5\""), std::string::npos);
    auto card = window->element_bounds("div#chat-composer-card");
    auto send = window->element_bounds("div#chat-send");
    ASSERT_TRUE(card && send);
    EXPECT_NEAR(send->bottom(), card->bottom() - 8, 1);
    EXPECT_NEAR(send->right(), card->right() - 8, 1);

    type("x");
    settle();
    EXPECT_FALSE(folded()) << "a draft needs the toolbar";
    key("backspace");
    settle();
    EXPECT_TRUE(folded());

    card = window->element_bounds("div#chat-composer-card");
    window->simulate_click({card->origin.x + 3, card->origin.y + 3});
    settle();
    EXPECT_TRUE(state().pressed());
    EXPECT_FALSE(folded()) << "a press on the card shows the toolbar";
    window->simulate_click({2, 2});
    settle();
    EXPECT_FALSE(state().pressed());
    EXPECT_TRUE(folded());
}

}  // namespace
}  // namespace zephrin::chat::composer
