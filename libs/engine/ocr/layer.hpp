// The invisible text layer that makes a scanned page searchable: the words
// recognition found, written as text that is not drawn (render mode 3) over
// the word images, in a content stream of its own marked SVMark /OCR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "cos/document.hpp"
#include "edit/error.hpp"
#include "engine/ocr/records.hpp"

namespace vexa::engine::ocr::layer {

inline constexpr std::string_view kPageMissing = "OCR page does not exist";
// The most characters one of the layer's Type 3 fonts holds (codes 1 to 255).
inline constexpr std::size_t kType3FontChars = 255;
// The width of every glyph of the layer's Type 3 fonts, in thousandths of
// an em: readers that size a Type 3 font's text by its glyphs' widths
// (pdftotext takes half an em for a letter's) then find the text as tall as
// its font size, where a glyph an em wide made every word twice as tall.
inline constexpr int kType3GlyphWidth = 500;
// The glyph procedure every glyph of a page's Type 3 fonts shares: half an
// em wide, an em box from -0.2 to 0.8, nothing drawn.
inline constexpr std::string_view kType3GlyphProcedure = "500 0 0 -200 500 800 d1\n";

// Writes the words of one page (0-based) as its invisible text layer, on
// top of everything the page draws. The words are checked first (see
// vexa::ocr::check_page_words) and nothing changes when they fail. With
// `replace_existing` the text of an earlier recognition is removed first
// (strip_earlier_layer). Words whose characters all lie in the Helvetica
// set are written in Helvetica; otherwise every word is written in Type 3
// fonts of the layer's own, whose glyphs draw nothing and whose ToUnicode
// maps carry the text.
std::expected<void, edit::Error> write_text_layer(cos::Document& document, std::uint64_t page,
                                                  std::span<const PageWord> words, bool replace_existing);

// Removes the text of an earlier recognition from a page: the content
// streams marked SVMark /OCR leave /Contents, and of every other stream
// that parses cleanly the /OCR marked sections and the text shown in render
// mode 3 are cut out (the stream is stored again, Flate-compressed). A
// reference to anything but a stream leaves /Contents too. When every
// stream stays, /Contents keeps its exact form.
std::expected<void, edit::Error> strip_earlier_layer(cos::Document& document, std::uint64_t page);

// A byte range of a decoded content stream.
struct StripRange {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const StripRange&, const StripRange&) = default;
};

// The ranges strip_earlier_layer cuts out of one parsed content stream, in
// order of their start: each /OCR marked section (from its BMC or BDC to
// its EMC, to its last operation when it is not closed) and each text
// showing operation outside one that runs in render mode 3.
std::vector<StripRange> layer_strip_ranges(const cos::Bytes& data);

// The data left when the ranges are cut out; ranges may overlap or reach
// past the end.
cos::Bytes layer_cut_ranges(const cos::Bytes& data, std::span<const StripRange> ranges);

// Appends one run of a word drawn in Type 3 font `font_name`: the run
// starts at character `start` of the word's `char_count` characters, and
// each character takes an equal share of the word's width.
void write_glyph_run(std::string& out, std::string_view font_name, const PageWord& word, std::size_t char_count,
                     std::size_t start, std::span<const std::uint8_t> codes);

// The ToUnicode CMap of a Type 3 font whose codes 1, 2, ... stand for
// `chars` in order (at most 255).
std::string type3_cmap(std::span<const char32_t> chars);

// A number in its shortest decimal form that reads back as the same value,
// without an exponent ("-0" for negative zero).
std::string type3_number(double x);

}  // namespace vexa::engine::ocr::layer
