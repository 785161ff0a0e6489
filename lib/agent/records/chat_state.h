#pragma once

// One chat's identity and settings, and the recovery input that lets the chat be found again after
// a restart. Both keep the JSON keys they do not know, so a record written by a newer version
// survives being read and rewritten by this one.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/records/child.h"
#include "agent/records/harness.h"
#include "agent/records/image_attachment.h"
#include "agent/records/json_fwd.h"
#include "base/result.h"

namespace zephrin::agent {

// Unsent composer input.
struct Draft {
    std::string text;
    std::vector<ImageAttachment> images;

    bool empty() const { return text.empty() && images.empty(); }
    // {"text", "images"}; stores the images' bytes.
    Result<Json> to_json(AgentStores& stores) const;
    Result<std::string> serialize(AgentStores& stores) const;
    static Result<Draft> deserialize(AgentStores& stores, const RecordView& record);
    friend bool operator==(const Draft&, const Draft&) = default;
};

struct Recovery {
    // Keys of the stored recovery object this version does not know, in the order met.
    JsonBox<Json> extra = JsonBox<Json>::object();
    // The chat's durable identity: a lowercase version-4 UUID that never changes.
    std::string id;
    // Orders the saved versions of this identity.
    uint64_t revision = 0;
    Draft draft;
    // The input of an earlier message being edited.
    std::optional<Draft> edit;
    std::vector<Child> children;

    static Recovery create();
    Result<Json> to_json(AgentStores& stores) const;
    static Result<Recovery> deserialize(AgentStores& stores, const RecordView& record);
};

struct ChatState {
    // Top-level keys of the stored record this version does not know, in the order met.
    JsonBox<Json> extra = JsonBox<Json>::object();
    std::optional<std::string> machine;
    Harness harness = Harness::Codex;
    std::filesystem::path directory;
    std::optional<std::string> session;
    std::optional<std::string> model;
    std::optional<std::string> reasoning;
    std::optional<std::string> service_tier;
    std::optional<std::string> title;
    std::optional<Recovery> recovery;

    // A chat for `directory`: Codex, nothing chosen yet, a fresh recovery.
    static ChatState create(std::filesystem::path directory);
    ChatState clone() const { return *this; }

    // The record as a JSON value; stores the images of the draft and the edit.
    Result<Json> to_json(AgentStores& stores) const;
    // Compact JSON; the same record always gives the same text.
    Result<std::string> serialize(AgentStores& stores) const;
    static Result<ChatState> deserialize_json(AgentStores& stores, std::string_view text);
    static Result<ChatState> deserialize(AgentStores& stores, const RecordView& record);
};

// A random version-4 UUID, lowercase and hyphenated.
std::string new_uuid_v4();

bool is_valid_utf8(std::string_view text);
// The path as UTF-8 text, or "path contains invalid UTF-8 characters".
Result<std::string> path_to_utf8(const std::filesystem::path& path);

}  // namespace zephrin::agent
