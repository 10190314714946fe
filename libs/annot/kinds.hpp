// The annotation vocabulary: kinds of new comments, stamps, icons,
// fill-and-sign marks, line endings, text box border shapes and review
// states. Every list is a one-byte enumeration whose position is the number
// edit requests and tools pass around; each has the PDF name written into
// annotation dictionaries and, where tools let users choose, a parser of the
// text a tool accepts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "annot/geometry.hpp"
#include "cos/object.hpp"

namespace vexa::annot {

// ---- Stamps ----

// Standard stamps 0..11, sign-here stamps 12..16, dynamic stamps 17..21 (a
// dynamic stamp carries a by-line under its label and is taller).
enum class StampKind : std::uint8_t {
  Approved = 0,
  Completed = 1,
  Confidential = 2,
  Draft = 3,
  Final = 4,
  ForComment = 5,
  ForPublicRelease = 6,
  InformationOnly = 7,
  NotApproved = 8,
  NotForPublicRelease = 9,
  PreliminaryResults = 10,
  Void = 11,
  Accepted = 12,
  InitialHere = 13,
  Rejected = 14,
  SignHere = 15,
  Witness = 16,
  DynApproved = 17,
  DynConfidential = 18,
  DynReceived = 19,
  DynReviewed = 20,
  DynRevised = 21,
};

enum class StampGroup : std::uint8_t { Standard, SignHere, Dynamic };

StampGroup stamp_group(StampKind kind);
// The /Name of the Stamp annotation ("Approved", "SVCompleted", ...).
std::string_view stamp_name(StampKind kind);
// The label drawn in the stamp's appearance ("APPROVED").
std::string_view stamp_label(StampKind kind);
// The /Subj comment creation writes: "Stamp", "Sign Here" or "Dynamic stamp".
std::string_view stamp_subject(StampKind kind);
// The default size in points: the label's Helvetica width at 16 points
// times 1.12 plus 24 (plus 14 for sign-here stamps), at least 80 wide; 30
// high, 42 for dynamic stamps.
Size stamp_size(StampKind kind);
// The kind whose /Name has exactly these bytes.
std::optional<StampKind> stamp_kind_of_name(std::string_view name);

// ---- Sticky note and file attachment icons ----

enum class NoteIcon : std::uint8_t {
  Comment = 0,
  Note = 1,
  Help = 2,
  Insert = 3,
  Key = 4,
  NewParagraph = 5,
  Paragraph = 6,
  Check = 7,
  Circle = 8,
  Cross = 9,
  CrossHairs = 10,
  Star = 11,
  RightArrow = 12,
  UpArrow = 13,
};

enum class AttachmentIcon : std::uint8_t { PushPin = 0, Paperclip = 1, Graph = 2, Tag = 3 };

std::string_view note_icon_name(NoteIcon icon);
std::string_view attachment_icon_name(AttachmentIcon icon);
// One of the 14 icon names, letter case significant.
std::optional<NoteIcon> parse_note_icon(std::string_view text);
// "pushpin", "paperclip", "graph" or "tag", without regard to ASCII case.
std::optional<AttachmentIcon> parse_attachment_icon(std::string_view text);
// The /Name of a sticky note when it is a name stored directly and one of
// the 14 icon names exactly; Note otherwise.
NoteIcon note_icon_of(const cos::Dictionary& dict);
// The /Name of a file attachment when it is a name stored directly and one
// of the four icon names exactly; PushPin otherwise.
AttachmentIcon attachment_icon_of(const cos::Dictionary& dict);

// ---- Fill-and-sign marks ----

enum class SignMark : std::uint8_t { Check = 0, Cross = 1, Dot = 2, Line = 3 };

// The private /Name of the mark's Stamp annotation ("SVCheck", ...).
std::string_view sign_mark_name(SignMark mark);
// The /Subj of the mark ("Checkmark", "Cross", "Dot", "Line").
std::string_view sign_mark_subject(SignMark mark);
// The mark whose private /Name has exactly these bytes.
std::optional<SignMark> sign_mark_of_name(std::string_view name);

// ---- Line endings ----

enum class LineEnding : std::uint8_t {
  None = 0,
  Square = 1,
  Circle = 2,
  Diamond = 3,
  OpenArrow = 4,
  ClosedArrow = 5,
  Butt = 6,
  ROpenArrow = 7,
  RClosedArrow = 8,
  Slash = 9,
};

// The ending at the start and at the end of a line or of connected lines.
struct LineEndPair {
  LineEnding start = LineEnding::None;
  LineEnding end = LineEnding::None;
  friend bool operator==(const LineEndPair&, const LineEndPair&) = default;
};

// The PDF name of an ending ("OpenArrow").
std::string_view line_ending_name(LineEnding ending);
// One of the ten ending names, exactly as written in LineEnding.
std::optional<LineEnding> parse_line_ending(std::string_view text);
// The endings of an /LE array: every element must be a name whose bytes are
// valid UTF-8 and one of the ten ending names, else none (the whole array
// counts as absent). An empty list gives an empty list.
std::optional<std::vector<LineEnding>> parse_line_ending_array(std::span<const cos::Object> values);

// ---- Text box border shapes ----

enum class BorderShape : std::uint8_t { Rectangle = 0, Oval = 1, Circle = 2 };

// The name stored under SVBorderShape: "Oval" or "Circle"; none for a
// rectangle, which is stored by leaving the key out.
std::optional<std::string_view> border_shape_name(BorderShape shape);
// "rectangle", "oval" or "circle", without regard to ASCII case.
std::optional<BorderShape> parse_border_shape(std::string_view text);
// Rectangle when the dictionary has /CL (a callout is always rectangular);
// otherwise Oval or Circle when SVBorderShape is that name stored directly,
// byte for byte; Rectangle in every other case.
BorderShape border_shape(const cos::Dictionary& dict);
// The rectangle an oval or circle text box lays its text out in: per axis
// the centre of the outer rectangle (corners in any order) plus and minus
// max(((hi - lo) / 2 - e) / sqrt 2, 0.5), where e = max(width, 0) + 1.
Rect ellipse_text_rect(const Rect& outer, double border_width);

// ---- Review states ----

enum class ReviewStatus : std::uint8_t { None = 0, Accepted = 1, Rejected = 2, Cancelled = 3, Completed = 4 };

// The /State text a status reply records ("Accepted").
std::string_view review_status_name(ReviewStatus status);
// "none", "accepted", "rejected", "cancelled" or "completed", without regard
// to ASCII case.
std::optional<ReviewStatus> parse_review_status(std::string_view text);

// ---- Positions ----

// How many values each vocabulary has.
template <class E>
struct VocabularySize;
template <>
struct VocabularySize<StampKind> : std::integral_constant<std::size_t, 22> {};
template <>
struct VocabularySize<NoteIcon> : std::integral_constant<std::size_t, 14> {};
template <>
struct VocabularySize<AttachmentIcon> : std::integral_constant<std::size_t, 4> {};
template <>
struct VocabularySize<SignMark> : std::integral_constant<std::size_t, 4> {};
template <>
struct VocabularySize<LineEnding> : std::integral_constant<std::size_t, 10> {};
template <>
struct VocabularySize<BorderShape> : std::integral_constant<std::size_t, 3> {};
template <>
struct VocabularySize<ReviewStatus> : std::integral_constant<std::size_t, 5> {};

// The value at a position of its list, or none past the end.
template <class E>
constexpr std::optional<E> vocabulary_at(std::uint64_t position) {
  if (position >= VocabularySize<E>::value) return std::nullopt;
  return static_cast<E>(position);
}

// ---- Kinds of new comments ----

// The kind of a new comment. Text markup has the variants 0 highlight,
// 1 underline, 2 strike-out and 3 squiggly; a stamp's variant is its stamp
// kind (0 to 16 standard, 17 to 21 dynamic).
enum class CommentKind : std::uint8_t {
  StickyNote = 0,
  TextMarkup = 1,
  Rectangle = 2,
  Oval = 3,
  Line = 4,
  FreehandHighlight = 5,
  Pencil = 6,
  TextBox = 7,
  Typewriter = 8,
  FillSignMark = 9,
  DrawnSignature = 10,
  Stamp = 11,
  Signature = 12,
  PictureStamp = 13,
  RedactionMark = 14,
  Polygon = 15,
  ConnectedLines = 16,
  Callout = 17,
  InsertedText = 18,
  FileAttachment = 19,
};

}  // namespace vexa::annot
