// The fuzz build of the address rules without the documents subsystem: the failed-open text is
// not what is under test there.

#include <cstring>

#include "web_browser/navigation/listing.h"

namespace zephrin::web_browser::navigation {

std::string file_error_text(std::string_view path, int error_code) {
    return "Can't open " + std::string(path) + ": " + std::strerror(error_code);
}

std::string file_error_text_for_path(const std::filesystem::path& path, int error_code) {
    return file_error_text(path.string(), error_code);
}

}  // namespace zephrin::web_browser::navigation
