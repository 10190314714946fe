// Pasting comments from their XFDF clipboard text: the cheap check that a
// text is a comment clipboard at all, the box its top-level comments cover,
// and the paste itself, which turns each annotation element into a new
// comment on one page under a fresh name. The XML is read under strict
// rules: elements nest at most 1024 deep, a document holds at most
// 2,000,000 nodes, document type declarations and entities other than the
// predefined ones are refused, and nothing outside the text is ever read.
// A pasted comment never carries an action or a script.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "organize/error.hpp"

namespace vexa::organize::xfdf {

inline constexpr std::size_t kXmlNestingLimit = 1024;
inline constexpr std::size_t kXmlNodeLimit = 2'000'000;
// Longest private-entry text (the `vexa:keys` attribute) that is read.
inline constexpr std::size_t kMaxPrivateKeys = 65'536;
// How many characters from the start `<xfdf` must begin within.
inline constexpr std::size_t kSniffCharacters = 400;

// True when "<xfdf" begins within the first 400 characters (not bytes) of
// the text and "<annots" occurs anywhere in it.
bool looks_like_xfdf(std::string_view text);

// The deepest element nesting of the text, walked without parsing (comments,
// CDATA, processing instructions and declarations skipped, ">" inside
// quoted attribute values ignored); the refusal text "the file nests XML
// elements {} deep, past the {} the reader accepts" past 1024 levels.
std::expected<void, std::string> check_xml_nesting(std::string_view text);

// Numbers separated by commas, semicolons and spaces; pieces that are not
// numbers are skipped; any infinite or NaN number empties the list.
std::vector<double> parse_number_list(std::string_view text);

// "#RRGGBB" (any number of leading "#", either case, blanks trimmed) as
// three components from 0 to 1.
std::optional<std::array<double, 3>> parse_color(std::string_view text);

// The smallest box (x0, y0, x1, y1) holding the rectangles of the text's
// annotation elements that are not replies; none when there is none or the
// text cannot be read.
std::optional<std::array<double, 4>> parse_pasted_comments(std::string_view text);

// What moves every pasted coordinate, in PDF user space.
struct Offset {
  double dx = 0;
  double dy = 0;
};

// Called for every placed comment so that its appearance is drawn; a
// comment that cannot be drawn is placed all the same.
using DrawAppearance = std::function<void(cos::Document&, cos::ObjectId)>;

// Adds every annotation element of the text to the page (0-based) as a new
// comment named "{prefix}-{n}" (n the element's 1-based position in
// <annots>), each reply linked to its pasted parent (replies to comments
// outside the text stay unlinked), every coordinate moved by the offset
// when both of its numbers are finite. Answers how many comments were
// added (pop-ups not counted). Refuses text that cannot be read ("the file
// can't be read: {}"), a root other than `xfdf` ("this file isn't XFDF,
// FDF, XML or text form data") and a page outside the document ("the file
// can't be read: page {} is not in the document", 1-based). On failure the
// caller discards the document: what was placed before stays in it.
std::expected<std::size_t, Error> paste_comments(cos::Document& document, std::string_view text,
                                                 std::uint64_t page, std::string_view prefix,
                                                 std::optional<Offset> offset, const DrawAppearance& draw);

}  // namespace vexa::organize::xfdf
