// Every text that the XFA module shows: the error texts of its stages, the
// texts of the XML reader and the notices of the template readers.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vexa::xfa::msg {

// The error kinds' own texts.
inline constexpr std::string_view kNotXfa = "the document is not an XFA form";
inline std::string template_unreadable(std::string_view reason) {
  return fmt::format("the XFA template could not be read: {}", reason);
}

// The XML reader.
inline std::string xml_too_large(std::uint64_t size, std::uint64_t limit) {
  return fmt::format("the XML text has {} bytes, more than the {} the reader accepts", size, limit);
}
inline constexpr std::string_view kXmlDoctype =
    "the XML has a document type declaration, which is not accepted";
inline constexpr std::string_view kXmlEntity = "the XML declares an entity, which is not accepted";
inline std::string xml_too_many_nodes(std::uint64_t limit) {
  return fmt::format("the XML has more than {} nodes", limit);
}
inline std::string xml_too_deep(std::uint64_t limit) {
  return fmt::format("the XML nests elements more than {} deep", limit);
}
inline std::string xml_syntax(std::string_view what, std::uint64_t line, std::uint64_t column) {
  return fmt::format("{} at line {}, column {}", what, line, column);
}
inline constexpr std::string_view kXmlNoRoot = "the XML has no root element";

}  // namespace vexa::xfa::msg
