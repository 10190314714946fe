// What changed between an older and a newer version of a document: a
// word-level edit script grouped into changes, the plain-text comparison
// report, and the regions where two renderings of a page differ. The module
// works on plain data (words with pages and boxes, RGBA rasters) and knows
// nothing of PDF, sessions or files.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::compare {

struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const Box&, const Box&) = default;
};

// One word in document order; the box is in the user space of its page.
struct Word {
  std::string text;
  std::uint64_t page = 0;  // 0-based
  Box box{};
  // The box of the rest of a word that a hyphen broke at a line's end, on
  // the next line.
  std::optional<Box> continued;
};

// One position of an edit script.
enum class EditOp : std::uint8_t { Equal = 0, Delete = 1, Insert = 2 };

enum class ChangeKind : std::uint8_t { Inserted = 0, Deleted = 1, Replaced = 2 };

// "Inserted", "Deleted", "Replaced".
std::string_view kind_label(ChangeKind kind);

// What one document contributes to a change.
struct Side {
  // Only for a side without words in a document that has some: the box of
  // the word where the change sits (the next word, or the last one at the end).
  std::optional<Box> anchor;
  std::string text;
  std::vector<Box> rects;  // the word boxes merged line by line
  std::uint64_t first_page = 0;
  std::uint64_t last_page = 0;
  std::uint64_t words = 0;  // how many words the side holds
};

struct Change {
  Side old_side;
  Side new_side;
  ChangeKind kind = ChangeKind::Replaced;
};

struct Comparison {
  std::vector<Change> changes;
  std::uint64_t old_words = 0;
  std::uint64_t new_words = 0;
};

// Middles up to this many words (old plus new) get the exact shortest edit
// script; longer ones are cut at words unique on both sides.
inline constexpr std::size_t kExactDiffWords = 3000;
// Anchoring recurses through levels 0 to this; deeper stretches become one
// replacement.
inline constexpr unsigned kMaxAnchorDepth = 8;
// A stretch of words that the edit script takes out at one point and puts
// in at another is the same words read in another order when both sides lie
// on one page and the boxes around them overlap by at least this share of
// the smaller one; drawn elsewhere, it is a move when it holds at least
// kMinMovedWords words.
inline constexpr double kSamePlaceOverlap = 0.5;
inline constexpr std::size_t kMinMovedWords = 4;
// Words of one text and page looked at, at most, for the same word drawn at
// the same place as a word the script takes out.
inline constexpr std::size_t kSamePlaceCandidates = 256;
// Rounds of matching such stretches at most.
inline constexpr unsigned kReadingRounds = 3;

// SipHash-1-3 with a zero key of the word's bytes and one 0xFF byte.
std::uint64_t hash_word(std::string_view text);

// Appends the edit script that turns `old_hashes` into `new_hashes`.
void diff_texts(std::span<const std::uint64_t> old_hashes, std::span<const std::uint64_t> new_hashes,
                std::vector<EditOp>& out, unsigned depth);

// The side made of `words`; `anchor` is the word a side without words sits at.
Side change_side(std::span<const Word* const> words, const Word* anchor);

// The changes between the two word lists. A page whose blocks are read in
// another order in one version (a line that lost a word can change which
// block a column's reading goes to next) does not make those blocks
// changes: stretches that the edit script takes out at one point and puts
// in at another are matched, the newer words are read in the older order
// where they are the same words at the same place, and a stretch drawn
// elsewhere is a deletion at its older place and an insertion at its newer
// one (the same words drawn where they were, only read in another order,
// are no change at all). Changes come in the older document's order.
Comparison diff_pages(std::span<const Word> old_words, std::span<const Word> new_words);

// The plain-text report, every line ending with a line feed.
std::string report(std::span<const Change> changes, std::string_view old_name, std::string_view new_name);

// An RGBA raster, rows top to bottom without padding.
struct Raster {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Pixel rectangle in the first raster; x1 and y1 exclusive.
struct VisualRegion {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const VisualRegion&, const VisualRegion&) = default;
};

// The side of a visual cell in pixels.
inline constexpr std::uint32_t kVisualCell = 8;

// Regions of `a` where `b` (scaled to a's size by nearest sampling) differs
// by more than `threshold` in a colour channel, cells within two cells of
// each other merged.
std::vector<VisualRegion> visual_diff(const Raster& a, const Raster& b, std::uint8_t threshold);

}  // namespace vexa::compare
