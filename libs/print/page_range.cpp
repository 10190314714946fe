// Reading the page ranges users type: numbers, page labels, open and
// reversed ranges, separated by commas or semicolons.
#include "print/page_range.hpp"

#include <algorithm>
#include <unordered_map>

#include "cos/utf8.hpp"

namespace vexa::print {

namespace {

// The first page of each label; labels past the last page name nothing.
class Labels {
 public:
  // The map's keys are views into the caller's strings, so an index must not outlive the labels it
  // was built from. try_emplace leaves an existing key alone, which is how a repeated label keeps
  // naming its first page.
  Labels(std::span<const std::string> labels, std::uint64_t page_count) {
    const std::size_t usable = static_cast<std::size_t>(std::min<std::uint64_t>(labels.size(), page_count));
    first_page_.reserve(usable);
    for (std::size_t i = 0; i < usable; ++i) {
      first_page_.try_emplace(labels[i], i);
      if (labels[i].find('-') != std::string::npos) dashed_ = true;
    }
  }

  bool empty() const { return first_page_.empty(); }
  std::optional<std::uint64_t> find(std::string_view text) const {
    const auto it = first_page_.find(text);
    return it == first_page_.end() ? std::nullopt : std::optional<std::uint64_t>(it->second);
  }
  // Whether the text is a label that holds a '-'.
  bool is_dashed_label(std::string_view text) const {
    // dashed_ is tested first, so a document without dashed labels skips the map lookup for every
    // split that label_range tries.
    return dashed_ && text.find('-') != std::string_view::npos && find(text).has_value();
  }

 private:
  std::unordered_map<std::string_view, std::uint64_t> first_page_;
  bool dashed_ = false;
};

// A decimal number: ASCII digits after at most one '+', fitting 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap silently. With value
    // 1844674407370955161, a digit 5 still passes and gives exactly UINT64_MAX, while a digit 6
    // lowers the bound to 1844674407370955160 and is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Resolves one written page to a 0-based index, labels before numbers. With the labels i, ii, 1,
// 2, the text "1" gives index 2, not 0, and "4", which is no label, is read as a number and gives
// index 3.
std::expected<std::uint64_t, PrintError> parse_item(std::string_view text, std::uint64_t page_count,
                                                    const Labels& labels) {
  const std::string_view item = cos::trim_white_space(text);
  if (const auto page = labels.find(item)) return *page;
  if (const auto n = parse_number(item)) {
    if (*n >= 1 && *n <= page_count) return *n - 1;
    return std::unexpected(PrintError::page_out_of_range(*n, page_count));
  }
  return std::unexpected(PrintError::not_a_page(std::string(item)));
}

// The start of a range: the item, or the first page when nothing is written.
std::expected<std::uint64_t, PrintError> range_start(std::string_view text, std::uint64_t page_count,
                                                     const Labels& labels) {
  // Gives 0 even for a document without pages; range_end reports that case for a range left open
  // at both ends.
  if (text.empty()) return 0;
  return parse_item(text, page_count, labels);
}

// The end of a range: the item, or the last page when nothing is written.
std::expected<std::uint64_t, PrintError> range_end(std::string_view text, std::uint64_t page_count,
                                                   const Labels& labels) {
  if (text.empty()) {
    // Without this test, page_count - 1 would wrap to the largest 64-bit number.
    if (page_count == 0) return std::unexpected(PrintError::no_pages());
    return page_count - 1;
  }
  return parse_item(text, page_count, labels);
}

// Compares against the space that is left instead of adding to the size, so a huge count cannot
// wrap past the limit. The min keeps the subtraction from going below zero.
std::expected<void, PrintError> room_for(const std::vector<std::uint64_t>& pages, std::uint64_t more) {
  if (more > kMaxListedPages - std::min<std::uint64_t>(pages.size(), kMaxListedPages)) {
    return std::unexpected(PrintError::too_many_pages(kMaxListedPages));
  }
  return {};
}

// Both ends are included, and a start after the end counts down: "5-2" arrives as 4 and 1 and
// appends 4, 3, 2, 1. The loops leave on equality after the push because a page >= 0 test would
// never end a descending unsigned loop.
void append_range(std::vector<std::uint64_t>& pages, std::uint64_t from, std::uint64_t to) {
  if (from <= to) {
    for (std::uint64_t page = from;; ++page) {
      pages.push_back(page);
      if (page == to) break;
    }
  } else {
    for (std::uint64_t page = from;; --page) {
      pages.push_back(page);
      if (page == to) break;
    }
  }
}

// A range split at a '-' beside a label that holds a '-' itself ("A-1-A-3"),
// when both ends name pages; the first such split wins.
std::optional<std::pair<std::uint64_t, std::uint64_t>> label_range(std::string_view piece, std::uint64_t page_count,
                                                                   const Labels& labels) {
  // For "A-1-A-3" with labels A-1 and A-3, the first dash gives "A" and "1-A-3", neither of them a
  // dashed label, so it is passed over; the second gives "A-1" and "A-3" and wins. An empty side
  // still means an open range, so "A-1-" runs to the last page.
  for (std::size_t dash = piece.find('-'); dash != std::string_view::npos; dash = piece.find('-', dash + 1)) {
    const std::string_view left = cos::trim_white_space(piece.substr(0, dash));
    const std::string_view right = cos::trim_white_space(piece.substr(dash + 1));
    if (!labels.is_dashed_label(left) && !labels.is_dashed_label(right)) continue;
    const auto start = range_start(left, page_count, labels);
    // A failed start is copied into end so the right side is not parsed for nothing. Errors are
    // dropped here, as a later dash may still split the text properly.
    const auto end = start ? range_end(right, page_count, labels) : start;
    if (start && end) return std::pair(*start, *end);
  }
  return std::nullopt;
}

// Appends the pages from `from` to `to` when the list has room for them.
std::expected<void, PrintError> add_range(std::vector<std::uint64_t>& pages, std::uint64_t from, std::uint64_t to) {
  // The room is checked from the length of the range before anything is appended, so "1-9999999"
  // in a document that long never fills memory.
  if (auto room = room_for(pages, (from <= to ? to - from : from - to) + 1); !room) return room;
  append_range(pages, from, to);
  return {};
}

// Tries the readings of a piece from most to least specific: the whole text as a label, a split
// beside a dashed label, a split at the first dash, then a single page. Changing that order would
// turn a label such as "A-1" into a range.
std::expected<void, PrintError> add_piece(std::string_view piece, std::uint64_t page_count,
                                          const Labels& labels, std::vector<std::uint64_t>& pages) {
  if (auto room = room_for(pages, 1); !room) return room;
  if (const auto page = labels.find(piece)) {
    pages.push_back(*page);
    return {};
  }
  if (!labels.empty()) {
    // When no split fits, control falls through to the plain split below, which then supplies the
    // error to report.
    if (const auto range = label_range(piece, page_count, labels)) return add_range(pages, range->first, range->second);
  }
  if (const std::size_t dash = piece.find('-'); dash != std::string_view::npos) {
    // Trimming comes before range_start, not only inside parse_item, so that a blank side counts
    // as open: " - 5" starts at the first page. Only the first dash splits, so without labels
    // "1-3-5" fails on "3-5".
    const auto start = range_start(cos::trim_white_space(piece.substr(0, dash)), page_count, labels);
    if (!start) return std::unexpected(start.error());
    const auto end = range_end(cos::trim_white_space(piece.substr(dash + 1)), page_count, labels);
    if (!end) return std::unexpected(end.error());
    return add_range(pages, *start, *end);
  }
  const auto page = parse_item(piece, page_count, labels);
  if (!page) return std::unexpected(page.error());
  pages.push_back(*page);
  return {};
}

}  // namespace

std::expected<std::vector<std::uint64_t>, PrintError> parse_page_range(std::optional<std::string_view> text,
                                                                       std::uint64_t page_count,
                                                                       std::span<const std::string> labels,
                                                                       PageSubset subset, bool reverse) {
  std::vector<std::uint64_t> pages;
  const std::string_view whole = text ? cos::trim_white_space(*text) : std::string_view();
  if (whole.empty()) {
    // Listing the whole document does not go through room_for, so kMaxListedPages does not apply
    // to it.
    pages.reserve(static_cast<std::size_t>(page_count));
    for (std::uint64_t page = 0; page < page_count; ++page) pages.push_back(page);
  } else {
    const Labels index(labels, page_count);
    std::size_t start = 0;
    // start may equal the size after a trailing separator; that yields an empty piece, which is
    // skipped. After the last piece start becomes size + 1 and the loop ends.
    while (start <= whole.size()) {
      std::size_t end = whole.find_first_of(",;", start);
      if (end == std::string_view::npos) end = whole.size();
      const std::string_view piece = cos::trim_white_space(whole.substr(start, end - start));
      if (!piece.empty()) {
        if (auto added = add_piece(piece, page_count, index, pages); !added) {
          return std::unexpected(added.error());
        }
      }
      start = end + 1;
    }
  }

  if (subset != PageSubset::All) {
    // Indexes are 0-based, so odd page numbers have even indexes. The parity is that of the page,
    // not of its place in the list: "2-5" with Odd keeps indexes 2 and 4.
    const std::uint64_t kept_parity = subset == PageSubset::Odd ? 0 : 1;
    std::erase_if(pages, [&](std::uint64_t page) { return page % 2 != kept_parity; });
  }
  if (reverse) std::reverse(pages.begin(), pages.end());
  // Tested last, because text such as ",;" names nothing and the subset may remove every page, as
  // Odd does with "2".
  if (pages.empty()) return std::unexpected(PrintError::no_pages());
  return pages;
}

// Reads the text as one page only, so a dash counts just as part of a label and "1-3" is otherwise
// refused. The label index is rebuilt on every call.
std::expected<std::uint64_t, PrintError> parse_page_item(std::string_view text, std::uint64_t page_count,
                                                         std::span<const std::string> labels) {
  return parse_item(text, page_count, Labels(labels, page_count));
}

}  // namespace vexa::print
