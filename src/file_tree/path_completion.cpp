/*
 * Splits the typed text at its last slash, lists the folder named by the left part, keeps the
 * entries matching the right part, then sorts them and works out the beginning they share. All
 * disk access happens in complete_path. next_completion works only on the value that call returned
 * and changes it in place, so the same value has to be passed on each press for the steps to move
 * on.
 */
#include "file_tree/path_completion.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/lowercase.h"
#include "base/utf8.h"
#include "document/file_errors.h"
#include "file_tree/folder_source.h"
#include "file_tree/texts.h"

namespace zephrin::file_tree {
namespace {

// Expects valid UTF-8, which the caller checks first. It tests decoded characters because the byte
// 0x80 is also an ordinary continuation byte: "\xc2\x80" is refused, while "\xe2\x80\xa6" (an
// ellipsis) passes.
bool has_control(std::string_view name) {
    std::size_t i = 0;
    while (i < name.size()) {
        const char32_t c = utf8::decode(name, i);
        if (c <= 0x1f || (c >= 0x7f && c <= 0x9f))
            return true;
    }
    return false;
}

enum class Kind { Folder, File, Other };

// The type readdir reports settles most entries without a stat; only links and unreported types
// cost one.
Kind kind_of(const std::filesystem::path& path, unsigned char type) {
    struct stat st {};
    if (type == DT_DIR)
        return Kind::Folder;
    if (type == DT_REG)
        return Kind::File;
    if (type != DT_UNKNOWN && type != DT_LNK)
        return Kind::Other;
    // Unknown or a link: the file system says, links followed; a broken link is never offered.
    if (::stat(path.c_str(), &st) != 0)
        return Kind::Other;
    return S_ISDIR(st.st_mode) ? Kind::Folder : S_ISREG(st.st_mode) ? Kind::File : Kind::Other;
}

// `lower` is worked out once per entry, so the sort does not lowercase again at each comparison.
struct Candidate {
    bool exact;
    std::string lower;
    std::string text;
    std::size_t order;
};

}  // namespace

Result<PathCompletions> complete_path(const PathCompletionRequest& request) {
    PathCompletions out;
    // Answered before the split: without a slash, "~" would be looked up as a name in `base`.
    if (request.typed == "~") {
        out.candidates.push_back("~/");
        return out;
    }
    const auto slash = request.typed.rfind('/');
    // The slash stays with the folder part, so "/et" splits into "/" and "et". Candidates are
    // built on this typed spelling, not on the resolved folder, which keeps "~/" as the user wrote
    // it.
    const std::string folder_part =
        slash == std::string::npos ? std::string() : request.typed.substr(0, slash + 1);
    const std::string name_part =
        slash == std::string::npos ? request.typed : request.typed.substr(slash + 1);
    std::filesystem::path folder = request.base;
    if (!folder_part.empty()) {
        auto resolved = resolve_path(folder_part, request.base);
        if (!resolved)
            return resolved.error();
        folder = *resolved;
    }
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return Error(document::file_operation_error(document::FileOperation::Open, folder, errno));
    const std::string lower_name = lowercase(name_part);
    const bool dotted = !name_part.empty() && name_part.front() == '.';
    std::vector<Candidate> found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || !utf8::is_valid(name))
            continue;
        if (name.front() == '.' && !request.show_dotfiles && !dotted)
            continue;
        const std::string lower = lowercase(name);
        // rfind from position 0 can match only at the start. An empty typed name matches every
        // entry.
        if (lower.rfind(lower_name, 0) != 0 || has_control(name))
            continue;
        const Kind kind = kind_of(folder / entry->d_name, entry->d_type);
        if (kind == Kind::Other || (kind == Kind::File && request.directories_only))
            continue;
        std::string text = folder_part + std::string(name) + (kind == Kind::Folder ? "/" : "");
        // Braced initialisers run left to right, so the lowercase copy is made before `text` is
        // moved from.
        found.push_back(
            {name.rfind(name_part, 0) == 0, lowercase(text), std::move(text), found.size()});
        // Checked after adding: 256 matches pass and the 257th fails the whole request.
        if (found.size() > kMaxCompletions) {
            ::closedir(dir);
            return Error(text::kTooManyMatches);
        }
    }
    ::closedir(dir);
    // With "no" typed, "notes.txt" comes before "Notes/". Among equals, case is ignored first, and
    // the text itself then settles names such as "README" and "readme".
    std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        if (a.exact != b.exact)
            return a.exact;
        if (a.lower != b.lower)
            return a.lower < b.lower;
        if (a.text != b.text)
            return a.text < b.text;
        return a.order < b.order;
    });
    for (auto& c : found)
        out.candidates.push_back(std::move(c.text));
    if (out.candidates.size() >= 2) {
        // Whole characters only: the shared bytes, cut back to a character boundary.
        std::string prefix = out.candidates.front();
        for (const std::string& c : out.candidates) {
            std::size_t n = 0;
            while (n < prefix.size() && n < c.size() && prefix[n] == c[n])
                ++n;
            prefix.resize(n);
        }
        // Names starting "é" (C3 A9) and "è" (C3 A8) share the byte C3, which is dropped here.
        while (!prefix.empty() && !utf8::is_valid(prefix))
            prefix.pop_back();
        if (prefix.size() > request.typed.size())
            out.common_prefix = std::move(prefix);
    }
    return out;
}

std::optional<CompletionStep> next_completion(PathCompletions& state, std::string_view suffix,
                                              bool backwards) {
    std::string insert;
    if (state.common_prefix) {
        // Using up the prefix leaves `selected` alone, so the next press starts at the first
        // candidate, or at the last when going backwards.
        insert = std::move(*state.common_prefix);
        state.common_prefix.reset();
    } else {
        const std::size_t n = state.candidates.size();
        if (n == 0)
            return std::nullopt;
        std::size_t at = 0;
        if (!state.selected)
            at = backwards ? n - 1 : 0;
        else if (backwards)
            at = *state.selected == 0 ? n - 1 : *state.selected - 1;
        else
            at = *state.selected + 1 == n ? 0 : *state.selected + 1;
        state.selected = at;
        insert = state.candidates[at];
    }
    // "sub/" before "/x" becomes "sub" + "/x", not "sub//x". This comes before the cursor is set,
    // which must match the shortened text.
    if (!insert.empty() && insert.back() == '/' && !suffix.empty() && suffix.front() == '/')
        insert.pop_back();
    CompletionStep step;
    step.cursor = insert.size();
    step.text = insert + std::string(suffix);
    step.cycles = state.candidates.size() >= 2;
    return step;
}

}  // namespace zephrin::file_tree
