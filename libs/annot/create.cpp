/*
 * Turns a request for a new comment into a PDF annotation and puts it on a page. create_comment
 * checks the request, builds the dictionary from the shared keys and those CommentKeys adds for
 * the kind at hand, and hands it to store_comment, which adds the objects, has the appearance
 * drawn and extends the page's list. A refused request leaves the document alone, and a failure
 * while storing puts back a copy taken just before. The order of the steps matters: the text
 * helpers read back the DA, Q and Contents that earlier steps wrote into the dictionary.
 */
#include "annot/create.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "annot/appearance/free_text.hpp"
#include "annot/appearance/regenerate.hpp"
#include "annot/numbers.hpp"
#include "annot/pages.hpp"
#include "annot/readers.hpp"
#include "annot/reading.hpp"
#include "annot/editing/updates.hpp"
#include "fonts/standard14.hpp"
#include "fonts/strings.hpp"
#include "fonts/wrap.hpp"
#include "pages/geometry.hpp"

namespace vexa::annot {

namespace {

// Joins several lambdas into one visitor by inheriting their call operators. The lambda types are
// deduced from the braces, which aggregates allow since C++20. Where a visitor has no catch-all
// lambda, a new kind of comment fails to compile until it is handled there.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};

// The most points, quadrilaterals or strokes one request may carry; more is
// refused as unusable geometry rather than written into a huge dictionary.
constexpr std::size_t kMaxPoints = 1'000'000;
// The widest border a request may ask for, in points.
constexpr double kMaxWidth = 1000;
// The largest file a comment may carry.
constexpr std::size_t kMaxAttachment = std::size_t{1} << 30;

// NaN and infinities fail here, as does a value whose size reaches kMaxCoordinate; the limit
// itself is already outside.
bool valid(double v) { return std::isfinite(v) && std::abs(v) < kMaxCoordinate; }
bool valid(const Point& p) { return valid(p.x) && valid(p.y); }
bool valid(const Rect& r) {
  return std::ranges::all_of(r, [](double v) { return valid(v); });
}
// This looks for usable numbers and not for the range 0 to 1: a component of 1.5 passes and is
// brought down to 1 by clamp01 when the colour is written.
bool valid(const Rgb& c) {
  return std::ranges::all_of(c, [](double v) { return valid(v); });
}

// NaN needs its own answer because std::clamp would hand it back unchanged, and it would then
// reach the rounding in hex_colour_of or the numbers written to the file.
double clamp01(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

// Accepts any two opposite corners: {200, 50, 100, 80} becomes {100, 50, 200, 80}. Code that
// subtracts the left from the right edge relies on this order.
Rect normalised(const Rect& r) {
  return {std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]), std::max(r[1], r[3])};
}

// Expects ordered corners and a `by` that is not negative; otherwise the box would shrink or turn
// inside out.
Rect grown(const Rect& r, double by) { return {r[0] - by, r[1] - by, r[2] + by, r[3] + by}; }

// The box of the points; the list is not empty.
Rect points_box(std::span<const Point> points) {
  // Starting from the first point and not from zero keeps the origin out of the box when the
  // points all lie away from it.
  Rect box{points[0].x, points[0].y, points[0].x, points[0].y};
  for (const Point& p : points) {
    box = {std::min(box[0], p.x), std::min(box[1], p.y), std::max(box[2], p.x), std::max(box[3], p.y)};
  }
  return box;
}

// Flattens the quadrilaterals in their given order, four points apiece, so that one check and one
// box calculation serve for all of them. An empty list gives an empty result, which the caller has
// to catch before it calls points_box.
std::vector<Point> quad_points(std::span<const Quad> quads) {
  std::vector<Point> points;
  points.reserve(quads.size() * 4);
  for (const Quad& q : quads) points.insert(points.end(), q.begin(), q.end());
  return points;
}

Error invalid_geometry(std::string_view what) { return Error::invalid(fmt::format("invalid {}", what)); }

cos::Object text_object(std::string_view text) { return cos::Object::string(cos::encode_text_string(text)); }

cos::Object rect_object(const Rect& r) { return number_objects(r); }

// The extra room the endings of a line need: 3w + 6 when either end is not
// None.
double ending_room(LineEnding start, LineEnding end, double w) {
  // A line of width 2 with an arrow at one end gets 3 * 2 + 6 = 12 points. The room is the same
  // whichever end has the ending, as the box is grown evenly on all sides.
  return start != LineEnding::None || end != LineEnding::None ? 3 * w + 6 : 0;
}

// Guards against enum values made by casting a number from outside. A negative value turns into a
// huge one in the cast to size_t, so the single comparison covers both ends, provided that the
// list's values run from 0 without gaps.
template <class E>
bool in_vocabulary(E value) {
  return static_cast<std::size_t>(value) < VocabularySize<E>::value;
}

// Whether the small choices of the request are values of their lists.
bool choices_valid(const CommentData& data) {
  // The kinds named here carry an enum or a small number that is later used to pick a name; the
  // rest fall to the generic lambda and pass. A named lambda wins over the generic one because it
  // is the more exact match. A new kind with such a choice therefore passes unchecked until it
  // gets its own lambda.
  return std::visit(
      Overload{
          [](const comment::StickyNote& d) { return in_vocabulary(d.icon); },
          [](const comment::TextMarkup& d) { return d.markup <= 3; },
          [](const comment::Line& d) { return in_vocabulary(d.start_ending) && in_vocabulary(d.end_ending); },
          [](const comment::ConnectedLines& d) {
            return in_vocabulary(d.start_ending) && in_vocabulary(d.end_ending);
          },
          [](const comment::FillSignMark& d) { return in_vocabulary(d.mark); },
          [](const comment::Stamp& d) { return in_vocabulary(d.stamp); },
          [](const comment::Callout& d) { return in_vocabulary(d.ending); },
          [](const comment::FileAttachment& d) { return in_vocabulary(d.icon); },
          [](const comment::Redaction& d) { return d.overlay.font <= 2; },
          [](const auto&) { return true; },
      },
      data);
}

// An unturned page gives nothing, so the callers leave the rotation key out instead of writing 0.
// Values such as 45 or -90 are treated the same way.
std::optional<int> quarter_turn(int rotation) {
  return rotation == 90 || rotation == 180 || rotation == 270 ? std::optional<int>(rotation) : std::nullopt;
}

// A text box's font size: 0 asks for the default; anything else must lie in
// 1..400 points.
std::expected<double, Error> font_size_of(double size) {
  // The comparison with 0 comes first because 0 lies below kMinFontSize and would otherwise be
  // refused. NaN is caught by isfinite, as the two range comparisons would both let it through.
  if (size == 0) return kDefaultFontSize;
  if (!std::isfinite(size) || size < kMinFontSize || size > kMaxFontSize) {
    return std::unexpected(Error::invalid("invalid font size (it must be 1 to 400 points)"));
  }
  return size;
}

// The point where a callout's line meets its box.
Point callout_knee(const Rect& box, const Point& elbow) {
  // The sides are tried before the top and bottom. For a box {100, 100, 200, 150}, an elbow at
  // (80, 200) joins the left side at (100, 125), although it is also above the box; one at (150,
  // 200) joins the top at (150, 150). An elbow inside the box or below it joins the middle of the
  // bottom edge.
  const double mid_y = (box[1] + box[3]) / 2;
  if (elbow.x < box[0]) return {box[0], mid_y};
  if (elbow.x > box[2]) return {box[2], mid_y};
  return {(box[0] + box[2]) / 2, elbow.y > box[3] ? box[3] : box[1]};
}

// The index is capped, so a number above 3 reads the last name and not past the array.
// create_comment has already refused such numbers through choices_valid, but comment_identity can
// be called without that check.
std::string_view markup_subtype(std::uint8_t markup) {
  constexpr std::string_view names[] = {"Highlight", "Underline", "StrikeOut", "Squiggly"};
  return names[std::min<std::size_t>(markup, 3)];
}

// The returned view points into `out`, so it holds for as long as the caller keeps that string
// unchanged. Components are clamped before rounding, which keeps each one to two hex digits: {1,
// 0.5, 0} gives 127.5 for green, rounded to 128, and so #FF8000.
std::string_view hex_colour_of(const Rgb& rgb, std::string& out) {
  out = fmt::format("#{:02X}{:02X}{:02X}", static_cast<int>(std::lround(clamp01(rgb[0]) * 255)),
                    static_cast<int>(std::lround(clamp01(rgb[1]) * 255)),
                    static_cast<int>(std::lround(clamp01(rgb[2]) * 255)));
  return out;
}

// The keys of text boxes, typewriter text and callouts from DA on.
std::expected<void, Error> write_text_box_keys(cos::Dictionary& dict, const NewComment& request,
                                               double font_size) {
  // The size is settled before the first key is written, so a refused size leaves the dictionary
  // without any of these keys.
  const std::expected<double, Error> size = font_size_of(font_size);
  if (!size) return std::unexpected(size.error());
  // DA and Q have to be in place before rich_text runs below, since it takes the font size, colour
  // and alignment from them. Contents must be there too; new_annotation_dict has written it by
  // then.
  dict.set("DA", cos::Object::string(default_appearance(request.colour, request.border_colour, *size)));
  dict.set("Q", cos::Object::integer(0));
  // The background of a FreeText is its /C: that is what viewers and the
  // appearance builder paint.
  if (request.fill) dict.set("C", colour_array(*request.fill));
  solid_border_style(dict, request.width);
  rich_text(dict);
  return {};
}

// The trimmed name and the bytes of a file to attach.
using Attachment = std::optional<std::pair<std::string, const std::vector<std::uint8_t>*>>;

// Declared ahead of its body because create_comment, which stands before it, calls it. Both
// unnamed namespaces in this file are the same one, so the later definition matches this
// declaration.
std::expected<std::uint64_t, Error> store_comment(cos::Document& document, cos::Dictionary dict,
                                                  cos::ObjectId page, const Attachment& attachment,
                                                  bool name_as_contents,
                                                  const std::optional<Rect>& popup_rect,
                                                  const EditStamp& stamp);

}  // namespace

// Without a date in the stamp an M already in the dictionary stays as it is; it is not removed.
void set_modified(cos::Dictionary& dict, const EditStamp& stamp) {
  if (stamp.date) dict.set("M", cos::Object::string(*stamp.date));
}

// The kind is the position of the alternative in the variant, so the enumerators have to stand in
// the same order as the variant's alternatives. Reordering one list without the other would
// silently mislabel comments.
CommentKind comment_kind(const CommentData& data) { return static_cast<CommentKind>(data.index()); }

// Gives the annotation subtype, the subject written to Subj, and the label of the action. Several
// kinds share one subtype, FreeText or Stamp for instance, so the subtype alone does not tell
// which kind was asked for; the subject and the keys CommentKeys writes make the difference.
CommentIdentity comment_identity(const CommentData& data) {
  return std::visit(
      Overload{
          [](const comment::StickyNote&) -> CommentIdentity {
            return {"Text", "Sticky Note", "Add sticky note"};
          },
          [](const comment::TextMarkup& d) -> CommentIdentity {
            constexpr std::string_view subjects[] = {"Highlight", "Underline", "Strikethrough", "Squiggly"};
            constexpr std::string_view labels[] = {"Add highlight", "Add underline", "Add strikethrough",
                                                   "Add squiggly underline"};
            const std::size_t i = std::min<std::size_t>(d.markup, 3);
            return {markup_subtype(d.markup), subjects[i], labels[i]};
          },
          [](const comment::Rectangle&) -> CommentIdentity {
            return {"Square", "Rectangle", "Add rectangle"};
          },
          [](const comment::Oval&) -> CommentIdentity {
            return {"Circle", "Oval", "Add oval"};
          },
          [](const comment::Line& d) -> CommentIdentity {
            // Just one combination counts as an arrow: nothing at the start and an open arrow at
            // the end. A line with the arrow at its start, or with two, is named a plain line,
            // though its endings are still written to LE.
            const bool arrow = d.start_ending == LineEnding::None && d.end_ending == LineEnding::OpenArrow;
            return {"Line", arrow ? "Arrow" : "Line", arrow ? "Add arrow" : "Add line"};
          },
          [](const comment::FreehandHighlight&) -> CommentIdentity {
            return {"Ink", "Freehand Highlight", "Add freehand highlight"};
          },
          [](const comment::Pencil&) -> CommentIdentity {
            return {"Ink", "Pencil", "Add drawing"};
          },
          [](const comment::TextBox&) -> CommentIdentity {
            return {"FreeText", "Text Box", "Add text box"};
          },
          [](const comment::Typewriter&) -> CommentIdentity {
            return {"FreeText", "Typewriter", "Add text"};
          },
          [](const comment::FillSignMark& d) -> CommentIdentity {
            // Capped like the markup names, so that an unknown mark gets the last label instead of
            // reading past the array.
            constexpr std::string_view labels[] = {"Add checkmark", "Add cross", "Add dot", "Add line"};
            return {"Stamp", sign_mark_subject(d.mark),
                    labels[std::min<std::size_t>(std::size_t(d.mark), 3)]};
          },
          [](const comment::DrawnSignature&) -> CommentIdentity {
            return {"Ink", "Signature", "Add signature"};
          },
          [](const comment::Stamp& d) -> CommentIdentity {
            return {"Stamp", stamp_subject(d.stamp), "Add stamp"};
          },
          [](const comment::TypedSignature&) -> CommentIdentity {
            return {"Stamp", "Signature", "Add signature"};
          },
          [](const comment::PictureStamp&) -> CommentIdentity {
            return {"Stamp", "Stamp", "Add stamp"};
          },
          [](const comment::Redaction&) -> CommentIdentity {
            return {"Redact", "Redact", "Add redaction mark"};
          },
          [](const comment::Polygon& d) -> CommentIdentity {
            return {"Polygon", d.cloud ? "Cloud" : "Polygon", d.cloud ? "Add cloud" : "Add polygon"};
          },
          [](const comment::ConnectedLines&) -> CommentIdentity {
            return {"PolyLine", "Polygonal Line", "Add connected lines"};
          },
          [](const comment::Callout&) -> CommentIdentity {
            return {"FreeText", "Callout", "Add callout"};
          },
          [](const comment::InsertedText&) -> CommentIdentity {
            return {"Caret", "Inserted Text", "Add inserted text"};
          },
          [](const comment::FileAttachment&) -> CommentIdentity {
            return {"FileAttachment", "File Attachment", "Add file attachment"};
          },
      },
      data);
}

std::expected<Rect, Error> validate_geometry(const CommentData& data, double width) {
  // A width that is negative, NaN or infinite counts as 0 here, so it cannot shrink the box or
  // spoil the sums below. The half width h is used for growing boxes because a stroke lies half on
  // either side of its path.
  const double w = width > 0 && std::isfinite(width) ? width : 0;
  const double h = w / 2;

  // The size is measured on the ordered corners, so a rectangle dragged from right to left is as
  // good as any other. The check on `r` comes first in the condition and stops NaN from slipping
  // past the size comparisons, which would be false for it.
  const auto sized_rect = [](const Rect& r, double least,
                             std::string_view what) -> std::expected<Rect, Error> {
    const Rect n = normalised(r);
    if (!valid(r) || n[2] - n[0] < least || n[3] - n[1] < least)
      return std::unexpected(invalid_geometry(what));
    return n;
  };
  // The point given is the top left corner of a 20 by 20 icon: (100, 500) yields {100, 480, 120,
  // 500}. The returned box is ordered although it extends downwards, as y grows upwards on the
  // page.
  const auto position = [](const Point& p) -> std::expected<Rect, Error> {
    if (!valid(p)) return std::unexpected(invalid_geometry("position"));
    return Rect{p.x, p.y - 20, p.x + 20, p.y};
  };
  // The test for an empty list has to stand before points_box, which reads the first point without
  // asking. The limit counts quadrilaterals, so up to four million points can pass.
  const auto quads = [](std::span<const Quad> list) -> std::expected<Rect, Error> {
    const std::vector<Point> points = quad_points(list);
    if (points.empty() || list.size() > kMaxPoints ||
        !std::ranges::all_of(points, [](const Point& p) { return valid(p); })) {
      return std::unexpected(invalid_geometry("text area (no quadrilaterals)"));
    }
    return points_box(points);
  };
  // An unusable point does not end the loop; it lifts the count above the limit, and since later
  // strokes can only add to it or set it there again, it stays above. The box is then not worked
  // out and the request is refused. Empty strokes are tolerated as long as some other stroke has a
  // point.
  const auto strokes = [h](const std::vector<std::vector<Point>>& list) -> std::expected<Rect, Error> {
    std::size_t count = 0;
    for (const auto& stroke : list) {
      count += stroke.size();
      if (!std::ranges::all_of(stroke, [](const Point& p) { return valid(p); })) count = kMaxPoints + 1;
    }
    const std::optional<std::array<double, 4>> box = count <= kMaxPoints ? ink_bounds(list) : std::nullopt;
    if (count == 0 || !box) return std::unexpected(invalid_geometry("drawing (no points)"));
    // The extra point beyond half the width leaves a margin around the stroke, so a width of 4
    // grows the box by 3 on each side.
    return grown(*box, h + 1);
  };

  // Each kind has its own rule, with no catch-all. The result becomes the annotation's Rect, and
  // for drawn shapes it includes the room that the stroke and its decorations take up outside the
  // given points.
  return std::visit(
      Overload{
          [&](const comment::StickyNote& d) { return position(d.position); },
          [&](const comment::FileAttachment& d) { return position(d.position); },
          [&](const comment::TextMarkup& d) { return quads(d.quads); },
          [&](const comment::Redaction& d) { return quads(d.quads); },
          [&](const comment::Rectangle& d) { return sized_rect(d.rect, 1, "rectangle (too small)"); },
          [&](const comment::Oval& d) { return sized_rect(d.rect, 1, "rectangle (too small)"); },
          [&](const comment::FillSignMark& d) { return sized_rect(d.rect, 1, "rectangle (too small)"); },
          [&](const comment::Stamp& d) { return sized_rect(d.rect, 1, "rectangle (too small)"); },
          [&](const comment::TypedSignature& d) -> std::expected<Rect, Error> {
            // The outline is checked for usable points and for their total number, but it does not
            // influence the box: the signature's place is the rectangle alone.
            std::size_t count = 0;
            for (const auto& contour : d.outline) {
              count += contour.size();
              if (!std::ranges::all_of(contour, [](const Point& p) { return valid(p); })) {
                return std::unexpected(invalid_geometry("rectangle (too small)"));
              }
            }
            if (count > kMaxPoints) return std::unexpected(invalid_geometry("rectangle (too small)"));
            return sized_rect(d.rect, 1, "rectangle (too small)");
          },
          [&](const comment::TextBox& d) { return sized_rect(d.rect, 1, "rectangle (too small)"); },
          [&](const comment::Typewriter& d) { return sized_rect(d.rect, 1, "rectangle (too small)"); },
          [&](const comment::InsertedText& d) { return sized_rect(d.rect, 1, "caret"); },
          [&](const comment::PictureStamp& d) -> std::expected<Rect, Error> {
            // Pictures may be smaller than one point in either direction; they just need some
            // width and some height. That is why this does not go through sized_rect.
            const Rect n = normalised(d.rect);
            if (!valid(d.rect) || !(n[0] < n[2]) || !(n[1] < n[3])) {
              return std::unexpected(invalid_geometry("rectangle (empty)"));
            }
            return n;
          },
          [&](const comment::Line& d) -> std::expected<Rect, Error> {
            // The length is measured along the line, so a horizontal or vertical line is fine
            // although its box has no height or width.
            if (!valid(d.start) || !valid(d.end) ||
                std::hypot(d.end.x - d.start.x, d.end.y - d.start.y) < 1) {
              return std::unexpected(invalid_geometry("line (too short)"));
            }
            const std::array<Point, 2> ends{d.start, d.end};
            // With a width of 2 and an arrow, every side grows by 1 + 12 + 1 = 14 points; without
            // endings it grows by 2.
            return grown(points_box(ends), h + ending_room(d.start_ending, d.end_ending, w) + 1);
          },
          [&](const comment::FreehandHighlight& d) { return strokes(d.strokes); },
          [&](const comment::Pencil& d) { return strokes(d.strokes); },
          [&](const comment::DrawnSignature& d) { return strokes(d.strokes); },
          [&](const comment::Polygon& d) -> std::expected<Rect, Error> {
            const Error error = invalid_geometry("polygon (it needs three points)");
            if (d.points.size() < 3 || d.points.size() > kMaxPoints ||
                !std::ranges::all_of(d.points, [](const Point& p) { return valid(p); })) {
              return std::unexpected(error);
            }
            const Rect box = points_box(d.points);
            // A polygon has to extend by at least one point both ways, so three points on one
            // horizontal line are refused.
            if (box[2] - box[0] < 1 || box[3] - box[1] < 1) return std::unexpected(error);
            // The bulges of a cloud reach outside its vertices. At width 2 the cloud term is 1.5 *
            // (1.5 * 2 + 6) = 13.5, which together with 1 + 1 grows the box by 15.5 points.
            return grown(box, h + 1 + (d.cloud ? 1.5 * (1.5 * w + 6) : 0));
          },
          [&](const comment::ConnectedLines& d) -> std::expected<Rect, Error> {
            const Error error = invalid_geometry("connected lines (they need two points)");
            if (d.points.size() < 2 || d.points.size() > kMaxPoints ||
                !std::ranges::all_of(d.points, [](const Point& p) { return valid(p); })) {
              return std::unexpected(error);
            }
            const Rect box = points_box(d.points);
            // Connected lines need their extent in one direction only, unlike a polygon: a flat
            // line from (0, 0) to (50, 0) passes.
            if (std::max(box[2] - box[0], box[3] - box[1]) < 1) return std::unexpected(error);
            return grown(box, h + ending_room(d.start_ending, d.end_ending, w) + 1);
          },
          [&](const comment::Callout& d) -> std::expected<Rect, Error> {
            const Rect box =
                normalised({d.box_corner_a.x, d.box_corner_a.y, d.box_corner_b.x, d.box_corner_b.y});
            // The elbow and the tip may lie anywhere, even inside the box; they just have to be
            // usable coordinates.
            if (!valid(d.box_corner_a) || !valid(d.box_corner_b) || !valid(d.elbow) || !valid(d.tip) ||
                box[2] - box[0] < 1 || box[3] - box[1] < 1) {
              return std::unexpected(invalid_geometry("callout"));
            }
            const std::array<Point, 2> line{d.elbow, d.tip};
            // Room for an ending is reserved even if the callout has none, 14 points at width 2.
            // The result is the union of the text box and this reach, so the text box lies within
            // it, and the insets that CommentKeys works out from the two cannot be negative.
            const Rect reach = grown(points_box(line), 3 * w + 6 + h + 1);
            return Rect{std::min(box[0], reach[0]), std::min(box[1], reach[1]), std::max(box[2], reach[2]),
                        std::max(box[3], reach[3])};
          },
      },
      data);
}

cos::Dictionary new_annotation_dict(std::string_view subtype, const Rect& rect, cos::ObjectId page,
                                    std::string_view contents, std::string_view author,
                                    const EditStamp& stamp) {
  // Holds what every new annotation shares; the kinds add to it and may replace what is here, as
  // the note and the file attachment do with F. Author, name and dates are left out when they are
  // missing, whereas Contents is written even when empty.
  cos::Dictionary dict;
  dict.set("Type", cos::Object::name("Annot"));
  dict.set("Subtype", cos::Object::name(subtype));
  dict.set("Rect", rect_object(rect));
  dict.set("Contents", text_object(contents));
  if (!author.empty()) dict.set("T", text_object(author));
  if (stamp.date) {
    // The same date goes into both keys, so a new comment counts as last modified when it was
    // made.
    dict.set("M", cos::Object::string(*stamp.date));
    dict.set("CreationDate", cos::Object::string(*stamp.date));
  }
  if (!stamp.name.empty()) dict.set("NM", text_object(stamp.name));
  dict.set("P", cos::Object::reference(page));
  dict.set("F", cos::Object::integer(kPrintFlag));
  return dict;
}

// Adds a closed popup window for the comment `parent` and links the two both ways. The caller
// keeps ownership of `annots` and has to write it back to the page, because this just appends to
// it. Without a rectangle there is no popup and that counts as success.
std::expected<void, Error> new_popup(cos::Document& document, std::uint32_t parent,
                                     const std::optional<Rect>& rect, std::vector<cos::Object>& annots) {
  if (!rect) return {};
  // The parent must already be stored, under generation 0. It is changed on a copy and put back
  // whole, so the stored object stays as it was until replace_object.
  const cos::ObjectPtr stored = document.get_object(parent, 0);
  cos::Object parent_value = stored ? clone_object(*stored) : cos::Object();
  cos::Dictionary* parent_dict = parent_value.as_dictionary();
  // Should the parent turn out to be a stream, the link goes into its dictionary; anything else
  // that is no dictionary is an error, found before the popup is added.
  if (!parent_dict && parent_value.as_stream()) parent_dict = &parent_value.as_stream()->dict;
  if (!parent_dict) return std::unexpected(Error::cos(cos::Error::not_dictionary({parent, 0})));

  cos::Dictionary popup;
  popup.set("Type", cos::Object::name("Annot"));
  popup.set("Subtype", cos::Object::name("Popup"));
  popup.set("Rect", rect_object(*rect));
  popup.set("Parent", cos::Object::reference(parent, 0));
  popup.set("Open", cos::Object::boolean(false));
  popup.set("F", cos::Object::integer(kIconFlags));
  const cos::ObjectId popup_id = document.add_dictionary(std::move(popup));

  // The popup is added before this point because its object number is needed for the link.
  parent_dict->set("Popup", cos::Object::reference(popup_id));
  if (auto stored_back = document.replace_object(parent, 0, std::move(parent_value)); !stored_back) {
    return std::unexpected(Error::cos(stored_back.error()));
  }
  // Appended after the comment itself, so the index store_comment returns for the comment is not
  // shifted.
  annots.push_back(cos::Object::reference(popup_id));
  return {};
}

std::string default_appearance(const Rgb& text, const std::optional<Rgb>& border, double size) {
  // The border colour, if there is one, travels in the same string as the text colour, set by RG
  // where the text uses rg. The piece ends in a space so that it joins on to the font name: black
  // text with a red border at 12 points reads like "0 0 0 rg 1 0 0 RG /Helv 12 Tf".
  std::string stroke;
  if (border) {
    stroke = fmt::format("{} {} {} RG ", fmt_number(clamp01((*border)[0])), fmt_number(clamp01((*border)[1])),
                         fmt_number(clamp01((*border)[2])));
  }
  return fmt::format("{} {} {} rg {}/Helv {} Tf", fmt_number(clamp01(text[0])), fmt_number(clamp01(text[1])),
                     fmt_number(clamp01(text[2])), stroke, fmt_number(size));
}

// Writes as few keys as possible: a missing CA stands for 1, a missing ca for the stroke's
// opacity, and a missing SVTextOpacity for the fill's. With 0.5 for all three just CA is written;
// with 1, 0.3 and 1 the result is ca 0.3 and SVTextOpacity 1. Keys that are not needed are
// removed, so an already filled dictionary does not keep old values.
void write_opacity(cos::Dictionary& dict, double stroke, double fill, double text) {
  if (stroke == 1) {
    dict.remove("CA");
  } else {
    dict.set("CA", cos::Object::real(stroke));
  }
  if (fill == stroke) {
    dict.remove("ca");
  } else {
    dict.set("ca", cos::Object::real(fill));
  }
  if (text == fill) {
    dict.remove("SVTextOpacity");
  } else {
    dict.set("SVTextOpacity", cos::Object::real(text));
  }
}

// Sets Rect to the outline of the border and RD to the distances from there to the text box, so
// that the box can be found again by taking RD off Rect. This replaces the Rect that
// new_annotation_dict wrote. For Circle the dictionary must already hold Contents, DA and any
// SVTextRotate, since the radius depends on them.
void write_border_shape(cos::Dictionary& dict, const Rect& rect, BorderShape shape, double width) {
  const Rect r = normalised(rect);
  const double w = std::max(width, 0.0);
  const double cx = (r[0] + r[2]) / 2;
  const double cy = (r[1] + r[3]) / 2;
  Rect outer = r;
  switch (shape) {
    case BorderShape::Rectangle:
      dict.set("Rect", rect_object(r));
      // A plain rectangle is recorded by the absence of both keys, so those of an earlier shape
      // have to go.
      dict.remove("SVBorderShape");
      dict.remove("RD");
      return;
    case BorderShape::Oval: {
      const double p = w + 1;
      // An ellipse through the four corners of a box has half axes of sqrt(2) times half the box's
      // sides. A box of 100 by 40 with a border of 1 gives 50 * 1.414 + 2 = 72.7 across and 20 *
      // 1.414 + 2 = 30.3 upwards, the 2 being the border and one point of margin.
      const double ax = (r[2] - r[0]) / 2 * std::sqrt(2.0) + p;
      const double ay = (r[3] - r[1]) / 2 * std::sqrt(2.0) + p;
      outer = {cx - ax, cy - ay, cx + ax, cy + ay};
      break;
    }
    case BorderShape::Circle: {
      const std::optional<std::int64_t> turn = dict.get_integer("SVTextRotate");
      // Text turned by a quarter runs along the height of the box, so its lines are wrapped to the
      // height. The wrapping width leaves out the border and two points of padding on both sides.
      const bool sideways = turn == 90 || turn == 270;
      const double wrap = (sideways ? r[3] - r[1] : r[2] - r[0]) - 2 * (2 + w);
      const Size text = text_extent(dict, wrap);
      // The circle has to go around the wrapped text, not the corners of the box, but is at least
      // as wide as the longer side. In a box of 100 by 40 with a border of 1, text measuring 90 by
      // 30 needs hypot(45, 15) + 2 = 49.4; half the width, 50, is larger and wins. The insets are
      // then 0, 30, 0 and 30.
      const double radius = std::max(
          {std::hypot(text.width / 2, text.height / 2) + w + 1, (r[2] - r[0]) / 2, (r[3] - r[1]) / 2});
      outer = {cx - radius, cy - radius, cx + radius, cy + radius};
      break;
    }
  }
  dict.set("Rect", rect_object(outer));
  dict.set("SVBorderShape", cos::Object::name(*border_shape_name(shape)));
  // In the order left, bottom, right, top. Both shapes contain the box, so the lower limit of 0
  // just takes off tiny negative values left by rounding.
  const std::array<double, 4> inset{std::max(r[0] - outer[0], 0.0), std::max(r[1] - outer[1], 0.0),
                                    std::max(outer[2] - r[2], 0.0), std::max(outer[3] - r[3], 0.0)};
  dict.set("RD", number_objects(inset));
}

// Measures Contents as Helvetica at the size named in DA, without regard to any rotation. Missing
// or unreadable Contents count as empty text.
Size text_extent(const cos::Dictionary& dict, double wrap_width) {
  const double size = appearance::da_text_style(dict).size;
  std::string text;
  if (const cos::Object* contents = dict.get("Contents"); contents && contents->as_string()) {
    text = cos::decode_text_string(contents->as_string()->bytes);
  }
  const std::vector<std::string> lines =
      fonts::wrap_helvetica_lines(text, size, std::max(std::isfinite(wrap_width) ? wrap_width : 1.0, 1.0));
  // Even without lines the height is that of one line, so a shape drawn around the text does not
  // collapse.
  if (lines.empty()) return {0, size * 1.2};
  double widest = 0;
  for (const std::string& line : lines) widest = std::max(widest, fonts::helvetica_text_width(line, size));
  // Lines are 1.2 times the font size apart: three lines at 10 points are 36 points high.
  return {widest, size * static_cast<double>(lines.size()) * 1.2};
}

cos::Object colour_array(const Rgb& rgb) {
  return cos::Object::array({cos::Object::real(clamp01(rgb[0])), cos::Object::real(clamp01(rgb[1])),
                             cos::Object::real(clamp01(rgb[2]))});
}

// Used for rectangles, lines, vertices and insets alike, so that coordinates are all turned into
// objects by geometry_number in the same way.
cos::Object number_objects(std::span<const double> numbers) {
  cos::Array items;
  items.reserve(numbers.size());
  for (const double n : numbers) items.push_back(geometry_number(n));
  return cos::Object::array(std::move(items));
}

// Builds a fresh BS instead of changing one that is there, so leftover entries such as a dash
// pattern go away. The comparison is false for NaN, which therefore becomes 0 just as a negative
// width does.
void solid_border_style(cos::Dictionary& dict, double width) {
  cos::Dictionary bs;
  bs.set("W", cos::Object::real(width > 0 ? width : 0));
  bs.set("S", cos::Object::name("S"));
  dict.set("BS", cos::Object::dictionary(std::move(bs)));
}

std::string ascii_alnum_filter(std::string_view text) {
  std::string out;
  // Works byte by byte on plain ASCII ranges, so the result does not depend on the locale, and the
  // bytes of an accented letter in UTF-8 drop out: "My Stamp-2" becomes "MyStamp2". A name without
  // any such character gives an empty string.
  for (const char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out.push_back(c);
  }
  return out;
}

void write_redaction_keys(cos::Dictionary& dict, const NewComment& request, const comment::Redaction& data) {
  dict.set("C", colour_array(request.colour));
  // Unlike the other kinds with an interior colour, a redaction without a fill still gets IC, in
  // black.
  dict.set("IC", colour_array(request.fill.value_or(Rgb{0, 0, 0})));
  dict.set("QuadPoints", number_objects(flatten_quads(data.quads)));
  // Without overlay text the font, alignment and repeat settings have nothing to apply to and are
  // left out.
  if (data.overlay_text.empty()) return;
  constexpr std::string_view fonts[] = {"Helv", "TiRo", "Cour"};
  const Rgb& c = data.overlay.colour;
  // A size of 0 is written as 0 and not replaced by kDefaultFontSize, in contrast to the text
  // boxes, whose size goes through font_size_of.
  const double size = data.overlay.font_size > 0 ? std::min(data.overlay.font_size, kMaxFontSize) : 0;
  dict.set("OverlayText", text_object(data.overlay_text));
  dict.set("DA", cos::Object::string(fmt::format("{} {} {} rg /{} {} Tf", fmt_number(clamp01(c[0])),
                                                 fmt_number(clamp01(c[1])), fmt_number(clamp01(c[2])),
                                                 fonts[std::min<std::size_t>(data.overlay.font, 2)],
                                                 fmt_number(size))));
  dict.set("Q", cos::Object::integer(std::min<std::int64_t>(data.overlay.alignment, 2)));
  if (data.overlay.repeat) dict.set("Repeat", cos::Object::boolean(true));
}

void rich_text(cos::Dictionary& dict) {
  // The style is read back from DA instead of being passed in, so the rich text agrees with the
  // plain keys. DA, Q and Contents must therefore be written first, and this has to run again
  // whenever one of them changes.
  const appearance::TextStyle style = appearance::da_text_style(dict);
  std::string_view align = "left";
  if (const std::optional<std::int64_t> q = dict.get_integer("Q")) {
    if (*q == 1) align = "center";
    if (*q == 2) align = "right";
  }
  std::string hex;
  // The returned view is ignored because `hex` itself receives the text and is used below in both
  // strings.
  hex_colour_of(style.colour, hex);
  const std::string size = fmt_number(style.size);

  std::string text;
  if (const cos::Object* contents = dict.get("Contents"); contents && contents->as_string()) {
    text = cos::decode_text_string(contents->as_string()->bytes);
  }
  // One paragraph per line: an empty text is one empty paragraph, and a
  // final line feed leaves a last, empty one.
  std::string body;
  std::size_t start = 0;
  // The comparison includes the end so that an empty text still makes one pass. Once no line feed
  // is left, `end` is the size and `start` moves one beyond it, which ends the loop. For "ab" and
  // a line feed, the passes cover positions 0 to 2 and then the empty rest at 3.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    body += escape_xml(std::string_view(text).substr(start, end - start));
    start = end + 1;
  }
  dict.set("DS", text_object(fmt::format("font: Helvetica {}pt; text-align:{}; color:{}", size, align, hex)));
  const std::string rc = fmt::format(
      "<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\" "
      "xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\" xfa:spec=\"2.0.2\" "
      "style=\"font-size:{}pt;text-align:{};color:{};font-weight:normal;font-style:normal;"
      "font-family:Helvetica;font-stretch:normal\">{}</body>",
      size, align, hex, body);
  dict.set("RC", text_object(rc));
}

namespace {

// The keys one kind of comment adds to its dictionary, one member per kind,
// with the pieces the kinds share; what a kind adds besides its keys (a
// popup, an attached file, the fill-and-sign mark) is kept for storing.
struct CommentKeys {
  // The first three members are references, so the dictionary, the request and the checked
  // rectangle have to outlive this object. create_comment fills the members by position, which
  // ties their order here to that call.
  cos::Dictionary& dict;
  const NewComment& request;
  // Must hold a value: the kinds read it with * and do not ask again.
  const std::expected<Rect, Error>& rect;
  int rotation = 0;
  // What follows is output: the kinds set these while they are visited, and create_comment reads
  // them afterwards.
  std::optional<Rect> popup_rect;
  Attachment attachment;
  bool fill_sign = false;

  void colour() { dict.set("C", colour_array(request.colour)); }
  // With no fill in the request the key stays out, which leaves the shape unfilled.
  void interior() {
    if (request.fill) dict.set("IC", colour_array(*request.fill));
  }
  void border() { solid_border_style(dict, request.width); }
  // One ending is enough for the key, and then both are written, the start first.
  void endings(LineEnding start, LineEnding end) {
    if (start != LineEnding::None || end != LineEnding::None) dict.set("LE", line_ending_object(start, end));
  }
  void ink(const std::vector<std::vector<Point>>& strokes) {
    colour();
    dict.set("InkList", cos::Object::array(ink_list_arrays(strokes)));
  }
  void stamp_turn() {
    if (const std::optional<int> turn = quarter_turn(rotation))
      dict.set("SVStampRotate", cos::Object::integer(*turn));
  }
  // The order counts: the font, border and text keys come first, then the turn, and the border
  // shape last, because for a circle it measures the text with all of these. The box need not be
  // ordered, as write_border_shape does that itself.
  std::expected<void, Error> text_box(bool typewriter, double font_size, const Rect& box) {
    if (typewriter) dict.set("IT", cos::Object::name("FreeTextTypeWriter"));
    if (auto written = write_text_box_keys(dict, request, font_size); !written) return written;
    if (const std::optional<int> turn = quarter_turn(rotation))
      dict.set("SVTextRotate", cos::Object::integer(*turn));
    write_border_shape(dict, box, request.border_shape, request.width);
    return {};
  }

  std::expected<void, Error> operator()(const comment::StickyNote& d);
  std::expected<void, Error> operator()(const comment::TextMarkup& d);
  std::expected<void, Error> operator()(const comment::Rectangle&);
  std::expected<void, Error> operator()(const comment::Oval&);
  std::expected<void, Error> operator()(const comment::Line& d);
  std::expected<void, Error> operator()(const comment::FreehandHighlight& d);
  std::expected<void, Error> operator()(const comment::Pencil& d);
  std::expected<void, Error> operator()(const comment::DrawnSignature& d);
  std::expected<void, Error> operator()(const comment::TextBox& d);
  std::expected<void, Error> operator()(const comment::Typewriter& d);
  std::expected<void, Error> operator()(const comment::FillSignMark& d);
  std::expected<void, Error> operator()(const comment::Stamp& d);
  std::expected<void, Error> operator()(const comment::TypedSignature& d);
  std::expected<void, Error> operator()(const comment::PictureStamp& d);
  std::expected<void, Error> operator()(const comment::Redaction& d);
  std::expected<void, Error> operator()(const comment::Polygon& d);
  std::expected<void, Error> operator()(const comment::ConnectedLines& d);
  std::expected<void, Error> operator()(const comment::Callout& d);
  std::expected<void, Error> operator()(const comment::InsertedText&);
  std::expected<void, Error> operator()(const comment::FileAttachment& d);
};

std::expected<void, Error> CommentKeys::operator()(const comment::StickyNote& d) {
  colour();
  dict.set("Name", cos::Object::name(note_icon_name(d.icon)));
  // Replaces the print flag that new_annotation_dict has set.
  dict.set("F", cos::Object::integer(kIconFlags));
  dict.set("Open", cos::Object::boolean(false));
  // The popup stands 10 points to the right of the icon, 200 wide and 120 high, with its top level
  // with the icon's. A note at (100, 500) has the box {100, 480, 120, 500} and gets its popup at
  // {130, 380, 330, 500}.
  popup_rect = Rect{(*rect)[2] + 10, (*rect)[3] - 120, (*rect)[2] + 210, (*rect)[3]};
  return {};
}

std::expected<void, Error> CommentKeys::operator()(const comment::TextMarkup& d) {
  colour();
  dict.set("QuadPoints", number_objects(flatten_quads(d.quads)));
  return {};
}

std::expected<void, Error> CommentKeys::operator()(const comment::Rectangle&) {
  colour(), interior(), border();
  return {};
}

std::expected<void, Error> CommentKeys::operator()(const comment::Oval&) {
  colour(), interior(), border();
  return {};
}

std::expected<void, Error> CommentKeys::operator()(const comment::Line& d) {
  colour();
  // Start before end, in step with the order of the two names in LE; swapping one pair alone would
  // put the arrow on the wrong end.
  const std::array<double, 4> l{d.start.x, d.start.y, d.end.x, d.end.y};
  dict.set("L", number_objects(l));
  endings(d.start_ending, d.end_ending);
  border();
  return {};
}

std::expected<void, Error> CommentKeys::operator()(const comment::FreehandHighlight& d) {
  ink(d.strokes);
  // Sets the highlight apart from the pencil and the drawn signature, which are Ink annotations
  // with the same list of strokes.
  dict.set("IT", cos::Object::name("FreehandHighlight"));
  border();
  return {};
}

std::expected<void, Error> CommentKeys::operator()(const comment::Pencil& d) {
  ink(d.strokes);
  border();
  return {};
}

std::expected<void, Error> CommentKeys::operator()(const comment::DrawnSignature& d) {
  ink(d.strokes);
  border();
  // Recorded in a member and written by create_comment as SVFillSign, so that the kinds share one
  // place for the key.
  fill_sign = true;
  return {};
}

std::expected<void, Error> CommentKeys::operator()(const comment::TextBox& d) {
  return text_box(false, d.font_size, d.rect);
}

std::expected<void, Error> CommentKeys::operator()(const comment::Typewriter& d) {
  fill_sign = true;
  return text_box(true, d.font_size, d.rect);
}

std::expected<void, Error> CommentKeys::operator()(const comment::FillSignMark& d) {
  colour();
  dict.set("Name", cos::Object::name(sign_mark_name(d.mark)));
  border();
  stamp_turn();
  fill_sign = true;
  return {};
}

std::expected<void, Error> CommentKeys::operator()(const comment::Stamp& d) {
  colour();
  dict.set("Name", cos::Object::name(stamp_name(d.stamp)));
  // Tells these stamps apart from the marks, signatures and pictures that use the Stamp subtype
  // too.
  dict.set("SVStamp", cos::Object::boolean(true));
  if (d.by_line) dict.set("SVByLine", text_object(*d.by_line));
  stamp_turn();
  return {};
}

std::expected<void, Error> CommentKeys::operator()(const comment::TypedSignature& d) {
  colour();
  dict.set("Name", cos::Object::name("SVTypedSignature"));
  // The glyph contours themselves are stored, so the signature's shape stays with the annotation.
  dict.set("SVOutline", cos::Object::array(outline_arrays(d.outline)));
  fill_sign = true;
  return {};
}

std::expected<void, Error> CommentKeys::operator()(const comment::PictureStamp& d) {
  // The prefix is put before the filtered name, so characters that are awkward in a PDF name do
  // not get into it. The picture is referred to by its object id and is not copied.
  const std::string filtered = ascii_alnum_filter(d.name);
  dict.set("Name", cos::Object::name("SVCustom" + filtered));
  dict.set("SVPicture", cos::Object::reference(d.picture));
  dict.set("SVPictureImage", cos::Object::boolean(d.raster));
  dict.set("SVPictureSize",
           cos::Object::array({cos::Object::integer(d.width), cos::Object::integer(d.height)}));
  // The rotation is kept for raster initials and signatures on a turned page and for no other
  // picture. It is compared with 0 directly and does not go through quarter_turn.
  if (d.raster && (filtered == "Initials" || filtered == "Signature") && rotation != 0) {
    dict.set("SVPictureRotate", cos::Object::integer(rotation));
  }
  // Compares the name as it was given, whereas the rotation above goes by the filtered one.
  fill_sign = d.raster && (d.name == "Initials" || d.name == "Signature");
  return {};
}

std::expected<void, Error> CommentKeys::operator()(const comment::Redaction& d) {
  // These values are checked even when there is no overlay text. A font size of 0 is allowed here,
  // and so are sizes between 0 and the least size a text box may have.
  if (!valid(d.overlay.colour) || !std::isfinite(d.overlay.font_size) || d.overlay.font_size < 0 ||
      d.overlay.font_size > kMaxFontSize) {
    return std::unexpected(Error::invalid("invalid style"));
  }
  write_redaction_keys(dict, request, d);
  return {};
}

std::expected<void, Error> CommentKeys::operator()(const comment::Polygon& d) {
  colour(), interior();
  dict.set("Vertices", number_objects(flatten_points(d.points)));
  // Both entries are needed for a cloud: IT names the intent, and BE asks for the cloudy border,
  // at intensity 1. The vertices stay those of the plain polygon.
  if (d.cloud) {
    dict.set("IT", cos::Object::name("PolygonCloud"));
    cos::Dictionary be;
    be.set("S", cos::Object::name("C"));
    be.set("I", cos::Object::integer(1));
    dict.set("BE", cos::Object::dictionary(std::move(be)));
  }
  border();
  return {};
}

std::expected<void, Error> CommentKeys::operator()(const comment::ConnectedLines& d) {
  colour();
  dict.set("Vertices", number_objects(flatten_points(d.points)));
  endings(d.start_ending, d.end_ending);
  border();
  return {};
}

std::expected<void, Error> CommentKeys::operator()(const comment::Callout& d) {
  const Rect box =
      normalised({d.box_corner_a.x, d.box_corner_a.y, d.box_corner_b.x, d.box_corner_b.y});
  // The knee is not part of the request; it is worked out from the same ordered box that RD is
  // based on, so that the line ends at the edge of the box.
  const Point knee = callout_knee(box, d.elbow);
  dict.set("IT", cos::Object::name("FreeTextCallout"));
  // Runs from the tip by way of the elbow to the box, so the first point is the one that carries
  // the ending in LE.
  const std::array<double, 6> cl{d.tip.x, d.tip.y, d.elbow.x, d.elbow.y, knee.x, knee.y};
  dict.set("CL", number_objects(cl));
  dict.set("LE", cos::Object::name(line_ending_name(d.ending)));
  // Rect covers the box, the line and its ending, as validate_geometry worked it out; these insets
  // lead back from it to the text box. Changing the reach there needs no change here, because they
  // are taken from the result.
  const std::array<double, 4> rd{box[0] - (*rect)[0], box[1] - (*rect)[1], (*rect)[2] - box[2],
                                 (*rect)[3] - box[3]};
  dict.set("RD", number_objects(rd));
  return write_text_box_keys(dict, request, d.font_size);
}

std::expected<void, Error> CommentKeys::operator()(const comment::InsertedText&) {
  colour();
  dict.set("Sy", cos::Object::name("None"));
  return {};
}

std::expected<void, Error> CommentKeys::operator()(const comment::FileAttachment& d) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
  };
  // The view is trimmed without copying, and the name is tested for emptiness after that, so one
  // made of blanks is refused as well.
  std::string_view name = d.file_name;
  while (!name.empty() && blank(name.front())) name.remove_prefix(1);
  while (!name.empty() && blank(name.back())) name.remove_suffix(1);
  if (name.empty()) return std::unexpected(Error::invalid("the attached file needs a name"));
  if (d.bytes.size() > kMaxAttachment) {
    return std::unexpected(Error::invalid("the attached file is larger than 1 GiB"));
  }
  colour();
  dict.set("Name", cos::Object::name(attachment_icon_name(d.icon)));
  dict.set("F", cos::Object::integer(kIconFlags));
  // The bytes are passed on by pointer to spare a copy of up to 1 GiB, so the request must stay
  // alive until store_comment has read them. The name is copied, as it is a trimmed part of the
  // original.
  attachment.emplace(std::string(name), &d.bytes);
  return {};
}

}  // namespace

std::expected<std::uint64_t, Error> create_comment(cos::Document& document, const NewComment& request,
                                                   const EditStamp& stamp) {
  const std::expected<std::vector<cos::ObjectId>, Error> pages = page_ids(document);
  if (!pages) return std::unexpected(pages.error());
  // Pages count from 0, so a number equal to the number of pages is already out of range.
  if (request.page >= pages->size()) return std::unexpected(Error::page_missing(request.page));
  const cos::ObjectId page = (*pages)[request.page];

  // A negative width gets through here and is treated as 0 by the geometry, border and shape code;
  // one above kMaxWidth is refused. choices_valid belongs here because the names looked up further
  // on depend on it.
  const bool style_ok = valid(request.colour) && (!request.border_colour || valid(*request.border_colour)) &&
                        (!request.fill || valid(*request.fill)) && std::isfinite(request.opacity) &&
                        std::isfinite(request.width) && request.width <= kMaxWidth &&
                        choices_valid(request.kind);
  if (!style_ok) return std::unexpected(Error::invalid("invalid style"));

  // Has to come before CommentKeys, which relies on a usable rectangle and on lists that are
  // neither empty nor too long.
  const std::expected<Rect, Error> rect = validate_geometry(request.kind, request.width);
  if (!rect) return std::unexpected(rect.error());

  const CommentIdentity identity = comment_identity(request.kind);
  cos::Dictionary dict =
      new_annotation_dict(identity.subtype, *rect, page, request.contents, request.author, stamp);
  dict.set("Subj", text_object(identity.subject));

  // A value that was not given passes, as it takes over another one below. NaN fails both
  // comparisons and is refused.
  const auto opacity_ok = [](std::optional<double> v) { return !v || (*v >= 0 && *v <= 1); };
  if (!(request.opacity >= 0 && request.opacity <= 1) || !opacity_ok(request.fill_opacity) ||
      !opacity_ok(request.text_opacity)) {
    return std::unexpected(Error::invalid("invalid opacity"));
  }
  const double stroke = request.opacity;
  // Each value falls back on the one before: the fill on the stroke, the text on the fill. Asking
  // for an opacity of 0.5 alone therefore makes the whole comment half transparent, with a single
  // key.
  const double fill = request.fill_opacity.value_or(stroke);
  write_opacity(dict, stroke, fill, request.text_opacity.value_or(fill));

  const int rotation = pages::inherited_rotation(document, page);
  CommentKeys kind_keys{dict, request, rect, rotation};
  // The visitor is passed as a named object, not as a temporary, because its popup, attachment and
  // fill-and-sign members are needed after the visit.
  const std::expected<void, Error> keys = std::visit(kind_keys, request.kind);
  if (!keys) return std::unexpected(keys.error());

  if (kind_keys.fill_sign) dict.set("SVFillSign", cos::Object::boolean(true));

  // Done once all the redaction's keys are in the dictionary and before anything is stored, so a
  // refusal here has nothing to undo.
  if (dict.get_name("Subtype") == "Redact") {
    if (const std::optional<UndrawableChar> found = find_undrawable_char(dict)) {
      return std::unexpected(Error::kept(fonts::format_char_escaped(found->label, found->character)));
    }
  }

  // Storing: the attachment's stream and file specification first, then the
  // comment, its appearance, and the page's list. A failure on the way puts
  // the document back as it was, so that no unreferenced objects stay.
  cos::Document before = clone_document(document);
  auto stored =
      store_comment(document, std::move(dict), page, kind_keys.attachment, request.contents.empty(),
                    kind_keys.popup_rect, stamp);
  // The copy is taken after the last check, so refused requests do not pay for it. On failure it
  // replaces the whole document, which also drops an attachment stream or popup that had already
  // been added.
  if (!stored) document = std::move(before);
  return stored;
}

namespace {

std::expected<std::uint64_t, Error> store_comment(cos::Document& document, cos::Dictionary dict,
                                                  cos::ObjectId page, const Attachment& attachment,
                                                  bool name_as_contents,
                                                  const std::optional<Rect>& popup_rect,
                                                  const EditStamp& stamp) {
  if (attachment) {
    const auto& [name, bytes] = *attachment;
    cos::Dictionary params;
    // The size recorded is that of the file itself; the stream's data is compressed separately.
    params.set("Size", cos::Object::integer(static_cast<std::int64_t>(bytes->size())));
    if (stamp.date) params.set("ModDate", cos::Object::string(*stamp.date));
    cos::Dictionary file_dict;
    file_dict.set("Type", cos::Object::name("EmbeddedFile"));
    file_dict.set("Params", cos::Object::dictionary(std::move(params)));
    const cos::ObjectId file =
        document.add_object(cos::Object::stream(cos::Stream::flate(std::move(file_dict), *bytes)));
    cos::Dictionary ef;
    // Both keys point to the one stream, so the file is stored once.
    ef.set("F", cos::Object::reference(file));
    ef.set("UF", cos::Object::reference(file));
    cos::Dictionary spec;
    spec.set("Type", cos::Object::name("Filespec"));
    spec.set("F", text_object(name));
    spec.set("UF", text_object(name));
    spec.set("EF", cos::Object::dictionary(std::move(ef)));
    dict.set("FS", cos::Object::reference(document.add_dictionary(std::move(spec))));
    // Takes the place of the empty Contents written earlier; text given by the user is left as it
    // is.
    if (name_as_contents) dict.set("Contents", text_object(name));
  }

  // Added before it is drawn because regenerate finds the comment by its object number. At this
  // point no page refers to it yet.
  const cos::ObjectId id = document.add_dictionary(std::move(dict));
  if (auto drawn = appearance::regenerate(document, id.number, id.generation); !drawn) {
    return std::unexpected(drawn.error());
  }
  std::vector<cos::Object> annots = page_annots(document, page);
  // Taken before the comment is appended, so it is the comment's own position in the page's list:
  // with three annotations there, the new one is number 3.
  const std::uint64_t index = annots.size();
  annots.push_back(cos::Object::reference(id));
  // Comes after drawing, so that the copy of the comment made there and put back with its popup
  // link already has what regenerate stored.
  if (auto popup = new_popup(document, id.number, popup_rect, annots); !popup) {
    return std::unexpected(popup.error());
  }
  // Last, since it makes the comment and its popup part of the page; until then the list is a
  // local copy.
  if (auto stored = set_page_annots(document, page, std::move(annots)); !stored) {
    return std::unexpected(stored.error());
  }
  return index;
}

}  // namespace

}  // namespace vexa::annot
