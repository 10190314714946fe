/*
 * These tests call the accessibility tools by name through the session, the way a client would,
 * and read their JSON answers or error texts. The fixture opens one tagged sample as document 1,
 * and tests that need another document open it second and address it as 2. Listings double as
 * state checks: a test keeps the full tag listing, runs its calls, then compares a fresh listing
 * and the undo depth with what it kept. Table-driven cases share one session, so a case that
 * succeeds in changing the document has to be undone before the next one runs.
 */
#include "automation/accessibility/tag_tools.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "edit_test_support.hpp"
#include "testing/structure_tags.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::call_error;
using test_support::call_json;
using testing::TaggedObjects;

// The helpers below are fixed to document id 1, so they describe the tagged sample even in a test
// that has opened a second document.
class TagToolsTest : public test_support::ToolSessionTest {
 protected:
  // This override hides the base set-up, so it has to call it explicitly, and does so before
  // opening the file. The sample must be the first document opened, because the cases write its id
  // as the literal 1.
  void SetUp() override {
    ToolSessionTest::SetUp();
    open("tagged.pdf", testing::tagged_document());
  }
  // No offset, limit or filter is given, so the answer is the first default page. The sample's 8
  // tags fit in it, which is what lets the whole JSON value stand for the state of the tag tree in
  // before-and-after comparisons.
  json tags() { return call_json(session, "accessibility_tags", {{"doc", 1}}); }
  // The result of find is dereferenced at once, so document 1 must still be open when this is
  // called.
  std::size_t undo_steps() { return session.find(1)->undo_stack.size(); }
  // The object numbers of the listed tags, in listing order.
  static std::vector<int> numbers(const json& listing) {
    // The checked at() is used for both members, so a listing that lacks "tags" or "object" throws
    // and fails the test instead of yielding a shorter list.
    std::vector<int> out;
    for (const json& tag : listing.at("tags")) out.push_back(tag.at("object").get<int>());
    return out;
  }
};

// Every refusal names the argument and comes before the document is looked
// up or changed.
TEST_F(TagToolsTest, RefusedArgumentsChangeNothing) {
  // The tool name is a view, which is fine for the string literals in the table but would dangle
  // if a case were built from a temporary string.
  struct Case {
    std::string_view tool;
    json arguments;
    std::string message;
  };
  // A complete, valid way to name a tag. Cases start from it and spoil one thing, so the expected
  // message can only come from the member they changed.
  const json tag = {{"object", TaggedObjects::kParagraph}, {"generation", 0}};
  // Works on a copy of the base and overwrites members of the same name: with({{"object", 0}})
  // gives object 0 and generation 0, while with({{"property", "alt"}}) keeps both base members and
  // adds a third.
  const auto with = [&](json extra) {
    json arguments = tag;
    for (auto& [key, value] : extra.items()) arguments[key] = value;
    return arguments;
  };
  // A well-formed move of the paragraph to just after the heading. It must stay valid in every
  // member, or a case built on it could fail for a reason other than its own.
  const json move =
      with({{"anchor", TaggedObjects::kHeading}, {"anchor_generation", 0}, {"placement", "after"}});
  // The same overlay as above, but on the full move request, so replacing "placement" alone still
  // leaves the object, the anchor and both generations in order.
  const auto moved = [&](json extra) {
    json arguments = move;
    for (auto& [key, value] : extra.items()) arguments[key] = value;
    return arguments;
  };
  // The numbers sit just past the accepted edges. Limit is tried at 0 and 1001 around the range 1
  // to 1000. 4294967296 is 2 to the power 32, which would turn into 0 if it were cut to 32 bits
  // before the check, and 65536 is one more than a 16-bit generation can hold. Cases with two
  // faults fix the order of checks: doc 9 with limit 0 must complain about the limit, and doc 9
  // with generation 65536 about the generation.
  const std::vector<Case> cases = {
      {"accessibility_tags", {{"offset", -1}}, "offset must be 0 or more"},
      {"accessibility_tags", {{"offset", "2"}}, "offset must be an integer"},
      {"accessibility_tags", {{"limit", 0}}, "limit must be from 1 to 1000"},
      {"accessibility_tags", {{"limit", 1001}}, "limit must be from 1 to 1000"},
      {"accessibility_tags", {{"limit", 2.5}}, "limit must be an integer"},
      {"accessibility_tags", {{"types", "H1"}}, "types must be an array of strings"},
      {"accessibility_tags", {{"types", {"H1", 2}}}, "types must be an array of strings"},
      {"accessibility_tags", {{"pages", {1, 0}}}, "pages must be 1-based page numbers"},
      {"accessibility_tags", {{"pages", "1"}}, "pages must be an array of integers"},
      {"accessibility_tags", {{"max_depth", -1}}, "max_depth must be 0 or more"},
      {"accessibility_tags", {{"max_depth", "0"}}, "max_depth must be an integer"},
      // The listing's arguments are read before the document.
      {"accessibility_tags", {{"doc", 9}, {"limit", 0}}, "limit must be from 1 to 1000"},
      {"accessibility_tags", {{"doc", -1}}, "doc must be positive"},
      {"accessibility_tags", {{"doc", 9}}, "no open document with id 9 (see doc_list)"},
      {"accessibility_figures", {{"doc", 0}}, "no open document with id 0 (see doc_list)"},
      {"accessibility_tag_content",
       {{"object", -1}, {"generation", 0}},
       "object must be a positive tag object number"},
      {"accessibility_tag_content",
       {{"object", 4294967296}, {"generation", 0}},
       "object must be a positive tag object number"},
      {"accessibility_tag_content",
       {{"object", 8}, {"generation", -1}},
       "generation must be a PDF object generation"},
      {"accessibility_tag_content",
       {{"doc", 9}, {"object", 8}, {"generation", 65536}},
       "generation must be a PDF object generation"},
      {"accessibility_set_alt",
       {{"figure", -1}},
       "figure must be a figure number from accessibility_figures"},
      {"accessibility_set_alt",
       {{"figure", 4294967296}},
       "figure must be a figure number from accessibility_figures"},
      {"accessibility_set_alt", {{"figure", 10}, {"decorative", "yes"}}, "decorative must be true or false"},
      {"accessibility_set_alt", {{"figure", 10}, {"alt", 5}}, "alt must be a string"},
      {"accessibility_set_alt", {{"figure", 10}, {"decorative", false}, {"alt", 5}}, "alt must be a string"},
      {"accessibility_move_tag", moved({{"object", 0}}), "object must be a positive tag object number"},
      {"accessibility_move_tag", moved({{"object", 4294967296}}),
       "object must be a positive tag object number"},
      {"accessibility_move_tag", moved({{"generation", -1}}),
       "generation must be a PDF object generation from accessibility_tags"},
      {"accessibility_move_tag", moved({{"anchor", 0}}), "anchor must be a positive tag object number"},
      {"accessibility_move_tag", moved({{"anchor_generation", 65536}}),
       "anchor_generation must be a PDF object generation from accessibility_tags"},
      {"accessibility_move_tag", moved({{"placement", "Before"}}),
       "placement must be before or after, not \"Before\""},
      {"accessibility_move_tag", moved({{"placement", 1}}), "placement must be a string"},
      {"accessibility_move_tag", moved({{"doc", 9}}), "no open document with id 9 (see doc_list)"},
      {"accessibility_set_tag_property", with({{"object", 0}, {"property", "title"}}),
       "object must be a positive tag object number"},
      {"accessibility_set_tag_property", with({{"generation", 65536}, {"property", "title"}}),
       "generation must be a PDF object generation from accessibility_tags"},
      {"accessibility_set_tag_property", with({{"property", "alt"}}), "unknown tag property \"alt\""},
      {"accessibility_set_tag_property", with({{"property", "Title"}}), "unknown tag property \"Title\""},
      {"accessibility_set_tag_property", with({{"property", "title"}, {"value", 5}}),
       "value must be a string"},
      {"accessibility_mark_tag_artifact", with({{"object", 0}}),
       "object must be a positive tag object number"},
      {"accessibility_mark_tag_artifact", with({{"generation", 70000}}),
       "generation must be a PDF object generation from accessibility_tags"},
  };
  // Taken once before the loop and compared once after it, so a change made by any of the refused
  // calls and left in place shows up at the end.
  const json before = tags();
  for (const Case& c : cases) {
    json arguments = c.arguments;
    // Only fills in a missing id, so the cases that name document 9, 0 or -1 on purpose keep
    // theirs.
    if (!arguments.contains("doc")) arguments["doc"] = 1;
    // The whole message is compared, not just the fact of failure, so rewording an error in the
    // tools means editing this table too. The streamed text tells which case failed, as the loop
    // goes on after a mismatch.
    EXPECT_EQ(call_error(session, c.tool, arguments), c.message) << c.tool << " " << c.arguments.dump();
  }
  EXPECT_EQ(undo_steps(), 0u);
  EXPECT_EQ(tags(), before);
}

// The expected object numbers 7 to 14 rise in listing order only because the sample is laid out
// that way; the move cases further down show that the order follows the tree, not the numbers.
TEST_F(TagToolsTest, TagsListWithTheirPropertiesInDocumentOrder) {
  const json listing = tags();
  EXPECT_EQ(listing["count"], 8);
  // A null "next" means that no further page exists; otherwise it holds the offset to ask for.
  EXPECT_EQ(listing["next"], nullptr);
  EXPECT_EQ(numbers(listing), (std::vector<int>{7, 8, 9, 10, 11, 12, 13, 14}));
  const json& document = listing["tags"][0];
  EXPECT_EQ(document["type"], "Document");
  EXPECT_EQ(document["depth"], 0);
  EXPECT_EQ(document["parent"], nullptr);
  const json& heading = listing["tags"][1];
  // The role map decides the type.
  EXPECT_EQ(heading["type"], "H1");
  // Depth counts from 0 at the root, so a direct child of the Document tag has depth 1, whereas
  // the page number counts from 1.
  EXPECT_EQ(heading["depth"], 1);
  EXPECT_EQ(heading["page"], 1);
  // A parent is given as object and generation together, the same pair the editing tools take.
  // JSON objects compare by key, so the order in which the two are written here does not matter.
  EXPECT_EQ(heading["parent"], (json{{"generation", 0}, {"object", 7}}));
  EXPECT_EQ(listing["tags"][2]["title"], "Intro");
  // The figure's generation has a constant of its own, and the move case that uses the figure as
  // anchor has to pass this same value.
  EXPECT_EQ(listing["tags"][3]["generation"], TaggedObjects::kFigureGeneration);
  EXPECT_EQ(listing["tags"][3]["alternate_text"], "A red square");
  for (const json& tag : listing["tags"]) {
    // Every tag carries the same 12 members, with null for a property that is not set, so a client
    // can read them without testing for presence. Adding a member to the answer means changing
    // this count.
    EXPECT_EQ(tag.size(), 12u) << tag.dump();
    EXPECT_TRUE(tag.contains("actual_text") && tag.contains("language") && tag.contains("summary") &&
                tag.contains("scope"))
        << tag.dump();
  }
}

// Each case lists the object numbers expected to remain, which checks both the selection and that
// the remaining tags keep their order.
TEST_F(TagToolsTest, FiltersKeepOnlyTheTagsAsked) {
  struct Case {
    json arguments;
    std::vector<int> objects;
  };
  // Filters narrow each other: type P together with page 1 leaves 9 and 11. An empty "types" array
  // is not the same as leaving it out, since it keeps nothing while a missing one keeps
  // everything. Offset counts from 0 in the listing: of 7 to 14, offset 5 with limit 2 gives 12
  // and 13, and offset 99 gives an empty page instead of an error.
  const std::vector<Case> cases = {
      {{{"max_depth", 0}}, {7}},
      {{{"types", {"H1", "TH"}}}, {8, 14}},
      // Types are compared exactly.
      {{{"types", {"h1"}}}, {}},
      {{{"types", json::array()}}, {}},
      // A page past the document is no error, and keeps nothing.
      {{{"pages", {5}}}, {}},
      {{{"types", {"P"}}, {"pages", {1}}}, {9, 11}},
      {{{"offset", 5}, {"limit", 2}}, {12, 13}},
      {{{"offset", 99}}, {}},
  };
  for (const Case& c : cases) {
    // The table is const, so the document id is added to a copy, and the failure text still prints
    // the case as it was written.
    json arguments = c.arguments;
    arguments["doc"] = 1;
    EXPECT_EQ(numbers(call_json(session, "accessibility_tags", arguments)), c.objects) << c.arguments.dump();
  }
}

TEST_F(TagToolsTest, FiguresAndTagContent) {
  const json figures = call_json(session, "accessibility_figures", {{"doc", 1}});
  // This has to be an ASSERT, because the next line indexes the array, and reading element 0 of an
  // empty const JSON array is undefined.
  ASSERT_EQ(figures["count"], 1);
  // The "rect" checked below is left, top, right, bottom. The page is 792 points high, so the
  // upper edge at y 660 becomes 792 - 660 = 132 and the lower edge at y 560 becomes 792 - 560 =
  // 232, while the x values stay 72 and 172.
  const json& figure = figures["figures"][0];
  EXPECT_EQ(figure["figure"], TaggedObjects::kFigure);
  EXPECT_EQ(figure["page"], 1);
  EXPECT_EQ(figure["alt"], "A red square");
  // The red square at 72..172 x 560..660, measured from the top left.
  EXPECT_EQ(figure["rect"], json({72, 132, 172, 232}));

  // Asks for the marked content under one tag, which is named by object and generation; the answer
  // gives the content id, the page and the text of each piece.
  const json content = call_json(session, "accessibility_tag_content",
                                 {{"doc", 1}, {"object", TaggedObjects::kParagraph}, {"generation", 0}});
  EXPECT_EQ(content["count"], 1);
  EXPECT_EQ(content["content"],
            json::array({json{{"mcid", 1}, {"page", 1}, {"text", "The first paragraph."}}}));
  // Object 0 passes the argument checks; the tag service refuses it.
  EXPECT_NE(call_error(session, "accessibility_tag_content", {{"doc", 1}, {"object", 0}, {"generation", 0}}),
            "ok");
}

// The figure's rectangle must follow the page's rotation, so that a client can place it on the
// page as it is seen.
TEST_F(TagToolsTest, AFigureOnARotatedPageIsShownAsDisplayed) {
  // The argument is a piece of page dictionary text, and its trailing space keeps it apart from
  // whatever follows. This is the second document opened, hence id 2 below.
  open("turned.pdf", testing::tagged_document("/Rotate 90 "));
  // The figure is held by value, since the answer it is taken from is a temporary that ends with
  // this statement. After the turn, a point (x, y) appears y points from the left and x points
  // from the top, so x 72..172 and y 560..660 become left 560, top 72, right 660, bottom 172.
  const json figure = call_json(session, "accessibility_figures", {{"doc", 2}})["figures"][0];
  // Turned a quarter clockwise the page is 792 wide; the square's bottom
  // edge (y 560) lies 560 points from the displayed left.
  EXPECT_EQ(figure["rect"], json({560, 72, 660, 172}));
}

// With 450 tags and a default page of 200, the listing splits into offsets 0 to 199, 200 to 399
// and 400 to 449.
TEST_F(TagToolsTest, PagesOfTheListingFollowOneAnother) {
  open("many.pdf", testing::many_paragraph_tags(450));
  const json first = call_json(session, "accessibility_tags", {{"doc", 2}});
  // The count is the total of 450, not the size of the returned page.
  EXPECT_EQ(first["count"], 450);
  EXPECT_EQ(first["tags"].size(), 200u);
  EXPECT_EQ(first["next"], 200);
  // The "next" value is passed back unchanged as the offset, which is the intended way to walk
  // through a long listing.
  const json second = call_json(session, "accessibility_tags", {{"doc", 2}, {"offset", first["next"]}});
  EXPECT_EQ(second["tags"].size(), 200u);
  EXPECT_EQ(second["next"], 400);
  // The sample numbers its paragraph tags consecutively, so the first tag of page two must be one
  // above the last of page one; a repeated or skipped tag at the seam would break this.
  EXPECT_EQ(second["tags"][0]["object"], first["tags"][199]["object"].get<int>() + 1);
  const json last = call_json(session, "accessibility_tags", {{"doc", 2}, {"offset", 400}});
  EXPECT_EQ(last["tags"].size(), 50u);
  EXPECT_EQ(last["next"], nullptr);
  // 1000 is the largest limit accepted, and it covers all 450 tags in one page, so "next" is null
  // here as well.
  const json whole = call_json(session, "accessibility_tags", {{"doc", 2}, {"limit", 1000}});
  EXPECT_EQ(whole["tags"].size(), 450u);
  EXPECT_EQ(whole["next"], nullptr);
}

// Each edit is one step with its own label, answers the listing it changed,
// and undoing it brings the tags back as they were.
TEST_F(TagToolsTest, EachEditChangesTheTagsByOneUndoableStep) {
  // Two values of "member" are special: an empty one means that the figure must be gone from the
  // figures, and "order" means that "value" holds the full list of object numbers. In those cases
  // "object" plays no part in the checks.
  struct Case {
    std::string_view tool;
    json arguments;
    std::string label;
    // What the answer shows: the member of a tag (or figure) with the given
    // object (or figure) number, or the listed order.
    int object;
    std::string member;
    json value;
  };
  constexpr int kFigure = TaggedObjects::kFigure;
  constexpr int kParagraph = TaggedObjects::kParagraph;
  const json paragraph = {{"object", kParagraph}, {"generation", 0}};
  // A null value leaves the "value" member out of the request altogether, so property("title",
  // nullptr) tests that a missing value clears the title, and the answer must then show null.
  const auto property = [&](std::string_view name, json value) {
    json arguments = paragraph;
    arguments["property"] = name;
    if (!value.is_null()) arguments["value"] = value;
    return arguments;
  };
  // Every expectation starts from the untouched order 7 to 14. Moving the footer (11) before the
  // heading (8) gives 7, 11, 8 and so on; moving the heading after the figure (10) gives 7, 9, 10,
  // 8, 11. Marking the footer as an artifact drops 11 from the listing. Setting alternate text
  // without "alt" clears it to null.
  const std::vector<Case> cases = {
      {"accessibility_set_alt",
       {{"figure", kFigure}, {"alt", "Sales by month"}},
       "Set alternate text",
       kFigure,
       "alt",
       "Sales by month"},
      {"accessibility_set_alt", {{"figure", kFigure}}, "Set alternate text", kFigure, "alt", nullptr},
      // A decorative figure leaves the figures; `alt` is then not read.
      {"accessibility_set_alt",
       {{"figure", kFigure}, {"decorative", true}, {"alt", 5}},
       "Mark figure as decorative",
       kFigure,
       "",
       nullptr},
      {"accessibility_move_tag",
       {{"object", TaggedObjects::kFooter},
        {"generation", 0},
        {"anchor", TaggedObjects::kHeading},
        {"anchor_generation", 0},
        {"placement", "before"}},
       "Move object",
       0,
       "order",
       json({7, 11, 8, 9, 10, 12, 13, 14})},
      {"accessibility_move_tag",
       {{"object", TaggedObjects::kHeading},
        {"generation", 0},
        {"anchor", kFigure},
        {"anchor_generation", TaggedObjects::kFigureGeneration},
        {"placement", "after"}},
       "Move object",
       0,
       "order",
       json({7, 9, 10, 8, 11, 12, 13, 14})},
      {"accessibility_set_tag_property", property("type", "H2"), "Change tag properties", kParagraph, "type",
       "H2"},
      {"accessibility_set_tag_property", property("title", "Opening"), "Change tag properties", kParagraph,
       "title", "Opening"},
      {"accessibility_set_tag_property", property("title", nullptr), "Change tag properties", kParagraph,
       "title", nullptr},
      {"accessibility_set_tag_property", property("actual_text", "first paragraph"), "Change tag properties",
       kParagraph, "actual_text", "first paragraph"},
      {"accessibility_set_tag_property", property("alternate_text", "About"), "Change tag properties",
       kParagraph, "alternate_text", "About"},
      {"accessibility_set_tag_property", property("language", "fr-FR"), "Change tag properties", kParagraph,
       "language", "fr-FR"},
      {"accessibility_set_tag_property",
       {{"object", TaggedObjects::kTable}, {"generation", 0}, {"property", "summary"}, {"value", "Names"}},
       "Change tag properties",
       TaggedObjects::kTable,
       "summary",
       "Names"},
      {"accessibility_set_tag_property",
       {{"object", TaggedObjects::kHeader}, {"generation", 0}, {"property", "scope"}, {"value", "Column"}},
       "Change tag properties",
       TaggedObjects::kHeader,
       "scope",
       "Column"},
      {"accessibility_mark_tag_artifact",
       {{"object", TaggedObjects::kFooter}, {"generation", 0}},
       "Mark content as artifact",
       0,
       "order",
       json({7, 8, 9, 10, 12, 13, 14})},
  };
  const json before = tags();
  // Figures are kept separately from the tags, because their answer has data that the tag listing
  // does not show, such as the rectangle.
  const json figures_before = call_json(session, "accessibility_figures", {{"doc", 1}});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.arguments.dump());
    json arguments = c.arguments;
    arguments["doc"] = 1;
    const json answer = call_json(session, c.tool, arguments);
    ASSERT_TRUE(answer.is_object());
    // Exactly one step is expected on every pass, which also relies on the undo at the end of the
    // previous pass having taken its step off the stack.
    EXPECT_EQ(undo_steps(), 1u);
    EXPECT_EQ(undo_label(1), c.label);
    // The alternate text tool answers with the figure listing and the other tools with the tag
    // listing. Each answer must equal a fresh call of that listing, so a client need not ask again
    // after an edit.
    if (c.tool == "accessibility_set_alt") {
      EXPECT_EQ(answer, call_json(session, "accessibility_figures", {{"doc", 1}}));
      if (c.member.empty()) {
        EXPECT_EQ(answer["count"], 0);
      } else {
        // Index 0 is enough because the sample has a single figure.
        EXPECT_EQ(answer["figures"][0][c.member], c.value);
      }
    } else {
      EXPECT_EQ(answer, tags());
      if (c.member == "order") {
        EXPECT_EQ(json(numbers(answer)), c.value);
      } else {
        // Without this flag the check would pass silently if the edited tag had vanished from the
        // listing, as the loop body would never reach the comparison.
        bool found = false;
        for (const json& tag : answer["tags"]) {
          if (tag["object"] != c.object) continue;
          found = true;
          EXPECT_EQ(tag[c.member], c.value);
        }
        EXPECT_TRUE(found);
      }
    }
    // Puts the document back for the next case, whose expected order and undo depth assume the
    // original state.
    call_json(session, "edit_undo", {{"doc", 1}});
    EXPECT_EQ(tags(), before);
    EXPECT_EQ(call_json(session, "accessibility_figures", {{"doc", 1}}), figures_before);
  }
}

// The tag services' refusals are the call's failure, and nothing changes.
TEST_F(TagToolsTest, RefusedEditsChangeNothing) {
  // These requests are well formed and get past the argument checks, but do not fit the document:
  // a paragraph used as a figure, figure number 0, a scope of "Diagonal", or the root tag as an
  // artifact. Moving the heading before the paragraph is refused although both exist; the heading
  // already stands directly before it, so nothing would change.
  const std::vector<std::pair<std::string_view, json>> cases = {
      {"accessibility_set_alt", {{"figure", TaggedObjects::kParagraph}, {"alt", "x"}}},
      {"accessibility_set_alt", {{"figure", 0}, {"alt", "x"}}},
      {"accessibility_move_tag",
       {{"object", TaggedObjects::kHeading},
        {"generation", 0},
        {"anchor", TaggedObjects::kHeader},
        {"anchor_generation", 0},
        {"placement", "before"}}},
      {"accessibility_move_tag",
       {{"object", TaggedObjects::kHeading},
        {"generation", 0},
        {"anchor", TaggedObjects::kParagraph},
        {"anchor_generation", 0},
        {"placement", "before"}}},
      {"accessibility_set_tag_property",
       {{"object", TaggedObjects::kHeader}, {"generation", 0}, {"property", "scope"}, {"value", "Diagonal"}}},
      {"accessibility_mark_tag_artifact", {{"object", TaggedObjects::kDocument}, {"generation", 0}}},
      {"accessibility_autotag_apply", json::object()},
  };
  const json before = tags();
  for (const auto& [tool, c] : cases) {
    json arguments = c;
    arguments["doc"] = 1;
    // Goes to the dispatcher directly because the kind of the error matters here, not its text:
    // Failed separates a refusal by the document from the InvalidArgument of a badly formed
    // request.
    const auto outcome = dispatch::call_tool(session, tool, arguments);
    // The error may only be read from a failed outcome, so the test stops here if the call
    // succeeded.
    ASSERT_FALSE(outcome) << tool << " " << c.dump();
    EXPECT_EQ(outcome.error().kind(), ToolError::Kind::Failed) << outcome.error().fmt();
  }
  EXPECT_EQ(undo_steps(), 0u);
  EXPECT_EQ(tags(), before);
}

// Having no tags is a normal state for the listings, which answer zero, null and empty arrays
// instead of an error. Only an edit that needs an existing figure is refused.
TEST_F(TagToolsTest, AnUntaggedDocumentListsNothing) {
  open("plain.pdf", test_support::pages_pdf(2));
  EXPECT_EQ(call_json(session, "accessibility_tags", {{"doc", 2}}),
            (json{{"count", 0}, {"next", nullptr}, {"tags", json::array()}}));
  EXPECT_EQ(call_json(session, "accessibility_figures", {{"doc", 2}}),
            (json{{"count", 0}, {"figures", json::array()}}));
  EXPECT_NE(call_error(session, "accessibility_set_alt", {{"doc", 2}, {"figure", 3}, {"alt", "x"}}), "ok");
}

}  // namespace
}  // namespace vexa::automation
