/*
 * Builds the HTML index page of a local folder. The folder is read entry by entry, each accepted
 * entry is given a display name and a sort key, the list is sorted, and the page is then written
 * as one string. Links come from path_to_file_url, and both they and the names pass through
 * escape_html before they enter the markup. The first failure ends the work and returns an error,
 * so a caller gets a whole page or none.
 */
#include "web_browser/navigation/listing.h"

#include <dirent.h>
#include <sys/stat.h>
#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "agent/child_process.h"
#include "web_browser/navigation/web_url.h"
#include "web_browser/texts.h"

namespace zephrin::web_browser::navigation {
namespace {

namespace fs = std::filesystem;

struct Entry {
    // The path keeps the raw bytes of the directory entry, while the name is the cleaned text for
    // display. The link is built from the path, so a file named "bad\xff.txt" shows U+FFFD but
    // still links to its real bytes.
    fs::path path;
    std::string name;
    bool is_folder{false};
    // Computed once for sorting.
    std::string key;
    // Position in reading order, the last tie-breaker: two different raw names can turn into the
    // same display name.
    size_t order{0};
};

// Lower-cases code point by code point for sorting only. An undecodable byte counts as U+FFFD and
// advances by one, so the loop always moves on.
std::string lower_key(const std::string& name) {
    std::string out;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(name.data());
    utf8proc_ssize_t i = 0, n = utf8proc_ssize_t(name.size());
    while (i < n) {
        utf8proc_int32_t c = 0;
        utf8proc_ssize_t len = utf8proc_iterate(bytes + i, n - i, &c);
        if (len <= 0) {
            c = 0xfffd;
            len = 1;
        }
        utf8proc_uint8_t buf[4];
        utf8proc_ssize_t w = utf8proc_encode_char(utf8proc_tolower(c), buf);
        out.append(reinterpret_cast<const char*>(buf), size_t(w));
        i += len;
    }
    return out;
}

std::string folder_url(const fs::path& path) {
    std::string text = path.string();
    if (text.empty() || text.back() != '/')
        text += "/";
    auto url = path_to_file_url(text);
    return url ? url->serialize() : std::string();
}

// Closes the folder on every return path; unique_ptr does not call it for a null handle.
struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\0':
                out += "&#xfffd;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

Result<std::string> directory_listing_html(const fs::path& folder, Dotfiles dotfiles) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir)
        return Error(file_error_text(folder.string(), errno));
    std::vector<Entry> entries;
    while (true) {
        // readdir returns null both at the end and on failure, and only errno tells them apart, so
        // it must be cleared before each call.
        errno = 0;
        dirent* d = ::readdir(dir.get());
        if (!d) {
            if (errno != 0)
                return Error(file_error_text(folder.string(), errno));
            break;
        }
        std::string raw = d->d_name;
        if (raw == "." || raw == "..")
            continue;
        // Skipped before anything is stored, so hidden names do not count towards the limit.
        if (dotfiles == Dotfiles::Hidden && raw[0] == '.')
            continue;
        Entry e;
        e.path = folder / raw;
        struct stat st {};
        // Broken links and entries that cannot be examined are left out silently.
        if (::stat(e.path.c_str(), &st) != 0)
            continue;
        // stat follows links, so a link to a folder is listed as a folder. Pipes, sockets and
        // devices are left out.
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
            continue;
        e.is_folder = S_ISDIR(st.st_mode);
        e.name = agent::utf8_lossy(raw);
        e.key = lower_key(e.name);
        e.order = entries.size();
        entries.push_back(std::move(e));
        // Checked after the push: entry 10000 is accepted and entry 10001 fails the page.
        if (entries.size() > kListingLimit)
            return Error(texts::kTooManyEntries);
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.is_folder != b.is_folder)
            return a.is_folder;
        if (a.key != b.key)
            return a.key < b.key;
        if (a.name != b.name)
            return a.name < b.name;
        return a.order < b.order;
    });
    const std::string title = escape_html(std::string(texts::kIndexOf) + folder.string());
    std::string page =
        "<!doctype html><html><head><meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
        "'unsafe-inline'; base-uri 'none'; form-action 'none'\">\n";
    page += "<title>" + title + "</title>";
    page +=
        "<style>\n"
        ":root { color-scheme: light dark } body { font: 15px system-ui; margin: 24px; }\n"
        "h1 { font-size: 20px; font-weight: 600; overflow-wrap: anywhere; }\n"
        "ul { list-style: none; padding: 0; } li { margin: 0; padding: 3px 0; }\n"
        "a { overflow-wrap: anywhere; }\n"
        "</style>";
    page += "</head><body><h1>" + title + "</h1><ul>";
    // The root has no relative part and so gets no "../" link.
    if (folder.has_relative_path() && folder.parent_path() != folder) {
        std::string parent = folder_url(folder.parent_path());
        if (parent.empty())
            return Error(texts::kInvalidDirectoryPath);
        page += "<li><a href=\"" + escape_html(parent) + "\">../</a></li>";
    }
    for (const Entry& e : entries) {
        std::string url;
        if (e.is_folder) {
            url = folder_url(e.path);
        } else if (auto u = path_to_file_url(e.path.string())) {
            url = u->serialize();
        }
        if (url.empty())
            return Error(texts::kInvalidFilePath);
        // The URL needs HTML escaping too: "&" is not percent-encoded in a path, so "a&b" has to
        // become "a&amp;b" inside the attribute.
        page += "<li><a href=\"" + escape_html(url) + "\">" + escape_html(e.name) +
                (e.is_folder ? "/" : "") + "</a></li>";
    }
    page += "</ul></body></html>";
    return page;
}

}  // namespace zephrin::web_browser::navigation
