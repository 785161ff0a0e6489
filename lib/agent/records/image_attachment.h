#pragma once

// Attached images. In memory an attachment owns its bytes; in every stored record it is only a
// reference ({"edit"?, "mime_type", "file"}) to a file in the state folder's `images` folder whose
// name is the SHA-256 of the bytes, so equal images are stored once.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/agent_stores.h"
#include "agent/records/json_fwd.h"
#include "base/result.h"

namespace zephrin::agent {

struct ImageEdit;

struct ImageAttachment {
    std::string mime_type;
    // The complete encoded image file; shared between copies.
    std::shared_ptr<const std::string> bytes;
    // Present when this image is the annotated form of another image.
    std::shared_ptr<const ImageEdit> edit;

    static ImageAttachment from_bytes(std::string mime_type, std::string bytes,
                                      std::shared_ptr<const ImageEdit> edit = nullptr);
    std::string_view data() const { return bytes ? std::string_view(*bytes) : std::string_view(); }

    // Stores the bytes (and those of every nested source) and returns the stored record.
    Result<Json> serialize_value(AgentStores& stores) const;
    // Reads one stored record and opens its file (and its sources' files).
    static Result<ImageAttachment> deserialize(AgentStores& stores, const RecordView& record);

    friend bool operator==(const ImageAttachment& a, const ImageAttachment& b);
};

// The annotation of an edited image, kept verbatim for the annotation editor.
struct ImageEdit {
    std::shared_ptr<const ImageAttachment> source;
    std::string strokes;
    // The annotated bytes have been produced from the source and the strokes.
    bool rendered = false;
    std::optional<std::string> text;
};

bool edits_equal(const ImageEdit& a, const ImageEdit& b);

// 64 lowercase hexadecimal digits of the SHA-256 of `bytes`.
std::string content_name(std::string_view bytes);
// True for 64 characters of 0-9, a-f, A-F.
bool is_image_name(std::string_view name);

// The `images` folder of the state folder.
Result<std::filesystem::path> image_folder();

// Writes `bytes` under their content name unless `stores` already know the file is there or the
// file exists. Returns the content name.
Result<std::string> store_image_bytes(AgentStores& stores, std::string_view bytes);

// Reads a stored image by name from the image folder.
Result<ImageAttachment> open_stored_image(AgentStores& stores, std::string mime_type,
                                          std::string_view file,
                                          std::shared_ptr<const ImageEdit> edit);

// Reads the "images" of a prompt, draft or transcript entry: the value must be an array; an
// element that cannot be read or opened is left out.
Result<std::vector<ImageAttachment>> read_image_list(AgentStores& stores, const RecordView& list);

// Stores every image of the list and returns the array of stored records.
Result<Json> serialize_image_list(AgentStores& stores, const std::vector<ImageAttachment>& images);

// Whether `stores` have written, found or read the named image file in `folder`.
bool image_known_live(AgentStores& stores, const std::filesystem::path& folder,
                      std::string_view name);

}  // namespace zephrin::agent
