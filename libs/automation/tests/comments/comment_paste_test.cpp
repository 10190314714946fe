// Pasting copied comments and summarising a document's comments through the
// comment tools: counts, placement around a point, refusals that leave the
// document unchanged, the report text in each order and the new document.
#include "automation/comments/comment_paste.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "automation/comments/comment_summary.hpp"
#include "engine/review/comments_summary.hpp"
#include "comment_tools_fixture.hpp"
#include "edit_test_support.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;

// Opens the prepared document of two pages anew for each test. Page 2 holds a single comment,
// which makes it a convenient target for pasting.
class CommentPasteTest : public test_support::ToolSessionTest {
 protected:
  void SetUp() override {
    ToolSessionTest::SetUp();
    id = open("comments.pdf", test_support::commented_pdf());
  }
  // Takes the arguments by value, so a case table can be reused without picking up the document
  // id.
  json with_doc(json args) const {
    args["doc"] = id;
    return args;
  }
  // Returns the XFDF text for pairs of page and index, both counted from 1. The tests paste this
  // text instead of writing it by hand.
  std::string copy(const json& pairs) {
    return call_json(session, "comments_copy", with_doc({{"comments", pairs}})).at("xfdf").get<std::string>();
  }
  json listing(int page) { return call_json(session, "comment_list", with_doc({{"page", page}})); }
  // Shows whether a call recorded an edit: a paste adds one step, a refusal none.
  std::size_t undo_steps() { return session.find(id)->undo_stack.size(); }

  std::uint64_t id = 0;
};

// Wraps elements in the smallest XFDF text the paste tool is given here. The elements go in
// unescaped, so a case can include an entity reference as it stands.
std::string clipboard(std::string_view annots) {
  return fmt::format("<xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><annots>{}</annots></xfdf>", annots);
}

TEST_F(CommentPasteTest, PastingTwiceAddsTwoLinkedSets) {
  // The note with its two replies and its three review and checkmark
  // states; the pop-up travels inside the note's element.
  const std::string text = copy(json::array({json::array({1, 1})}));
  for (int round = 1; round <= 2; ++round) {
    const json answer = call_json(session, "comments_paste", with_doc({{"page", 2}, {"xfdf", text}}));
    // One note, two replies and three states make six; the pop-up is not counted.
    EXPECT_EQ(answer.at("comments"), 6) << round;
    EXPECT_EQ(answer.at("undo"), "Paste comments");
    EXPECT_EQ(undo_steps(), static_cast<std::size_t>(round));
  }
  const json page = listing(2);
  ASSERT_EQ(page.at("count"), 3);  // the page's own note and two pasted ones
  std::vector<std::string> ids;
  for (const json& entry : page.at("comments")) {
    // The page's own note is skipped, which leaves the two pasted ones.
    if (entry.at("id") == "nr") continue;
    ids.push_back(entry.at("id").get<std::string>());
    EXPECT_EQ(entry.at("contents"), "Hello (1) & <b>");
    // Status and checkmark come from the state replies, so they appear only if the pasted links
    // lead to the new note and not to the one on page 1.
    EXPECT_EQ(entry.at("status"), "Accepted");
    EXPECT_EQ(entry.at("marked"), true);
    ASSERT_EQ(entry.at("replies").size(), 2u);
    EXPECT_EQ(entry.at("replies")[0].at("status"), "Rejected");
  }
  ASSERT_EQ(ids.size(), 2u);
  // Each paste has to give out new ids. With repeated ones the replies of the two sets could no
  // longer be told apart, and a reference by id would be ambiguous.
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ids[0], "n1");

  // call_error answers "ok" when the tool succeeds. Two undos take back the two pastes and leave
  // the page's own note.
  ASSERT_EQ(call_error(session, "edit_undo", with_doc({})), "ok");
  ASSERT_EQ(call_error(session, "edit_undo", with_doc({})), "ok");
  EXPECT_EQ(listing(2).at("count"), 1);
}

TEST_F(CommentPasteTest, CentresTheTopLevelCommentsOnThePoint) {
  // Box (10, 10, 120, 220), centre (65, 115); the reply far away moves along
  // without widening the box.
  const std::string text = clipboard(R"(<square rect="10,10,20,20" name="s"/><text rect="100,200,120,220"/>)"
                                     R"(<text rect="500,500,520,520" name="r" inreplyto="s"/>)");
  const json answer = call_json(session, "comments_paste",
                                with_doc({{"page", 1}, {"xfdf", text}, {"at", json::array({306, 396})}}));
  EXPECT_EQ(answer.at("comments"), 3);
  std::vector<json> rects;
  const json page = listing(1);
  for (const json& entry : page.at("comments")) {
    // The document's own squares on page 1 both have the id dup, so what remains is the pasted
    // one. The pasted text comment is passed over because of its type.
    if (entry.at("type") == "Square" && entry.at("id") != "dup") {
      rects.push_back(entry.at("rect"));
      ASSERT_EQ(entry.at("replies").size(), 1u);
      rects.push_back(entry.at("replies")[0].at("rect"));
    }
  }
  // Moved by (241, 281) in user space, shown from the top of the 792-point page.
  ASSERT_EQ(rects.size(), 2u);
  // In user space the square moves to x 251 to 261 and y 291 to 301. Measured from the top that is
  // 792 - 301 = 491 to 792 - 291 = 501.
  EXPECT_EQ(rects[0], json::array({251.0, 491.0, 261.0, 501.0}));
  // The reply moves by the same amount, to y 781 to 801, so its top edge is 792 - 801 = -9. It is
  // not pulled back onto the page.
  EXPECT_EQ(rects[1], json::array({741.0, -9.0, 761.0, 11.0}));
}

TEST_F(CommentPasteTest, RefusalsLeaveTheDocumentAsItWas) {
  const std::string square = clipboard(R"(<square rect="10,10,20,20"/>)");
  // Puts 407 characters ahead of the xfdf element. The text is then refused with the same message
  // as one that has no annots element.
  const std::string late = "<!--" + std::string(400, '-') + "-->" + square;
  // A reply on its own cannot be placed around a point, since only top-level comments form the box
  // to centre. A missing xfdf is reported with the tool's name in front, unlike the messages for a
  // bad value.
  const struct {
    json args;
    std::string error;
  } cases[] = {
      {{{"page", 1}}, "comments_paste: missing argument xfdf"},
      {{{"page", 1}, {"xfdf", 5}}, "xfdf must be a string"},
      {{{"page", 3}, {"xfdf", square}}, "page 3 is out of range: the document has 2 pages"},
      {{{"page", 1}, {"xfdf", late}}, "xfdf: the text comments_copy returned (XFDF with <annots>)"},
      {{{"page", 1}, {"xfdf", "<xfdf><fields/></xfdf>"}},
       "xfdf: the text comments_copy returned (XFDF with <annots>)"},
      {{{"page", 1}, {"xfdf", square}, {"at", json::array({1})}}, "at must be an array of 2 numbers"},
      {{{"page", 1},
        {"xfdf", clipboard(R"(<text rect="1,2,3,4" inreplyto="x"/>)")},
        {"at", json::array({1, 2})}},
       "xfdf: no comment with a rect to place"},
      {{{"page", 1}, {"xfdf", clipboard("")}}, "the clipboard holds no comments"},
      {{{"page", 1},
        {"xfdf",
         "<!DOCTYPE x [<!ENTITY e SYSTEM \"/etc/passwd\">]>" + clipboard("<text rect=\"1,2,3,4\"/>")}},
       "the file can't be read: document type declarations are not accepted"},
      {{{"page", 1}, {"xfdf", clipboard("<text rect=\"1,2,3,4\" title=\"&e;\"/>")}},
       "the file can't be read: only the predefined entities and character references may be used"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call_error(session, "comments_paste", with_doc(c.args)), c.error) << c.args.dump();
    // No undo step may be recorded, not even when the refusal comes after the text has been read.
    EXPECT_EQ(undo_steps(), 0u) << c.args.dump();
  }
  // The reply alone pastes when it need not be placed.
  EXPECT_EQ(call_json(session, "comments_paste",
                      with_doc({{"page", 1}, {"xfdf", clipboard(R"(<text rect="1,2,3,4" inreplyto="x"/>)")}}))
                .at("comments"),
            1);
}

// ---- Summary ----

annot::CommentInfo comment(std::uint64_t page, std::uint64_t index, std::string subtype,
                           std::optional<std::string> author, std::optional<std::string> date,
                           std::optional<std::string> contents = std::nullopt) {
  // Page and index count from 0 here, while the report prints them from 1.
  annot::CommentInfo info;
  info.page = page;
  info.index = index;
  info.subtype = std::move(subtype);
  info.author = std::move(author);
  info.modified = std::move(date);
  info.contents = std::move(contents);
  return info;
}

// Builds a reply to the annotation at parent_index on the same page. Author and date are fixed, so
// that only the text and the nesting differ between replies.
annot::CommentInfo reply(std::uint64_t page, std::uint64_t index, std::uint64_t parent_index,
                         std::optional<std::string> contents) {
  annot::CommentInfo info = comment(page, index, "Text", "R", "d", std::move(contents));
  info.reply_to = annot::CommentPlace{page, parent_index};
  return info;
}

TEST(CommentSummary, WritesEachOrder) {
  // Two comments on the first page, one on the third and a reply to a reply. One text breaks its
  // lines with a line feed and another with a carriage return and line feed; both must come out as
  // plain lines.
  std::vector<annot::CommentInfo> list = {
      comment(0, 0, "Square", "Zed", "2024-01-02 10:00", "first\nline"),
      comment(0, 1, "Text", std::nullopt, std::nullopt),
      comment(2, 0, "Highlight", "Amy", "2023-05-01 09:00"),
      reply(0, 2, 0, "yes\r\nno"),
      reply(0, 3, 2, "deeper"),
  };
  annot::CommentInfo state = reply(0, 4, 0, "Accepted");
  // The state is what sets this apart from an ordinary reply. Its text must not turn up in any of
  // the reports below.
  state.state = "Accepted";
  list.push_back(state);

  // Replies are nested by depth, four spaces per level, and each line of their text gets the same
  // indent. This differs from comment_list, which hangs them flat under the top-level comment.
  const std::string replies =
      "    Author: R  Subject: Reply  Date: d\n    yes\n    no\n"
      "        Author: R  Subject: Reply  Date: d\n        deeper\n";
  // Numbers restart on each page and stay with the comment in the other orders, where the page
  // moves into the line itself. Page 2 has no comments and gets no heading. A missing author or
  // date sorts first, as if empty, and the types follow their labels: Highlight, Rectangle, Sticky
  // Note.
  const struct {
    engine::review::SummaryOrder order;
    std::string text;
  } cases[] = {
      {engine::review::SummaryOrder::Page,
       "Summary of Comments on a.pdf\n\nPage: 1\nNumber: 1  Author: Zed  Subject: Rectangle  Date: "
       "2024-01-02 "
       "10:00\nfirst\nline\n" +
           replies +
           "\nNumber: 2  Author:   Subject: Sticky Note  Date: \n\n"
           "Page: 3\nNumber: 1  Author: Amy  Subject: Highlight  Date: 2023-05-01 09:00\n\n"},
      {engine::review::SummaryOrder::Author,
       "Summary of Comments on a.pdf\n\nNumber: 2  Author:   Subject: Sticky Note  Page: 1  Date: \n\n"
       "Number: 1  Author: Amy  Subject: Highlight  Page: 3  Date: 2023-05-01 09:00\n\n"
       "Number: 1  Author: Zed  Subject: Rectangle  Page: 1  Date: 2024-01-02 10:00\nfirst\nline\n" +
           replies + "\n"},
      {engine::review::SummaryOrder::Date,
       "Summary of Comments on a.pdf\n\nNumber: 2  Author:   Subject: Sticky Note  Page: 1  Date: \n\n"
       "Number: 1  Author: Amy  Subject: Highlight  Page: 3  Date: 2023-05-01 09:00\n\n"
       "Number: 1  Author: Zed  Subject: Rectangle  Page: 1  Date: 2024-01-02 10:00\nfirst\nline\n" +
           replies + "\n"},
      {engine::review::SummaryOrder::Type,
       "Summary of Comments on a.pdf\n\nNumber: 1  Author: Amy  Subject: Highlight  Page: 3  Date: "
       "2023-05-01 "
       "09:00\n\n"
       "Number: 1  Author: Zed  Subject: Rectangle  Page: 1  Date: 2024-01-02 10:00\nfirst\nline\n" +
           replies + "\nNumber: 2  Author:   Subject: Sticky Note  Page: 1  Date: \n\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(engine::review::summary_text("a.pdf", list, c.order), c.text) << static_cast<int>(c.order);
  // A list that holds nothing but a state reply counts as having no comments.
  EXPECT_EQ(
      engine::review::summary_text("a.pdf", std::vector<annot::CommentInfo>{state}, engine::review::SummaryOrder::Page),
      "Summary of Comments on a.pdf\n\nThis document has no comments.\n");
}

TEST(CommentSummary, WritesRepliesSixtyFiveLevelsDeep) {
  std::vector<annot::CommentInfo> list = {comment(0, 0, "Text", "A", "d")};
  // Each reply answers the one before it, which gives a single chain 70 levels deep.
  for (std::uint64_t i = 1; i <= 70; ++i) list.push_back(reply(0, i, i - 1, "r"));
  const std::string text = engine::review::summary_text("x", list, engine::review::SummaryOrder::Page);
  // Level 65 is indented by 65 * 4 = 260 spaces and must be there; 264 spaces would be level 66.
  // Both checks are needed, because a deeper line would also contain the 260 spaces.
  EXPECT_NE(text.find(std::string(260, ' ') + "r\n"), std::string::npos);
  EXPECT_EQ(text.find(std::string(264, ' ') + "r\n"), std::string::npos);
}

TEST(CommentSummary, LabelsByIntentThenSubtype) {
  // An intent counts only together with its subtype: FreehandHighlight renames an Ink comment but
  // not a Line. An unknown subtype is its own label, and the match is case-sensitive, so text
  // stays as it is.
  const struct {
    std::string subtype;
    std::optional<std::string> intent;
    std::string label;
  } cases[] = {
      {"FreeText", "FreeTextCallout", "Callout"},         {"Polygon", "PolygonCloud", "Cloud"},
      {"Ink", "FreehandHighlight", "Freehand Highlight"}, {"Line", "FreehandHighlight", "Line"},
      {"FreeText", "FreeTextTypeWriter", "Typewriter"},   {"StrikeOut", std::nullopt, "Strikethrough"},
      {"Caret", std::nullopt, "Inserted Text"},           {"Ink", std::nullopt, "Pencil"},
      {"Watermark", std::nullopt, "Watermark"},           {"text", std::nullopt, "text"},
  };
  for (const auto& c : cases) {
    annot::CommentInfo info = comment(0, 0, c.subtype, std::nullopt, std::nullopt);
    info.intent = c.intent;
    EXPECT_EQ(engine::review::comment_label(info), c.label) << c.subtype;
  }
}

TEST(CommentSummary, NamesTheSummaryAfterTheFileStem) {
  // Only the last extension is dropped, and a leading dot does not start one. The byte FF is not
  // valid UTF-8 and is replaced by U+FFFD, since JSON text must be valid UTF-8. A document without
  // a path has an empty stem.
  const struct {
    std::optional<std::filesystem::path> path;
    std::string stem;
  } cases[] = {
      {"/docs/report.final.pdf", "report.final"},
      {"/docs/.hidden", ".hidden"},
      {"/docs/plain", "plain"},
      {std::filesystem::path("/docs/bad\xFF.pdf"), "bad\xEF\xBF\xBD"},
      {std::nullopt, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(comments::file_stem(c.path), c.stem);
  // The words are matched without regard to case; an unknown one gives no order rather than a
  // default.
  for (const auto& [word, order] : std::vector<std::pair<std::string, engine::review::SummaryOrder>>{
           {"AUTHOR", engine::review::SummaryOrder::Author}, {"Date", engine::review::SummaryOrder::Date}}) {
    EXPECT_EQ(engine::review::parse_summary_order(word), order);
  }
  EXPECT_EQ(engine::review::parse_summary_order("name"), std::nullopt);
}

TEST_F(CommentPasteTest, SummarizeOpensTheReportAsANewDocument) {
  const json answer = call_json(session, "comments_summarize", with_doc({{"sort", "Author"}}));
  EXPECT_GT(answer.at("bytes").get<std::uint64_t>(), 0u);
  const json& state = answer.at("document");
  EXPECT_EQ(state.at("name"), "Summary of comments on comments.pdf");
  // The report is an open document that has not been saved anywhere, so it is dirty and has no
  // path.
  EXPECT_EQ(state.at("dirty"), true);
  EXPECT_EQ(state.at("path"), nullptr);
  EXPECT_FALSE(answer.contains("path"));
  EXPECT_EQ(state.at("pages"), 1);
  // The source is left as it was.
  EXPECT_EQ(undo_steps(), 0u);

  // A wrong type and an unknown word are refused with different messages.
  const struct {
    json sort;
    std::string error;
  } refusals[] = {{"name", "unknown sort name"}, {5, "sort must be a string"}};
  for (const auto& c : refusals)
    EXPECT_EQ(call_error(session, "comments_summarize", with_doc({{"sort", c.sort}})), c.error);
  // A null sort counts as not passed, and the tool also succeeds when told not to open the report.
  EXPECT_EQ(call_error(session, "comments_summarize", with_doc({{"sort", nullptr}, {"open", false}})), "ok");
}

}  // namespace
}  // namespace vexa::automation
