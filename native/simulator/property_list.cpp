/*
 * Reads a property list into a libplist tree and answers questions about its nodes. A file is read
 * whole and passed to the parser, whose tree is shared by copies of the list and freed with the
 * last one. Values are bare pointers into that tree, so a list must outlive the values taken from
 * it.
 */
#include "simulator/property_list.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>

namespace zephrin::sim_bridge {
namespace {

plist_t node(void* p) {
    return static_cast<plist_t>(p);
}

}  // namespace

bool PlistValue::is_dict() const {
    return node_ && plist_get_node_type(node(node_)) == PLIST_DICT;
}

bool PlistValue::is_array() const {
    return node_ && plist_get_node_type(node(node_)) == PLIST_ARRAY;
}

// A missing key gives an empty value, so lookups can be chained and the result tested once at the
// end.
PlistValue PlistValue::operator[](const char* key) const {
    if (!is_dict())
        return {};
    return PlistValue(plist_dict_get_item(node(node_), key));
}

size_t PlistValue::size() const {
    return is_array() ? plist_array_get_size(node(node_)) : 0;
}

PlistValue PlistValue::at(size_t index) const {
    // size() is 0 for anything but an array, so this one test covers both a wrong kind and an
    // index past the end. It also keeps the index within 32 bits for the cast below.
    if (index >= size())
        return {};
    return PlistValue(plist_array_get_item(node(node_), static_cast<uint32_t>(index)));
}

std::optional<std::string> PlistValue::text() const {
    if (!node_ || plist_get_node_type(node(node_)) != PLIST_STRING)
        return std::nullopt;
    char* value = nullptr;
    plist_get_string_val(node(node_), &value);
    if (!value)
        return std::nullopt;
    std::string out(value);
    // The library allocates the string for the caller, so it is copied and then freed here.
    std::free(value);
    return out;
}

std::optional<double> PlistValue::number() const {
    if (!node_)
        return std::nullopt;
    switch (plist_get_node_type(node(node_))) {
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node(node_), &value);
            return value;
        }
        case PLIST_UINT: {
            // Negative integers are kept as their two's complement.
            uint64_t value = 0;
            plist_get_uint_val(node(node_), &value);
            // Going through int64_t restores the sign: 0xFFFFFFFFFFFFFFFF becomes -1.0, not about
            // 1.8e19. Beyond 2^53 a double may round the integer.
            return static_cast<double>(static_cast<int64_t>(value));
        }
        case PLIST_BOOLEAN: {
            uint8_t value = 0;
            plist_get_bool_val(node(node_), &value);
            return value ? 1.0 : 0.0;
        }
        default:
            return std::nullopt;
    }
}

std::optional<PropertyList> PropertyList::parse(const std::string& bytes) {
    // The parser takes a 32-bit length, so a larger input would be cut short by the cast below.
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root)
        return std::nullopt;
    PropertyList list;
    // Freeing the root frees the whole tree, so nodes reached from it are never freed one by one.
    list.root_ = std::shared_ptr<void>(root, [](void* p) { plist_free(static_cast<plist_t>(p)); });
    return list;
}

std::optional<PropertyList> PropertyList::read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return parse(bytes);
}

}  // namespace zephrin::sim_bridge
