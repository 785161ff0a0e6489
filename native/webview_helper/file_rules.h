#pragma once

// Which local files a page may reach. The helper program checks navigations with these rules and,
// for its web-process extension, everything a local page loads (file_check_server.h). A local
// page may read only below its root: the folder it was opened in, or the file itself when that
// file sits at the top of the disk.

#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "webview_helper/line_protocol.h"

namespace zephrin::webview_files {

// What a resolved target is.
enum class Kind { Missing, File, Folder, Other };

inline std::optional<std::string> real_path(const std::string& path) {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer))
        return std::nullopt;
    return std::string(buffer);
}

// Both sides are resolved (links, "." and ".."); a root of /usr does not admit /usr2.
inline bool inside(const std::string& target, const std::string& root) {
    if (target == root)
        return true;
    if (root == "/")
        return !target.empty() && target[0] == '/';
    return target.size() > root.size() && target.compare(0, root.size(), root) == 0 &&
           target[root.size()] == '/';
}

inline Kind kind_of(const std::string& resolved) {
    struct stat st {};
    if (::stat(resolved.c_str(), &st) != 0)
        return Kind::Missing;
    if (S_ISREG(st.st_mode))
        return Kind::File;
    if (S_ISDIR(st.st_mode))
        return Kind::Folder;
    return Kind::Other;
}

// The root of a page opened at `path`: a listed folder is its own root; a file's root is the
// folder holding it, except at the top of the disk, where a file may read only itself.
inline std::string root_for(const std::string& path, bool listing) {
    if (listing)
        return path;
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return path;
    std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    return folder == "/" ? path : folder;
}

// The check of one target against a root: both must exist and the target must lie inside.
struct Check {
    bool inside{false};
    Kind kind{Kind::Missing};
};

inline Check check(const std::string& target_path, const std::string& root_path) {
    auto target = real_path(target_path);
    auto root = real_path(root_path);
    if (!target || !root)
        return {};
    return {inside(*target, *root), kind_of(*target)};
}

// Whether a page whose resolved root is `root` may read `path`: it resolves inside the root to a
// file or a folder. An empty root reads nothing.
inline bool may_read(const std::string& path, const std::string& root) {
    if (root.empty())
        return false;
    Check c = check(path, root);
    return c.inside && (c.kind == Kind::File || c.kind == Kind::Folder);
}

// A read the extension refuses is sent on to this address instead, which the engine cannot show:
// cancelling the read outright would make the page's own frame show an empty page in place of
// the one it had, while a failed address leaves it as it was and lets the helper tell the
// refusal from other failures. The refused address follows, percent-encoded.
inline constexpr std::string_view kRefusedReadPrefix = "zephrin-refused:";

inline std::string refused_read_address(std::string_view uri) {
    return std::string(kRefusedReadPrefix) + webview_protocol::encode(std::string(uri));
}

// The address whose read was refused, none when `uri` is no refused read's.
inline std::optional<std::string> refused_read_original(std::string_view uri) {
    if (uri.substr(0, kRefusedReadPrefix.size()) != kRefusedReadPrefix)
        return std::nullopt;
    return webview_protocol::decode(uri.substr(kRefusedReadPrefix.size()));
}

// The web-process extension asks whether page PAGE may read a file with the line "PAGE PATH\n"
// (PAGE the engine's decimal page id, PATH percent-encoded as line_protocol.h writes texts) and
// reads "1\n" (it may) or "0\n".
inline std::string check_request(uint64_t page, const std::string& path) {
    return std::to_string(page) + " " + webview_protocol::encode(path) + "\n";
}

struct CheckRequest {
    uint64_t page{0};
    std::string path;
};

// None for anything but two words, a page number and a path.
inline std::optional<CheckRequest> parse_check_request(std::string_view line) {
    auto words = webview_protocol::split(line);
    if (words.size() != 2)
        return std::nullopt;
    auto page = webview_protocol::parse_number(words[0]);
    auto path = webview_protocol::decode(words[1]);
    if (!page || !path || path->empty() || path->find('\0') != std::string::npos)
        return std::nullopt;
    return CheckRequest{*page, std::move(*path)};
}

}  // namespace zephrin::webview_files
