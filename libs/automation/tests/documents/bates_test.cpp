// Numbering many files in one Bates sequence: the refusals of a file entry,
// the number ranges and where they overflow, prefixes and suffixes that
// would break the numbering token, paths compared as paths, and the report
// put back in the order of the request.
#include "automation/documents/bates.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexa::automation::bates {
namespace {

// The largest number a sequence can reach; the overflow cases below count back from it.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// An entry is judged by its two path strings alone. The input is looked at first, so an entry with
// both paths empty reports the empty input.
TEST(Bates, FileEntryRefusals) {
  struct Case {
    FileEntry file;
    // No value means that the entry must be accepted.
    std::optional<ToolError> error;
  };
  const std::vector<Case> cases = {
      {{"/in/a.pdf", "/out/a.pdf"}, std::nullopt},
      {{"a.pdf", "out/a.pdf"}, std::nullopt},
      {{"", "/out/a.pdf"}, ToolError::invalid(kEmptyInput)},
      {{"", ""}, ToolError::invalid(kEmptyInput)},
      {{"/in/a.pdf", ""}, ToolError::invalid(kEmptyOutput)},
      // A bare name's parent is the working folder.
      {{"/in/a.pdf", "a.pdf"}, std::nullopt},
      {{"/in/a.pdf", "out/"}, ToolError::failed("output has no parent directory: out/")},
  };
  for (const Case& c : cases) {
    auto checked = check_file_entry(c.file);
    if (c.error) {
      // The assertion ends the test here if the entry was accepted, because the next line reads an
      // error that would not exist.
      ASSERT_FALSE(checked) << c.file.input << " -> " << c.file.output;
      EXPECT_EQ(checked.error(), *c.error);
    } else {
      EXPECT_TRUE(checked) << c.file.input << " -> " << c.file.output;
    }
  }
  // The limit itself is still allowed; one byte more is refused.
  EXPECT_TRUE(check_combined_size(kMaxCombinedInput));
  EXPECT_EQ(check_combined_size(kMaxCombinedInput + 1).error(), ToolError::failed(kCombinedTooLarge));
  EXPECT_EQ(document_disappeared().fmt(), "opened document disappeared during Bates preflight");
}

// Each file takes as many numbers as it has pages and the next file goes on from there: a start of
// 1 with 3, 1 and 2 pages gives 1 to 3, 4, and 5 to 6.
TEST(Bates, NumberRangesRunOnAcrossFiles) {
  const std::vector<FileEntry> files = {{"a.pdf", "/o/a.pdf"}, {"b.pdf", "/o/b.pdf"}, {"c.pdf", "/o/c.pdf"}};
  struct Case {
    std::string name;
    std::uint64_t start;
    std::vector<std::uint64_t> pages;
    // A file without pages has a first number but no last one. That first number stays free, so in
    // the second case 12 is also where the third file starts.
    std::vector<NumberRange> ranges;
    std::string error;
  };
  // Two overflows are told apart. When a file ends exactly on kMax and another follows, the
  // sequence overflows after the first. When a file's own pages pass kMax, its range overflows:
  // from kMax - 5, one page leaves kMax - 4 for the second file, whose ten pages would end at kMax
  // + 5.
  const std::vector<Case> cases = {
      {"three files", 1, {3, 1, 2}, {{1, 3}, {4, 4}, {5, 6}}, ""},
      {"a file without pages takes no number", 10, {2, 0, 1}, {{10, 11}, {12, std::nullopt}, {12, 12}}, ""},
      {"last number of the range", kMax, {1}, {{kMax, kMax}}, ""},
      {"last numbers of two files", kMax - 1, {1, 1}, {{kMax - 1, kMax - 1}, {kMax, kMax}}, ""},
      {"nothing after the last number", kMax, {1, 1}, {}, "Bates sequence overflows after a.pdf"},
      {"nothing after the last number of the second",
       kMax - 2,
       {1, 2, 1},
       {},
       "Bates sequence overflows after b.pdf"},
      {"a range past the last number", kMax - 5, {1, 10}, {}, "Bates number range overflows for b.pdf"},
      {"a range past the last number from the start",
       kMax - 5,
       {7},
       {},
       "Bates number range overflows for a.pdf"},
  };
  for (const Case& c : cases) {
    auto ranges = number_ranges(c.start, c.pages, files);
    if (c.error.empty()) {
      ASSERT_TRUE(ranges) << c.name << ": " << ranges.error().fmt();
      EXPECT_EQ(*ranges, c.ranges) << c.name;
    } else {
      ASSERT_FALSE(ranges) << c.name;
      EXPECT_EQ(ranges.error(), ToolError::failed(c.error)) << c.name;
    }
  }
}

TEST(Bates, PrefixAndSuffixMustNotHoldTheTokensDelimiters) {
  struct Case {
    std::vector<std::string> texts;
    bool refused;
  };
  // The numbering token separates its fields with # and closes with >>, so either inside a text
  // would cut the token short. A single > is harmless, and the texts are checked one by one: two
  // texts of one > each do not add up to a delimiter.
  const std::vector<Case> cases = {
      {{"INV#", ""}, true}, {{"", "-->>"}, true}, {{"ABC-", "->"}, false}, {{">", ">"}, false},
      {{"a>>b"}, true},     {{}, false},          {{"", "#"}, true},       {{"<<", "<"}, false},
  };
  for (const Case& c : cases) {
    // The empty list is one of the cases, so the first text cannot be read without asking.
    EXPECT_EQ(has_token_delimiter(c.texts), c.refused) << (c.texts.empty() ? "" : c.texts[0]);
  }
  EXPECT_EQ(numbering_token(6, 100, "ABC-", "-X"), "<<Bates Number#6#100#ABC-#-X>>");
}

TEST(Bates, PathsComparedComponentByComponent) {
  // The first path stands here twice; a search for it must answer the lower index, 0.
  const std::vector<std::filesystem::path> paths = {"/out/a.pdf", "/out/sub/b.pdf", "rel/c.pdf",
                                                    "/out/a.pdf"};
  struct Case {
    std::string path;
    std::optional<std::size_t> found;
  };
  // Doubled separators and "." components make no difference. Letter case does, a relative path
  // never equals an absolute one, ".." is not resolved, and a trailing separator makes another
  // path.
  const std::vector<Case> cases = {
      {"/out/a.pdf", 0},
      {"/out//a.pdf", 0},
      {"/out/./a.pdf", 0},
      {"/./out/sub/./b.pdf", 1},
      {"rel//c.pdf", 2},
      {"/out/A.pdf", std::nullopt},
      {"out/a.pdf", std::nullopt},
      {"/out/sub/../a.pdf", std::nullopt},
      {"/out/a.pdf/", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_same_path(paths, c.path), c.found) << c.path;
  }
}

TEST(Bates, ReportFollowsTheRequestOrder) {
  const std::vector<FileEntry> files = {
      {"/in/1.pdf", "/out/1.pdf"}, {"/in/2.pdf", "/out/\xC3\xA9.pdf"}, {"/in/3.pdf", "/out/3.pdf"}};
  using nlohmann::json;
  std::vector<json> report = {
      json{{"output", "/out/3.pdf"}, {"status", "ok"}},
      json{{"status", "failed"}, {"error", "no output member"}},
      json{{"output", "/out/none.pdf"}, {"status", "ok"}},
      json{{"output", "/out/\xC3\xA9.pdf"}, {"status", "ok"}},
      json{{"output", "/out/1.pdf"}, {"status", "first"}},
      json{{"output", 1}, {"status", "not a string"}},
      json{{"output", "/out/1.pdf"}, {"status", "second"}},
  };
  EXPECT_EQ(report_position(files, report[0]), 2u);
  // A report without an output member, or one that is no object at all, counts as unmatched
  // instead of raising an error.
  EXPECT_EQ(report_position(files, report[1]), kUnmatched);
  EXPECT_EQ(report_position(files, json::array()), kUnmatched);
  // Sorting rearranges the vector in place, so the position checks on report[0] and report[1] have
  // to come before it.
  sort_report(files, report);
  std::vector<std::string> order;
  for (const json& entry : report)
    order.push_back(entry.value("output", json()).dump() + " " + entry["status"].get<std::string>());
  // Matched reports come in request order, and two for the same output keep their order, "first"
  // before "second". The unmatched ones follow in the order they had.
  EXPECT_EQ(order, (std::vector<std::string>{
                       "\"/out/1.pdf\" first",
                       "\"/out/1.pdf\" second",
                       "\"/out/\xC3\xA9.pdf\" ok",
                       "\"/out/3.pdf\" ok",
                       "null failed",
                       "\"/out/none.pdf\" ok",
                       "1 not a string",
                   }));
}

}  // namespace
}  // namespace vexa::automation::bates
