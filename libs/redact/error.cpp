/*
 * Builds the module's errors and turns them into the text the user sees. The factories tag an
 * error with its kind and fill just the payload that kind needs, and fmt() later switches on the
 * kind and reads that same payload. A refusal takes another path: its message travels inside an
 * object-layer error carrying a marker, converts to kind Cos, and fmt() recognises the marker and
 * shows the bare message. A new kind therefore needs a factory and a case in fmt() that agree on
 * the field used.
 */
#include "redact/error.hpp"

#include <utility>

namespace vexa::redact {

// The returned views point at string literals, so they stay valid for the whole run. Each text is
// a fragment that fmt() places after a colon and before "; nothing was changed", hence no capital
// and no full stop.
std::string_view problem_text(PatternProblem problem) {
  switch (problem) {
    case PatternProblem::CarriesContent:
      return "a tiling pattern carries text or images that cannot be removed safely";
    case PatternProblem::NotReadable:
      return "pattern resources or content cannot be read completely";
    case PatternProblem::OverBudget:
      return "pattern inspection exceeded its resource, depth or decoded-content budget";
  }
  // Reached only by a value outside the enumerators, and gives an empty view. With no default
  // label, compilers can warn when a new enumerator has no case.
  return {};
}

// Leaves every payload at its default, so a factory that needs a number, problem, text or wrapped
// error must set it afterwards.
RedactError::RedactError(Kind kind) : kind_(kind) {}

// Errors made by refusal() come through here too, so kind Cos covers both real object-layer
// failures and the module's own refusals.
RedactError::RedactError(cos::Error error) : kind_(Kind::Cos), cos_(std::move(error)) {}

RedactError RedactError::no_marks() { return RedactError(Kind::NoMarks); }

RedactError RedactError::unreadable_content(std::uint64_t page1) {
  RedactError e(Kind::UnreadableContent);
  e.number_ = page1;
  return e;
}

RedactError RedactError::marks_without_area(std::uint64_t count) {
  RedactError e(Kind::MarksWithoutArea);
  e.number_ = count;
  return e;
}

RedactError RedactError::not_verified(std::uint64_t count) {
  RedactError e(Kind::NotVerified);
  e.number_ = count;
  return e;
}

// The one kind with two payloads: page and reason both end up in the same sentence.
RedactError RedactError::unsafe_pattern(std::uint64_t page1, PatternProblem problem) {
  RedactError e(Kind::UnsafePattern);
  e.number_ = page1;
  e.problem_ = problem;
  return e;
}

RedactError RedactError::message(std::string text) {
  RedactError e(Kind::Message);
  e.text_ = std::move(text);
  return e;
}

RedactError RedactError::vertical_text(std::uint64_t page1) {
  RedactError e(Kind::VerticalText);
  e.number_ = page1;
  return e;
}

RedactError RedactError::unmeasured_text(std::uint64_t page1) {
  RedactError e(Kind::UnmeasuredText);
  e.number_ = page1;
  return e;
}

RedactError RedactError::appearance_refused() { return RedactError(Kind::AppearanceRefused); }
RedactError RedactError::unreadable_result() { return RedactError(Kind::UnreadableResult); }
RedactError RedactError::tags_not_cleanable() { return RedactError(Kind::TagsNotCleanable); }
RedactError RedactError::nesting_too_deep() { return RedactError(Kind::NestingTooDeep); }
RedactError RedactError::images_over_budget() { return RedactError(Kind::ImagesOverBudget); }

RedactError RedactError::shared_jbig2_data(std::uint64_t count) {
  RedactError e(Kind::SharedJbig2Data);
  e.number_ = count;
  return e;
}

RedactError RedactError::edit(edit::Error error) {
  RedactError e(Kind::Edit);
  e.edit_ = std::move(error);
  return e;
}

RedactError RedactError::form(forms::FormError error) {
  RedactError e(Kind::Form);
  e.form_ = std::move(error);
  return e;
}

// Same result as the implicit conversion. The name does not hide the namespace in the parameter
// type, because lookup before :: ignores functions.
RedactError RedactError::cos(cos::Error error) { return RedactError(std::move(error)); }

// Inside this member fmt::format still means the library, since a name before :: is never looked
// up as a function.
std::string RedactError::fmt() const {
  switch (kind_) {
    case Kind::NoMarks:
      return "there are no redaction marks to apply";
    case Kind::UnreadableContent:
      return fmt::format("page {} has content that can't be read, so it can't be redacted safely", number_);
    case Kind::MarksWithoutArea:
      return fmt::format(
          "{} redaction mark(s) have no readable area (neither usable QuadPoints nor a usable Rect), so the "
          "text under them can't be known; nothing was redacted. Remove those marks or mark the text again, "
          "then apply again",
          number_);
    case Kind::NotVerified:
      return fmt::format(
          "redaction could not be verified: {} item(s) were still found under the marks, so nothing was "
          "changed",
          number_);
    // Page 4 with OverBudget reads "page 4 cannot be redacted safely: pattern inspection exceeded
    // its resource, depth or decoded-content budget; nothing was changed".
    case Kind::UnsafePattern:
      return fmt::format("page {} cannot be redacted safely: {}; nothing was changed", number_,
                         problem_text(problem_));
    // Not used as a format string, so braces in the text come out as they are.
    case Kind::Message:
      return text_;
    case Kind::VerticalText:
      return fmt::format(
          "page {} has vertical-writing text while a redaction mark is pending, and VEXA cannot tell whether "
          "that text lies under the mark yet, so nothing was changed",
          number_);
    case Kind::UnmeasuredText:
      return fmt::format(
          "page {} shows character codes that its standard font has no glyph for, which readers advance by "
          "different widths, while a redaction mark is pending; VEXA cannot tell which text lies under the "
          "mark, so nothing was changed",
          number_);
    // The 8 MiB figure is written into the literal, so changing that budget means changing this
    // text as well.
    case Kind::AppearanceRefused:
      return "redaction appearance has invalid geometry or exceeds the 8 MiB budget; reduce the marked area, "
             "turn off repeated text or apply fewer pages at once (nothing was redacted)";
    case Kind::UnreadableResult:
      return "a stream the redaction created can't be read back, so the result can't be proven";
    case Kind::TagsNotCleanable:
      return "the document's tags can't be cleaned completely (an element written in place, or a structure "
             "tree too large or too deep to follow); the operation was refused";
    case Kind::NestingTooDeep:
      return "the document's objects nest too deeply to remove hidden information completely; the operation "
             "was refused";
    case Kind::ImagesOverBudget:
      return "the images under these marks are more than one redaction can decode, so nothing was changed; "
             "redact fewer pages at a time";
    case Kind::SharedJbig2Data:
      return fmt::format(
          "{} JBIG2 image(s) share their symbol data with a redacted image and can't be decoded to be stored "
          "without it, so that data, which can show what is under the marks, would stay in the file; nothing "
          "was redacted",
          number_);
    case Kind::Edit:
      return edit_.fmt();
    case Kind::Form:
      return form_.fmt();
    case Kind::Cos:
      // A refusal is the module's own text: no byte of the file is at fault.
      return is_refusal(cos_) ? cos_.message : cos_.fmt();
  }
  return {};
}

// The message is copied into the error, so a view of a temporary string may be passed in. Offset
// and id together form the mark is_refusal() tests; code passing the error on must keep both.
cos::Error refusal(std::string_view message) {
  cos::Error error = cos::Error::syntax(std::string(message), 0);
  error.id = kRefusalMark;
  return error;
}

// Offset 0 alone would also match a genuine syntax error at the start of the data; the id tells
// the two apart.
bool is_refusal(const cos::Error& error) {
  return error.kind == cos::ErrorKind::Syntax && error.offset == 0 && error.id == kRefusalMark;
}

namespace msg {

// With `uses` "/MC0, /MC1" the sentence runs "the resources it names (property lists /MC0, /MC1)
// are still used". The inserted piece brings its own leading space, so an empty `uses` leaves no
// double space.
std::string content_not_inspected(std::string_view where, std::uint64_t offset, std::string_view uses) {
  return fmt::format(
      "redaction could not read {} in full (it can't be parsed from byte {} on), so it can't tell which of "
      "the resources it names{} are still used; nothing was changed. Repair the file (re-saving it with a "
      "PDF "
      "repair tool rewrites its content), then apply again",
      where, offset, uses.empty() ? std::string() : fmt::format(" (property lists {})", uses));
}

// `limit` is the highest count still accepted, as the text says "more than".
std::string content_too_long(std::string_view where, std::uint64_t limit) {
  return fmt::format(
      "redaction could not inspect {}: it has more than {} operations; nothing was changed. Simplify or "
      "split "
      "that content, then apply again",
      where, limit);
}

std::string too_many_forms(std::uint64_t limit) {
  return fmt::format("the page draws more than {} form XObjects", limit);
}

std::string overlay_text_context(std::uint64_t page1) {
  return fmt::format("the overlay text of a redaction mark on page {}", page1);
}

// The prefix already ends in a colon and a space, so the format string adds no separator.
std::string type3_unsupported_base_encoding(std::string_view name) {
  return fmt::format("{}unsupported BaseEncoding: {}", kType3Prefix, name);
}

}  // namespace msg

}  // namespace vexa::redact
