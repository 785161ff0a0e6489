// What a pane's header offers for a document (its Save button and its text/preview switch) and
// for a diff (its options menu and its open-file button), with stand-ins for the two views.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app/test_support/app_window_fixture.h"
#include "components/menu/popup_menu.h"
#include "gui/element/div.h"
#include "pane_group/pane_content.h"
#include "pane_group/pane_menus.h"
#include "settings/settings_global.h"

namespace zephrin::app {
namespace {

using pane_group::DiffFacts;
using pane_group::DocumentFacts;
using pane_group::DocumentPreview;
using testing::centre;

// What a stand-in view reports, changed by the test between frames, and what was asked of it.
struct Shown {
    // Both the saved state and the title come from this, so a new path here acts as a save under
    // another name.
    app_state::PaneItemState state;
    // Whether this is set decides if the view counts as a document at all; the same goes for the
    // diff facts below.
    std::optional<DocumentFacts> document;
    std::optional<DiffFacts> diff;
    int saves{0};
    int preview_switches{0};
    int file_requests{0};
};

// One view that can pass for a document or a diff. It keeps no state of its own: it reports what
// the shared record says at the moment it is asked and counts the actions in it, so a test can
// steer and observe a view that the window owns.
class StandIn final : public pane_group::PaneContent,
                      public pane_group::DocumentContent,
                      public pane_group::DiffContent {
public:
    explicit StandIn(std::shared_ptr<Shown> shown) : shown_(std::move(shown)) {}
    app_state::PaneItemState saved_state() override { return shown_->state; }
    std::string title() const override {
        // Only a document with a path has a name: "/tmp/app/notes.txt" gives "notes.txt". A
        // document without a path and a diff both give "Untitled".
        if (const auto* d = std::get_if<app_state::DocumentState>(&shown_->state); d && d->path)
            return d->path->filename().string();
        return "Untitled";
    }
    pane_group::PaneIcon icon() const override { return pane_group::pane_icon::File{title()}; }
    void focus(gui::Window&) override {}
    gui::AnyElement render(gui::Window&) override { return gui::div().size_full(); }
    // A view reporting no facts of a kind is not of that kind.
    DocumentContent* as_document() override { return shown_->document ? this : nullptr; }
    DiffContent* as_diff() override { return shown_->diff ? this : nullptr; }
    // Reads the optional without a check, so it may be called only while as_document returns a
    // view; diff_facts depends on as_diff in the same way.
    DocumentFacts document_facts() const override { return *shown_->document; }
    // This and saving stay false whatever the record says, so what the header shows of an edited
    // document in these tests comes from document_facts.
    bool modified() const override { return false; }
    bool saving() const override { return false; }
    void save() override { ++shown_->saves; }
    void toggle_preview() override { ++shown_->preview_switches; }
    void reveal(const pane_group::TextPosition&) override {}
    DiffFacts diff_facts() const override { return *shown_->diff; }
    void open_file() override { ++shown_->file_requests; }

private:
    std::shared_ptr<Shown> shown_;
};

struct PaneHeaderTest : testing::SettingsWindowTest {
    std::shared_ptr<Shown> shown = std::make_shared<Shown>();

    // A window whose first tab holds one pane of `state`, drawn by the stand-in.
    gui::TestWindow open_pane(app_state::PaneItemState state) {
        // The record takes a copy, because the state itself is moved into the session further
        // down.
        shown->state = state;
        for (auto kind : {app_state::PaneKind::Document, app_state::PaneKind::GitDiff})
            pane_group::register_pane_content(
                cx.app(), kind,
                {nullptr, [s = shown](const app_state::PaneItemState&, gui::Window&, gui::App&) {
                     return std::make_shared<StandIn>(s);
                 }});
        app_state::SessionState s = app_state::testing::minimal_session();
        // Replaces the content of the only pane in the first tab; that pane is number 1 in the
        // element names used below.
        s.tabs[0].pane_group.panes[0].second = std::move(state);
        return open(s);
    }
    // Draws the window again after the stand-in's report changed.
    void redraw(gui::TestWindow& w) {
        // Changing the record tells the window nothing, so the notification is what asks for the
        // panes to be built again.
        cx.update(*entity, [](AppWindow&, gui::Context<AppWindow>& c) { c.notify(); });
        w.run_until_parked();
    }
    bool has_text(const gui::TestWindow& w, const std::string& text) {
        // The quotes make this a match of a whole text: "notes.txt" is not found inside
        // "/tmp/app/notes.txt", because there a slash stands where the opening quote should be.
        return w.element_tree().find("\"" + text + "\"") != std::string::npos;
    }
    // Where the text `label` sits: `text "label" x,y wxh` in the element tree.
    std::optional<gui::Bounds<>> text_bounds(const gui::TestWindow& w, const std::string& label) {
        const std::string tree = w.element_tree();
        const std::string quoted = "\"" + label + "\"";
        // The first match wins, so a label should occur only once in the tree when its place
        // matters.
        const size_t at = tree.find(quoted);
        float x = 0, y = 0, width = 0, height = 0;
        // The missing label is tested first, because the scan starts from its position. All four
        // numbers must be read: after "25" the text 10,20 30x15 gives the origin 10,20 and a size
        // of 30 by 15, and anything less gives no bounds.
        if (at == std::string::npos || std::sscanf(tree.c_str() + at + quoted.size(),
                                                   " %f,%f %fx%f", &x, &y, &width, &height) != 4)
            return std::nullopt;
        return gui::Bounds<>{{x, y}, {width, height}};
    }
    void click(gui::TestWindow& w, const std::string& element) {
        auto b = w.element_bounds(element);
        // Failure prints the whole tree and leaves this helper before the bounds are used; the
        // calling test goes on.
        ASSERT_TRUE(b) << element << "\n" << w.element_tree();
        w.simulate_click(centre(*b));
        w.run_until_parked();
    }
};

// Touching edges count as inside, so a box lies inside itself.
bool inside(const gui::Bounds<>& inner, const gui::Bounds<>& outer) {
    return inner.origin.x >= outer.origin.x && inner.origin.y >= outer.origin.y &&
           inner.origin.x + inner.size.width <= outer.origin.x + outer.size.width &&
           inner.origin.y + inner.size.height <= outer.origin.y + outer.size.height;
}

TEST_F(PaneHeaderTest, ADocumentsHeaderOffersSaveAndItsPreviewSwitchAsItsStateAsks) {
    const app_state::Path notes = "/tmp/app/notes.txt";
    const app_state::Path readme = "/tmp/app/README.md";
    struct Case {
        const char* name;
        std::optional<app_state::Path> path;
        DocumentFacts facts;
        const char* save;  // the button's text, or none
        bool preview_switch;
        const char* title;  // none: no title
    };
    // The ordinary loaded document that the cases start from. Each call of "with" changes a copy,
    // so a row names only what sets it apart and no change leaks into the next row.
    const DocumentFacts text_loaded{.has_path = true, .text_loaded = true};
    auto with = [&](auto change) {
        DocumentFacts f = text_loaded;
        change(f);
        return f;
    };
    // The rows tell apart what each button depends on. An untitled document offers Save though
    // nothing is modified, while a named one offers it only once it is changed or being saved.
    const Case cases[] = {
        {"untitled, nothing typed", std::nullopt, with([](auto& f) { f.has_path = false; }), "Save",
         false, "Untitled"},
        {"saved, unchanged", notes, text_loaded, nullptr, false, "notes.txt"},
        {"changed", notes, with([](auto& f) { f.modified = true; }), "Save", false, "notes.txt"},
        {"being saved", notes, with([](auto& f) { f.saving = true; }), "Saving…", false,
         "notes.txt"},
        {"markdown", readme, with([](auto& f) { f.preview = DocumentPreview::Markdown; }), nullptr,
         true, "README.md"},
        {"markdown showing its preview", readme, with([](auto& f) {
             f.preview = DocumentPreview::Markdown;
             // A preview on show must not take the switch away, as it is also the way back to the
             // text.
             f.preview_shown = true;
         }),
         nullptr, true, "README.md"},
        {"markdown too long for a preview", readme, text_loaded, nullptr, false, "README.md"},
        {"markdown still loading", readme, with([](auto& f) {
             f.preview = DocumentPreview::Markdown;
             // The form of preview is already known, but the switch waits until the text is
             // loaded.
             f.text_loaded = false;
         }),
         nullptr, false, "README.md"},
        {"comparing saved and edited text", readme, with([](auto& f) {
             // Comparing takes away the switch, the title and, with the title, the path line,
             // although README.md has both a preview and a path. Save stays, because the text is
             // modified.
             f.preview = DocumentPreview::Markdown;
             f.comparing = true;
             f.modified = true;
         }),
         "Save", false, nullptr},
    };
    auto w = open_pane(app_state::DocumentState{"/tmp/app", std::nullopt, std::nullopt});
    for (const auto& c : cases) {
        // The path comes from the state and has_path from the facts, so both change before the
        // redraw and no frame sees half a case.
        shown->state = app_state::DocumentState{"/tmp/app", c.path, std::nullopt};
        shown->document = c.facts;
        redraw(w);
        // Presence is compared with what the row expects, so a button left over from the case
        // before fails as surely as a missing one.
        EXPECT_EQ(w.element_bounds("div#save-document#1").has_value(), c.save != nullptr) << c.name;
        if (c.save) {
            EXPECT_TRUE(has_text(w, c.save)) << c.name;
        }
        EXPECT_EQ(w.element_bounds("div#toggle-preview").has_value(), c.preview_switch) << c.name;
        EXPECT_EQ(w.element_bounds("div#pane-title-icon#1").has_value(), c.title != nullptr)
            << c.name;
        if (c.title) {
            EXPECT_TRUE(has_text(w, c.title)) << c.name;
        }
        // A document with a file shows where it lies on a second line, which copies it.
        EXPECT_EQ(w.element_bounds("div#pane-file-path#1").has_value(), c.title && c.path)
            << c.name;
        if (c.title && c.path) {
            auto line = text_bounds(w, c.path->string());
            ASSERT_TRUE(line) << c.name;
            EXPECT_GT(line->size.width, 80) << c.name << ": the path is shown, not cut away";
        }
        auto header = w.element_bounds("div#pane-header#1");
        ASSERT_TRUE(header) << c.name;
        // The second line makes the header taller: "notes.txt" with its path gives 44, while
        // "Untitled" without a path and the comparing case without a title give 30.
        EXPECT_FLOAT_EQ(header->size.height, c.title && c.path ? 44 : 30) << c.name;
    }
}

TEST_F(PaneHeaderTest, UnfoldedControlsTakeTheSaveButtonAndTheOtherActionsStepBack) {
    auto w = open_pane(app_state::DocumentState{"/tmp/app", "/tmp/app/README.md", std::nullopt});
    // A modified markdown document has both a Save button and a preview switch, so the two can be
    // seen to part ways when the controls unfold.
    shown->document = DocumentFacts{.has_path = true,
                                    .text_loaded = true,
                                    .preview = DocumentPreview::Markdown,
                                    .modified = true};
    redraw(w);
    auto header = w.element_bounds("div#pane-header#1");
    auto save = w.element_bounds("div#save-document#1");
    ASSERT_TRUE(header && save);
    EXPECT_TRUE(inside(*save, *header)) << "folded controls leave it in the header";
    EXPECT_TRUE(w.element_bounds("div#toggle-preview"));

    auto reveal = w.element_bounds("div#reveal-pane-controls#1");
    ASSERT_TRUE(reveal);
    // Resting the pointer is enough to unfold the controls; no press is sent.
    w.simulate_mouse_move(centre(*reveal));
    w.run_until_parked();
    auto controls = w.element_bounds("div#pane-controls#1");
    // Bounds describe the frame they were taken from, so the button has to be looked up again
    // after the controls unfold.
    save = w.element_bounds("div#save-document#1");
    ASSERT_TRUE(controls && save) << w.element_tree();
    EXPECT_TRUE(inside(*save, *controls)) << "the Save button moves among the controls";
    EXPECT_TRUE(w.element_bounds("div#split-right#1"));
    EXPECT_FALSE(w.element_bounds("div#toggle-preview")) << "the other actions step back";
}

TEST_F(PaneHeaderTest, SaveMakesItsPaneActiveAndSavesAndTheSwitchShowsTheOtherForm) {
    auto w = open_pane(app_state::DocumentState{"/tmp/app", "/tmp/app/README.md", std::nullopt});
    shown->document = DocumentFacts{.has_path = true,
                                    .text_loaded = true,
                                    .preview = DocumentPreview::Markdown,
                                    .modified = true};
    const uint32_t tab = wb().tabs[0].id;
    cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
        // The new files pane on the right becomes the active one, which leaves the document in
        // pane 1 inactive with its Save button still in reach.
        a.workbench().tab(tab)->pane_group->split(layout::PaneSide::Right,
                                                  app_state::FilesState{"/tmp/app"});
        c.notify();
    });
    w.run_until_parked();
    // Without this the check after the click would prove nothing, since pane 1 might have been
    // active all along.
    ASSERT_EQ(wb().tabs[0].pane_group->active_pane(), 2u);
    click(w, "div#save-document#1");
    EXPECT_EQ(shown->saves, 1);
    EXPECT_EQ(wb().tabs[0].pane_group->active_pane(), 1u);

    // The segment already chosen (the text) does nothing; the eye shows the preview.
    auto segments = w.element_bounds("div#toggle-preview");
    ASSERT_TRUE(segments);
    // The switch is found as one element, so its halves are hit by position: a quarter and three
    // quarters of the way along. A switch 40 wide that starts at 100 is pressed at 110 and at 130.
    const float y = centre(*segments).y;
    w.simulate_click({segments->origin.x + segments->size.width * 0.25f, y});
    w.run_until_parked();
    EXPECT_EQ(shown->preview_switches, 0);
    w.simulate_click({segments->origin.x + segments->size.width * 0.75f, y});
    w.run_until_parked();
    EXPECT_EQ(shown->preview_switches, 1);
}

TEST_F(PaneHeaderTest, ADiffsHeaderNamesItsSideAndOpensItsFileOnlyOnceItExists) {
    auto w = open_pane(app_state::DiffRequest{"/tmp/repo", "src/main.cpp", true});
    EXPECT_TRUE(has_text(w, "src/main.cpp"));
    EXPECT_TRUE(has_text(w, "· Staged"));
    EXPECT_TRUE(w.element_bounds("div#diff-options#1"));
    struct Case {
        const char* name;
        std::optional<DiffFacts> facts;
        int requests;
    };
    // The first flag says that the diff is loaded, the second that the file exists. Only both
    // together let the button ask for the file.
    const Case cases[] = {
        {"not loaded yet", DiffFacts{false, false}, 0},
        {"loaded, file deleted", DiffFacts{true, false}, 0},
        {"loaded, file there", DiffFacts{true, true}, 1},
    };
    for (const auto& c : cases) {
        shown->diff = c.facts;
        // The record outlives each case, so the count starts again from zero.
        shown->file_requests = 0;
        redraw(w);
        // The button must be there in all three cases, or click fails; what differs is whether
        // pressing it does anything.
        click(w, "div#open-diff-file#1");
        EXPECT_EQ(shown->file_requests, c.requests) << c.name;
    }
    // The last field of the request selects the side: true gave "Staged" above, false gives
    // "Changes".
    shown->state = app_state::DiffRequest{"/tmp/repo", "src/main.cpp", false};
    redraw(w);
    EXPECT_TRUE(has_text(w, "· Changes"));
}

// A name with a right-to-left override or a line break is drawn in the header with them shown,
// so that the title and the path cannot pass for another file's.
TEST_F(PaneHeaderTest, ADiffsHeaderShowsTheControlCharactersOfItsPath) {
    auto w = open_pane(app_state::DiffRequest{"/tmp/repo", "src/exe\u202Etxt.live", false});
    EXPECT_TRUE(has_text(w, "src/exe\\u{202E}txt.live")) << w.element_tree();
    EXPECT_FALSE(has_text(w, "src/exe\u202Etxt.live"));
}

TEST_F(PaneHeaderTest, ADocumentsHeaderShowsTheLineBreaksOfItsName) {
    // open_pane replaces only the state in the record, so the facts set here are in force when the
    // window is first drawn.
    shown->document = DocumentFacts{.has_path = true, .text_loaded = true};
    auto w = open_pane(app_state::DocumentState{"/tmp/app", "/tmp/app/new\nname", std::nullopt});
    // The expected text holds a backslash and the letter n in place of the line break, first in
    // the title and then in the path line.
    EXPECT_TRUE(has_text(w, "new\\nname")) << w.element_tree();
    EXPECT_TRUE(has_text(w, "/tmp/app/new\\nname")) << w.element_tree();
}

// The menu shows the settings as they stand: the context-line choices are usable only while
// unchanged lines collapse, and a value that is none of them checks nothing.
TEST(DiffOptionsMenu, ShowsTheSettingsAndOffersContextLinesOnlyWhileCollapsing) {
    // The menu is built straight from a config, so an app context is enough and no window is
    // opened.
    gui::TestAppContext cx;
    struct Case {
        const char* name;
        bool sync, collapse;
        uint32_t lines;
        // Null stands for a value that the menu does not offer, such as 7, and then none of the
        // four rows may be checked.
        const char* checked_lines;
    };
    const Case cases[] = {
        {"defaults", true, true, 10, "10"},
        {"nothing collapses", false, false, 5, "5"},
        {"a context the menu does not offer", true, true, 7, nullptr},
    };
    for (const auto& c : cases) {
        settings::Config config;
        config.diff_sync_scrolling = c.sync;
        config.diff_collapse_unchanged = c.collapse;
        config.diff_context_lines = c.lines;
        auto menu = pane_group::diff_options_menu(config, cx.app());
        const auto& items = cx.read(menu).items();
        // Eight rows: two toggles, a separator, a label and four choices. The choices therefore
        // start at index 4, and "10" is row 6.
        ASSERT_EQ(items.size(), 8u) << c.name;
        // std::get throws when the row is a separator or a label, so a changed layout fails the
        // test instead of being misread.
        auto item = [&](size_t i) { return std::get<components::menu::Item>(items[i]); };
        EXPECT_EQ(item(0).label, "Sync scrolling");
        EXPECT_EQ(item(0).checked, c.sync) << c.name;
        EXPECT_EQ(item(1).label, "Collapse unchanged lines");
        EXPECT_EQ(item(1).checked, c.collapse) << c.name;
        EXPECT_TRUE(std::holds_alternative<components::menu::Separator>(items[2]));
        EXPECT_EQ(std::get<components::menu::Label>(items[3]).label, "Context lines");
        const char* values[] = {"3", "5", "10", "25"};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(item(4 + i).label, values[i]);
            // Disabled and checked are independent: in the second case all four choices are
            // disabled, yet "5" keeps its check mark.
            EXPECT_EQ(item(4 + i).disabled, !c.collapse) << c.name << " " << values[i];
            // The null check has to come first, because a std::string must not be compared with a
            // null pointer.
            EXPECT_EQ(item(4 + i).checked,
                      c.checked_lines && std::string(values[i]) == c.checked_lines)
                << c.name << " " << values[i];
        }
    }
}

TEST_F(PaneHeaderTest, TheDiffOptionsMenuWritesTheSettingItsChoiceNames) {
    auto w = open_pane(app_state::DiffRequest{"/tmp/repo", "src/main.cpp", false});
    // The first choice below needs collapsing to be on, since the context-line rows are disabled
    // otherwise.
    ASSERT_TRUE(settings::current_config(cx.app()).diff_collapse_unchanged);
    auto choose = [&](const std::string& label) {
        click(w, "div#diff-options#1");
        // The row is found by its text, so the press lands just inside the label's left edge at
        // half its height.
        auto row = text_bounds(w, label);
        ASSERT_TRUE(row) << label << "\n" << w.element_tree();
        w.simulate_click({row->origin.x + 2, row->origin.y + row->size.height / 2});
        w.run_until_parked();
        // A disabled row leaves the menu open: close it with a press elsewhere.
        if (has_text(w, "Context lines")) {
            w.simulate_keystroke("escape");
            w.run_until_parked();
        }
    };
    // The choices build on each other: 25 is set while unchanged lines collapse, so it is the
    // value that must survive the press on the disabled "3" further down.
    choose("25");
    EXPECT_EQ(settings::current_config(cx.app()).diff_context_lines, 25u);
    choose("Sync scrolling");
    EXPECT_FALSE(settings::current_config(cx.app()).diff_sync_scrolling);
    choose("Collapse unchanged lines");
    EXPECT_FALSE(settings::current_config(cx.app()).diff_collapse_unchanged);
    choose("3");
    EXPECT_EQ(settings::current_config(cx.app()).diff_context_lines, 25u)
        << "no context lines while nothing collapses";
    // Collapsing can be switched on again from the same menu, as only the context-line rows are
    // disabled along with it.
    choose("Collapse unchanged lines");
    EXPECT_TRUE(settings::current_config(cx.app()).diff_collapse_unchanged);
}

// What a chat stand-in offers its header and the finished marks its frame told it.
struct ChatShown {
    // Unset means that the chat offers no text, and its pane then has no header.
    std::optional<std::string> header_text;
    bool working{false};
    bool fresh{false};
    // Unset until the view is told something, which keeps "told to show no mark" apart from "never
    // told".
    std::optional<std::pair<bool, uint32_t>> mark;
    // The sessions of the saved chats loaded into the pane.
    std::vector<std::string> opened;
};

// A chat view that reports what the shared record holds and writes down what the window tells it:
// the finished mark with its colour, and the saved chats loaded into it. Only the chat state is
// its own.
class HeaderChatStandIn final : public pane_group::PaneContent, public pane_group::ChatContent {
public:
    HeaderChatStandIn(app_state::ChatState state, std::shared_ptr<ChatShown> shown)
        : state_(std::move(state)), shown_(std::move(shown)) {}
    // Hands out a copy, so the view still has its state when it is asked again.
    app_state::PaneItemState saved_state() override { return state_.clone(); }
    std::string title() const override { return "Chat"; }
    pane_group::PaneIcon icon() const override {
        return pane_group::pane_icon::Harness{app_state::Harness::Claude};
    }
    void focus(gui::Window&) override {}
    gui::AnyElement render(gui::Window&) override { return gui::div().size_full(); }
    ChatContent* as_chat() override { return this; }
    std::optional<std::pair<app_state::Harness, std::string>> session() const override {
        // Reports no session even when the state names one, so these tests cannot rely on this
        // path to find a chat's session.
        return std::nullopt;
    }
    bool working() const override { return shown_->working; }
    std::optional<std::string> header_text() const override { return shown_->header_text; }
    void set_finished_mark(bool shown, uint32_t color) override { shown_->mark = {shown, color}; }
    bool fresh() const override { return shown_->fresh; }
    void open_saved_chat(app_state::ChatState state, gui::Window&) override {
        // A chat without a session is noted as an empty text, so each load still leaves an entry.
        shown_->opened.push_back(state.session.value_or(""));
    }

private:
    app_state::ChatState state_;
    std::shared_ptr<ChatShown> shown_;
};

// Chat panes of the window become stand-ins that report what the returned record holds.
std::shared_ptr<ChatShown> register_chat_stand_in(gui::App& app) {
    // The views built by this factory share the one record, so a test can tell its reports apart
    // only while it has a single chat pane.
    auto shown = std::make_shared<ChatShown>();
    pane_group::register_pane_content(
        app, app_state::PaneKind::Chat,
        {nullptr, [shown](const app_state::PaneItemState& state, gui::Window&, gui::App&) {
             return std::make_shared<HeaderChatStandIn>(
                 std::get<app_state::ChatState>(state).clone(), shown);
         }});
    return shown;
}

// A chat pane that asks for another saved chat (its resume) has it loaded into itself, not into
// a new tab.
TEST_F(PaneHeaderTest, ASavedChatOpenedFromAChatPaneLoadsIntoThatPane) {
    auto chat_shown = register_chat_stand_in(cx.app());
    app_state::SessionState s = app_state::testing::minimal_session();
    s.tabs[0].pane_group.panes[0].second =
        app_state::testing::make_chat(app_state::Harness::Claude, "/tmp/app", "session-1");
    auto w = open(s);
    const pane_group::PaneItem* item = wb().tabs[0].pane_group->item(1);
    // The signal is sent in the name of the live view, so the pane must have been drawn and its
    // view created by now.
    ASSERT_TRUE(item && item->live());
    app_state::ChatState other =
        app_state::testing::make_chat(app_state::Harness::Claude, "/tmp/app", "session-2");
    pane_group::send_pane_signal(cx.app(), *item->live(),
                                 pane_group::pane_signal::OpenChat{std::move(other)});
    w.run_until_parked();
    // Comparing the whole list shows that the load happened exactly once. The chat the pane began
    // with is not in it, because that one came in through the factory.
    EXPECT_EQ(chat_shown->opened, std::vector<std::string>{"session-2"});
    EXPECT_EQ(wb().tabs.size(), 1u) << "no new tab";
}

// A chat offering a header text shows it without a file icon; a chat whose turn ended unseen
// draws its own mark in the group's colour unless the setting outlines the pane instead.
TEST_F(PaneHeaderTest, AChatShowsItsHeaderTextAndIsToldToMarkAnUnseenFinish) {
    auto chat_shown = register_chat_stand_in(cx.app());
    app_state::SessionState s = app_state::testing::minimal_session();
    s.tabs[0].pane_group.panes[0].second =
        app_state::testing::make_chat(app_state::Harness::Claude, "/tmp/app", "session-1");
    // The marks take the colour of the tab's workspace.
    s.workspaces[0].color = 0xF5A97D;
    auto w = open(s);
    EXPECT_FALSE(w.element_bounds("div#pane-header#1")) << "no text, no header";
    chat_shown->header_text = "Fixing the parser";
    redraw(w);
    EXPECT_TRUE(w.element_bounds("div#pane-header#1"));
    EXPECT_TRUE(has_text(w, "Fixing the parser"));
    // With the text alone in the header, the icon that a document's title carries must be missing.
    EXPECT_FALSE(w.element_bounds("div#pane-title-icon#1"));

    const uint32_t tab = wb().tabs[0].id;
    // Puts the three inputs of the mark in place: the agent's work in the record, the indicator in
    // the settings and pane 1 in the group's unseen set. The notification comes last, so the
    // window is drawn with all of them.
    auto set = [&](bool unseen, bool working, settings::AgentFinishedIndicator indicator) {
        chat_shown->working = working;
        settings::update_settings(
            cx.app(), [&](settings::Config& c) { c.agent_finished_indicator = indicator; });
        cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
            auto& group = *a.workbench().tab(tab)->pane_group;
            if (unseen)
                group.unseen.insert(1);
            else
                group.unseen.erase(1);
            c.notify();
        });
        w.run_until_parked();
    };
    using Indicator = settings::AgentFinishedIndicator;
    // At most one of mark and outline is expected: the setting chooses which of them tells of an
    // unseen finish.
    struct Case {
        const char* name;
        bool unseen, working;
        Indicator indicator;
        bool mark, outline;
    };
    // "Working again" leaves the pane among the unseen, so it shows that work in progress
    // outweighs an unseen finish.
    const Case cases[] = {
        {"finished unseen, marks by dot", true, false, Indicator::Dot, true, false},
        {"finished unseen, outlined", true, false, Indicator::Outline, false, true},
        {"working again", true, true, Indicator::Dot, false, false},
        {"seen", false, false, Indicator::Dot, false, false},
    };
    for (const auto& c : cases) {
        set(c.unseen, c.working, c.indicator);
        // The chat is told in each case, also when there is nothing to mark, and the colour comes
        // along either way. A mark that was on is therefore taken back by an explicit false.
        ASSERT_TRUE(chat_shown->mark) << c.name;
        EXPECT_EQ(chat_shown->mark->first, c.mark) << c.name;
        EXPECT_EQ(chat_shown->mark->second, 0xF5A97Du) << c.name;
        EXPECT_EQ(w.element_bounds("div#pane-activity#1").has_value(), c.outline) << c.name;
    }
}

// While its agent works a pane shows the chosen working effect over its frame; "None" and a
// pane at rest show nothing.
TEST_F(PaneHeaderTest, AWorkingPaneShowsTheChosenWorkingEffect) {
    auto chat_shown = register_chat_stand_in(cx.app());
    app_state::SessionState s = app_state::testing::minimal_session();
    s.tabs[0].pane_group.panes[0].second =
        app_state::testing::make_chat(app_state::Harness::Claude, "/tmp/app", "session-1");
    auto w = open(s);
    using Effect = settings::WorkingEffect;
    struct Case {
        const char* name;
        bool working;
        // No value is the choice "None".
        std::optional<Effect> effect;
        bool shown;
    };
    // The last row keeps an effect chosen, so only the agent being at rest can hide it, just as in
    // the third row only the missing choice can.
    const Case cases[] = {
        {"grid while working", true, Effect::Grid, true},
        {"comet while working", true, Effect::Comet, true},
        {"none chosen", true, std::nullopt, false},
        {"at rest", false, Effect::Comet, false},
    };
    for (const auto& c : cases) {
        chat_shown->working = c.working;
        settings::update_settings(cx.app(),
                                  [&](settings::Config& cf) { cf.working_effect = c.effect; });
        redraw(w);
        // Looks for the name anywhere in the tree, so it answers for either effect without knowing
        // how each is drawn.
        EXPECT_EQ(w.element_tree().find("pane-working") != std::string::npos, c.shown) << c.name;
    }
}

// A tab dragged over a chat that has nothing in it yet would take the whole pane; over a chat
// with a conversation, the half nearer the pointer.
TEST_F(PaneHeaderTest, ATabDraggedOverAFreshChatCoversItWhole) {
    auto chat_shown = register_chat_stand_in(cx.app());
    // The test presses a tab's row, so the tabs are laid out vertically before the window opens.
    settings::update_settings(cx.app(), [](settings::Config& c) { c.vertical_tabs = true; });
    app_state::SessionState s = app_state::testing::minimal_session();
    // A chat that has a session but no messages yet is still fresh.
    s.tabs[0].pane_group.panes[0].second =
        app_state::testing::make_chat(app_state::Harness::Claude, "/tmp/app", "session-1");
    s.tabs.push_back(app_state::testing::tab_in(1, app_state::FilesState{"/tmp/app/beta"}));
    auto w = open(s);
    const uint32_t chat_tab = wb().tabs[0].id;
    const uint32_t files_tab = wb().tabs[1].id;
    // The chat's tab must be on show, because the other tab is dragged over its pane.
    cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
        a.activate_tab(chat_tab);
        c.notify();
    });
    w.run_until_parked();
    // The second pass differs only in what the chat reports, so the change in the indicator's
    // width comes from that alone.
    for (bool fresh : {true, false}) {
        chat_shown->fresh = fresh;
        redraw(w);
        auto source = w.element_bounds("div#tab#" + std::to_string(files_tab));
        auto pane = w.element_bounds("div#pane#1");
        ASSERT_TRUE(source && pane) << w.element_tree();
        w.simulate_mouse_down(centre(*source));
        // A short move with the button held comes first, so that the press has become a drag
        // before the pointer reaches the pane.
        w.simulate_mouse_move({centre(*source).x + 8, centre(*source).y}, gui::MouseButton::Left);
        // Nine tenths across lies well inside the right half. In a pane 600 wide that is 540 from
        // its left edge; a fresh chat is covered over all 600, one with a conversation over 300.
        w.simulate_mouse_move({pane->origin.x + pane->size.width * 0.9f, centre(*pane).y},
                              gui::MouseButton::Left);
        w.run_until_parked();
        auto indicator = w.element_bounds("div#pane-drop-indicator#1");
        ASSERT_TRUE(indicator) << fresh;
        EXPECT_NEAR(indicator->size.width, fresh ? pane->size.width : pane->size.width / 2, 2)
            << fresh;
        // Dropped back onto its own row, the tab stays where it was.
        w.simulate_mouse_move(centre(*source), gui::MouseButton::Left);
        w.simulate_mouse_up(centre(*source));
        w.run_until_parked();
        // The drop changed nothing, so the next pass finds both tabs where it expects them.
        ASSERT_EQ(wb().tabs.size(), 2u);
    }
}

// The window keeps the panes' tree between frames, yet reads what their views report on every
// frame: a change no view told the window about still shows on the next one.
TEST_F(PaneHeaderTest, TheKeptPanesShowWhatTheirViewsReportOnTheNextFrame) {
    auto chat_shown = register_chat_stand_in(cx.app());
    const DocumentFacts unchanged{.has_path = true, .text_loaded = true};
    shown->document = unchanged;
    auto w = open_pane(app_state::DocumentState{"/tmp/app", "/tmp/app/notes.txt", std::nullopt});
    // The diff gets a record of its own, so that its reports and its counts stay apart from the
    // document's.
    auto diff_shown = std::make_shared<Shown>();
    diff_shown->state = app_state::DiffRequest{"/tmp/repo", "src/main.cpp", false};
    diff_shown->diff = DiffFacts{false, false};
    // open_pane tied this kind to the document's record. The new factory has to be registered
    // before the split below creates the diff's view.
    pane_group::register_pane_content(
        cx.app(), app_state::PaneKind::GitDiff,
        {nullptr, [diff_shown](const app_state::PaneItemState&, gui::Window&, gui::App&) {
             return std::make_shared<StandIn>(diff_shown);
         }});
    const uint32_t tab = wb().tabs[0].id;
    cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
        // The splits number the panes: the document is 1, the diff becomes 2 and the chat 3, and
        // the element names below rely on this.
        auto& group = *a.workbench().tab(tab)->pane_group;
        group.split(layout::PaneSide::Right,
                    app_state::DiffRequest{"/tmp/repo", "src/main.cpp", false});
        group.split(
            layout::PaneSide::Right,
            app_state::testing::make_chat(app_state::Harness::Claude, "/tmp/app", "session-1"));
        c.notify();
    });
    w.run_until_parked();
    ASSERT_TRUE(w.element_bounds("div#pane#3"));
    auto builds = [&] { return cx.read(*entity).parts().panes.builds(); };
    // The count is taken once the splits have settled, so another draw with nothing changed must
    // leave it as it is.
    const uint64_t before = builds();
    w.draw();
    EXPECT_EQ(builds(), before) << "nothing changed";
    EXPECT_FALSE(w.element_bounds("div#save-document#1"));

    // From here on the record changes and only draw is called, not redraw. With no notification,
    // the change can show only because the views' facts are read and compared on each frame.
    shown->document->modified = true;
    w.draw();
    EXPECT_TRUE(w.element_bounds("div#save-document#1")) << "typed into";
    // The document is still modified here, so being saved takes precedence in the button's text.
    shown->document->saving = true;
    w.draw();
    EXPECT_TRUE(has_text(w, "Saving…"));
    shown->document = unchanged;
    w.draw();
    EXPECT_FALSE(w.element_bounds("div#save-document#1")) << "saved";
    // Only the path changes, and the facts stay as they were, so the new name has to be noticed
    // through the pane's title or path.
    shown->state = app_state::DocumentState{"/tmp/app", "/tmp/app/todo.txt", std::nullopt};
    w.draw();
    EXPECT_TRUE(has_text(w, "todo.txt")) << "saved under another name";

    click(w, "div#open-diff-file#2");
    EXPECT_EQ(diff_shown->file_requests, 0) << "still loading";
    // The press before this had no effect while the diff was loading. The kept button must now be
    // replaced by one that works, although it is the same button in the same place.
    diff_shown->diff = DiffFacts{true, true};
    w.draw();
    click(w, "div#open-diff-file#2");
    EXPECT_EQ(diff_shown->file_requests, 1) << "loaded";

    EXPECT_FALSE(w.element_bounds("div#pane-header#3"));
    chat_shown->header_text = "Fixing the parser";
    w.draw();
    EXPECT_TRUE(has_text(w, "Fixing the parser"));
    // Going from one text to another matters as well as gaining the first: comparing only whether
    // a text exists would leave the old one on show.
    chat_shown->header_text = "Running the tests";
    w.draw();
    EXPECT_TRUE(has_text(w, "Running the tests"));
    EXPECT_FALSE(has_text(w, "Fixing the parser"));
}

}  // namespace
}  // namespace zephrin::app
