/*
 * Runs parse_page_range and parse_page_item on tables of inputs and compares the zero-based page
 * indexes or the formatted error text they return. The first table covers syntax, labels, subsets
 * and reversal; its rows name pages from 1, while the expected lists count from 0. The second test
 * builds long lists that land exactly on kMaxListedPages or one or more entries past it. The last
 * test checks how a single item is resolved against labels and then numbers.
 */
#include "print/page_range.hpp"

#include <gtest/gtest.h>

namespace vexa::print {
namespace {

using Pages = std::vector<std::uint64_t>;

// Rows fill this by position, so a change in the order of the fields silently changes what the
// braces mean wherever the types still convert.
struct Case {
  // No text and blank text both select the whole document; the rows keep them apart because they
  // reach the parser differently.
  std::optional<std::string_view> text;
  std::uint64_t page_count;
  std::vector<std::string> labels;
  PageSubset subset;
  // Turns the finished list round after the subset is taken: "5-3" with Odd gives indexes 4, 2,
  // and reversed 2, 4.
  bool reverse;
  // Either the pages or the error text.
  Pages pages;
  // Empty means the parse must succeed and pages is compared; otherwise pages is ignored.
  std::string error;
};

TEST(ParsePageRange, ReadsNumbersLabelsAndRanges) {
  const std::vector<std::string> none;
  // These labels contain the range separator, so "A-1-A-3" has to split at its middle hyphen,
  // while "A-2" alone is one label and not a range.
  const std::vector<std::string> dashed = {"A-1", "A-2", "A-3"};
  // The label "1" sits on the third page, so "1" yields index 2, and "4", which no label matches,
  // falls back to the page number and yields index 3.
  const std::vector<std::string> roman = {"i", "ii", "1", "2"};
  const auto all = PageSubset::All;
  const Case cases[] = {
      {std::nullopt, 3, none, all, false, {0, 1, 2}, ""},
      {"", 3, none, all, false, {0, 1, 2}, ""},
      {" \t\u3000 ", 2, none, all, false, {0, 1}, ""},
      {std::nullopt, 0, none, all, false, {}, "there are no pages to print"},
      {"  ", 0, none, all, false, {}, "there are no pages to print"},
      {"1-3; 6,9-", 10, none, all, false, {0, 1, 2, 5, 8, 9}, ""},
      {"3,1,3", 10, none, all, false, {2, 0, 2}, ""},
      {"1,,2;;", 10, none, all, false, {0, 1}, ""},
      {"5-3", 10, none, all, false, {4, 3, 2}, ""},
      {"5-3", 10, none, PageSubset::Odd, false, {4, 2}, ""},
      {"5-3", 10, none, PageSubset::Odd, true, {2, 4}, ""},
      {"1-4", 10, none, PageSubset::Even, false, {1, 3}, ""},
      {"1", 1, none, PageSubset::Even, false, {}, "there are no pages to print"},
      {"+2", 10, none, all, false, {1}, ""},
      {"2 - 4", 10, none, all, false, {1, 2, 3}, ""},
      {"-", 3, none, all, false, {0, 1, 2}, ""},
      {"-3", 10, none, all, false, {0, 1, 2}, ""},
      {"\u00A02\u2003", 10, none, all, false, {1}, ""},
      {"0", 10, none, all, false, {}, "page 0 does not exist; the document has 10 pages"},
      {"11", 10, none, all, false, {}, "page 11 does not exist; the document has 10 pages"},
      {"+12", 10, none, all, false, {}, "page 12 does not exist; the document has 10 pages"},
      {"4-", 3, none, all, false, {}, "page 4 does not exist; the document has 3 pages"},
      {"-", 0, none, all, false, {}, "there are no pages to print"},
      {"1 2", 10, none, all, false, {}, "1 2 is not a page number or label"},
      {"a", 10, none, all, false, {}, "a is not a page number or label"},
      {"1.5", 10, none, all, false, {}, "1.5 is not a page number or label"},
      {"+", 10, none, all, false, {}, "+ is not a page number or label"},
      {"18446744073709551616",
       10,
       none,
       all,
       false,
       {},
       "18446744073709551616 is not a page number or label"},
      {"x-3", 10, none, all, false, {}, "x is not a page number or label"},
      {"2, x, 99", 10, none, all, false, {}, "x is not a page number or label"},
      {"A-2", 3, dashed, all, false, {1}, ""},
      {"A-1-A-3", 3, dashed, all, false, {0, 1, 2}, ""},
      {"A-2-", 3, dashed, all, false, {1, 2}, ""},
      {"A-3 - A-1", 3, dashed, all, false, {2, 1, 0}, ""},
      {"2-3", 3, dashed, all, false, {1, 2}, ""},
      {"A-9", 3, dashed, all, false, {}, "A is not a page number or label"},
      {"1", 4, roman, all, false, {2}, ""},
      {"1-2", 4, roman, all, false, {2, 3}, ""},
      {"i-ii, 4", 4, roman, all, false, {0, 1, 3}, ""},
      // Labels past the last page name no page.
      {"ii", 1, {"i", "ii"}, all, false, {}, "ii is not a page number or label"},
  };
  for (const Case& c : cases) {
    const auto result = parse_page_range(c.text, c.page_count, c.labels, c.subset, c.reverse);
    const std::string shown(c.text.value_or("(none)"));
    if (c.error.empty()) {
      // ASSERT leaves the test here because the next line dereferences the result; the streamed
      // error() is evaluated only when the check fails.
      ASSERT_TRUE(result.has_value()) << shown << ": " << result.error().fmt();
      EXPECT_EQ(*result, c.pages) << shown;
    } else {
      ASSERT_FALSE(result.has_value()) << shown;
      EXPECT_EQ(result.error().fmt(), c.error) << shown;
    }
  }
}

// A written list stops at kMaxListedPages entries, however it names them,
// before it grows past them.
TEST(ParsePageRange, AListOfMorePagesThanTheLimitIsRefused) {
  const std::string refused = "the page list names more than 100000 pages, the most one list may name";
  const std::vector<std::string> dashed = {"A-1", "A-2", "A-3", "A-4"};
  // The trailing comma leaves an empty item that does not count, so this is exactly the limit;
  // appending "2" fills that item and makes entry 100001.
  std::string ones;
  for (std::uint64_t i = 0; i < kMaxListedPages; ++i) ones += "1,";
  // 1000 ranges of 100 pages reach the limit. Cutting the last six characters removes one
  // "1-100;", so adding "1-101" gives 99900 + 101 = 100001 pages.
  std::string ranges;
  for (std::uint64_t i = 0; i < kMaxListedPages / 100; ++i) ranges += "1-100;";
  // 25000 label ranges of four pages each, again exactly 100000.
  std::string labels;
  for (std::uint64_t i = 0; i < kMaxListedPages / 4; ++i) labels += "A-1-A-4,";
  const struct {
    std::string text;
    std::uint64_t page_count;
    std::vector<std::string> labels;
    std::size_t pages;  // 0: refused
  } cases[] = {
      {ones, 3, {}, kMaxListedPages},
      {ones + "2", 3, {}, 0},
      {ranges, 100, {}, kMaxListedPages},
      {ranges + "1", 100, {}, 0},
      {ranges.substr(0, ranges.size() - 6) + "1-101", 200, {}, 0},
      {labels, 4, dashed, kMaxListedPages},
      {labels + "A-2", 4, dashed, 0},
      {"1-200000", 200'000, {}, 0},
  };
  for (const auto& c : cases) {
    auto result = parse_page_range(c.text, c.page_count, c.labels);
    if (c.pages != 0) {
      // The text can be 200000 characters long, so a failure shows just its start.
      ASSERT_TRUE(result.has_value()) << c.text.substr(0, 40) << ": " << result.error().fmt();
      EXPECT_EQ(result->size(), c.pages);
    } else {
      ASSERT_FALSE(result.has_value()) << c.text.substr(0, 40);
      EXPECT_EQ(result.error().fmt(), refused);
    }
  }
  // Every page of a larger document is no written list.
  EXPECT_EQ(parse_page_range(std::nullopt, kMaxListedPages + 1)->size(), kMaxListedPages + 1);
}

TEST(ParsePageItem, TriesLabelsBeforeNumbers) {
  // The label "1" occurs twice; the first page that carries it wins, which is index 2 and not 3.
  const std::vector<std::string> labels = {"i", "ii", "1", "1"};
  EXPECT_EQ(parse_page_item(" 1 ", 4, labels), 2u);
  EXPECT_EQ(parse_page_item("ii", 4, labels), 1u);
  EXPECT_EQ(parse_page_item("4", 4, labels), 3u);
  EXPECT_EQ(parse_page_item("5", 4, labels).error(), PrintError::page_out_of_range(5, 4));
  // The error carries the trimmed item, without the space and line break around it.
  EXPECT_EQ(parse_page_item(" iii\n", 4, labels).error(), PrintError::not_a_page("iii"));
  EXPECT_EQ(parse_page_item("3", 4, {}), 2u);
}

}  // namespace
}  // namespace vexa::print
