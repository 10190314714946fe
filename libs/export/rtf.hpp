// The RTF writer of the office export: paragraphs with the size, weight,
// slant and colour of every piece, tables as RTF rows, pictures as
// hexadecimal PNG or JPEG data fitted into 450 by 576 points, and a page
// break between pages. One font (Helvetica) and a colour table of the
// colours used; the output is ASCII, every other character a \u escape.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "export/layout/content.hpp"
#include "export/layout/layout.hpp"

namespace vexa::exporting {

// The colours of one document other than black, in the order first met;
// colour k of the list is \cf(k + 1), \cf0 is the default.
struct RtfColorTable {
  std::vector<std::array<std::uint8_t, 3>> colors;
  std::unordered_map<std::uint32_t, std::size_t> index;  // packed bytes -> position in colors

  // Adds the colour unless it is black or listed already.
  void add(const layout::Rgb& color);
  // The colour's \cf number, or 0 for black and colours not listed.
  std::size_t number(const layout::Rgb& color) const;
};

// The whole document, laid out together. Never fails.
std::string write_rtf(std::span<const layout::PageContent> pages);

// The document of blocks already laid out.
std::string rtf_from_layout(const layout::PageLayout& layout);

// The control words that set up one line piece: its size in half-points,
// bold, italic and colour; a continuation piece also turns off what its
// own run does not have.
std::string rtf_run_format(const layout::TextRun& run, const RtfColorTable& table, bool continuation);

// The text with "\", "{" and "}" escaped, characters from U+0080 up as
// \uN? per UTF-16 unit, tab and line breaks kept, and other control
// characters, noncharacters and invalid UTF-8 left out or replaced.
std::string rtf_escape(std::string_view text);

}  // namespace vexa::exporting
