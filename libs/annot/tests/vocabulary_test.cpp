/*
 * Pins the fixed word lists of annotations (stamps, note and attachment icons, sign marks, line
 * endings, border shapes, review states) and the text rectangle of an ellipse. The list tests lean
 * on enum order: vocabulary_at turns a position into a value, whose name must equal the entry at
 * that position, so reordering an enum without its list fails here. Parsers and dictionary readers
 * are tested apart because they treat unknown input differently: a parser gives nullopt, while the
 * readers of a single icon or shape fall back to a default. The dictionaries and arrays come from
 * PDF syntax, through dict_of and array_of.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "annot/kinds.hpp"
#include "fonts/standard14.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::annot {
namespace {

using testing::objects::array_of;
using testing::objects::dict_of;

// Follows each stamp from its enum value to its name, label, subject and size, and back from the
// name. DRAFT shows the width rule: its letters are 722 + 722 + 667 + 611 + 611 = 3333 thousandths
// of the font size, so 53.328 points at 16, and 53.328 x 1.12 + 24 gives 83.73. VOID would come to
// 67.81 and is raised to 80.
TEST(StampKinds, NamesLabelsSubjectsAndSizes) {
  struct Case {
    StampKind kind;
    std::string_view name;
    std::string_view label;
    std::string_view subject;
    double width;
    double height;
  };
  // The widths are the label's regular Helvetica width at 16 points x 1.12
  // + 24 (+ 14 for sign-here stamps), at least 80, to two decimals.
  const Case cases[] = {
      {StampKind::Approved, "Approved", "APPROVED", "Stamp", 123.58, 30},
      {StampKind::Completed, "SVCompleted", "COMPLETED", "Stamp", 135.52, 30},
      {StampKind::Confidential, "Confidential", "CONFIDENTIAL", "Stamp", 155.43, 30},
      {StampKind::Draft, "Draft", "DRAFT", "Stamp", 83.73, 30},
      {StampKind::Final, "Final", "FINAL", "Stamp", 80, 30},
      {StampKind::ForComment, "ForComment", "FOR COMMENT", "Stamp", 159.39, 30},
      {StampKind::ForPublicRelease, "ForPublicRelease", "FOR PUBLIC RELEASE", "Stamp", 219.18, 30},
      {StampKind::InformationOnly, "SVInformationOnly", "INFORMATION ONLY", "Stamp", 203.22, 30},
      {StampKind::NotApproved, "NotApproved", "NOT APPROVED", "Stamp", 166.39, 30},
      {StampKind::NotForPublicRelease, "NotForPublicRelease", "NOT FOR PUBLIC RELEASE", "Stamp", 262.00, 30},
      {StampKind::PreliminaryResults, "SVPreliminaryResults", "PRELIMINARY RESULTS", "Stamp", 233.11, 30},
      {StampKind::Void, "SVVoid", "VOID", "Stamp", 80, 30},
      {StampKind::Accepted, "SVAccepted", "ACCEPTED", "Sign Here", 135.57, 30},
      {StampKind::InitialHere, "SVInitialHere", "INITIAL HERE", "Sign Here", 153.51, 30},
      {StampKind::Rejected, "SVRejected", "REJECTED", "Sign Here", 132.58, 30},
      {StampKind::SignHere, "SVSignHere", "SIGN HERE", "Sign Here", 136.58, 30},
      {StampKind::Witness, "SVWitness", "WITNESS", "Sign Here", 119.64, 30},
      {StampKind::DynApproved, "SVDynApproved", "APPROVED", "Dynamic stamp", 123.58, 42},
      {StampKind::DynConfidential, "SVDynConfidential", "CONFIDENTIAL", "Dynamic stamp", 155.43, 42},
      {StampKind::DynReceived, "SVDynReceived", "RECEIVED", "Dynamic stamp", 115.61, 42},
      {StampKind::DynReviewed, "SVDynReviewed", "REVIEWED", "Dynamic stamp", 119.59, 42},
      {StampKind::DynRevised, "SVDynRevised", "REVISED", "Dynamic stamp", 102.67, 42},
  };
  // The size is asserted before the loop so that a stamp added to the enum without a row here
  // fails at once instead of going unchecked.
  ASSERT_EQ(std::size(cases), VocabularySize<StampKind>::value);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    // The rows must stand in enum order, which also rules out a stamp listed twice in place of
    // another.
    EXPECT_EQ(static_cast<std::size_t>(c.kind), i);
    EXPECT_EQ(stamp_name(c.kind), c.name);
    EXPECT_EQ(stamp_label(c.kind), c.label);
    EXPECT_EQ(stamp_subject(c.kind), c.subject);
    const Size size = stamp_size(c.kind);
    // The table holds widths rounded to two decimals, so they may differ by half a hundredth; the
    // heights are whole numbers and are compared exactly.
    EXPECT_NEAR(size.width, c.width, 0.005);
    EXPECT_EQ(size.height, c.height);
    // Only the name leads back to one stamp. The label cannot: Approved and DynApproved both read
    // APPROVED and differ in subject and height.
    EXPECT_EQ(stamp_kind_of_name(c.name), c.kind);
  }
  // A sign-here stamp is 14 points wider than its label alone makes it.
  EXPECT_DOUBLE_EQ(stamp_size(StampKind::SignHere).width,
                   fonts::helvetica_text_width("SIGN HERE", 16) * 1.12 + 24 + 14);
  // Stamp names are matched with their case, unlike the attachment, shape and review words parsed
  // further down.
  EXPECT_EQ(stamp_kind_of_name("approved"), std::nullopt);
  EXPECT_EQ(stamp_kind_of_name("Completed"), std::nullopt);  // only the private name
}

// Compares each list with its enum by position, so the order of the strings matters as much as
// their spelling.
TEST(Vocabularies, NamesByPosition) {
  const std::vector<std::string_view> notes = {"Comment",      "Note",      "Help",       "Insert", "Key",
                                               "NewParagraph", "Paragraph", "Check",      "Circle", "Cross",
                                               "CrossHairs",   "Star",      "RightArrow", "UpArrow"};
  ASSERT_EQ(notes.size(), VocabularySize<NoteIcon>::value);
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const auto icon = vocabulary_at<NoteIcon>(i);
    // This stops the test before the dereference below, and it also keeps the parser check from
    // passing because both sides are empty.
    ASSERT_TRUE(icon);
    EXPECT_EQ(note_icon_name(*icon), notes[i]);
    EXPECT_EQ(parse_note_icon(notes[i]), icon);
  }
  // This list and the ones after it have no size assertion of their own; their lengths are held by
  // the checks at the end of the test, where the first position past each list must give nullopt.
  const std::vector<std::string_view> attachments = {"PushPin", "Paperclip", "Graph", "Tag"};
  for (std::size_t i = 0; i < attachments.size(); ++i) {
    EXPECT_EQ(attachment_icon_name(*vocabulary_at<AttachmentIcon>(i)), attachments[i]);
  }
  // A sign mark's subject is not its name without the prefix: SVCheck goes with Checkmark, so the
  // two are listed as pairs.
  const std::vector<std::pair<std::string_view, std::string_view>> marks = {
      {"SVCheck", "Checkmark"}, {"SVCross", "Cross"}, {"SVDot", "Dot"}, {"SVLine", "Line"}};
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const SignMark mark = *vocabulary_at<SignMark>(i);
    EXPECT_EQ(sign_mark_name(mark), marks[i].first);
    EXPECT_EQ(sign_mark_subject(mark), marks[i].second);
    EXPECT_EQ(sign_mark_of_name(marks[i].first), mark);
  }
  const std::vector<std::string_view> endings = {"None",         "Square",      "Circle", "Diamond",
                                                 "OpenArrow",    "ClosedArrow", "Butt",   "ROpenArrow",
                                                 "RClosedArrow", "Slash"};
  for (std::size_t i = 0; i < endings.size(); ++i) {
    EXPECT_EQ(line_ending_name(*vocabulary_at<LineEnding>(i)), endings[i]);
  }
  const std::vector<std::string_view> states = {"None", "Accepted", "Rejected", "Cancelled", "Completed"};
  for (std::size_t i = 0; i < states.size(); ++i) {
    EXPECT_EQ(review_status_name(*vocabulary_at<ReviewStatus>(i)), states[i]);
  }
  // A rectangle has no name to write, which matches the reader: a dictionary without a shape entry
  // reads as Rectangle.
  EXPECT_EQ(border_shape_name(BorderShape::Rectangle), std::nullopt);
  EXPECT_EQ(border_shape_name(BorderShape::Oval), "Oval");
  EXPECT_EQ(border_shape_name(BorderShape::Circle), "Circle");

  // Positions past the end of a list are refused, not wrapped.
  EXPECT_EQ(vocabulary_at<StampKind>(21), StampKind::DynRevised);
  // The 22 stamps take positions 0 to 21, so 22 is the first one refused.
  EXPECT_EQ(vocabulary_at<StampKind>(22), std::nullopt);
  EXPECT_EQ(vocabulary_at<NoteIcon>(14), std::nullopt);
  EXPECT_EQ(vocabulary_at<AttachmentIcon>(4), std::nullopt);
  EXPECT_EQ(vocabulary_at<SignMark>(4), std::nullopt);
  EXPECT_EQ(vocabulary_at<LineEnding>(10), std::nullopt);
  EXPECT_EQ(vocabulary_at<BorderShape>(3), std::nullopt);
  EXPECT_EQ(vocabulary_at<ReviewStatus>(5), std::nullopt);
  // 256 is 0 in its low eight bits. A position narrowed to a byte before the range check would
  // come out as ReviewStatus::None here instead of nullopt.
  EXPECT_EQ(vocabulary_at<ReviewStatus>(256), std::nullopt);
}

TEST(Vocabularies, ParsersAndTheirCaseRules) {
  // Note icons and line endings: exact; the others: ASCII case folded; no
  // parser trims white space.
  EXPECT_EQ(parse_note_icon("Comment"), NoteIcon::Comment);
  EXPECT_EQ(parse_note_icon("comment"), std::nullopt);
  EXPECT_EQ(parse_line_ending("OpenArrow"), LineEnding::OpenArrow);
  EXPECT_EQ(parse_line_ending("openarrow"), std::nullopt);
  EXPECT_EQ(parse_line_ending(""), std::nullopt);
  // Four spellings of one word must give the same icon, whichever letters are capitals.
  for (std::string_view text : {"PushPin", "PUSHPIN", "pushPin", "pushpin"}) {
    EXPECT_EQ(parse_attachment_icon(text), AttachmentIcon::PushPin) << text;
  }
  EXPECT_EQ(parse_attachment_icon("PAPERCLIP"), AttachmentIcon::Paperclip);
  EXPECT_EQ(parse_attachment_icon("TAG "), std::nullopt);
  EXPECT_EQ(parse_border_shape("Oval"), BorderShape::Oval);
  EXPECT_EQ(parse_border_shape("CIRCLE"), BorderShape::Circle);
  // The word is accepted on input although border_shape_name gives none for Rectangle, so parsing
  // and naming are not exact inverses for this shape.
  EXPECT_EQ(parse_border_shape("rectangle"), BorderShape::Rectangle);
  EXPECT_EQ(parse_border_shape(" oval"), std::nullopt);
  // The start of a word is not enough; the whole word has to match.
  EXPECT_EQ(parse_border_shape("ova"), std::nullopt);
  EXPECT_EQ(parse_review_status("Accepted"), ReviewStatus::Accepted);
  EXPECT_EQ(parse_review_status("CANCELLED"), ReviewStatus::Cancelled);
  EXPECT_EQ(parse_review_status("none"), ReviewStatus::None);
  EXPECT_EQ(parse_review_status("canceled"), std::nullopt);
  // Non-ASCII letters are not folded: a Kelvin sign is not a K.
  EXPECT_EQ(parse_attachment_icon("\xE2\x84\xAA"), std::nullopt);
  // Bytes C3 80 are a capital A with a grave accent in UTF-8. Neither folding nor dropping the
  // accent may turn the word into "tag".
  EXPECT_EQ(parse_attachment_icon("t\xC3\x80g"), std::nullopt);
}

// Covers what the readers return for entries that are missing, of the wrong type or misspelt:
// Note, PushPin and Rectangle are the defaults.
TEST(Vocabularies, ReadFromDictionaries) {
  struct NoteCase {
    std::string_view dict;
    NoteIcon icon;
  };
  // A string such as (Comment) does not count as a name, and #FF puts a byte into the middle of
  // UpArrow, so both end at the default.
  const NoteCase notes[] = {
      {"<< /Subtype /Text >>", NoteIcon::Note},    {"<< /Name /comment >>", NoteIcon::Note},
      {"<< /Name (Comment) >>", NoteIcon::Note},   {"<< /Name /Comment >>", NoteIcon::Comment},
      {"<< /Name /UpArrow >>", NoteIcon::UpArrow}, {"<< /Name /Up#FFArrow >>", NoteIcon::Note},
  };
  for (const NoteCase& c : notes) EXPECT_EQ(note_icon_of(dict_of(c.dict)), c.icon) << c.dict;

  EXPECT_EQ(attachment_icon_of(dict_of("<< /Name /Graph >>")), AttachmentIcon::Graph);
  // The reader is case-sensitive although parse_attachment_icon accepts "graph": the folding
  // applies to parsed text, not to names stored in a dictionary.
  EXPECT_EQ(attachment_icon_of(dict_of("<< /Name /graph >>")), AttachmentIcon::PushPin);
  EXPECT_EQ(attachment_icon_of(dict_of("<< >>")), AttachmentIcon::PushPin);

  struct ShapeCase {
    std::string_view dict;
    BorderShape shape;
  };
  // The last two rows show that a /CL key overrides the shape, even when its value is null: the
  // presence of the key decides.
  const ShapeCase shapes[] = {
      {"<< >>", BorderShape::Rectangle},
      {"<< /SVBorderShape /Oval >>", BorderShape::Oval},
      {"<< /SVBorderShape /Circle >>", BorderShape::Circle},
      {"<< /SVBorderShape /oval >>", BorderShape::Rectangle},
      {"<< /SVBorderShape (Oval) >>", BorderShape::Rectangle},
      {"<< /SVBorderShape /Oval /CL [1 2 3 4] >>", BorderShape::Rectangle},
      {"<< /CL null /SVBorderShape /Circle >>", BorderShape::Rectangle},
  };
  for (const ShapeCase& c : shapes) EXPECT_EQ(border_shape(dict_of(c.dict)), c.shape) << c.dict;
}

TEST(Vocabularies, LineEndingArrays) {
  using L = LineEnding;
  struct Case {
    std::string_view array;
    // Optional, because an empty list and no list are different results: [] gives an empty vector,
    // a bad element gives nullopt.
    std::optional<std::vector<L>> endings;
  };
  // The parser does not insist on a pair; no elements and one element are accepted as well.
  const Case cases[] = {
      {"[]", std::vector<L>{}},
      {"[/None /OpenArrow]", std::vector<L>{L::None, L::OpenArrow}},
      {"[/Slash]", std::vector<L>{L::Slash}},
      // One bad element makes the whole list absent; the good first ending
      // is not kept.
      {"[/None /Arrow]", std::nullopt},
      {"[/None (OpenArrow)]", std::nullopt},
      {"[/openarrow /None]", std::nullopt},
      {"[/None 1]", std::nullopt},
      {"[/Square /Ci#FFrcle]", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_line_ending_array(array_of(c.array)), c.endings) << c.array;
}

// The half extents expected here are (half side - width - 1) / sqrt 2, never below 0.5. In the
// third row the sides are 100 and 60, so with width 1 they are 48 / sqrt 2 and 28 / sqrt 2 around
// the centre (60, 30).
TEST(Vocabularies, EllipseTextRect) {
  struct Case {
    Rect outer;
    double width;
    Rect text;
  };
  const double r2 = 1.4142135623730951;
  const Case cases[] = {
      // 10 x 10 with width 4: (5 - 5) / sqrt 2 is below the 0.5 floor, which
      // leaves 1 x 1 around the centre; with width 3 the half extent is
      // (5 - 4) / sqrt 2, the inverse of the outline's sqrt 2 x h + e.
      {{0, 0, 10, 10}, 4, {4.5, 4.5, 5.5, 5.5}},
      {{0, 0, 10, 10}, 3, {5 - 1 / r2, 5 - 1 / r2, 5 + 1 / r2, 5 + 1 / r2}},
      // Corners in the other order give the same rectangle.
      {{110, 60, 10, 0}, 1, {60 - 48 / r2, 30 - 28 / r2, 60 + 48 / r2, 30 + 28 / r2}},
      // A negative width counts as 0.
      {{0, 0, 20, 20}, -5, {10 - 9 / r2, 10 - 9 / r2, 10 + 9 / r2, 10 + 9 / r2}},
  };
  for (const Case& c : cases) {
    const Rect got = ellipse_text_rect(c.outer, c.width);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.text[i], 1e-9) << i;
  }
  // A NaN corner loses against the other corner.
  const Rect got = ellipse_text_rect({NAN, 0, 20, 20}, 0);
  // With both x values at 20 the rectangle has no width, so the 0.5 floor applies around 20. The y
  // side is unaffected: (10 - 0 - 1) / sqrt 2 around 10.
  EXPECT_NEAR(got[0], 20 - 0.5, 1e-9);
  EXPECT_NEAR(got[2], 20 + 0.5, 1e-9);
  EXPECT_NEAR(got[1], 10 - 9 / r2, 1e-9);
}

}  // namespace
}  // namespace vexa::annot
