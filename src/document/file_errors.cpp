#include "document/file_errors.h"

#include <cerrno>
#include <cstring>

#include "common/visible_name.h"

namespace zephrin::document {
namespace {

constexpr const char* kVerbs[] = {"open", "create", "rename", "move", "save", "search"};

// The name as the message shows it: a line break or an override in it would break or reorder
// the message around it.
std::string name_of(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..")
        return common::visible_name(path.string());
    return common::visible_name(name);
}

}  // namespace

Error io_error(int code) {
    return Error(std::strerror(code)).with_payload(OsErrorCode{code});
}

std::string file_operation_error(FileOperation operation, const std::filesystem::path& path,
                                 int code) {
    const std::string name = name_of(path);
    const std::string verb = kVerbs[static_cast<size_t>(operation)];
    const std::string cant = "Can't " + verb + " " + name;
    const bool reads = operation == FileOperation::Open || operation == FileOperation::Search;
    const bool writes = operation == FileOperation::Create || operation == FileOperation::Save;
    switch (code) {
        case ENOENT:
            if (reads)
                return name + " not found";
            if (writes)
                return cant + ": folder not found";
            return name + " no longer exists";
        case EACCES:
        case EPERM:
            return reads ? "No access to " + name : cant + ": no access";
        case EEXIST:
            return name + " already exists";
        case ENOTDIR:
            return name + " is a file, not a folder";
        case EISDIR:
            return name + " is a folder, not a file";
        case EROFS:
            return cant + ": disk is read-only";
        case ENOSPC:
        case EDQUOT:
            return cant + ": disk is full";
        default:
            return cant;
    }
}

std::string file_operation_error(FileOperation operation, const std::filesystem::path& path,
                                 const Error& error) {
    // The first input/output error along the chain decides; one made from a message is shown as
    // it is, context and all.
    if (const OsErrorCode* os = error.find_payload<OsErrorCode>())
        return file_operation_error(operation, path, os->code);
    return error.to_string();
}

}  // namespace zephrin::document
