/*
 * Turns an adapter's JSON requests into typed forms, and the user's decision back into a JSON
 * result. A permission request becomes a kind, details and options; a form schema becomes
 * questions, each paired by index with a target saying where its answer goes. The tool call of a
 * permission request can first be completed from an earlier update, which has to happen before the
 * request is read. When replying, every form answer is validated and converted again, and the
 * first error takes the place of the whole result.
 */
#include "agent/updates/agent_request.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "agent/unicode_text.h"
#include "base/bounded_json.h"
#include "base/json_member.h"

namespace zephrin::agent {

using nlohmann::json;

namespace {

// Gives empty text when there is no string to read, so callers compare or test with empty()
// instead of handling a missing key.
std::string string_at(const json& object, const char* key) {
    return json_string(object, key).value_or("");
}

// Returns a reference into `object`, or to a static empty array that outlives the call, so callers
// can loop without checking for a missing or mistyped key.
const json& array_at(const json& object, const char* key) {
    static const json kEmpty = json::array();
    const json* v = json_member(object, key);
    return v && v->is_array() ? *v : kEmpty;
}

// A string is shown without quotes and other values as JSON text, so the number 3 becomes "3" and
// a null becomes "null".
std::string value_text(const json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

std::string trimmed(const std::string& text) {
    return std::string(trim_unicode_space(text));
}

// Fills the details in order: the command first, then the content items, and a fallback only when
// neither gave one. Missing or mistyped parts are skipped, so even a request without a tool call
// gives a form.
RequestForm read_permission(const json& params, std::string id) {
    RequestForm form;
    form.permission = true;
    AgentRequest& r = form.request;
    r.id = std::move(id);
    const json* call = json_member(params, "toolCall");
    // Static, because `tool` may refer to it for the rest of the function.
    static const json kNone = json::object();
    const json& tool = call && call->is_object() ? *call : kNone;
    std::string title = string_at(tool, "title");
    std::string kind = string_at(tool, "kind");
    using Tag = RequestKind::Tag;
    // The tool's kind decides before its title does. The title becomes the question only for a
    // kind that has no branch here, and `tool_kind` stays unset for "fetch" and for those other
    // kinds.
    if (kind == "execute") {
        r.kind = {Tag::RunCommand, {}};
        r.tool_kind = ToolKind::Run;
    } else if (kind == "edit" || kind == "move" || kind == "delete") {
        r.kind = {Tag::FileChanges, {}};
        r.tool_kind = ToolKind::Edit;
    } else if (kind == "read") {
        r.kind = {Tag::ReadFile, {}};
        r.tool_kind = ToolKind::Read;
    } else if (kind == "fetch") {
        r.kind = {Tag::FetchPage, {}};
    } else if (kind == "search") {
        r.kind = {Tag::Search, {}};
        r.tool_kind = ToolKind::Search;
    } else if (!title.empty()) {
        r.kind = {Tag::Titled, title};
    } else {
        r.kind = {Tag::Other, {}};
    }

    const json* raw = json_member(tool, "rawInput");
    std::string name = string_at(tool, "name");
    // Terminal tools may wrap their input one level deeper, as in {"request":{"command":"ls"}}.
    // Moving `raw` to the inner object lets the command lookup below, and the raw input fallback,
    // work on either shape.
    if ((name == "terminal" || name == "shell") && raw && raw->is_object()) {
        const json* request = json_member(*raw, "request");
        if (request && request->is_object())
            raw = request;
    }
    if (raw) {
        const json* command = json_member(*raw, "command");
        if (command && command->is_string())
            r.details.push_back({"Command", command->get<std::string>(), true, false});
    }
    for (const json& item : array_at(tool, "content")) {
        std::string type = string_at(item, "type");
        if (type == "content") {
            const json* inner = json_member(item, "content");
            const json* text = inner ? json_member(*inner, "text") : nullptr;
            if (text && text->is_string())
                r.details.push_back({"Details", text->get<std::string>(), false, false});
        } else if (type == "diff") {
            const json* path = json_member(item, "path");
            const bool named = path && path->is_string();
            // The flag records whether the label came from a string path. Without it, the word
            // "Change" could not be told from a file of that name.
            r.details.push_back({named ? path->get<std::string>() : "Change",
                                 string_at(item, "newText"), true, named});
        }
    }
    // The fallback prefers the tool's input, indented by two spaces, over its title. An empty
    // input object counts as nothing to show. The title is not repeated as a detail when it
    // already is the question.
    if (r.details.empty()) {
        if (raw && raw->is_object() && !raw->empty()) {
            r.details.push_back({"Input", raw->dump(2), true, false});
        } else if (!title.empty() && r.kind.tag != Tag::Titled && r.kind.tag != Tag::Other) {
            r.details.push_back({"Request", title, false, false});
        }
    }
    // The order is kept because an accepting reply may fall back to the first option.
    for (const json& option : array_at(params, "options")) {
        r.options.push_back({string_at(option, "optionId"), string_at(option, "kind")});
    }
    return form;
}

// A schema without a type takes text. A type that is not a string, such as a list of types, or one
// not named here, such as "array", is unsupported, and a typed answer to it is then refused by
// convert_answer.
AnswerKind kind_of_type(const json& schema) {
    const json* type = json_member(schema, "type");
    if (!type)
        return AnswerKind::Text;
    if (!type->is_string())
        return AnswerKind::Unsupported;
    const std::string t = type->get<std::string>();
    if (t == "string")
        return AnswerKind::Text;
    if (t == "boolean")
        return AnswerKind::Boolean;
    if (t == "integer")
        return AnswerKind::Integer;
    if (t == "number")
        return AnswerKind::Number;
    return AnswerKind::Unsupported;
}

// Tries the titled form first, "anyOf" for several picks and "oneOf" for one, and reads "enum"
// only if that gave no options. The label is what the user picks and what answers are compared
// with; the value is what is sent back.
std::vector<QuestionOption> read_options(const json& source, bool multiple) {
    std::vector<QuestionOption> out;
    for (const json& choice : array_at(source, multiple ? "anyOf" : "oneOf")) {
        QuestionOption o;
        const json* value = json_member(choice, "const");
        // A choice without "const" is kept with a null value, so its label is "null" unless it has
        // a title.
        o.value = value ? *value : json(nullptr);
        const json* title = json_member(choice, "title");
        o.label = title && title->is_string() ? title->get<std::string>() : value_text(o.value);
        o.description = string_at(choice, "description");
        out.push_back(std::move(o));
    }
    if (!out.empty())
        return out;
    const json& values = array_at(source, "enum");
    const json& names = array_at(source, "enumNames");
    for (std::size_t i = 0; i < values.size(); ++i) {
        QuestionOption o;
        o.value = values[i];
        // "enumNames" is matched by position and may be shorter than "enum": with values ["a","b"]
        // and names ["A"], the labels are "A" and "b".
        o.label = i < names.size() && names[i].is_string() ? names[i].get<std::string>()
                                                           : value_text(o.value);
        out.push_back(std::move(o));
    }
    return out;
}

bool ends_with(const std::string& text, std::string_view end) {
    // The size check comes first, because the subtraction would wrap round for a text shorter than
    // the ending.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A whole JSON number: digits with an optional minus sign, no fraction and no exponent.
std::optional<json> read_json_number(const std::string& text, bool whole) {
    if (text.empty())
        return std::nullopt;
    json parsed = parse_json_bounded(text, nullptr, JsonFailure::Discards);
    // Parsing alone is not enough, since a text such as "true" is also valid JSON but no number.
    if (parsed.is_discarded() || !parsed.is_number())
        return std::nullopt;
    // The text is checked rather than the parsed value, so "4.0" and "1e3" are refused as whole
    // numbers although their values are whole.
    if (whole && (text.find_first_of(".eE") != std::string::npos))
        return std::nullopt;
    if (parsed.is_number_float() && !std::isfinite(parsed.get<double>()))
        return std::nullopt;
    return parsed;
}

}  // namespace

// Works in two passes: it first collects the keys that are questions of their own, then builds
// each question from its field and any companion. A schema or "properties" that is not an object
// gives an empty list.
std::vector<std::pair<Question, AnswerTarget>> read_questions(const json& schema) {
    std::vector<std::pair<Question, AnswerTarget>> out;
    if (!schema.is_object())
        return out;
    std::set<std::string> required;
    for (const json& key : array_at(schema, "required")) {
        if (key.is_string())
            required.insert(key.get<std::string>());
    }
    const json* properties = json_member(schema, "properties");
    if (!properties || !properties->is_object())
        return out;
    auto has = [&](const std::string& key) { return properties->contains(key); };
    std::vector<std::string> keys;
    for (auto it = properties->begin(); it != properties->end(); ++it) {
        const std::string& key = it.key();
        // A key is a companion only if the field it extends exists: "colour_custom" belongs to
        // "colour" when that is present, and is otherwise an ordinary question.
        bool companion = false;
        for (std::string_view end : {std::string_view("_custom"), std::string_view("_note")}) {
            if (ends_with(key, end) && has(key.substr(0, key.size() - end.size())))
                companion = true;
        }
        if (!companion)
            keys.push_back(key);
    }
    // Shorter keys come first and equal lengths go alphabetically, so "q2" is shown before "q10",
    // which plain text order would reverse.
    std::sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    for (const std::string& key : keys) {
        const json& field = (*properties)[key];
        Question q;
        q.key = key;
        q.multiple = string_at(field, "type") == "array";
        static const json kNone = json::object();
        const json* items = json_member(field, "items");
        // The choices of a multiple-choice field are described by its "items", those of a single
        // choice by the field itself.
        const json& source = q.multiple ? (items ? *items : kNone) : field;
        q.options = read_options(source, q.multiple);
        AnswerTarget target{key, std::nullopt};
        const json* target_schema = &field;
        // With options, a typed answer needs a companion to go to, and "_custom" wins over
        // "_note". Without a companion `typed_key` stays empty and only the options are accepted.
        // A field without options takes the typed answer under its own key.
        if (!q.options.empty()) {
            if (has(key + "_custom")) {
                target.typed_key = key + "_custom";
            } else if (has(key + "_note")) {
                target.typed_key = key + "_note";
            }
            q.custom = target.typed_key.has_value();
            // The typed answer must fit the companion's type, which may differ from the field's: a
            // choice among numbers can have a text companion.
            if (target.typed_key)
                target_schema = &(*properties)[*target.typed_key];
        } else {
            target.typed_key = key;
        }
        q.kind = kind_of_type(*target_schema);
        const json* title = json_member(field, "title");
        const json* description = json_member(field, "description");
        if (title && title->is_string()) {
            q.title = title->get<std::string>();
        } else if (description && description->is_string()) {
            q.title = description->get<std::string>();
        } else {
            q.title = key;
        }
        // A description that only repeats the title is dropped. This covers the case where the
        // title was itself taken from the description.
        if (description && description->is_string() &&
            trimmed(description->get<std::string>()) != trimmed(q.title)) {
            q.description = description->get<std::string>();
        }
        q.optional = required.count(key) == 0;
        if (!q.options.empty()) {
            q.placeholder = "Type another answer";
        } else {
            switch (q.kind) {
                case AnswerKind::Boolean:
                    q.placeholder = "true or false";
                    break;
                case AnswerKind::Integer:
                    q.placeholder = "Enter a whole number";
                    break;
                case AnswerKind::Number:
                    q.placeholder = "Enter a number";
                    break;
                default:
                    q.placeholder = "Type an answer";
                    break;
            }
        }
        out.emplace_back(std::move(q), std::move(target));
    }
    return out;
}

// Only two cases give a form: an elicitation in "form" mode and a permission request. The id is
// moved into whichever form is built.
std::optional<RequestForm> read_agent_request(const std::string& method, const json& params,
                                              std::string id) {
    if (method == "elicitation/create" && string_at(params, "mode") == "form") {
        RequestForm form;
        form.permission = false;
        form.request.id = std::move(id);
        form.request.kind = {RequestKind::Tag::Titled, string_at(params, "message")};
        const json* schema = json_member(params, "requestedSchema");
        // A missing schema is passed as null, which gives a form with a message and no questions.
        // Questions and targets are appended together, because build_request_reply pairs them by
        // index.
        for (auto& [question, target] : read_questions(schema ? *schema : json())) {
            form.request.questions.push_back(std::move(question));
            form.targets.push_back(std::move(target));
        }
        return form;
    }
    if (method == "session/request_permission")
        return read_permission(params, std::move(id));
    return std::nullopt;
}

// Works on its own copy of the params and returns it unchanged as soon as a part it needs is
// missing or of the wrong type.
json complete_tool_call(json params, const std::unordered_map<std::string, json>& open_tools) {
    if (!params.is_object())
        return params;
    auto call = params.find("toolCall");
    if (call == params.end() || !call->is_object())
        return params;
    auto id = call->find("toolCallId");
    if (id == call->end() || !id->is_string())
        return params;
    auto known = open_tools.find(id->get<std::string>());
    if (known == open_tools.end() || !known->second.is_object())
        return params;
    for (auto it = known->second.begin(); it != known->second.end(); ++it) {
        // Only top-level keys are merged. A "rawInput" in the request stays whole and is not mixed
        // with the earlier one.
        if (!call->contains(it.key()))
            (*call)[it.key()] = it.value();
    }
    return params;
}

// The variant holds a string only for an error; a text answer is returned as JSON, so callers can
// tell the two apart by type.
std::variant<json, std::string> convert_answer(AnswerKind kind, const std::string& answer) {
    const std::string t = trimmed(answer);
    switch (kind) {
        case AnswerKind::Text:
            // Text is sent as typed, with its outer spaces; the other kinds are read from the
            // trimmed copy.
            return json(answer);
        case AnswerKind::Boolean:
            if (t == "true")
                return json(true);
            if (t == "false")
                return json(false);
            return std::string("Enter true or false");
        case AnswerKind::Integer:
            if (auto n = read_json_number(t, true))
                return *n;
            return std::string("Enter a whole number");
        case AnswerKind::Number:
            if (auto n = read_json_number(t, false))
                return *n;
            return std::string("Enter a number");
        case AnswerKind::Unsupported:
            break;
    }
    return std::string("This field's answer type is not supported");
}

// The order of the checks decides which message the user sees: first the number of answers, then
// the options, and last the typed text. An empty list is fine only for an optional question.
std::optional<std::string> validate_elicitation_answer(const Question& q,
                                                       const std::vector<std::string>& answers) {
    const std::size_t n = answers.size();
    if (n == 0) {
        if (q.optional)
            return std::nullopt;
        return "Choose or enter an answer";
    }
    if (n > 1 && !q.multiple)
        return "Choose one answer";
    // Answers are compared with the labels shown, not with the values sent.
    auto is_label = [&](const std::string& a) {
        return std::any_of(q.options.begin(), q.options.end(),
                           [&](const QuestionOption& o) { return o.label == a; });
    };
    if (!q.options.empty()) {
        // Picks need no conversion, so they are accepted before the typed answer's kind is looked
        // at.
        if (std::all_of(answers.begin(), answers.end(), is_label))
            return std::nullopt;
        if (!q.custom)
            return "Choose an available answer";
    }
    // From here on the answer is a typed one, and only one is allowed. Two picks, or a pick
    // together with a typed text, are refused when not all of them are labels.
    if (n > 1)
        return "Enter one custom answer";
    if (!q.optional && trimmed(answers.front()).empty())
        return "Enter an answer";
    // The converted value is dropped here; build_request_reply converts the answer again when it
    // fills the content.
    auto converted = convert_answer(q.kind, answers.front());
    if (auto* error = std::get_if<std::string>(&converted))
        return *error;
    return std::nullopt;
}

// A permission request is answered from its options alone and ignores `answers`. A form uses them
// only when accepted, and needs one target for each question.
std::variant<json, std::string> build_request_reply(
    const RequestForm& form, bool accept,
    const std::map<std::string, std::vector<std::string>>& answers) {
    if (form.permission) {
        const auto& options = form.request.options;
        auto first_of = [&](std::string_view kind) -> const PermissionOption* {
            for (const auto& o : options) {
                if (o.kind == kind)
                    return &o;
            }
            return nullptr;
        };
        const PermissionOption* chosen = nullptr;
        if (accept) {
            // The one-time option is looked for first wherever it stands in the list, so a lasting
            // permission is not given while a single one is on offer.
            chosen = first_of("allow_once");
            if (!chosen)
                chosen = first_of("allow_always");
            if (!chosen && !options.empty())
                chosen = &options.front();
        } else {
            // Denying has no fallback to the first option, since that one might grant the request.
            // With no reject option the request is cancelled instead.
            chosen = first_of("reject_once");
            if (!chosen)
                chosen = first_of("reject_always");
        }
        if (!chosen)
            return withdrawn_request_reply(form);
        json outcome = json::object();
        outcome["outcome"] = "selected";
        outcome["optionId"] = chosen->option_id;
        json result = json::object();
        result["outcome"] = std::move(outcome);
        return result;
    }
    if (!accept)
        return json{{"action", "decline"}};
    json content = json::object();
    // Static, so that `given` can refer to it for a question that has no entry in the map.
    static const std::vector<std::string> kNoAnswers;
    for (std::size_t i = 0; i < form.request.questions.size(); ++i) {
        const Question& q = form.request.questions[i];
        const AnswerTarget& target = form.targets[i];
        auto it = answers.find(q.key);
        const std::vector<std::string>& given = it == answers.end() ? kNoAnswers : it->second;
        if (auto error = validate_elicitation_answer(q, given))
            return *error;
        // Validation has passed, so this question is optional; its key is left out of the content
        // rather than sent as null.
        if (given.empty())
            continue;
        json values = json::array();
        for (const std::string& a : given) {
            // Each label is replaced by the value of the first option that has it: with title "B"
            // and const "b", the answer "B" is sent as "b".
            for (const QuestionOption& o : q.options) {
                if (o.label == a) {
                    values.push_back(o.value);
                    break;
                }
            }
        }
        // A mix of picks and typed text was refused above, so any value found here means all the
        // answers were labels. Otherwise there is one typed answer, which goes under the target's
        // typed key.
        if (!values.empty()) {
            // A multiple-choice answer is always a list, even of one pick.
            content[q.key] = q.multiple ? values : values.front();
        } else if (target.typed_key) {
            auto converted = convert_answer(q.kind, given.front());
            if (auto* error = std::get_if<std::string>(&converted))
                return *error;
            content[*target.typed_key] = std::get<json>(converted);
        }
    }
    json result = json::object();
    result["action"] = "accept";
    result["content"] = std::move(content);
    return result;
}

// The two kinds of request need different shapes. For a form, "cancel" is distinct from the
// "decline" sent when the user refuses it.
json withdrawn_request_reply(const RequestForm& form) {
    if (form.permission)
        return json{{"outcome", json{{"outcome", "cancelled"}}}};
    return json{{"action", "cancel"}};
}

}  // namespace zephrin::agent
