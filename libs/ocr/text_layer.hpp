// Recognised words placed on a PDF page, and the page content that writes
// them: the invisible Helvetica layer over a scanned page and the visible
// text of the editable output. The checks every writer applies to the words
// before it writes anything are here too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::ocr {

// A point or a vector in PDF user space.
struct PagePoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const PagePoint&, const PagePoint&) = default;
};

// A recognised word placed on a page. The box is a parallelogram in user
// space: `origin` is its bottom-left corner as the page is displayed,
// `across` runs from there to the bottom-right corner and `up` to the
// top-left corner, so words on rotated pages keep their direction.
struct PageWord {
  std::string text;
  std::string engine;
  std::optional<float> confidence;
  PagePoint origin;
  PagePoint across;
  PagePoint up;
  friend bool operator==(const PageWord&, const PageWord&) = default;
};

// The most words and the most bytes of word text one page (or one
// editable output) may carry.
inline constexpr std::size_t kMaxLayerWords = 65'536;
inline constexpr std::size_t kMaxLayerTextBytes = 4'194'304;

inline constexpr std::string_view kLayerTooLarge = "OCR text layer is too large";
inline constexpr std::string_view kLayerNotFinite = "OCR text coordinates must be finite";

// Checks the words in order, stopping at the first that fails: the
// 65,537th word, or the word whose text takes the total past 4 MiB, gives
// kLayerTooLarge; a word whose coordinates, box side lengths or baseline
// corners (origin and origin + across, each moved a fifth of `up`) are not
// finite gives kLayerNotFinite. None when every word passes.
std::optional<std::string_view> check_page_words(std::span<const PageWord> words);

// A number as the written layers give it: four decimals at most, trailing
// zeros and point removed, anything smaller than 1e-9 (and -0) as "0".
std::string format_number(double x);

// The characters of a UTF-8 text; an invalid sequence (or a lone byte of
// one) counts as U+FFFD.
std::u32string decode_word_text(std::string_view text);

// Whether the invisible layer draws a character in Helvetica: printable
// ASCII, U+00A0..U+00FF and the typographic dashes, quotes, bullet,
// ellipsis, euro and trade mark signs. Tabs and controls are not.
bool in_helvetica_set(char32_t c);
// Whether every character of every word is in that set (true for no words).
bool helvetica_words(std::span<const PageWord> words);

// Makes room between a word and the next one of its line, whose gap along
// the first word's baseline is `gap`: where the two boxes touch or nearly
// (recognisers do not always find the space between words), each gives up
// some of its width, the first, then the next, at most a third of each,
// until the gap is `wanted`. Answers the gap left.
double make_word_room(PageWord& word, PageWord& next, double gap, double wanted);

// The opening and closing of the invisible layer's content.
inline constexpr std::string_view kHelveticaLayerHeader = "/OCR BMC\nq\nBT\n3 Tr\n/SVHelv 1 Tf\n";
inline constexpr std::string_view kType3LayerHeader = "/OCR BMC\nq\nBT\n3 Tr\n";
inline constexpr std::string_view kVisibleTextHeader = "/OCR BMC\nq\nBT\n0 Tr\n/SVHelv 1 Tf\n";
inline constexpr std::string_view kLayerFooter = "ET\nQ\nEMC\n";

// The invisible Helvetica layer (render mode 3) of some words: each word's
// text, in WinAnsiEncoding, set by its own text matrix so that the glyphs'
// ink (ascender or x-height above, descender below) fills the word's box
// and its advance spans the box's width. Words without a usable box or
// without any width are left out.
std::string write_text_content(std::span<const PageWord> words);

// The same drawing word by word: for each word, the content that shows it
// and the space after it (empty for a word left out), without the header
// and footer, so that words of other fonts can be set between them in the
// page's order.
std::vector<std::string> write_text_pieces(std::span<const PageWord> words);

// The visible text of the editable output: each word upright in its box,
// sized to the box's height (0.93 em) and scaled horizontally (Tz, at least
// 1 percent) to its width; characters without a WinAnsiEncoding byte show
// as "?". Words without a usable box or without any width are left out.
std::string write_visible_text_content(std::span<const PageWord> words);

}  // namespace vexa::ocr
