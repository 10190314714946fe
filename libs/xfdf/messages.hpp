// The texts the exchange readers and writers put inside their errors (the
// error's own texts are in common.cpp).
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// ---- The FDF writer and readers ----

// Limit names of the FDF writer, shown in "FDF export exceeds the {}
// limit; no data was exported".
inline constexpr std::string_view kLimitData = "64 MiB data";
inline constexpr std::string_view kLimitNesting = "64 direct nesting levels";
inline constexpr std::string_view kLimitTypeReferences = "64 Type reference levels";
inline constexpr std::string_view kLimitValues = "100,000 values";
inline constexpr std::string_view kLimitObjects = "100,000 objects";
inline constexpr std::string_view kLimitComments = "100,000 comments";

// Unreadable details of the FDF writer and readers.
inline constexpr std::string_view kDirectStream = "FDF export encountered a direct stream";
inline constexpr std::string_view kAnnotationSlotMissing = "FDF annotation slot is missing";
inline constexpr std::string_view kCommentNotDictionary = "FDF comment is not a dictionary";
inline constexpr std::string_view kCommentSlotMissing = "FDF comment slot is missing";
inline constexpr std::string_view kObjectSlotMissing = "FDF object slot is missing";
inline constexpr std::string_view kNoRoot = "no /Root";
// A read ran out of its values or its text bytes.
inline std::string read_budget(std::uint64_t values, std::uint64_t mebibytes) {
  return fmt::format("the file expands to more than {} values or {} MiB of text", values, mebibytes);
}

}  // namespace vexa::xfdf::messages
