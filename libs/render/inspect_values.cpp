// The small services of the report: views, dates, reply links, the fill-and-
// sign mark, the structure index, the orderings and the page labels.
#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <unordered_map>

#include "cos/page_labels.hpp"
#include "cos/saturating.hpp"
#include "render/inspect.hpp"
#include "render/inspect_internal.hpp"

namespace vexa::render::inspect {

namespace {

// Digits of a PDF date up to the minute: YYYYMMDDHHmm.
constexpr std::size_t kDateDigits = 12;

constexpr std::string_view kFillSignStamps[] = {
    "SVDot", "SVLine", "SVCheck", "SVCross", "SVTypedSignature", "SVCustomInitials", "SVCustomSignature"};

// The finite test runs on the narrowed float, not on the double: 1e39 is a finite double but past
// float's range, and such a number counts as not given.
std::optional<float> finite(const std::optional<double>& number) {
  if (!number) return std::nullopt;
  const auto narrowed = static_cast<float>(*number);
  if (!std::isfinite(narrowed)) return std::nullopt;
  return narrowed;
}

std::string depth_error_text() {
  return fmt::format("the structure is nested deeper than {} levels", kMaxIndexDepth);
}

}  // namespace

// Turns a destination's fit name and its numbers into a typed view. A number that is null, not
// finite or past the end of the span reads as not given, so a short array needs no check by the
// caller. An unknown fit name gives the default view.
DestinationView destination_view(std::string_view fit, std::span<const std::optional<double>> numbers) {
  auto number = [&](std::size_t i) { return i < numbers.size() ? finite(numbers[i]) : std::nullopt; };
  using View = DestinationView;
  if (fit == "XYZ") {
    std::optional<float> zoom = number(2);
    // A zoom of 0 or below is taken as not given, so a view never carries a scale that would show
    // nothing.
    if (zoom && !(*zoom > 0)) zoom.reset();
    return {View::Xyz{number(0), number(1), zoom}};
  }
  if (fit == "Fit" || fit == "FitB") return {View::Fit{}};
  if (fit == "FitH" || fit == "FitBH") return {View::FitH{number(0)}};
  if (fit == "FitV" || fit == "FitBV") return {View::FitV{number(0)}};
  if (fit == "FitR") {
    auto l = number(0), b = number(1), r = number(2), t = number(3);
    // A rectangle needs all four sides; with one missing the result is the default view, not a
    // partly filled one.
    if (!l || !b || !r || !t) return {};
    // The corners may come in either order: l=300, r=100 gives the sides 100 and 300.
    return {View::FitR{{std::min(*l, *r), std::min(*b, *t), std::max(*l, *r), std::max(*b, *t)}}};
  }
  return {};
}

// Text that does not start with twelve digits, after an optional "D:", comes back unchanged,
// prefix included. Only digits are checked, not their ranges, so "D:999999999999" becomes
// "9999-99-99 99:99". Seconds and time zone, where present, are dropped.
std::string pdf_date(std::string_view text) {
  std::string_view digits = text;
  if (digits.starts_with("D:")) digits.remove_prefix(2);
  if (digits.size() < kDateDigits) return std::string(text);
  for (std::size_t i = 0; i < kDateDigits; ++i) {
    if (digits[i] < '0' || digits[i] > '9') return std::string(text);
  }
  return fmt::format("{}-{}-{} {}:{}", digits.substr(0, 4), digits.substr(4, 2), digits.substr(6, 2),
                     digits.substr(8, 2), digits.substr(10, 2));
}

// Links replies to the comments they answer, by position in the vector, so a later sort or removal
// makes reply_to stale. Only direct replies count: with B answering A and C answering B, A and B
// each get 1. Both fields are reset first, so a second call gives the same result.
void comment_counts(std::vector<AnnotationEntry>& comments) {
  std::unordered_map<std::uint64_t, std::size_t> position;
  for (std::size_t i = 0; i < comments.size(); ++i) {
    comments[i].replies = 0;
    // Filled for the whole list before linking, since a reply may stand before its parent. On a
    // duplicate id emplace keeps the first comment.
    if (comments[i].id) position.emplace(detail::id_key(*comments[i].id), i);
  }
  for (std::size_t i = 0; i < comments.size(); ++i) {
    AnnotationEntry& entry = comments[i];
    entry.reply_to.reset();
    if (!entry.in_reply_to_id) continue;
    auto it = position.find(detail::id_key(*entry.in_reply_to_id));
    // A reply to a comment outside the list, or to itself, stays unlinked and is not counted.
    if (it == position.end() || it->second == i) continue;
    entry.reply_to = it->second;
    ++comments[it->second].replies;
  }
}

// An SVFillSign entry that is true decides at once; otherwise each subtype has its own sign, and a
// subtype other than the three below is no mark.
bool is_fill_sign_mark(const cos::Document& document, const cos::Dictionary& annotation) {
  auto entry = [&](std::string_view key) { return detail::hold(document, &annotation, key); };
  if (auto flag = entry("SVFillSign"); flag && flag->as_bool() == true) return true;
  auto subtype = entry("Subtype");
  auto kind = subtype ? subtype->as_name() : std::nullopt;
  if (!kind) return false;
  if (*kind == "Stamp") {
    auto name = entry("Name");
    auto stamp = name ? name->as_name() : std::nullopt;
    // The whole name must match, case included.
    return stamp && std::ranges::find(kFillSignStamps, *stamp) != std::end(kFillSignStamps);
  }
  if (*kind == "FreeText") {
    auto intent = entry("IT");
    return intent && intent->is_name("FreeTextTypewriter");
  }
  if (*kind == "Ink") {
    auto subject = entry("Subj");
    auto text = detail::text_value(subject.value);
    // Compares an optional text: a missing subject is unequal, so an ordinary ink drawing is not
    // taken for a mark.
    return text == "Signature";
  }
  return false;
}

// ---- Structure index ----

std::expected<IndexNode, cos::Error> structure_index(const cos::Object& value, std::size_t depth) {
  // Bounds the recursion, and with it the call stack. Arrays, dictionaries and streams each add
  // one level to their children: a number in an array in a dictionary at depth 0 is checked at
  // depth 2.
  if (depth > kMaxIndexDepth) return std::unexpected(cos::Error::syntax(depth_error_text(), 0));
  IndexNode node;
  auto entries_of = [&](const cos::Dictionary& dict) -> std::expected<void, cos::Error> {
    std::optional<cos::Error> error;
    node.entries.reserve(dict.size());
    for (const auto& e : dict.entries()) {
      // Left out at every level, not only at the top, so the reserved size can be larger than the
      // number of entries.
      if (e.key == "PieceInfo") continue;
      auto entry = index_entry(error, e.key, e.value, depth);
      // index_entry sets the error whenever it returns no entry, so the optional holds a value
      // here.
      if (!entry) return std::unexpected(std::move(*error));
      node.entries.push_back(std::move(*entry));
    }
    return {};
  };
  switch (value.kind()) {
    case cos::Kind::Null:
      node.kind = IndexNode::Kind::Null;
      break;
    case cos::Kind::Boolean:
      node.kind = IndexNode::Kind::Boolean;
      node.boolean = *value.as_bool();
      break;
    case cos::Kind::Integer:
      node.kind = IndexNode::Kind::Integer;
      node.integer = *value.as_integer();
      break;
    case cos::Kind::Real:
      node.kind = IndexNode::Kind::Real;
      node.real = *value.as_real();
      break;
    case cos::Kind::String:
      node.kind = IndexNode::Kind::String;
      node.text = value.as_string()->bytes;
      break;
    case cos::Kind::Name:
      node.kind = IndexNode::Kind::Name;
      node.text = std::string(*value.as_name());
      break;
    case cos::Kind::Array:
      node.kind = IndexNode::Kind::Array;
      node.items.reserve(value.as_array()->size());
      for (const cos::Object& item : *value.as_array()) {
        auto child = structure_index(item, depth + 1);
        if (!child) return std::unexpected(std::move(child.error()));
        node.items.push_back(std::move(*child));
      }
      break;
    case cos::Kind::Dictionary:
      node.kind = IndexNode::Kind::Dictionary;
      if (auto done = entries_of(*value.as_dictionary()); !done) return std::unexpected(done.error());
      break;
    case cos::Kind::Stream:
      node.kind = IndexNode::Kind::Stream;
      // Only the stream's dictionary is indexed; its data is not part of the node.
      if (auto done = entries_of(value.as_stream()->dict); !done) return std::unexpected(done.error());
      break;
    case cos::Kind::Reference:
      node.kind = IndexNode::Kind::Reference;
      // The reference is recorded and not followed, so objects that refer to each other in a
      // circle cannot cause endless recursion.
      node.reference = *value.as_reference();
      break;
  }
  return node;
}

// Calls back into structure_index one level deeper. The error is written only on failure and is
// otherwise left as the caller passed it.
std::optional<IndexEntry> index_entry(std::optional<cos::Error>& error, std::string_view key,
                                      const cos::Object& value, std::size_t depth) {
  IndexEntry entry{std::string(key), {}};
  auto node = structure_index(value, depth + 1);
  if (!node) {
    error = std::move(node.error());
    return std::nullopt;
  }
  entry.node = std::move(*node);
  return entry;
}

// ---- Orderings ----

std::int32_t float_order_key(float value) {
  // Maps a float to an integer that sorts the same way. Negative floats grow in bits as they fall
  // in value, so their lower 31 bits are flipped: -0.0 becomes -1, just below +0.0 at 0. NaN gets
  // a fixed place too, which keeps the sort's comparison consistent where a plain < would not.
  const auto bits = std::bit_cast<std::int32_t>(value);
  return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
}

// By page, then by the rectangle's fourth number, largest first; equal ones keep their earlier
// order.
void annotation_order(std::vector<AnnotationEntry>& annotations) {
  std::ranges::stable_sort(annotations, [](const AnnotationEntry& a, const AnnotationEntry& b) {
    if (a.page != b.page) return a.page < b.page;
    return float_order_key(a.rect[3]) > float_order_key(b.rect[3]);
  });
}

void page_reference_order(std::vector<PageReference>& references) {
  std::ranges::sort(references, {}, &PageReference::page);
}

// Fonts of the same name keep the order they came in.
void font_order(std::vector<FontEntry>& fonts) {
  // std::string compares its bytes as unsigned char: byte order.
  std::ranges::stable_sort(fonts, {}, &FontEntry::name);
}

// ---- Page labels ----

std::vector<std::string> page_labels(const cos::Document& document, std::size_t page_count,
                                     std::size_t listed) {
  std::vector<std::string> labels;
  // Labels are made only for the pages asked for, but ranges are checked against the full page
  // count.
  const std::size_t made = std::min(page_count, listed);
  labels.reserve(made);
  // The tree reader needs somewhere to put its warnings; they are dropped here.
  std::vector<std::string> ignored;
  detail::Warnings warnings(ignored);
  const detail::Held catalog = detail::hold(document, document.trailer.get("Root"));
  const detail::Held tree = detail::hold(document, catalog.dict(), "PageLabels");
  const detail::TreeLeaves leaves = detail::read_tree(document, tree.value, "Nums", "page label", warnings);

  // The first range of each start page below the page count, by start.
  std::map<std::uint64_t, detail::Held> ranges;
  for (const auto& [key, value] : leaves.pairs) {
    auto start = key->as_integer();
    if (!start || *start < 0 || static_cast<std::uint64_t>(*start) >= page_count) continue;
    detail::Held range = detail::hold(document, value);
    // A value that is no dictionary starts no range, so its pages go on with the range before it.
    if (range.dict() == nullptr) continue;
    // try_emplace leaves an existing entry alone, so the first of two ranges with the same start
    // stays.
    ranges.try_emplace(static_cast<std::uint64_t>(*start), std::move(range));
  }

  struct Style {
    std::string prefix;
    std::string_view style;  // "" for none
    std::uint64_t first = 1;
  };
  auto style_of = [&](const cos::Dictionary& dict) {
    Style s;
    if (auto prefix = detail::text_value(detail::hold(document, &dict, "P").value)) {
      s.prefix = std::move(*prefix);
      s.prefix.resize(cos::utf8_cut(s.prefix, kMaxLabelPrefixBytes));
    }
    detail::Held style = detail::hold(document, &dict, "S");
    if (auto name = style ? style->as_name() : std::nullopt) {
      if (*name == "D" || *name == "R" || *name == "r" || *name == "A" || *name == "a") s.style = *name;
    }
    detail::Held first = detail::hold(document, &dict, "St");
    // A missing start number, or one below 1, leaves the count starting at 1.
    if (auto n = first ? first->as_integral() : std::nullopt; n && *n >= 1) {
      s.first = static_cast<std::uint64_t>(*n);
    }
    return s;
  };
  auto numeral = [](std::string_view style, std::uint64_t number) -> std::string {
    std::optional<std::string> text;
    if (style == "R" || style == "r") text = cos::page_labels::roman(number, kMaxLabelNumeralBytes);
    if (style == "A" || style == "a") text = cos::page_labels::letters(number, kMaxLabelNumeralBytes);
    // Also the way out when the roman or letter form gives no text within its byte limit: the
    // number is then written in decimal.
    if (style == "D" || !text) return fmt::format("{}", number);
    if (style == "R" || style == "A") {
      for (char& c : *text) c = static_cast<char>(c - 'a' + 'A');
    }
    return std::move(*text);
  };

  // The map is sorted and its starts are distinct and not negative, so the next range never lies
  // behind the page, and one comparison per page is enough.
  auto next = ranges.begin();
  std::optional<std::pair<std::uint64_t, Style>> current;
  for (std::uint64_t page = 0; page < made; ++page) {
    if (next != ranges.end() && next->first == page) {
      current.emplace(page, style_of(*next->second.dict()));
      ++next;
    }
    // Pages before the first range are labelled with their own number, counted from 1.
    if (!current) {
      labels.push_back(fmt::format("{}", page + 1));
      continue;
    }
    const Style& s = current->second;
    std::string label = s.prefix;
    // With prefix "A-", style D, first number 1 and a range starting at page index 4, index 6
    // gives 1 + (6 - 4) = 3, so "A-3". Without a style the label is the prefix alone, which may be
    // empty. The addition saturates, so a huge start number does not wrap to a small one.
    if (!s.style.empty()) label += numeral(s.style, cos::saturating_add(s.first, page - current->first));
    labels.push_back(std::move(label));
  }
  return labels;
}

}  // namespace vexa::render::inspect
