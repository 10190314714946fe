// The element operations and value readings that every template reader
// shares: children and attributes matched by local name, the text of an
// element, optional texts, and numbers read in full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "xfa/xml.hpp"

namespace vexa::xfa::parse {

// The most text collected from one element (1 MiB).
inline constexpr std::size_t kMaxElementText = 1'048'576;

// The first child element with this local name, whatever its namespace.
xml::Node child_element(const xml::Node& element, std::string_view name);
// All text below the element joined in document order, untrimmed, cut at
// the first character boundary at or after 1 MiB.
std::string element_text(const xml::Node& element);
// The trimmed element text of the first child `name`; none when that child
// is missing or its text is blank.
std::optional<std::string> optional_text(const xml::Node& parent, std::string_view name);
// The attribute of a possibly null element.
std::optional<std::string_view> attribute(const xml::Node& element, std::string_view name);

// A floating-point number that fills the whole text: an optional sign,
// digits, a fraction, an exponent, or inf and nan.
std::optional<double> read_float(std::string_view text);
// An optional "+" and decimal digits only, fitting 64 unsigned bits.
std::optional<std::uint64_t> read_count(std::string_view text);
// Trimmed, an optional sign and decimal digits fitting 64 signed bits.
std::optional<std::int64_t> read_integer(std::string_view text);

}  // namespace vexa::xfa::parse
