#pragma once

// Skills and commands a chat's harness can load, found in the user's and the project's skill
// folders, and the `$name` mentions of them in prompt text: found while the user types, turned
// into links to the skill file when a prompt is sent ("[$name](<file:///…>)") and back into
// mentions when the harness replays a user message. Nothing is cached: each discovery reads the
// file system afresh, so it blocks and belongs on a background task.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/records/harness.h"

namespace zephrin::agent {

struct Skill {
    // Valid by `is_valid_skill_name`.
    std::string name;
    std::string description;
    // Absolute, symbolic links resolved.
    std::filesystem::path path;
    friend bool operator==(const Skill&, const Skill&) = default;
};

// Skill roots accept "SKILL.md" files; command roots (Claude's) also any ".md" file.
enum class SkillRootMode { Skill, Command };

struct SkillFrontMatter {
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<bool> user_invocable;
};

struct SkillMention {
    // Byte offsets: of the `$`, and just after the name.
    std::size_t start = 0;
    std::size_t end = 0;
    Skill skill;
};

// Not empty; every character a letter or digit of any script, or one of "-", ".", ":", "_".
bool is_valid_skill_name(std::string_view name);

// The skills of `harness` for a chat in `folder`, sorted by name then path. A later root wins a
// name; `advertised` (what the adapter announced) fills names nobody else took. Never fails:
// anything unreadable is skipped.
std::vector<Skill> discover_skills(Harness harness, const std::filesystem::path& folder,
                                   const std::vector<Skill>& advertised);

// None when the file must be skipped (not a regular UTF-8 file of at most 256 KiB, empty,
// unterminated or unreadable front matter).
std::optional<SkillFrontMatter> read_skill_front_matter(const std::filesystem::path& path);

std::vector<SkillMention> find_skill_mentions(std::string_view text,
                                              const std::vector<Skill>& skills);

// Every mention replaced by a link to its skill file. Reads the file system only when the text
// holds a `$`.
std::string expand_skill_mentions(std::string_view text, Harness harness,
                                  const std::filesystem::path& folder,
                                  const std::vector<Skill>& advertised);
// The links of `expand_skill_mentions` turned back into mentions; anything else is kept.
std::string collapse_skill_links(std::string_view text);

// "file://" and the absolute path, percent-encoded where a URL path needs it.
std::string file_url(const std::filesystem::path& path);

}  // namespace zephrin::agent
