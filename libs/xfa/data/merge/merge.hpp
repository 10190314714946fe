// Merging change requests into the text of the XFA datasets: the text is
// parsed only to find where things are, the changes become byte-range edits,
// and the edits are spliced into a copy of the text, so that everything they
// do not touch (comments, white space, attribute quoting, unrelated data)
// stays byte for byte as it was.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xfa/data/changes.hpp"
#include "xfa/xml.hpp"

namespace vexa::xfa::data {

// One splice: replace [start, end) with `text` (start == end inserts).
struct TextEdit {
  std::string text;
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const TextEdit&, const TextEdit&) = default;
};

// The result of one merge: the new text, nothing to do, or a failure whose
// notice has been added (the text is to stay as it was).
struct MergeOutcome {
  enum class Kind : std::uint8_t { Changed, Unchanged, Failed };
  Kind kind = Kind::Unchanged;
  std::string text;
};

// Applies one change request to the datasets text. `whole_document` tells a
// whole XDP document from a datasets packet alone; a packet that does not
// parse by itself is parsed inside a wrapper that declares the xfa and xdp
// prefixes. Notices are appended to `notices`.
MergeOutcome merge(std::string_view text, bool whole_document, const DataChange& change,
                   std::vector<std::string>& notices);

// Applies the requests one after another; the final text when at least one
// of them changed it, otherwise none.
std::optional<std::string> merge_all(std::string_view text, bool whole_document,
                                     std::span<const DataChange> changes, std::vector<std::string>& notices);

// The name of the tag whose '<' is at `start`: the characters up to the
// first white space, '/' or '>', which must come before `end`.
std::optional<std::string_view> tag_name(std::string_view text, std::size_t start, std::size_t end);

// The prefix bound to the XFA data namespace at an element, from the first
// declaration in scope whose URI is that namespace; none when that
// declaration is a default one, when there is none, or for a non-element.
std::optional<std::string_view> data_prefix(xml::Node element);

// The edit that adds `content` at the end of the element's content, opening
// an empty-element tag when needed; none when the element's text does not
// allow it.
std::optional<TextEdit> append_to_element(std::string_view text, std::size_t start, std::size_t end,
                                          std::string_view content);

}  // namespace vexa::xfa::data

namespace vexa::xfa {

// The offset of the last "</" in the text.
std::optional<std::size_t> last_close_tag(std::string_view text);

}  // namespace vexa::xfa
