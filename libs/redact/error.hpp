// The error of applying redaction marks, of the content clean-up behind it
// and of sanitising a document, and the texts of every message the module
// shows. Every text is in error.cpp or in `msg` below.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "cos/error.hpp"
#include "edit/error.hpp"
#include "forms/fields/model.hpp"

namespace vexa::redact {

// Why a page's patterns make it unsafe to redact, in this order.
enum class PatternProblem : std::uint8_t { CarriesContent = 0, NotReadable = 1, OverBudget = 2 };

// The answer of a pattern check: none when the pattern is clean.
using PatternVerdict = std::optional<PatternProblem>;

std::string_view problem_text(PatternProblem problem);

class RedactError {
 public:
  // The order is the variant number.
  enum class Kind : std::uint8_t {
    NoMarks,
    UnreadableContent,
    MarksWithoutArea,
    NotVerified,
    UnsafePattern,
    Message,
    VerticalText,
    AppearanceRefused,
    UnreadableResult,
    TagsNotCleanable,
    NestingTooDeep,
    ImagesOverBudget,
    SharedJbig2Data,
    Edit,
    Form,
    Cos,
    UnmeasuredText,
  };

  static RedactError no_marks();
  // `page1` is the 1-based page number.
  static RedactError unreadable_content(std::uint64_t page1);
  static RedactError marks_without_area(std::uint64_t count);
  static RedactError not_verified(std::uint64_t count);
  static RedactError unsafe_pattern(std::uint64_t page1, PatternProblem problem);
  // A finished text, shown as it stands.
  static RedactError message(std::string text);
  static RedactError vertical_text(std::uint64_t page1);
  // A page that shows codes readers measure differently (see
  // interp::unmeasured_code) while a mark is pending.
  static RedactError unmeasured_text(std::uint64_t page1);
  static RedactError appearance_refused();
  // Raised when a stream the redaction wrote cannot be read back.
  static RedactError unreadable_result();
  static RedactError tags_not_cleanable();
  static RedactError nesting_too_deep();
  static RedactError images_over_budget();
  static RedactError shared_jbig2_data(std::uint64_t count);
  static RedactError edit(edit::Error error);
  static RedactError form(forms::FormError error);
  static RedactError cos(cos::Error error);

  // Object-layer failures pass on unchanged, so that
  // `std::unexpected(cos_error)` converts into a redaction error.
  RedactError(cos::Error error);  // NOLINT(google-explicit-constructor)

  Kind kind() const { return kind_; }
  // The page number (1-based) or the count of the variant; 0 for others.
  std::uint64_t number() const { return number_; }
  // UnsafePattern: the problem.
  PatternProblem problem() const { return problem_; }
  // Message: the text.
  const std::string& text() const { return text_; }
  // Edit, Form and Cos: the wrapped error (the others hold defaults).
  const edit::Error& edit_error() const { return edit_; }
  const forms::FormError& form_error() const { return form_; }
  const cos::Error& cos_error() const { return cos_; }

  // The error's display text.
  std::string fmt() const;

 private:
  explicit RedactError(Kind kind);
  Kind kind_;
  std::uint64_t number_ = 0;
  PatternProblem problem_ = PatternProblem::CarriesContent;
  std::string text_;
  edit::Error edit_ = edit::Error::message({});
  forms::FormError form_ = forms::FormError::no_fields();
  cos::Error cos_;
};

template <class T>
using Result = std::expected<T, RedactError>;

// A refusal of the content clean-up or the resource inspection, reported
// as an object-layer syntax error at offset 0 with `message` in it, marked
// with the id of no object (object 0 of the highest generation), so that
// the redaction error shows the message alone.
inline constexpr cos::ObjectId kRefusalMark{0, 65535};
cos::Error refusal(std::string_view message);
bool is_refusal(const cos::Error& error);

// The module's messages that are not a variant's own text.
namespace msg {
// Resource inspection and shared resources. `where` names the content
// ("the content of page 3", "form XObject /Fm1 (object 12)"); `uses` lists
// the property lists whose use is in question ("/MC0 (object 15), /MC1"),
// empty when there are none.
std::string content_not_inspected(std::string_view where, std::uint64_t offset, std::string_view uses);
std::string content_too_long(std::string_view where, std::uint64_t limit);
inline constexpr std::string_view kInspectedContent = "the content drawn with these resources";
inline constexpr std::string_view kInheritedFormsNotInspected =
    "redaction could not fully inspect inherited form resources";
inline constexpr std::string_view kSharedFormsNotInspected =
    "redaction could not fully inspect shared form resources";
inline constexpr std::string_view kContentSyntaxNotInspected =
    "redaction could not fully inspect content stream syntax";
// The pages of a document whose page tree is larger than the walk may go
// through are never left unredacted: the apply is refused.
inline constexpr std::string_view kPageTreeTooLarge =
    "the page tree is too large to inspect safely, so it can't be redacted; nothing was changed";
// Drawing forms under marks; the number is the form budget.
std::string too_many_forms(std::uint64_t limit);
// The overlay text check of applying marks: the context of the character
// text and the advice after it.
std::string overlay_text_context(std::uint64_t page1);
inline constexpr std::string_view kOverlayTextAdvice =
    "; change or clear that mark's overlay text, then apply again (nothing was redacted)";
// Type 3 font clean-up: every refusal begins with the prefix.
inline constexpr std::string_view kType3Prefix = "redaction could not establish safe Type 3 font cleanup: ";
inline constexpr std::string_view kType3NotIndirect =
    "redaction could not establish safe Type 3 font cleanup: a Type 3 font is not an indirect object";
inline constexpr std::string_view kType3MissingEncoding =
    "redaction could not establish safe Type 3 font cleanup: missing Encoding";
inline constexpr std::string_view kType3InvalidEncoding =
    "redaction could not establish safe Type 3 font cleanup: invalid Encoding object";
std::string type3_unsupported_base_encoding(std::string_view name);
inline constexpr std::string_view kType3MissingCharProcs =
    "redaction could not establish safe Type 3 font cleanup: missing CharProcs";
inline constexpr std::string_view kType3CharProcsNotDict =
    "redaction could not establish safe Type 3 font cleanup: CharProcs is not a dict";
inline constexpr std::string_view kType3CharProcNotStream =
    "redaction could not establish safe Type 3 font cleanup: CharProc is not a stream";
inline constexpr std::string_view kGlyphSyntaxNotInspected =
    "redaction could not fully inspect glyph stream syntax";
inline constexpr std::string_view kType3TooDeep =
    "redaction exceeded max depth inspecting Type 3 font content";
inline constexpr std::string_view kFormResourcesTooDeep =
    "redaction exceeded max depth inspecting form resources";
// Reason code sets of marks: the titles.
inline constexpr std::string_view kFoiaTitle = "U.S. FOIA";
inline constexpr std::string_view kPrivacyActTitle = "U.S. Privacy Act";
// The separator of joined reason codes.
inline constexpr std::string_view kCodeSeparator = ", ";
// Sanitising categories: the labels, in category order.
inline constexpr std::string_view kLabelMetadata = "Metadata";
inline constexpr std::string_view kLabelAttachments = "File attachments";
inline constexpr std::string_view kLabelComments = "Comments and markups";
inline constexpr std::string_view kLabelFormFields = "Form fields";
inline constexpr std::string_view kLabelRedactionMarks = "Redaction marks";
inline constexpr std::string_view kLabelHiddenText = "Hidden text";
inline constexpr std::string_view kLabelHiddenLayers = "Hidden layers";
inline constexpr std::string_view kLabelBookmarks = "Bookmarks";
inline constexpr std::string_view kLabelLinksActionsScripts = "Links, actions and JavaScripts";
inline constexpr std::string_view kLabelPrivateData = "Private data of other applications";
// The undo labels of sanitising.
inline constexpr std::string_view kSanitizeDocument = "Sanitize document";
inline constexpr std::string_view kRemoveHiddenInformation = "Remove hidden information";
}  // namespace msg

}  // namespace vexa::redact

template <>
struct fmt::formatter<vexa::redact::RedactError> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const vexa::redact::RedactError& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e.fmt(), ctx);
  }
};
