/*
 * Exercises the chooser's functions on snapshots and preferences built in memory. A test usually
 * starts from ready_chat, changes the fields that matter and passes Fixture::view() along where
 * preferences are read. The fixture stays the owner of that data, so entries added to it later
 * show in views already made. Tables of cases cover the functions in which several flags combine,
 * and their "why" text names the case that failed.
 */
#include "chat/models/chooser_state.h"

#include <gtest/gtest.h>

namespace zephrin::chat::choosers {
namespace {

// The name is the id with an "N" in front, so an expected text shows whether a label came from the
// name or from the id. Levels are known by default, and a test that needs them unknown clears the
// flag.
Model model(std::string id, std::optional<std::string> provider = std::nullopt,
            std::vector<agent::ServiceTier> tiers = {}) {
    Model m;
    m.id = id;
    m.name = "N" + id;
    m.provider = std::move(provider);
    m.capabilities_known = true;
    m.reasoning = {"low", "medium", "high"};
    m.service_tiers = std::move(tiers);
    return m;
}

// Holds the preferences behind a PreferencesView. The view points at these members and its
// callbacks capture this, so the fixture must outlive the view and stay where it is.
struct Fixture {
    std::set<std::pair<std::string, std::string>> favorites;
    std::map<std::pair<std::string, std::string>, int64_t> recent;
    // Keyed by the Harness value, unlike the two collections above, which use the store's text
    // keys.
    std::map<std::pair<Harness, std::string>, std::string> names;
    std::optional<PermissionMode> mode = PermissionMode::Auto;

    PreferencesView view() const {
        PreferencesView v;
        v.favorites = &favorites;
        v.recent = &recent;
        v.cached_name = [this](Harness h, const std::string& id) -> std::optional<std::string> {
            auto it = names.find({h, id});
            return it == names.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        // Pi and orvik get no mode here, so their chats show no permission group whatever the
        // field mode says.
        v.permission_mode = [this](Harness h) {
            return h == Harness::Codex || h == Harness::Claude ? mode : std::nullopt;
        };
        return v;
    }
};

// The harness stays at the snapshot's default, Codex, which is why the store entries in many tests
// carry the key "Codex".
ChatSnapshot ready_chat(std::vector<Model> models) {
    ChatSnapshot s;
    s.session = SessionKind::Ready;
    s.models = std::move(models);
    return s;
}

// Writes each row as label|section, with "-" for a row without a section, so one comparison covers
// labels, headings and order.
std::vector<std::string> labels(const std::vector<Choice>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(r.label + "|" + r.section.value_or("-"));
    return out;
}

TEST(ChooserRows, RecentShowsTheFiveNewestAndTheRestStayInListOrder) {
    std::vector<Model> models;
    Fixture f;
    for (int i = 0; i < 8; ++i)
        models.push_back(model(std::to_string(i)));
    // Models 0 to 6 get times 100 to 106, and 7 gets none. The newest five are 6 to 2, so 0 and 1
    // return to the rest of the list, ahead of 7.
    for (int i = 0; i < 7; ++i)
        f.recent[{"Codex", std::to_string(i)}] = 100 + i;  // 6 is newest
    ChatSnapshot chat = ready_chat(models);
    EXPECT_EQ(labels(model_choice_sections(chat, f.view())),
              (std::vector<std::string>{"N6|Recent", "N5|Recent", "N4|Recent", "N3|Recent",
                                        "N2|Recent", "N0|Models", "N1|Models", "N7|Models"}));
}

TEST(ChooserRows, ProvidersHeadTheirModelsAndRecentRowsNameThem) {
    Fixture f;
    ChatSnapshot chat = ready_chat({model("a", "openai"), model("b", "openai"), model("c")});
    EXPECT_EQ(labels(model_choice_sections(chat, f.view())),
              (std::vector<std::string>{"Na|openai", "Nb|openai", "Nc|-"}));
    // One recent entry changes two other things: "b" leaves the openai section, so it is not
    // listed twice, and "c", which has no provider, gets the heading "Models".
    f.recent[{"Codex", "b"}] = 5;
    EXPECT_EQ(labels(model_choice_sections(chat, f.view())),
              (std::vector<std::string>{"Nb (openai)|Recent", "Na|openai", "Nc|Models"}));
}

TEST(ChooserRows, SelectionFavouritesAndValues) {
    Fixture f;
    f.favorites.insert({"Codex", "b"});
    f.favorites.insert({"Claude", "b"});  // the old harness name is not the store's key
    ChatSnapshot chat = ready_chat({model("a"), model("b\"q")});
    // Only the id is replaced. The name keeps its quote, which shows that the row's value is made
    // from the id alone.
    chat.models[1].id = "b";
    auto rows = model_choice_sections(chat, f.view());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].selected) << "no model selected: the first is current";
    EXPECT_EQ(rows[1].favorite, std::optional<bool>(true));
    EXPECT_EQ(rows[0].favorite, std::optional<bool>(false));
    EXPECT_EQ(rows[1].value, "[\"Codex\",\"b\"]");
    EXPECT_EQ(model_row_value(Harness::Claude, "a\"b"), "[\"Claude\",\"a\\\"b\"]");
    // An id that is not listed does not fall back on the first model as an unset one does, so no
    // row is marked.
    chat.model = "gone";
    for (const auto& r : model_choice_sections(chat, f.view()))
        EXPECT_FALSE(r.selected);
    // The one group left is the permission mode, which does not depend on the model.
    EXPECT_TRUE(chooser_groups(chat, f.view(), std::nullopt).size() == 1)
        << "no current model: no speed group";
}

TEST(ChooserRows, FavouritesViewListsAllowedHarnessesSortedByLabel) {
    Fixture f;
    // The store's key for Claude is "Claude Code", while its section reads "Claude". Only "opus"
    // has a cached name, so the other labels are plain ids. The model list is empty, as favourites
    // do not need it.
    f.favorites = {{"Codex", "z"}, {"Codex", "a"}, {"Claude Code", "opus"}, {"orvik", "o"}};
    f.names[{Harness::Claude, "opus"}] = "Opus 4";
    ChatSnapshot chat = ready_chat({});
    chat.favourites_view = true;
    EXPECT_EQ(labels(model_choice_sections(chat, f.view())),
              (std::vector<std::string>{"a|Codex", "z|Codex", "Opus 4|Claude", "o|orvik"}));
    // The chat runs on Codex, so the rows of Claude and orvik drop out.
    chat.thread_started = true;
    EXPECT_EQ(labels(model_choice_sections(chat, f.view())),
              (std::vector<std::string>{"a|Codex", "z|Codex"}));
    chat.remote = true;
    EXPECT_TRUE(model_choice_sections(chat, f.view()).empty());
    f.favorites.clear();
    chat.remote = false;
    EXPECT_EQ(chooser_empty_state(chat), (EmptyState{"No favorites", false, false}));
    // The favourites message is not an error, so here it is the view itself that suppresses the
    // groups.
    EXPECT_TRUE(chooser_groups(chat, f.view(), chooser_empty_state(chat)).empty());
    EXPECT_EQ(chooser_tab(chat), 0u);
}

// Equal labels fall back on the model ids as bytes, not on the rows' escaped JSON values.
TEST(ChooserRows, FavouritesWithOneLabelAreOrderedByModelId) {
    Fixture f;
    // As bytes, 0x01 sorts before "!" (0x21). In JSON the control character becomes an escape that
    // starts with a backslash (0x5C), which sorts after "!", so ordering by the row values would
    // reverse the two.
    f.favorites = {{"Codex", "a!"}, {"Codex", std::string("a\x01")}};
    // Both ids get one cached name, which forces the comparison past the label.
    f.names[{Harness::Codex, "a!"}] = "Same";
    f.names[{Harness::Codex, std::string("a\x01")}] = "Same";
    ChatSnapshot chat = ready_chat({});
    chat.favourites_view = true;
    std::vector<std::string> values;
    for (const Choice& row : model_choice_sections(chat, f.view()))
        values.push_back(row.value);
    EXPECT_EQ(values,
              (std::vector<std::string>{model_row_value(Harness::Codex, std::string("a\x01")),
                                        model_row_value(Harness::Codex, "a!")}));
}

TEST(ChooserEmptyState, FollowsTheSessionAndTheError) {
    struct Case {
        const char* why;
        SessionKind session;
        bool reconnecting;
        std::optional<std::string> error;
        bool pending_and_busy;
        std::optional<EmptyState> expected;
    };
    // The two flags after the text of an EmptyState are is_error and busy. Exactly one of them is
    // set in each state expected here.
    const Case cases[] = {
        {"error while starting", SessionKind::Starting, false, "boom", false,
         EmptyState{"boom", true, true}},
        {"error, stopped for good", SessionKind::Stopped, false, "boom", false,
         EmptyState{"boom", true, false}},
        {"error, reconnecting", SessionKind::Stopped, true, "boom", false,
         EmptyState{"boom", false, true}},
        {"error when ready", SessionKind::Ready, false, "boom", false,
         EmptyState{"boom", false, true}},
        {"starting", SessionKind::Starting, false, std::nullopt, false,
         EmptyState{"Connecting\u2026", false, true}},
        {"ready, dispatch pending and busy", SessionKind::Ready, false, std::nullopt, true,
         EmptyState{"Connecting\u2026", false, true}},
        {"ready and idle", SessionKind::Ready, false, std::nullopt, false, std::nullopt},
    };
    for (const auto& c : cases) {
        // One model is listed so that "error when ready" takes the busy result. With an empty list
        // the same error becomes a retryable failure, as checked after the loop.
        ChatSnapshot chat = ready_chat({model("a")});
        chat.session = c.session;
        chat.reconnecting = c.reconnecting;
        chat.error = c.error;
        // Both flags are set together, since either one alone gives no message in a ready chat.
        chat.dispatch_pending = chat.agent_busy = c.pending_and_busy;
        EXPECT_EQ(chooser_empty_state(chat), c.expected) << c.why;
    }
    // Connected without any model because the discovery failed: the failure, retryable.
    ChatSnapshot no_models = ready_chat({});
    no_models.error = "Refreshing Codex models: Codex did not answer";
    EXPECT_EQ(chooser_empty_state(no_models),
              (EmptyState{"Refreshing Codex models: Codex did not answer", true, false}));
    // The snapshot does have a model, so the empty rows and groups come from the error and not
    // from an empty list.
    ChatSnapshot failing = ready_chat({model("a")});
    failing.session = SessionKind::Starting;
    failing.error = "boom";
    Fixture f;
    EXPECT_TRUE(model_choice_sections(failing, f.view()).empty());
    EXPECT_TRUE(chooser_groups(failing, f.view(), chooser_empty_state(failing)).empty());
}

TEST(ChooserGroups, PermissionAndSpeedByHarnessAndModel) {
    Fixture f;
    ChatSnapshot chat =
        ready_chat({model("a", std::nullopt, {{"fast", "Fast"}, {"default", "ignored"}})});
    auto groups = chooser_groups(chat, f.view(), std::nullopt);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].label, "Auto");
    EXPECT_EQ(groups[0].icon, "icons/lock-fill.svg");
    ASSERT_EQ(groups[0].choices.size(), 4u);
    // The value includes the JSON quotes, unlike the label on the next line.
    EXPECT_EQ(groups[0].choices[1].value, "\"Workspace\"");
    EXPECT_EQ(groups[0].choices[1].label, "Workspace access");
    EXPECT_TRUE(groups[0].choices[0].selected);
    EXPECT_EQ(groups[1].label, "Standard speed");
    EXPECT_EQ(groups[1].icon, "icons/dashboard-3-fill.svg");
    EXPECT_EQ(groups[1].icon_color, std::nullopt);
    ASSERT_EQ(groups[1].choices.size(), 2u);
    // The colour is written out here, so a change to role::speed has to be repeated in this test.
    EXPECT_EQ(groups[1].choices[1].icon_color, std::optional<uint32_t>(0xFFB224));
    chat.service_tier = "fast";
    groups = chooser_groups(chat, f.view(), std::nullopt);
    EXPECT_EQ(groups[1].label, "Fast");
    EXPECT_EQ(groups[1].icon, "icons/flash-fill.svg");
    // The model does not offer this tier, so the group keeps the standard label instead of showing
    // the raw id.
    chat.service_tier = "turbo";
    EXPECT_EQ(chooser_groups(chat, f.view(), std::nullopt)[1].label, "Standard speed");

    // The model still has its tiers, so the missing speed group is due to the harness. The
    // permission group is missing because the fixture gives Pi no mode.
    chat.harness = Harness::Pi;
    EXPECT_TRUE(chooser_groups(chat, f.view(), std::nullopt).empty());
    chat.harness = Harness::Orvik;
    groups = chooser_groups(chat, f.view(), std::nullopt);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].kind, picker::SettingKind::Speed);
    // A model whose single tier is "default" still gets a speed group, with the fixed name in
    // place of "Standard".
    ChatSnapshot only_default = ready_chat({model("a", std::nullopt, {{"default", "Standard"}})});
    groups = chooser_groups(only_default, f.view(), std::nullopt);
    ASSERT_EQ(groups.size(), 2u);
    ASSERT_EQ(groups[1].choices.size(), 1u);
    EXPECT_EQ(groups[1].choices[0].label, "Standard speed");
}

TEST(ChooserTabs, OtherHarnessesCloseOnceTheThreadStarted) {
    ChatSnapshot chat = ready_chat({});
    // Claude is used because its tab lies between others, so tabs on either side can be told from
    // the chat's own.
    chat.harness = Harness::Claude;
    auto tabs = harness_tabs(chat);
    // The star tab and one for each of the four harnesses. Its place at the front makes orvik 4
    // and Claude 2.
    ASSERT_EQ(tabs.size(), 5u);
    for (const auto& t : tabs)
        EXPECT_TRUE(t.enabled);
    EXPECT_EQ(tabs[4].label, "orvik");
    EXPECT_EQ(chooser_tab(chat), 2u);
    chat.thread_started = true;
    tabs = harness_tabs(chat);
    // Starting the thread closes the Codex tab at 1 but neither the favourites nor the chat's own
    // harness.
    EXPECT_TRUE(tabs[0].enabled && tabs[2].enabled);
    EXPECT_FALSE(tabs[1].enabled);
    EXPECT_EQ(tabs[1].tooltip, std::optional<std::string>("Can't switch mid-thread"));
    EXPECT_EQ(tabs[2].tooltip, std::nullopt);
}

TEST(ChooserBadge, OnlyTheExactLowerCaseFreePlan) {
    ChatSnapshot chat = ready_chat({});
    EXPECT_EQ(model_badge(chat, std::string("free")), std::optional<std::string>("Free"));
    EXPECT_EQ(model_badge(chat, std::string("Free")), std::nullopt);
    chat.favourites_view = true;
    EXPECT_EQ(model_badge(chat, std::string("free")), std::nullopt);
}

// Each row sets the session, the error and the selection, and expects the chip's text. An error
// while starting is enough to replace the harness name with the model's, as the first two rows
// show. The same unlisted id reads "No models" when ready, but is shown itself while the model is
// being switched.
TEST(ModelChip, NamesTheHarnessWhileStartingThenTheModel) {
    struct Case {
        const char* why;
        SessionKind session;
        std::optional<std::string> error;
        std::optional<std::string> selected;
        std::vector<Model> models;
        std::string text;
        // The default lets the rows leave this field out. Only the last one sets it, which turns
        // the blank of a failed start into the loading text.
        bool reconnecting = false;
    };
    const Case cases[] = {
        {"starting, a model selected",
         SessionKind::Starting,
         std::nullopt,
         "a",
         {model("a")},
         "Claude"},
        {"starting with an error", SessionKind::Starting, "x", "a", {model("a")}, "Na"},
        {"ready, first model",
         SessionKind::Ready,
         std::nullopt,
         std::nullopt,
         {model("a"), model("b")},
         "Na"},
        {"ready, unlisted id", SessionKind::Ready, std::nullopt, "z", {model("a")}, "No models"},
        {"switching, nothing selected",
         SessionKind::SwitchingModel,
         std::nullopt,
         std::nullopt,
         {},
         "Loading models\u2026"},
        {"switching, unlisted id", SessionKind::SwitchingModel, std::nullopt, "z", {}, "z"},
        // The agent's names and ids show their controls as escapes, on the chip's one line.
        {"a name with controls",
         SessionKind::Ready,
         std::nullopt,
         "x\u202E",
         {model("x\u202E")},
         "Nx\\u{202E}"},
        {"an unlisted id with a line break",
         SessionKind::SwitchingModel,
         std::nullopt,
         "z\nq",
         {},
         "z\\nq"},
        // A start stopped by a sign-in or a failed install loads nothing: the banner says why.
        {"stopped by a failed start, nothing selected",
         SessionKind::Stopped,
         "Sign in to Claude Code to continue",
         std::nullopt,
         {},
         ""},
        {"stopped by a failed start, an id selected",
         SessionKind::Stopped,
         "Sign in to Claude Code to continue",
         "z",
         {},
         "z"},
        {"starting again after a failure, nothing selected",
         SessionKind::Starting,
         "Sign in to Claude Code to continue",
         std::nullopt,
         {},
         "Loading models\u2026"},
        {"reconnecting by itself, nothing selected",
         SessionKind::Stopped,
         "Connection lost",
         std::nullopt,
         {},
         "Loading models\u2026",
         true},
    };
    for (const auto& c : cases) {
        ChatSnapshot chat = ready_chat(c.models);
        // A harness other than the default shows that the name in the first case is taken from the
        // snapshot.
        chat.harness = Harness::Claude;
        chat.session = c.session;
        chat.error = c.error;
        chat.model = c.selected;
        chat.reconnecting = c.reconnecting;
        EXPECT_EQ(model_list_placeholder(chat), c.text) << c.why;
    }
}

// Harness switches and model rows of another harness apply only on this machine and before the
// chat's thread started; a busy agent counts as started.
TEST(HarnessSwitch, OnlyBeforeTheThreadAndNotOnAMachine) {
    struct Case {
        const char* why;
        bool remote;
        bool thread_started;
        Harness to;
        bool switches;
        bool row_applies;
    };
    // The last two columns differ for the chat's own harness: there is nothing to switch to, yet
    // its rows still apply, also after the first prompt. On a remote machine both are refused,
    // whatever the harness.
    const Case cases[] = {
        {"before the first prompt", false, false, Harness::Codex, true, true},
        {"the chat's own harness", false, false, Harness::Claude, false, true},
        {"after the first prompt", false, true, Harness::Codex, false, false},
        {"own harness after the first prompt", false, true, Harness::Claude, false, true},
        {"remote machine", true, false, Harness::Codex, false, false},
        {"remote machine, own harness", true, false, Harness::Claude, false, false},
    };
    for (const Case& c : cases) {
        ChatSnapshot chat = ready_chat({});
        chat.harness = Harness::Claude;
        chat.remote = c.remote;
        chat.thread_started = c.thread_started;
        EXPECT_EQ(harness_switch_allowed(chat, c.to), c.switches) << c.why;
        EXPECT_EQ(model_row_applies(chat, c.to), c.row_applies) << c.why;
    }
}

TEST(HarnessSwitch, TheRememberedModelWhileOfferedElseTheFirst) {
    struct Case {
        const char* why;
        std::vector<Model> models;
        std::optional<std::string> remembered;
        std::optional<std::string> expected;
    };
    // "gone" appears twice to set an empty list apart from one that lacks the model: the first
    // keeps the remembered id, the second gives way to "a".
    const Case cases[] = {
        {"remembered and offered", {model("a"), model("b")}, "b", "b"},
        {"remembered but no longer offered", {model("a"), model("b")}, "gone", "a"},
        {"nothing offered yet keeps the remembered", {}, "gone", "gone"},
        {"nothing remembered", {model("a"), model("b")}, std::nullopt, "a"},
        {"nothing at all", {}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(model_after_harness_switch(c.models, c.remembered), c.expected) << c.why;
}

TEST(ReasoningSteps, WrapAroundAndStartFromTheEnds) {
    ChatSnapshot chat = ready_chat({model("a")});
    // The levels are low, medium, high. Up from the last wraps to the first, and down from the
    // first wraps to the last.
    EXPECT_EQ(step_reasoning_level(chat, "high", true), "low");
    EXPECT_EQ(step_reasoning_level(chat, "low", false), "high");
    EXPECT_EQ(step_reasoning_level(chat, "low", true), "medium");
    // With no level set, a step up enters at the lowest. On the next line "xhigh" is not offered
    // and is treated in the same way, so a step down enters at the highest.
    EXPECT_EQ(step_reasoning_level(chat, std::nullopt, true), "low");
    EXPECT_EQ(step_reasoning_level(chat, "xhigh", false), "high");
    // The levels are still in the list, but they do not count while the capabilities are unknown:
    // no step is possible and no rows are shown.
    chat.models[0].capabilities_known = false;
    EXPECT_EQ(step_reasoning_level(chat, "low", true), std::nullopt);
    EXPECT_TRUE(reasoning_rows(chat, std::nullopt).empty());
}

TEST(ReasoningRows, OneRowPerLevelWithItsIcon) {
    ChatSnapshot chat = ready_chat({model("a")});
    auto rows = reasoning_rows(chat, std::string("medium"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].label, "Medium");
    EXPECT_TRUE(rows[1].selected);
    EXPECT_EQ(rows[2].icon, std::optional<std::string>("icons/signal-bars-4.svg"));
    // Reasoning rows leave the favourite mark unset, which differs from the false that a model row
    // carries when it is not a favourite.
    EXPECT_EQ(rows[2].favorite, std::nullopt);
}

TEST(SpeedConfirmation, AsksOnlyForDearerTiersOutsideOpenAi) {
    // The four models take different routes through is_openai_model: no match, the "gpt-" prefix,
    // the "o3" before the dash, and a provider written in another case with an id that says
    // nothing.
    Model claude = model("opus");
    Model gpt = model("gpt-5");
    Model o3 = model("o3-mini");
    Model openai_provider = model("x", std::string("OpenAI"));
    // Going back to the standard tier needs no question, even for a model and harness that ask
    // about the faster one.
    EXPECT_FALSE(speed_confirmation(Harness::Claude, &claude, "default"));
    // The model is not one of OpenAI, so here and on the next line it is the harness that skips
    // the question.
    EXPECT_FALSE(speed_confirmation(Harness::Codex, &claude, "fast"));
    EXPECT_FALSE(speed_confirmation(Harness::Pi, &claude, "fast"));
    EXPECT_FALSE(speed_confirmation(Harness::Orvik, &gpt, "fast"));
    EXPECT_FALSE(speed_confirmation(Harness::Orvik, &o3, "fast"));
    EXPECT_FALSE(speed_confirmation(Harness::Orvik, &openai_provider, "fast"));
    EXPECT_EQ(speed_confirmation(Harness::Claude, &claude, "fast")->title, "Turn on fast mode?");
    EXPECT_EQ(speed_confirmation(Harness::Claude, &claude, "fast")->message,
              "Fast mode isn't included in your Claude plan, even with usage left. It's charged "
              "to your usage credits, or per token with an API key.");
    EXPECT_EQ(speed_confirmation(Harness::Orvik, &claude, "ultrafast")->title,
              "Turn on Ultrafast mode?");
    // A null model still brings up the question, because it cannot be recognised as one of OpenAI.
    EXPECT_EQ(speed_confirmation(Harness::Orvik, nullptr, "fast")->title, "Turn on Fast mode?");
    EXPECT_EQ(speed_confirmation(Harness::Orvik, nullptr, "fast")->message,
              "Fast mode uses this model's fast lane and may cost more.");
    EXPECT_FALSE(is_openai_model(&claude));
    // There is no dash, so the whole id is compared and "o1x" does not pass for "o1".
    Model o1x = model("o1x");
    EXPECT_FALSE(is_openai_model(&o1x));
}

TEST(PermissionModes, ParseOnlyJsonStringsOfKnownNames) {
    EXPECT_EQ(parse_permission_mode("\"Plan\""), PermissionMode::Plan);
    // Without its quotes the name is not JSON. "Yolo" on the next line is a proper JSON string but
    // not the name of a mode, so it fails at the later step.
    EXPECT_EQ(parse_permission_mode("Plan"), std::nullopt);
    EXPECT_EQ(parse_permission_mode("\"Yolo\""), std::nullopt);
    EXPECT_EQ(permission_mode_label(PermissionMode::Default), "Ask for permission");
}

}  // namespace
}  // namespace zephrin::chat::choosers
