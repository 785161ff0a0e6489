/*
 * Writes the input to a file, reads it as a ZIP folder tree and aborts if the tree contradicts
 * itself. The first pass checks each child path and collects files and folders; the two loops at
 * the end need both sets complete.
 */
#include <cstdlib>
#include <set>

#include "archive/zip_folder.h"
#include "fuzz_entries.h"
#include "scratch.h"

namespace zephrin::fuzz {

void run_zip_tree(const std::uint8_t* data, std::size_t size) {
    const auto path = scratch_dir() / "fuzz.zip";
    write_bytes(path, as_text(data, size));
    auto folder = archive::read_zip_folder(path);
    if (!folder)
        return;
    std::set<std::string> files, folders;
    for (const auto& [key, children] : (*folder)->folders) {
        folders.insert(key);
        for (const auto& child : children) {
            const std::string& p = child.path;
            // Relative, plain components, below the folder that lists it.
            if (p.empty() || p.front() == '/' || p.back() == '/' || p.find("//") != p.npos)
                std::abort();
            // For "a/b" the parts start at 0 and 2, then at becomes 4, past the size of 3, which
            // ends the loop.
            for (size_t at = 0; at <= p.size();) {
                size_t end = p.find('/', at);
                if (end == std::string::npos)
                    end = p.size();
                const std::string part = p.substr(at, end - at);
                if (part == "." || part == "..")
                    std::abort();
                at = end + 1;
            }
            // A path without a slash must be listed under the empty key, and "a/b" under "a".
            const auto slash = p.rfind('/');
            if ((slash == std::string::npos ? std::string() : p.substr(0, slash)) != key)
                std::abort();
            (child.is_folder() ? folders : files).insert(p);
        }
    }
    for (const auto& f : files)
        if (folders.count(f))
            std::abort();
    for (const auto& [name, index] : (*folder)->files)
        if (!files.count(name))
            std::abort();
}

}  // namespace zephrin::fuzz
