// Page labels: the ranges of the catalog's /PageLabels number tree, read
// into a list, written back, and the "Number pages" edit.
//
// A range starts at one page and labels that page and every following page
// up to the next range: the label of page p is the prefix followed by the
// number first + (p - start) in the range's style.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "organize/error.hpp"

namespace vexa::organize {

enum class LabelStyle : std::uint8_t {
  Decimal = 0,
  UpperRoman = 1,
  LowerRoman = 2,
  UpperLetters = 3,
  LowerLetters = 4,
  PrefixOnly = 5,
};

struct LabelRange {
  std::string prefix;       // UTF-8, empty when none
  std::uint64_t start = 0;  // 0-based first page of the range
  std::uint32_t first = 1;  // the number of the range's first page
  LabelStyle style = LabelStyle::Decimal;

  friend bool operator==(const LabelRange&, const LabelRange&) = default;
};

// ---- Limits ----

// Entries one read may spend: one per node, one per Kids element, one per
// Nums pair. A written tree holds fewer ranges than this.
inline constexpr std::uint64_t kMaxNumberTreeEntries = 200'000;
// Deepest node below the root (the root is at depth 0).
inline constexpr std::size_t kMaxNumberTreeDepth = 32;
// Most object ids in one chain of references leading to a value.
inline constexpr std::size_t kMaxLabelReferenceChain = 32;
// Longest prefix string as stored in the file.
inline constexpr std::size_t kMaxRawPrefixBytes = 2050;
// Longest prefix, and longest label, in UTF-8 bytes.
inline constexpr std::size_t kMaxPrefixBytes = 1024;
inline constexpr std::size_t kMaxLabelBytes = 1024;
// All decoded prefixes of one read together.
inline constexpr std::uint64_t kMaxTotalPrefixBytes = 4'194'304;
// Largest page number a label may show.
inline constexpr std::uint64_t kMaxPageNumber = 4'294'967'295;
// Largest start page a written tree may hold (the largest PDF integer).
inline constexpr std::uint64_t kMaxStartPage = 9'223'372'036'854'775'807;

// Why labels could not be read or written. Each reaches the caller as
// Error::other("Page labels could not be processed: " + text).
enum class LabelProblem : std::uint8_t {
  TooManyEntries,
  TooDeep,
  RepeatedNode,
  CyclicReference,
  RawPrefixTooLong,
  DecodedPrefixTooLong,
  PrefixesTooLong,
  FirstNumberTooLarge,
  InvalidStartOrFirst,
  DuplicateStart,
  PrefixTooLong,
  LabelTooLong,
  PageNumberOverflows,
  PageNumberTooLarge,
};

std::string_view label_problem_text(LabelProblem problem);
Error label_error(LabelProblem problem);

// ---- Label text ----

// The numeric text of a number in a style (empty for PrefixOnly), or none
// when it is longer than `room` bytes.
std::optional<std::string> numeric_text(LabelStyle style, std::uint64_t number,
                                        std::size_t room = kMaxLabelBytes);

// The label the range gives a page at or after its start, or none when it
// would be longer than kMaxLabelBytes.
std::optional<std::string> label_text(const LabelRange& range, std::uint64_t page);

// ---- Reading ----

using ObjectIdHash = cos::ObjectIdHash;

// What every node of one read shares: the budgets still to spend, the
// nodes reached by reference so far, and the ranges read so far in tree
// order.
struct LabelReadState {
  std::uint64_t remaining_entries = kMaxNumberTreeEntries;
  std::unordered_set<cos::ObjectId, ObjectIdHash> visited;
  std::uint64_t remaining_prefix_bytes = kMaxTotalPrefixBytes;
  std::vector<LabelRange> ranges;
};

// The document's label ranges, sorted by start, starts unique; empty when
// the document has no labels.
std::expected<std::vector<LabelRange>, Error> current_page_labels(const cos::Document& document);

// Reads one node of the number tree at `depth` and everything below it.
std::expected<void, Error> read_page_labels(const cos::Document& document, const cos::Object& node,
                                            std::size_t depth, LabelReadState& state);

// Reads the Nums and then the Kids of one node; a value that is not a
// dictionary contributes nothing.
std::expected<void, Error> walk_number_tree(const cos::Document& document, const cos::Object& node,
                                            std::size_t depth, LabelReadState& state);

// Appends the range of one key and label dictionary; a value that is not a
// dictionary is skipped.
std::expected<void, Error> parse_label_range(const cos::Document& document, std::uint64_t key,
                                             const cos::Object& value, LabelReadState& state);

// ---- Writing ----

// Makes the ranges (in any order) the document's page labels; an empty list
// removes them.
std::expected<void, Error> write_page_labels(cos::Document& document, std::vector<LabelRange> ranges);

// Checks the labels that the ranges (sorted by start) give the pages of a
// document of `page_count` pages.
std::expected<void, Error> check_label_text(const std::vector<LabelRange>& ranges, std::uint64_t page_count);

// Labels pages first_page..last_page (0-based, inclusive) with the style,
// prefix and numbers from first_number (0 counts as 1); every other page
// keeps its label.
std::expected<void, Error> number_pages(cos::Document& document, std::uint64_t first_page,
                                        std::uint64_t last_page, LabelStyle style, std::string_view prefix,
                                        std::uint32_t first_number);

// The range in effect at a page of a sorted list: the last one that starts
// at or before it, or {no prefix, start 0, first 1, Decimal} when none does.
LabelRange label_range_at(const std::vector<LabelRange>& ranges, std::uint64_t page);

// The ranges (of a sorted list) that start before the page, in order.
std::vector<LabelRange> ranges_before(const std::vector<LabelRange>& ranges, std::uint64_t page);

// The number the range gives a page at or after its start: the first number
// of a range that starts there and goes on the same. A PrefixOnly range
// gives its own first number for every page.
std::expected<std::uint32_t, Error> label_number_at(const LabelRange& range, std::uint64_t page);

}  // namespace vexa::organize
