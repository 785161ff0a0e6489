// The user texts of failed opens, as the documents word them.

#include "document/file_errors.h"

#include "web_browser/navigation/listing.h"

namespace zephrin::web_browser::navigation {

std::string file_error_text(std::string_view path, int error_code) {
    return document::file_operation_error(document::FileOperation::Open,
                                          std::filesystem::path(path), error_code);
}

std::string file_error_text_for_path(const std::filesystem::path& path, int error_code) {
    return document::file_operation_error(document::FileOperation::Open, path, error_code);
}

}  // namespace zephrin::web_browser::navigation
