#include "organize/labels.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "organize_fixture.hpp"

namespace vexa::organize {
namespace {

using fixture::Obj;

constexpr std::string_view kFailure = "Page labels could not be processed: ";

// A document whose catalog (1 0 R) has /PageLabels `labels`, with the
// further objects.
cos::Document labelled(const std::string& labels, std::vector<Obj> objects = {}) {
  objects.push_back({1, fmt::format("<< /Type /Catalog /PageLabels {} >>", labels)});
  return fixture::document(objects);
}

// What a read gives: the ranges as "start:style:first:prefix" texts, or
// the error's text.
std::string read(const cos::Document& doc) {
  auto ranges = current_page_labels(doc);
  if (!ranges) return ranges.error().fmt();
  std::string out;
  for (const LabelRange& r : *ranges) {
    if (!out.empty()) out += ' ';
    out += fmt::format("{}:{}:{}:{}", r.start, static_cast<int>(r.style), r.first, r.prefix);
  }
  return out;
}

std::string failure(std::string_view message) { return std::string(kFailure) + std::string(message); }

TEST(PageLabelsRead, ReadsNumberTrees) {
  struct Case {
    std::string labels;
    std::vector<Obj> objects;
    std::string expected;
  };
  const std::string utf16_a_b = "<FEFF00410042>";
  const std::vector<Case> cases = {
      {"<< /Nums [0 << /S /r >> 4 << /S /D >>] >>", {}, "0:2:1: 4:0:1:"},
      // A trailing unpaired key is ignored.
      {"<< /Nums [0 << /S /D >> 1 << /S /a >> 7] >>", {}, "0:0:1: 1:4:1:"},
      // Keys: integral reals count, fractions, negatives and strings skip.
      {"<< /Nums [2.0 << /S /D >> 2.5 << /S /r >> -1 << /S /r >> (x) << /S /r >> 5 << /S /R >>] >>",
       {},
       "2:0:1: 5:1:1:"},
      {"<< /Nums [0 << /S /D /St 0 >> 1 << /S /D /St -3 >> 2 << /S /D /St 1.5 >> 3 << /S /D /St 5.0 >> "
       "4 << /S /D /St 7 >> 5 << /S /D /St 9 0 R >>] >>",
       {{9, "12"}},
       "0:0:1: 1:0:1: 2:0:1: 3:0:5: 4:0:7: 5:0:1:"},
      // Only a one-byte style name counts; S is not followed.
      {"<< /Nums [0 << /S /Roman /P (x) >> 1 << /S 9 0 R >> 2 << /S /A >>] >>",
       {{9, "/D"}},
       "0:5:1:x 1:5:1: 2:3:1:"},
      {"<< /Nums [0 << /St 4294967296 >>] >>", {}, "0:5:4294967295:"},
      {"<< /Nums [0 << /S /D /St 4294967296 >>] >>",
       {},
       failure("a first number exceeds the supported integer range")},
      // Prefixes: text strings decoded, followed through references.
      {"<< /Nums [0 << /P " + utf16_a_b + " /S /A >> 3 << /P 9 0 R >> 6 << /P 5 >>] >>",
       {{9, "10 0 R"}, {10, "(B-)"}},
       "0:3:1:AB 3:5:1:B- 6:5:1:"},
      // Values by reference, and values that are not dictionaries.
      {"<< /Nums [0 9 0 R 1 10 0 R 2 11 0 R] >>",
       {{9, "<< /S /R >>"}, {10, "11 0 R"}, {11, "[/S /D]"}},
       "0:1:1:"},
      // Kids, nested, Nums read before Kids, Limits ignored.
      {"<< /Kids [9 0 R << /Nums [8 << /S /D >>] >>] /Nums [1 << /S /r >>] >>",
       {{9, "<< /Limits [0 3] /Kids [10 0 R] >>"}, {10, "<< /Nums [0 << /S /A >> 3 << /S /a >>] >>"}},
       "0:3:1: 1:2:1: 3:4:1: 8:0:1:"},
      // Equal keys: the one later in tree order wins.
      {"<< /Kids [9 0 R 10 0 R] >>",
       {{9, "<< /Nums [3 << /S /D >> 3 << /S /r >>] >>"}, {10, "<< /Nums [3 << /S /A >>] >>"}},
       "3:3:1:"},
      // Nums and Kids through references; damage of the wrong kind skipped.
      {"<< /Nums 9 0 R /Kids 10 0 R >>", {{9, "[4 << /S /D >>]"}, {10, "5"}}, "4:0:1:"},
      {"7", {}, ""},
      {"9 0 R", {{9, "[0 << /S /D >>]"}}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read(labelled(c.labels, c.objects)), c.expected) << c.labels;
  }
}

TEST(PageLabelsRead, ReadsStreamDictionaries) {
  // A label dictionary, and the catalog, may be a stream's dictionary.
  cos::Dictionary label = fixture::parse_dict("<< /S /a /St 3 >>");
  cos::Dictionary catalog = fixture::parse_dict("<< /PageLabels << /Nums [2 9 0 R] >> >>");
  cos::Document doc = fixture::document({});
  doc.set_object(1, 0, cos::Object::stream(cos::Stream::create(std::move(catalog), {})));
  doc.set_object(9, 0, cos::Object::stream(cos::Stream::create(std::move(label), {})));
  EXPECT_EQ(read(doc), "2:4:3:");
}

TEST(PageLabelsRead, DocumentsWithoutLabelsGiveNoRanges) {
  EXPECT_EQ(read(fixture::document({{1, "<< /Type /Catalog >>"}})), "");
  EXPECT_EQ(read(fixture::document({{1, "<< /PageLabels << /Nums [0 << /S /r >>] >> >>"}},
                                   "<< /Root << /PageLabels << /Nums [0 << /S /r >>] >> >> >>")),
            "");
  EXPECT_EQ(read(fixture::document({{1, "[/PageLabels]"}})), "");
}

TEST(PageLabelsRead, RefusesHostileTrees) {
  struct Case {
    std::string name;
    std::string labels;
    std::vector<Obj> objects;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"kid refers to an ancestor",
       "9 0 R",
       {{9, "<< /Kids [10 0 R] >>"}, {10, "<< /Kids [9 0 R] >>"}},
       "the number tree repeats a node or contains a cycle"},
      {"one node twice",
       "<< /Kids [9 0 R 9 0 R] >>",
       {{9, "<< >>"}},
       "the number tree repeats a node or contains a cycle"},
      {"self reference as Nums",
       "<< /Nums 9 0 R >>",
       {{9, "9 0 R"}},
       "a number tree reference is cyclic or too deeply nested"},
      {"self reference as a node",
       "9 0 R",
       {{9, "9 0 R"}},
       "a number tree reference is cyclic or too deeply nested"},
      {"raw prefix of 2051 bytes",
       "<< /Nums [0 << /P (" + std::string(2051, 'x') + ") >>] >>",
       {},
       "a raw prefix exceeds 2050 bytes"},
      {"decoded prefix of 1025 bytes",
       "<< /Nums [0 << /P (" + std::string(1025, 'x') + ") >>] >>",
       {},
       "a decoded prefix exceeds 1024 UTF-8 bytes"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read(labelled(c.labels, c.objects)), failure(c.message)) << c.name;
  }
}

TEST(PageLabelsRead, AcceptsAPrefixAtTheRawAndDecodedLimits) {
  // FE FF and 1024 UTF-16 units: 2050 bytes stored, 1024 bytes decoded.
  std::string hex = "FEFF";
  for (int i = 0; i < 1024; ++i) hex += "0041";
  EXPECT_EQ(read(labelled("<< /Nums [0 << /P <" + hex + "> >>] >>")), "0:5:1:" + std::string(1024, 'A'));
}

// A chain of `links` objects, each a reference to the next, ending at an
// array holding one pair; the first is 10 0 R.
std::vector<Obj> reference_chain(std::uint32_t links) {
  std::vector<Obj> objects;
  for (std::uint32_t i = 0; i < links; ++i) objects.push_back({10 + i, fmt::format("{} 0 R", 11 + i)});
  objects.push_back({10 + links, "[0 << /S /D >>]"});
  return objects;
}

TEST(PageLabelsRead, FollowsReferenceChainsUpToTheLimit) {
  // 31 references and the array: 32 ids in the chain.
  EXPECT_EQ(read(labelled("<< /Nums 10 0 R >>", reference_chain(31))), "0:0:1:");
  EXPECT_EQ(read(labelled("<< /Nums 10 0 R >>", reference_chain(32))),
            failure("a number tree reference is cyclic or too deeply nested"));
}

// A tree whose deepest node lies `depth` levels below the root and holds
// `leaf`.
std::string nested(std::size_t depth, const std::string& leaf) {
  std::string text = leaf;
  for (std::size_t i = 0; i < depth; ++i) text = "<< /Kids [" + text + "] >>";
  return text;
}

TEST(PageLabelsRead, LimitsTheDepth) {
  EXPECT_EQ(read(labelled(nested(32, "<< /Nums [6 << /S /D >>] >>"))), "6:0:1:");
  EXPECT_EQ(read(labelled(nested(32, "<< /Kids [] >>"))), "");
  EXPECT_EQ(read(labelled(nested(32, "<< /Kids [<< >>] >>"))), failure("the number tree is too deep"));
}

// A document whose /PageLabels root is a direct node with `elements`
// elements in its Nums array: keys 0, 1, ... with null values, but for a
// label dictionary as the value of the last whole pair.
cos::Document wide_tree(std::size_t elements) {
  cos::Array nums(elements);
  for (std::size_t i = 0; i < elements; i += 2)
    nums[i] = cos::Object::integer(static_cast<std::int64_t>(i / 2));
  const std::size_t last_value = elements % 2 == 0 ? elements - 1 : elements - 2;
  nums[last_value] = cos::Object::dictionary(fixture::parse_dict("<< /S /D >>"));
  cos::Dictionary root;
  root.set("Nums", cos::Object::array(std::move(nums)));
  cos::Dictionary catalog;
  catalog.set("PageLabels", cos::Object::dictionary(std::move(root)));
  cos::Document doc = fixture::document({});
  doc.set_object(1, 0, cos::Object::dictionary(std::move(catalog)));
  return doc;
}

TEST(PageLabelsRead, LimitsTheEntriesOfATree) {
  // The node takes one entry, each pair one, an odd trailing key one.
  auto ranges = current_page_labels(wide_tree(399'998));
  ASSERT_TRUE(ranges.has_value());
  EXPECT_EQ(*ranges, (std::vector<LabelRange>{{"", 199'998, 1, LabelStyle::Decimal}}));
  EXPECT_EQ(current_page_labels(wide_tree(399'999)).error().fmt(),
            failure("the number tree has too many entries"));
}

TEST(PageLabelsRead, LimitsTheTotalOfPrefixes) {
  // 4096 prefixes of 1024 bytes fill the 4 MiB; one byte more fails.
  const std::string prefix(1024, 'p');
  auto build = [&](std::size_t ranges, bool extra) {
    std::string nums;
    for (std::size_t i = 0; i < ranges; ++i) nums += fmt::format("{} 9 0 R ", i);
    if (extra) nums += fmt::format("{} << /P (q) >>", ranges);
    return labelled("<< /Nums [" + nums + "] >>", {{9, "<< /P (" + prefix + ") >>"}});
  };
  auto full = current_page_labels(build(4096, false));
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->size(), 4096U);
  EXPECT_EQ(read(build(4096, true)), failure("decoded prefixes exceed 4 MiB in total"));
}

TEST(PageLabelText, GivesEachPageItsLabel) {
  struct Case {
    LabelRange range;
    std::vector<std::string> labels;  // from the range's start on
  };
  const std::vector<Case> cases = {
      {{"", 0, 1, LabelStyle::LowerRoman}, {"i", "ii", "iii", "iv", "v"}},
      {{"A-", 3, 8, LabelStyle::Decimal}, {"A-8", "A-9", "A-10"}},
      {{"", 0, 25, LabelStyle::UpperLetters}, {"Y", "Z", "AA", "BB"}},
      {{"", 0, 1998, LabelStyle::UpperRoman}, {"MCMXCVIII", "MCMXCIX", "MM"}},
      {{"Cover", 0, 1, LabelStyle::PrefixOnly}, {"Cover", "Cover"}},
  };
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < c.labels.size(); ++i) {
      EXPECT_EQ(label_text(c.range, c.range.start + i), c.labels[i]) << c.labels[0] << " + " << i;
    }
  }
  EXPECT_EQ(label_text({std::string(1020, 'x'), 0, 9999, LabelStyle::Decimal}, 0),
            std::string(1020, 'x') + "9999");
  EXPECT_EQ(label_text({std::string(1020, 'x'), 0, 9999, LabelStyle::Decimal}, 1), std::nullopt);
}

TEST(PageLabelsRead, ReadsTheLabelsOfNinePages) {
  const cos::Document doc = labelled("<< /Nums [0 << /S /r >> 4 << /S /D >>] >>");
  auto ranges = current_page_labels(doc);
  ASSERT_TRUE(ranges.has_value());
  std::vector<std::string> labels;
  for (std::uint64_t page = 0; page < 9; ++page)
    labels.push_back(*label_text(label_range_at(*ranges, page), page));
  EXPECT_EQ(labels, (std::vector<std::string>{"i", "ii", "iii", "iv", "1", "2", "3", "4", "5"}));
}

}  // namespace
}  // namespace vexa::organize
