// Planning new fields from what a page offers: the page's words, the boxes
// and rules found on it (Blanks, from the vector scan or the raster), the
// widgets already there and the names already taken. Each blank becomes a
// text field, a check box or a comb field named after its label, and the
// plan comes in reading order.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "forms/detect/blanks.hpp"

namespace vexa::forms::detect {

// The kinds of proposed field.
inline constexpr std::uint64_t kTextCandidate = 0;
inline constexpr std::uint64_t kCheckBoxCandidate = 1;
inline constexpr std::uint64_t kCombCandidate = 2;

// One proposed field.
struct Candidate {
  std::uint64_t kind = kTextCandidate;
  // The number of comb cells; for kCombCandidate only.
  std::uint64_t cells = 0;
  std::string name;
  // (x0, y0, x1, y1) in page coordinates.
  Rect rect{};

  friend bool operator==(const Candidate&, const Candidate&) = default;
};

// A word (or line) of the page's text with its rectangle, y growing upwards.
struct Word {
  std::string text;  // UTF-8
  Rect rect{};

  friend bool operator==(const Word&, const Word&) = default;
};

// Appends the candidate to `candidates` unless it overlaps a rectangle of
// `existing` (the page's widgets) or a candidate accepted before it, that
// is shares more than one point with it both horizontally and vertically
// (touching, or overlapping by a point, is no collision); so an earlier
// candidate wins over a later one in its place.
void push_candidate(std::span<const Rect> existing, std::uint64_t kind, std::uint64_t cells, const Rect& rect,
                    std::string name, std::vector<Candidate>& candidates);

// Which side of a field its label is looked for on.
enum class LabelSide : std::uint8_t { Left, Right };

// Most characters of a cleaned label.
inline constexpr std::size_t kMaxLabelChars = 40;

// The label of a field at `rect` from the words beside it on one line: to
// the right (check boxes) or to the left, and for a field with nothing to
// its left, from the line just above it. Cleaned; empty when none is found.
std::string find_label(std::span<const Word> labels, const Rect& rect, LabelSide side);

// The text with every character other than a letter, a digit, "-" or "/"
// turned into a space, the words joined with single spaces, cut to
// kMaxLabelChars characters and trimmed.
std::string clean_label(std::string_view text);

// The names of proposed fields: the label, or "Check Box" or "Text" and 1
// when there is none; while that is taken, the base and 2, 3, and so on.
// It holds the taken names and every name it gave out, so that one namer
// can serve all the pages of a document at a cost that grows with the
// names, not with pages times names.
class FieldNamer {
 public:
  explicit FieldNamer(std::span<const std::string> taken);

  // The name for a field of `kind` with `label` (possibly empty), now taken.
  std::string name(const std::string& label, std::uint64_t kind);

 private:
  std::unordered_set<std::string> taken_;
  // Per base: every number from 2 below this has been found taken.
  std::unordered_map<std::string, std::uint64_t> next_;
};

// The fields to propose for a page, in reading order (rows from the top,
// left to right within a row), each with a name that neither `taken` nor
// another proposal uses: underscore runs of the text, rows of comb cells,
// check-box squares, wide empty boxes and long rules, each where no
// existing widget and no earlier proposal lies.
std::vector<Candidate> plan_fields(std::span<const Word> words, const Blanks& blanks,
                                   std::span<const Rect> existing, std::span<const std::string> taken);
// The same, naming the fields with `namer`, which then holds their names.
std::vector<Candidate> plan_fields(std::span<const Word> words, const Blanks& blanks,
                                   std::span<const Rect> existing, FieldNamer& namer);

}  // namespace vexa::forms::detect
