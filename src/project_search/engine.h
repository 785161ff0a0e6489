#pragma once

// The project text search engine: walks a folder with the search walk rules (file_search/walk.h)
// on the file-search worker pool, searches each file with the matcher, and streams the files that
// hold matches, one line of context around each match, in batches at most every 60 ms and once at
// the end, until the walk ends, the search is cancelled or a limit is reached:
//
//   limit                      value        counted as
//   match lines                1000         lines with at least one range, over all kept files
//   stored line text           8 MiB        bytes of match and context lines
//   stored match ranges        65,536       over all lines
//   ranges per line            256          per line
//
// A file is skipped when it cannot be read, is not a regular file or has a line over 4 MiB; a
// NUL byte marks a file as binary and ends its search there. Texts are UTF-8 with invalid
// sequences replaced by U+FFFD; ranges are byte offsets into those texts.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "gui/core/color.h"
#include "gui/executor/cancellation.h"
#include "gui/executor/dispatcher.h"
#include "project_search/matcher.h"

namespace zephrin::components::theme {
struct SyntaxTheme;
}

namespace zephrin::project_search {

inline constexpr std::size_t kMaxMatchLines = 1000;
inline constexpr std::size_t kMaxFileMatchLines = 1000;
inline constexpr std::size_t kMaxTextBytes = 8u * 1024 * 1024;
inline constexpr std::size_t kMaxRanges = 65'536;
inline constexpr std::size_t kMaxRangesPerLine = 256;
inline constexpr std::size_t kMaxLineBytes = 4u * 1024 * 1024;
inline constexpr std::size_t kResultQueue = 64;
// Folder jobs of one search, queued or running, at most.
inline constexpr std::size_t kFolderJobs = 16;

// A stretch of shown text in a syntax colour: byte offsets into `MatchLine::text`.
struct SyntaxSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    gui::Hsla color;
    friend bool operator==(const SyntaxSpan&, const SyntaxSpan&) = default;
};

// One line of a result. Each run of consecutive lines is shown without the indent its non-blank
// lines share, tabs four spaces wide; a long line is shown cut: when its first match starts more
// than 80 bytes after that indent, the shown text starts 24 bytes before the match with "…", and
// at most 320 source bytes are shown.
struct MatchLine {
    // Match ranges in the source line (decoded), empty for a context line: a match is opened at
    // the first.
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    // The shown text and the match ranges within it.
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> display_ranges;
    // The shown text's syntax colours, in order; none for a file without a highlight language.
    std::vector<SyntaxSpan> spans;
    std::uint64_t line = 0;  // zero-based
    bool is_match() const { return !ranges.empty(); }
    friend bool operator==(const MatchLine&, const MatchLine&) = default;
};

struct FileMatches {
    std::filesystem::path path;
    std::vector<MatchLine> lines;  // ascending line order
    std::size_t match_lines() const;
};

struct SearchBudget {
    std::mutex mutex;
    std::size_t text_bytes = 0;
    std::size_t range_count = 0;
    std::atomic<bool> limited{false};
};

// Searches one file (blocking) into `out`, charging `budget`; false when the file yields nothing
// (unreadable, not a regular file, a line over 4 MiB, no match). At most 1000 matching lines of a
// file are kept. Stops at the walk token.
bool search_file(const std::filesystem::path& path, const Matcher& matcher, SearchBudget& budget,
                 const gui::CancelToken& walk, FileMatches& out);

// Colours the shown lines of `file` by the highlight language of its path: each run of
// consecutive lines is parsed on its own, so only the shown text is read. Stops at the token.
void highlight_lines(FileMatches& file, const components::theme::SyntaxTheme& theme,
                     const gui::CancelToken& walk);

// Keeps the first `remaining` match lines of `file`, with the context line right after the last
// kept one when it directly follows it.
void trim_at_limit(FileMatches& file, std::size_t remaining);

// The monotonic clock the search times its batches by; none is the steady clock.
using SearchClock = std::function<gui::TimePoint()>;

// The whole search (blocking; on a background thread): batches go to `send` in arrival order,
// each once more than 60 ms have passed on `clock` since the previous one (or the start), and
// what is left once the walk ends; lines are coloured with `syntax` when there is one. A quick
// search thus reaches the pane in one piece. Returns whether a limit cut the search short.
bool collect_matches(const std::filesystem::path& root, const Matcher& matcher, bool show_dotfiles,
                     const gui::CancelToken& run,
                     const std::function<void(std::vector<FileMatches>)>& send,
                     std::shared_ptr<const components::theme::SyntaxTheme> syntax = nullptr,
                     SearchClock clock = nullptr);

// For tests: called, on the worker that queues it, with the number of folder jobs queued or
// running once a job is queued; null removes it.
void set_folder_job_probe_for_testing(std::function<void(std::size_t)> probe);

// Whether `a` sorts before `b` as paths, component by component ("a/b" before "a-b").
bool path_before(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace zephrin::project_search
