/*
 * Checks the model chooser's contents and the generator's handling of events, without a running
 * worker. A table of inputs goes through `chooser_choices`, whose result is flattened to short
 * strings for comparison. The fixture holds a real generator and popup host in a test window; its
 * tests hand worker events and picker choices straight to the generator through `act`, then read
 * back the settings, the error line and the open chooser. The settings are the state these steps
 * share: `configure` and `on_choice` write them, and `stored` reads them.
 */
#include "git_panel/message_generator.h"

#include <gtest/gtest.h>

#include "assets/test_support/ui_environment.h"
#include "components/theme/theme.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "persist/channel.h"
#include "settings/settings_global.h"

namespace zephrin::git_panel {
namespace {

using nlohmann::json;
using settings::CommitMessageDefaults;
namespace ge = commit_message::generator_event;
namespace pe = chat::picker::picker_event;
using agent::Harness;

// `reasoning` is written even when it is empty, so a model without levels carries `[]` and not a
// missing key.
json model(std::string id, std::string name, std::vector<std::string> reasoning = {}) {
    return {{"id", id}, {"name", name}, {"reasoning", reasoning}};
}

// The session's harness is fixed to Claude; a case gets a mismatch by naming another harness in
// `defaults`.
ChooserInputs inputs(CommitMessageDefaults defaults, bool session,
                     std::optional<json> models = std::nullopt,
                     std::optional<json> details = std::nullopt,
                     std::optional<std::string> error = std::nullopt) {
    return ChooserInputs{std::move(defaults), Harness::Claude,    session,
                         std::move(models),   std::move(details), std::move(error)};
}

// Rows in order, each ended by "|" and the selected one led by "*": Opus selected before Sonnet
// gives "*Opus|Sonnet|".
std::string describe_rows(const ChooserChoices& c) {
    std::string out;
    for (const auto& r : c.rows)
        out += (r.selected ? "*" : "") + r.label + "|";
    return out;
}
// The group's label, then label and value of each choice. The default choice has an empty value
// and so reads "Default=|", which tells it apart from a level such as "Low=low|".
std::string describe_group(const ChooserChoices& c) {
    if (c.groups.empty())
        return "";
    std::string out = c.groups[0].label + ":";
    for (const auto& o : c.groups[0].choices)
        out += (o.selected ? "*" : "") + o.label + "=" + o.value + "|";
    return out;
}

// The chooser's contents follow the settings and what the session reported: a status line
// until there are rows, one row per listed model, and the reasoning group of the configured
// model.
TEST(ChooserChoices, FollowTheSettingsAndTheReportedModels) {
    // Opus lists two levels and Sonnet none; the cases on the reasoning group depend on this
    // difference.
    const json two =
        json::array({model("opus", "Opus", {"low", "high"}), model("sonnet", "Sonnet")});
    // `status` is empty where rows are expected. `refresh` is compared only when a status is
    // expected, so its value means nothing in the other cases.
    struct Case {
        const char* name;
        ChooserInputs in;
        std::optional<std::string> status;
        bool refresh;
        std::string rows;
        std::string group;
    } cases[] = {
        {"another harness", inputs({Harness::Codex, "opus", "high"}, true, two), "Not connected",
         true, "", ""},
        {"an error before any list",
         inputs({Harness::Claude, std::nullopt, std::nullopt}, false, std::nullopt, std::nullopt,
                "Could not start"),
         "Could not start", true, "", ""},
        {"no session", inputs({Harness::Claude, std::nullopt, std::nullopt}, false),
         "Not connected", true, "", ""},
        {"connecting", inputs({Harness::Claude, std::nullopt, std::nullopt}, true), "Connecting…",
         false, "", ""},
        {"an empty list",
         inputs({Harness::Claude, std::nullopt, std::nullopt}, true, json::array()), "No models",
         true, "", ""},
        {"nothing configured", inputs({Harness::Claude, std::nullopt, std::nullopt}, true, two),
         std::nullopt, false, "Opus|Sonnet|", ""},
        {"a model with levels", inputs({Harness::Claude, "opus", "high"}, true, two), std::nullopt,
         false, "*Opus|Sonnet|", "High:Default=|Low=low|*High=high|"},
        {"a level kept for a model without levels",
         inputs({Harness::Claude, "sonnet", "xhigh"}, true, two), std::nullopt, false,
         "Opus|*Sonnet|", "Extra high:Default=|"},
        {"no level and no levels", inputs({Harness::Claude, "sonnet", std::nullopt}, true, two),
         std::nullopt, false, "Opus|*Sonnet|", ""},
        {"details before the list",
         inputs({Harness::Claude, "opus", std::nullopt}, true, std::nullopt,
                model("opus", "Opus", {"medium"})),
         "Connecting…", false, "", "Default:*Default=|Medium=medium|"},
    };
    for (const auto& c : cases) {
        ChooserChoices got = chooser_choices(c.in);
        // An assertion and not an expectation, because the lines below dereference `got.status`; a
        // mismatch leaves the whole test at this case.
        ASSERT_EQ(got.status.has_value(), c.status.has_value()) << c.name;
        if (c.status) {
            EXPECT_EQ(got.status->text, *c.status) << c.name;
            // The refresh control shows for an error that is not busy, so "Connecting…" must fail
            // this condition and "Not connected" must meet it.
            EXPECT_EQ(got.status->is_error && !got.status->busy, c.refresh) << c.name;
        }
        EXPECT_EQ(describe_rows(got), c.rows) << c.name;
        EXPECT_EQ(describe_group(got), c.group) << c.name;
    }
}

// The window's root view: it draws nothing but the popup host, at full size, so that an opened
// chooser is really laid out and drawn.
struct GeneratorHost {
    gui::Entity<popup::PopupHost> popups;
    gui::AnyElement render(gui::Window&, gui::Context<GeneratorHost>&) {
        return gui::div().size_full().child(gui::view(popups));
    }
};

// A generator in a window, without an agent layer: every session it tries to start fails with
// "The generator disconnected. Try again.".
struct GeneratorControlsTest : ::testing::Test {
    // Declared first and therefore destroyed last: the subscription, the generator and the window
    // all go while the app context still exists.
    gui::TestAppContext cx;
    std::optional<gui::TestWindow> window;
    std::optional<gui::Entity<MessageGenerator>> generator;
    std::vector<std::string> generated;
    gui::Subscription subscription;

    void SetUp() override {
        zephrin::testing::install_builtin_fonts(cx.app());
        components::theme::Theme::install(cx.app());
        auto [tx, rx] = persist::channel<std::string>(1);
        settings::install_settings(cx.app(), settings::Settings({}, tx, rx, std::nullopt));
        auto popups = cx.new_entity<popup::PopupHost>(popup::PopupHost());
        auto host = cx.new_entity<GeneratorHost>(GeneratorHost{popups});
        window.emplace(gui::TestWindow::open(cx, gui::root_view(host), {800, 600}));
        // The generator gets a weak handle only. The strong one in `GeneratorHost` keeps the popup
        // host alive after `popups` leaves scope; without it no chooser could open.
        generator = cx.new_entity<MessageGenerator>(MessageGenerator(popups.downgrade()));
        // The callback writes to this fixture, so the subscription is kept as a member and ends
        // with it.
        subscription = cx.app().subscribe<CommitMessageGenerated>(
            *generator, [this](const auto&, const CommitMessageGenerated& e, gui::App&) {
                generated.push_back(e.message);
            });
    }
    // Replaces the whole `commit_message` block, so a model or level left out of `d` is cleared.
    // The generator is not called here.
    void configure(CommitMessageDefaults d) {
        settings::update_settings(cx.app(), [&](settings::Config& c) { c.commit_message = d; });
    }
    CommitMessageDefaults stored() { return settings::current_config(cx.app()).commit_message; }
    const MessageGenerator& g() { return cx.read(*generator); }
    template <typename F>
    void act(F f) {
        // Expectations inside `f` see the generator before any waiting task has run; those after
        // `act` see it once the tasks have settled and the window has been drawn.
        cx.update(*generator, [&](MessageGenerator& m, gui::Context<MessageGenerator>& c) {
            f(m, window->window(), c);
        });
        window->run_until_parked();
        window->draw();
    }
    // Empty both when no chooser is open and when the open one has no title.
    std::optional<std::string> chooser_title() {
        auto picker = g().chooser(cx.app());
        return picker ? cx.read(*picker).title : std::nullopt;
    }
};

// An unavailable model: the session ends; the stored model and its level are cleared only when
// they named it; the chooser opens with the model's name when the last details were its own,
// else with the raw id.
TEST_F(GeneratorControlsTest, AnUnavailableModelOpensTheChooserAndForgetsOnlyThatModel) {
    configure({Harness::Claude, "opus", "high"});
    act([](MessageGenerator& m, gui::Window& w, auto& c) {
        // These details carry the name "Opus 4" under the id `opus`. The next event names the same
        // id, so the notice can use the name.
        EXPECT_TRUE(m.apply_event(ge::Model{model("opus", "Opus 4")}, w, c));
        EXPECT_FALSE(m.apply_event(ge::ModelUnavailable{"opus"}, w, c));
    });
    // The stored id was the unavailable one, so the model goes and takes "high" with it, while the
    // harness stays.
    EXPECT_EQ(stored(), (CommitMessageDefaults{Harness::Claude, std::nullopt, std::nullopt}));
    EXPECT_EQ(chooser_title(), "Opus 4 is no longer available. Choose another model.");
    // Details left behind would still give `opus` a reasoning group if it were configured again,
    // since `chooser_choices` looks at them before the list.
    EXPECT_FALSE(g().model_details());

    // With a chooser open no second notice is given; another model's id leaves the settings.
    configure({Harness::Claude, "sonnet", "low"});
    act([](MessageGenerator& m, gui::Window& w, auto& c) {
        EXPECT_FALSE(m.apply_event(ge::ModelUnavailable{"haiku"}, w, c));
    });
    EXPECT_EQ(stored(), (CommitMessageDefaults{Harness::Claude, "sonnet", "low"}));
    // A second opening would have put `haiku` in the title, so the old text shows that the first
    // chooser was left alone.
    EXPECT_EQ(chooser_title(), "Opus 4 is no longer available. Choose another model.");
}

// A failure is the error line; a message that arrives while nothing is being generated is
// dropped; the closed channel of an idle session leaves the error as it was.
TEST_F(GeneratorControlsTest, FailuresShowAndStrayMessagesAreDropped) {
    act([](MessageGenerator& m, gui::Window& w, auto& c) {
        // All three calls share one `act`, so no waiting task runs between the failure and what
        // follows it.
        EXPECT_FALSE(m.apply_event(ge::Failed{"The model said no"}, w, c));
        EXPECT_FALSE(m.apply_event(ge::Generated{"Late message"}, w, c));
        // Nothing was running, so the closed channel must not replace the model's own error with a
        // disconnection text.
        m.apply_closed(c);
    });
    EXPECT_TRUE(generated.empty());
    EXPECT_EQ(g().error(), "The model said no");
    EXPECT_FALSE(g().running());
    act([](MessageGenerator& m, gui::Window&, auto& c) { m.stop(c); });
    EXPECT_EQ(g().error(), "The model said no") << "stopping while idle records nothing";
}

// Choices are stored at once: a model (its level kept only when it is the same model), a
// reasoning level (the default clears the key), a harness (model and level cleared; its own tab
// changes nothing).
TEST_F(GeneratorControlsTest, ChoicesAreStoredInTheSettings) {
    configure({Harness::Claude, "opus", "high"});
    act([](MessageGenerator& m, gui::Window& w, auto& c) {
        // No session can start here, yet the chooser opens all the same and has the recorded error
        // to show as its status line.
        m.open_model_chooser(w, std::nullopt, c);
    });
    ASSERT_TRUE(g().chooser(cx.app()));
    EXPECT_EQ(g().error(), "The generator disconnected. Try again.");
    act([](MessageGenerator& m, gui::Window& w, auto& c) {
        m.on_choice(pe::TabChosen{1}, w, c);  // Claude, already configured
    });
    EXPECT_EQ(g().error(), "The generator disconnected. Try again.")
        << "the configured tab changes nothing";
    act([](MessageGenerator& m, gui::Window& w, auto& c) {
        // The same model as the stored one, so "high" is kept; choosing "sonnet" further down
        // drops it.
        m.on_choice(pe::ValueChosen{"opus"}, w, c);
    });
    EXPECT_EQ(stored(), (CommitMessageDefaults{Harness::Claude, "opus", "high"}));
    EXPECT_FALSE(g().chooser(cx.app())) << "a chosen row closes the chooser";
    act([](MessageGenerator& m, gui::Window& w, auto& c) {
        // The chooser is already closed here: `on_choice` stores a choice whether or not one is
        // open.
        m.on_choice(pe::ValueChosen{"sonnet"}, w, c);
    });
    EXPECT_EQ(stored(), (CommitMessageDefaults{Harness::Claude, "sonnet", std::nullopt}));
    const auto reasoning = chat::picker::SettingKind::Reasoning;
    act([&](MessageGenerator& m, gui::Window& w, auto& c) {
        m.on_choice(pe::SettingChosen{reasoning, "low"}, w, c);
    });
    EXPECT_EQ(stored().reasoning, "low");
    act([&](MessageGenerator& m, gui::Window& w, auto& c) {
        // The empty string is the value of the default row, and storing it removes the level set
        // just before.
        m.on_choice(pe::SettingChosen{reasoning, ""}, w, c);
        // Another kind of setting must be ignored; otherwise "fast" would end up stored as a
        // reasoning level.
        m.on_choice(pe::SettingChosen{chat::picker::SettingKind::Speed, "fast"}, w, c);
    });
    EXPECT_EQ(stored().reasoning, std::nullopt);
    act([](MessageGenerator& m, gui::Window& w, auto& c) { m.on_choice(pe::TabChosen{3}, w, c); });
    EXPECT_EQ(stored(), (CommitMessageDefaults{Harness::Orvik, std::nullopt, std::nullopt}));
    // The generator takes on the new harness although its session failed to start. If it stayed on
    // Claude, the chooser would say "Not connected" in place of the actual error.
    EXPECT_EQ(g().session_harness(), Harness::Orvik);
    // Position 7 lies past the last harness tab and must be turned away before it is used as an
    // index.
    act([](MessageGenerator& m, gui::Window& w, auto& c) { m.on_choice(pe::TabChosen{7}, w, c); });
    EXPECT_EQ(stored().harness, Harness::Orvik);
}

// Without a repository, generating does nothing at all: no chooser, no error.
TEST_F(GeneratorControlsTest, GeneratingWithoutARepositoryDoesNothing) {
    act([](MessageGenerator& m, gui::Window& w, auto& c) { m.generate(std::nullopt, w, c); });
    // A missing error also shows that no session was tried, since in this fixture each attempt to
    // start one records an error.
    EXPECT_FALSE(g().chooser(cx.app()));
    EXPECT_FALSE(g().error());
}

}  // namespace
}  // namespace zephrin::git_panel
