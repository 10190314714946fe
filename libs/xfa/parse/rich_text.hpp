// Rich text: the small XHTML subset of exData values (paragraphs, line
// breaks, styled spans, links, embedded field references) read into
// paragraphs of styled runs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xfa/style.hpp"
#include "xfa/model/value.hpp"
#include "xfa/xml.hpp"

namespace vexa::xfa::parse {

// Elements deeper than this below the rich-text root are not read.
inline constexpr std::size_t kMaxRichDepth = 64;

// The style inherited down the XHTML tree; unspecified at the root.
struct RichStyle {
  std::optional<double> size;
  std::optional<double> horizontal_scale;
  std::optional<std::string> link;
  Toggle weight = Toggle::Unspecified;
  Toggle posture = Toggle::Unspecified;
  Toggle underline = Toggle::Unspecified;
};

// The paragraphs of the rich text under `element` (a body, or the exData).
std::vector<RichParagraph> rich_text(const xml::Node& element);
// Appends the content of the element's children; `opened_by_break` runs
// beside `paragraphs`.
void rich_node(const xml::Node& element, const RichStyle& style, std::vector<RichParagraph>& paragraphs,
               std::vector<bool>& opened_by_break, std::size_t depth);
// The style of a child with this style attribute.
RichStyle css_style(const RichStyle& parent, std::optional<std::string_view> style);
void push_run(std::vector<RichParagraph>& paragraphs, std::vector<bool>& opened_by_break, RichRun run);

}  // namespace vexa::xfa::parse
