// Small text and list routines of the form code: splitting a list of field
// names, the partial names of sibling fields, texts as PDF strings, copies
// of a Kids array without chosen references, and filling a placeholder of
// a message template.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "forms/fields/model.hpp"

namespace vexa::forms {

// Cuts the next piece off the front of `rest`, up to the separator or the
// end, trimmed of Unicode white space at both ends; pieces that are empty
// after trimming are passed over. None when no piece is left. The piece is
// a view into the text.
std::optional<std::string_view> str_split_next(std::string_view& rest, char separator);
// str_split_next with the piece copied.
std::optional<std::string> str_split_next_owned(std::string_view& rest, char separator);

// The partial names (/T) of the items of a Kids array, in item order: each
// item resolved must be a dictionary (or a stream's) holding a /T that
// resolves to a string (a PDF text string) or a name (in name text); other
// items give nothing.
std::vector<std::string> name_parts(const cos::Document& document, std::span<const cos::Object> items);

// Each text as a PDF string in text-string encoding, in order.
std::vector<cos::Object> strings_to_objects(std::span<const std::string> texts);

// Copies of the items, leaving out every reference equal to `except` or
// found in `also`; items that are not references are always kept.
std::vector<cos::Object> kids_except(std::span<const cos::Object> items, ObjRef except,
                                     const std::unordered_set<ObjRef, ObjRefHash>& also);
// Copies of the items, leaving out every reference found in the set.
std::vector<cos::Object> kids_except_2(std::span<const cos::Object> items,
                                       const std::unordered_set<ObjRef, ObjRefHash>& except);

// The text with every occurrence of the placeholder ("{max}", "{name}")
// replaced by the value; other brace groups are copied unchanged.
std::string fill_placeholder(std::string_view text, std::string_view placeholder, std::string_view value);

}  // namespace vexa::forms
