#pragma once

// A small, safe XML reader and writer for documents that come from outside (SVG files): the whole
// document becomes a plain tree that checks can walk before anything renders it, and the tree is
// written back as the only text the renderer sees. Document type definitions with an internal
// subset (entity declarations) are refused outright, so no entity expands; a document of more
// nodes than allowed is refused while it is read. Any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace gui {

struct XmlAttribute {
    std::string namespace_uri;
    std::string qualified_name;
    std::string local_name;
    std::string value;
};

struct XmlNamespaceDeclaration {
    std::string prefix;
    std::string uri;
};

struct XmlNode {
    enum class Kind : uint8_t { Element, Text, Comment, ProcessingInstruction };
    Kind kind{Kind::Element};
    // Elements: the resolved namespace, the name as written and its local part.
    std::string namespace_uri;
    std::string qualified_name;
    std::string local_name;
    std::vector<XmlAttribute> attributes;
    std::vector<XmlNamespaceDeclaration> namespaces;
    // Text, comments and processing-instruction data.
    std::string text;
    std::vector<XmlNode> children;

    // The value of the attribute `local_name` in `namespace_uri` (empty: no namespace).
    const XmlAttribute* attribute(std::string_view local_name,
                                  std::string_view namespace_uri = {}) const;
};

inline constexpr const char* kXmlDtdRefused = "XML with DTD detected";
inline constexpr const char* kXmlNodesLimit = "nodes limit reached";

// The root element of `text`, with every node below it; at most `max_nodes` nodes in total.
zephrin::Result<XmlNode> parse_xml(std::string_view text, size_t max_nodes);

// The element as XML text, namespaces declared where the tree declares them.
std::string write_xml(const XmlNode& root);

}  // namespace gui
