/*
 * Turns a stamp annotation's dictionary into the form XObject that shows it. build_stamp picks one
 * kind, and the first kind that applies settles the result, so a picture that cannot be placed
 * gives no appearance rather than falling back to the name. The draft moves through the chosen
 * path, and the outline, picture and mark drawings are appended to its content, behind whatever it
 * already holds. Marks and text stamps are drawn upright and turned by a Matrix at the end.
 * Pictures set a Matrix of their own, and outlines are not turned.
 */
#include "annot/appearance/stamps.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "annot/appearance/stamp_face.hpp"
#include "annot/kinds.hpp"

namespace vexa::annot::appearance {
namespace {

constexpr Rgb kGreen{0.13, 0.55, 0.13};
constexpr Rgb kRed{0.8, 0.1, 0.1};
constexpr Rgb kBlue{0.1, 0.3, 0.7};
constexpr Rgb kOrange{0.85, 0.35, 0.05};
constexpr Rgb kBlack{0, 0, 0};

// The colour of each stamp kind when the annotation has no C, by position.
constexpr std::array<Rgb, 22> kStampColours{
    kGreen, kGreen, kRed,    kBlue, kGreen,  kBlue,   kBlue,  kBlue, kRed,   kRed,   kBlue,
    kRed,   kGreen, kOrange, kRed,  kOrange, kOrange, kGreen, kRed,  kGreen, kGreen, kBlue,
};

// Appends at the end of the string and leaves what is there, so a prefix already in the draft's
// content stays in front of the drawing.
template <class... Args>
void put(std::string& out, fmt::format_string<Args...> format, Args&&... args) {
  fmt::format_to(std::back_inserter(out), format, std::forward<Args>(args)...);
}

cos::Array reals(std::initializer_list<double> values) {
  cos::Array out;
  for (double v : values) out.push_back(cos::Object::real(v));
  return out;
}

// Outline signature: every inner array's numbers as x, y pairs in the unit
// square of the Rect, all shapes filled together with the non-zero rule.
cos::Stream outline_signature(const DrawContext& context, Draft draft, const cos::Array& shapes) {
  const auto [x0, y0, x1, y1] = context.rect;
  const double width = x1 - x0, height = y1 - y0;
  std::string& out = draft.content;
  out += fill_colour_op(context.colour.value_or(kBlack));
  for (const auto& shape : shapes) {
    const cos::Array* numbers = shape.as_array();
    // An entry that is not itself an array is passed over, and the other shapes are still drawn.
    if (numbers == nullptr) continue;
    std::vector<double> values;
    for (const auto& v : *numbers)
      if (auto n = v.as_number()) values.push_back(*n);
    // Integer division drops a last number without a partner: seven numbers make three points.
    const std::size_t points = values.size() / 2;
    for (std::size_t i = 0; i < points; ++i) {
      // Unit coordinates scale by the Rect's sides: with x0 = 100 and a width of 200, 0.25 lands
      // at 150. The first pair starts a new subpath, so shapes are not joined to each other.
      put(out, "{} {} {}\n", fmt_number(x0 + values[2 * i] * width),
          fmt_number(y0 + values[2 * i + 1] * height), i == 0 ? "m" : "l");
    }
    if (points >= 3) out += "h\n";
  }
  // One fill for all the subpaths lets an inner contour running the other way cut a hole. A fill
  // after each shape would paint such holes solid.
  out += "f\n";
  return new_form_xobject(context.rect, out, std::move(draft.resources));
}

// Picture stamp: the picture XObject placed into the Rect; an image may be
// turned by a quarter turn through the stream's Matrix.
std::optional<cos::Stream> picture_stamp(const DrawContext& context, Draft draft, cos::ObjectId picture) {
  const cos::Dictionary& dict = context.dict();
  // This flag goes into the placement and also decides below whether SVPictureRotate is read at
  // all. A missing or non-boolean entry counts as false.
  bool stretch = false;
  if (const auto* image = dict.get("SVPictureImage"))
    if (auto b = image->as_bool()) stretch = *b;
  std::optional<Size> size;
  if (const auto* entry = dict.get("SVPictureSize");
      entry && entry->as_array() && entry->as_array()->size() == 2) {
    auto w = (*entry->as_array())[0].as_number();
    auto h = (*entry->as_array())[1].as_number();
    // Both sides must be positive numbers; otherwise the placement is worked out without a size.
    if (w && h && *w > 0 && *h > 0) size = Size{*w, *h};
  }
  auto placement = picture_placement(context.rect, stretch, size);
  if (!placement) return std::nullopt;
  // The name Pic written here must match the key set in the XObject resources below, or the
  // picture is not found when the stream is drawn.
  put(draft.content, "q {} /Pic Do Q\n", *placement);
  cos::Dictionary xobjects;
  xobjects.set("Pic", cos::Object::reference(picture));
  draft.resources.set("XObject", cos::Object::dictionary(std::move(xobjects)));
  cos::Stream stream = new_form_xobject(context.rect, draft.content, std::move(draft.resources));
  if (stretch) {
    // A turn about the origin is enough: readers fit the turned BBox back
    // onto the Rect when they show an appearance.
    switch (quarter_turn(dict.get("SVPictureRotate"))) {
      case 90:
        // Maps (x, y) to (-y, x), a quarter turn counterclockwise.
        stream.dict.set("Matrix", cos::Object::array(reals({0, 1, -1, 0, 0, 0})));
        break;
      case 180:
        stream.dict.set("Matrix", cos::Object::array(reals({-1, 0, 0, -1, 0, 0})));
        break;
      case 270:
        stream.dict.set("Matrix", cos::Object::array(reals({0, -1, 1, 0, 0, 0})));
        break;
      default:
        break;
    }
  }
  return stream;
}

// The strokes of a mark as "x y m x y l ... S\n".
std::string mark_path(std::initializer_list<std::initializer_list<Point>> strokes) {
  std::string path;
  for (const auto& stroke : strokes) {
    bool first = true;
    for (const Point& p : stroke) {
      // Tests the whole path, not the stroke, so that a space also parts the last operator of one
      // stroke from the first number of the next.
      if (!path.empty()) path += ' ';
      put(path, "{} {} {}", fmt_number(p.x), fmt_number(p.y), first ? "m" : "l");
      first = false;
    }
  }
  return fmt::format("{} S\n", path);
}

// A fill-and-sign mark drawn into the box in the colour.
std::string sign_mark(SignMark mark, const Rect& box, const Rgb& colour) {
  const auto [bx0, by0, bx1, by1] = box;
  const double bw = bx1 - bx0, bh = by1 - by0, side = std::min(bw, bh);
  // Takes fractions of the box's width and height, measured from its lower left corner, to a
  // point.
  auto at = [&](double fx, double fy) { return Point{bx0 + fx * bw, by0 + fy * bh}; };
  switch (mark) {
    case SignMark::Dot: {
      // The shorter side sets the radius, so the dot stays round: a box of 20 by 10 gives a radius
      // of 3.
      const double cx = bx0 + bw / 2, cy = by0 + bh / 2, r = 0.3 * side;
      return fill_colour_op(colour) + ellipse_path(cx - r, cy - r, cx + r, cy + r) + "f\n";
    }
    case SignMark::Line:
      // The line is as thick as the box is high, held between 0.5 and 2: a height of 1.2 gives
      // 1.2, a height of 10 gives 2.
      return fmt::format("{}{} w 1 J\n{}", stroke_colour_op(colour),
                         fmt_number(std::max(0.5, std::min(2.0, bh))), mark_path({{at(0, 0.5), at(1, 0.5)}}));
    case SignMark::Cross:
      return fmt::format("{}{} w 1 J\n{}", stroke_colour_op(colour), fmt_number(0.12 * side),
                         mark_path({{at(0.18, 0.18), at(0.82, 0.82)}, {at(0.18, 0.82), at(0.82, 0.18)}}));
    case SignMark::Check:
      // The check is the one mark whose stroke has a corner, hence the round join (1 j) besides
      // the round caps (1 J).
      return fmt::format("{}{} w 1 J 1 j\n{}", stroke_colour_op(colour), fmt_number(0.12 * side),
                         mark_path({{at(0.15, 0.5), at(0.4, 0.2), at(0.88, 0.85)}}));
  }
  return {};
}

}  // namespace

int quarter_turn(const cos::Object* value) {
  if (value == nullptr) return 0;
  double degrees = 0;
  if (auto i = value->as_integer()) {
    // The remainder is taken on the integer, before the conversion, so a huge value loses no
    // precision.
    degrees = static_cast<double>(*i % 360);
  } else if (auto r = value->as_real(); r && std::isfinite(*r) && std::trunc(*r) == *r) {
    degrees = std::fmod(*r, 360.0);
  } else {
    return 0;
  }
  // A C++ remainder keeps the sign of its left side: -100 stays -100, becomes 260 here and is then
  // lowered to 180.
  if (degrees < 0) degrees += 360;
  const int turn = static_cast<int>(degrees) / 90 * 90;
  return turn >= 360 ? 0 : turn;
}

// Expects a result of quarter_turn; a value such as 45 gives none. For 90 degrees (x, y) goes to
// (x1 - y, y0 + x): with the rectangle (100, 200, 150, 300) the upright box is 100 by 50, its
// corner (0, 0) lands on (150, 200) and (100, 50) on (100, 300).
std::optional<cos::Object> quarter_turn_matrix(int turn, const Rect& rect) {
  const auto [x0, y0, x1, y1] = rect;
  switch (turn) {
    case 90:
      return cos::Object::array(reals({0, 1, -1, 0, x1, y0}));
    case 180:
      return cos::Object::array(reals({-1, 0, 0, -1, x1, y1}));
    case 270:
      return cos::Object::array(reals({0, -1, 1, 0, x0, y1}));
    default:
      return std::nullopt;
  }
}

std::optional<cos::Stream> build_stamp(const DrawContext& context, Draft draft) {
  const cos::Dictionary& dict = context.dict();
  // An SVOutline that is not an array is ignored, and the next kinds are tried.
  if (const auto* outline = dict.get("SVOutline"); outline && outline->as_array())
    return outline_signature(context, std::move(draft), *outline->as_array());
  if (auto picture = dict.get_reference("SVPicture"))
    return picture_stamp(context, std::move(draft), *picture);

  auto name = dict.get_name("Name");
  if (!name) return std::nullopt;

  const Rect& rect = context.rect;
  const int turn = quarter_turn(dict.get("SVStampRotate"));
  Rect box = rect;
  if (turn != 0) {
    double w = rect[2] - rect[0], h = rect[3] - rect[1];
    // A quarter or three-quarter turn exchanges the sides, so the upright box must be as wide as
    // the Rect is high; a half turn keeps them.
    if (turn != 180) std::swap(w, h);
    if (w < 1 || h < 1) return std::nullopt;
    // The box starts at the origin because quarter_turn_matrix adds the Rect's position. Without a
    // turn the Rect itself is the box and no Matrix is set.
    box = {0, 0, w, h};
  }

  std::optional<cos::Stream> stream;
  if (auto mark = sign_mark_of_name(*name)) {
    draft.content += sign_mark(*mark, box, context.colour.value_or(kBlack));
    stream = new_form_xobject(box, draft.content, std::move(draft.resources));
  } else {
    const auto* made = dict.get("SVStamp");
    // A missing entry, a value that is not a boolean and false are all refused here. The marks
    // above do not need SVStamp.
    if (made == nullptr || made->as_bool() != std::optional<bool>(true)) return std::nullopt;
    auto kind = stamp_kind_of_name(*name);
    if (!kind) return std::nullopt;
    // The kind's numeric value is the position in kStampColours, so the order of the enumeration
    // and that of the table must change together.
    const auto index = static_cast<std::size_t>(*kind);
    // Owns the decoded text; the view passed to draw_stamp_text points into it, so it has to live
    // until that call returns.
    std::optional<std::string> by_line;
    if (const auto* by = dict.get("SVByLine"); by && by->as_string())
      by_line = cos::decode_text_string(by->as_string()->bytes);
    // Only the draft's resources are handed on, not its content: draw_stamp_text writes the
    // opacity operator itself from the opacity given here.
    stream = draw_stamp_text(stamp_label(*kind), stamp_group(*kind) == StampGroup::SignHere, box,
                             context.colour.value_or(kStampColours[index]), context.stroke_opacity,
                             by_line ? std::optional<std::string_view>(*by_line) : std::nullopt,
                             std::move(draft.resources));
  }
  if (auto matrix = quarter_turn_matrix(turn, rect)) stream->dict.set("Matrix", std::move(*matrix));
  return stream;
}

}  // namespace vexa::annot::appearance
