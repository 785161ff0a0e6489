/*
 * Drives a `RequestAnswers` panel through a headless window with real clicks and keystrokes, then
 * checks the drawn element tree and the answers it emits. A test fills an `AgentRequest`, sets
 * `project` if paths matter, and calls `open`, which builds the panel, subscribes to its answers
 * and lets pending work finish. After that, `click` and the window's input calls change the panel,
 * `shows_text` and `selected` read it back, and emitted answers collect in `sent`. The helpers
 * dereference `window` and `answers`, so `open` has to come first.
 */
#include "chat/panels/request_panel.h"

#include <gtest/gtest.h>
#include <limits.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/testing/env.h"
#include "components/input/actions.h"
#include "components/input/input_state.h"
#include "components/test_support/widget_test.h"
#include "gui/element/view.h"

namespace zephrin::chat::panels {
namespace {

// Label and value of an option are built from the same string, so a test can compare what it
// clicked with what was sent. A title, label or value that must differ has to be changed on the
// returned question.
agent::Question question(std::string key, std::string title, std::vector<std::string> options,
                         bool multiple = false) {
    agent::Question q;
    q.key = std::move(key);
    q.title = std::move(title);
    for (auto& o : options)
        q.options.push_back({o, nlohmann::json(o), {}});
    q.multiple = multiple;
    // Reads `q.options`, not the moved-in arguments, so it has to follow the loop above.
    q.placeholder = q.options.empty() ? "Type an answer" : "Type another answer";
    return q;
}

struct RequestPanelTest : ::testing::Test {
    // Members are destroyed in reverse order: `cx` goes last, after the window and the entity
    // handle, and `sub` goes before `sent`, which its callback writes to.
    gui::TestAppContext cx;
    std::optional<gui::TestWindow> window;
    std::optional<gui::Entity<RequestAnswers>> answers;
    std::vector<RequestAnswers::Answer> sent;
    std::optional<gui::Subscription> sub;
    // Read when the panel is constructed, so a test sets it before `open`; left empty, the panel
    // gets no project folder.
    std::optional<std::filesystem::path> project;

    void open(agent::AgentRequest request, std::size_t pending = 1) {
        components::testing::install_widget_environment(cx.app());
        input::input_key_bindings(cx.app());
        window = gui::TestWindow::open(
            cx,
            [this, request](gui::Window& w, gui::App& app) -> gui::AnyElement {
                // The builder can run again on a redraw. The guard keeps one entity, so chosen
                // options and typed text survive and an answer isn't recorded twice by a second
                // subscription. `request` is captured by copy because the builder can outlive this
                // call.
                if (!answers) {
                    answers = app.new_entity<RequestAnswers>([&](gui::Context<RequestAnswers>& c) {
                        return RequestAnswers(request, project, w, c);
                    });
                    sub = app.subscribe<RequestAnswers::Answer>(
                        *answers, [this](const auto&, const RequestAnswers::Answer& a, gui::App&) {
                            sent.push_back(a);
                        });
                }
                return gui::div()
                    .size_full()
                    .flex_col()
                    .justify_end()
                    .p(gui::px(12))
                    .child(gui::view(*answers));
            },
            {640, 600});
        window->run_until_parked();
        // The builder must have filled `answers` by now, as an empty optional can't be
        // dereferenced. The second run below lets the new count reach the drawn tree.
        cx.update(*answers, [&](RequestAnswers& a, gui::Context<RequestAnswers>& acx) {
            a.set_pending(pending, acx);
        });
        window->run_until_parked();
    }
    std::string tree() { return window->element_tree(); }
    // Matches a whole text, since both quotes are part of the needle: "Details" does not match a
    // text reading "Details of it". Tests that look for a fragment search `tree()` directly.
    bool shows_text(std::string_view text) {
        return tree().find("text \"" + std::string(text) + "\"") != std::string::npos;
    }
    // Clicks the element's centre: an origin of 10 and a width of 40 give x = 30. A missing
    // element fails the assertion and leaves this helper, but the calling test runs on.
    void click(std::string_view name) {
        auto b = window->element_bounds(name);
        ASSERT_TRUE(b) << name << "\n" << tree();
        window->simulate_click({b->origin.x + b->size.width / 2, b->origin.y + b->size.height / 2});
        window->run_until_parked();
    }
    // Goes through `states`, the same view that validation and the answer use. `at` throws for a
    // question index out of range.
    std::vector<std::string> selected(std::size_t q) {
        return cx.read(*answers).states(cx.app()).at(q).selected;
    }
};

// A command request names itself and its command without a label line; Allow answers at once.
TEST_F(RequestPanelTest, CommandApproval) {
    agent::AgentRequest r;
    r.id = "7";
    r.kind.tag = agent::RequestKind::Tag::RunCommand;
    r.tool_kind = agent::ToolKind::Run;
    r.details = {{"Command", "echo ```hi```", true}, {"Details", "Prints a greeting", false}};
    open(r);
    EXPECT_TRUE(shows_text("Run this command?")) << tree();
    EXPECT_NE(tree().find("svg icons/terminal-box-fill.svg"), std::string::npos);
    EXPECT_FALSE(shows_text("Command")) << "the command shows no label line";
    EXPECT_TRUE(shows_text("Details"));
    EXPECT_TRUE(shows_text("Allow"));
    click("div#chat-allow");
    // ASSERT rather than EXPECT, because `sent[0]` below would read past the end of an empty
    // vector.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].request_id, "7");
    EXPECT_TRUE(sent[0].allow);
}

// What the user approves reads as what runs: the agent's command, the path of a change and its
// new text show their bidirectional controls as escapes, and the path its line breaks too.
TEST_F(RequestPanelTest, DetailsShowTheirControlsAsEscapes) {
    agent::AgentRequest r;
    r.id = "8";
    r.kind.tag = agent::RequestKind::Tag::RunCommand;
    r.tool_kind = agent::ToolKind::Run;
    r.details = {{"Command", "echo safe\u202E ;rm -rf ~ #", true},
                 {"src/\u202Elog.js\nx", "let a = 1; // \u2066b\u2069", true},
                 {"Details", "plain \u202Bnote", false}};
    open(r);
    const std::string drawn = tree();
    EXPECT_EQ(drawn.find("\u202E"), std::string::npos) << drawn;
    EXPECT_EQ(drawn.find("\u2066"), std::string::npos) << drawn;
    EXPECT_EQ(drawn.find("\u202B"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("echo safe\\u{202E} ;rm -rf ~ #"), std::string::npos) << drawn;
    EXPECT_TRUE(shows_text("src/\\u{202E}log.js\\nx")) << drawn;
    EXPECT_NE(drawn.find("\\u{2066}b\\u{2069}"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("plain \\u{202B}note"), std::string::npos) << drawn;
}

// A changed file's path that a link takes out of the chat's folder says where it leads (its name
// escaped); one that stays inside, through a link or not, and a command say nothing more.
TEST_F(RequestPanelTest, APathThatLeadsOutOfTheProjectSaysWhere) {
    namespace fs = std::filesystem;
    zephrin::testing::TempDir base{"request-paths"};
    // Expected targets are built from the canonical path, since the temporary folder may itself
    // lie behind a link and the panel reports resolved paths.
    const fs::path root = fs::canonical(base.path());
    const fs::path work = root / "project";
    const fs::path away = root / "elsewhere";
    fs::create_directories(work / "src");
    fs::create_directories(away / "we\u202Eird");
    fs::create_symlink(away, work / "linkout");
    // The link's target is never created, so the check has to follow a link to a file that does
    // not exist yet.
    fs::create_symlink(away / "new.txt", work / "dangling");
    fs::create_symlink(work / "src", work / "inlink");
    fs::create_symlink(away / "we\u202Eird", work / "odd");
    fs::create_symlink(work, root / "via");
    struct Case {
        std::string label;
        std::optional<std::string> leads;
        bool is_path = true;
    };
    const std::string said = "Leads outside the project folder: ";
    // Links are followed before `..` is applied. `src/../../elsewhere/x.txt` climbs from `src` to
    // the project, then to `root`, and ends in `elsewhere`. In `linkout/./sub/../v.txt` the
    // missing `sub` cancels out, leaving `v.txt` in `elsewhere`. The last name is longer than the
    // system's path limit and must yield no line instead of an error.
    const std::vector<Case> cases = {
        {(work / "linkout" / "victim.txt").string(), said + (away / "victim.txt").string()},
        {"linkout/victim.txt", said + (away / "victim.txt").string()},
        {"linkout/./sub/../v.txt", said + (away / "v.txt").string()},
        {(work / "dangling").string(), said + (away / "new.txt").string()},
        {"src/../../elsewhere/x.txt", said + (away / "x.txt").string()},
        {"odd/f.txt", said + (away / "we\\u{202E}ird" / "f.txt").string()},
        {(work / "src" / "a.txt").string(), std::nullopt},
        {"inlink/b.txt", std::nullopt},
        {"new/c.txt", std::nullopt},
        {(root / "via" / "src" / "a.txt").string(), std::nullopt},
        {"Command", std::nullopt, false},
        {"linkout/" + std::string(PATH_MAX, 'a'), std::nullopt},
    };
    agent::AgentRequest r;
    r.id = "p";
    r.kind.tag = agent::RequestKind::Tag::FileChanges;
    r.tool_kind = agent::ToolKind::Edit;
    for (const Case& c : cases)
        r.details.push_back({c.label, "new text", true, c.is_path});
    r.details.back().text = "cat linkout/victim.txt";
    // The project folder is given through a link as well, so paths spelled through `work` and
    // through `via` must both count as inside.
    project = root / "via";
    open(r);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        // The element name joins the request id and the detail's index, so the third case is
        // looked up as `div#approval-field-outside-p-2`.
        const std::string name = "div#approval-field-outside-p-" + std::to_string(i);
        ASSERT_EQ(window->element_bounds(name).has_value(), cases[i].leads.has_value()) << tree();
        if (cases[i].leads) {
            EXPECT_TRUE(shows_text(*cases[i].leads)) << tree();
        }
    }
}

// A single-choice question keeps exactly the option clicked last; a multiple-choice one toggles.
TEST_F(RequestPanelTest, OptionClicks) {
    agent::AgentRequest r;
    r.id = "q";
    r.kind = {agent::RequestKind::Tag::Titled, "Pick"};
    // Option ids are numbered across questions as question times 100 plus option: "B" is 1, "X" is
    // 100 and "Y" is 101.
    r.questions = {question("one", "Which one?", {"A", "B"}),
                   question("many", "Which ones?", {"X", "Y"}, true)};
    open(r);
    click("div#answer-option#0");
    click("div#answer-option#1");
    EXPECT_EQ(selected(0), std::vector<std::string>{"B"});
    click("div#answer-option#1");
    EXPECT_EQ(selected(0), std::vector<std::string>{"B"}) << "clicking the chosen option keeps it";
    // X is switched on, Y is added, then the second click on X removes it, leaving Y.
    click("div#answer-option#100");
    click("div#answer-option#101");
    click("div#answer-option#100");
    EXPECT_EQ(selected(1), std::vector<std::string>{"Y"});
    // Submit carries the same element id as Allow in an approval panel.
    click("div#chat-allow");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].answers.at("one"), std::vector<std::string>{"B"});
    EXPECT_EQ(sent[0].answers.at("many"), std::vector<std::string>{"Y"});
}

// Question titles and option labels come from the agent: control and direction-override
// characters are not shown, while the answer sent is the option as the agent gave it.
TEST_F(RequestPanelTest, QuestionTitlesAndOptionsLoseControlCharacters) {
    agent::AgentRequest r;
    r.id = "t";
    r.kind = {agent::RequestKind::Tag::Titled, "Pick"};
    // In titles and labels the characters are dropped, not escaped as in descriptions, so this
    // title must read "Deletetxt.exe?".
    r.questions = {question("file", "Delete\u202Etxt.exe\x1b?", {"keep\u2066 it"})};
    // Descriptions are prose: their bidirectional controls show as escapes.
    r.questions[0].description = "Removes \u202Eexe.txt";
    r.questions[0].options[0].description = "Leaves \u2067it";
    open(r);
    EXPECT_TRUE(shows_text("Deletetxt.exe?")) << tree();
    EXPECT_TRUE(shows_text("keep it")) << tree();
    EXPECT_TRUE(shows_text("Removes \\u{202E}exe.txt")) << tree();
    EXPECT_TRUE(shows_text("Leaves \\u{2067}it")) << tree();
    EXPECT_EQ(tree().find("\u202E"), std::string::npos) << tree();
    click("div#answer-option#0");
    click("div#chat-allow");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].answers.at("file"), std::vector<std::string>{"keep\u2066 it"});
}

// A required question without an answer keeps Submit from answering and shows no error line;
// Deny answers anyway. Typing a free answer clears the chosen option, and Enter sends the answer
// trimmed.
TEST_F(RequestPanelTest, FreeAnswerAndValidation) {
    agent::AgentRequest r;
    r.id = "f";
    r.kind = {agent::RequestKind::Tag::Titled, "Which one?"};
    auto q = question("pick", "Which one?", {"A"});
    q.custom = true;
    r.questions = {q};
    open(r, 2);
    // First and last match are at the same position when the quoted title occurs no more than
    // once.
    EXPECT_EQ(tree().find("\"Which one?\""), tree().rfind("\"Which one?\""))
        << "a message equal to the question's title is not repeated";
    EXPECT_FALSE(shows_text("Choose or enter an answer"));
    click("div#chat-allow");
    EXPECT_TRUE(sent.empty()) << "Submit is disabled while the answer is missing";

    click("div#answer-option#0");
    // The click focuses the free answer, so the simulated typing goes there.
    click("div#answer-other#0");
    window->simulate_input("  mine  ");
    window->run_until_parked();
    EXPECT_TRUE(selected(0).empty()) << "typing replaces the chosen option";
    // Enter reaches the panel through the key bindings that `open` installs.
    window->simulate_keystroke("enter");
    window->run_until_parked();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].answers.at("pick"), std::vector<std::string>{"mine"});

    // The panel still answers after it has answered once; it goes away when its owner drops it,
    // which nothing does here.
    click("div#chat-deny");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(sent[1].allow);
}

// A boolean answer is checked as typed: "True" is refused with its error line.
TEST_F(RequestPanelTest, BooleanAnswerError) {
    agent::AgentRequest r;
    r.id = "b";
    r.kind = {agent::RequestKind::Tag::Titled, "Confirm"};
    // With no options the free answer is the sole way to reply, and its field is present without
    // `custom` being set here.
    auto q = question("ok", "Proceed?", {});
    q.kind = agent::AnswerKind::Boolean;
    q.placeholder = "true or false";
    r.questions = {q};
    open(r);
    click("div#answer-other#0");
    window->simulate_input("True");
    window->run_until_parked();
    EXPECT_TRUE(shows_text("Enter true or false")) << tree();
    EXPECT_TRUE(shows_text("Confirm")) << "a message unlike every question shows above them";
}

// The paging indicator: a dot per waiting request below six, then "1 of N".
TEST_F(RequestPanelTest, PagingDots) {
    agent::AgentRequest r;
    r.id = "d";
    r.kind.tag = agent::RequestKind::Tag::Other;
    // Six is the first count shown as text; five would still be drawn as dots.
    open(r, 6);
    EXPECT_TRUE(shows_text("1 of 6")) << tree();
    EXPECT_TRUE(shows_text("Allow this request?"));
}

}  // namespace
}  // namespace zephrin::chat::panels
