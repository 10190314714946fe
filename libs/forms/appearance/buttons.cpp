/*
 * Builds the appearances of check boxes and radio buttons by two routes that share the box and the
 * border operators. button_ap picks a style with check_style, draws it as vector paths, and stores
 * an on and an Off form in the document. check_glyph_ap instead shows the MK CA character in
 * ZapfDingbats and returns a single stream without storing it. On both routes the border content
 * comes first, so the mark lies on top of it.
 */
#include "forms/appearance/buttons.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "cos/utf8.hpp"
#include "fonts/standard14.hpp"
#include "fonts/strings.hpp"
#include "forms/appearance/faces.hpp"
#include "forms/appearance/font.hpp"
#include "forms/appearance/readers.hpp"
#include "forms/appearance/values.hpp"
#include "forms/fields/name_text.hpp"

namespace vexa::forms::appearance {
namespace {

// Glyph sizes chosen automatically stay within these bounds.
constexpr double kMinGlyphSize = 1;
constexpr double kMaxGlyphSize = 300;

// Returns a copy, so what button_ap reads is separate from the document it later adds objects to.
// A widget object that is not a dictionary gives an empty one, and the defaults then apply.
cos::Dictionary dictionary_copy(const cos::Document& document, const Widget& widget) {
  const cos::ObjectPtr object = document.get_object(widget.object.num, widget.object.generation);
  if (const cos::Dictionary* dict = detail::dict_of(object)) return *dict;
  return {};
}

std::string da_of(const cos::Document& document, const cos::Dictionary& widget, std::string_view fallback) {
  return detail::text_string(document, widget, "DA").value_or(std::string(fallback));
}

cos::Dictionary form_dictionary(const BoxGeometry& geometry) {
  cos::Dictionary dict;
  dict.set("Type", cos::Object::name("XObject"));
  dict.set("Subtype", cos::Object::name("Form"));
  form_xobject(dict, geometry);
  return dict;
}

// Draws around (cx, cy) with offsets that are fractions of s, so the mark scales with the widget.
// Check and Cross are stroked and the other shapes filled, which is why both colours are passed
// in.
std::string mark(CheckStyle style, std::string_view fill, std::string_view stroke, double s, double cx,
                 double cy) {
  const auto n = [](double v) { return fmt_number(v); };
  // A tenth of the size but at least one point: s = 20 gives 2, s = 5 gives 1.
  const double lw = std::max(0.1 * s, 1.0);
  switch (style) {
    case CheckStyle::Check:
      // With s = 20 centred on (10, 10) the line goes from (4.4, 10) down to (8.4, 5.6) and up to
      // (16, 15), with round caps and joins.
      return fmt::format("{}\n{} w 1 J 1 j\n{} {} m {} {} l {} {} l S\n", stroke, n(lw), n(cx - 0.28 * s),
                         n(cy), n(cx - 0.08 * s), n(cy - 0.22 * s), n(cx + 0.3 * s), n(cy + 0.25 * s));
    case CheckStyle::Cross: {
      const double a = 0.25 * s;
      return fmt::format("{}\n{} w 1 J\n{} {} m {} {} l S\n{} {} m {} {} l S\n", stroke, n(lw), n(cx - a),
                         n(cy - a), n(cx + a), n(cy + a), n(cx - a), n(cy + a), n(cx + a), n(cy - a));
    }
    case CheckStyle::Circle:
      return fmt::format("{}\n{}f\n", fill, circle_path(cx, cy, 0.25 * s));
    case CheckStyle::Square: {
      const double a = 0.22 * s;
      return fmt::format("{}\n{} {} {} {} re f\n", fill, n(cx - a), n(cy - a), n(2 * a), n(2 * a));
    }
    case CheckStyle::Diamond: {
      const double a = 0.3 * s;
      const std::pair<double, double> v[] = {{cx, cy + a}, {cx + a, cy}, {cx, cy - a}, {cx - a, cy}};
      return fill_polygon(fill, v);
    }
    case CheckStyle::Star: {
      const double outer = 0.32 * s;
      std::vector<std::pair<double, double>> v;
      // Ten corners 36 degrees apart, starting at the top, alternate between the tips and the
      // notches. The factor 0.382 is close to that of a regular five-pointed star, whose edges
      // line up across it; s = 100 gives radii 32 and about 12.2.
      for (int k = 0; k < 10; ++k) {
        const double angle = (90.0 + 36.0 * k) * std::numbers::pi / 180.0;
        const double r = k % 2 == 0 ? outer : 0.382 * outer;
        v.emplace_back(cx + r * std::cos(angle), cy + r * std::sin(angle));
      }
      return fill_polygon(fill, v);
    }
    // Leaves the switch for the empty result, so no mark is drawn. check_style does not return
    // this value.
    case CheckStyle::NotGiven:
      break;
  }
  return {};
}

}  // namespace

std::string_view check_style_name(CheckStyle style) {
  switch (style) {
    case CheckStyle::Check:
      return "check";
    case CheckStyle::Circle:
      return "circle";
    case CheckStyle::Cross:
      return "cross";
    case CheckStyle::Diamond:
      return "diamond";
    case CheckStyle::Square:
      return "square";
    case CheckStyle::Star:
      return "star";
    case CheckStyle::NotGiven:
      break;
  }
  return "check";
}

CheckStyle check_style(const cos::Document& document, const cos::Dictionary& widget, FieldKind kind) {
  const CheckStyle fallback = kind == FieldKind::Radio ? CheckStyle::Circle : CheckStyle::Check;
  const cos::ObjectPtr mk_value = detail::resolved(document, widget, "MK");
  const cos::Dictionary* mk = detail::dict_of(mk_value);
  if (!mk) return fallback;
  const std::optional<std::string> ca = detail::text_string(document, *mk, "CA");
  // Only a single byte can select a style; empty or longer text falls back by kind. check_glyph_ap
  // is less strict and uses the first character of a longer text.
  if (!ca || ca->size() != 1) return fallback;
  switch ((*ca)[0]) {
    case '4':
      return CheckStyle::Check;
    case 'l':
      return CheckStyle::Circle;
    case '8':
      return CheckStyle::Cross;
    case 'u':
      return CheckStyle::Diamond;
    case 'n':
      return CheckStyle::Square;
    case 'H':
      return CheckStyle::Star;
    default:
      return fallback;
  }
}

std::string fill_polygon(std::string_view fill, std::span<const std::pair<double, double>> vertices) {
  std::string out = fmt::format("{}\n", fill);
  for (std::size_t k = 0; k < vertices.size(); ++k) {
    // The first vertex starts the path and the others add lines; the closing "h" draws the last
    // edge, so callers do not repeat the first vertex.
    out += fmt::format("{} {} {} ", fmt_number(vertices[k].first), fmt_number(vertices[k].second),
                       k == 0 ? "m" : "l");
  }
  out += "h f\n";
  return out;
}

cos::Object store_form_xobject(cos::Document& document, const BoxGeometry& geometry,
                               std::string_view content) {
  // Each call adds a new object, even for content already stored.
  cos::Stream stream = cos::Stream::flate(form_dictionary(geometry), cos::as_bytes(content));
  return cos::Object::reference(document.add_object(cos::Object::stream(std::move(stream))));
}

cos::Dictionary button_ap(cos::Document& document, const Widget& widget, FieldKind kind,
                          std::string_view on_state, std::string_view default_da) {
  const cos::Dictionary wdict = dictionary_copy(document, widget);
  const BoxGeometry geometry = BoxGeometry::of(widget.rect, mk_rotation(document, wdict));
  const BorderAp border = border_ap(document, wdict, geometry.bw, geometry.bh);
  const CheckStyle style = check_style(document, wdict, kind);
  const std::string fill = parse_da(da_of(document, wdict, default_da)).colour;
  const std::string stroke = stroke_colour(fill);
  // Taken from the unrotated sides; a quarter turn merely swaps them, so the shorter one is the
  // same. The centre must come from bw and bh, because content is drawn in box coordinates.
  const double s = std::min(geometry.w, geometry.h);
  const std::string on = border.content + mark(style, fill, stroke, s, geometry.bw / 2, geometry.bh / 2);

  cos::Object on_ref = store_form_xobject(document, geometry, on);
  // The Off state is the same border without the mark, so switching states leaves the frame
  // unchanged.
  cos::Object off_ref = store_form_xobject(document, geometry, border.content);
  cos::Dictionary states;
  // The key holds the name itself, so escapes must be resolved first: "A#20B" becomes "A B".
  states.set(decode_name_escapes(on_state), std::move(on_ref));
  states.set("Off", std::move(off_ref));
  cos::Dictionary ap;
  ap.set("N", cos::Object::dictionary(std::move(states)));
  return ap;
}

cos::Stream check_glyph_ap(const cos::Document& document, const Widget& widget,
                           const cos::Dictionary& widget_dict, FieldKind kind, std::string_view state,
                           std::string_view default_da) {
  const BoxGeometry geometry = BoxGeometry::of(widget.rect, mk_rotation(document, widget_dict));
  const double bw = geometry.bw;
  const double bh = geometry.bh;
  const BorderAp border = border_ap(document, widget_dict, bw, bh);
  // Returns before the font is set up: with no text in the content, the resources can stay empty.
  if (state == "Off") return face_stream(geometry, border.content, {});

  const fonts::WidthTable& widths = fonts::standard_widths(fonts::Standard14::ZapfDingbats);
  // Stays in force whenever CA is missing, empty or unusable.
  char glyph = kind == FieldKind::Radio ? 'l' : '4';
  const cos::ObjectPtr mk_value = detail::resolved(document, widget_dict, "MK");
  if (const cos::Dictionary* mk = detail::dict_of(mk_value)) {
    if (const std::optional<std::string> ca = detail::text_string(document, *mk, "CA"); ca && !ca->empty()) {
      char32_t c = 0;
      bool valid = true;
      cos::decode_utf8(*ca, 0, c, valid);
      // The range test must come before the lookup, since c indexes the width table. A width of 0
      // is taken to mean that the font has no such character.
      if (valid && c < 256 && widths[c] != 0) glyph = static_cast<char>(c);
    }
  }
  // Widths are in thousandths of the font size. The cast matters for codes above 127, which would
  // be negative indexes where char is signed.
  const double gw = widths[static_cast<unsigned char>(glyph)] / 1000.0;

  const DaSettings d = parse_da(da_of(document, widget_dict, default_da));
  const double b = border.inset;
  double size = d.font_size;
  // A size of 0 in DA asks for automatic sizing; negative and not-a-number sizes are treated the
  // same way.
  if (!(size > 0)) {
    // Takes the smaller of the sizes that fill 80% of the free height and width, counting a glyph
    // as 0.75 of its size high. With a 20 by 20 box, inset 1 and gw = 0.8, 16 points are free each
    // way: the height allows 17.07 and the width 16, so 16 is used. The floors keep the size
    // positive in tiny boxes and the divisor away from 0.
    size = std::min(0.8 * std::max(bh - 2 * b - 2, 1.0) / 0.75,
                    0.8 * std::max(bw - 2 * b - 2, 1.0) / std::max(gw, 0.1));
    // Applies to automatic sizes alone; a size given in DA is used as it stands.
    size = std::clamp(size, kMinGlyphSize, kMaxGlyphSize);
  }
  const double x = (bw - gw * size) / 2;
  // Centres the assumed height of 0.75 and lifts it by a twentieth of the size: for the 20-point
  // box and size 16, (20 - 12) / 2 + 0.8 = 4.8.
  const double y = (bh - 0.75 * size) / 2 + 0.05 * size;
  std::string content = border.content;
  // The q and Q pair keeps the text colour and font from outlasting the glyph. /ZaDb must match
  // the key in the font resources below.
  content += fmt::format("q\nBT\n/ZaDb {} Tf\n{}\n{} {} Td\n", fmt_number(size), d.colour, fmt_number(x),
                         fmt_number(y));
  // Passes the glyph as one raw byte, its code in the font's own encoding, not as UTF-8.
  content += fonts::pdf_literal_string(std::string_view(&glyph, 1));
  content += " Tj\nET\nQ\n";

  cos::Dictionary zadb;
  // ZapfDingbats is one of the standard 14 PDF fonts, so this short dictionary does without widths
  // or an embedded font program.
  zadb.set("Type", cos::Object::name("Font"));
  zadb.set("Subtype", cos::Object::name("Type1"));
  zadb.set("BaseFont", cos::Object::name("ZapfDingbats"));
  cos::Dictionary fonts_dict;
  fonts_dict.set("ZaDb", cos::Object::dictionary(std::move(zadb)));
  cos::Dictionary resources;
  resources.set("Font", cos::Object::dictionary(std::move(fonts_dict)));
  return face_stream(geometry, content, std::move(resources));
}

}  // namespace vexa::forms::appearance
