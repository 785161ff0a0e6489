/*
 * Sorts a path by its name in two separate ways: into a FileKind and into the name of a language.
 * Both take the extension through lowered_extension, so its case doesn't matter, and both fall
 * back to text when the name gives nothing to go by. The two answers are independent: an .svg file
 * has a kind of its own, yet its language is html.
 */
#include "document/file_kind.h"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "base/lowercase.h"
#include "base/utf8.h"
#include "document/paths.h"

namespace zephrin::document {
namespace {

// The lower-cased text after the last dot, when that dot is not the name's first character and
// the text is valid UTF-8 and not empty.
std::optional<std::string> lowered_extension(const std::string& name) {
    // Only the last dot counts: archive.tar.gz yields gz. A leading dot starts no extension, so
    // .bashrc yields none, and "notes." yields none because nothing follows its dot.
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return std::nullopt;
    std::string_view ext = std::string_view(name).substr(dot + 1);
    if (ext.empty() || !utf8::is_valid(ext))
        return std::nullopt;
    return ascii_lowercase(ext);
}

}  // namespace

FileKind file_kind_for_path(const std::filesystem::path& path) {
    auto name = plain_name(path);
    if (!name)
        return FileKind::Text;
    auto ext = lowered_extension(*name);
    if (!ext)
        return FileKind::Text;
    // The video kinds are the containers the system's player (GStreamer) plays.
    static const std::pair<const char*, FileKind> kKinds[] = {
        {"md", FileKind::Markdown},      {"mkd", FileKind::Markdown},
        {"mdown", FileKind::Markdown},   {"markdown", FileKind::Markdown},
        {"svg", FileKind::Svg},          {"png", FileKind::Image},
        {"jpg", FileKind::Image},        {"jpeg", FileKind::Image},
        {"gif", FileKind::Image},        {"webp", FileKind::Image},
        {"mp4", FileKind::Video},        {"m4v", FileKind::Video},
        {"mov", FileKind::Video},        {"webm", FileKind::Video},
        {"mkv", FileKind::Video},        {"ogv", FileKind::Video},
        {"bmp", FileKind::Unsupported},  {"ico", FileKind::Unsupported},
        {"tif", FileKind::Unsupported},  {"tiff", FileKind::Unsupported},
        {"pdf", FileKind::Unsupported},  {"avif", FileKind::Unsupported},
        {"heic", FileKind::Unsupported}, {"heif", FileKind::Unsupported},
    };
    // The table is all lower case and is compared exactly, which works because ext is already
    // lowered: PHOTO.JPG becomes jpg and is an Image. An extension that isn't listed is taken for
    // text.
    for (const auto& [e, kind] : kKinds)
        if (*ext == e)
            return kind;
    return FileKind::Text;
}

// Expects a lower-case extension without its dot: rs yields rust, but RS yields text. The results
// point at string literals, so they stay valid after the call.
std::string_view language_for_extension(std::string_view extension) {
    static const std::pair<const char*, const char*> kLanguages[] = {
        {"rs", "rust"},
        {"py", "python"},
        {"pyi", "python"},
        {"js", "javascript"},
        {"jsx", "javascript"},
        {"mjs", "javascript"},
        {"cjs", "javascript"},
        {"ts", "typescript"},
        {"mts", "typescript"},
        {"cts", "typescript"},
        {"tsx", "tsx"},
        {"go", "go"},
        {"sh", "bash"},
        {"zsh", "bash"},
        {"bash", "bash"},
        {"htm", "html"},
        {"html", "html"},
        {"svg", "html"},
        {"css", "css"},
        {"json", "json"},
        {"dockerfile", "dockerfile"},
        {"containerfile", "dockerfile"},
    };
    for (const auto& [e, language] : kLanguages)
        if (extension == e)
            return language;
    return "text";
}

std::string_view language_for_path(const std::filesystem::path& path) {
    std::string raw = path.filename().string();
    if (auto name = plain_name(path); name && utf8::is_valid(*name)) {
        std::string lower = ascii_lowercase(*name);
        // Checked before the extension, or Dockerfile.json would count as json. The added dot
        // keeps out longer words: dockerfile.dev matches, dockerfiles doesn't.
        for (std::string_view container : {"dockerfile", "containerfile"})
            if (lower == container || lower.starts_with(std::string(container) + "."))
                return "dockerfile";
    }
    // Shell start-up files are named exactly so; the case matters.
    static const std::array<std::string_view, 10> kShellFiles = {
        ".zshrc",   ".bashrc",   ".zshenv",     ".zlogin",      ".profile",
        ".zlogout", ".zprofile", ".bash_login", ".bash_logout", ".bash_profile"};
    // The only dot in these names is their first character, so lowered_extension finds nothing in
    // them; without this list they would end as text.
    for (auto shell : kShellFiles)
        if (raw == shell)
            return "bash";
    if (raw == "..")
        return "text";
    auto name = plain_name(path);
    if (!name)
        return "text";
    auto ext = lowered_extension(*name);
    return ext ? language_for_extension(*ext) : "text";
}

}  // namespace zephrin::document
