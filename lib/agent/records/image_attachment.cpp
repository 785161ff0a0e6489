/*
 * Keeps image bytes in files named by their content and turns attachments into records that refer
 * to them. Serializing goes through store_image_bytes and deserializing through open_stored_image;
 * both follow an edit to its source image, which may itself be edited. The stores share a set of
 * paths known to exist, which lets a repeated store skip the disk. A new file is written under a
 * temporary name and renamed, so a write that fails midway leaves nothing under the final name.
 */
#include "agent/records/image_attachment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>

#include "agent/records/strict_json.h"
#include "agent/state_dir.h"
#include "base/digest.h"

namespace zephrin::agent {
namespace {

// Images the stores have written, found present or read, as full paths so that a change of
// state folder is not mistaken for a stored file. Only grows.
struct LiveImages {
    // Guards paths; mark_live and is_live take it for a single set operation.
    std::mutex mutex;
    std::set<std::string> paths;
};

// First writes of one new image share a fixed temporary name; they take turns.
struct ImageWriteMutex {
    // Separate from the LiveImages mutex, so looking up a known image does not wait for another
    // image's disk write.
    std::mutex mutex;
};

void mark_live(AgentStores& stores, const std::filesystem::path& file) {
    auto& live = stores.get<LiveImages>();
    std::lock_guard lock(live.mutex);
    live.paths.insert(file.string());
}

// False means only that the path is not recorded; the file may still exist.
bool is_live(AgentStores& stores, const std::filesystem::path& file) {
    auto& live = stores.get<LiveImages>();
    std::lock_guard lock(live.mutex);
    return live.paths.count(file.string()) > 0;
}

// Truncates what is there, so a leftover partial file is overwritten from the start. Empty bytes
// give an empty file, as the loop never runs.
Result<void> write_file_plain(const std::filesystem::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return os_error("Cannot create " + path.string(), errno);
    size_t done = 0;
    while (done < bytes.size()) {
        // write() may take fewer bytes than asked: if it takes 6 of 10, the next call starts at
        // offset 6 with 4 left.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved before close(), which may change errno.
            int code = errno;
            ::close(fd);
            return os_error("Cannot write " + path.string(), code);
        }
        done += static_cast<size_t>(n);
    }
    // A delayed write error may surface only at close, so a failure here counts as a failed write.
    if (::close(fd) != 0)
        return os_error("Cannot write " + path.string(), errno);
    return {};
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return os_error("Cannot read " + path.string(), errno);
    struct stat st {};
    std::string bytes;
    // The size only saves reallocations. The loop below reads until end of file, so a failed fstat
    // or a file of another length does no harm.
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        bytes.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int code = errno;
            ::close(fd);
            return os_error("Cannot read " + path.string(), code);
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// Reads the source through ImageAttachment::deserialize, which comes back here if the source is
// itself edited. A source that cannot be opened therefore fails the outer image too.
Result<std::shared_ptr<const ImageEdit>> read_edit(AgentStores& stores, const RecordView& record) {
    auto fields = ZTRY(
        Fields::read_record(record, "ImageEdit", {"source", "strokes", "rendered", "text"}, 4));
    auto source_view = ZTRY(fields.require("source"));
    auto source = ZTRY(ImageAttachment::deserialize(stores, source_view));
    auto strokes = ZTRY(fields.string("strokes"));
    bool rendered = ZTRY(fields.boolean("rendered"));
    auto text = ZTRY(fields.optional_string("text"));
    auto edit = std::make_shared<ImageEdit>();
    edit->source = std::make_shared<const ImageAttachment>(std::move(source));
    edit->strokes = std::move(strokes);
    edit->rendered = rendered;
    edit->text = std::move(text);
    return std::shared_ptr<const ImageEdit>(std::move(edit));
}

}  // namespace

ImageAttachment ImageAttachment::from_bytes(std::string mime_type, std::string bytes,
                                            std::shared_ptr<const ImageEdit> edit) {
    return ImageAttachment{std::move(mime_type),
                           std::make_shared<const std::string>(std::move(bytes)), std::move(edit)};
}

std::string content_name(std::string_view bytes) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    // The high four bits come first: byte 0xba gives 'b' (11), then 'a' (10). The 32 digest bytes
    // make 64 characters.
    for (uint8_t b : sha256(bytes)) {
        out += hex[b >> 4];
        out += hex[b & 0xf];
    }
    return out;
}

// Names that pass hold no slash or dot, so joining one to the image folder cannot lead out of it.
// Upper case passes although content_name writes lower case.
bool is_image_name(std::string_view name) {
    if (name.size() != 64)
        return false;
    for (char c : name) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!ok)
            return false;
    }
    return true;
}

Result<std::filesystem::path> image_folder() {
    return ZTRY(agent_state_dir()) / "images";
}

// Paths are compared as text, so folder must be spelled as image_folder() returns it.
bool image_known_live(AgentStores& stores, const std::filesystem::path& folder,
                      std::string_view name) {
    return is_live(stores, folder / std::string(name));
}

Result<std::string> store_image_bytes(AgentStores& stores, std::string_view bytes) {
    std::string name = content_name(bytes);
    auto folder = ZTRY(image_folder());
    auto target = folder / name;
    if (is_live(stores, target))
        return name;
    {
        // Taken before the stat, so a second thread storing the same new image waits, then finds
        // the file and does not write to the same partial name.
        std::lock_guard lock(stores.get<ImageWriteMutex>().mutex);
        struct stat st {};
        // An existing file is kept without comparing its content with the bytes.
        if (::stat(target.c_str(), &st) != 0) {
            std::error_code ec;
            std::filesystem::create_directories(folder, ec);
            // The code is tested instead of the return value, which is also false when the folder
            // already exists.
            if (ec)
                return Error("Cannot create " + folder.string() + ": " + ec.message());
            auto partial = folder / (name + ".partial");
            ZTRY(write_file_plain(partial, bytes));
            // Both names are in one folder, so the rename puts the finished file in place in one
            // step.
            if (::rename(partial.c_str(), target.c_str()) != 0)
                return os_error("Cannot rename " + partial.string(), errno);
        }
    }
    // Reached only once the file is in place; after an error the path stays unmarked and the next
    // call tries again.
    mark_live(stores, target);
    return name;
}

Result<Json> ImageAttachment::serialize_value(AgentStores& stores) const {
    // The image's own bytes are stored before its source's. If the source then fails, this file
    // stays on disk but no record is returned.
    auto name = ZTRY(store_image_bytes(stores, data()));
    Json out = Json::object();
    if (edit) {
        Json e = Json::object();
        if (edit->source) {
            e["source"] = ZTRY(edit->source->serialize_value(stores));
        } else {
            e["source"] = nullptr;
        }
        e["strokes"] = edit->strokes;
        e["rendered"] = edit->rendered;
        if (edit->text)
            e["text"] = *edit->text;
        out["edit"] = std::move(e);
    }
    out["mime_type"] = mime_type;
    out["file"] = std::move(name);
    return out;
}

Result<ImageAttachment> open_stored_image(AgentStores& stores, std::string mime_type,
                                          std::string_view file,
                                          std::shared_ptr<const ImageEdit> edit) {
    // Checked before the name becomes part of a path.
    if (!is_image_name(file))
        return Error("Invalid image name");
    auto path = ZTRY(image_folder()) / std::string(file);
    auto bytes = ZTRY(read_whole_file(path));
    mark_live(stores, path);
    return ImageAttachment::from_bytes(std::move(mime_type), std::move(bytes), std::move(edit));
}

Result<ImageAttachment> ImageAttachment::deserialize(AgentStores& stores,
                                                     const RecordView& record) {
    auto fields = ZTRY(Fields::read_record(record, "Saved", {"edit", "mime_type", "file"}, 3));
    std::shared_ptr<const ImageEdit> edit;
    // An edit that is null counts the same as one left out.
    if (fields.has_value("edit"))
        edit = ZTRY(read_edit(stores, fields.view("edit")));
    auto mime = ZTRY(fields.string("mime_type"));
    auto file = ZTRY(fields.string("file"));
    return open_stored_image(stores, std::move(mime), file, std::move(edit));
}

Result<std::vector<ImageAttachment>> read_image_list(AgentStores& stores, const RecordView& list) {
    if (!list.value().is_array())
        return invalid_type("images", list.value(), "a sequence");
    std::vector<ImageAttachment> out;
    for (size_t i = 0; i < list.value().size(); ++i) {
        auto image = ImageAttachment::deserialize(stores, list.element(i));
        // The error is dropped with the element: if the second of three images is missing, the
        // list holds the first and third in order.
        if (image)
            out.push_back(std::move(*image));
    }
    return out;
}

Result<Json> serialize_image_list(AgentStores& stores, const std::vector<ImageAttachment>& images) {
    Json out = Json::array();
    // Unlike reading, one failure ends the whole call; images stored before it keep their files.
    for (const auto& image : images)
        out.push_back(ZTRY(image.serialize_value(stores)));
    return out;
}

bool edits_equal(const ImageEdit& a, const ImageEdit& b) {
    if (&a == &b)
        return true;
    if (a.rendered != b.rendered || a.strokes != b.strokes || a.text != b.text)
        return false;
    // Covers a shared source as well as two missing ones, so past the next check both pointers can
    // be dereferenced.
    if (a.source == b.source)
        return true;
    if (!a.source || !b.source)
        return false;
    // Compares the source images by value, which leads back to edits_equal when they are edited
    // too.
    return *a.source == *b.source;
}

bool operator==(const ImageAttachment& a, const ImageAttachment& b) {
    if (static_cast<bool>(a.edit) != static_cast<bool>(b.edit))
        return false;
    // Two attachments sharing one edit object skip the deep comparison.
    if (a.edit && a.edit != b.edit && !edits_equal(*a.edit, *b.edit))
        return false;
    // Missing bytes equal empty bytes, since data() returns an empty view for both.
    return a.mime_type == b.mime_type && a.data() == b.data();
}

}  // namespace zephrin::agent
