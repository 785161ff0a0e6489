/*
 * Works out what the activity sheet of a conversation shows: running agents and commands, finished
 * work, the goal and local server addresses. update_activity keeps the lasting state in step with
 * the conversation, noting start times and dropping entries whose source is gone. gather_activity
 * then combines that state with the conversation into a content value, and activity_summary
 * reduces the content to a header with title, detail, icon and elapsed time. read_output_tails
 * reads the ends of output files, and the text helpers shorten what is shown.
 */
#include "chat/activity/activity.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "base/lowercase.h"
#include "base/panic.h"
#include "base/utf8.h"
#include "components/list/query.h"
#include "components/ui/builders.h"

namespace zephrin::chat {

namespace {

// Unicode white space at both ends removed.
std::string_view trim_unicode(std::string_view text) {
    // decode moves its index past the character read, so start advances only once that character
    // proves to be white space.
    size_t start = 0;
    while (start < text.size()) {
        size_t i = start;
        if (!utf8::is_space(utf8::decode(text, i)))
            break;
        start = i;
    }
    size_t end = text.size();
    while (end > start) {
        // Steps back over continuation bytes, which have the form 10xxxxxx, to the byte that
        // starts the last character.
        size_t back = end - 1;
        while (back > start && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80)
            --back;
        size_t i = back;
        if (!utf8::is_space(utf8::decode(text, i)))
            break;
        end = back;
    }
    return text.substr(start, end - start);
}

// The bytes of `text` as valid UTF-8: anything undecodable becomes U+FFFD.
std::string valid_utf8(std::string_view bytes) {
    if (utf8::is_valid(bytes))
        return std::string(bytes);
    std::string out;
    // Only a first guess at the size: U+FFFD takes three bytes, so a bad byte can make the result
    // longer than the input.
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();)
        utf8::append(out, utf8::decode(bytes, i));
    return out;
}

// The start of the last `limit` bytes of `text`, moved forward to a character boundary.
size_t tail_start(std::string_view text, size_t limit) {
    if (text.size() <= limit)
        return 0;
    // With 10 bytes and a limit of 4 this is 6. If byte 6 is inside a character the start moves on
    // to 7, so the result may be shorter than the limit but never longer.
    size_t start = text.size() - limit;
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        ++start;
    return start;
}

// Owns one libcurl URL handle and frees it at the end of scope. Copying is deleted because two
// owners would free the same handle twice. The handle is null if libcurl could not allocate it, so
// it is checked before use.
struct CurlUrl {
    CURLU* handle = curl_url();
    CurlUrl() = default;
    CurlUrl(const CurlUrl&) = delete;
    CurlUrl& operator=(const CurlUrl&) = delete;
    ~CurlUrl() { curl_url_cleanup(handle); }
    std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const {
        char* out = nullptr;
        // libcurl reports an absent part as an error, so a URL without a user name gives nothing
        // here rather than an empty string.
        if (curl_url_get(handle, part, &out, flags) != CURLUE_OK || !out)
            return std::nullopt;
        std::string text(out);
        // The string was allocated by libcurl and must go back through curl_free once copied.
        curl_free(out);
        return text;
    }
};

// Characters that end an address in running output: white space, control characters including DEL
// and 0x80 to 0x9F, quotes, angle brackets and the backtick.
bool ends_candidate(char32_t c) {
    if (utf8::is_space(c) || c <= 0x1F || (c >= 0x7F && c <= 0x9F))
        return true;
    return c == '"' || c == '\'' || c == '<' || c == '>' || c == '`';
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Goal

GoalStatus goal_status(std::string_view reported) {
    if (reported == "active")
        return GoalStatus::Active;
    if (reported == "paused")
        return GoalStatus::Paused;
    if (reported == "blocked")
        return GoalStatus::Blocked;
    // Several spellings of one status are accepted; the comparison is exact, so a different letter
    // case gives Other.
    if (reported == "limited" || reported == "usageLimited" || reported == "usage_limited")
        return GoalStatus::UsageLimited;
    if (reported == "budgetLimited" || reported == "budget_limited")
        return GoalStatus::BudgetLimited;
    if (reported == "complete")
        return GoalStatus::Complete;
    return GoalStatus::Other;
}

std::string goal_status_label(const Goal& goal) {
    switch (goal_status(goal.status)) {
        case GoalStatus::Active:
            return "Active";
        case GoalStatus::Paused:
            return "Paused";
        case GoalStatus::Blocked:
            return "Blocked";
        case GoalStatus::UsageLimited:
            return "Usage limit reached";
        case GoalStatus::BudgetLimited:
            return "Budget reached";
        case GoalStatus::Complete:
            return "Complete";
        case GoalStatus::Other:
            break;
    }
    // A status with no known meaning is shown as it was reported.
    return goal.status;
}

// ---------------------------------------------------------------------------------------------
// Bookkeeping

bool update_activity(ActivityState& state, const Conversation& conversation, gui::TimePoint now) {
    // Becomes true when an agent is first seen, when one moves between active and finished, and at
    // the end when a start time is pruned.
    bool changed = false;
    bool any_active = false;
    std::unordered_set<std::string> keep;
    for (const agent::Child* child : conversation.children().listed()) {
        const std::string& id = child->id;
        keep.insert(id);
        // try_emplace leaves an existing time alone, so repeated calls do not restart the elapsed
        // clock.
        if (state.started_at.try_emplace(id, now).second)
            changed = true;
        if (child_active(child->status)) {
            any_active = true;
            // The results of erase and insert tell a change of state from a repeat: an agent that
            // finishes is inserted once and reports a change, while the next call finds it there
            // and does not.
            if (state.finished_children.erase(id) > 0)
                changed = true;
            // An agent that runs again shows again.
            state.dismissed.erase(id);
        } else if (state.finished_children.insert(id).second) {
            changed = true;
        }
    }
    const std::vector<WorkRecord>& work = conversation.background_work();
    for (const WorkRecord& record : work) {
        // Agent ids and command names share this one set, which decides below what survives the
        // pruning.
        keep.insert(record.name);
        state.started_at.try_emplace(record.name, now);
        state.dismissed.erase(record.name);
    }
    // Runs only when nothing is active any more; one running agent is enough to keep the loaded
    // outputs.
    if (work.empty() && !any_active)
        clear_activity(state);

    // Anything the conversation no longer lists loses its start time, expanded row and answer, so
    // the state cannot grow without bound.
    const size_t pruned =
        std::erase_if(state.started_at, [&](const auto& kv) { return !keep.count(kv.first); });
    std::erase_if(state.finished_children, [&](const std::string& id) { return !keep.count(id); });
    std::erase_if(state.expanded_rows, [&](const auto& kv) { return !keep.count(kv.first); });
    std::erase_if(state.answers, [&](const auto& kv) { return !keep.count(kv.first); });
    // A dismissed failure stays hidden while its record exists.
    const std::vector<FinishedWork>& finished = conversation.finished_work();
    // An id stays dismissed while it is listed or a finished record carries its name. Dropping it
    // sooner would bring a failure the user had hidden back into view.
    std::erase_if(state.dismissed, [&](const std::string& id) {
        if (keep.count(id))
            return false;
        return std::none_of(finished.begin(), finished.end(),
                            [&](const FinishedWork& f) { return f.name == id; });
    });
    return changed || pruned > 0;
}

void clear_activity(ActivityState& state) {
    // Start times and dismissals stay; only the opened output and the loaded texts are dropped.
    state.output_task.reset();
    state.outputs.clear();
}

// ---------------------------------------------------------------------------------------------
// Content and header

ActivityContent gather_activity(const Conversation& conversation, const ActivityState& state,
                                bool local) {
    // The content holds pointers to the conversation's agents, so it must not be used after those
    // records are gone.
    ActivityContent content;
    for (const agent::Child* child : conversation.children().listed())
        if (!state.dismissed.count(child->id))
            content.children.push_back(child);
    // Filled only for a local conversation; otherwise the commands carry no output file.
    std::unordered_map<std::string, std::string> files;
    if (local)
        for (auto& [name, path] :
             Conversation::background_output_files(conversation.background_work()))
            files.emplace(std::move(name), std::move(path));
    for (auto& [name, label] : conversation.background_labels()) {
        ActivityCommand command;
        std::string_view output;
        // Output already loaded into the state wins over the text of the tool row, and with
        // neither the view stays empty and no address is found.
        if (auto it = state.outputs.find(name); it != state.outputs.end())
            output = it->second;
        else if (const ToolRow* row = conversation.background_tool(name))
            output = row->output.text();
        command.local_url = local_server_url(output);
        command.command_lines = split_activity_lines(label);
        if (auto it = files.find(name); it != files.end())
            command.output_file = it->second;
        // The name is moved out last, because the lookups above still need it.
        command.name = std::move(name);
        content.commands.push_back(std::move(command));
    }
    for (const FinishedWork& work : conversation.finished_work())
        if (!state.dismissed.count(work.name))
            content.finished.push_back(work);
    content.goal = conversation.goal();
    return content;
}

std::string format_elapsed(std::chrono::seconds elapsed) {
    // A start time later than now would give a negative span, which is shown as 00:00.
    const long long s = std::max<long long>(0, elapsed.count());
    auto two = [](long long v) {
        std::string out = std::to_string(v);
        return out.size() < 2 ? "0" + out : out;
    };
    // Below an hour the form is minutes and seconds, so 3599 gives 59:59. From 3600 on the hours
    // come first without padding: 3725 gives 1:02:05.
    if (s < 3600)
        return two(s / 60) + ":" + two(s % 60);
    return std::to_string(s / 3600) + ":" + two(s / 60 % 60) + ":" + two(s % 60);
}

ActivitySummary activity_summary(const ActivityContent& content, const ActivityState& state,
                                 std::string_view folder, bool stale, gui::TimePoint now) {
    // Running work decides the header first, then finished work, then the goal alone. Each branch
    // returns, so a later one may rely on the earlier ones having nothing to show.
    ActivitySummary summary;
    std::vector<const agent::Child*> active;
    for (const agent::Child* child : content.children)
        if (child_active(child->status))
            active.push_back(child);
    const auto& commands = content.commands;
    if (!active.empty() || !commands.empty()) {
        auto count = [](size_t n, const char* one, const char* many) {
            return std::to_string(n) + " " + (n == 1 ? one : many);
        };
        std::vector<std::string> parts;
        if (!active.empty())
            parts.push_back(count(active.size(), "agent", "agents"));
        if (!commands.empty())
            parts.push_back(count(commands.size(), "command", "commands"));
        // At least one part exists here, so with fewer than two the first is the whole title.
        summary.title = parts.size() == 2 ? parts[0] + " \u00B7 " + parts[1] : parts[0];
        if (!active.empty()) {
            // The last active agent in list order supplies the detail, with the target of its
            // latest step; before its first step that text is empty.
            const agent::Child& last = *active.back();
            std::string text;
            if (!last.steps.empty())
                text = activity_target_text(last.steps.back().target, folder);
            summary.detail =
                ActivityDetail{collapse_whitespace(last.label), std::move(text), false};
        } else {
            const auto& lines = commands.front().command_lines;
            summary.detail =
                ActivityDetail{{}, lines.empty() ? std::string() : lines.front(), true};
        }
        // The clock runs from the oldest start among the active agents and commands. Ids without a
        // recorded start are passed over, and if none has one the elapsed time stays unset.
        std::optional<gui::TimePoint> earliest;
        auto consider = [&](const std::string& id) {
            auto it = state.started_at.find(id);
            if (it != state.started_at.end() && (!earliest || it->second < *earliest))
                earliest = it->second;
        };
        for (const agent::Child* child : active)
            consider(child->id);
        for (const ActivityCommand& command : commands)
            consider(command.name);
        if (earliest)
            summary.elapsed =
                format_elapsed(std::chrono::duration_cast<std::chrono::seconds>(now - *earliest));
        // A stale state outranks the others, so no spinner is shown for it. Otherwise an active
        // agent gives the spinner and commands alone give the terminal.
        summary.icon = stale            ? ActivityIcon::Clock
                       : active.empty() ? ActivityIcon::Terminal
                                        : ActivityIcon::Spinner;
        return summary;
    }
    // The objective is the detail both under finished work and under the goal alone; running work
    // has returned above.
    if (content.goal)
        summary.detail = ActivityDetail{{}, content.goal->objective, false};
    if (!content.children.empty() || !content.finished.empty()) {
        size_t finished = 0;
        // Finished background records all count as failed, and failed agents are added to them.
        size_t failed = content.finished.size();
        bool all_complete = true;
        for (const agent::Child* child : content.children) {
            if (child->status == agent::ChildStatus::Failed)
                ++failed;
            else
                ++finished;
            // No agent is active on this path, so one that is neither complete nor failed counts
            // as finished but rules out the check mark. Two complete agents and one such agent
            // give "3 finished" with the stopped icon.
            if (child->status != agent::ChildStatus::Complete)
                all_complete = false;
        }
        // Each agent adds to one of the two counts and each record to failed, so at least one part
        // follows.
        std::vector<std::string> parts;
        if (finished > 0)
            parts.push_back(std::to_string(finished) + " finished");
        if (failed > 0)
            parts.push_back(std::to_string(failed) + " failed");
        summary.title = parts.size() == 2 ? parts[0] + ", " + parts[1] : parts[0];
        summary.icon = failed > 0     ? ActivityIcon::Error
                       : all_complete ? ActivityIcon::Check
                                      : ActivityIcon::Stopped;
        return summary;
    }
    // A caller must not ask for a summary of empty content: with no work left, the lines below
    // read the goal directly.
    ZCHECK(content.goal.has_value(), "a listed sheet has work or a goal");
    const bool complete = goal_status(content.goal->status) == GoalStatus::Complete;
    // The label follows in lower case, as in "Goal paused", and a completed goal drops it because
    // the check mark tells the rest.
    summary.title =
        complete ? "Goal" : "Goal " + components::list::lowercase(goal_status_label(*content.goal));
    summary.icon = complete ? ActivityIcon::Check : ActivityIcon::Goal;
    return summary;
}

// ---------------------------------------------------------------------------------------------
// Local server addresses

std::optional<std::pair<size_t, std::string>> find_local_url(std::string_view text,
                                                             size_t position) {
    // The position is where the host begins. A scheme right before it moves the start back, and
    // the length tests keep the unsigned subtraction from wrapping.
    size_t start = position;
    bool scheme = false;
    if (position >= 8 && text.substr(position - 8, 8) == "https://") {
        start = position - 8;
        scheme = true;
    } else if (position >= 7 && text.substr(position - 7, 7) == "http://") {
        start = position - 7;
        scheme = true;
    }
    size_t end = start;
    while (end < text.size()) {
        // Decoding moves this copy, so end still stands before the character that stops the scan.
        size_t next = end;
        if (ends_candidate(utf8::decode(text, next)))
            break;
        end = next;
    }
    std::string_view candidate = text.substr(start, end - start);
    // Removes punctuation that belongs to the sentence around the address: "localhost:3000/)."
    // becomes "localhost:3000/". The bracket of "[::1]:" is kept because the colon after it stops
    // the loop.
    while (!candidate.empty() &&
           std::string_view(",.);]").find(candidate.back()) != std::string_view::npos)
        candidate.remove_suffix(1);
    // The parser needs a scheme, so a bare host and port is taken as http.
    const std::string full = scheme ? std::string(candidate) : "http://" + std::string(candidate);
    CurlUrl url;
    if (!url.handle || curl_url_set(url.handle, CURLUPART_URL, full.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    std::optional<std::string> host = url.get(CURLUPART_HOST);
    if (!host)
        return std::nullopt;
    const std::string lower = ascii_lowercase(*host);
    // The parsed host is checked as well as the matched text, since that text can be something
    // else: in "localhost:80@other" it is a user name and password, and the host is "other".
    if (lower != "[::1]" && lower != "0.0.0.0" && lower != "localhost" && lower != "127.0.0.1")
        return std::nullopt;
    if (url.get(CURLUPART_USER) || url.get(CURLUPART_PASSWORD))
        return std::nullopt;
    // With this flag a blank port reads as the default of the scheme, such as 80 for http.
    std::optional<std::string> port = url.get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!port || *port == "0" ||
        std::all_of(port->begin(), port->end(), [](char c) { return c == '0'; }))
        return std::nullopt;
    const std::string normal_host = lower == "0.0.0.0" ? std::string("localhost") : lower;
    if (normal_host != *host &&
        curl_url_set(url.handle, CURLUPART_HOST, normal_host.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    std::optional<std::string> out = url.get(CURLUPART_URL);
    if (!out)
        return std::nullopt;
    // Returns the position of the host rather than of the scheme, so that matches can be ranked by
    // where they were found.
    return std::make_pair(position, std::move(*out));
}

std::optional<std::string> local_server_url(std::string_view output) {
    static constexpr std::array<std::string_view, 4> kPatterns{
        "localhost:", "127.0.0.1:", "0.0.0.0:", "[::1]:"};
    // Positions below count from the start of this tail, not of the whole output.
    const std::string_view text = output.substr(tail_start(output, kOutputTail));
    std::optional<std::pair<size_t, std::string>> best;
    for (std::string_view pattern : kPatterns) {
        for (size_t at = text.find(pattern); at != std::string_view::npos;
             at = text.find(pattern, at + 1)) {
            auto found = find_local_url(text, at);
            if (found && (!best || found->first >= best->first))
                best = std::move(found);
        }
    }
    if (!best)
        return std::nullopt;
    return std::move(best->second);
}

// ---------------------------------------------------------------------------------------------
// Texts

std::vector<std::string> split_activity_lines(std::string_view text) {
    // A line break at the end adds no empty line, while one in the middle does: "a\n\nb\n" gives
    // "a", "" and "b".
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        // A carriage return is removed only as part of a line ending, so one at the very end of
        // the text stays.
        if (!last && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
        // After the last line this is one past the size, which ends the loop.
        start = end + 1;
    }
    return lines;
}

std::string first_activity_line(std::string_view text) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos)
        return std::string(text);
    // Follows the same rule as split_activity_lines: the carriage return goes only when a line
    // feed came after it.
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return std::string(line);
}

std::string collapse_whitespace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pending_space = false;
    for (size_t i = 0; i < text.size();) {
        const size_t start = i;
        const char32_t c = utf8::decode(text, i);
        if (utf8::is_space(c)) {
            // A space is owed only once something has been written, so leading white space
            // vanishes. It is paid before the next character, so trailing white space vanishes
            // too: "  a \n b " gives "a b".
            pending_space = !out.empty();
            continue;
        }
        if (pending_space)
            out.push_back(' ');
        pending_space = false;
        // Copies the original bytes instead of encoding the character again.
        out.append(text.substr(start, i - start));
    }
    return out;
}

std::string output_summary_line(std::string_view output) {
    // Takes the first line that still has text once its marks are gone: "## 2. Build done" gives
    // "Build done".
    for (const std::string& raw : split_activity_lines(output)) {
        std::string_view line = trim_unicode(raw);
        // Heading and list marks, then a number and its full stop or parenthesis; the spaces
        // between the marks and the number go with the marks.
        size_t i = 0;
        while (i < line.size() &&
               std::string_view("#*+-> \t").find(line[i]) != std::string_view::npos)
            ++i;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9')
            ++i;
        while (i < line.size() && (line[i] == '.' || line[i] == ')'))
            ++i;
        line = trim_unicode(line.substr(i));
        // A rule such as "---" is empty by now and is passed over like a blank line. Only the
        // fence line itself is skipped, so the first line of code inside may become the summary.
        if (line.empty() || line.substr(0, 3) == "```")
            continue;
        return collapse_whitespace(line);
    }
    return {};
}

std::string activity_target_text(std::string_view target, std::string_view folder) {
    std::string line = first_activity_line(target);
    std::string_view base = folder;
    // Trailing slashes go so that the comparison below has one form, but a lone "/" is kept as the
    // root.
    while (base.size() > 1 && base.back() == '/')
        base.remove_suffix(1);
    // The character after the folder must be a slash, so with "/work/app" the path
    // "/work/app/src/a.c" becomes "src/a.c" while "/work/app2/a.c" stays whole. The root already
    // ends in its slash, hence its own case and a skip of 1. The folder itself is also left whole.
    if (!base.empty() && line.size() > base.size() + 1 && line.compare(0, base.size(), base) == 0 &&
        (line[base.size()] == '/' || base == "/")) {
        const size_t skip = base == "/" ? 1 : base.size() + 1;
        line = line.substr(skip);
    }
    return ui::truncate_graphemes(line, 64);
}

// ---------------------------------------------------------------------------------------------
// Output files

std::unordered_map<std::string, std::string> read_output_tails(
    const std::vector<std::pair<std::string, std::string>>& files) {
    std::unordered_map<std::string, std::string> out;
    // A file that cannot be opened or read is left out of the result, while an empty one gives an
    // empty text.
    for (const auto& [name, path] : files) {
        // Non-blocking and regular files only: a pipe or device named by the agent never stalls
        // the reader.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat st {};
        // Asks about the open descriptor and not the path, so the check holds for the very file
        // that is read.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            continue;
        }
        const off_t size = st.st_size;
        const off_t from =
            size > static_cast<off_t>(kOutputTail) ? size - static_cast<off_t>(kOutputTail) : 0;
        std::string bytes(kOutputTail, '\0');
        size_t got = 0;
        bool failed = false;
        // pread may return fewer bytes than asked, so the loop goes on from what has arrived. An
        // interrupted call is retried, and zero means the end of the file, where the bytes so far
        // are kept.
        while (got < bytes.size()) {
            const ssize_t n =
                ::pread(fd, bytes.data() + got, bytes.size() - got, from + static_cast<off_t>(got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                failed = true;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        ::close(fd);
        if (failed)
            continue;
        // Cuts off the zero bytes left over when the file is shorter than the tail or shrank
        // meanwhile.
        bytes.resize(got);
        // The tail starts at a byte count and may split a character, whose remaining bytes become
        // U+FFFD here. Of two entries with one name the first successful read is kept.
        out.emplace(name, valid_utf8(bytes));
    }
    return out;
}

}  // namespace zephrin::chat
