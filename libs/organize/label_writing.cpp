// Writing a list of label ranges as a flat /PageLabels number tree, after
// checking every label it gives the document's pages, and the "Number
// pages" edit, which relabels a span of pages and keeps the others' labels.
#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <utility>

#include "organize/catalog.hpp"
#include "organize/labels.hpp"
#include "organize/page_list.hpp"

namespace vexa::organize {

namespace {

// Turns label ranges into a flat /PageLabels tree and relabels a span of pages. number_pages
// starts from the ranges the document has now, puts the new one between the kept parts, merges
// what simply runs on and hands the list to write_page_labels. That function checks and sorts the
// list before it adds objects to the document, and sets the catalog entry last; an empty list
// removes the entry instead. The lookups and the label check rely on ranges sorted by start page.
constexpr std::string_view style_name(LabelStyle style) {
  switch (style) {
    case LabelStyle::Decimal:
      return "D";
    case LabelStyle::UpperRoman:
      return "R";
    case LabelStyle::LowerRoman:
      return "r";
    case LabelStyle::UpperLetters:
      return "A";
    case LabelStyle::LowerLetters:
      return "a";
    case LabelStyle::PrefixOnly:
      break;
  }
  return {};
}

bool is_roman(LabelStyle style) { return style == LabelStyle::UpperRoman || style == LabelStyle::LowerRoman; }
bool is_letters(LabelStyle style) {
  return style == LabelStyle::UpperLetters || style == LabelStyle::LowerLetters;
}

// Zero has one digit; 1234 is divided three times and gives 4.
std::size_t decimal_length(std::uint64_t n) {
  std::size_t digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

// Length of the roman numeral of n: one m per thousand, then the hundreds,
// tens and units digits, each spelt in 0 to 4 letters.
std::uint64_t roman_length(std::uint64_t n) {
  // Indexed by a decimal digit: 8 takes four letters, while 4 and 9 take two. For 1888 the sum is
  // 1 + 4 + 4 + 4 = 13.
  constexpr std::array<std::uint64_t, 10> kDigit = {0, 1, 2, 3, 2, 1, 2, 3, 4, 2};
  return n / 1000 + kDigit[n / 100 % 10] + kDigit[n / 10 % 10] + kDigit[n % 10];
}

// The longest roman numeral among lo..hi. Only the thousand blocks of lo and
// hi are measured number by number; a complete block between them is led
// by its longest member, the one ending in 888 (12 letters after the m's).
std::uint64_t longest_roman(std::uint64_t lo, std::uint64_t hi) {
  // The length doesn't grow steadily with the number (8 takes four letters, 10 takes one), so
  // measuring hi alone is not enough.
  std::uint64_t best = 0;
  const std::uint64_t lo_block = lo / 1000;
  const std::uint64_t hi_block = hi / 1000;
  const std::uint64_t lo_end = lo_block == hi_block ? hi : lo_block * 1000 + 999;
  for (std::uint64_t n = lo; n <= lo_end; ++n) best = std::max(best, roman_length(n));
  if (lo_block != hi_block) {
    for (std::uint64_t n = hi_block * 1000; n <= hi; ++n) best = std::max(best, roman_length(n));
    // For 950..3020 the loops measure 950..999 and 3000..3020. Blocks 1 and 2 lie complete between
    // them, and the longest there is 2888 with 2 + 12 = 14 letters. However wide the range, at
    // most 2000 numbers are measured.
    if (hi_block - lo_block >= 2) best = std::max(best, hi_block - 1 + 12);
  }
  return best;
}

// The longest numeric text the style gives the numbers lo..hi (lo >= 1).
std::uint64_t longest_numeric_text(LabelStyle style, std::uint64_t lo, std::uint64_t hi) {
  if (style == LabelStyle::Decimal) return decimal_length(hi);
  // Each further 26 numbers add one letter: 26 gives 1 and 27 gives 2. A hi of 0 would wrap in the
  // subtraction, hence the lower bound of 1.
  if (is_letters(style)) return (hi - 1) / 26 + 1;
  if (is_roman(style)) return longest_roman(lo, hi);
  return 0;
}

// Leaves out what parse_label_range assumes for a missing key: no S is prefix only, no P is an
// empty prefix and no St is 1.
cos::Dictionary label_dictionary(const LabelRange& range) {
  cos::Dictionary dict;
  if (range.style != LabelStyle::PrefixOnly) dict.set("S", cos::Object::name(style_name(range.style)));
  if (!range.prefix.empty()) dict.set("P", cos::Object::string(cos::encode_text_string(range.prefix)));
  if (range.first != 1) dict.set("St", cos::Object::integer(range.first));
  return dict;
}

// Takes out only the catalog's key; the objects of the tree are not touched here.
std::expected<void, Error> remove_page_labels(cos::Document& document, cos::ObjectId catalog_id) {
  auto catalog = editable_object(document, catalog_id);
  if (!catalog) return std::unexpected(catalog.error());
  dictionary_of(*catalog)->remove("PageLabels");
  return store_object(document, catalog_id, std::move(*catalog));
}

// Whether `next` shows exactly the labels that `kept` would go on to give
// its pages.
bool continues(const LabelRange& kept, const LabelRange& next) {
  // The start is compared before the subtraction below, which would wrap for an earlier start.
  if (next.style != kept.style || next.prefix != kept.prefix || next.start < kept.start) return false;
  const std::uint64_t distance = next.start - kept.start;
  if (distance > kMaxPageNumber) return false;
  const std::uint64_t number = kept.first + distance;
  // A range starting at page 0 with 1 reaches 6 at page 5, so a range at page 5 continues it only
  // if its first number is 6.
  return number <= kMaxPageNumber && number == next.first;
}

// These are the labels 1, 2, 3 ... that pages have without any /PageLabels, so number_pages writes
// no entry for such a list.
bool is_default_range(const LabelRange& range) {
  return range.prefix.empty() && range.start == 0 && range.first == 1 && range.style == LabelStyle::Decimal;
}

}  // namespace

std::expected<void, Error> write_page_labels(cos::Document& document, std::vector<LabelRange> ranges) {
  if (auto tree = page_tree_root(document); !tree) return std::unexpected(tree.error());
  auto catalog_id = document.root_id();
  if (!catalog_id) return std::unexpected(Error::no_page_tree());
  if (ranges.empty()) return remove_page_labels(document, *catalog_id);

  // The equal case is refused too, since reading the tree back spends one entry on the root node
  // besides one for each range.
  if (ranges.size() >= kMaxNumberTreeEntries)
    return std::unexpected(label_error(LabelProblem::TooManyEntries));
  for (const LabelRange& range : ranges) {
    if (range.first == 0 || range.start > kMaxStartPage) {
      return std::unexpected(label_error(LabelProblem::InvalidStartOrFirst));
    }
    if (range.prefix.size() > kMaxPrefixBytes)
      return std::unexpected(label_error(LabelProblem::PrefixTooLong));
    // The prefix limit is tested first because the room for the number comes from an unsigned
    // subtraction. This tests the first number of every range, even one that starts past the last
    // page.
    if (!numeric_text(range.style, range.first, kMaxLabelBytes - range.prefix.size())) {
      return std::unexpected(label_error(LabelProblem::LabelTooLong));
    }
  }
  // Number tree keys must ascend, and equal starts must be neighbours for the duplicate test to
  // find them. check_label_text needs the order as well.
  std::ranges::stable_sort(ranges, {}, &LabelRange::start);
  if (std::ranges::adjacent_find(ranges, {}, &LabelRange::start) != ranges.end()) {
    return std::unexpected(label_error(LabelProblem::DuplicateStart));
  }
  auto count = page_count(document);
  if (!count) return std::unexpected(count.error());
  if (auto r = check_label_text(ranges, *count); !r) return r;

  cos::Array nums;
  nums.reserve(ranges.size() * 2);
  for (const LabelRange& range : ranges) {
    // Keys and values alternate, so ranges at pages 0 and 4 give four elements.
    nums.push_back(cos::Object::integer(static_cast<std::int64_t>(range.start)));
    nums.push_back(cos::Object::reference(document.add_dictionary(label_dictionary(range))));
  }
  cos::Dictionary root;
  root.set("Nums", cos::Object::array(std::move(nums)));
  return set_page_labels_entry(document, *catalog_id, document.add_dictionary(std::move(root)).number);
}

std::expected<void, Error> check_label_text(const std::vector<LabelRange>& ranges, std::uint64_t page_count) {
  if (page_count == 0 || ranges.empty()) return {};
  const std::uint64_t last_page = page_count - 1;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const LabelRange& range = ranges[i];
    // These ranges show no number on any page, so there is nothing to measure.
    if (range.style == LabelStyle::PrefixOnly || range.start > last_page) continue;
    std::uint64_t end = last_page;
    if (i + 1 < ranges.size()) {
      const std::uint64_t next = ranges[i + 1].start;
      // A range overridden by one with the same start labels no page.
      if (next <= range.start) continue;
      // The range ends just before the next one: with starts 0 and 4 and 10 pages, the first
      // covers 0..3 and the second 4..9.
      end = std::min(end, next - 1);
    }
    if (range.prefix.size() > kMaxPrefixBytes)
      return std::unexpected(label_error(LabelProblem::PrefixTooLong));
    const std::uint64_t span = end - range.start;
    const std::uint64_t first = std::max<std::uint64_t>(range.first, 1);
    // Stops at the largest 64-bit value instead of wrapping to a small number that would pass the
    // limit below.
    const std::uint64_t last_number = span > std::numeric_limits<std::uint64_t>::max() - first
                                          ? std::numeric_limits<std::uint64_t>::max()
                                          : first + span;
    const std::uint64_t longest =
        longest_numeric_text(range.style, first, std::min<std::uint64_t>(last_number, kMaxPageNumber));
    // Length is judged before overflow, so a range that breaks both limits is reported as
    // LabelTooLong.
    if (longest > kMaxLabelBytes - range.prefix.size()) {
      return std::unexpected(label_error(LabelProblem::LabelTooLong));
    }
    if (last_number > kMaxPageNumber) return std::unexpected(label_error(LabelProblem::PageNumberOverflows));
  }
  return {};
}

LabelRange label_range_at(const std::vector<LabelRange>& ranges, std::uint64_t page) {
  // With starts 0, 4 and 9, page 6 finds the range at 9 and steps back to the one at 4. A page
  // before all ranges gets a default LabelRange.
  auto after = std::ranges::upper_bound(ranges, page, {}, &LabelRange::start);
  if (after == ranges.begin()) return LabelRange{};
  return *std::prev(after);
}

std::vector<LabelRange> ranges_before(const std::vector<LabelRange>& ranges, std::uint64_t page) {
  std::vector<LabelRange> before;
  for (const LabelRange& range : ranges) {
    // A range starting on the page itself is left out, because the new range takes its place.
    if (range.start < page) before.push_back(range);
  }
  return before;
}

std::expected<void, Error> number_pages(cos::Document& document, std::uint64_t first_page,
                                        std::uint64_t last_page, LabelStyle style, std::string_view prefix,
                                        std::uint32_t first_number) {
  if (prefix.size() > kMaxPrefixBytes) return std::unexpected(label_error(LabelProblem::PrefixTooLong));
  auto count = page_count(document);
  if (!count) return std::unexpected(count.error());
  if (last_page >= *count) return std::unexpected(Error::page_does_not_exist(last_page));
  // Both bounds are 0-based and inclusive. With last_page below the count, this also bounds
  // first_page and keeps last_page + 1 from wrapping.
  if (first_page > last_page) return std::unexpected(Error::page_does_not_exist(first_page));

  auto current = current_page_labels(document);
  if (!current) return std::unexpected(current.error());
  // Pages before the first range are numbered 1, 2, 3 ... from page 0.
  if (current->empty() || current->front().start != 0) current->insert(current->begin(), LabelRange{});

  std::vector<LabelRange> wanted = ranges_before(*current, first_page);
  wanted.push_back(
      LabelRange{std::string(prefix), first_page, std::max<std::uint32_t>(first_number, 1), style});
  const std::uint64_t after = last_page + 1;
  if (after < *count) {
    LabelRange carried = label_range_at(*current, after);
    // Must run before carried.start changes, as the number is counted from the old start. When
    // pages 2..4 of a plain 1, 2, 3 ... document are relabelled, the carried range starts at page
    // 5 with number 6.
    auto number = label_number_at(carried, after);
    if (!number) return std::unexpected(number.error());
    carried.start = after;
    carried.first = *number;
    wanted.push_back(std::move(carried));
    for (const LabelRange& range : *current) {
      // A range starting exactly at `after` is already in the list as the carried one.
      if (range.start > after) wanted.push_back(range);
    }
  }

  std::vector<LabelRange> merged;
  merged.reserve(wanted.size());
  for (LabelRange& range : wanted) {
    // The distance is measured from the last range kept, so a whole run of continuing ranges folds
    // into one.
    if (!merged.empty() && continues(merged.back(), range)) continue;
    merged.push_back(std::move(range));
  }
  if (merged.size() == 1 && is_default_range(merged.front())) merged.clear();
  return write_page_labels(document, std::move(merged));
}

}  // namespace vexa::organize
