/*
 * Checks the mapping from adapter errors to statuses, and from statuses and plain errors to
 * messages and remedies. Most tests walk a table of cases, build an error and compare what
 * diagnose_harness_failure returns for it. Commands come from a fake launcher with fixed answers,
 * whose search path is a temporary directory, so neither an installed adapter nor the machine's
 * own tools affect the results. Errors are often wrapped in a context first, as this proves the
 * status is still found beneath it.
 */
#include "agent/pool/diagnosis.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "agent/rpc/adapter_error.h"
#include "base/testing/env.h"

namespace zephrin::agent {
namespace {

using nlohmann::json;

// Answers without touching stores or running anything. Its launch command has one argument and one
// variable, so tests can see what the diagnosis appended to them.
class FakeLauncher : public HarnessLauncher {
public:
    // Returned as the search path on each call, so a test can change what is found between two
    // diagnoses.
    std::vector<std::filesystem::path> dirs;
    std::optional<std::string> adapter_package_spec(Harness) const override { return std::nullopt; }
    std::vector<std::filesystem::path> agent_search_path() const override { return dirs; }
    Result<LaunchCommand> harness_launch_command(Harness) const override {
        return LaunchCommand{"/usr/bin/node", {"adapter.js"}, {{"A", "1"}}};
    }
    // Hands the arguments back unchanged, which lets a test read which login was asked for. The
    // label is left empty, so a label seen in a remedy must have been set by the diagnosis.
    Result<TerminalCommand> orvik_login_command(std::vector<std::string> args) const override {
        return TerminalCommand{"/home/u/.orvik/bin/orvik", std::move(args), {}, ""};
    }
};

// GoogleTest builds a new fixture for each test, so a file placed in the directory by one test is
// not there for another.
class HarnessStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        launcher = std::make_shared<FakeLauncher>();
        // The temporary directory is the only entry, so the joined PATH equals its path and
        // executables are found there or not at all.
        launcher->dirs = {dir.path()};
    }
    zephrin::testing::TempDir dir{"harness-status"};
    std::shared_ptr<FakeLauncher> launcher;
};

// Covers map_adapter_error alone, by the text of the error it returns. The same message can map
// differently by the shape of its data: under code -32603 the bare string "boom" reads as a
// stopped adapter, while an object with "boom" as its details is appended to the message. Values
// of an unexpected type, such as numeric details or an array, must fall back to the plain message.
TEST_F(HarnessStatusTest, AdapterErrorsMapToStatusesOrMessages) {
    struct Case {
        std::int64_t code;
        const char* message;
        const char* data;  // JSON, or null
        // The full text of the mapped error. Where a line break appears, the status comes first
        // and the detail follows; the detail is the `details` entry if there is one, else the
        // message, as "no pi" and "spawn" show.
        const char* expected;
    } cases[] = {
        {-32000, "Auth", R"({"x":1})", "Authentication required"},
        {-1, "failed", R"({"details":"DNS ERROR: lookup"})", "Unable to connect"},
        {-1, "failed", R"({"details":"bad model"})", "failed: bad model"},
        {-1, "spawn", R"({"piAcp":{"processError":"spawn"},"code":"ENOENT","details":"no pi"})",
         "Pi is not installed\nno pi"},
        {-1, "spawn", R"({"piAcp":{"processError":"spawn"},"code":"EACCES"})",
         "Pi couldn’t start: permission denied\nspawn"},
        {-1, "spawn", R"({"piAcp":{"processError":"spawn"},"code":"EPERM","details":"no"})",
         "Pi couldn’t start\nno"},
        {-1, "spawn", R"({"piAcp":{"processError":"spawn"},"code":2})", "Pi couldn’t start\nspawn"},
        {-1, "exit", R"({"piAcp":{"processError":"exit"}})", "Pi stopped unexpectedly\nexit"},
        {-1, "odd", R"({"piAcp":{"processError":"other"}})", "odd"},
        {-1, "failed", R"({"piAcp":{"processError":1},"details":"no such model"})",
         "failed: no such model"},
        {-1, "failed", R"({"piAcp":"spawn","details":"bad model"})", "failed: bad model"},
        {-1, "failed", R"({"details":7})", "failed"},
        {-1, "failed", R"({"details":"Stream disconnected before completion"})",
         "Unable to connect"},
        {-1, "failed", R"(["details"])", "failed"},
        {-32603, "Internal error", R"("boom")", "Adapter stopped: boom"},
        {-32603, "Internal error", R"({"details":"boom"})", "Internal error: boom"},
        {-32602, "Invalid params", R"("boom")", "Invalid params"},
        {-32601, "Method not found", nullptr, "Method not found"},
    };
    for (const Case& c : cases) {
        // A null `data` becomes an absent value and not a JSON null, since an error without data
        // is a case of its own.
        RpcError e{c.code, c.message,
                   c.data ? std::optional<json>(json::parse(c.data)) : std::nullopt};
        EXPECT_EQ(map_adapter_error(e).to_string(), c.expected) << c.data;
    }
}

// An adapter that does not know what it was asked about (a saved session an updated adapter no
// longer has) says so with its own code; only that error is marked, so a chat goes on in a new
// session for it and for nothing else.
TEST_F(HarnessStatusTest, OnlyAnErrorAboutSomethingUnknownIsMarkedUnknown) {
    // The message is the same in all cases, so only the code can make the difference. Data must
    // not matter either: the not-found code is marked both with details and without.
    struct Case {
        std::int64_t code;
        const char* data;  // JSON, or null
        bool unknown;
    } cases[] = {
        {kRpcResourceNotFound, nullptr, true},
        {kRpcResourceNotFound, R"({"details":"session s1"})", true},
        {kRpcInternalError, nullptr, false},
        {kRpcInvalidParams, R"({"details":"bad"})", false},
        {-1, nullptr, false},
    };
    for (const Case& c : cases) {
        RpcError e{c.code, "Resource not found",
                   c.data ? std::optional<json>(json::parse(c.data)) : std::nullopt};
        Error mapped = map_adapter_error(e);
        // find_payload gives a pointer, so being marked simply means that it is not null.
        EXPECT_EQ(mapped.find_payload<UnknownToAdapter>() != nullptr, c.unknown)
            << c.code << " " << (c.data ? c.data : "");
    }
}

TEST_F(HarnessStatusTest, SignInOffersTheHarnessLoginCommand) {
    // Code -32000 is the adapter's request for authentication; the message "x" shows that the
    // wording does not come from the adapter.
    auto d = diagnose_harness_failure(map_adapter_error({-32000, "x", std::nullopt}),
                                      Harness::Claude, launcher.get());
    EXPECT_EQ(d.message, "Sign in to Claude Code to continue");
    ASSERT_TRUE(d.remedy);
    auto& cmd = std::get<TerminalCommand>(*d.remedy);
    EXPECT_EQ(cmd.label, "Sign in");
    // The launcher's own "adapter.js" has to stay in front, because the login arguments are meant
    // for that script and not for node.
    EXPECT_EQ(cmd.args, (std::vector<std::string>{"adapter.js", "--cli", "auth", "login"}));
    // PATH is appended after the launcher's variables, so it is the last entry, and it holds the
    // search path of the fake launcher.
    EXPECT_EQ(cmd.env.back(), (std::pair<std::string, std::string>{"PATH", dir.path().string()}));
}

// Checks the sentence for offline, install and stopped statuses. The stopped cases cover trailing
// blank lines, an exit line without a reason, extra spaces after the colon, Windows line endings
// and the cut at 160 characters.
TEST_F(HarnessStatusTest, StatusesBecomeMessages) {
    // Forty characters over the limit, so the expected text is 160 of them and an ellipsis, which
    // is one character though it takes several bytes.
    std::string long_line(200, 'y');
    struct Case {
        HarnessStatus status;
        Harness harness;
        std::string expected;
    } cases[] = {
        {HarnessStatus::offline(), Harness::Pi,
         "Couldn’t reach Pi. Check your internet connection."},
        {HarnessStatus::install("npm ERR! ETIMEDOUT"), Harness::Codex,
         "Couldn’t download Codex. Check your internet connection."},
        {HarnessStatus::install("EPERM"), Harness::Codex, "Couldn’t set up Codex: EPERM"},
        {HarnessStatus::stopped("log\nProcess exited with exit status 1: bad key\n\n"), Harness::Pi,
         "Pi stopped: bad key"},
        {HarnessStatus::stopped("Process exited with exit status 1"), Harness::Codex,
         "Codex stopped unexpectedly"},
        {HarnessStatus::stopped("Process exited with signal 9:   out of memory"), Harness::Claude,
         "Claude Code stopped: out of memory"},
        {HarnessStatus::stopped("first\r\n  second  \r\n"), Harness::Codex,
         "Codex stopped: second"},
        {HarnessStatus::stopped(long_line), Harness::Codex,
         "Codex stopped: " + std::string(160, 'y') + "…"},
    };
    for (const Case& c : cases) {
        // The context is put around the status on purpose: the expected sentences do not contain
        // "Cannot start chat", so the diagnosis must find the status inside and leave the wrapping
        // out.
        Error wrapped = c.status.to_error().context("Cannot start chat");
        EXPECT_EQ(diagnose_harness_failure(wrapped, c.harness, launcher.get()).message, c.expected)
            << harness_status_debug(c.status);
    }
    // The debug form is what a failing case above prints, and it quotes the message of a status
    // that has one.
    EXPECT_EQ(harness_status_debug(HarnessStatus::install("x")), "Install(\"x\")");
    EXPECT_EQ(harness_status_debug(HarnessStatus::offline()), "Offline");
}

// Node ends the report of every uncaught error with its own version, which names nothing; the
// stop is reported with the error line above that footer and the stack printed with the error.
TEST_F(HarnessStatusTest, ANodeCrashIsReportedByItsErrorLineNotNodesFooter) {
    // Each output takes another path through the upward search: plain frames, nested properties, a
    // require list, properties opened on the error line, a message of several lines, and a thrown
    // string. In the several-line case the message's second line begins with "at " but is not
    // indented, so it is kept as the error. The last case has no footer, so its indented line is
    // reported without any search.
    struct Case {
        // What the process printed, without the exit line; the loop below adds that.
        std::string output;
        std::string expected;
    } cases[] = {
        {"file:///a/dist/index.js:3\n"
         "import { createZstdDecompress } from 'node:zlib';\n"
         "         ^^^^^^^^^^^^^^^^^^^^\n"
         "SyntaxError: The requested module 'node:zlib' does not provide an export named "
         "'createZstdDecompress'\n"
         "    at ModuleJob._instantiate (node:internal/modules/esm/module_job:213:21)\n"
         "    at async ModuleJob.run (node:internal/modules/esm/module_job:320:5)\n"
         "\n"
         "Node.js v20.20.2\n",
         "Codex stopped: SyntaxError: The requested module 'node:zlib' does not provide an export "
         "named 'createZstdDecompress'"},
        // An error with properties of its own prints them after its last frame.
        {"/a/b.cjs:1\nthrow e;\n^\n\nError: config broken\n"
         "    at Object.<anonymous> (/a/b.cjs:1:11)\n"
         "    at node:internal/main/run_main_module:28:49 {\n"
         "  code: 'EBAD',\n"
         "  extra: {},\n"
         "  cause: {\n"
         "    inner: 1\n"
         "  }\n"
         "}\n\nNode.js v20.20.2\n",
         "Codex stopped: Error: config broken"},
        {"Error: Cannot find module 'zod'\nRequire stack:\n- /a/dist/index.js\n"
         "    at Module._resolveFilename (node:internal/modules/cjs/loader:1207:15) {\n"
         "  code: 'MODULE_NOT_FOUND'\n}\n\nNode.js v18.19.0\n",
         "Codex stopped: Error: Cannot find module 'zod'"},
        // Without frames the properties open on the error line itself.
        {"[Error: boom] {\n  code: 'X',\n  detail: 'a long explanation'\n}\n\nNode.js v20.20.2\n",
         "Codex stopped: [Error: boom]"},
        // A message of several lines ends on its own last line, whatever it begins with.
        {"Error: Cannot start:\nat least one API key is needed\n"
         "    at Object.<anonymous> (/a/f.cjs:1:7)\n\nNode.js v20.20.2\n",
         "Codex stopped: at least one API key is needed"},
        // A thrown value without a stack comes with a hint instead.
        {"/a/c.cjs:1\nthrow 'plain';\n^\nplain\n"
         "(Use `node --trace-uncaught ...` to show where the exception was thrown)\n\n"
         "Node.js v20.20.2\n",
         "Codex stopped: plain"},
        // Nothing above the footer: the footer is all there is to say.
        {"\nNode.js v20.20.2\n", "Codex stopped: Node.js v20.20.2"},
        // An adapter's own last words are kept as they are, an indented line among them.
        {"Loading\n    at least one key is missing\n",
         "Codex stopped: at least one key is missing"},
    };
    for (const Case& c : cases) {
        // The connection ends the text with the exit and the last line, as it does for a stop.
        std::string last = c.output.substr(0, c.output.find_last_not_of('\n') + 1);
        // Keeps what follows the last newline. If there were none, rfind would give npos, and
        // adding 1 wraps to 0, which keeps the whole string.
        last = last.substr(last.rfind('\n') + 1);
        std::string text = c.output + "Process exited with exit status 1: " + last + "\n";
        // The text travels inside a wrapped status, the way a lost connection would deliver it, so
        // the lookup of the status is exercised along with the choice of line.
        Error lost = HarnessStatus::stopped(text).to_error().context("Connection lost");
        EXPECT_EQ(diagnose_harness_failure(lost, Harness::Codex, launcher.get()).message,
                  c.expected)
            << text;
    }
}

// An adapter whose process ended is diagnosed with how it ended and the last lines of its error
// output, at most five, so the chat can say more than its last line.
TEST_F(HarnessStatusTest, AStoppedAdapterTellsHowItEndedAndItsLastErrorLines) {
    // The first case shows that blank lines are dropped and the rest trimmed. The second has six
    // lines of output, of which "a" falls away. An unknown status, or text without an exit line,
    // must leave both fields empty, while an exit line on its own still gives the exit.
    struct Case {
        std::string text;
        std::optional<std::string> exit;
        std::vector<std::string> lines;
    } cases[] = {
        {"one\n\n two \nProcess exited with exit status 3: two\n", "exit status 3", {"one", "two"}},
        {"a\nb\nc\nd\ne\nf\nProcess exited with signal 9: f",
         "signal 9",
         {"b", "c", "d", "e", "f"}},
        {"Process exited with exit status 1", "exit status 1", {}},
        {"Process exited with unknown status", std::nullopt, {}},
        {"panic: no exit line", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        Error lost = HarnessStatus::stopped(c.text).to_error().context("Connection lost");
        HarnessDiagnosis d = diagnose_harness_failure(lost, Harness::Claude, launcher.get());
        // The expected exit has no trailing reason: "signal 9: f" has to come out as "signal 9".
        EXPECT_EQ(d.exit, c.exit) << c.text;
        EXPECT_EQ(d.error_lines, c.lines) << c.text;
    }
    // A status other than a stop must not carry an exit. The null launcher also shows that this
    // message needs none.
    EXPECT_FALSE(
        diagnose_harness_failure(HarnessStatus::offline().to_error(), Harness::Pi, nullptr).exit);
}

// Runs the same diagnosis twice, and only the contents of the search directory change in between.
// First it is empty and the remedy is the link; then it holds an executable named brew and the
// remedy becomes a command.
TEST_F(HarnessStatusTest, NodeMissingPrefersBrewWhenFound) {
    auto none = diagnose_harness_failure(status_error(HarnessStatus::node_missing()),
                                         Harness::Codex, launcher.get());
    EXPECT_EQ(none.message, "Codex needs Node.js");
    ASSERT_TRUE(none.remedy);
    EXPECT_EQ(std::get<LinkRemedy>(*none.remedy).label, "Install Node.js");
    // The temporary stream is closed at the end of this statement, so the script is written before
    // chmod makes it executable.
    std::ofstream(dir / "brew") << "#!/bin/sh\n";
    ::chmod((dir / "brew").c_str(), 0755);
    auto brew = diagnose_harness_failure(status_error(HarnessStatus::node_missing()),
                                         Harness::Codex, launcher.get());
    // std::get throws if the remedy is still a link, so this line also checks which kind was
    // chosen.
    auto& cmd = std::get<TerminalCommand>(*brew.remedy);
    // The program is the full path that was found, so the command does not depend on the PATH of
    // the terminal it runs in.
    EXPECT_EQ(cmd.program, (dir / "brew").string());
    EXPECT_EQ(cmd.args, (std::vector<std::string>{"install", "node"}));
}

// One case for each way to a remedy: an instruction matched word for word without any mention of
// failed authentication, a failure that names the codex subscription, a failure about an API key,
// which leads to setup and not to a login, and a missing model, which gets the link. "disk full"
// matches nothing and must come through unchanged.
TEST_F(HarnessStatusTest, OrvikErrorsChooseTheirRemedy) {
    struct Case {
        const char* text;
        // For a command remedy, the arguments the fake launcher was given, which the diagnosis
        // chose from the text.
        std::vector<std::string> args;  // empty: link or none
        const char* label;              // empty: no remedy
        const char* prefix;
    } cases[] = {
        {"Run orvik login grok first",
         {"login", "grok"},
         "Sign in",
         "Sign in to orvik to continue\n"},
        {"Authentication failed: codex subscription expired",
         {"login", "codex"},
         "Sign in",
         "Sign in to orvik to continue\n"},
        {"authentication failed: bad API key",
         {"setup"},
         "Set up orvik",
         "Set up orvik to continue\n"},
        {"No Model Is Selected", {}, "Set up orvik", "Set up orvik to continue\n"},
        {"disk full", {}, "", ""},
    };
    for (const Case& c : cases) {
        auto d = diagnose_harness_failure(Error(c.text), Harness::Orvik, launcher.get());
        // The original text follows the heading with its capitals intact, although most phrases
        // are matched in lower case: "No Model Is Selected" is recognised and still shown as
        // written.
        EXPECT_EQ(d.message, std::string(c.prefix) + c.text);
        if (std::string(c.label).empty()) {
            EXPECT_FALSE(d.remedy) << c.text;
            continue;
        }
        ASSERT_TRUE(d.remedy) << c.text;
        // Both setup remedies carry the same label, so the kind of remedy has to be told apart by
        // whether arguments are expected.
        if (c.args.empty()) {
            EXPECT_EQ(std::get<LinkRemedy>(*d.remedy).label, c.label);
        } else {
            EXPECT_EQ(std::get<TerminalCommand>(*d.remedy).args, c.args);
            EXPECT_EQ(std::get<TerminalCommand>(*d.remedy).label, c.label);
        }
    }
}

// An error that holds no status and does not come from Orvik is shown with its contexts, outermost
// first, and without a remedy, even though a launcher is at hand.
TEST_F(HarnessStatusTest, OtherHarnessesShowTheWholeChain) {
    auto d = diagnose_harness_failure(Error("boom").context("Cannot open session"), Harness::Codex,
                                      launcher.get());
    EXPECT_EQ(d.message, "Cannot open session: boom");
    EXPECT_FALSE(d.remedy);
}

}  // namespace
}  // namespace zephrin::agent
