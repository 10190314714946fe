/*
 * Pins the kind and exact wording of redaction errors, and the texts that message helpers build
 * from their arguments. One table drives the factories through the same three checks, a second
 * test covers the conversion from object-layer errors, and the last calls the message functions
 * directly. Because whole strings are compared, a change of wording in the library has to be made
 * here too.
 */
#include "redact/error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexa::redact {
namespace {

// The table is kept by hand: a kind added to RedactError goes unchecked until it gets a row here.
TEST(RedactErrorTest, EveryKindShowsItsText) {
  struct Case {
    RedactError error;
    RedactError::Kind kind;
    std::string text;
  };
  // Numbers are shown exactly as passed: unreadable_content(3) reads "page 3", so a caller holding
  // a zero-based index has to add 1 first. The three unsafe_pattern rows share one kind, and only
  // the text tells the problems apart. Neighbouring string literals join into one text, so the
  // space at the end of each piece belongs to the expected wording. The edit, form and cos rows
  // wrap another layer's error and expect its text with nothing put around it; the form row takes
  // its expected text from that error, so rewording it there doesn't break this test.
  const std::vector<Case> cases = {
      {RedactError::no_marks(), RedactError::Kind::NoMarks, "there are no redaction marks to apply"},
      {RedactError::unreadable_content(3), RedactError::Kind::UnreadableContent,
       "page 3 has content that can't be read, so it can't be redacted safely"},
      // The count goes in place and nothing else changes, even for one mark.
      {RedactError::marks_without_area(1), RedactError::Kind::MarksWithoutArea,
       "1 redaction mark(s) have no readable area (neither usable QuadPoints nor a usable Rect), so the text "
       "under them can't be known; nothing was redacted. Remove those marks or mark the text again, then "
       "apply "
       "again"},
      {RedactError::not_verified(12345), RedactError::Kind::NotVerified,
       "redaction could not be verified: 12345 item(s) were still found under the marks, so nothing was "
       "changed"},
      {RedactError::unsafe_pattern(2, PatternProblem::OverBudget), RedactError::Kind::UnsafePattern,
       "page 2 cannot be redacted safely: pattern inspection exceeded its resource, depth or decoded-content "
       "budget; nothing was changed"},
      {RedactError::unsafe_pattern(7, PatternProblem::CarriesContent), RedactError::Kind::UnsafePattern,
       "page 7 cannot be redacted safely: a tiling pattern carries text or images that cannot be removed "
       "safely; nothing was changed"},
      {RedactError::unsafe_pattern(1, PatternProblem::NotReadable), RedactError::Kind::UnsafePattern,
       "page 1 cannot be redacted safely: pattern resources or content cannot be read completely; nothing "
       "was "
       "changed"},
      // A message is shown with nothing added.
      {RedactError::message("just this"), RedactError::Kind::Message, "just this"},
      {RedactError::vertical_text(4), RedactError::Kind::VerticalText,
       "page 4 has vertical-writing text while a redaction mark is pending, and VEXA cannot tell whether "
       "that "
       "text lies under the mark yet, so nothing was changed"},
      {RedactError::unmeasured_text(2), RedactError::Kind::UnmeasuredText,
       "page 2 shows character codes that its standard font has no glyph for, which readers advance by "
       "different widths, while a redaction mark is pending; VEXA cannot tell which text lies under the "
       "mark, so nothing was changed"},
      {RedactError::appearance_refused(), RedactError::Kind::AppearanceRefused,
       "redaction appearance has invalid geometry or exceeds the 8 MiB budget; reduce the marked area, turn "
       "off repeated text or apply fewer pages at once (nothing was redacted)"},
      {RedactError::unreadable_result(), RedactError::Kind::UnreadableResult,
       "a stream the redaction created can't be read back, so the result can't be proven"},
      {RedactError::tags_not_cleanable(), RedactError::Kind::TagsNotCleanable,
       "the document's tags can't be cleaned completely (an element written in place, or a structure tree "
       "too "
       "large or too deep to follow); the operation was refused"},
      {RedactError::nesting_too_deep(), RedactError::Kind::NestingTooDeep,
       "the document's objects nest too deeply to remove hidden information completely; the operation was "
       "refused"},
      {RedactError::images_over_budget(), RedactError::Kind::ImagesOverBudget,
       "the images under these marks are more than one redaction can decode, so nothing was changed; redact "
       "fewer pages at a time"},
      {RedactError::shared_jbig2_data(2), RedactError::Kind::SharedJbig2Data,
       "2 JBIG2 image(s) share their symbol data with a redacted image and can't be decoded to be stored "
       "without it, so that data, which can show what is under the marks, would stay in the file; nothing "
       "was "
       "redacted"},
      {RedactError::edit(edit::Error::message("an edit refusal")), RedactError::Kind::Edit,
       "an edit refusal"},
      {RedactError::form(forms::FormError::invalid("a form refusal")), RedactError::Kind::Form,
       forms::FormError::invalid("a form refusal").fmt()},
      // A refusal shows its text alone: no byte of the file is at fault.
      {RedactError::cos(refusal(msg::kSharedFormsNotInspected)), RedactError::Kind::Cos,
       std::string(msg::kSharedFormsNotInspected)},
      // An object-layer syntax error keeps its place in the file.
      {RedactError::cos(cos::Error::syntax("bad token", 0)), RedactError::Kind::Cos,
       "syntax error at byte 0: bad token"},
  };
  for (const Case& c : cases) {
    // The expected text labels a failure, since a kind alone wouldn't tell the rows that share one
    // apart.
    EXPECT_EQ(c.error.kind(), c.kind) << c.text;
    EXPECT_EQ(c.error.fmt(), c.text);
    // Formatting through the library goes by way of the type's formatter, which has to agree with
    // fmt().
    EXPECT_EQ(fmt::format("{}", c.error), c.text);
  }
}

TEST(RedactErrorTest, ObjectLayerErrorsConvertUnchanged) {
  const cos::Error missing = cos::Error::missing(42);
  // Result<int> carries a RedactError, so this line compiles only while a cos::Error converts to
  // one implicitly. That conversion lets redaction code hand on an object-layer failure without
  // wrapping it by hand.
  const Result<int> failed = std::unexpected(missing);
  // Has to stop the test here: error() may be called only on a result that holds no value.
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), RedactError::Kind::Cos);
  // Compares the wrapped error itself, so a conversion that kept only its text would fail.
  EXPECT_EQ(failed.error().cos_error(), missing);
  EXPECT_EQ(failed.error().fmt(), missing.fmt());
}

TEST(RedactErrorTest, MessagesWithPlaceholders) {
  // The limit is printed as plain digits, with no thousands separator.
  EXPECT_EQ(msg::too_many_forms(50000), "the page draws more than 50000 form XObjects");
  EXPECT_EQ(msg::overlay_text_context(3), "the overlay text of a redaction mark on page 3");
  // What content could not be read, from where, what it leaves unknown and
  // what to do.
  EXPECT_EQ(
      msg::content_not_inspected("the content of page 2", 517, "/MC0 (object 12), /MC1"),
      "redaction could not read the content of page 2 in full (it can't be parsed from byte 517 on), so "
      "it can't tell which of the resources it names (property lists /MC0 (object 12), /MC1) are still "
      "used; nothing was changed. Repair the file (re-saving it with a PDF repair tool rewrites its "
      "content), then apply again");
  // The encoding name is added bare, without the slash it has in PDF syntax.
  EXPECT_EQ(msg::type3_unsupported_base_encoding("Identity-H"),
            "redaction could not establish safe Type 3 font cleanup: unsupported BaseEncoding: Identity-H");
  // Only the shared opening is checked for these fixed texts, so the rest of their wording can
  // change without touching this test.
  for (std::string_view text :
       {msg::kType3NotIndirect, msg::kType3MissingEncoding, msg::kType3InvalidEncoding,
        msg::kType3MissingCharProcs, msg::kType3CharProcsNotDict, msg::kType3CharProcNotStream}) {
    EXPECT_TRUE(text.starts_with(msg::kType3Prefix)) << text;
  }
}

}  // namespace
}  // namespace vexa::redact
