/*
 * Creates folders, resolves paths and turns them into file URLs, reporting system failures as
 * results that name the path; opening a file in the browser builds on the URL and dispatches an
 * OpenInBrowser action.
 */
#include "common/folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include "common/actions.h"
#include "gui/window/window.h"

namespace zephrin::common {

Result<void> create_dir_all(const std::filesystem::path& path, mode_t mode) {
    std::filesystem::path prefix;
    // Grows the path one part at a time: "/a/b" tries "/a", then "/a/b", skipping the root. A
    // failure midway leaves the folders already made in place.
    for (const auto& part : path) {
        prefix /= part;
        if (prefix == prefix.root_path())
            continue;
        if (::mkdir(prefix.c_str(), mode) == 0)
            continue;
        // Saved at once, because building the message could overwrite errno.
        int e = errno;
        if (e != EEXIST)
            return os_error("Cannot create " + prefix.string(), e);
        // Something already has this name. stat follows symbolic links, so a link to a folder is
        // accepted, while a plain file gives ENOTDIR.
        struct stat st {};
        if (::stat(prefix.c_str(), &st) != 0)
            return os_error("Cannot create " + prefix.string(), errno);
        if (!S_ISDIR(st.st_mode))
            return os_error("Cannot create " + prefix.string(), ENOTDIR);
    }
    return ok();
}

Result<void> create_dir_new(const std::filesystem::path& path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) != 0)
        return os_error("Cannot create " + path.string(), errno);
    return ok();
}

Result<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
    std::error_code ec;
    auto canonical = std::filesystem::canonical(path, ec);
    if (ec)
        return Error(ec.message()).context("Cannot resolve " + path.string());
    return canonical;
}

std::optional<std::string> file_url(const std::filesystem::path& path) {
    if (!path.is_absolute())
        return std::nullopt;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path.string()) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     std::string_view("-._~/!$&'()*+,;=:@").find(static_cast<char>(c)) !=
                         std::string_view::npos;
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

void open_file_in_browser(gui::Window& window, const std::filesystem::path& path) {
    if (auto url = file_url(path))
        window.dispatch_action_after_event(OpenInBrowser(std::move(*url)));
}

}  // namespace zephrin::common
