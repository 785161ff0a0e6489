#include "agent/updates/session_update.h"

#include <cstdio>
#include <limits>

#include "agent/records/chat_state.h"
#include "agent/skills/skills.h"
#include "agent/unicode_text.h"
#include "agent/updates/background_work.h"
#include "agent/updates/tool_calls.h"
#include "base/base64.h"
#include "base/json_member.h"

namespace zephrin::agent {

using nlohmann::json;

namespace {

const json* path(const json& v, std::initializer_list<const char*> keys) {
    const json* cur = &v;
    for (const char* k : keys) {
        cur = json_member(*cur, k);
        if (!cur)
            return nullptr;
    }
    return cur;
}

std::string message_id_or_local(const json& update) {
    if (auto id = json_string(update, "messageId"))
        return *id;
    return "local-" + new_uuid_v4();
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_invisible(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF;
}

std::u32string decode(std::string_view s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();)
        out.push_back(next_code_point(s, i));
    return out;
}

void trim_trailing_space(std::u32string& s) {
    while (!s.empty() && is_unicode_space(s.back()))
        s.pop_back();
}

// Orvik reports every skill folder it could not use as a notice; they are noise in a chat. The
// one that says the whole inventory is incomplete still matters and is shown.
bool is_orvik_discovery_noise(const json& update) {
    if (json_string(update, "severity") == "error")
        return false;
    std::string kind = json_string(update, "sessionUpdate").value_or("");
    std::string text;
    if (kind == "agent_message_chunk") {
        if (const json* content = json_member(update, "content"))
            text = json_string(*content, "text").value_or("");
    } else if (kind == "notice") {
        text = json_string(update, "title").value_or("");
    } else {
        return false;
    }
    std::string_view t = trim_unicode_space(text);
    static constexpr std::string_view kContext = "[context]";
    if (t.substr(0, kContext.size()) == kContext)
        t = trim_unicode_space(t.substr(kContext.size()));
    static constexpr std::string_view kWarning = "skill discovery warning: candidate ";
    if (t.substr(0, kWarning.size()) != kWarning)
        return false;
    if (t.find("inventory incomplete because root") != std::string_view::npos)
        return false;
    std::fprintf(stderr, "orvik: %.*s\n", static_cast<int>(t.size()), t.data());
    return true;
}

TranscriptEntry text_entry(std::string id, std::string text) {
    TranscriptEntry e;
    e.kind = TranscriptEntry::Kind::Text;
    e.id = std::move(id);
    e.text = std::move(text);
    return e;
}

}  // namespace

UpdateDispatchState UpdateDispatchState::create(std::string session_id, Harness harness) {
    UpdateDispatchState s;
    s.session_id = std::move(session_id);
    s.orvik_notice_filter = harness == Harness::Orvik;
    if (harness == Harness::Orvik)
        s.orvik_output.emplace();
    return s;
}

bool UpdateDispatchState::has_running_work() const {
    if (!background.empty())
        return true;
    for (const auto& [id, tracked] : children) {
        if (tracked.child.status == ChildStatus::Running ||
            tracked.child.status == ChildStatus::Waiting)
            return true;
    }
    return false;
}

std::string sanitize_chat_title(std::string_view text) {
    std::u32string s = decode(text);
    trim_trailing_space(s);
    static const std::u32string kFork = U"(fork)";
    // "Longer than 5 bytes": (fork) itself is 6 bytes, so a bare marker goes too.
    while (s.size() >= kFork.size() &&
           s.compare(s.size() - kFork.size(), kFork.size(), kFork) == 0) {
        s.erase(s.size() - kFork.size());
        trim_trailing_space(s);
    }
    if (s.size() > 1024)
        s.resize(1024);
    for (char32_t& c : s) {
        if (is_invisible(c))
            c = U' ';
    }
    std::u32string joined;
    bool pending_space = false;
    for (char32_t c : s) {
        if (is_unicode_space(c)) {
            pending_space = !joined.empty();
            continue;
        }
        if (pending_space)
            joined.push_back(U' ');
        pending_space = false;
        joined.push_back(c);
    }
    if (joined.size() > 120)
        joined.resize(120);
    std::string out;
    for (char32_t c : joined)
        append_utf8(out, c);
    return out;
}

std::optional<UsageLimitReport> parse_claude_rate_limit(const json& value) {
    UsageLimitReport r;
    std::string type = json_string(value, "rateLimitType").value_or("");
    if (type == "five_hour") {
        r.window = UsageLimitReport::Window::Session;
    } else if (type == "seven_day") {
        r.window = UsageLimitReport::Window::Week;
    } else if (type == "seven_day_opus") {
        r.window = UsageLimitReport::Window::Week;
        r.scope = "Opus";
    } else if (type == "seven_day_sonnet") {
        r.window = UsageLimitReport::Window::Week;
        r.scope = "Sonnet";
    } else if (type == "overage") {
        r.scope = "Extra usage";
    }
    const json* util = json_member(value, "utilization");
    if (util && util->is_number()) {
        r.percent = static_cast<float>(util->get<double>() * 100.0);
    } else if (json_string(value, "status") == "rejected") {
        r.percent = 100;
    } else {
        return std::nullopt;
    }
    const json* resets = json_member(value, "resetsAt");
    if (resets && resets->is_number_integer()) {
        if (resets->is_number_unsigned()) {
            auto u = resets->get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                r.resets_at = static_cast<std::int64_t>(u);
        } else {
            r.resets_at = resets->get<std::int64_t>();
        }
    }
    return r;
}

std::optional<ImageAttachment> parse_inline_image(std::string_view text) {
    // "[@" label "](data:" image media type ";base64," data ")"
    if (text.substr(0, 2) != "[@" || text.empty() || text.back() != ')')
        return std::nullopt;
    const size_t link = text.find("](data:");
    if (link == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = text.substr(link + 7, text.size() - link - 8);
    const size_t marker = rest.find(";base64,");
    if (marker == std::string_view::npos)
        return std::nullopt;
    const std::string_view media = rest.substr(0, marker);
    if (media.substr(0, 6) != "image/")
        return std::nullopt;
    std::optional<std::string> bytes = decode_base64(rest.substr(marker + 8));
    if (!bytes)
        return std::nullopt;
    return ImageAttachment::from_bytes(std::string(media), std::move(*bytes));
}

namespace session_update {

std::vector<ChatEvent> agent_message_chunk(UpdateDispatchState& state, const std::string&,
                                           const json& update, bool) {
    std::vector<ChatEvent> out;
    const json* content = json_member(update, "content");
    std::string text = content ? json_string(*content, "text").value_or("") : "";
    if (text.empty())
        return out;
    auto update_id = json_string(update, "messageId");
    bool keep =
        state.current_message_id &&
        ((!update_id && !state.current_from_update) ||
         (update_id && *update_id == *state.current_message_id && state.current_from_update));
    if (!keep) {
        state.current_message_id = message_id_or_local(update);
        state.current_from_update = update_id.has_value();
    }
    out.push_back(chat_event::AgentText{*state.current_message_id, std::move(text)});
    return out;
}

std::vector<ChatEvent> user_message_chunk(UpdateDispatchState&, const std::string&,
                                          const json& update, bool replay) {
    std::vector<ChatEvent> out;
    if (!replay)
        return out;
    TranscriptEntry e;
    e.kind = TranscriptEntry::Kind::User;
    e.id = message_id_or_local(update);
    if (const json* content = json_member(update, "content")) {
        const std::optional<std::string> type = json_string(*content, "type");
        if (type == "text") {
            std::string text = json_string(*content, "text").value_or("");
            // A harness that replays an image as text writes it as an inline data link.
            if (std::optional<ImageAttachment> image = parse_inline_image(text))
                e.images.push_back(std::move(*image));
            else
                e.text = collapse_skill_links(text);
        } else if (type == "image") {
            const std::optional<std::string> mime = json_string(*content, "mimeType");
            const std::optional<std::string> data = json_string(*content, "data");
            if (mime && data)
                if (std::optional<std::string> bytes = decode_base64(*data))
                    e.images.push_back(ImageAttachment::from_bytes(*mime, std::move(*bytes)));
        }
    }
    out.push_back(chat_event::Entry{std::move(e)});
    return out;
}

std::vector<ChatEvent> plan(UpdateDispatchState&, const std::string&, const json& update, bool) {
    std::vector<ChatEvent> out;
    std::string text;
    if (const json* entries = json_member(update, "entries"); entries && entries->is_array()) {
        bool first = true;
        for (const json& item : *entries) {
            if (!first)
                text += "\n";
            first = false;
            bool done = json_string(item, "status") == "completed";
            text += std::string("- [") + (done ? "x" : " ") + "] " +
                    json_string(item, "content").value_or("");
        }
    }
    TranscriptEntry e = text_entry("plan", std::move(text));
    e.kind = TranscriptEntry::Kind::Plan;
    out.push_back(chat_event::Entry{std::move(e)});
    return out;
}

std::vector<ChatEvent> notice(UpdateDispatchState& state, const std::string&, const json& update,
                              bool) {
    std::vector<ChatEvent> out;
    std::string text = json_string(update, "title").value_or("");
    std::string description = json_string(update, "description").value_or("");
    if (!description.empty())
        text += "\n\n" + description;
    if (text.empty())
        return out;
    if (json_string(update, "severity") == "error") {
        out.push_back(chat_event::Error{std::move(text)});
        return out;
    }
    ++state.item_counter;
    TranscriptEntry e = text_entry("notice-" + std::to_string(state.item_counter), std::move(text));
    e.kind = TranscriptEntry::Kind::Notice;
    out.push_back(chat_event::Entry{std::move(e)});
    return out;
}

std::vector<ChatEvent> compaction_update(UpdateDispatchState& state, const std::string&,
                                         const json& update, bool) {
    std::vector<ChatEvent> out;
    if (json_string(update, "status") != "completed")
        return out;
    std::string id;
    if (auto cid = json_string(update, "compactionId")) {
        id = "compaction-" + *cid;
    } else {
        id = "compaction-" + std::to_string(++state.item_counter);
    }
    TranscriptEntry e = text_entry(std::move(id), "Compacted");
    e.kind = TranscriptEntry::Kind::Notice;
    out.push_back(chat_event::Entry{std::move(e)});
    return out;
}

std::vector<ChatEvent> tool_call(UpdateDispatchState& state, const std::string&, const json& update,
                                 bool) {
    return apply_tool_call_update(state, update);
}

std::vector<ChatEvent> session_info_update(UpdateDispatchState&, const std::string&,
                                           const json& update, bool) {
    std::vector<ChatEvent> out;
    if (const json* failure = path(update, {"_meta", "rezararez", "air", "sessionFailure"})) {
        if (auto title = json_string(*failure, "title")) {
            if (json_string(*failure, "severity") == "error") {
                out.push_back(chat_event::Error{*title});
            } else if (auto fid = json_string(*failure, "id")) {
                out.push_back(chat_event::Entry{text_entry(*fid, *title)});
            }
        }
    }
    if (auto title = json_string(update, "title")) {
        out.push_back(chat_event::Title{sanitize_chat_title(*title)});
    }
    if (const json* goal = path(update, {"_meta", "rezararez", "air", "goal"})) {
        if (goal->is_null()) {
            out.push_back(chat_event::Goal{std::nullopt});
        } else if (auto objective = json_string(*goal, "objective")) {
            json g = {{"objective", *objective},
                      {"status", json_string(*goal, "status").value_or("")}};
            out.push_back(chat_event::Goal{std::move(g)});
        }
    }
    return out;
}

std::vector<ChatEvent> available_commands_update(UpdateDispatchState&, const std::string&,
                                                 const json& update, bool) {
    std::vector<ChatEvent> out;
    std::vector<AvailableCommand> commands;
    if (const json* list = json_member(update, "availableCommands"); list && list->is_array()) {
        for (const json& item : *list) {
            const json* skill = path(item, {"_meta", "rezararez", "air", "skillPath"});
            if (!skill || !skill->is_string() || skill->get<std::string>().rfind("/", 0) != 0)
                continue;
            std::string name = json_string(item, "name").value_or("");
            if (name.rfind("$", 0) == 0) {
                name.erase(0, 1);
            } else if (name.rfind("skill:", 0) == 0) {
                name.erase(0, 6);
            }
            bool ok = !name.empty();
            for (size_t i = 0; ok && i < name.size();) {
                char32_t c = next_code_point(name, i);
                bool ascii_ok = (c < 0x80) && (std::isalnum(static_cast<int>(c)) || c == '-' ||
                                               c == '.' || c == ':' || c == '_');
                // Beyond ASCII, letters and digits of other scripts are kept; spaces are not.
                ok = ascii_ok || (c >= 0x80 && !is_unicode_space(c) && !is_invisible(c));
            }
            if (!ok)
                continue;
            commands.push_back(AvailableCommand{name, json_string(item, "description").value_or(""),
                                                skill->get<std::string>()});
        }
    }
    out.push_back(chat_event::Commands{std::move(commands)});
    return out;
}

std::vector<ChatEvent> background_work(UpdateDispatchState& state, const std::string& kind,
                                       const json& update, bool replay) {
    if (!replay)
        return apply_background_update(state, kind, update);
    // A replayed history only tells which work was seen; what still runs is reported live.
    if (kind == "async_task_spawned") {
        state.seen_tasks.insert(json_string(update, "asyncTaskId").value_or(""));
    } else if (kind == "subagent_spawned") {
        state.seen_subagents.insert(json_string(update, "subagentSessionId").value_or(""));
    } else {
        note_finished_background_work(state, kind, update);
    }
    return {};
}

std::vector<ChatEvent> usage_update(UpdateDispatchState&, const std::string&, const json& update,
                                    bool) {
    std::vector<ChatEvent> out;
    if (const json* rate = path(update, {"_meta", "_claude/rateLimit"})) {
        if (auto limit = parse_claude_rate_limit(*rate)) {
            out.push_back(chat_event::UsageLimits{{*limit}});
        }
    } else if (const json* rate2 = json_member(update, "_claude/rateLimit")) {
        if (auto limit = parse_claude_rate_limit(*rate2)) {
            out.push_back(chat_event::UsageLimits{{*limit}});
        }
    }
    return out;
}

UpdateHandler handler_for(std::string_view kind) {
    struct Entry {
        std::string_view kind;
        UpdateHandler handler;
    };
    static constexpr Entry kHandlers[] = {
        {"agent_message_chunk", agent_message_chunk},
        {"user_message_chunk", user_message_chunk},
        {"plan", plan},
        {"notice", notice},
        {"compaction_update", compaction_update},
        {"tool_call", tool_call},
        {"tool_call_update", tool_call},
        {"session_info_update", session_info_update},
        {"available_commands_update", available_commands_update},
        {"async_task_spawned", background_work},
        {"subagent_spawned", background_work},
        {"async_task_progress", background_work},
        {"async_task_state_update", background_work},
        {"subagent_state_update", background_work},
        {"usage_update", usage_update},
    };
    for (const Entry& e : kHandlers) {
        if (e.kind == kind)
            return e.handler;
    }
    return nullptr;
}

}  // namespace session_update

std::vector<ChatEvent> dispatch_session_update(UpdateDispatchState& state,
                                               const std::string& session_id, const json& update,
                                               bool replay) {
    if (state.orvik_notice_filter && is_orvik_discovery_noise(update))
        return {};
    if (session_id != state.session_id)
        return apply_child_session_update(state, session_id, update);
    std::string kind = json_string(update, "sessionUpdate").value_or("");
    // Agent text keeps its message id across thought chunks; anything else ends the message.
    if (kind != "agent_message_chunk" && kind != "agent_thought_chunk") {
        state.current_message_id.reset();
    }
    if (session_update::UpdateHandler handler = session_update::handler_for(kind))
        return handler(state, kind, update, replay);
    return {};
}

}  // namespace zephrin::agent
