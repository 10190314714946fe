// The label model and the reading of the /PageLabels number tree into a
// sorted list of ranges. Every budget of a read is spent before the work it
// pays for, so a damaged or hostile tree costs at most the limits.
#include "organize/labels.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "cos/page_labels.hpp"
#include "organize/catalog.hpp"

namespace vexa::organize {

// Reads a /PageLabels number tree into ranges sorted by start page, one for each start, and turns
// a range and a page into label text. current_page_labels finds the tree in the catalog and starts
// the descent: read_page_labels admits a node, walk_number_tree opens its Nums and Kids, and
// read_kids returns to read_page_labels one level deeper. A single LabelReadState goes through the
// whole descent with the remaining budgets, the nodes visited and the ranges found so far. A
// broken limit ends the read with an error, while entries of the wrong kind are mostly passed
// over.
std::string_view label_problem_text(LabelProblem problem) {
  switch (problem) {
    case LabelProblem::TooManyEntries:
      return "the number tree has too many entries";
    case LabelProblem::TooDeep:
      return "the number tree is too deep";
    case LabelProblem::RepeatedNode:
      return "the number tree repeats a node or contains a cycle";
    case LabelProblem::CyclicReference:
      return "a number tree reference is cyclic or too deeply nested";
    case LabelProblem::RawPrefixTooLong:
      return "a raw prefix exceeds 2050 bytes";
    case LabelProblem::DecodedPrefixTooLong:
      return "a decoded prefix exceeds 1024 UTF-8 bytes";
    case LabelProblem::PrefixesTooLong:
      return "decoded prefixes exceed 4 MiB in total";
    case LabelProblem::FirstNumberTooLarge:
      return "a first number exceeds the supported integer range";
    case LabelProblem::InvalidStartOrFirst:
      return "range starts and first numbers must be valid positive PDF integers";
    case LabelProblem::DuplicateStart:
      return "range start pages must be unique";
    case LabelProblem::PrefixTooLong:
      return "a prefix exceeds 1024 UTF-8 bytes";
    case LabelProblem::LabelTooLong:
      return "a label exceeds 1024 UTF-8 bytes";
    case LabelProblem::PageNumberOverflows:
      return "a page number overflows";
    case LabelProblem::PageNumberTooLarge:
      return "a page number is too large";
  }
  return "unknown problem";
}

// The LabelProblem itself is not kept in the error, so a caller can tell the problems apart only
// by the text.
Error label_error(LabelProblem problem) {
  return Error::other(fmt::format("Page labels could not be processed: {}", label_problem_text(problem)));
}

// `room` is the greatest length allowed, and a longer text gives nullopt. PrefixOnly gives an
// empty text instead, so a missing number is not mistaken for one that doesn't fit.
std::optional<std::string> numeric_text(LabelStyle style, std::uint64_t number, std::size_t room) {
  std::optional<std::string> text;
  switch (style) {
    case LabelStyle::Decimal:
      text = fmt::format("{}", number);
      // A 64-bit number has at most 20 digits, so it can be formatted first and measured
      // afterwards.
      if (text->size() > room) return std::nullopt;
      return text;
    case LabelStyle::UpperRoman:
    case LabelStyle::LowerRoman:
      text = cos::page_labels::roman(number, room);
      break;
    case LabelStyle::UpperLetters:
    case LabelStyle::LowerLetters:
      // The room goes along because letters repeat as the number grows: 2600 already takes 100 of
      // them.
      text = cos::page_labels::letters(number, room);
      break;
    case LabelStyle::PrefixOnly:
      return std::string();
  }
  if (text && (style == LabelStyle::UpperRoman || style == LabelStyle::UpperLetters)) {
    // Relies on the numeral being all lower-case letters, as 'x' becomes 'X' by a fixed offset.
    for (char& c : *text) c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::optional<std::string> label_text(const LabelRange& range, std::uint64_t page) {
  // Keeps the subtraction that gives the numeral's room from wrapping.
  if (range.prefix.size() > kMaxLabelBytes) return std::nullopt;
  // A page before the range counts as its first page. With prefix "A-", start 4 and first number
  // 1, page 6 is 2 pages on and gives "A-3".
  const std::uint64_t distance = page > range.start ? page - range.start : 0;
  // Holds at the largest 64-bit value where the sum would wrap round to a small number.
  const std::uint64_t number = distance > std::numeric_limits<std::uint64_t>::max() - range.first
                                   ? std::numeric_limits<std::uint64_t>::max()
                                   : range.first + distance;
  auto numeral = numeric_text(range.style, number, kMaxLabelBytes - range.prefix.size());
  if (!numeral) return std::nullopt;
  return range.prefix + *numeral;
}

namespace {

// A value as found: either the caller's own value, or the object a chain of
// references led to, kept alive by `held`.
struct Resolved {
  // Null when `value` points to the caller's own object, which must then outlive this result.
  cos::ObjectPtr held;
  const cos::Object* value = nullptr;
};

// Follows a reference, and on through objects that are themselves
// references, keeping the chain's ids to refuse a cycle or a chain longer
// than the limit. Any other value is taken as it is.
std::expected<Resolved, Error> follow_chain(const cos::Document& document, const cos::Object& value) {
  auto id = value.as_reference();
  if (!id) return Resolved{nullptr, &value};
  std::vector<cos::ObjectId> chain{*id};
  cos::ObjectPtr object = document.get_object(id->number, id->generation);
  while (auto next = object->as_reference()) {
    // Tested before the next object is fetched. If 5 leads to 7 and 7 back to 5, the chain holds 5
    // and 7 when 5 turns up again, and the read stops.
    if (chain.size() >= kMaxLabelReferenceChain || std::ranges::find(chain, *next) != chain.end()) {
      return std::unexpected(label_error(LabelProblem::CyclicReference));
    }
    chain.push_back(*next);
    object = document.get_object(next->number, next->generation);
  }
  // Taken before the move, because `held` is initialised first and `object` no longer owns
  // anything after that.
  const cos::Object* reached = object.get();
  return Resolved{std::move(object), reached};
}

// Accepts a null pointer, for a missing key. The name must be exactly one letter, and its case
// matters: R and r are different styles. parse_label_range turns nullopt into PrefixOnly.
std::optional<LabelStyle> style_of(const cos::Object* s) {
  auto name = s ? s->as_name() : std::nullopt;
  if (!name || name->size() != 1) return std::nullopt;
  switch ((*name)[0]) {
    case 'D':
      return LabelStyle::Decimal;
    case 'R':
      return LabelStyle::UpperRoman;
    case 'r':
      return LabelStyle::LowerRoman;
    case 'A':
      return LabelStyle::UpperLetters;
    case 'a':
      return LabelStyle::LowerLetters;
    default:
      return std::nullopt;
  }
}

// St: an integral number of at least 2 is taken, anything else counts as 1.
std::uint64_t first_number_of(const cos::Object* st) {
  // The result may be larger than 32 bits; parse_label_range compares it with the limit before
  // narrowing it.
  if (!st || !st->is_number()) return 1;
  auto value = st->as_integral();
  if (!value || *value < 2) return 1;
  return static_cast<std::uint64_t>(*value);
}

std::expected<void, Error> read_nums(const cos::Document& document, const cos::Object& nums,
                                     LabelReadState& state) {
  const cos::Array* items = nums.as_array();
  // A Nums value that is not an array holds no ranges, and the rest of the tree is still read.
  if (!items) return {};
  const std::size_t n = items->size();
  // An odd trailing key is counted as a pair of its own.
  const std::uint64_t cost = n - n / 2;
  // Seven items cost 7 - 3 = 4. The whole array is paid for before the loop, so an oversized one
  // is refused without any of its values being looked up.
  if (state.remaining_entries < cost) return std::unexpected(label_error(LabelProblem::TooManyEntries));
  state.remaining_entries -= cost;
  // Stops before a trailing key that has no value.
  for (std::size_t i = 0; i + 1 < n; i += 2) {
    const cos::Object& key = (*items)[i];
    if (!key.is_number()) continue;
    auto start = key.as_integral();
    // A key that is not a whole number of at least 0 can't be a page index, so its pair is skipped
    // and the next one is read.
    if (!start || *start < 0) continue;
    // An unusable key only loses its pair, but a cyclic value ends the whole read. The local keeps
    // the object alive while parse_label_range uses it.
    auto value = follow_chain(document, (*items)[i + 1]);
    if (!value) return std::unexpected(value.error());
    if (auto r = parse_label_range(document, static_cast<std::uint64_t>(*start), *value->value, state); !r) {
      return r;
    }
  }
  return {};
}

std::expected<void, Error> read_kids(const cos::Document& document, const cos::Object& kids,
                                     std::size_t depth, LabelReadState& state) {
  const cos::Array* items = kids.as_array();
  if (!items) return {};
  const std::size_t n = items->size();
  // Every kid is paid for here and once more when read_page_labels admits it.
  if (state.remaining_entries < n) return std::unexpected(label_error(LabelProblem::TooManyEntries));
  state.remaining_entries -= n;
  // Refuses the kids as a group before visiting the first. An empty Kids array at the depth limit
  // is accepted, since nothing lies below it.
  if (n != 0 && depth >= kMaxNumberTreeDepth) return std::unexpected(label_error(LabelProblem::TooDeep));
  for (const cos::Object& kid : *items) {
    if (auto r = read_page_labels(document, kid, depth + 1, state); !r) return r;
  }
  return {};
}

}  // namespace

std::expected<std::vector<LabelRange>, Error> current_page_labels(const cos::Document& document) {
  auto root = document.root_id();
  // A document without a root, a catalog dictionary or the key has no labels, which is an empty
  // list and not an error.
  if (!root) return std::vector<LabelRange>{};
  // Must stay alive for the whole descent, because `labels` points into this object.
  const cos::ObjectPtr catalog = document.get_object(root->number, root->generation);
  const cos::Dictionary* dict = dictionary_of(*catalog);
  const cos::Object* labels = dict ? dict->get("PageLabels") : nullptr;
  if (!labels) return std::vector<LabelRange>{};

  LabelReadState state;
  if (auto r = read_page_labels(document, *labels, 0, state); !r) return std::unexpected(r.error());

  // Equal starts keep their tree order, and the later of them wins.
  std::vector<LabelRange> ranges = std::move(state.ranges);
  // The sort has to be stable, or the order in the tree could no longer decide between equal
  // starts.
  std::ranges::stable_sort(ranges, {}, &LabelRange::start);
  std::vector<LabelRange> unique;
  unique.reserve(ranges.size());
  for (LabelRange& range : ranges) {
    // Starts 0, 4, 4 leave the range at 0 and the second one at 4. The result ascends strictly,
    // which the binary search in label_range_at builds on.
    if (!unique.empty() && unique.back().start == range.start) {
      unique.back() = std::move(range);
    } else {
      unique.push_back(std::move(range));
    }
  }
  return unique;
}

std::expected<void, Error> read_page_labels(const cos::Document& document, const cos::Object& node,
                                            std::size_t depth, LabelReadState& state) {
  // The test for zero comes before the decrement, which would otherwise wrap and lift the limit.
  if (state.remaining_entries == 0) return std::unexpected(label_error(LabelProblem::TooManyEntries));
  --state.remaining_entries;
  if (depth > kMaxNumberTreeDepth) return std::unexpected(label_error(LabelProblem::TooDeep));
  auto id = node.as_reference();
  // A direct node lies inside its parent and can't lead back to itself, so only references are
  // recorded as visited.
  if (!id) return walk_number_tree(document, node, depth, state);
  // Recorded before the descent, so a node that leads back to itself is caught on its second
  // visit. A node shared by two parents is refused as well.
  if (!state.visited.insert(*id).second) return std::unexpected(label_error(LabelProblem::RepeatedNode));
  auto reached = follow_chain(document, node);
  if (!reached) return std::unexpected(reached.error());
  return walk_number_tree(document, *reached->value, depth, state);
}

std::expected<void, Error> walk_number_tree(const cos::Document& document, const cos::Object& node,
                                            std::size_t depth, LabelReadState& state) {
  const cos::Dictionary* dict = dictionary_of(node);
  if (!dict) return {};
  // When a node has both keys, Nums is read first. Its ranges then come earlier in tree order, so
  // at an equal start one from Kids wins.
  if (const cos::Object* nums = dict->get("Nums")) {
    auto value = follow_chain(document, *nums);
    if (!value) return std::unexpected(value.error());
    if (auto r = read_nums(document, *value->value, state); !r) return r;
  }
  if (const cos::Object* kids = dict->get("Kids")) {
    auto value = follow_chain(document, *kids);
    if (!value) return std::unexpected(value.error());
    if (auto r = read_kids(document, *value->value, depth, state); !r) return r;
  }
  return {};
}

std::expected<void, Error> parse_label_range(const cos::Document& document, std::uint64_t key,
                                             const cos::Object& value, LabelReadState& state) {
  // `key` is the start page. A value that is not a dictionary adds no range.
  const cos::Dictionary* dict = dictionary_of(value);
  if (!dict) return {};

  std::string prefix;
  if (const cos::Object* p = dict->get("P")) {
    auto resolved = follow_chain(document, *p);
    if (!resolved) return std::unexpected(resolved.error());
    if (const cos::StringValue* s = resolved->value->as_string()) {
      // The raw length is limited before decoding, so that an oversized string is never converted.
      // Decoding can change the length, so the result has a limit of its own below.
      if (s->bytes.size() > kMaxRawPrefixBytes) {
        return std::unexpected(label_error(LabelProblem::RawPrefixTooLong));
      }
      prefix = cos::decode_text_string(s->bytes);
    }
  }
  if (prefix.size() > kMaxPrefixBytes)
    return std::unexpected(label_error(LabelProblem::DecodedPrefixTooLong));
  // This budget is shared by all ranges of the read, so many prefixes of allowed length can still
  // exceed it together.
  if (state.remaining_prefix_bytes < prefix.size()) {
    return std::unexpected(label_error(LabelProblem::PrefixesTooLong));
  }
  state.remaining_prefix_bytes -= prefix.size();

  // S and St are taken as they stand; a reference there is not followed.
  const LabelStyle style = style_of(dict->get("S")).value_or(LabelStyle::PrefixOnly);
  // Kept in 64 bits until it has been compared with the limit, because narrowing first could turn
  // a huge number into a small one.
  std::uint64_t first = first_number_of(dict->get("St"));
  if (first > kMaxPageNumber) {
    // A range without numbers never shows its first number.
    if (style != LabelStyle::PrefixOnly)
      return std::unexpected(label_error(LabelProblem::FirstNumberTooLarge));
    first = kMaxPageNumber;
  }
  // Added in tree order and without a check for duplicates; current_page_labels sorts the list and
  // settles equal starts.
  state.ranges.push_back(LabelRange{std::move(prefix), key, static_cast<std::uint32_t>(first), style});
  return {};
}

}  // namespace vexa::organize
