#pragma once

// What an adapter asks the user in the middle of a turn: a permission request for a tool call
// (`session/request_permission`) or a form of questions (`elicitation/create` in "form" mode).
// Requests are read leniently into typed records for the chat view; answers are checked and turned
// into the JSON-RPC result here, so the view and the connection apply the same rules.

#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "agent/records/child.h"
#include "agent/records/json_box.h"

namespace zephrin::agent {

// What is asked; the view words its question from the variant. `AllowNamed` and `Titled` carry a
// text: what to allow, or the question itself.
struct RequestKind {
    enum class Tag {
        RunCommand,
        FileChanges,
        Edit,
        ReadFile,
        FetchPage,
        Search,
        AllowNamed,
        Titled,
        Other
    };
    Tag tag = Tag::Other;
    std::string text;
    friend bool operator==(const RequestKind&, const RequestKind&) = default;
};

struct RequestDetail {
    std::string label;
    std::string text;
    bool code = false;           // a command, raw input or a file's new text rather than prose
    bool label_is_path = false;  // the label is the path of the file the text is for
    friend bool operator==(const RequestDetail&, const RequestDetail&) = default;
};

struct PermissionOption {
    std::string option_id;
    std::string kind;
    friend bool operator==(const PermissionOption&, const PermissionOption&) = default;
};

enum class AnswerKind { Text, Boolean, Integer, Number, Unsupported };

struct QuestionOption {
    std::string label;
    JsonBox<nlohmann::json> value;
    std::string description;
};

// One field of a question form.
struct Question {
    std::string key;
    std::string title;
    std::optional<std::string> description;
    AnswerKind kind = AnswerKind::Text;
    std::vector<QuestionOption> options;
    bool multiple = false;
    bool custom = false;  // options, and one typed answer outside them is accepted too
    bool optional = false;
    std::string placeholder;
};

struct AgentRequest {
    std::string id;
    RequestKind kind;
    std::vector<RequestDetail> details;
    std::vector<PermissionOption> options;
    std::vector<Question> questions;
    std::optional<ToolKind> tool_kind;
};

// Where the answers to one question go: its key, and the key under which a typed answer is
// returned (none when only its options may be chosen).
struct AnswerTarget {
    std::string key;
    std::optional<std::string> typed_key;
};

// A request shown to the user and not yet answered, without its responder (the connection keeps
// that beside it).
struct RequestForm {
    bool permission = true;
    AgentRequest request;
    std::vector<AnswerTarget> targets;  // one per question
};

// Reads a served request; none for another method or an elicitation in another mode (the
// adapter is then told "Method not found"). `id` becomes the request's id.
std::optional<RequestForm> read_agent_request(const std::string& method,
                                              const nlohmann::json& params, std::string id);

// The request's params with its `toolCall` completed from the `tool_call` update of the same id
// that the session reported earlier (`open_tools`, by tool call id): keys the request lacks are
// copied, the ones it has stay.
nlohmann::json complete_tool_call(
    nlohmann::json params, const std::unordered_map<std::string, nlohmann::json>& open_tools);

// The questions of a form schema, in the order they are shown, with their answer targets.
std::vector<std::pair<Question, AnswerTarget>> read_questions(const nlohmann::json& schema);

// Checks the answers to one question; the error text when they are not acceptable.
std::optional<std::string> validate_elicitation_answer(const Question& question,
                                                       const std::vector<std::string>& answers);

// A typed answer as the JSON value it stands for, or the error text.
std::variant<nlohmann::json, std::string> convert_answer(AnswerKind kind,
                                                         const std::string& answer);

// The JSON-RPC result answering `form`, or the error text of an unacceptable answer (nothing is
// sent then and the request stays pending).
std::variant<nlohmann::json, std::string> build_request_reply(
    const RequestForm& form, bool accept,
    const std::map<std::string, std::vector<std::string>>& answers);

// The result of a request withdrawn unanswered (a turn's end, Stop, a chat closing).
nlohmann::json withdrawn_request_reply(const RequestForm& form);

}  // namespace zephrin::agent
