/*
 * Rebuilds the conversation from before a session's last compaction out of a transcript that holds
 * one JSON entry per line. The entries are indexed by uuid, the walk follows parent links back
 * from the last boundary, and the entries it met are then turned into session updates, oldest
 * first. Tool names noted from assistant entries decide how later tool results are shown, so that
 * order matters. A line that cannot be read is skipped, while an unreadable file or one without a
 * boundary gives an empty list.
 */
#include "agent/history/compacted.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/utf8.h"

namespace zephrin::agent {
namespace {

struct Metadata {
    // The uuid of the first entry in the preserved segment; compaction_predecessor prefers it to
    // the kept list.
    std::optional<std::string> segment_head;
    // The uuids of the preserved messages in their order. An empty list is told apart from none
    // here, but compaction_predecessor treats both alike.
    std::optional<std::vector<std::string>> kept;
};

// One line of the file.
struct Entry {
    std::string type;
    std::optional<std::string> subtype;
    std::optional<std::string> uuid;
    std::optional<std::string> parent;
    std::optional<std::string> logical_parent;
    bool sidechain = false;
    std::optional<Json> message;
    std::optional<Metadata> metadata;

    // An absent subtype compares unequal to the text, so it needs no test of its own.
    bool boundary() const { return type == "system" && subtype == "compact_boundary"; }
};

// A text member, or none when absent or null; false when it has another type.
bool optional_text(const Json& object, const char* key, std::optional<std::string>& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    if (!it->is_string())
        return false;
    out = it->get<std::string>();
    return true;
}

// Returning none is not a failure in itself, since null metadata gives none too. Only ok tells the
// two apart, and it is only ever set to false here, so the caller must pass it in as true.
std::optional<Metadata> read_metadata(const Json& value, bool& ok) {
    if (value.is_null())
        return std::nullopt;
    if (!value.is_object()) {
        ok = false;
        return std::nullopt;
    }
    Metadata meta;
    if (auto seg = value.find("preservedSegment"); seg != value.end() && !seg->is_null()) {
        // For a segment that is not an object, the end iterator merely gives head a value; the
        // test below stops at its first condition and never compares it.
        auto head = seg->is_object() ? seg->find("headUuid") : seg->end();
        if (!seg->is_object() || head == seg->end() || !head->is_string()) {
            ok = false;
            return std::nullopt;
        }
        meta.segment_head = head->get<std::string>();
    }
    if (auto kept = value.find("preservedMessages"); kept != value.end() && !kept->is_null()) {
        auto uuids = kept->is_object() ? kept->find("uuids") : kept->end();
        if (!kept->is_object() || uuids == kept->end() || !uuids->is_array()) {
            ok = false;
            return std::nullopt;
        }
        std::vector<std::string> ids;
        for (const Json& id : *uuids) {
            // One id that is not text spoils the whole entry, because read_entry drops the line
            // when ok is false. A shortened list could have a wrong first id, and the walk would
            // then resume in the wrong place.
            if (!id.is_string()) {
                ok = false;
                return std::nullopt;
            }
            ids.push_back(id.get<std::string>());
        }
        meta.kept = std::move(ids);
    }
    return meta;
}

// Gives none for a line that is not an object or has a member of the wrong type. The caller skips
// such a line, so a later parent link to its uuid finds nothing and ends the walk there.
std::optional<Entry> read_entry(std::string_view line) {
    // Another program's line, whose message may end up inside a saved chat: the outside bound.
    auto parsed = parse_json_strict(line, kJsonDepthLimit);
    if (!parsed.ok() || !parsed->value.is_object())
        return std::nullopt;
    // A key given twice anywhere in the entry's own members makes the line unreadable.
    for (const char* key : {"type", "subtype", "uuid", "parentUuid", "logicalParentUuid",
                            "isSidechain", "message", "compactMetadata"}) {
        if (parsed->repeated && parsed->repeated->count("/" + pointer_segment(key)))
            return std::nullopt;
    }
    Json& v = parsed->value;
    Entry entry;
    auto type = v.find("type");
    // The type is the one member that must be present. The caller also needs a uuid but tests for
    // that itself.
    if (type == v.end() || !type->is_string())
        return std::nullopt;
    entry.type = type->get<std::string>();
    if (!optional_text(v, "subtype", entry.subtype) || !optional_text(v, "uuid", entry.uuid) ||
        !optional_text(v, "parentUuid", entry.parent) ||
        !optional_text(v, "logicalParentUuid", entry.logical_parent))
        return std::nullopt;
    if (auto side = v.find("isSidechain"); side != v.end()) {
        // Unlike the text members, a null here rejects the line; only an absent member leaves the
        // default of false.
        if (!side->is_boolean())
            return std::nullopt;
        entry.sidechain = side->get<bool>();
    }
    // The message is moved out rather than copied, since it can be large and is not read from the
    // parsed value again.
    if (auto message = v.find("message"); message != v.end() && !message->is_null())
        entry.message = std::move(*message);
    if (auto meta = v.find("compactMetadata"); meta != v.end()) {
        bool ok = true;
        entry.metadata = read_metadata(*meta, ok);
        if (!ok)
            return std::nullopt;
    }
    return entry;
}

using Index = std::unordered_map<std::string, Entry>;

// Finds the entry at which the walk continues behind a boundary. Preserved messages are stepped
// over by taking the parent of the first one: with kept ids "m7" and "m8", where the parent of
// "m7" is "m6", the answer is "m6". Without any preserved ids the boundary's own logical parent is
// used.
std::optional<std::string> compaction_predecessor(const Entry& boundary, const Index& index) {
    if (!boundary.metadata)
        return boundary.logical_parent;
    std::optional<std::string> head;
    if (boundary.metadata->segment_head) {
        head = boundary.metadata->segment_head;
    } else if (boundary.metadata->kept && !boundary.metadata->kept->empty()) {
        head = boundary.metadata->kept->front();
    } else {
        return boundary.logical_parent;
    }
    auto found = index.find(*head);
    // A head that was not indexed ends the walk; the logical parent is not tried in its place.
    if (found == index.end())
        return std::nullopt;
    return found->second.parent;
}

// Names are matched exactly, upper and lower case included, and a tool that is not listed here
// becomes "other".
const char* tool_kind(const std::string& name) {
    if (name == "Read")
        return "read";
    if (name == "Grep" || name == "Glob" || name == "WebSearch")
        return "search";
    if (name == "Edit" || name == "Write" || name == "MultiEdit" || name == "NotebookEdit")
        return "edit";
    if (name == "Bash")
        return "execute";
    if (name == "WebFetch")
        return "fetch";
    return "other";
}

// Accepts any value, so callers can look into data of unknown shape without testing it first. The
// pointer refers into the object and holds only as long as that stays alive and unchanged.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

Json copy_or_null(const Json* value) {
    return value ? *value : Json(nullptr);
}

std::string text_or_empty(const Json* value) {
    return value && value->is_string() ? value->get<std::string>() : "";
}

// Edit gives one diff, MultiEdit one for each of its edits, and other tools except Write an empty
// array, which the update still carries as its content.
Json tool_diffs(const std::string& name, const Json& input) {
    Json diffs = Json::array();
    if (name == "Edit") {
        diffs.push_back(diff_content(member(input, "old_string"), member(input, "new_string")));
    } else if (name == "Write") {
        // Only the new content is taken from a Write, so its old text is null.
        diffs.push_back(diff_content(nullptr, member(input, "content")));
    } else if (name == "MultiEdit") {
        const Json* edits = member(input, "edits");
        if (edits && edits->is_array()) {
            for (const Json& edit : *edits)
                diffs.push_back(
                    diff_content(member(edit, "old_string"), member(edit, "new_string")));
        }
    }
    return diffs;
}

using ToolNames = std::unordered_map<std::string, std::string>;

// Handles the elements in their order and notes each tool call in names. Elements other than text
// and tool calls leave no update.
void project_assistant(const Json& message, ToolNames& names, std::vector<Json>& out) {
    const Json* content = member(message, "content");
    if (!content || !content->is_array())
        return;
    for (const Json& element : *content) {
        const Json* type = member(element, "type");
        if (!type || !type->is_string())
            continue;
        const std::string& kind = type->get_ref<const std::string&>();
        if (kind == "tool_use") {
            std::string name = text_or_empty(member(element, "name"));
            std::string id = text_or_empty(member(element, "id"));
            Json input = copy_or_null(member(element, "input"));
            // Results carry only the call's id, so project_tool_result depends on this entry to
            // learn the tool. If an id comes twice, the later name replaces the earlier one.
            names[id] = name;
            Json update = Json::object();
            update["sessionUpdate"] = "tool_call";
            update["toolCallId"] = id;
            update["status"] = "pending";
            update["kind"] = tool_kind(name);
            update["content"] = tool_diffs(name, input);
            // The move must follow tool_diffs, which still reads the input. That puts "content" in
            // before "rawInput", and the copy below restores their order.
            update["rawInput"] = std::move(input);
            Json meta = Json::object();
            meta["claudeCode"] = Json::object();
            meta["claudeCode"]["toolName"] = name;
            update["_meta"] = std::move(meta);
            // Keys in the order the update carries them.
            Json ordered = Json::object();
            for (const char* key :
                 {"sessionUpdate", "toolCallId", "status", "kind", "rawInput", "content", "_meta"})
                ordered[key] = std::move(update[key]);
            out.push_back(std::move(ordered));
        } else if (kind == "text") {
            Json update = Json::object();
            update["sessionUpdate"] = "agent_message_chunk";
            // All text elements of one message share its id, which is null when the message has
            // none.
            update["messageId"] = copy_or_null(member(message, "id"));
            Json block = Json::object();
            block["type"] = "text";
            block["text"] = copy_or_null(member(element, "text"));
            update["content"] = std::move(block);
            out.push_back(std::move(update));
        }
    }
}

Json user_chunk(const std::string& uuid, Json content) {
    Json update = Json::object();
    update["sessionUpdate"] = "user_message_chunk";
    update["messageId"] = uuid;
    update["content"] = std::move(content);
    return update;
}

void project_tool_result(const Json& block, const ToolNames& names, std::vector<Json>& out) {
    std::string id = text_or_empty(member(block, "tool_use_id"));
    const Json* is_error = member(block, "is_error");
    // An absent flag, or one that is not a boolean, counts as success.
    bool failed = is_error && is_error->is_boolean() && is_error->get<bool>();
    std::string output;
    if (const Json* content = member(block, "content")) {
        if (content->is_string()) {
            output = content->get<std::string>();
        } else if (content->is_array()) {
            for (const Json& part : *content) {
                const Json* text = member(part, "text");
                // Text parts are joined with nothing between them, so "ab" and "cd" give "abcd".
                // Parts without text add nothing.
                if (text && text->is_string())
                    output += text->get_ref<const std::string&>();
            }
        }
    }
    Json update = Json::object();
    update["sessionUpdate"] = "tool_call_update";
    update["toolCallId"] = id;
    update["status"] = failed ? "failed" : "completed";
    // The call may be absent from the chain, for instance when the walk ended before reaching it.
    // The tool is then unknown, and the output goes out as plain content so that it is not lost.
    auto name = names.find(id);
    std::string tool = name == names.end() ? std::string() : name->second;
    // Command output travels in "_meta" as terminal data, and the update then has no "content".
    if (name != names.end() && tool == "Bash") {
        Json meta = Json::object();
        meta["terminal_output_delta"] = Json::object();
        meta["terminal_output_delta"]["data"] = output;
        update["_meta"] = std::move(meta);
    } else if (name != names.end() && (tool == "Read" || tool == "Edit" || tool == "Write" ||
                                       tool == "MultiEdit" || tool == "NotebookEdit")) {
        // The diff or the file read was shown with the call itself.
    } else {
        Json text = Json::object();
        text["type"] = "text";
        text["text"] = output;
        Json wrapped = Json::object();
        wrapped["type"] = "content";
        wrapped["content"] = std::move(text);
        update["content"] = Json::array({std::move(wrapped)});
    }
    out.push_back(std::move(update));
}

void project_user(const Entry& entry, const Json& message, const ToolNames& names,
                  std::vector<Json>& out) {
    // Every chunk of this entry carries the entry's uuid as its message id, unlike assistant
    // chunks, which use the id inside the message.
    const std::string uuid = entry.uuid.value_or("");
    Json blocks = Json::array();
    if (const Json* content = member(message, "content")) {
        // Content given as a plain string is wrapped as a single text block, so both shapes pass
        // through the loop below.
        if (content->is_string()) {
            Json text = Json::object();
            text["type"] = "text";
            text["text"] = *content;
            blocks.push_back(std::move(text));
        } else if (content->is_array()) {
            blocks = *content;
        }
    }
    for (const Json& block : blocks) {
        const Json* type = member(block, "type");
        if (!type || !type->is_string())
            continue;
        const std::string& kind = type->get_ref<const std::string&>();
        if (kind == "text") {
            const Json* text = member(block, "text");
            // A text block without text is dropped here, whereas project_assistant sends such a
            // block with null.
            if (!text || !text->is_string())
                continue;
            Json content = Json::object();
            content["type"] = "text";
            content["text"] = *text;
            out.push_back(user_chunk(uuid, std::move(content)));
        } else if (kind == "image") {
            const Json* source = member(block, "source");
            // An image without a source still gives a chunk, with null for its type and its data.
            Json content = Json::object();
            content["type"] = "image";
            content["mimeType"] = copy_or_null(source ? member(*source, "media_type") : nullptr);
            content["data"] = copy_or_null(source ? member(*source, "data") : nullptr);
            out.push_back(user_chunk(uuid, std::move(content)));
        } else if (kind == "tool_result") {
            project_tool_result(block, names, out);
        }
    }
}

}  // namespace

Json diff_content(const Json* old_text, const Json* new_text) {
    Json diff = Json::object();
    diff["type"] = "diff";
    diff["oldText"] = copy_or_null(old_text);
    diff["newText"] = copy_or_null(new_text);
    return diff;
}

std::vector<Json> project_native_transcript(const std::filesystem::path& transcript) {
    // Binary mode keeps the bytes as they are; the loop below removes a carriage return at the end
    // of a line itself.
    std::ifstream in(transcript, std::ios::binary);
    if (!in)
        return {};
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || !utf8::is_valid(text))
        return {};
    // A session that was never compacted costs one read and one search.
    if (text.find("\"compact_boundary\"") == std::string::npos)
        return {};

    Index index;
    std::optional<std::string> last_boundary;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack a newline. For "a\nb", of size 3, the second round takes end as 3
        // and sets start to 4, which ends the loop.
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        start = end + 1;
        auto entry = read_entry(line);
        // Side chain entries are left out of the index, so neither a boundary among them nor a
        // parent link to one of them counts.
        if (!entry || !entry->uuid || entry->sidechain)
            continue;
        if (entry->boundary())
            last_boundary = entry->uuid;
        // The key is a copy of its own because the same call moves the entry, uuid included, into
        // the map. A later line with the same uuid replaces the earlier one.
        std::string key = *entry->uuid;
        index.insert_or_assign(std::move(key), std::move(*entry));
    }
    // The quick search may have matched something that is not a usable boundary, such as an
    // unreadable line or a side chain entry.
    if (!last_boundary)
        return {};

    // Back from just before the last boundary towards the start. Each entry is taken once, so
    // entries whose parents form a cycle end the walk instead of repeating.
    std::vector<const Entry*> chain;
    std::unordered_set<std::string> visited;
    // The lookup cannot fail, because a boundary is indexed right after it is noted and nothing is
    // erased. Say "u1", "a2" and "u3" follow one another and the boundary keeps "u3": the walk
    // starts at "a2", goes on to "u1" and stops there for want of a parent.
    std::optional<std::string> next = compaction_predecessor(index.at(*last_boundary), index);
    while (next) {
        auto found = index.find(*next);
        if (found == index.end() || chain.size() >= index.size() || !visited.insert(*next).second)
            break;
        const Entry& entry = found->second;
        // The chain points into the index, which must not change from here until the updates are
        // built.
        chain.push_back(&entry);
        // An earlier boundary is crossed by the same rule as the last one, so the messages it
        // preserved are stepped over too.
        next = entry.boundary() ? compaction_predecessor(entry, index) : entry.parent;
    }

    std::vector<Json> updates;
    ToolNames names;
    // The chain runs from newest to oldest. Going through it in reverse gives the order of the
    // conversation and puts a tool call's name in place before its result needs it.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Entry& entry = **it;
        if (entry.boundary()) {
            // An earlier compaction stays visible as an update of its own, and any message the
            // boundary entry carries is not shown.
            Json update = Json::object();
            update["sessionUpdate"] = "compaction_update";
            update["status"] = "completed";
            updates.push_back(std::move(update));
            continue;
        }
        // Entries without a message, and those of types not handled below, give no update. They
        // were still needed in the chain, since their parent links lead to older entries.
        if (!entry.message)
            continue;
        const Json& message = *entry.message;
        if (entry.type == "assistant") {
            project_assistant(message, names, updates);
        } else if (entry.type == "user") {
            project_user(entry, message, names, updates);
        }
    }
    return updates;
}

}  // namespace zephrin::agent
