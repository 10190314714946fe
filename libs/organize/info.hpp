// The document information dictionary (the trailer's Info): its custom
// properties, and setting or removing one entry with its XMP counterpart
// kept in step.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "organize/error.hpp"

namespace vexa::organize {

// The keys of the information dictionary that are not custom properties,
// compared byte for byte ("title" is a custom property).
inline constexpr std::array<std::string_view, 9> kStandardInfoKeys = {
    "Title", "Author", "Subject", "Keywords", "Creator", "Producer", "CreationDate", "ModDate", "Trapped"};
bool is_standard_info_key(std::string_view key);

// The longest custom property name, in bytes of UTF-8.
inline constexpr std::size_t kMaxCustomPropertyNameBytes = 127;
// The most custom properties read_info lists.
inline constexpr std::size_t kMaxCustomProperties = 256;

// The custom properties (name, value), in the dictionary's order: those
// whose value is a string that is not blank, the value trimmed.
std::vector<std::pair<std::string, std::string>> read_info(const cos::Document& document);

// Sets one entry, standard or custom, to the trimmed value as a text
// string; a blank value removes it. The XMP counterpart of the key, when it
// has one and the document has a packet, is changed the same way; a packet
// that cannot be read or cannot take the change is left alone, and a
// sentence saying so, naming the property, goes into `warnings` when given.
// A removal marks the document for a full save, so that the old value does
// not stay in an earlier revision of the file.
std::expected<void, Error> set_info(cos::Document& document, std::string_view key, std::string_view value,
                                    std::vector<std::string>* warnings = nullptr);

// Sets (a value given) or removes (none) one key of the information
// dictionary, making the dictionary an indirect object when it is not one
// (a direct one is copied, an Info that names no dictionary is replaced).
// Removing a key from a document without the key changes nothing; a key
// that is removed marks the document for a full save.
std::expected<void, Error> set_info_entry(cos::Document& document, std::string_view key,
                                          std::optional<cos::Object> value);

// Checks a custom property name: not empty, at most 127 bytes, no
// whitespace, control character or any of ( ) < > [ ] { } / % #.
std::expected<void, Error> check_custom_property_name(std::string_view name);

}  // namespace vexa::organize
