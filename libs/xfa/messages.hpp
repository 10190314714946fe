// Every text that the XFA module shows: the error texts of its stages, the
// texts of the XML reader and the notices of the template readers.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <optional>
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

// Reading the packets of a document.
inline constexpr std::string_view kPacketsTooLarge = "the XFA packets are larger than 64 MB";
inline constexpr std::string_view kNoTemplateInPackets = "the XFA packets hold no template";

// Failures of the template parser, shown after the Template kind's own text.
inline std::string template_too_deep(std::uint64_t depth, std::uint64_t limit) {
  return fmt::format("the template nests XML elements {} deep, past the {} the reader accepts", depth, limit);
}
inline std::string template_xml(std::string_view reason) { return fmt::format("template XML: {}", reason); }
inline constexpr std::string_view kNoTemplateElement = "no <template> element";
inline constexpr std::string_view kNoRootSubform = "the template has no root subform";

// Notices of the template readers.
inline constexpr std::string_view kImageTooLarge = "an image is larger than 32 MB; it is left out";
inline constexpr std::string_view kImageBase64Unreadable =
    "an image's base64 data could not be decoded; it is left out";
inline std::string too_many_items(std::optional<std::string_view> field_name, std::uint64_t limit) {
  const std::string list =
      field_name ? fmt::format("the choice list {}", *field_name) : std::string("a choice list");
  return fmt::format("{} has more than {} items; the rest are left out", list, limit);
}

}  // namespace vexa::xfa::msg
