#include "annot/appearance/regenerate.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "annot/appearance/draw.hpp"
#include "annot/appearance/free_text.hpp"
#include "annot/appearance/markup.hpp"
#include "annot/appearance/shapes.hpp"
#include "annot/appearance/stamps.hpp"
#include "annot/appearance/symbols.hpp"
#include "annot/arrays.hpp"
#include "annot/numbers.hpp"
#include "annot/pages.hpp"
#include "annot/readers.hpp"
#include "annot/redraw_check.hpp"
#include "cos/utf8.hpp"
#include "fonts/standard14.hpp"
#include "fonts/strings.hpp"
#include "fonts/undrawn.hpp"
#include "fonts/win_ansi.hpp"

namespace vexa::annot {
namespace {

// The /Subtype as the cannot-restyle message shows it; empty when it is not
// a name.
std::string subtype_text(const cos::Dictionary& dict) {
  auto subtype = dict.get_name("Subtype");
  return subtype ? cos::utf8_lossy(*subtype) : std::string();
}

}  // namespace

std::expected<void, Error> redraw_comment(cos::Document& document, std::uint32_t number,
                                          std::uint16_t generation) {
  const cos::Dictionary dict = load_dict(document, {number, generation});
  if (auto checked = check_redraw(document, dict); !checked) return checked;
  return appearance::regenerate(document, number, generation);
}

std::expected<void, Error> redraw_or_restore(cos::Document& document, std::uint32_t number,
                                             std::uint16_t generation, cos::Dictionary previous) {
  auto redrawn = redraw_comment(document, number, generation);
  if (redrawn) return redrawn;
  // An annotation kept as a stream object keeps its stream data; only its
  // dictionary is put back.
  cos::ObjectPtr current = document.get_object(number, generation);
  if (current && current->as_stream() != nullptr) {
    cos::Stream stream = *current->as_stream();
    stream.dict = std::move(previous);
    document.set_object(number, generation, cos::Object::stream(std::move(stream)));
  } else {
    document.set_object(number, generation, cos::Object::dictionary(std::move(previous)));
  }
  return redrawn;
}

}  // namespace vexa::annot

namespace vexa::annot::appearance {
namespace {

// Default colours of the icon families.
constexpr Rgb kNoteColour{1, 0.82, 0};
constexpr Rgb kAttachmentColour{0, 0.47, 0.84};
// The label colour of a measurement without an RGB C.
constexpr Rgb kMeasureColour{0, 0.47, 0.84};
constexpr double kMeasureSize = 10;
// A coordinate at or beyond this magnitude leaves an icon's Rect alone.
constexpr double kMaxIconCoordinate = 10'000'000;

bool is_measured_subtype(std::string_view subtype) {
  return subtype == "Line" || subtype == "Polygon" || subtype == "PolyLine";
}

std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  cos::for_each_code_point(text, [&](char32_t) { ++count; });
  return count;
}

// The measured value centred on the top edge of the Rect, 12 points below
// it, in Helvetica at 10 points; none when there is no value to show.
std::optional<std::string> measure_label(const DrawContext& context) {
  if (!is_measured_subtype(context.subtype)) return std::nullopt;
  const cos::Object* value = context.dict().get("SVMeasureValue");
  if (value == nullptr || value->as_string() == nullptr) return std::nullopt;
  const std::string text = cos::decode_text_string(value->as_string()->bytes);
  if (code_point_count(text) > kMaxMeasureLabel) return std::nullopt;
  const Rgb colour = context.colour.value_or(kMeasureColour);
  const double width = fonts::helvetica_text_width(text, kMeasureSize);
  const Rect& r = context.rect;
  return fmt::format("{}BT /Helv {} Tf {} {} Td {} Tj ET\n", fill_colour_op(colour), fmt_number(kMeasureSize),
                     fmt_number((r[0] + r[2] - width) * 0.5), fmt_number(r[3] - 12),
                     fonts::pdf_literal_string(fonts::encode_win_ansi(text)));
}

// A Matrix worth carrying over: six finite numbers.
std::optional<cos::Object> usable_matrix(const cos::Document& document, const cos::Object& value) {
  cos::ObjectPtr resolved = document.resolve(value);
  const cos::Array* items = resolved ? resolved->as_array() : nullptr;
  if (items == nullptr || items->size() != 6) return std::nullopt;
  cos::Array out;
  for (const cos::Object& item : *items) {
    auto number = item.as_number();
    if (!number || !std::isfinite(*number)) return std::nullopt;
    out.push_back(item);
  }
  return cos::Object::array(std::move(out));
}

// The /Matrix of the annotation's current normal appearance stream.
std::optional<cos::Object> current_matrix(const cos::Document& document, const cos::Dictionary& dict) {
  const cos::Object* ap = dict.get("AP");
  if (ap == nullptr) return std::nullopt;
  auto ap_dict = document.resolve_dictionary(*ap);
  if (!ap_dict) return std::nullopt;
  const cos::Object* normal = ap_dict->get("N");
  if (normal == nullptr) return std::nullopt;
  cos::ObjectPtr stream = document.resolve(*normal);
  if (!stream || stream->as_stream() == nullptr) return std::nullopt;
  const cos::Object* matrix = stream->as_stream()->dict.get("Matrix");
  if (matrix == nullptr) return std::nullopt;
  return usable_matrix(document, *matrix);
}

// The 20 by 20 box of a note or attachment icon at the top-left corner of
// its Rect; none when the Rect is not four finite numbers of sane size.
std::optional<Rect> icon_rect(const cos::Dictionary& dict) {
  auto subtype = dict.get_name("Subtype");
  if (subtype != "Text" && subtype != "FileAttachment") return std::nullopt;
  auto numbers = read_numbers(dict, "Rect");
  if (!numbers || numbers->size() != 4) return std::nullopt;
  for (double v : *numbers) {
    if (!std::isfinite(v) || std::abs(v) >= kMaxIconCoordinate) return std::nullopt;
  }
  const auto& n = *numbers;
  const double left = std::min(n[0], n[2]);
  const double top = std::max(n[1], n[3]);
  return Rect{left, top - symbols::kIconSide, left + symbols::kIconSide, top};
}

}  // namespace

std::optional<cos::Stream> build(const cos::Dictionary& dict) {
  auto context = read_context(dict);
  if (!context) return std::nullopt;
  Draft draft = start_draft(*context);
  const std::string_view subtype = context->subtype;

  if (subtype == "Text") return symbols::draw_icon(*context, "Note", kNoteColour, std::move(draft));
  if (subtype == "FileAttachment") {
    return symbols::draw_icon(*context, "PushPin", kAttachmentColour, std::move(draft));
  }
  if (subtype == "Stamp") return build_stamp(*context, std::move(draft));
  if (subtype == "FreeText") return build_free_text(*context, std::move(draft));

  bool drawn = false;
  if (subtype == "Line") {
    drawn = build_line(*context, draft);
  } else if (subtype == "Caret") {
    build_caret(*context, draft);
    drawn = true;
  } else if (subtype == "Polygon" || subtype == "PolyLine") {
    drawn = build_polygon(*context, draft);
  } else if (subtype == "Highlight" || subtype == "Underline" || subtype == "StrikeOut" ||
             subtype == "Squiggly") {
    drawn = build_text_markup(*context, draft);
  } else if (subtype == "Ink") {
    drawn = build_ink(*context, draft);
  } else if (subtype == "Redact") {
    drawn = build_redact(*context, draft);
  } else if (subtype == "Square" || subtype == "Circle") {
    build_square_circle(*context, draft);
    drawn = true;
  }
  if (!drawn) return std::nullopt;

  std::string content = draft.bytes();
  if (auto label = measure_label(*context)) {
    content += *label;
    draft.resources.set("Font", helv_font());
  }
  return new_form_xobject(context->rect, content, std::move(draft.resources));
}

namespace {

// The entries an appearance is drawn from. Writers may store any of them as
// an indirect object (a /BS border style shared by several comments is
// common), while the appearance readers take direct values only.
constexpr std::array<std::string_view, 27> kDrawnEntries = {
    "BE",  "BS",  "Border",   "C",    "CA",  "CL", "CO", "CP", "Cap",      "Contents", "DA", "DS", "IC", "IT",
    "InkList", "L", "LE", "LL", "LLE", "LLO", "Name", "Q", "QuadPoints", "RD", "Rect", "Vertices", "ca"};
// Entries of the border style and border effect dictionaries.
constexpr std::array<std::string_view, 4> kStyleEntries = {"D", "I", "S", "W"};

// The value of `key` followed once when it is a reference to something
// other than a stream; unchanged otherwise.
void follow_entry(const cos::Document& document, cos::Dictionary& dict, std::string_view key) {
  const cos::Object* value = dict.get(key);
  if (value == nullptr || !value->as_reference()) return;
  const cos::ObjectPtr target = document.resolve(*value);
  if (!target || target->is_null() || target->as_stream() != nullptr) return;
  dict.set(std::string(key), cos::Object(*target));
}

// The points a marked-text, polygon, polyline or ink comment is drawn
// through: their own box, and the box of what is drawn (ink with its
// smoothed curve, strokes and outlines grown by half the border width).
struct DrawnPoints {
  Rect points;
  Rect drawn;
};

// The box of the points of every stroke; none without a point or with one
// that is not finite.
std::optional<Rect> points_box(const std::vector<std::vector<Point>>& strokes) {
  Rect box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  bool any = false;
  for (const std::vector<Point>& stroke : strokes) {
    for (const Point& p : stroke) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
      box = {std::min(box[0], p.x), std::min(box[1], p.y), std::max(box[2], p.x), std::max(box[3], p.y)};
      any = true;
    }
  }
  return any ? std::optional<Rect>(box) : std::nullopt;
}

std::optional<DrawnPoints> drawn_points(const cos::Dictionary& drawn) {
  const std::optional<std::string_view> subtype = drawn.get_name("Subtype");
  if (!subtype) return std::nullopt;
  const auto pairs = [](const std::vector<double>& numbers) {
    std::vector<Point> points;
    for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) points.push_back({numbers[i], numbers[i + 1]});
    return points;
  };
  std::vector<std::vector<Point>> strokes;
  double grow = 0;
  if (*subtype == "Highlight" || *subtype == "Underline" || *subtype == "StrikeOut" || *subtype == "Squiggly") {
    if (auto quads = read_numbers(drawn, "QuadPoints")) strokes.push_back(pairs(*quads));
  } else if (*subtype == "Polygon" || *subtype == "PolyLine") {
    const cos::Object* be = drawn.get("BE");
    if (be && be->as_dictionary() && be->as_dictionary()->get_name("S") == "C") return std::nullopt;
    if (auto vertices = read_numbers(drawn, "Vertices")) strokes.push_back(pairs(*vertices));
    grow = border_width(drawn) / 2;
  } else if (*subtype == "Ink") {
    const cos::Object* list = drawn.get("InkList");
    if (list == nullptr || list->as_array() == nullptr) return std::nullopt;
    for (const cos::Object& stroke : *list->as_array()) {
      std::vector<double> numbers;
      if (const cos::Array* items = stroke.as_array()) {
        for (const cos::Object& item : *items) numbers.push_back(item.as_number().value_or(NAN));
      }
      strokes.push_back(pairs(numbers));
    }
    grow = border_width(drawn) / 2;
  } else {
    return std::nullopt;
  }
  const std::optional<Rect> points = points_box(strokes);
  if (!points) return std::nullopt;
  Rect box = *points;
  if (*subtype == "Ink") {
    const std::optional<std::array<double, 4>> curve = ink_bounds(strokes);
    if (!curve) return std::nullopt;
    box = *curve;
  }
  return DrawnPoints{*points, {box[0] - grow, box[1] - grow, box[2] + grow, box[3] + grow}};
}

// A Rect that does not hold the comment's points (written so by another
// program) would clip its appearance away: the Rect grows to hold what is
// drawn. None when the Rect holds the points already or is unreadable.
std::optional<Rect> covering_rect(const cos::Dictionary& drawn) {
  const std::optional<DrawnPoints> points = drawn_points(drawn);
  const std::optional<std::vector<double>> rect = read_numbers(drawn, "Rect");
  if (!points || !rect || rect->size() != 4 ||
      !std::ranges::all_of(*rect, [](double v) { return std::isfinite(v); }))
    return std::nullopt;
  const Rect r{std::min((*rect)[0], (*rect)[2]), std::min((*rect)[1], (*rect)[3]), std::max((*rect)[0], (*rect)[2]),
               std::max((*rect)[1], (*rect)[3])};
  constexpr double kSlack = 0.01;
  const Rect& p = points->points;
  if (p[0] >= r[0] - kSlack && p[1] >= r[1] - kSlack && p[2] <= r[2] + kSlack && p[3] <= r[3] + kSlack)
    return std::nullopt;
  const Rect& d = points->drawn;
  return Rect{std::min(r[0], d[0]), std::min(r[1], d[1]), std::max(r[2], d[2]), std::max(r[3], d[3])};
}

cos::Object rect_array(const Rect& rect) {
  cos::Array numbers;
  for (double v : rect) numbers.push_back(cos::Object::real(v));
  return cos::Object::array(std::move(numbers));
}

// The annotation dictionary with the drawn entries, and those of its BS
// and BE dictionaries, with their indirect values taken in.
cos::Dictionary followed_dictionary(const cos::Document& document, const cos::Dictionary& dict) {
  cos::Dictionary drawn = dict;
  for (const std::string_view key : kDrawnEntries) follow_entry(document, drawn, key);
  for (const std::string_view key : {std::string_view("BS"), std::string_view("BE")}) {
    const cos::Object* style = drawn.get(key);
    if (style == nullptr || style->as_dictionary() == nullptr) continue;
    cos::Dictionary entries = *style->as_dictionary();
    for (const std::string_view entry : kStyleEntries) follow_entry(document, entries, entry);
    drawn.set(std::string(key), cos::Object::dictionary(std::move(entries)));
  }
  return drawn;
}

}  // namespace

cos::Dictionary drawing_dictionary(const cos::Document& document, const cos::Dictionary& dict) {
  cos::Dictionary drawn = followed_dictionary(document, dict);
  if (const std::optional<Rect> covering = covering_rect(drawn)) drawn.set("Rect", rect_array(*covering));
  return drawn;
}

std::optional<cos::Stream> build_for_dict(const cos::Document& document, const cos::Dictionary& dict) {
  auto stream = build(drawing_dictionary(document, dict));
  if (!stream) return std::nullopt;
  if (dict.contains("SVPicture")) {
    if (auto matrix = current_matrix(document, dict)) stream->dict.set("Matrix", std::move(*matrix));
  }
  return stream;
}

std::expected<void, Error> install(cos::Document& document, std::uint32_t number, std::uint16_t generation,
                                   const cos::Dictionary& dict, cos::Stream stream, bool embedded_font) {
  std::optional<char32_t> undrawn;
  if (!embedded_font) {
    if (auto found = find_undrawable_char(dict)) undrawn = found->character;
  }

  const cos::ObjectId stream_id = document.add_object(cos::Object::stream(std::move(stream)));

  cos::Dictionary ap;
  if (const cos::Object* old = dict.get("AP")) {
    if (auto resolved = document.resolve_dictionary(*old)) ap = clone_dict(*resolved);
  }
  ap.remove("D");
  ap.remove("R");
  ap.set("N", cos::Object::reference(stream_id.number, 0));

  std::optional<Rect> rect = icon_rect(dict);
  if (!rect) rect = covering_rect(followed_dictionary(document, dict));

  cos::ObjectPtr current = document.get_object(number, generation);
  cos::Object updated = current ? clone_object(*current) : cos::Object();
  cos::Dictionary* target = updated.as_dictionary();
  if (target == nullptr && updated.as_stream() != nullptr) target = &updated.as_stream()->dict;
  if (target == nullptr) return std::unexpected(Error::cos(cos::Error::not_dictionary({number, generation})));

  target->set("AP", cos::Object::dictionary(std::move(ap)));
  if (rect) {
    cos::Array numbers;
    for (double v : *rect) numbers.push_back(cos::Object::real(v));
    target->set("Rect", cos::Object::array(std::move(numbers)));
  }
  target->remove("AS");
  fonts::pdf::set_undrawn_char(*target, undrawn);

  if (auto replaced = document.replace_object(number, generation, std::move(updated)); !replaced) {
    return std::unexpected(Error::cos(replaced.error()));
  }
  return {};
}

std::expected<void, Error> regenerate(cos::Document& document, std::uint32_t number,
                                      std::uint16_t generation) {
  const cos::Dictionary dict = load_dict(document, {number, generation});
  if (find_undrawable_char(dict)) {
    if (auto stream = build_free_text_with_font(document, drawing_dictionary(document, dict))) {
      return install(document, number, generation, dict, std::move(*stream), true);
    }
  }
  auto stream = build_for_dict(document, dict);
  if (!stream) return std::unexpected(Error::cannot_restyle(subtype_text(dict)));
  return install(document, number, generation, dict, std::move(*stream), false);
}

}  // namespace vexa::annot::appearance
