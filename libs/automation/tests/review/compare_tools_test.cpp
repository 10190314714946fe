/*
 * Compares pairs of small open documents through the doc_compare tools and checks the changes
 * listed, the limits on an answer, the refusals, the comments written and the report file. Most
 * tests share a fixture that opens an older and a newer text document. In the arguments doc is the
 * newer side and other the older, so swapping them would turn insertions into deletions. One test
 * calls the change listing directly, because it needs changes far larger than these documents
 * give.
 */
#include "automation/review/compare_tools.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "edit_test_support.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

class CompareToolsTest : public test_support::ToolSessionTest {
 protected:
  void SetUp() override {
    // The base set-up has to run first, since opening a document needs what it prepares.
    ToolSessionTest::SetUp();
    // The two texts differ in one replaced word and one word added at the end of page 1, while
    // page 2 is alike. That makes 4 + 2 = 6 older words and 5 + 2 = 7 newer ones.
    older = open("old.pdf", testing::text_pages({"the quick brown fox", "second page"}));
    newer = open("new.pdf", testing::text_pages({"the slow brown fox jumps", "second page"}));
  }
  std::uint64_t older = 0;
  std::uint64_t newer = 0;
};

TEST_F(CompareToolsTest, ListsEveryChangeAndCountsBeyondTheLimit) {
  const json all = call_json(session, "doc_compare", {{"doc", newer}, {"other", older}});
  EXPECT_EQ(all.at("replaced"), 1);
  EXPECT_EQ(all.at("inserted"), 1);
  EXPECT_EQ(all.at("deleted"), 0);
  EXPECT_EQ(all.at("identical"), false);
  EXPECT_EQ(all.at("old_words"), 6);
  EXPECT_EQ(all.at("new_words"), 7);
  ASSERT_EQ(all.at("changes").size(), 2u);
  // Changes come in reading order, so the replacement near the start of the page precedes the
  // insertion at its end.
  const json& replaced = all.at("changes")[0];
  EXPECT_EQ(replaced.at("kind"), "replaced");
  EXPECT_EQ(replaced.at("old").at("text"), "quick");
  EXPECT_EQ(replaced.at("new").at("text"), "slow");
  EXPECT_EQ(replaced.at("new").at("page"), 1);
  ASSERT_EQ(replaced.at("new").at("rects").size(), 1u);
  const json& box = replaced.at("new").at("rects")[0];
  // The word sits on the line drawn at y = 50 in 12-point type.
  EXPECT_LT(box[1].get<double>(), 52);
  EXPECT_GT(box[3].get<double>(), 56);
  const json& inserted = all.at("changes")[1];
  EXPECT_EQ(inserted.at("kind"), "inserted");
  EXPECT_EQ(inserted.at("old").at("text"), "");
  EXPECT_TRUE(inserted.at("old").at("rects").empty());
  // Anchored at the older document's word after the insertion: page 2.
  EXPECT_EQ(inserted.at("old").at("page"), 2);
  // The visual list is present but empty when no visual comparison was asked for.
  EXPECT_EQ(all.at("visual"), json::array());

  // The limit shortens the list of changes only; the counts still cover the whole comparison.
  const json one = call_json(session, "doc_compare", {{"doc", newer}, {"other", older}, {"limit", 1}});
  EXPECT_EQ(one.at("changes").size(), 1u);
  EXPECT_EQ(one.at("inserted"), 1);
  const json same = call_json(session, "doc_compare", {{"doc", older}, {"other", older}, {"visual", true}});
  EXPECT_EQ(same.at("identical"), true);
  EXPECT_TRUE(same.at("changes").empty());
  EXPECT_TRUE(same.at("visual").empty());
}

TEST_F(CompareToolsTest, AnswersContinueFromNext) {
  const json first = call_json(session, "doc_compare", {{"doc", newer}, {"other", older}, {"limit", 1}});
  ASSERT_EQ(first.at("changes").size(), 1u);
  EXPECT_EQ(first.at("changes")[0].at("kind"), "replaced");
  EXPECT_EQ(first.at("truncated"), true);
  // The next object holds the argument to add to the same call to go on. The extra parentheses are
  // needed because a macro would otherwise split its arguments at the comma inside the braces.
  EXPECT_EQ(first.at("next"), (json{{"start", 1}}));
  EXPECT_EQ(first.at("inserted"), 1);  // the counts are of every change
  // The start argument is an index from 0 into the full list of changes, so 1 skips the
  // replacement.
  const json rest = call_json(session, "doc_compare", {{"doc", newer}, {"other", older}, {"start", 1}});
  ASSERT_EQ(rest.at("changes").size(), 1u);
  EXPECT_EQ(rest.at("changes")[0].at("kind"), "inserted");
  EXPECT_FALSE(rest.contains("truncated"));
  EXPECT_FALSE(rest.contains("next"));
  // A start beyond the two changes gives an empty list and not an error.
  const json past = call_json(session, "doc_compare", {{"doc", newer}, {"other", older}, {"start", 9}});
  EXPECT_TRUE(past.at("changes").empty());
}

// However large the changes, one answer holds at most the budget of them
// (and always one), each side cut to its bounds.
TEST(CompareChangeList, StopsAtTheBudgetAndCutsLargeSides) {
  const std::string word = "w\u00e9rd ";  // two-byte letters, so a cut must fall between characters
  // Three times the bound makes sure that the text must be cut.
  std::string big;
  while (big.size() < 3 * review_tools::kMaxSideTextBytes) big += word;
  compare::Change change;
  change.kind = compare::ChangeKind::Inserted;
  change.new_side.text = big;
  change.new_side.rects.assign(review_tools::kMaxSideRects + 5, compare::Box{1, 2, 3, 4});
  const std::vector<compare::Change> changes(200, change);

  // There are 200 changes and the limit is 500, so only the budget can end the list early and set
  // next.
  const review_tools::ListedChanges listed = review_tools::list_changes(changes, 0, 500);
  ASSERT_TRUE(listed.next.has_value());
  // The listing began at 0, so the index to go on from equals the number of changes listed.
  EXPECT_EQ(*listed.next, listed.list.size());
  EXPECT_GT(listed.list.size(), 10u);
  // Writing the JSON out also tests the cut: dump throws on invalid UTF-8, which half of a
  // two-byte letter would be.
  EXPECT_LE(listed.list.dump().size(), review_tools::kChangeAnswerBudget);
  const json& side = listed.list[0].at("new");
  EXPECT_EQ(side.at("cut"), true);
  EXPECT_EQ(side.at("rects").size(), review_tools::kMaxSideRects);
  const std::string shown = side.at("text").get<std::string>();
  EXPECT_LE(shown.size(), review_tools::kMaxSideTextBytes);
  EXPECT_TRUE(big.starts_with(shown));
  // The older side of an insertion has no text or rectangles here, so nothing was cut and the flag
  // is absent.
  EXPECT_FALSE(listed.list[0].at("old").contains("cut"));

  // Starting at the last of the 200 lists that one change even though a single change is large,
  // and nothing remains to go on to.
  const review_tools::ListedChanges last = review_tools::list_changes(changes, 199, 500);
  EXPECT_EQ(last.list.size(), 1u);
  EXPECT_FALSE(last.next.has_value());
}

TEST_F(CompareToolsTest, Refusals) {
  // An unknown doc and an unknown other are worded differently, so the message tells which of the
  // two ids was wrong.
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"doc", 0}, {"other", older}}, "no open document with id 0 (see doc_list)"},
      {{{"doc", newer}, {"other", -1}}, "no open document -1"},
      {{{"doc", newer}, {"other", 77}}, "no open document 77"},
      // The dispatcher checks the schema first.
      {{{"doc", newer}}, "doc_compare: missing argument other"},
      {{{"doc", newer}, {"other", older}, {"limit", 2.5}}, "limit must be an integer"},
      {{{"doc", newer}, {"other", older}, {"limit", 0}}, "limit must be 1 or more"},
      {{{"doc", newer}, {"other", older}, {"limit", -5}}, "limit must be 1 or more"},
      {{{"doc", newer}, {"other", older}, {"start", -1}}, "start must be 0 or more"},
      {{{"doc", newer}, {"other", older}, {"visual", "yes"}}, "visual must be true or false"},
  };
  for (const auto& [arguments, message] : cases) {
    SCOPED_TRACE(arguments.dump());
    EXPECT_EQ(call_error(session, "doc_compare", arguments), message);
  }
  // An explicit null for visual is accepted and behaves as if the argument had been left out.
  EXPECT_EQ(call_json(session, "doc_compare", {{"doc", newer}, {"other", older}, {"visual", nullptr}}).at("visual"),
            json::array());
}

TEST_F(CompareToolsTest, VisualRegionsCoverWhatWasDrawn) {
  const std::uint64_t plain = open("plain.pdf", testing::one_page("", "/MediaBox [0 0 200 200]"));
  const std::uint64_t boxed = open("boxed.pdf", testing::one_page("0 0 1 rg 50 60 40 30 re f", "/MediaBox [0 0 200 200]"));
  const json answer = call_json(session, "doc_compare", {{"doc", boxed}, {"other", plain}, {"visual", true}});
  ASSERT_EQ(answer.at("visual").size(), 1u);
  const json& region = answer.at("visual")[0];
  EXPECT_EQ(region.at("page"), 1);
  const json& r = region.at("rect");
  // Whole 8-pixel cells at 72 dpi around the filled rectangle.
  EXPECT_LE(r[0].get<double>(), 50);
  EXPECT_LE(r[1].get<double>(), 60);
  EXPECT_GE(r[2].get<double>(), 90);
  EXPECT_GE(r[3].get<double>(), 90);
  // The filled rectangle spans 50 to 90 across and 60 to 90 up, with y counted from the bottom.
  // Rounded out to 8-point cells that is 48 to 96 and 56 to 96, so the bounds of 40 and 100 reject
  // a region that is much too large.
  EXPECT_GE(r[0].get<double>(), 40);
  EXPECT_LE(r[3].get<double>(), 100);
  // Neither page holds a word, so the documents count as identical although a visual region was
  // found: drawn differences do not enter into this flag.
  EXPECT_EQ(answer.at("identical"), true);
}

TEST_F(CompareToolsTest, MarksOneCommentPerChangeAsOneStep) {
  // Without a difference no comment is made and no undo step is recorded, so the document stays
  // unedited.
  EXPECT_EQ(call_json(session, "doc_compare_mark", {{"doc", older}, {"other", older}}).at("comments"), 0);
  EXPECT_EQ(undo_label(older), nullptr);
  EXPECT_EQ(call_json(session, "doc_compare_mark", {{"doc", newer}, {"other", older}}).at("comments"), 2);
  EXPECT_EQ(undo_label(newer), "Mark differences");
  // The comments go into the document passed as doc, one for each of the two changes, with pages
  // counted from 0.
  const std::vector<annot::CommentInfo>& comments = session.find(newer)->comments();
  ASSERT_EQ(comments.size(), 2u);
  EXPECT_EQ(comments[0].page, 0u);
  EXPECT_EQ(comments[0].subtype, "Highlight");
  EXPECT_EQ(comments[0].contents.value_or(""), "Replaced: \"quick\" with \"slow\"");
  EXPECT_EQ(comments[1].contents.value_or(""), "Inserted: \"jumps\"");
  EXPECT_EQ(comments[1].author.value_or(""), "Compare");
}

TEST_F(CompareToolsTest, ReportIsWrittenAfterTheComparison) {
  // The handler reads the path only once the report is made.
  const auto missing = review_tools::doc_compare_report(session, json{{"doc", newer}, {"other", older}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "missing argument path");
  const json answer = call_json(session, "doc_compare_report", {{"doc", newer}, {"other", older}, {"path", "report.pdf"}});
  // The relative path given to the tool is resolved against the test's own folder, where the file
  // is read back.
  const std::string bytes = test_support::read_file(folder.path() / "report.pdf");
  EXPECT_EQ(answer.at("bytes"), bytes.size());
  EXPECT_TRUE(bytes.starts_with("%PDF-"));
  // Opening the written bytes again shows that they form a readable document and not merely the
  // right header.
  const std::uint64_t report = open("report.pdf", bytes);
  EXPECT_EQ(session.find(report)->page_count(), 1u);
}

// A page whose content stream cannot be decoded is named and never passed
// over as identical, not even against itself.
TEST_F(CompareToolsTest, APageThatCannotBeReadIsNeverIdentical) {
  const std::uint64_t damaged = open("damaged.pdf", testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
      testing::stream("not filtered data", "/Filter /NoSuchDecode "),
  }));
  // The same document stands on both sides, so its page 1 is reported as unreadable for old and
  // new alike, with or without the visual comparison.
  for (const bool visual : {false, true}) {
    const json answer = call_json(session, "doc_compare", {{"doc", damaged}, {"other", damaged}, {"visual", visual}});
    EXPECT_EQ(answer.at("identical"), false) << answer.dump();
    EXPECT_EQ(answer.at("unreadable_pages").at("old"), json::array({1})) << answer.dump();
    EXPECT_EQ(answer.at("unreadable_pages").at("new"), json::array({1})) << answer.dump();
  }
}

}  // namespace
}  // namespace vexa::automation
