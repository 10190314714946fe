/*
 * Translates between enumeration values and the names, labels and subjects used for annotations,
 * and works out stamp sizes and the text area inside an ellipse. Each table is laid out in the
 * numeric order of its enumeration, so a value is an index: outward lookups go through name_at,
 * and most inward ones search the same table and cast the position found back. The only state is
 * these constant tables. Functions that take text return nothing when there is no match, while
 * those that read a dictionary fall back to a default value.
 */
#include "annot/kinds.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

#include "cos/utf8.hpp"
#include "fonts/standard14.hpp"
#include "fonts/win_ansi.hpp"

namespace vexa::annot {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only A to Z are folded, independent of locale; bytes outside ASCII must match exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// The position of `text` in `names`, compared exactly or without regard to
// ASCII case.
template <class E, std::size_t N>
std::optional<E> find_exact(const std::string_view (&names)[N], std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (text == names[i]) return static_cast<E>(i);
  }
  return std::nullopt;
}

// As find_exact, but "PUSHPIN" finds "PushPin" and the result is still the table position as an
// enumeration value.
template <class E, std::size_t N>
std::optional<E> find_folded(const std::string_view (&names)[N], std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (equals_ignoring_ascii_case(text, names[i])) return static_cast<E>(i);
  }
  return std::nullopt;
}

// A value past the end of the table gives an empty view instead of reading out of bounds, so
// callers can pass a number cast to the enumeration.
template <class E, std::size_t N>
std::string_view name_at(const std::string_view (&names)[N], E value) {
  const auto i = static_cast<std::size_t>(value);
  return i < N ? names[i] : std::string_view{};
}

// The tables below are indexed by the enumerations' values.
constexpr std::string_view STAMP_NAMES[] = {
    "Approved",      "SVCompleted",         "Confidential",         "Draft",
    "Final",         "ForComment",          "ForPublicRelease",     "SVInformationOnly",
    "NotApproved",   "NotForPublicRelease", "SVPreliminaryResults", "SVVoid",
    "SVAccepted",    "SVInitialHere",       "SVRejected",           "SVSignHere",
    "SVWitness",     "SVDynApproved",       "SVDynConfidential",    "SVDynReceived",
    "SVDynReviewed", "SVDynRevised",
};
// Runs parallel to STAMP_NAMES, entry for entry. Labels are not unique: "APPROVED" stands at 0 and
// again at 17, so a kind can be recovered from its name but not from its label.
constexpr std::string_view STAMP_LABELS[] = {
    "APPROVED",
    "COMPLETED",
    "CONFIDENTIAL",
    "DRAFT",
    "FINAL",
    "FOR COMMENT",
    "FOR PUBLIC RELEASE",
    "INFORMATION ONLY",
    "NOT APPROVED",
    "NOT FOR PUBLIC RELEASE",
    "PRELIMINARY RESULTS",
    "VOID",
    "ACCEPTED",
    "INITIAL HERE",
    "REJECTED",
    "SIGN HERE",
    "WITNESS",
    "APPROVED",
    "CONFIDENTIAL",
    "RECEIVED",
    "REVIEWED",
    "REVISED",
};
// These assertions catch a missing or extra entry, not two entries swapped; the order has to be
// kept by hand.
static_assert(std::size(STAMP_NAMES) == VocabularySize<StampKind>::value);
static_assert(std::size(STAMP_LABELS) == VocabularySize<StampKind>::value);

constexpr std::string_view NOTE_ICON_NAMES[] = {
    "Comment", "Note",   "Help",  "Insert",     "Key",  "NewParagraph", "Paragraph",
    "Check",   "Circle", "Cross", "CrossHairs", "Star", "RightArrow",   "UpArrow",
};
static_assert(std::size(NOTE_ICON_NAMES) == VocabularySize<NoteIcon>::value);

constexpr std::string_view ATTACHMENT_ICON_NAMES[] = {"PushPin", "Paperclip", "Graph", "Tag"};
static_assert(std::size(ATTACHMENT_ICON_NAMES) == VocabularySize<AttachmentIcon>::value);

constexpr std::string_view SIGN_MARK_NAMES[] = {"SVCheck", "SVCross", "SVDot", "SVLine"};
constexpr std::string_view SIGN_MARK_SUBJECTS[] = {"Checkmark", "Cross", "Dot", "Line"};
static_assert(std::size(SIGN_MARK_NAMES) == VocabularySize<SignMark>::value);

constexpr std::string_view LINE_ENDING_NAMES[] = {
    "None",        "Square", "Circle",     "Diamond",      "OpenArrow",
    "ClosedArrow", "Butt",   "ROpenArrow", "RClosedArrow", "Slash",
};
static_assert(std::size(LINE_ENDING_NAMES) == VocabularySize<LineEnding>::value);

// Input spellings, matched without regard to case. The names used in a dictionary are the
// capitalised ones in border_shape_name and border_shape.
constexpr std::string_view BORDER_SHAPE_TEXTS[] = {"rectangle", "oval", "circle"};
static_assert(std::size(BORDER_SHAPE_TEXTS) == VocabularySize<BorderShape>::value);

constexpr std::string_view REVIEW_STATUS_NAMES[] = {"None", "Accepted", "Rejected", "Cancelled", "Completed"};
static_assert(std::size(REVIEW_STATUS_NAMES) == VocabularySize<ReviewStatus>::value);

}  // namespace

// ---- Stamps ----

StampGroup stamp_group(StampKind kind) {
  // The limits are positions in STAMP_NAMES: 0 to 11 are standard, 12 (SVAccepted) to 16
  // (SVWitness) sign-here, and 17 (SVDynApproved) onward dynamic. Inserting a stamp before either
  // limit means moving these numbers too.
  const auto i = static_cast<std::size_t>(kind);
  if (i >= 17) return StampGroup::Dynamic;
  if (i >= 12) return StampGroup::SignHere;
  return StampGroup::Standard;
}

std::string_view stamp_name(StampKind kind) { return name_at(STAMP_NAMES, kind); }
std::string_view stamp_label(StampKind kind) { return name_at(STAMP_LABELS, kind); }

std::string_view stamp_subject(StampKind kind) {
  switch (stamp_group(kind)) {
    case StampGroup::Standard:
      return "Stamp";
    case StampGroup::SignHere:
      return "Sign Here";
    case StampGroup::Dynamic:
      return "Dynamic stamp";
  }
  return "Stamp";
}

Size stamp_size(StampKind kind) {
  // The regular face's widths, although the label is drawn in the bold face:
  // the sizes stay what they have always been.
  const fonts::WidthTable& widths = fonts::helvetica_widths();
  double sum = 0;
  // The cast keeps bytes from 128 up from becoming negative indexes where char is signed.
  for (char byte : fonts::encode_win_ansi(stamp_label(kind))) sum += widths[static_cast<unsigned char>(byte)];
  // Widths are in thousandths of the font size, so this is the label's width at 16 points. For
  // "DRAFT" the sum is 3333, giving 53.33 here and 83.73 after scaling and padding. "VOID" sums to
  // 2445 and reaches only 67.81, so the minimum of 80 applies.
  const double w16 = sum * 16 / 1000;
  double width = w16 * 1.12 + 24;
  if (stamp_group(kind) == StampGroup::SignHere) width += 14;
  width = std::max(width, 80.0);
  const double height = stamp_group(kind) == StampGroup::Dynamic ? 42 : 30;
  return {width, height};
}

std::optional<StampKind> stamp_kind_of_name(std::string_view name) {
  return find_exact<StampKind>(STAMP_NAMES, name);
}

// ---- Icons ----

std::string_view note_icon_name(NoteIcon icon) { return name_at(NOTE_ICON_NAMES, icon); }
std::string_view attachment_icon_name(AttachmentIcon icon) { return name_at(ATTACHMENT_ICON_NAMES, icon); }

std::optional<NoteIcon> parse_note_icon(std::string_view text) {
  return find_exact<NoteIcon>(NOTE_ICON_NAMES, text);
}

// Accepts any ASCII case, unlike attachment_icon_of, which needs the exact name: "paperclip"
// parses to Paperclip here, but as a dictionary's /Name it yields PushPin.
std::optional<AttachmentIcon> parse_attachment_icon(std::string_view text) {
  return find_folded<AttachmentIcon>(ATTACHMENT_ICON_NAMES, text);
}

NoteIcon note_icon_of(const cos::Dictionary& dict) {
  // A name that is not valid UTF-8 matches none of the ASCII icon names, just
  // as its decoded text (with replacement characters) would not.
  if (auto name = dict.get_name("Name")) {
    if (auto icon = parse_note_icon(*name)) return *icon;
  }
  return NoteIcon::Note;
}

AttachmentIcon attachment_icon_of(const cos::Dictionary& dict) {
  if (auto name = dict.get_name("Name")) {
    if (auto icon = find_exact<AttachmentIcon>(ATTACHMENT_ICON_NAMES, *name)) return *icon;
  }
  return AttachmentIcon::PushPin;
}

// ---- Fill-and-sign marks ----

std::string_view sign_mark_name(SignMark mark) { return name_at(SIGN_MARK_NAMES, mark); }
std::string_view sign_mark_subject(SignMark mark) { return name_at(SIGN_MARK_SUBJECTS, mark); }

std::optional<SignMark> sign_mark_of_name(std::string_view name) {
  return find_exact<SignMark>(SIGN_MARK_NAMES, name);
}

// ---- Line endings ----

std::string_view line_ending_name(LineEnding ending) { return name_at(LINE_ENDING_NAMES, ending); }

std::optional<LineEnding> parse_line_ending(std::string_view text) {
  return find_exact<LineEnding>(LINE_ENDING_NAMES, text);
}

// All or nothing: one element that is not a name, or is not a known ending, rejects the whole
// array. An empty array gives an empty list, not a failure, and the length is left for the caller
// to check.
std::optional<std::vector<LineEnding>> parse_line_ending_array(std::span<const cos::Object> values) {
  std::vector<LineEnding> out;
  out.reserve(values.size());
  for (const cos::Object& value : values) {
    auto name = value.as_name();
    if (!name || !cos::is_valid_utf8(*name)) return std::nullopt;
    auto ending = parse_line_ending(*name);
    if (!ending) return std::nullopt;
    out.push_back(*ending);
  }
  return out;
}

// ---- Border shapes ----

std::optional<std::string_view> border_shape_name(BorderShape shape) {
  // Rectangle has no name because it is the default: border_shape reads a missing entry back as
  // Rectangle.
  switch (shape) {
    case BorderShape::Oval:
      return "Oval";
    case BorderShape::Circle:
      return "Circle";
    case BorderShape::Rectangle:
      break;
  }
  return std::nullopt;
}

std::optional<BorderShape> parse_border_shape(std::string_view text) {
  return find_folded<BorderShape>(BORDER_SHAPE_TEXTS, text);
}

BorderShape border_shape(const cos::Dictionary& dict) {
  // A /CL entry overrides /SVBorderShape, so an annotation with both is a rectangle.
  if (dict.contains("CL")) return BorderShape::Rectangle;
  auto name = dict.get_name("SVBorderShape");
  if (name == "Oval") return BorderShape::Oval;
  if (name == "Circle") return BorderShape::Circle;
  return BorderShape::Rectangle;
}

// Gives the largest rectangle of the ellipse's proportions that fits inside it once the border and
// one unit of clearance are taken off. Dividing each half extent by the square root of two puts
// the corners on that inner ellipse. For 0, 0, 100, 50 with a border of 2, the inset is 3 and the
// half extents are 47 / 1.414 = 33.23 and 22 / 1.414 = 15.56, so the result is about 16.77, 9.44,
// 83.23, 40.56. A negative or NaN border counts as zero, and corners may come in either order.
Rect ellipse_text_rect(const Rect& outer, double border_width) {
  // A NaN corner loses against the other: fmin and fmax give the number.
  const double e = std::fmax(border_width, 0) + 1;
  Rect out{};
  for (std::size_t axis = 0; axis < 2; ++axis) {
    const double lo = std::fmin(outer[axis], outer[axis + 2]);
    const double hi = std::fmax(outer[axis], outer[axis + 2]);
    const double c = (lo + hi) / 2;
    // The floor of 0.5 keeps each side at least one unit long, even when the inset exceeds the
    // half extent; the result can then reach beyond a very small outer box.
    const double h = std::fmax(((hi - lo) / 2 - e) / 1.4142135623730951, 0.5);
    out[axis] = c - h;
    out[axis + 2] = c + h;
  }
  return out;
}

// ---- Review states ----

std::string_view review_status_name(ReviewStatus status) { return name_at(REVIEW_STATUS_NAMES, status); }

// The text "none" yields ReviewStatus::None, which is distinct from the empty result for an
// unknown status.
std::optional<ReviewStatus> parse_review_status(std::string_view text) {
  return find_folded<ReviewStatus>(REVIEW_STATUS_NAMES, text);
}

}  // namespace vexa::annot
