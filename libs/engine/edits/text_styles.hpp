// The styles a document's text is set in, and headings found from chosen
// styles. Every listed run of page text is a line with its font, size,
// bold and italic flags and box; lines of one font and flags whose sizes lie
// within a quarter point share a style. A document without tagged headings
// gets bookmarks from the lines set in the styles chosen for each level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "engine/edit_op.hpp"
#include "organize/outline/outline.hpp"

namespace vexa::engine {

// Pages past this many are not read for styles or headings.
inline constexpr std::size_t kMaxStylePages = 5000;
// The most styles listed.
inline constexpr std::size_t kMaxTextStyles = 200;
// The most headings found.
inline constexpr std::size_t kMaxStyleHeadings = 10'000;
// The longest heading title, in characters.
inline constexpr std::size_t kMaxHeadingTitle = 300;
// The longest style sample, in characters.
inline constexpr std::size_t kMaxStyleSample = 60;
// Two sizes within this many points are the same size.
inline constexpr double kSizeTolerance = 0.25;

// One run of page text.
struct StyledLine {
  // The run's words joined by single spaces.
  std::string text;
  // The font name without its subset tag.
  std::string font;
  // Points, to one decimal.
  double size = 0;
  bool bold = false;
  bool italic = false;
  std::uint64_t page = 0;  // 0-based
  // The run's box in user space.
  double top = 0;
  double bottom = 0;
  double left = 0;
  double right = 0;
};

// One style found in the document.
struct TextStyle {
  std::string font;
  // The size of the first line found in the style.
  double size = 0;
  bool bold = false;
  bool italic = false;
  // The first characters of the first line found.
  std::string sample;
  std::uint64_t lines = 0;
  // Pages on which lines in the style occur.
  std::uint64_t pages = 0;
};

// The record the text tools list the styles of.
using TextStyleEntry = TextStyle;

// The font name without a subset tag: six capital letters and "+" in front
// of at least one more byte.
std::string_view without_subset_tag(std::string_view name);

// Whether two sizes count as the same size.
bool sizes_match(double a, double b);

// Every usable run of the first kMaxStylePages pages as a line, page by
// page, each page's lines from the top down and then left to right. What
// cannot be read is left out.
std::vector<StyledLine> styled_lines(const cos::Document& document);

// The styles of the lines, the largest size first (more lines first among
// equal sizes), at most kMaxTextStyles.
std::vector<TextStyle> text_styles(const std::vector<StyledLine>& lines);
std::vector<TextStyle> text_styles(const cos::Document& document);

// The text styles a document uses, for the tool that lists them.
std::vector<TextStyleEntry> page_objects(const cos::Document& document);

// The lines set in the styles of `levels` (level 1 first) as headings;
// consecutive lines of one level stacked directly below each other on one
// page make one heading. At most kMaxStyleHeadings.
std::vector<organize::outline::Heading> headings_from_styles(const std::vector<StyledLine>& lines,
                                                             const std::vector<StyleLevel>& levels);
std::vector<organize::outline::Heading> headings_from_styles(const cos::Document& document,
                                                             const std::vector<StyleLevel>& levels);

}  // namespace vexa::engine
