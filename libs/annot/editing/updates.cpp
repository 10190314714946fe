/*
 * Edits stored comments by changing a copy of their dictionary and putting it back under the same
 * id. The public update functions hand a lambda to one shared template, which loads, edits, dates
 * and stores, so the document sees a finished change or none. Inside a lambda the order of writes
 * matters, because later steps read widths, endings and text styles back from the dictionary being
 * edited. The remaining functions shift coordinates, gather bounds and check or convert values for
 * such edits.
 */
#include "annot/editing/updates.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "annot/appearance/draw.hpp"
#include "annot/arrays.hpp"
#include "annot/numbers.hpp"
#include "annot/readers.hpp"
#include "annot/reading.hpp"
#include "cos/utf8.hpp"

namespace vexa::annot {

namespace {

// NaN is tested first because std::clamp would hand it back unchanged. Infinities end at 0 or 1.
double clamp01(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

cos::Object rgb_object(const Rgb& rgb) {
  return cos::Object::array({cos::Object::real(clamp01(rgb[0])), cos::Object::real(clamp01(rgb[1])),
                             cos::Object::real(clamp01(rgb[2]))});
}

// Loads a copy of the object, lets `change` edit its dictionary (a stream's
// dictionary for a stream), dates it unless `dated` is false and stores it
// back under the same id.
template <class Change>
std::expected<void, Error> update(cos::Document& document, cos::ObjectId id, const EditStamp& stamp,
                                  bool dated, Change&& change) {
  const cos::ObjectPtr stored = document.get_object(id.number, id.generation);
  cos::Object value = stored ? clone_object(*stored) : cos::Object();
  cos::Dictionary* dict = value.as_dictionary();
  if (!dict && value.as_stream()) dict = &value.as_stream()->dict;
  // An object that is neither a dictionary nor a stream is refused here, before the change runs.
  if (!dict) return std::unexpected(Error::cos(cos::Error::not_dictionary(id)));
  change(*dict);
  if (dated) set_modified(*dict, stamp);
  // The dictionary pointer leads into this value, so editing and dating have to be finished before
  // the value is moved away.
  if (auto replaced = document.replace_object(id.number, id.generation, std::move(value)); !replaced) {
    return std::unexpected(Error::cos(replaced.error()));
  }
  return {};
}

// /DA rewritten from its own text colour, border colour and size with one of
// them changed, then the rich text rebuilt.
void rewrite_da(cos::Dictionary& dict, std::optional<Rgb> text, std::optional<std::optional<Rgb>> border,
                std::optional<double> size) {
  // Style and border are read before /DA is overwritten, as the new string is built from these
  // values alone.
  const appearance::TextStyle style = appearance::da_text_style(dict);
  const std::optional<Rgb> current_border = appearance::da_border_colour(dict);
  // The border has two levels of optional: an empty outer one keeps the current colour, while an
  // outer one holding an empty inner one means no border colour.
  dict.set("DA",
           cos::Object::string(default_appearance(
               text.value_or(style.colour), border.value_or(current_border), size.value_or(style.size))));
  rich_text(dict);
}

// The elements of an array as (x, y) pairs, an odd last number dropped;
// none when an element is not a number.
std::optional<std::vector<Point>> stroke_points(const cos::Object& stroke) {
  const cos::Array* array = stroke.as_array();
  if (!array) return std::nullopt;
  const std::optional<std::vector<double>> numbers = numbers_of(*array);
  if (!numbers) return std::nullopt;
  std::vector<Point> points;
  points.reserve(numbers->size() / 2);
  // Comparing i + 1 with the size also covers an empty array, where size() - 1 would wrap around.
  // The numbers 1 2 3 give the single point (1, 2).
  for (std::size_t i = 0; i + 1 < numbers->size(); i += 2)
    points.push_back({(*numbers)[i], (*numbers)[i + 1]});
  return points;
}

// A NaN loses against a number whichever side it is on; std::min alone would give a result that
// depends on the argument order. NaN comes back only when both are NaN.
double min_number(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}
double max_number(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

// The box is held as low x, low y, high x, high y. A NaN coordinate of the point leaves the sides
// it would affect as they were, and a NaN side is replaced by the first number that meets it.
Rect fold(Rect box, const Point& p) {
  return {min_number(box[0], p.x), min_number(box[1], p.y), max_number(box[2], p.x), max_number(box[3], p.y)};
}

// An ink comment's /Rect refitted to its strokes after its border width
// changes from `old_width` to `width`, keeping the margin it had.
void refit_ink_rect(cos::Dictionary& dict, double old_width, double width) {
  const cos::Array* ink = dict.get("InkList") ? dict.get("InkList")->as_array() : nullptr;
  if (!ink) return;
  std::vector<std::vector<Point>> strokes;
  for (const cos::Object& stroke : *ink) {
    std::optional<std::vector<Point>> points = stroke_points(stroke);
    // One unreadable stroke gives up the refit and leaves /Rect alone, since bounds from the
    // remaining strokes could cut off part of the drawing.
    if (!points) return;
    strokes.push_back(std::move(*points));
  }
  const std::optional<std::array<double, 4>> b = ink_bounds(strokes);
  if (!b) return;
  const cos::Array* rect = dict.get("Rect") ? dict.get("Rect")->as_array() : nullptr;
  const std::vector<double> numbers = rect ? collect_numbers(*rect) : std::vector<double>{};
  Rect out;
  if (numbers.size() >= 4) {
    // The stored corners may come in either order, so they are sorted before margins are measured
    // from them.
    const double lo_x = min_number(numbers[0], numbers[2]);
    const double lo_y = min_number(numbers[1], numbers[3]);
    const double hi_x = max_number(numbers[0], numbers[2]);
    const double hi_y = max_number(numbers[1], numbers[3]);
    // The margin kept is what lies beyond half the old border, and at least 1. With strokes
    // starting at x = 50, a left side at 45 and an old width of 2, it is 5 - 1 = 4; a new width of
    // 6 then puts the left side at 50 - 4 - 3 = 43.
    const auto pad = [&](double v) { return std::max(v - old_width / 2, 1.0); };
    const double pad_lo_x = pad((*b)[0] - lo_x);
    const double pad_lo_y = pad((*b)[1] - lo_y);
    const double pad_hi_x = pad(hi_x - (*b)[2]);
    const double pad_hi_y = pad(hi_y - (*b)[3]);
    out = {(*b)[0] - pad_lo_x - width / 2, (*b)[1] - pad_lo_y - width / 2, (*b)[2] + pad_hi_x + width / 2,
           (*b)[3] + pad_hi_y + width / 2};
  } else {
    // With no usable /Rect there is no margin to keep, so half the border plus 1 is used: a width
    // of 4 gives 3 on each side.
    const double d = width / 2 + 1;
    out = {(*b)[0] - d, (*b)[1] - d, (*b)[2] + d, (*b)[3] + d};
  }
  dict.set("Rect", number_objects(out));
}

// A line's or connected lines' /Rect grown to hold its endings.
void make_room_for_endings(cos::Dictionary& dict) {
  const std::optional<std::string_view> subtype = dict.get_name("Subtype");
  // A missing /Subtype differs from both names and leaves here too.
  if (subtype != "Line" && subtype != "PolyLine") return;
  const std::optional<std::vector<LineEnding>> endings = line_endings(dict);
  // An empty list of endings counts as having none, because all_of is true for it.
  if (!endings || std::ranges::all_of(*endings, [](LineEnding e) { return e == LineEnding::None; })) return;
  const std::optional<std::vector<Point>> points =
      number_array_of(dict, subtype == "Line" ? "L" : "Vertices");
  if (!points) return;
  const std::optional<Rect> b = extend_bounds(*points, std::nullopt);
  if (!b) return;
  const double w = border_width(dict);
  // The room grows with the border: a width of 2 gives 6 + 6 + 1 + 1 = 14 around the points.
  const double m = 3 * w + 6 + w / 2 + 1;
  const cos::Array* rect = dict.get("Rect") ? dict.get("Rect")->as_array() : nullptr;
  const std::vector<double> r = rect ? collect_numbers(*rect) : std::vector<double>{};
  if (r.size() < 4) return;
  const auto keep_number = [](double candidate, double stored) {
    return std::isnan(candidate) ? stored : candidate;
  };
  // The low sides can only move down and the high sides only up, so a rectangle that is already
  // larger keeps its size. With a width of 1 the room is 10.5, and a line reaching x = 100 moves a
  // right side of 105 to 110.5.
  const Rect candidate{
      keep_number(std::min(r[0], (*b)[0] - m), r[0]), keep_number(std::min(r[1], (*b)[1] - m), r[1]),
      keep_number(std::max(r[2], (*b)[2] + m), r[2]), keep_number(std::max(r[3], (*b)[3] + m), r[3])};
  // When nothing grew, the stored /Rect objects stay as they are and are not rewritten as new
  // numbers.
  if (candidate[0] != r[0] || candidate[1] != r[1] || candidate[2] != r[2] || candidate[3] != r[3]) {
    dict.set("Rect", number_objects(candidate));
  }
}

}  // namespace

std::expected<void, Error> update_points(cos::Document& document, cos::ObjectId id, std::string_view key,
                                         std::span<const Point> points, const Rect& rect,
                                         const EditStamp& stamp) {
  // The points and the rectangle go into one edit, so the document does not hold new points with
  // an old rectangle in between. The caller supplies a rectangle that fits the points.
  return update(document, id, stamp, true, [&](cos::Dictionary& dict) {
    dict.set(std::string(key), number_objects(flatten_points(points)));
    dict.set("Rect", number_objects(rect));
  });
}

std::expected<void, Error> update_font_size(cos::Document& document, cos::ObjectId id, double size,
                                            const EditStamp& stamp) {
  return update(document, id, stamp, true,
                [&](cos::Dictionary& dict) { rewrite_da(dict, std::nullopt, std::nullopt, size); });
}

std::expected<void, Error> update_position(cos::Document& document, cos::ObjectId id, double dx, double dy,
                                           const EditStamp& stamp) {
  // A move leaves the modification date alone, hence the false. It touches /Rect and no other
  // coordinates; when /Rect is missing or not an array, the object is stored back without a shift
  // and the call can still succeed.
  return update(document, id, stamp, false, [&](cos::Dictionary& dict) {
    if (const cos::Object* rect = dict.get("Rect")) {
      if (std::optional<cos::Object> moved = offset_coordinates(dx, dy, *rect, false)) {
        dict.set("Rect", std::move(*moved));
      }
    }
  });
}

std::expected<void, Error> update_border_colour(cos::Document& document, cos::ObjectId id,
                                                const std::optional<Rgb>& colour, const EditStamp& stamp) {
  return update(document, id, stamp, true, [&](cos::Dictionary& dict) {
    // The explicit wrapping matters: an empty colour becomes "no border colour", where a plain
    // std::nullopt would mean "keep the present one".
    rewrite_da(dict, std::nullopt, std::optional<std::optional<Rgb>>(colour), std::nullopt);
  });
}

std::expected<void, Error> update_border_shape(cos::Document& document, cos::ObjectId id, const Rect& rect,
                                               BorderShape shape, const EditStamp& stamp) {
  // The border width passed on is the one the comment has now, read from the dictionary under
  // edit.
  return update(document, id, stamp, true,
                [&](cos::Dictionary& dict) { write_border_shape(dict, rect, shape, border_width(dict)); });
}

std::expected<void, Error> update_opacity(cos::Document& document, cos::ObjectId id,
                                          std::optional<double> fill, std::optional<double> text,
                                          const EditStamp& stamp) {
  return update(document, id, stamp, true, [&](cos::Dictionary& dict) {
    // Starting from the stored opacities lets an absent argument keep its value. The stroke
    // opacity is written back as read.
    appearance::Opacities o = appearance::read_opacity(dict);
    if (fill) o.fill = clamp01(*fill);
    if (text) o.text = clamp01(*text);
    write_opacity(dict, o.stroke, o.fill, o.text);
  });
}

std::expected<void, Error> update_replace_text(cos::Document& document, cos::ObjectId id,
                                               cos::ObjectId strike_out, const EditStamp& stamp) {
  // /RT with the name Group ties this comment to the strike-out as one unit instead of making it a
  // reply. As /IRT is a reference, comment_links finds this comment from the strike-out when both
  // are on the page. The date is left as it was.
  return update(document, id, stamp, false, [&](cos::Dictionary& dict) {
    dict.set("IRT", cos::Object::reference(strike_out));
    dict.set("RT", cos::Object::name("Group"));
    dict.set("Subj", cos::Object::string(cos::encode_text_string("Replace Text")));
  });
}

std::expected<void, Error> update_fill_colour(cos::Document& document, cos::ObjectId id,
                                              std::string_view subtype, const std::optional<Rgb>& colour,
                                              const EditStamp& stamp) {
  return update(document, id, stamp, true, [&](cos::Dictionary& dict) {
    // A text box keeps its background colour in /C, while the other kinds have their interior
    // colour in /IC. Removing the key means no fill, which differs from storing white.
    const std::string key = subtype == "FreeText" ? "C" : "IC";
    if (colour) {
      dict.set(key, rgb_object(*colour));
    } else {
      dict.remove(key);
    }
  });
}

std::expected<void, Error> update_rect(cos::Document& document, cos::ObjectId id, const Rect& rect,
                                       const EditStamp& stamp) {
  return update(document, id, stamp, true,
                [&](cos::Dictionary& dict) { dict.set("Rect", number_objects(rect)); });
}

std::expected<void, Error> update_ink_strokes(cos::Document& document, cos::ObjectId id,
                                              std::span<const std::vector<Point>> strokes, const Rect& rect,
                                              const EditStamp& stamp) {
  return update(document, id, stamp, true, [&](cos::Dictionary& dict) {
    // The list replaces the old /InkList as a whole. Strokes keep their order, and an empty stroke
    // becomes an empty array.
    cos::Array list;
    list.reserve(strokes.size());
    for (const std::vector<Point>& stroke : strokes) list.push_back(number_objects(flatten_points(stroke)));
    dict.set("InkList", cos::Object::array(std::move(list)));
    dict.set("Rect", number_objects(rect));
  });
}

std::expected<void, Error> update_line_style(cos::Document& document, cos::ObjectId id,
                                             const LineStyleChange& change) {
  return update(document, id, change.stamp, true, [&](cos::Dictionary& dict) {
    // The outline comes first, with its own width; a separate width change further down then has
    // the last word on /BS.
    if (change.outline) write_border_shape(dict, change.outline->rect, change.shape, change.outline->width);
    if (change.colour) {
      // Text colour lives in /DA, so it goes through rewrite_da, which keeps border colour and
      // size; other colours are stored in /C.
      if (change.colour_is_text) {
        rewrite_da(dict, *change.colour, std::nullopt, std::nullopt);
      } else {
        dict.set("C", rgb_object(*change.colour));
      }
    }
    if (change.opacity) {
      const double o = clamp01(*change.opacity);
      write_opacity(dict, o, o, o);
    }
    if (change.width) {
      // The old width has to be read before /BS is replaced, because refit_ink_rect needs it to
      // work out the margin.
      const double old_width = border_width(dict);
      // Written as a test for above 0 so that NaN, like negative widths, becomes 0.
      const double w = *change.width > 0 ? *change.width : 0;
      cos::Dictionary bs;
      // Copying the present /BS keeps its other entries, such as a dash pattern, and just /W is
      // replaced.
      if (const cos::Object* current = dict.get("BS")) {
        if (const cos::Dictionary* d = current->as_dictionary()) bs = clone_dict(*d);
        if (const cos::Stream* s = current->as_stream()) bs = clone_dict(s->dict);
      }
      bs.set("W", cos::Object::real(w));
      dict.set("BS", cos::Object::dictionary(std::move(bs)));
      // /Border can state a width as well; dropping it leaves /BS as the one place that does.
      dict.remove("Border");
      if (dict.get_name("Subtype") == "Ink") refit_ink_rect(dict, old_width, w);
    }
    if (change.endings && !change.endings->empty()) {
      const std::vector<LineEnding>& e = *change.endings;
      // A single ending is stored as a plain name and two as a pair; further ones are not used.
      // The emptiness test above makes e[0] valid.
      if (e.size() == 1) {
        dict.set("LE", cos::Object::name(line_ending_name(e[0])));
      } else {
        dict.set("LE", line_ending_object(e[0], e[1]));
      }
    }
    // This runs last because it reads the border width and endings written above. It also runs
    // when neither was changed, so a colour change alone can enlarge a line's rectangle that was
    // too tight.
    make_room_for_endings(dict);
  });
}

std::optional<cos::Object> offset_coordinates(double dx, double dy, const cos::Object& value,
                                              bool all_pairs) {
  const cos::Array* array = value.as_array();
  if (!array) return std::nullopt;
  cos::Array out;
  out.reserve(array->size());
  for (std::size_t i = 0; i < array->size(); ++i) {
    const cos::Object& element = (*array)[i];
    const std::optional<double> number = element.is_number() ? element.as_number() : std::nullopt;
    // Even positions are x and odd ones y, counted by index, so an element that is not a number is
    // copied without upsetting the alternation. With dx = 10 and dy = -5, 1 2 3 4 becomes 11 -3 13
    // -1. Without all_pairs, elements from the fifth on are copied unchanged.
    if (number && (all_pairs || i < 4)) {
      out.push_back(geometry_number(*number + (i % 2 == 0 ? dx : dy)));
    } else {
      out.push_back(clone_object(element));
    }
  }
  return cos::Object::array(std::move(out));
}

std::optional<Rect> extend_bounds(std::span<const Point> points, std::optional<Rect> bounds) {
  // The first point opens a box of no size and later points widen it. Passing an earlier result as
  // bounds continues from it; with no points, bounds come back as given, possibly none.
  for (const Point& p : points) bounds = bounds ? fold(*bounds, p) : Rect{p.x, p.y, p.x, p.y};
  return bounds;
}

std::optional<std::vector<double>> numbers_of(std::span<const cos::Object> values) {
  std::vector<double> numbers;
  numbers.reserve(values.size());
  for (const cos::Object& value : values) {
    // One element of another kind rejects the whole list, so positions cannot slip and pair an x
    // with the wrong y. An empty list gives an empty result, not none.
    if (!value.is_number()) return std::nullopt;
    numbers.push_back(*value.as_number());
  }
  return numbers;
}

// The elements are copied whatever their kind; none means that the value is not an array, so
// callers still have to check for numbers.
std::optional<std::vector<cos::Object>> number_or_none(const cos::Object& value) {
  const cos::Array* array = value.as_array();
  if (!array) return std::nullopt;
  return clone_objects(*array);
}

Error text_box_unreadable() { return Error::invalid("the text box can't be read"); }
Error poster_has_no_size() { return Error::invalid("the poster picture has no size"); }

std::string escape_xml(std::string_view line) {
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string out;
  out.reserve(line.size() + 16);
  out += "<p dir=\"ltr\">";
  for (const char c : line) {
    // The cast keeps bytes of 0x80 and above, as in UTF-8 text, from turning negative where char
    // is signed. A byte without an entity is copied as it is.
    const std::string_view entity = cos::xml_entity(static_cast<unsigned char>(c));
    if (entity.empty()) {
      out.push_back(c);
    } else {
      out += entity;
    }
  }
  out += "</p>";
  return out;
}

bool is_assigned_char(char32_t c) {
  // Code points up to U+0377 are all assigned, so common text is answered without a lookup.
  if (c <= 0x377) return true;
  if (c >= 0x3FFFE) {
    // From here up the answer comes from fixed ranges: tag characters, supplementary variation
    // selectors and the private use planes. The last two code points of each private use plane are
    // noncharacters and give false, as does a value above U+10FFFF.
    return c == 0xE0001 || (c >= 0xE0020 && c <= 0xE007F) || (c >= 0xE0100 && c <= 0xE01EF) ||
           (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000 && c <= 0x10FFFD);
  }
  // What remains depends on the Unicode data of the ICU library in use, so newly assigned
  // characters can be reported differently by different versions.
  return u_charType(static_cast<UChar32>(c)) != U_UNASSIGNED;
}

}  // namespace vexa::annot

namespace vexa::annot::appearance {

std::optional<Rect> bounding_box(std::span<const Point> leading, std::span<const std::vector<Point>> strokes,
                                 std::span<const Point> trailing) {
  // The box is passed from one group to the next, so empty groups add nothing, and the result is
  // none when there are no points at all.
  std::optional<Rect> box = extend_bounds(leading, std::nullopt);
  for (const std::vector<Point>& stroke : strokes) box = extend_bounds(stroke, box);
  return extend_bounds(trailing, box);
}

// No widths or font file are included, so the name should be one of the standard Type 1 fonts a
// PDF reader provides itself. Text shown with this font has to be encoded as WinAnsi bytes.
cos::Dictionary base_font(std::string_view name) {
  cos::Dictionary font;
  font.set("Type", cos::Object::name("Font"));
  font.set("Subtype", cos::Object::name("Type1"));
  font.set("BaseFont", cos::Object::name(name));
  font.set("Encoding", cos::Object::name("WinAnsiEncoding"));
  return font;
}

}  // namespace vexa::annot::appearance
