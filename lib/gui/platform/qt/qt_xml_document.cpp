// The XML tree through Qt's stream reader and writer. The reader is told nothing of entities: a
// document type declaration is looked at before anything it declares could be used, and one
// with an internal subset ends the read.

#include <QString>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <optional>
#include <vector>

#include "gui/platform/xml_document.h"

namespace gui {
namespace {

std::string text_of(QStringView s) {
    return s.toString().toStdString();
}

// Recurses once per level of nesting, so stack use grows with the tree's depth, which for a tree
// from parse_xml is at most max_nodes.
void write_node(QXmlStreamWriter& out, const XmlNode& node) {
    switch (node.kind) {
        case XmlNode::Kind::Text:
            out.writeCharacters(QString::fromStdString(node.text));
            return;
        case XmlNode::Kind::Comment:
            out.writeComment(QString::fromStdString(node.text));
            return;
        // The tree keeps an instruction's data but not its target, so it cannot be written back;
        // parsing and then writing drops it.
        case XmlNode::Kind::ProcessingInstruction:
            return;
        case XmlNode::Kind::Element:
            break;
    }
    // Names go out as written, prefix included. Their namespace declarations must follow as plain
    // attributes before any child, because the first child ends the start tag.
    out.writeStartElement(QString::fromStdString(node.qualified_name));
    for (const auto& ns : node.namespaces) {
        if (ns.prefix.empty())
            out.writeAttribute("xmlns", QString::fromStdString(ns.uri));
        else
            out.writeAttribute("xmlns:" + QString::fromStdString(ns.prefix),
                               QString::fromStdString(ns.uri));
    }
    for (const auto& a : node.attributes)
        out.writeAttribute(QString::fromStdString(a.qualified_name),
                           QString::fromStdString(a.value));
    for (const auto& child : node.children)
        write_node(out, child);
    out.writeEndElement();
}

}  // namespace

// Matches the resolved namespace, not the prefix, so two prefixes bound to one URI are equal here.
// An attribute without a prefix has an empty URI even under a default namespace. The pointer leads
// into `attributes` and may dangle once that vector changes.
const XmlAttribute* XmlNode::attribute(std::string_view local, std::string_view uri) const {
    for (const auto& a : attributes)
        if (a.local_name == local && a.namespace_uri == uri)
            return &a;
    return nullptr;
}

zephrin::Result<XmlNode> parse_xml(std::string_view text, size_t max_nodes) {
    // fromRawData wraps the bytes without copying them, so `text` must stay alive and unchanged
    // for the whole call.
    QXmlStreamReader reader(QByteArray::fromRawData(text.data(), qsizetype(text.size())));
    reader.setNamespaceProcessing(true);
    // Elements whose end tag is still to come, innermost last. With b inside a, both are pushed,
    // the end of b moves it into a's children, and the end of a empties the stack and makes a the
    // root.
    std::vector<XmlNode> open;
    std::optional<XmlNode> root;
    size_t nodes = 0;
    // Takes nodes that have no children. A limit of 3 accepts the third node and refuses the
    // fourth. Elements share the counter but are counted at their start tag, before their contents
    // are read.
    auto add = [&](XmlNode node) -> bool {
        if (++nodes > max_nodes)
            return false;
        if (!open.empty())
            open.back().children.push_back(std::move(node));
        return true;
    };
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        switch (token) {
            case QXmlStreamReader::DTD:
                // A bare declaration names a type and loads nothing; brackets hold declarations.
                if (reader.text().contains(u'['))
                    return zephrin::Error(kXmlDtdRefused);
                break;
            // Predefined entities and character references arrive as Characters, so this token is
            // a name the reader could not resolve.
            case QXmlStreamReader::EntityReference:
                return zephrin::Error(kXmlDtdRefused);
            case QXmlStreamReader::StartElement: {
                if (++nodes > max_nodes)
                    return zephrin::Error(kXmlNodesLimit);
                XmlNode node;
                node.kind = XmlNode::Kind::Element;
                node.namespace_uri = text_of(reader.namespaceUri());
                node.qualified_name = text_of(reader.qualifiedName());
                node.local_name = text_of(reader.name());
                // With namespace processing on, declarations are not among the attributes, so they
                // are kept apart for write_node to put back.
                for (const auto& ns : reader.namespaceDeclarations())
                    node.namespaces.push_back({text_of(ns.prefix()), text_of(ns.namespaceUri())});
                for (const auto& a : reader.attributes())
                    node.attributes.push_back({text_of(a.namespaceUri()),
                                               text_of(a.qualifiedName()), text_of(a.name()),
                                               text_of(a.value())});
                open.push_back(std::move(node));
                break;
            }
            case QXmlStreamReader::EndElement: {
                XmlNode done = std::move(open.back());
                open.pop_back();
                if (open.empty())
                    root = std::move(done);
                else
                    open.back().children.push_back(std::move(done));
                break;
            }
            case QXmlStreamReader::Characters:
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::ProcessingInstruction:
                // Whatever stands before or after the root element is skipped and does not count
                // towards the limit.
                if (open.empty())
                    break;
                {
                    XmlNode node;
                    node.kind = token == QXmlStreamReader::Characters ? XmlNode::Kind::Text
                                : token == QXmlStreamReader::Comment
                                    ? XmlNode::Kind::Comment
                                    : XmlNode::Kind::ProcessingInstruction;
                    node.text = token == QXmlStreamReader::ProcessingInstruction
                                    ? text_of(reader.processingInstructionData())
                                    : text_of(reader.text());
                    if (!add(std::move(node)))
                        return zephrin::Error(kXmlNodesLimit);
                }
                break;
            default:
                break;
        }
    }
    // An error also ends the loop, possibly after `root` was set, as with a second element after
    // the root. It must therefore be checked before the root is returned.
    if (reader.hasError())
        return zephrin::Error(reader.errorString().toStdString() + " at line " +
                              std::to_string(reader.lineNumber()) + ", column " +
                              std::to_string(reader.columnNumber()));
    if (!root)
        return zephrin::Error("The document has no root element");
    return std::move(*root);
}

std::string write_xml(const XmlNode& root) {
    QByteArray bytes;
    QXmlStreamWriter out(&bytes);
    out.writeStartDocument();
    write_node(out, root);
    out.writeEndDocument();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

}  // namespace gui
