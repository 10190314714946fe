// Creating comments: one request (NewComment) becomes a new annotation on a
// page with the keys of its kind, its normal appearance, and for sticky
// notes a pop-up; plus the dictionary writers that the comment edits share
// with creation (default appearance strings, opacities, border shapes, the
// rich text of text boxes and the modification date).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "annot/arrays.hpp"
#include "annot/error.hpp"
#include "annot/geometry.hpp"
#include "annot/kinds.hpp"
#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::annot {

// What the session hands every comment operation of one edit step: the /NM
// of new annotations (a random version-4 UUID in lower-case hexadecimal)
// and the date text of the edit (a PDF date string) written as /M,
// /CreationDate and /ModDate; nothing is dated without one.
struct EditStamp {
  std::string name;
  std::optional<std::string> date;
};

// Sets /M to the stamp's date as a literal string (an existing /M keeps its
// place); without a date nothing changes.
void set_modified(cos::Dictionary& dict, const EditStamp& stamp);

// The data each kind of new comment carries. Geometry is in the page's user
// space.
namespace comment {

struct StickyNote {
  NoteIcon icon = NoteIcon::Note;
  Point position;
};
// Markup 0 highlight, 1 underline, 2 strike-out, 3 squiggly.
struct TextMarkup {
  std::uint8_t markup = 0;
  std::vector<Quad> quads;
};
struct Rectangle {
  Rect rect{};
};
struct Oval {
  Rect rect{};
};
struct Line {
  LineEnding start_ending = LineEnding::None;
  LineEnding end_ending = LineEnding::None;
  Point start;
  Point end;
};
struct FreehandHighlight {
  std::vector<std::vector<Point>> strokes;
};
struct Pencil {
  std::vector<std::vector<Point>> strokes;
};
struct TextBox {
  double font_size = 12;
  Rect rect{};
};
struct Typewriter {
  double font_size = 12;
  Rect rect{};
};
struct FillSignMark {
  SignMark mark = SignMark::Check;
  Rect rect{};
};
struct DrawnSignature {
  std::vector<std::vector<Point>> strokes;
};
struct Stamp {
  StampKind stamp = StampKind::Approved;
  Rect rect{};
  std::optional<std::string> by_line;
};
// A signature typed in a font and stored as the outline of its glyphs; the
// contours' points are fractions (0..1) of the rectangle's width and height.
struct TypedSignature {
  Rect rect{};
  std::vector<std::vector<Point>> outline;
};
struct PictureStamp {
  // The picture is a raster image (otherwise a Form XObject).
  bool raster = false;
  Rect rect{};
  cos::ObjectId picture;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string name;
};
// The look of the text a redaction leaves in place of what it removes.
struct OverlayStyle {
  double font_size = 12;
  Rgb colour{0, 0, 0};
  // 0 left, 1 centred, 2 right.
  std::uint8_t alignment = 0;
  // 0 Helvetica, 1 Times, 2 Courier.
  std::uint8_t font = 0;
  bool repeat = false;
};
struct Redaction {
  OverlayStyle overlay;
  std::vector<Quad> quads;
  std::string overlay_text;
};
struct Polygon {
  bool cloud = false;
  std::vector<Point> points;
};
struct ConnectedLines {
  LineEnding start_ending = LineEnding::None;
  LineEnding end_ending = LineEnding::None;
  std::vector<Point> points;
};
struct Callout {
  // The ending drawn at the tip.
  LineEnding ending = LineEnding::OpenArrow;
  // Two opposite corners of the text box.
  Point box_corner_a;
  Point box_corner_b;
  Point elbow;
  Point tip;
  double font_size = 12;
};
struct InsertedText {
  Rect rect{};
};
struct FileAttachment {
  AttachmentIcon icon = AttachmentIcon::PushPin;
  Point position;
  std::string file_name;
  std::vector<std::uint8_t> bytes;
};

}  // namespace comment

// The kind of a new comment with its data; the alternative's position is
// its CommentKind.
using CommentData =
    std::variant<comment::StickyNote, comment::TextMarkup, comment::Rectangle, comment::Oval, comment::Line,
                 comment::FreehandHighlight, comment::Pencil, comment::TextBox, comment::Typewriter,
                 comment::FillSignMark, comment::DrawnSignature, comment::Stamp, comment::TypedSignature,
                 comment::PictureStamp, comment::Redaction, comment::Polygon, comment::ConnectedLines,
                 comment::Callout, comment::InsertedText, comment::FileAttachment>;

CommentKind comment_kind(const CommentData& data);

// The PDF identity of a new comment and the name of its undo step.
struct CommentIdentity {
  std::string_view subtype;
  std::string_view subject;
  std::string_view undo_label;
};
CommentIdentity comment_identity(const CommentData& data);

// A request to create one comment. Colours are red, green, blue in 0..1.
struct NewComment {
  // /IC of rectangles, ovals, polygons and text boxes; a redaction's fill
  // (black when absent).
  std::optional<Rgb> fill;
  // The frame colour of text boxes, typewriter text and callouts (in /DA).
  std::optional<Rgb> border_colour;
  // /ca; absent means the same as `opacity`.
  std::optional<double> fill_opacity;
  // SVTextOpacity; absent means the same as the fill opacity.
  std::optional<double> text_opacity;
  // /C; a text box's text colour.
  Rgb colour{0, 0, 0};
  // /CA.
  double opacity = 1;
  // The border width in points.
  double width = 1;
  BorderShape border_shape = BorderShape::Rectangle;
  std::string contents;
  // /T; empty means none.
  std::string author;
  CommentData kind;
  // 0-based page index.
  std::uint64_t page = 0;
};

// Coordinates and colour components of a request stay strictly below this
// magnitude.
inline constexpr double kMaxCoordinate = 1e7;
// Font sizes of text boxes: the default and the range.
inline constexpr double kDefaultFontSize = 12;
inline constexpr double kMinFontSize = 1;
inline constexpr double kMaxFontSize = 400;
// /F of every comment, and of sticky notes, attachments and pop-ups
// (Print, NoZoom, NoRotate).
inline constexpr std::int64_t kPrintFlag = 4;
inline constexpr std::int64_t kIconFlags = 28;

// Adds the comment to its page and returns its 0-based index in the page's
// /Annots. Checks come first and leave the document untouched; a failure
// while storing leaves the new objects unreferenced.
std::expected<std::uint64_t, Error> create_comment(cos::Document& document, const NewComment& request,
                                                   const EditStamp& stamp);

// The /Rect of a new comment of this kind, or Error::invalid "invalid
// {what}" when its geometry is unusable.
std::expected<Rect, Error> validate_geometry(const CommentData& data, double width);

// The base keys of a new annotation: Type, Subtype, Rect, Contents, T
// (unless empty), M and CreationDate (with a date), NM (unless empty), P and
// F 4.
cos::Dictionary new_annotation_dict(std::string_view subtype, const Rect& rect, cos::ObjectId page,
                                    std::string_view contents, std::string_view author,
                                    const EditStamp& stamp);

// With a rectangle: stores a pop-up for the annotation object `parent`
// (generation 0), points the parent's /Popup at it and appends its reference
// to `annots`. Without one, nothing.
std::expected<void, Error> new_popup(cos::Document& document, std::uint32_t parent,
                                     const std::optional<Rect>& rect, std::vector<cos::Object>& annots);

// The /DA of a text box: "r g b rg [R G B RG ]/Helv size Tf", colours
// clamped to 0..1, numbers by fmt_number.
std::string default_appearance(const Rgb& text, const std::optional<Rgb>& border, double size);

// Writes CA (unless 1), ca (unless equal to CA) and SVTextOpacity (unless
// equal to ca), removing the ones left out.
void write_opacity(cos::Dictionary& dict, double stroke, double fill, double text);

// Sets /Rect for a text box laid out in `rect` with the shape, and
// SVBorderShape and /RD for ovals and circles (removed for rectangles).
void write_border_shape(cos::Dictionary& dict, const Rect& rect, BorderShape shape, double width);

// The size (widest line, height of all lines at 1.2 x the font size) of the
// /Contents wrapped in Helvetica at the /DA size to `wrap_width`.
Size text_extent(const cos::Dictionary& dict, double wrap_width);

// Three reals, each clamped to 0..1.
cos::Object colour_array(const Rgb& rgb);
// One real per number, each as geometry_number writes it.
cos::Object number_objects(std::span<const double> numbers);
// /BS << /W width /S /S >>, the width at least 0.
void solid_border_style(cos::Dictionary& dict, double width);
// The ASCII letters and digits of the text, in order.
std::string ascii_alnum_filter(std::string_view text);
void write_redaction_keys(cos::Dictionary& dict, const NewComment& request, const comment::Redaction& data);

// Rebuilds /RC (one paragraph per line of /Contents, styled with the size
// and colour of /DA and the alignment of /Q) and /DS of a text comment.
void rich_text(cos::Dictionary& dict);

}  // namespace vexa::annot
