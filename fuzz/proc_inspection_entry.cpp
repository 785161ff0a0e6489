#include <cstdlib>
#include <string>

#include "fuzz_entries.h"
#include "scratch.h"
#include "terminal/title/process_inspection.h"

namespace zephrin::fuzz {

void run_proc_inspection(const std::uint8_t* data, std::size_t size) {
    std::string_view text = as_text(data, size);
    // /proc/PID/stat as a process can shape it through its own command name.
    (void)terminal_title::parse_proc_stat(text);
    // An executable's path and a /proc link target.
    (void)terminal_title::harness_of_executable(text);
    std::string link(text);
    std::string stripped = terminal_title::strip_deleted(link);
    if (stripped.size() > link.size())
        std::abort();
    size_t half = text.size() / 2;
    (void)terminal_title::path_ends_with(text.substr(0, half), text.substr(half));
}

}  // namespace zephrin::fuzz
