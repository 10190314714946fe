// The XML reader every data file goes through: UTF-8 text parsed into a
// read-only tree; document type declarations, entities other than the five
// predefined ones and more than XML_NODE_LIMIT nodes make it fail. Names
// are compared by their local names only.
#pragma once

#include <pugixml.hpp>

#include <memory>
#include <string>
#include <string_view>

#include "xfdf/common.hpp"

namespace vexa::xfdf {

// A parsed document; the tree stays valid as long as it lives.
struct XmlTree {
  pugi::xml_document document;
  pugi::xml_node root() const { return document.document_element(); }
};

// The reader's own error text when the parse fails. Call check_xml_nesting
// first.
std::expected<std::unique_ptr<XmlTree>, std::string> read_xml(std::string_view text);

// The name without its prefix ("xfdf:field" -> "field").
std::string_view local_name(const char* name);
// The first child element with that local name, or an empty node.
pugi::xml_node child_element(pugi::xml_node parent, std::string_view local);
// The attribute with that local name, or an empty attribute.
pugi::xml_attribute attribute(pugi::xml_node element, std::string_view local);
// Every text node among the element's descendants, in document order.
std::string element_text(pugi::xml_node element);

}  // namespace vexa::xfdf
