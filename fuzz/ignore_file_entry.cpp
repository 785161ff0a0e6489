#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_entries.h"
#include "ignore_rules/rule_file.h"
#include "scratch.h"

namespace zephrin::fuzz {

// The text before the first NUL is the ignore file; what follows, split at NULs, are paths to
// match (the file's own lines when there are none), each as a file and as a folder.
void run_ignore_file(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = as_text(data, size);
    const std::size_t split = input.find('\0');
    const std::string_view text = input.substr(0, split);
    const ignore_rules::RuleFile file(".gitignore", "", text);
    std::size_t last_line = 0;
    for (const ignore_rules::Rule& rule : file.rules()) {
        // Lines come in order, each kept line says something.
        if (rule.line <= last_line || rule.written.empty())
            std::abort();
        last_line = rule.line;
    }
    std::string_view paths = split == std::string_view::npos ? text : input.substr(split + 1);
    const char separator = split == std::string_view::npos ? '\n' : '\0';
    std::size_t start = 0;
    while (start <= paths.size()) {
        std::size_t end = paths.find(separator, start);
        if (end == std::string_view::npos)
            end = paths.size();
        const std::string_view path = paths.substr(start, end - start);
        const ignore_rules::Rule* as_file = file.match(path, ignore_rules::EntryKind::File);
        const ignore_rules::Rule* as_folder = file.match(path, ignore_rules::EntryKind::Folder);
        // Whatever speaks of a file speaks of a folder of the same name, unless a folder-only
        // line after it does.
        if (as_file != nullptr && as_folder == nullptr)
            std::abort();
        if (as_file != nullptr && as_folder != as_file && !as_folder->folders_only)
            std::abort();
        start = end + 1;
    }
}

}  // namespace zephrin::fuzz
