#pragma once

// What surrounds the agent's turn when it writes a commit message: the staged diff written to a
// file for it to read, the check that the staged state did not move meanwhile, the cap on the
// text it may send back and the reading of its reply, which must be exactly
// {"commit_message": "..."} and a sane message.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "git/repository.h"

namespace zephrin::commit_message {

inline constexpr size_t kReplyLimit = 16'384;
inline constexpr size_t kMessageLimit = 1'500;
inline constexpr std::string_view kMergeNote = "This commit completes an in-progress merge.\n";
inline constexpr std::string_view kTooMuchText = "The model returned too much text. Try again.";
inline constexpr std::string_view kInvalidReply =
    "The model returned an invalid commit message. Try again or choose another model.";
inline constexpr std::string_view kBadMessage =
    "The model returned an empty or invalid commit message. Try again.";
inline constexpr std::string_view kConflicts =
    "Resolve and stage conflicts before generating a commit message.";
inline constexpr std::string_view kNothingStaged =
    "Stage changes before generating a commit message.";
inline constexpr std::string_view kStagedMoved =
    "Staged changes changed while preparing the message. Try again.";

struct StagedDiff {
    std::string text;
    std::string fingerprint;
};

// Writes the staged diff of `repo` to `file`; nothing in the repository changes.
Result<StagedDiff> write_staged_diff(const git::Repository& repo,
                                     const std::filesystem::path& file);
Result<bool> check_staged_unchanged(const git::Repository& repo, const std::string& fingerprint);
Result<void> check_reply_size(const std::vector<std::string>& texts);
Result<std::string> parse_reply(std::string_view text);

// The line count of the prompt: line feeds, plus one when text follows the last.
size_t count_lines(std::string_view text);
// The fixed prompt naming the diff's size.
std::string commit_prompt(size_t bytes, size_t lines);

}  // namespace zephrin::commit_message
