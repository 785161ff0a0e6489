/*
 * Resolves the folder chosen for a chat and, when a Claude chat's state comes with the request,
 * renames its transcript and companion folder into the project folder of the new directory.
 * move_to_project drives the rest: require_directory yields a canonical path, native_session_path
 * finds the transcript, and claude_project_folder derives the target's name from the path. The
 * session id is checked before it becomes part of a path. Nothing is cached, so the environment
 * and the file system are read anew on each call.
 */
#include "chat/model/folder_move.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

namespace zephrin::chat {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCannotMove = "Cannot move chat: ";
constexpr const char* kSessionsUnavailable = "The harness's sessions are unavailable";
constexpr std::size_t kProjectNameLimit = 200;

// The UTF-16 code units of UTF-8 text; a byte that starts no valid sequence counts as U+FFFD.
std::vector<char16_t> utf16_units(const std::string& text) {
    std::vector<char16_t> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        // These defaults stand when no branch below matches: one U+FFFD is emitted and one byte
        // consumed, so the byte after a broken lead byte is decoded on its own.
        uint32_t cp = 0xFFFD;
        std::size_t len = 1;
        // The bounds test comes first, so a sequence cut off by the end of the text is not read
        // past it.
        auto cont = [&](std::size_t k) {
            return i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        };
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0 && cont(1)) {
            cp = ((b & 0x1Fu) << 6) | (text[i + 1] & 0x3F);
            len = 2;
        } else if ((b & 0xF0) == 0xE0 && cont(1) && cont(2)) {
            cp = ((b & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3F);
            len = 3;
        } else if ((b & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
            cp = ((b & 0x07u) << 18) | ((text[i + 1] & 0x3Fu) << 12) |
                 ((text[i + 2] & 0x3Fu) << 6) | (text[i + 3] & 0x3F);
            len = 4;
        }
        // Characters above U+FFFF take two units: U+1F600 leaves 0xF600 after the subtraction,
        // which gives 0xD83D and 0xDE00.
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            // Four bytes can encode values above U+10FFFF; such a value becomes a single U+FFFD.
            out.push_back(static_cast<char16_t>(cp > 0xFFFF ? 0xFFFD : cp));
        }
        i += len;
    }
    return out;
}

std::string base36(uint64_t value) {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    if (value == 0)
        return "0";
    std::string out;
    while (value > 0) {
        // Division yields the lowest digit first, so each digit goes in front: 37 gives "1", then
        // "11".
        out.insert(out.begin(), kDigits[value % 36]);
        value /= 36;
    }
    return out;
}

Error cannot_move(const std::string& why) {
    return Error(std::string(kCannotMove) + why);
}

}  // namespace

Result<fs::path> require_directory(const std::string& text, const fs::path& base) {
    if (text.empty())
        return Error("Enter a file or directory path");
    fs::path path(text);
    if (path.is_relative())
        path = base / path;
    std::error_code ec;
    // canonical() fails on a path that does not exist and resolves symbolic links, so one folder
    // reached by two spellings leads to one project name.
    fs::path canonical = fs::canonical(path, ec);
    if (ec)
        return Error(path.string() + ": " + ec.message());
    if (!fs::is_directory(canonical, ec))
        return Error("Choose a directory, not a file");
    return canonical;
}

fs::path nearest_existing_folder(const fs::path& path) {
    std::error_code ec;
    // A relative path ends in an empty parent, which stops the loop; the root is its own parent
    // and needs the break below.
    for (fs::path p = path; !p.empty(); p = p.parent_path()) {
        if (fs::is_directory(p, ec))
            return p;
        if (p == p.parent_path())
            break;
    }
    return path;
}

std::optional<fs::path> claude_home_dir() {
    if (const char* dir = std::getenv("CLAUDE_CONFIG_DIR"); dir && *dir)
        return fs::path(dir);
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".claude";
    return std::nullopt;
}

// Each UTF-16 unit gives one character, so the name is as long as the unit list. Different
// directories can share a short name: "/a b" and "/a-b" both become "-a-b".
fs::path claude_project_folder(const fs::path& claude_home, const fs::path& directory) {
    const std::vector<char16_t> units = utf16_units(directory.string());
    std::string name;
    name.reserve(units.size());
    for (char16_t u : units) {
        bool alnum = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
        name.push_back(alnum ? static_cast<char>(u) : '-');
    }
    if (name.size() > kProjectNameLimit) {
        uint32_t hash = 0;  // wraps like 32-bit signed arithmetic
        // The hash runs over the original units, not the replaced name, so long paths that differ
        // only in replaced characters or behind the cut can still get different names.
        for (char16_t u : units)
            hash = hash * 31u + u;
        // Widened to 64 bits before the sign is dropped, because the absolute value of the lowest
        // 32-bit integer, 2147483648, does not fit in 32 signed bits.
        int64_t signed_hash = static_cast<int32_t>(hash);
        name = name.substr(0, kProjectNameLimit) + "-" +
               base36(static_cast<uint64_t>(signed_hash < 0 ? -signed_hash : signed_hash));
    }
    return claude_home / "projects" / name;
}

bool is_safe_session_id(const std::string& id) {
    // Refusing a leading dot covers "." and hidden names; the search at the end catches ".."
    // further inside, as in "a..b".
    if (id.empty() || id.size() > 128 || id.front() == '.')
        return false;
    for (char c : id) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  c == '-' || c == '_' || c == '.';
        if (!ok)
            return false;
    }
    return id.find("..") == std::string::npos;
}

Result<std::optional<fs::path>> native_session_path(const agent::ChatState& state) {
    if (!state.session)
        return Error("This chat has not started yet");
    // Must come before the id is joined to a folder below, since a separator or ".." in it could
    // lead out of the projects folder.
    if (!is_safe_session_id(*state.session))
        return Error("Invalid session id");
    if (state.harness != agent::Harness::Claude)
        return Error("Chat transcript is unavailable");
    std::optional<fs::path> home = claude_home_dir();
    if (!home)
        return Error(kSessionsUnavailable);
    const std::string file = *state.session + ".jsonl";
    std::error_code ec;
    fs::path direct = claude_project_folder(*home, state.directory) / file;
    if (fs::is_regular_file(direct, ec))
        return std::optional<fs::path>(direct);
    // The transcript may lie under another directory's project, so each folder in "projects" is
    // tried. The order of iteration is unspecified: with several matches, the first one met is
    // returned.
    fs::directory_iterator it(*home / "projects", ec);
    // A "projects" folder that cannot be opened counts as no transcript, not as an error.
    if (ec)
        return std::optional<fs::path>();
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        fs::path candidate = it->path() / file;
        if (fs::is_regular_file(candidate, ec))
            return std::optional<fs::path>(candidate);
    }
    return std::optional<fs::path>();
}

Result<void> rename_no_replace(const fs::path& from, const fs::path& to) {
    // RENAME_NOREPLACE makes the kernel check the destination and rename in one step; a separate
    // exists() test would leave a gap in which another process could create the file.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    // Saved at once, because building the messages below may change errno.
    const int err = errno;
    if (err == EEXIST)
        return Error(to.string() + " already exists");
    return Error(from.string() + ": " + std::strerror(err));
}

Result<fs::path> move_to_project(const FolderChangeRequest& request) {
    // The chat's current folder may be gone, so a relative choice is resolved from its closest
    // surviving ancestor.
    const fs::path base = nearest_existing_folder(request.current);
    Result<fs::path> resolved = require_directory(request.chosen, base);
    if (!resolved.ok())
        return resolved;
    const fs::path& directory = *resolved;
    const auto& state = request.state;
    if (!state || state->harness != agent::Harness::Claude || !state->session)
        return directory;
    Result<std::optional<fs::path>> transcript = native_session_path(*state);
    if (!transcript.ok())
        return cannot_move(transcript.error().to_string());
    // Without a transcript the folder change still succeeds, and no companion folder is looked
    // for.
    if (!*transcript)
        return directory;
    std::optional<fs::path> home = claude_home_dir();
    if (!home)
        return cannot_move(kSessionsUnavailable);
    const std::string& session = *state->session;
    const fs::path target = claude_project_folder(*home, directory);
    const fs::path& file = **transcript;
    std::optional<fs::path> companion;
    std::error_code ec;
    // A companion folder beside the transcript is preferred; the wider search runs only when there
    // is none.
    if (fs::path beside = file.parent_path() / session; fs::is_directory(beside, ec)) {
        companion = beside;
    } else {
        companion = agent::find_session_file(*home / "projects", session);
    }
    // A rename does not create the parent of its destination, so the target must exist before
    // either move.
    fs::create_directories(target, ec);
    if (ec)
        return cannot_move(target.string() + ": " + ec.message());
    // The companion folder and the transcript move together or not at all, so the session is
    // never split between two project folders.
    std::optional<std::pair<fs::path, fs::path>> moved_companion;
    // A companion already in the target is skipped, as renaming it onto itself would fail with
    // EEXIST.
    if (companion && companion->parent_path() != target) {
        fs::path to = target / session;
        if (Result<void> r = rename_no_replace(*companion, to); !r.ok())
            return cannot_move(r.error().to_string());
        // Both ends are kept so that a failed transcript move can be undone by renaming in the
        // other direction.
        moved_companion.emplace(*companion, to);
    }
    if (file.parent_path() != target) {
        if (Result<void> r = rename_no_replace(file, target / (session + ".jsonl")); !r.ok()) {
            if (moved_companion) {
                if (Result<void> back =
                        rename_no_replace(moved_companion->second, moved_companion->first);
                    !back.ok()) {
                    // When the undo fails too, both causes are reported, as the companion folder
                    // is then no longer beside its transcript's old place.
                    return cannot_move(r.error().to_string() + "; " + back.error().to_string());
                }
            }
            return cannot_move(r.error().to_string());
        }
    }
    return directory;
}

}  // namespace zephrin::chat
