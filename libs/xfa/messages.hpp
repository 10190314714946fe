// Every text that the XFA module shows: the error texts of its stages, the
// texts of the XML reader, the notices of the template readers and of the
// data side (notices about data written back are capitalised sentences
// without a final full stop; field notices name fields after a colon).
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

// Writing laid-out pages into a document; the first two travel as the
// reason of a template error.
inline constexpr std::string_view kNoCatalog = "the document has no catalog";
inline constexpr std::string_view kCatalogNotDictionary = "the catalog is not a dictionary";
inline constexpr std::string_view kNoPagesLaidOut = "the template laid out to no pages";

// Failures of the template parser, shown after the Template kind's own text.
inline std::string template_too_deep(std::uint64_t depth, std::uint64_t limit) {
  return fmt::format("the template nests XML elements {} deep, past the {} the reader accepts", depth, limit);
}
// The nesting past the limit lies in another packet than the template.
inline std::string packet_too_deep(std::string_view packet, std::uint64_t depth, std::uint64_t limit) {
  return fmt::format("the {} packet nests XML elements {} deep, past the {} the reader accepts", packet, depth,
                     limit);
}
inline std::string template_xml(std::string_view reason) { return fmt::format("template XML: {}", reason); }
// The XML that could not be read lies in another packet than the template.
inline std::string packet_xml(std::string_view packet, std::string_view reason) {
  return fmt::format("XML of the {} packet: {}", packet, reason);
}
// The packets joined are no one XML document (a packet written as a whole
// document of its own, with its own declaration or root), but the template
// element reads on its own.
inline std::string template_read_alone(std::string_view reason) {
  return fmt::format("the XFA packets do not read as one XML document ({}); the template was read on its own",
                     reason);
}
inline std::string bare_markup_read(std::string_view packet, std::uint64_t count) {
  return fmt::format(
      "the XFA text holds {} '&' or '<' that XML wants escaped (the first in the {} packet); they were read as "
      "text",
      count, packet);
}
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

// ---- The data side ----

// Field notices, completed with the names of the fields (note_field).
inline constexpr std::string_view kPathTooDeep =
    "XFA data not written for fields whose data path is too deep or repeats too often";
inline constexpr std::string_view kCharactersLeftOut =
    "Characters XML can't hold were left out of the XFA data of";
inline constexpr std::string_view kStructuredContent =
    "XFA data not written for fields whose data node holds structured content";

// Notices of the merge into the datasets text.
inline constexpr std::string_view kNestsTooDeep =
    "The XFA data nests XML elements deeper than the reader accepts; the field values were not written to it";
inline std::string data_unreadable(std::string_view error) {
  return fmt::format("The XFA data could not be read ({}); the field values were not written to it", error);
}
inline constexpr std::string_view kPacketsNotExtended =
    "The XFA packets could not be extended with data; the field values were not written";
inline constexpr std::string_view kNoDatasetsElement =
    "The XFA datasets packet holds no datasets element; the field values were not written to it";
inline constexpr std::string_view kDatasetsNotExtended =
    "The XFA datasets could not be extended with data; the field values were not written";
inline constexpr std::string_view kDataNotRewritten =
    "The XFA data element could not be rewritten; the data was not imported";
inline constexpr std::string_view kNodesNotAdded =
    "Some XFA data nodes could not be added; their field values were not written";
inline constexpr std::string_view kSameDataNode =
    "XFA data not written for fields bound to the same data node as another field";
inline constexpr std::string_view kNotUpdated =
    "The XFA data could not be updated; the field values were not written to it";

// Notices of the datasets writer.
inline constexpr std::string_view kPacketNotStream =
    "The XFA data packet is not a stream; the field values were not written to it";
inline std::string packet_undecodable(std::string_view error) {
  return fmt::format("The XFA data could not be decoded ({}); the field values were not written to it",
                     error);
}
inline constexpr std::string_view kNotUnicode =
    "The XFA data is neither UTF-8 nor UTF-16; the field values were not written to it, so it stays as it "
    "was";
inline std::string data_too_large(std::uint64_t megabytes) {
  return fmt::format("The XFA data would be larger than {} MB; it was not written", megabytes);
}
inline constexpr std::string_view kNotWellFormed =
    "The XFA data would not be well-formed XML after this change; it was not written";

// Script data changes.
inline std::string instances_not_written(std::uint64_t limit) {
  return fmt::format("XFA data instances not written past {}: the rows were added and removed too often",
                     limit);
}

// Pictures stored into the data.
inline constexpr std::string_view kPictureNeedsPath = "a picture needs a data path";
inline std::string picture_too_large(std::uint64_t megabytes) {
  return fmt::format("the picture is larger than {} MB", megabytes);
}

// Password clearing.
inline constexpr std::string_view kPasswordsNotCleared =
    "the XFA datasets password values could not be cleared";

// XDP and XML data files.
inline constexpr std::string_view kDataUnreadable = "the XFA data could not be read";

// Importing data files.
inline std::string file_too_large(std::uint64_t megabytes) {
  return fmt::format("the data file is larger than {} MB", megabytes);
}
inline std::string file_nests_too_deep(std::uint64_t levels) {
  return fmt::format("the data file nests more than {} levels deep", levels);
}
inline std::string file_not_xml(std::string_view error) {
  return fmt::format("the data file is not XML: {}", error);
}
inline constexpr std::string_view kDatasetsHoldNoData = "the datasets hold no data element";
inline constexpr std::string_view kXdpHoldsNoDatasets = "the XDP holds no datasets";
inline std::string not_form_data(std::string_view root) {
  return fmt::format("<{}> is not XFA form data", root);
}
inline std::string wrong_data_root(std::string_view root, std::string_view form_root) {
  return fmt::format("the data file's root is <{}>; this form's data root is <{}>", root, form_root);
}
inline constexpr std::string_view kTooManyNodes = "the data file holds too many nodes";
inline std::string file_expands_too_much(std::uint64_t megabytes) {
  return fmt::format("the data file expands to more than {} MB", megabytes);
}
inline constexpr std::string_view kDataNotWritten = "the data could not be written";

// ---- Taking the XFA out ----

// Notices shown after the XFA was taken out of a form.
inline std::string packets_removed(std::string_view names) {
  return fmt::format("The XFA was taken out of the form: its {} packet(s) are gone from the saved file",
                     names);
}
inline std::string unshown_values_lost(std::uint64_t count) {
  return fmt::format("{} value(s) the form's XFA data held that no field showed are gone with it", count);
}
inline constexpr std::string_view kRemovalTemplateUnreadable =
    "The template could not be read, so data the fields didn't show may be gone with the XFA";
inline std::string dead_fields(std::uint64_t buttons, std::uint64_t images) {
  return fmt::format("{} button(s) that ran XFA scripts and {} image field(s) do nothing now", buttons,
                     images);
}
inline std::string kept_as_laid_out(std::string_view warning) {
  return fmt::format("Kept as laid out: {}", warning);
}
inline constexpr std::string_view kUsageRightsRemoved =
    "Adobe Reader extended features were removed (changing the form voids them)";

}  // namespace vexa::xfa::msg
