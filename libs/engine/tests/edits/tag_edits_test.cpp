/*
 * Runs tag edits through the session's apply_edit and checks them from outside: by the tag and
 * figure listings, the undo stack and the written bytes. Accepted edits must show in a listing,
 * leave one labelled step and undo to the same bytes. Refused edits must report the service's
 * error and leave both the stack and the bytes alone. The table-driven tests open a new session
 * for each case, so no case sees the changes of another. The last test needs no session, since it
 * builds findings by hand and checks the warnings worded from them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "a11y/tags.hpp"
#include "engine/edit_op.hpp"
#include "engine/edit_warnings.hpp"
#include "engine/session.hpp"
#include "session_fixture.hpp"
#include "testing/pdf_builder.hpp"
#include "testing/structure_tags.hpp"

namespace vexa::engine {
namespace {

using testing::TaggedObjects;

// Both listings are read afresh from the session's current object model at each call, so a call
// after an edit or an undo shows its result. Keep a returned vector if you need the earlier state
// for comparison.
struct TaggedSession : test::SessionFixture {
  TaggedSession() : SessionFixture(testing::tagged_document()) {}
  std::vector<a11y::TagInfo> tags() { return a11y::list_tags(*doc().object_model); }
  std::vector<a11y::FigureInfo> figures() { return a11y::list_figures(*doc().object_model); }
};

// The result points into the given vector, so it lives only as long as that vector. The lambdas
// below pass the temporary from tags() and must therefore use the pointer within the same
// expression. Only the number is compared, not the generation, and null means that no listed tag
// has it.
const a11y::TagInfo* find_tag(const std::vector<a11y::TagInfo>& tags, std::uint32_t number) {
  for (const a11y::TagInfo& tag : tags) {
    if (tag.id.number == number) return &tag;
  }
  return nullptr;
}

// The casts narrow to the 32-bit number and 16-bit generation of an object id. A generation above
// 65535 can't be expressed this way: 70000 would wrap to 4464.
cos::ObjectId id(int number, int generation = 0) {
  return {static_cast<std::uint32_t>(number), static_cast<std::uint16_t>(generation)};
}

// Passing nullopt as the value clears the property, as the Title case below checks. The op's
// argument keeps its default here, and a test that wants another generation sets it afterwards.
EditOp::SetTagProperty property(int number, a11y::TagProperty which, std::optional<std::string> value) {
  EditOp::SetTagProperty op;
  op.element = static_cast<std::uint32_t>(number);
  op.property = which;
  op.value = std::move(value);
  return op;
}

// Each arm makes its change as one labelled step, and undoing the step
// gives back the document as it was.
TEST(TagEdits, EachArmIsOneLabelledStepThatUndoes) {
  // The check is a plain function pointer, so the lambdas given for it can't capture anything.
  // They get what they need from the session passed in.
  struct Case {
    EditOp op;
    std::string label;
    // Whether the change shows in the listings.
    bool (*changed)(TaggedSession&);
  };
  using P = a11y::TagProperty;
  // Each entry is chosen so that its check is false for the untouched sample document. Otherwise
  // an edit that does nothing would pass.
  std::vector<Case> cases;
  // Figure edits name the figure by number alone; it has generation 2.
  cases.push_back({EditOp::SetAltText{TaggedObjects::kFigure, std::string("A chart")}, "Set alternate text",
                   [](TaggedSession& f) { return f.figures().at(0).alternate_text == "A chart"; }});
  // Clearing the text must keep the figure itself listed, as at(0) throws when the list is empty.
  // The decorative case after it is the opposite: there the figure has to leave the list.
  cases.push_back({EditOp::SetAltText{TaggedObjects::kFigure, std::nullopt}, "Set alternate text",
                   [](TaggedSession& f) { return !f.figures().at(0).alternate_text.has_value(); }});
  cases.push_back({EditOp::MarkFigureDecorative{TaggedObjects::kFigure}, "Mark figure as decorative",
                   [](TaggedSession& f) { return f.figures().empty(); }});
  // A moved tag keeps its object number, so the check goes by position in the listing: the footer
  // has to come out at index 1.
  cases.push_back({EditOp::MoveTag{id(TaggedObjects::kFooter), id(TaggedObjects::kHeading), false},
                   "Move object",
                   [](TaggedSession& f) { return f.tags().at(1).id.number == TaggedObjects::kFooter; }});
  // The other value of the flag, with the heading expected at index 2, behind the paragraph it was
  // moved to.
  cases.push_back({EditOp::MoveTag{id(TaggedObjects::kHeading), id(TaggedObjects::kParagraph), true},
                   "Move object",
                   [](TaggedSession& f) { return f.tags().at(2).id.number == TaggedObjects::kHeading; }});
  // The tag is found again by its object number, so changing the type must alter the element in
  // place and not replace it with a new object.
  cases.push_back(
      {property(TaggedObjects::kParagraph, P::Type, "H2"), "Change tag properties",
       [](TaggedSession& f) { return find_tag(f.tags(), TaggedObjects::kParagraph)->type == "H2"; }});
  cases.push_back({property(TaggedObjects::kParagraph, P::Title, std::nullopt), "Change tag properties",
                   [](TaggedSession& f) { return !find_tag(f.tags(), TaggedObjects::kParagraph)->title; }});
  cases.push_back({property(TaggedObjects::kParagraph, P::ActualText, "first"), "Change tag properties",
                   [](TaggedSession& f) {
                     return find_tag(f.tags(), TaggedObjects::kParagraph)->actual_text == "first";
                   }});
  cases.push_back({property(TaggedObjects::kParagraph, P::AlternateText, "about"), "Change tag properties",
                   [](TaggedSession& f) {
                     return find_tag(f.tags(), TaggedObjects::kParagraph)->alternate_text == "about";
                   }});
  cases.push_back(
      {property(TaggedObjects::kParagraph, P::Language, "de"), "Change tag properties",
       [](TaggedSession& f) { return find_tag(f.tags(), TaggedObjects::kParagraph)->language == "de"; }});
  // Summary is set on the table and Scope on a header cell, while the properties before them use
  // the paragraph.
  cases.push_back(
      {property(TaggedObjects::kTable, P::Summary, "Names"), "Change tag properties",
       [](TaggedSession& f) { return find_tag(f.tags(), TaggedObjects::kTable)->summary == "Names"; }});
  cases.push_back(
      {property(TaggedObjects::kHeader, P::Scope, "Row"), "Change tag properties",
       [](TaggedSession& f) { return find_tag(f.tags(), TaggedObjects::kHeader)->scope == "Row"; }});
  // Here a null result is the success: content marked as an artifact no longer has a tag in the
  // listing.
  cases.push_back({EditOp::MarkTagArtifact{id(TaggedObjects::kFooter)}, "Mark content as artifact",
                   [](TaggedSession& f) { return find_tag(f.tags(), TaggedObjects::kFooter) == nullptr; }});
  // The loop variable is not const because the op is moved out of the case. The label and the
  // check stay usable after that.
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    TaggedSession f;
    const std::string before = f.bytes();
    // Both states have to be taken before the edit. The listing tells which tag differs in
    // meaning, the bytes catch any other difference.
    const std::vector<a11y::TagInfo> tags_before = f.tags();
    auto applied = f.session.apply_edit(f.id, std::move(c.op));
    ASSERT_TRUE(applied) << applied.error().fmt();
    // The session is new, so a size of exactly one shows that the edit was not split into several
    // steps. It also makes back() valid on the next line.
    ASSERT_EQ(f.doc().undo_stack.size(), 1u);
    EXPECT_EQ(f.doc().undo_stack.back().label.text, c.label);
    EXPECT_TRUE(c.changed(f));
    // The undo has to follow the check of the change, as it takes that change away again.
    ASSERT_TRUE(f.session.undo(f.id));
    EXPECT_EQ(f.tags(), tags_before);
    EXPECT_EQ(f.bytes(), before);
  }
}

// A refusal of the tag services is the edit's failure, shown by the
// service's own text; the document keeps no step.
TEST(TagEdits, RefusalsLeaveTheDocumentAsItWas) {
  struct Case {
    EditOp op;
    std::string text;  // empty: any text
  };
  std::vector<Case> cases;
  cases.push_back({EditOp::SetAltText{TaggedObjects::kParagraph, std::string("x")},
                   fmt::format("object {} is not a figure", TaggedObjects::kParagraph)});
  cases.push_back({EditOp::MoveTag{id(TaggedObjects::kHeading), id(TaggedObjects::kParagraph), false},
                   "the tag is already at the requested position"});
  // With an empty text only the error kind and the untouched document are checked, so the wording
  // of these refusals may change freely.
  cases.push_back({EditOp::MoveTag{id(TaggedObjects::kHeading), id(TaggedObjects::kHeader), true}, ""});
  cases.push_back({EditOp::MarkTagArtifact{id(TaggedObjects::kTable)}, ""});
  // The sample document already has tags, which automatic tagging refuses. The next test shows the
  // same op accepted on a document without any.
  cases.push_back({EditOp::AutoTag{}, ""});
  // A generation beyond what PDF objects have names no tag.
  EditOp::SetTagProperty beyond = property(TaggedObjects::kParagraph, a11y::TagProperty::Title, "x");
  // The argument carries the generation in a type wide enough for 70000, so the number arrives
  // whole and the message can quote it.
  beyond.argument = 70000;
  cases.push_back({beyond, "70000 is not the generation of a PDF object"});
  for (Case& c : cases) {
    TaggedSession f;
    const std::string before = f.bytes();
    auto applied = f.session.apply_edit(f.id, std::move(c.op));
    ASSERT_FALSE(applied) << c.text;
    EXPECT_EQ(applied.error().kind(), Error::Kind::Message11);
    if (!c.text.empty()) {
      EXPECT_EQ(applied.error().fmt(), c.text);
    }
    EXPECT_TRUE(f.doc().undo_stack.empty());
    // Equal bytes show that a refused edit left no partial change behind, which the empty undo
    // stack alone would not prove.
    EXPECT_EQ(f.bytes(), before);
  }
}

// The second run meets the tags made by the first and is refused with the same error kind as in
// the test above.
TEST(TagEdits, AutotagOfAnUntaggedDocumentIsOneStep) {
  test::SessionFixture f(testing::text_pages({"Report", "More text"}));
  auto applied = f.session.apply_edit(f.id, EditOp::AutoTag{});
  ASSERT_TRUE(applied) << applied.error().fmt();
  EXPECT_EQ(f.doc().undo_stack.back().label.text, "Automatically tag text");
  EXPECT_FALSE(a11y::list_tags(*f.doc().object_model).empty());
  auto again = f.session.apply_edit(f.id, EditOp::AutoTag{});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), Error::Kind::Message11);
}

TEST(TagEdits, UnplacedTextsAreNamedBoundedAndCounted) {
  std::vector<EditFinding> findings;
  // The page is counted from zero here and from one in the warnings, so page 2 is reported as page
  // 3.
  const auto unplaced = [](std::uint64_t page, std::string text) {
    EditFinding finding;
    finding.kind = EditFinding::Kind::UnplacedText;
    finding.page = page;
    finding.text = std::move(text);
    return finding;
  };
  // Runs of spaces, tabs and line breaks become one space and the ends are trimmed, which gives "A
  // short line" in the warning.
  findings.push_back(unplaced(0, "  A short\n\tline  "));
  findings.push_back(unplaced(2, std::string(70, 'x')));
  // Other findings are not counted.
  findings.push_back(EditFinding{EditFinding::Kind::Backdrops, std::nullopt, 0, 0, false, {1}, ""});
  // A cut never splits a character: 59 bytes of ASCII, then "é".
  findings.push_back(unplaced(3, std::string(59, 'y') + "\xC3\xA9" + "z"));
  const std::vector<std::string> three = review::unplaced_text_warnings(findings);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(
      three[0],
      "automatic tagging could not place the text \"A short line\" on page 1 in the reading order, so it is "
      "not tagged");
  EXPECT_EQ(three[1],
            fmt::format("automatic tagging could not place the text \"{}\u2026\" on page 3 in the reading "
                        "order, so it is not tagged",
                        std::string(review::kUnplacedQuoteBytes, 'x')));
  // The two bytes of "é" are the 60th and 61st, so a cut after 60 bytes would fall inside it. The
  // quote therefore ends after the 59 bytes before it.
  EXPECT_NE(three[2].find("\"" + std::string(59, 'y') + "\u2026\" on page 4"), std::string::npos) << three[2];

  // Now there are 3 + 5 = 8 unplaced texts. Five are named and the last warning counts the other
  // 3, which makes six in all. Counting the Backdrops finding as well would give 4.
  for (int i = 0; i < 5; ++i) findings.push_back(unplaced(5, "more"));
  const std::vector<std::string> bounded = review::unplaced_text_warnings(findings);
  ASSERT_EQ(bounded.size(), review::kMaxUnplacedWarnings + 1);
  EXPECT_EQ(bounded.back(),
            "automatic tagging could not place 3 more texts in the reading order, so they are not tagged");
  // They are the edit's warnings, not sentences of its findings.
  EXPECT_EQ(review::finding_warnings(findings).size(), 1u);
}

}  // namespace
}  // namespace vexa::engine
