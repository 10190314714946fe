/*
 * Checks how page labels are changed, written and measured. Most tests build a flat document, call
 * number_pages or write_page_labels on it, and read the labels back through current_page_labels
 * and label_text, so writer and reader are tested against each other. Refused calls are compared
 * by their full error text, and several tests also check that the catalog was left alone. Pages
 * are counted from 0 in calls and ranges, but from 1 in error messages.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cos/page_labels.hpp"
#include "organize/labels.hpp"
#include "organize_fixture.hpp"
#include "testing/cpu_time.hpp"

namespace vexa::organize {
namespace {

std::string numbering_failure(std::string_view message) {
  return fmt::format("Page labels could not be processed: {}", message);
}

// The label of every page, as a reader of the document sees it.
std::vector<std::string> page_labels(const cos::Document& doc) {
  // A single "unreadable" stands for ranges or a page count that could not be read, and "?" for a
  // page whose label cannot be formed, so a failure shows up as a mismatch in the comparison.
  std::vector<std::string> out;
  auto ranges = current_page_labels(doc);
  auto count = page_count(doc);
  if (!ranges || !count) return {"unreadable"};
  for (std::uint64_t page = 0; page < *count; ++page) {
    out.push_back(label_text(label_range_at(*ranges, page), page).value_or("?"));
  }
  return out;
}

// The catalog's /PageLabels as PDF text, "none" without one.
std::string page_labels_entry(const cos::Document& doc) {
  // The entry is shown as stored, without following a reference. Tests use this to see whether a
  // call replaced or removed it.
  const cos::Dictionary catalog = fixture::dict(doc, fixture::kCatalogNumber);
  const cos::Object* entry = catalog.get("PageLabels");
  return entry ? fixture::text(*entry) : "none";
}

// Gives "ok" for success, so that tables of cases can hold both outcomes in one string field.
std::string error_text(const std::expected<void, Error>& result) {
  return result ? "ok" : result.error().fmt();
}

TEST(NumberPages, RelabelsASpanAndContinuesTheLabelsAfterIt) {
  cos::Document doc = fixture::flat_document(10);
  ASSERT_TRUE(number_pages(doc, 2, 4, LabelStyle::LowerRoman, "", 1));
  EXPECT_EQ(page_labels(doc),
            (std::vector<std::string>{"1", "2", "i", "ii", "iii", "6", "7", "8", "9", "10"}));

  // The written tree is one flat node with one dictionary per range.
  const cos::Dictionary catalog = fixture::dict(doc, fixture::kCatalogNumber);
  // The tree must be an object of its own, referred to from the catalog, and not a dictionary
  // written in place.
  const auto tree = catalog.get_reference("PageLabels");
  ASSERT_TRUE(tree.has_value());
  const cos::Dictionary root = fixture::dict(doc, tree->number);
  ASSERT_EQ(root.size(), 1U);
  const cos::Array& nums = *root.get("Nums")->as_array();
  // Three ranges make six elements, a start page and a label dictionary for each. The third range
  // exists only because the pages after the span must keep their numbers: page 5 was labelled 6,
  // hence /St 6. A first number of 1 is left out.
  ASSERT_EQ(nums.size(), 6U);
  std::vector<std::string> written;
  for (std::size_t i = 0; i < nums.size(); i += 2) {
    const auto label = nums[i + 1].as_reference();
    ASSERT_TRUE(label.has_value());
    written.push_back(fixture::text(nums[i]) + " " + fixture::text(doc, label->number));
  }
  EXPECT_EQ(written, (std::vector<std::string>{"0 <</S /D>>", "2 <</S /r>>", "5 <</S /D/St 6>>"}));

  // Numbering the span as its neighbours would merges everything back into
  // the default numbering, which needs no labels at all.
  ASSERT_TRUE(number_pages(doc, 2, 4, LabelStyle::Decimal, "", 3));
  EXPECT_EQ(page_labels_entry(doc), "none");
  EXPECT_EQ(page_labels(doc)[9], "10");
}

TEST(NumberPages, KeepsTheLabelsOfOtherPages) {
  cos::Document doc = fixture::flat_document(12,
                                             "/PageLabels << /Nums [0 << /S /r >> 3 << /P (A-) /S /D /St 5 "
                                             ">> 9 << /P (Cover) >> 40 << /S /a >>] >>");
  const std::vector<std::string> before = page_labels(doc);
  ASSERT_EQ(before, (std::vector<std::string>{"i", "ii", "iii", "A-5", "A-6", "A-7", "A-8", "A-9", "A-10",
                                              "Cover", "Cover", "Cover"}));

  // The first number 0 has the same effect as 1 here, as the span starts at A; write_page_labels
  // refuses a 0. Page 7 keeps its label because the A- range is taken up again there with number 5
  // + (7 - 3) = 9.
  ASSERT_TRUE(number_pages(doc, 4, 6, LabelStyle::UpperLetters, "App. ", 0));
  std::vector<std::string> expected = before;
  expected[4] = "App. A";
  expected[5] = "App. B";
  expected[6] = "App. C";
  EXPECT_EQ(page_labels(doc), expected);
  // The range beyond the last page is carried along.
  EXPECT_EQ(current_page_labels(doc)->back(), (LabelRange{"", 40, 1, LabelStyle::LowerLetters}));

  // Numbering up to the last page drops the ranges that start beyond it.
  ASSERT_TRUE(number_pages(doc, 10, 11, LabelStyle::Decimal, "Z", 1));
  expected[10] = "Z1";
  expected[11] = "Z2";
  EXPECT_EQ(page_labels(doc), expected);
  // The last range is now the new one at page 10, so the one at page 40 is gone.
  EXPECT_EQ(current_page_labels(doc)->back().start, 10U);

  // A prefix that is not plain ASCII is stored as UTF-16 and read back.
  ASSERT_TRUE(number_pages(doc, 0, 0, LabelStyle::PrefixOnly, "Préface", 1));
  EXPECT_EQ(page_labels(doc)[0], "Préface");
  // Only page 0 was renumbered, so the roman range goes on at page 1 with number 2.
  EXPECT_EQ(page_labels(doc)[1], "ii");
}

TEST(NumberPages, LeavesADefaultNumberingWithoutLabels) {
  // The entry that is there beforehand must go as well, since the result needs no labels.
  cos::Document doc = fixture::flat_document(4, "/PageLabels 99 0 R");
  ASSERT_TRUE(number_pages(doc, 0, 3, LabelStyle::Decimal, "", 1));
  EXPECT_EQ(page_labels_entry(doc), "none");
  // Only /PageLabels is taken out; the rest of the catalog stays.
  EXPECT_EQ(fixture::dict(doc, fixture::kCatalogNumber).get_name("Type"), "Catalog");
}

TEST(NumberPages, ChecksItsArguments) {
  struct Case {
    std::string name;
    std::uint64_t first;
    std::uint64_t last;
    std::string prefix;
    std::string catalog_extra;
    std::string message;
  };
  // Messages name the page one higher than the argument: last page 5 is reported as page 6, and a
  // first page 3 after last page 2 as page 4. In the last case only page 0 is numbered, so page 1
  // would have to continue with 4294967295 + 1, which does not fit.
  const std::vector<Case> cases = {
      {"last page past the end", 0, 5, "", "", "page 6 does not exist"},
      {"first page after the last", 3, 2, "", "", "page 4 does not exist"},
      {"prefix of 1025 bytes", 0, 0, std::string(1025, 'x'), "",
       numbering_failure("a prefix exceeds 1024 UTF-8 bytes")},
      {"labels that cannot be read", 0, 0, "", "/PageLabels 9 0 R",
       numbering_failure("the number tree repeats a node or contains a cycle")},
      {"a continuation past the largest number", 0, 0, "",
       "/PageLabels << /Nums [0 << /S /D /St 4294967295 >>] >>", numbering_failure("a page number overflows")},
  };
  for (const Case& c : cases) {
    cos::Document doc = fixture::flat_document(5, c.catalog_extra);
    // A node that is its own kid. It is set in every case, but only the case whose catalog refers
    // to 9 0 R reaches it.
    doc.set_object(9, 0, fixture::parse("<< /Kids [9 0 R] >>"));
    // Kept from before the call to show that a refused call leaves the catalog as it was.
    const cos::Object catalog = *doc.get_object(fixture::kCatalogNumber, 0);
    EXPECT_EQ(error_text(number_pages(doc, c.first, c.last, LabelStyle::Decimal, c.prefix, 1)), c.message)
        << c.name;
    EXPECT_EQ(*doc.get_object(fixture::kCatalogNumber, 0), catalog) << c.name;
  }
  // The prefix is checked before the page tree is looked for.
  cos::Document empty = fixture::document({{1, "<< /Type /Catalog >>"}});
  // This call has two faults, the long prefix and the lack of a page tree, and must report the
  // prefix. With a valid prefix the other fault comes up.
  EXPECT_EQ(error_text(number_pages(empty, 0, 0, LabelStyle::Decimal, std::string(1025, 'x'), 1)),
            numbering_failure("a prefix exceeds 1024 UTF-8 bytes"));
  EXPECT_EQ(error_text(number_pages(empty, 0, 0, LabelStyle::Decimal, "", 1)),
            "the document has no page tree");
}

TEST(WritePageLabels, ChecksEveryRangeBeforeWriting) {
  struct Case {
    std::string name;
    std::vector<LabelRange> ranges;
    std::uint64_t pages;
    std::string message;
  };
  // Leaves room for four more bytes in a label of 1024: 9999 fits, 10000 does not.
  const std::string p1020(1020, 'x');
  // The first label of a range is checked even beyond the last page, as with the start at 50 in
  // ten pages; further labels count only up to the next range or the document's end. From 9990,
  // ten pages end at 9999 and eleven reach 10000. Letters repeat, so 26624 = 1024 * 26 is 1024
  // times Z and 26625 needs one letter more. The equal starts are not neighbours in the list, so
  // comparing neighbours in the given order would miss them.
  const std::vector<Case> cases = {
      {"two ranges start at page 4",
       {{"", 4, 1, LabelStyle::Decimal}, {"", 0, 1, LabelStyle::Decimal}, {"", 4, 2, LabelStyle::LowerRoman}},
       10,
       numbering_failure("range start pages must be unique")},
      {"first number 0",
       {{"", 0, 0, LabelStyle::PrefixOnly}},
       10,
       numbering_failure("range starts and first numbers must be valid positive PDF integers")},
      {"start past the largest PDF integer",
       {{"", kMaxStartPage + 1, 1, LabelStyle::Decimal}},
       10,
       numbering_failure("range starts and first numbers must be valid positive PDF integers")},
      {"prefix of 1025 bytes",
       {{std::string(1025, 'x'), 0, 1, LabelStyle::PrefixOnly}},
       10,
       numbering_failure("a prefix exceeds 1024 UTF-8 bytes")},
      {"first label too long",
       {{p1020, 50, 10000, LabelStyle::Decimal}},
       10,
       numbering_failure("a label exceeds 1024 UTF-8 bytes")},
      {"decimal labels reach 10000",
       {{p1020, 0, 9990, LabelStyle::Decimal}},
       11,
       numbering_failure("a label exceeds 1024 UTF-8 bytes")},
      {"decimal labels end at 9999", {{p1020, 0, 9990, LabelStyle::Decimal}}, 10, "ok"},
      {"a later range ends the span",
       {{p1020, 0, 9990, LabelStyle::Decimal}, {"", 10, 1, LabelStyle::Decimal}},
       20,
       "ok"},
      {"letters end at 26624", {{"", 0, 26600, LabelStyle::UpperLetters}}, 25, "ok"},
      {"letters reach 26625",
       {{"", 0, 26600, LabelStyle::UpperLetters}},
       26,
       numbering_failure("a label exceeds 1024 UTF-8 bytes")},
      {"second page past the largest number",
       {{"", 0, 4294967295, LabelStyle::Decimal}},
       2,
       numbering_failure("a page number overflows")},
      {"one page at the largest number", {{"", 0, 4294967295, LabelStyle::Decimal}}, 1, "ok"},
      {"a range beyond the last page is not measured",
       {{"", 0, 1, LabelStyle::Decimal}, {"", 30, 4294967295, LabelStyle::Decimal}},
       10,
       "ok"},
      {"a range without numbers is not measured", {{"", 0, 4294967295, LabelStyle::PrefixOnly}}, 10, "ok"},
  };
  for (const Case& c : cases) {
    // The reference 77 0 R marks the old entry. After a refusal it must still be there, which
    // shows that the checks ran before the catalog was changed.
    cos::Document doc = fixture::flat_document(c.pages, "/PageLabels 77 0 R");
    EXPECT_EQ(error_text(write_page_labels(doc, c.ranges)), c.message) << c.name;
    if (c.message != "ok") {
      EXPECT_EQ(page_labels_entry(doc), "77 0 R") << c.name;
    }
  }
}

TEST(WritePageLabels, LimitsTheNumberOfRangesFirst) {
  cos::Document doc = fixture::flat_document(1);
  // The count is checked before the ranges: a list of 200,000 fails on its
  // count even though it holds an invalid range, one of 199,999 goes on to
  // find that range.
  std::vector<LabelRange> ranges(199'999);
  // Distinct starts keep the check for equal start pages from failing, so the first number 0 in
  // the last range is the only fault.
  for (std::size_t i = 0; i < ranges.size(); ++i) ranges[i].start = i;
  ranges.back().first = 0;
  EXPECT_EQ(error_text(write_page_labels(doc, ranges)),
            numbering_failure("range starts and first numbers must be valid positive PDF integers"));
  ranges.push_back({"", 199'999, 1, LabelStyle::Decimal});
  EXPECT_EQ(error_text(write_page_labels(doc, ranges)), numbering_failure("the number tree has too many entries"));
}

TEST(WritePageLabels, WritesRangesInAnyOrderAndRemovesThemWhenEmpty) {
  cos::Document doc = fixture::flat_document(6);
  // The list is not sorted by start page. The labels read back show the order by page: the range
  // at 0 covers three pages, and the one at 3 begins with number 2, BII. The tab in the last
  // prefix must survive being stored.
  const std::vector<LabelRange> ranges = {{"B", 3, 2, LabelStyle::UpperRoman},
                                          {"", 0, 1, LabelStyle::LowerLetters},
                                          {"x\ty", 5, 1, LabelStyle::PrefixOnly}};
  ASSERT_TRUE(write_page_labels(doc, ranges));
  EXPECT_EQ(page_labels(doc), (std::vector<std::string>{"a", "b", "c", "BII", "BIII", "x\ty"}));
  ASSERT_TRUE(write_page_labels(doc, {}));
  EXPECT_EQ(page_labels_entry(doc), "none");
}

TEST(CheckLabelText, MeasuresRomanNumeralsExactly) {
  // The longest numeral of each span, found by forming every numeral, must
  // be exactly the room the check allows.
  struct Span {
    std::uint32_t first;
    std::uint64_t pages;
  };
  // The longest numeral is often not the last one: in 1 to 10 it is VIII, and in 999 to 1000 it is
  // CMXCIX, the first. A check that measured only the ends of a span would miss the first of
  // these. The span from 3889 ends at 8888, whose numeral has 20 letters.
  const std::vector<Span> spans = {{1, 10},  {1, 3888}, {1, 2500},    {880, 20},
                                   {999, 2}, {1, 1},    {3889, 5000}, {12345, 100}};
  for (const Span& s : spans) {
    std::size_t longest = 0;
    for (std::uint64_t n = s.first; n < s.first + s.pages; ++n) {
      longest = std::max(longest, cos::page_labels::roman(n, 1024)->size());
    }
    // For 1 to 10 the longest numeral has 4 letters, so a prefix of 1020 bytes just fits and one
    // of 1021 is one too many. Upper and lower case take the same room, so each list can use a
    // different style.
    const std::vector<LabelRange> fits = {
        {std::string(1024 - longest, 'p'), 0, s.first, LabelStyle::UpperRoman}};
    const std::vector<LabelRange> over = {
        {std::string(1025 - longest, 'p'), 0, s.first, LabelStyle::LowerRoman}};
    EXPECT_TRUE(check_label_text(fits, s.pages)) << s.first << " + " << s.pages;
    EXPECT_EQ(error_text(check_label_text(over, s.pages)), numbering_failure("a label exceeds 1024 UTF-8 bytes"))
        << s.first << " + " << s.pages;
  }
}

TEST(LabelRanges, FindsTheRangeInEffect) {
  const std::vector<LabelRange> ranges = {{"", 2, 5, LabelStyle::LowerRoman},
                                          {"P", 6, 1, LabelStyle::PrefixOnly}};
  // Pages before the first range get the default range, which numbers them in decimal from 1 at
  // page 0.
  EXPECT_EQ(label_range_at(ranges, 1), LabelRange{});
  EXPECT_EQ(label_range_at(ranges, 2), ranges[0]);
  EXPECT_EQ(label_range_at(ranges, 5), ranges[0]);
  // The last range has no end of its own and holds for any later page.
  EXPECT_EQ(label_range_at(ranges, 900), ranges[1]);
  // A range that starts at the given page is not before it, so the one at 6 is left out.
  EXPECT_EQ(ranges_before(ranges, 6), std::vector<LabelRange>{ranges[0]});
  EXPECT_EQ(ranges_before(ranges, 2), std::vector<LabelRange>{});
}

TEST(NumberPages, StaysLinearOnTenThousandPages) {
  // One range per page: every read and write handles 10,000 ranges.
  constexpr std::size_t kPages = 10'000;
  cos::Document doc = fixture::flat_document(kPages);
  std::vector<LabelRange> ranges;
  for (std::size_t i = 0; i < kPages; ++i) {
    // Each range has a prefix of its own, so no two can be merged as continuing each other, and
    // reading must give back all 10,000. The remainder by 5 goes through the numbered styles and
    // leaves out PrefixOnly.
    ranges.push_back({fmt::format("s{}-", i), i, static_cast<std::uint32_t>(i + 1), LabelStyle(i % 5)});
  }
  // Started after the document and ranges are built, so that only writing, reading and numbering
  // count, along with the checks between them.
  const double started = ::vexa::testing::process_cpu_seconds();
  ASSERT_TRUE(write_page_labels(doc, ranges));
  auto read = current_page_labels(doc);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, ranges);

  ASSERT_TRUE(number_pages(doc, 100, 8999, LabelStyle::UpperRoman, "", 1));
  const std::vector<std::string> labels = page_labels(doc);
  EXPECT_EQ(labels[99], *label_text(ranges[99], 99));
  EXPECT_EQ(labels[100], "I");
  // Page 8999 is the 8900th of the span, and thousands are written as repeated M: eight of them,
  // then CM for 900.
  EXPECT_EQ(labels[8999], std::string("MMMMMMMM") + "CM");
  EXPECT_EQ(labels[9000], *label_text(ranges[9000], 9000));
  // Pages 0 to 99 keep their 100 ranges, the span is one range, and pages 9000 to 9999 keep 1000.
  // Page 9000 already starts a range, so none is added to continue the old labels.
  EXPECT_EQ(current_page_labels(doc)->size(), 100U + 1U + 1000U);
  // Processor time, which a loaded machine does not stretch.
  const double elapsed = ::vexa::testing::process_cpu_seconds() - started;
#ifdef VEXA_SANITIZED
  EXPECT_LT(elapsed, 40.0);  // instrumented debug build
#else
  EXPECT_LT(elapsed, 2.0);
#endif
}

}  // namespace
}  // namespace vexa::organize
