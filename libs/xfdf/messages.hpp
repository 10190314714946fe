// The texts the exchange readers put inside an Unreadable error, kept with
// the error's own texts in common.cpp.
#pragma once

#include <cstddef>
#include <string>

namespace vexa::xfdf::messages {

// "the file nests XML elements {} deep, past the {} the reader accepts"
std::string xml_nesting(std::size_t deepest, std::size_t limit);
// "XFDF fields nest more than {} deep"
std::string xfdf_field_nesting(std::size_t limit);
// The XML reader's refusals before and after parsing.
std::string xml_declaration();
std::string xml_entity();
std::string xml_node_limit(std::size_t limit);
std::string xml_root_count();
std::string xml_parse(const char* description, std::ptrdiff_t offset);

}  // namespace vexa::xfdf::messages
