/*
 * Turns an error from a harness into a message, an optional remedy and, for a stopped process, how
 * it ended. diagnose_harness_failure looks for a HarnessStatus first and words each kind itself;
 * without one, Orvik errors are matched by their text in diagnose_orvik and other harnesses show
 * the whole error chain. A stop's text is read twice: reported_line picks the one line for the
 * message, and read_process_end fills in the exit and the last error lines. Commands come from the
 * launcher, and when it is null or cannot build one, the message goes out without that command.
 * Nothing is kept between calls.
 */
#include "agent/pool/diagnosis.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "agent/rpc/adapter_error.h"
#include "agent/rpc/texts.h"
#include "base/lowercase.h"

namespace zephrin::agent {

namespace {

bool contains(std::string_view hay, std::string_view needle) {
    return hay.find(needle) != std::string_view::npos;
}

// Text of nothing but whitespace ends with b equal to e and gives an empty string. The casts
// matter because isspace is undefined for negative char values, which UTF-8 bytes can be.
std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return std::string(s.substr(b, e - b));
}

// Counts characters, not bytes, so a cut never splits a UTF-8 sequence.
std::string cut_chars(const std::string& s, size_t max_chars) {
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx, so only the first byte of a character
        // passes this test.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            // The cut waits for the start of one character too many, so with a limit of 160 a text
            // of 160 characters comes back whole and one of 161 becomes 160 plus the ellipsis.
            if (chars == max_chars)
                return s.substr(0, i) + "…";
            ++chars;
        }
    }
    return s;
}

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view s, std::string_view suffix) {
    // The size test has to come first: with a longer suffix the unsigned subtraction would wrap
    // and substr would throw.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Node's last line after an uncaught error: "Node.js v20.20.2".
bool is_node_footer(std::string_view line) {
    static constexpr std::string_view kFooter = "Node.js v";
    return starts_with(line, kFooter) && line.size() > kFooter.size() &&
           std::isdigit(static_cast<unsigned char>(line[kFooter.size()]));
}

// What Node prints of an uncaught error above its footer, from the bottom: the error's own
// properties in braces (opened at the end of its last frame), the stack frames ("    at …"), for a
// missing module the modules that required it, or for a thrown value without a stack a hint; the
// error line is the first line above them. None when there is nothing but those.
std::optional<std::string> node_error_line(const std::vector<std::string>& lines, size_t end) {
    // Index of the line next() returned last, counting down from `end`, which is itself excluded.
    // is_frame reads it too, so it may only be asked about the line just fetched.
    size_t i = end;
    auto next = [&]() -> std::optional<std::string> {
        while (i > 0) {
            std::string t = trim(lines[--i]);
            if (!t.empty())
                return t;
        }
        return std::nullopt;
    };
    auto is_frame = [&](const std::string& t) {
        // The trimmed text has lost its indentation, so the raw line is checked for it. That keeps
        // an unindented message line such as "at least one API key is needed" from passing as a
        // stack frame. lines[i] cannot be empty here, since its trimmed form was not.
        return starts_with(t, "at ") && std::isspace(static_cast<unsigned char>(lines[i][0]));
    };
    while (auto t = next()) {
        if (is_node_footer(*t) || is_frame(*t) || starts_with(*t, "(Use `node --trace-uncaught"))
            continue;
        if (*t == "}") {
            // Nested objects open and close inside the properties.
            int depth = 1;
            // Walking upwards, a closing brace goes one level deeper and an opening one comes
            // back. For an error with a nested `cause: {` … `}`, depth runs 1, 2 at the inner
            // brace, 1 at `cause: {`, and 0 at the line that opened the properties.
            while (depth > 0) {
                auto inner = next();
                if (!inner)
                    return std::nullopt;
                // An empty object opens and closes on one line. Without this skip, `extra: {},`
                // would count as a closing brace and depth would never get back to 0 at the right
                // line.
                if (ends_with(*inner, "{}") || ends_with(*inner, "{},"))
                    continue;
                if (ends_with(*inner, "}") || ends_with(*inner, "},"))
                    ++depth;
                if (ends_with(*inner, "{"))
                    --depth;
                // The properties were opened either by the last frame, and then the search goes on
                // above it, or by the error line itself, which is returned without its brace:
                // "[Error: boom] {" gives "[Error: boom]".
                if (depth == 0 && !is_frame(*inner))
                    return trim(std::string_view(*inner).substr(0, inner->size() - 1));
            }
            continue;
        }
        if (starts_with(*t, "- ")) {
            std::optional<std::string> above;
            // Runs up past the whole list, leaving in `above` the first line that is not an item.
            // Only below "Require stack:" is the list skipped; otherwise `t` still holds its
            // bottom item and is returned as the error line.
            while ((above = next()) && starts_with(*above, "- ")) {
            }
            if (above && *above == "Require stack:")
                continue;
        }
        return t;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> reported_line(const std::string& text) {
    std::vector<std::string> lines;
    size_t b = 0;
    // The bound includes text.size(), so empty text or a trailing newline adds one empty line; the
    // blank lines at the end are dropped below. After the last line b is size + 1, which ends the
    // loop.
    while (b <= text.size()) {
        size_t e = text.find('\n', b);
        if (e == std::string::npos)
            e = text.size();
        // Lines are stored with their indentation, because node_error_line needs it to tell frames
        // from message text.
        std::string l = text.substr(b, e - b);
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        lines.push_back(std::move(l));
        b = e + 1;
    }
    size_t at = lines.size();
    while (at > 0 && trim(lines[at - 1]).empty())
        --at;
    if (at == 0)
        return std::nullopt;
    std::string l = trim(lines[at - 1]);
    static constexpr std::string_view kPrefix = "Process exited with ";
    if (l.rfind(kPrefix, 0) == 0) {
        // "Process exited with exit status 1: bad key" gives "bad key". An exit line without ": "
        // has no words of the adapter's own, so nothing is reported.
        size_t sep = l.find(": ", kPrefix.size());
        if (sep == std::string::npos)
            return std::nullopt;
        l = l.substr(sep + 2);
    }
    l = trim(l);
    if (l.empty())
        return std::nullopt;
    // Written for adapters that end on their own message; for a crash the footer names nothing.
    if (is_node_footer(l)) {
        // The search stops short of the line at - 1, which is either the exit line or the footer
        // itself. A footer further up, above an exit line, is skipped by the search. If no error
        // line turns up, the footer stays as the answer.
        if (auto error = node_error_line(lines, at - 1))
            l = std::move(*error);
    }
    return cut_chars(l, 160);
}

namespace {

// How an adapter's process ended and the last lines before its exit line, read off the text the
// connection made of its end ("<error output>\nProcess exited with exit status 3: <line>").
constexpr size_t kErrorLinesShown = 5;

void read_process_end(const std::string& text, HarnessDiagnosis& out) {
    static constexpr std::string_view kPrefix = "Process exited with ";
    std::vector<std::string> lines;
    size_t b = 0;
    while (b < text.size()) {
        size_t e = text.find('\n', b);
        if (e == std::string::npos)
            e = text.size();
        std::string l = trim(std::string_view(text).substr(b, e - b));
        if (!l.empty())
            lines.push_back(std::move(l));
        b = e + 1;
    }
    // Without an exit line at the end, `out` is left untouched, so ordinary output is not taken
    // for a process's last words.
    if (lines.empty() || lines.back().rfind(kPrefix, 0) != 0)
        return;
    std::string how = lines.back().substr(kPrefix.size());
    // Drops the adapter's line after the status: "exit status 3: two" becomes "exit status 3".
    // When there is no ": ", find gives npos and the whole text is kept.
    how = how.substr(0, how.find(": "));
    if (how.empty() || how == "unknown status")
        return;
    out.exit = std::move(how);
    lines.pop_back();
    // The exit line is already popped, so only output is counted. With six lines, first is 1 and
    // the oldest one is left out.
    size_t first = lines.size() > kErrorLinesShown ? lines.size() - kErrorLinesShown : 0;
    for (size_t i = first; i < lines.size(); ++i)
        out.error_lines.push_back(cut_chars(lines[i], 160));
}

std::optional<Remedy> sign_in_command(const HarnessLauncher* launcher, Harness harness) {
    if (!launcher)
        return std::nullopt;
    if (harness == Harness::Orvik) {
        auto cmd = launcher->orvik_login_command({"login"});
        if (!cmd.ok())
            return std::nullopt;
        TerminalCommand c = std::move(cmd).value();
        c.label = texts::kSignIn;
        return Remedy(std::move(c));
    }
    auto launch = launcher->harness_launch_command(harness);
    auto path = join_search_path_or_error(launcher->agent_search_path());
    if (!launch.ok() || !path.ok())
        return std::nullopt;
    // Signing in reuses the adapter's own program, arguments and environment and appends the login
    // arguments, so a launch with "adapter.js" becomes "adapter.js --cli auth login" for Claude.
    TerminalCommand c{launch->program, launch->args, launch->env, std::string(texts::kSignIn)};
    switch (harness) {
        case Harness::Codex:
            c.args.insert(c.args.end(), {"cli", "login"});
            break;
        case Harness::Claude:
            c.args.insert(c.args.end(), {"--cli", "auth", "login"});
            break;
        case Harness::Pi:
            c.args.push_back("--terminal-login");
            break;
        case Harness::Orvik:
            break;
    }
    // All earlier PATH entries go before the search path is appended, which leaves exactly one in
    // the environment.
    std::erase_if(c.env, [](const auto& kv) { return kv.first == "PATH"; });
    c.env.emplace_back("PATH", *path);
    return Remedy(std::move(c));
}

std::optional<Remedy> orvik_command(const HarnessLauncher* launcher,
                                    std::vector<std::string> args) {
    if (!launcher)
        return std::nullopt;
    // Has to be read before args is moved into the launcher call. The label chosen from it also
    // decides the heading diagnose_orvik puts above the text.
    bool setup = args.size() == 1 && args[0] == "setup";
    auto cmd = launcher->orvik_login_command(std::move(args));
    if (!cmd.ok())
        return std::nullopt;
    TerminalCommand c = std::move(cmd).value();
    c.label = setup ? texts::kSetUpOrvik : texts::kSignIn;
    return Remedy(std::move(c));
}

HarnessDiagnosis diagnose_orvik(const HarnessLauncher* launcher, const std::string& text) {
    // The "Run orvik login …" instructions are matched against the original text, case included;
    // the other phrases are matched in lower case.
    const std::string low = ascii_lowercase(text);
    const bool auth =
        contains(low, "authentication failed") || contains(low, "credential refresh failed");
    std::optional<Remedy> remedy;
    bool chosen = true;
    // The order goes from specific to general. An authentication failure that mentions "orvik
    // login codex" also contains "orvik login", so the codex and grok branches must come before
    // the plain login.
    if (contains(text, "Run orvik login codex") || (auth && contains(low, "codex subscription"))) {
        remedy = orvik_command(launcher, {"login", "codex"});
    } else if (contains(text, "Run orvik login grok") || (auth && contains(low, "grok"))) {
        remedy = orvik_command(launcher, {"login", "grok"});
    } else if (contains(text, "Run orvik login to sign in") ||
               (auth && contains(low, "orvik login"))) {
        remedy = orvik_command(launcher, {"login"});
    } else if (auth && contains(low, "api key")) {
        remedy = orvik_command(launcher, {"setup"});
    } else if (auth || contains(low, "authentication is unavailable") ||
               contains(low, "no model is selected") ||
               contains(low, "no codex model is selected") ||
               contains(low, "no grok model is selected")) {
        remedy =
            Remedy(LinkRemedy{std::string(texts::kSetUpOrvik), std::string(texts::kOrvikSetupUrl)});
    } else {
        chosen = false;
    }
    (void)chosen;
    // Reached for unrecognised text, and also when a command was wanted but the launcher could not
    // supply it. Either way the text is shown without a heading.
    if (!remedy)
        return {text, std::nullopt};
    std::string label = std::visit([](const auto& r) { return r.label; }, *remedy);
    // The remedy's label picks the heading, so the setup command and the setup link share one, and
    // the original text follows on its own line.
    if (label == texts::kSignIn)
        return {std::string(texts::kSignInToOrvik) + "\n" + text, remedy};
    return {std::string(texts::kSetUpOrvikToContinue) + "\n" + text, remedy};
}

}  // namespace

HarnessDiagnosis diagnose_harness_failure(const Error& error, Harness harness,
                                          const HarnessLauncher* launcher) {
    const std::string name(harness_display_name(harness));
    // Typed when this layer made it; recognised by its text when it came from the installers.
    std::optional<HarnessStatus> found;
    if (const HarnessStatus* typed = error.find_payload<HarnessStatus>()) {
        found = *typed;
    } else {
        found = HarnessStatus::find_in(error);
    }
    if (const HarnessStatus* st = found ? &*found : nullptr) {
        switch (st->kind) {
            case HarnessStatus::Kind::SignIn:
                return {"Sign in to " + name + " to continue", sign_in_command(launcher, harness)};
            case HarnessStatus::Kind::NodeMissing: {
                std::optional<Remedy> remedy;
                std::optional<std::filesystem::path> brew;
                // Without a launcher there is no search path to look in, so the download link is
                // offered.
                if (launcher)
                    brew = find_executable(launcher->agent_search_path(), "brew");
                if (brew) {
                    remedy = Remedy(TerminalCommand{
                        brew->string(), {"install", "node"}, {}, std::string(texts::kInstallNode)});
                } else {
                    remedy = Remedy(LinkRemedy{std::string(texts::kInstallNode),
                                               std::string(texts::kNodeDownloadUrl)});
                }
                return {name + " needs Node.js", remedy};
            }
            case HarnessStatus::Kind::Install: {
                // Any of these words in the installer's message, matched with case, is taken as a
                // connection problem: "npm ERR! ETIMEDOUT" blames the connection, while "EPERM" is
                // shown as it is.
                for (std::string_view w : {"ENOTFOUND", "ETIMEDOUT", "ECONNRESET", "ECONNREFUSED",
                                           "EAI_AGAIN", "network"}) {
                    if (contains(st->message, w)) {
                        return {"Couldn’t download " + name + ". Check your internet connection.",
                                std::nullopt};
                    }
                }
                return {"Couldn’t set up " + name + ": " + st->message, std::nullopt};
            }
            case HarnessStatus::Kind::Offline:
                return {"Couldn’t reach " + name + ". Check your internet connection.",
                        std::nullopt};
            case HarnessStatus::Kind::Stopped: {
                auto line = reported_line(st->message);
                HarnessDiagnosis out{
                    line ? name + " stopped: " + *line : name + " stopped unexpectedly",
                    std::nullopt};
                // Adds only the exit and the error lines; the message built above stays as it is.
                read_process_end(st->message, out);
                return out;
            }
        }
    }
    if (harness != Harness::Orvik)
        return {error.to_string(), std::nullopt};
    // The whole chain is passed, so wording from any level of the error can select the remedy.
    return diagnose_orvik(launcher, error.to_string());
}

}  // namespace zephrin::agent
