/*
 * Lays out the value of a text field, combo box or list box in its widget's box and writes the
 * result as a form XObject, or only tells whether the value fits. The public functions all lead to
 * draw_text_field, which settles the shown text first, then the font, then the border, and only
 * then measures, since widths need the font and the room needs the border inset. One of three
 * layouts (list rows, wrapped lines, a single line or comb) fills a Layout with operators and a
 * possible FitError. The content is put together from it at the end, so drawing and fit check
 * share the same arithmetic.
 */
#include "forms/appearance/text_field.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "cos/utf8.hpp"
#include "forms/af/formats.hpp"
#include "forms/appearance/blocks.hpp"
#include "forms/appearance/font.hpp"
#include "forms/appearance/readers.hpp"
#include "forms/appearance/values.hpp"

namespace vexa::forms::appearance {
namespace {

// Automatic sizes of single-line text: at most this box height is used.
constexpr double kMaxAutoHeight = 14400;
// Automatic sizes stay at 4 or above, so a long value can still overflow and be reported. The
// limit of 12 holds for multiline text and combs, not for an ordinary single line.
constexpr double kMinAutoSize = 4;
constexpr double kMaxAutoSize = 12;
// Line spacing and the parts of the em above and below the baseline that
// text layout reserves.
constexpr double kLineSpacing = 1.15;
constexpr double kTextHeight = 0.925;
constexpr double kDescent = 0.207;
constexpr double kFirstBaseline = 0.85;
// A width or height counts as exceeded only beyond this much.
constexpr double kFitSlack = 0.01;
// Combs with more cells than this get no dividers.
constexpr std::uint64_t kMaxCombDividers = 500;

// Returns a copy; when the object is not a dictionary the copy is empty, and lookups in it find
// nothing.
cos::Dictionary widget_dictionary(const cos::Document& document, const Widget& widget) {
  const cos::ObjectPtr object = document.get_object(widget.object.num, widget.object.generation);
  if (const cos::Dictionary* dict = detail::dict_of(object)) return *dict;
  return {};
}

// Splits UTF-8 text into its characters. The pieces are views into `text`, which must outlive
// them; bytes that are not valid UTF-8 become pieces as well, so nothing is lost.
std::vector<std::string_view> characters(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    bool valid = true;
    const std::size_t n = cos::decode_utf8(text, i, c, valid);
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

// The pieces of a text between its line breaks (CR, LF, CR LF).
std::vector<std::string> paragraphs(std::string_view text) {
  // Starting with one piece means an empty text gives one empty paragraph, and "a" followed by a
  // line break gives "a" and an empty one.
  std::vector<std::string> out(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

bool has_ink(std::string_view line) {
  bool ink = false;
  for (std::size_t i = 0; i < line.size() && !ink;) {
    char32_t c = 0;
    bool valid = true;
    i += cos::decode_utf8(line, i, c, valid);
    // Invalid bytes count as ink, so a line holding them is not dropped as blank.
    ink = !valid || !cos::is_white_space(c);
  }
  return ink;
}

// The lines of a text at a size, words packed to the width and a word
// wider than a line broken between characters.
std::vector<std::string> wrap(const AppearanceFont& font, std::string_view text, double size, double width) {
  std::vector<std::string> lines;
  const double space = text_width(font, " ", size);
  for (const std::string& paragraph : paragraphs(text)) {
    std::string line;
    double line_width = 0;
    std::size_t start = 0;
    // `start` ends at size + 1, so the comparison has to admit size itself: an empty paragraph
    // then yields one empty word and with it one blank line, and a trailing space is kept.
    while (start <= paragraph.size()) {
      std::size_t end = paragraph.find(' ', start);
      if (end == std::string::npos) end = paragraph.size();
      const std::string_view word = std::string_view(paragraph).substr(start, end - start);
      start = end + 1;

      const double word_width = text_width(font, word, size);
      const double candidate = line.empty() ? word_width : line_width + space + word_width;
      if (candidate <= width) {
        if (!line.empty()) line += ' ';
        line += word;
        line_width = candidate;
        continue;
      }
      // A line of nothing but spaces is dropped here instead of leaving a blank line above a long
      // word.
      if (has_ink(line)) lines.push_back(line);
      line.clear();
      line_width = 0;
      // A word that merely missed the current line fits whole on the new one; a wider one is
      // broken where the next character would overflow. Its last piece stays in `line`, so the
      // following words can join it.
      for (std::string_view c : characters(word)) {
        const double w = text_width(font, c, size);
        // The test for an empty line puts a character wider than the whole width on a line of its
        // own, without an empty line before it.
        if (!line.empty() && line_width + w > width) {
          lines.push_back(line);
          line.clear();
          line_width = 0;
        }
        line += c;
        line_width += w;
      }
    }
    lines.push_back(line);
  }
  return lines;
}

// Start of a line of width `w` for alignment `q`; values other than 1 and 2 count as left. With bw
// 100, p 3, aw 94 and w 40 the results are 3 for left, 30 for centre and 57 for right.
double aligned_x(std::int64_t q, double bw, double p, double aw, double w) {
  if (q == 2) return (bw - p) - w;
  if (q == 1) return p + (aw - w) * 0.5;
  return p;
}

// What a layout branch hands to the assembly of the content. `text` and `extra` are kept apart
// because `extra` is painted before the clip and the text object begin.
struct Layout {
  double size = 12;
  std::string text;   // the operators inside BT ... ET after font and colour
  std::string extra;  // highlights and dividers drawn with the border
  std::optional<FitError> fit;
};

}  // namespace

std::string FitError::fmt() const {
  switch (kind) {
    case Kind::TooWide:
      return fmt::format("the value does not fit: {} pt wide at {} pt, room for {} pt", fmt_number(needed),
                         fmt_number(font_size), fmt_number(room));
    // Line counts share the double members with the measures in points, so they are cast to print
    // as whole numbers.
    case Kind::TooManyLines:
      return fmt::format("the value does not fit: {} lines at {} pt, room for {}",
                         static_cast<std::uint64_t>(needed), fmt_number(font_size),
                         static_cast<std::uint64_t>(room));
    case Kind::TooHigh:
      return fmt::format("the value does not fit: {} pt high at {} pt, room for {} pt", fmt_number(needed),
                         fmt_number(font_size), fmt_number(room));
  }
  return {};
}

TextAppearance text_field_ap(const cos::Document& document, const Field& field, const Widget& widget,
                             std::span<const std::string> values, bool format) {
  // These fonts last for this call only; a caller with many widgets shares one DrFonts through the
  // other overload.
  DrFonts fonts(document);
  return text_field_ap(fonts, field, widget, values, format);
}

namespace {

// The appearance, or with `stream` false only whether the value fits (the
// stream's content is then neither written out nor compressed).
TextAppearance draw_text_field(DrFonts& fonts, const Field& field, const Widget& widget,
                               std::span<const std::string> values, bool format, bool stream) {
  const cos::Document& document = fonts.document();
  const cos::Dictionary wdict = widget_dictionary(document, widget);
  // The widget's own DA wins over the field's.
  const std::string da = detail::text_string(document, wdict, "DA").value_or(field.default_appearance);
  const DaSettings d = parse_da(da);

  // A single value is drawn as its display format shows it.
  std::vector<std::string> shown(values.begin(), values.end());
  if (format && (field.kind == FieldKind::Text || field.kind == FieldKind::Combo) && shown.size() == 1 &&
      !std::holds_alternative<af::format::None>(field.format)) {
    shown[0] = af::format_value(field.format, shown[0], af::english_date_names());
  }

  const BoxGeometry geometry = BoxGeometry::of(widget.rect, mk_rotation(document, wdict));
  const double bw = geometry.bw;
  const double bh = geometry.bh;

  std::string t;
  if (field.kind == FieldKind::Combo) {
    // Each value is shown as the label of the first option with that value, or as itself when no
    // option has it; several are joined as "A, B".
    for (std::size_t k = 0; k < shown.size(); ++k) {
      if (k > 0) t += ", ";
      const std::string* label = &shown[k];
      for (const FieldOption& option : field.options) {
        if (option.value == shown[k]) {
          label = &option.label;
          break;
        }
      }
      t += *label;
    }
  } else if (!shown.empty()) {
    t = shown[0];
  }
  // One star per character, not per byte: "né" takes three bytes but gives two stars.
  if (field.flags & flag::Password) t.assign(characters(t).size(), '*');

  const bool multiline = field.kind == FieldKind::Text && (field.flags & flag::Multiline);
  // The strings that decide the choice of font. A list draws its option labels rather than the
  // value, so all labels are passed.
  std::vector<std::string> drawn;
  if (multiline) {
    drawn = paragraphs(t);
  } else if (field.kind == FieldKind::List) {
    for (const FieldOption& option : field.options) drawn.push_back(option.label);
  } else {
    drawn.push_back(t);
  }
  const ChosenFont font = choose_font(fonts, d.font_name, drawn);

  const BorderAp border = border_ap(document, wdict, bw, bh);
  const double i = border.inset;
  std::int64_t q = field.alignment;
  // An integral Q in the widget overrides the field's alignment.
  if (const cos::ObjectPtr own = detail::resolved(document, wdict, "Q")) {
    if (const std::optional<std::int64_t> v = own->as_integral()) q = *v;
  }
  // Text keeps 2 points of padding inside the border inset.
  const double p = i + 2;
  std::optional<char32_t> undrawable;
  Layout layout;
  const auto n = [](double v) { return fmt_number(v); };

  if (field.kind == FieldKind::List) {
    const cos::ObjectPtr node = document.get_object(field.object.num, field.object.generation);
    const ListMetrics m = da_font(document, field.default_appearance, detail::dict_of(node), wdict);
    layout.size = m.font_size;
    // `y` is the bottom edge of the current row and moves down by one row at a time, beginning
    // with the option at `top_index`. The first row that would reach below the box ends the list,
    // and no fit error is set for the rest.
    double y = bh - m.inset;
    for (std::size_t k = m.top_index; k < field.options.size(); ++k) {
      y -= m.line_height;
      if (y < 0) break;
      const FieldOption& option = field.options[k];
      // The selection is matched by option value, while the row shows the label.
      if (std::find(values.begin(), values.end(), option.value) != values.end()) {
        layout.extra +=
            fmt::format("0.6 0.75 0.86 rg\n{} {} {} {} re f\n", n(i), n(y), n(bw - 2 * i), n(m.line_height));
      }
      write_text_line(undrawable, font.font, layout.text, option.label, p, y + 0.25 * layout.size);
    }
  } else if (multiline) {
    // The width is kept at 1 point or more, so a tiny or non-finite box still gives wrap a usable
    // width.
    const double aw = std::isfinite(bw - 2 * p) ? std::max(bw - 2 * p, 1.0) : 1.0;
    double s = d.font_size;
    std::vector<std::string> lines;
    if (s == 0) {
      // The largest of 12, 11.5, ... 4.5 whose lines fit the inner height, else 4.
      const double ih = std::isfinite(bh - 2 * p) ? bh - 2 * p : 0;
      // The text is wrapped anew at each size because the line breaks move with it. For an inner
      // height of 40, three lines need 41.4 at size 12 and 39.675 at 11.5, so 11.5 is taken if
      // there are still three lines.
      for (s = kMaxAutoSize;; s -= 0.5) {
        lines = wrap(font.font, t, s, aw);
        if (s <= kMinAutoSize || !(static_cast<double>(lines.size()) * s * kLineSpacing > ih)) break;
      }
    } else {
      lines = wrap(font.font, t, s, aw);
    }
    layout.size = s;
    double y = bh - p - kFirstBaseline * s;
    std::uint64_t fitted = 0;
    for (const std::string& line : lines) {
      // Lines whose baseline lies more than one font size below the box are not written. They are
      // not counted in `fitted` either, so the fit check below still notices them.
      if (y < -s) break;
      // A line counts as fitting when its descent stays above the bottom border, give or take the
      // slack.
      if (y - kDescent * s >= i - kFitSlack) ++fitted;
      const double w = text_width(font.font, line, s);
      write_text_line(undrawable, font.font, layout.text, line, aligned_x(q, bw, p, aw, w), y);
      y -= kLineSpacing * s;
    }
    double widest = 0;
    for (const std::string& line : lines) widest = std::max(widest, text_width(font.font, line, s));
    // Too many lines is reported in preference to too wide. The second case arises from a lone
    // character wider than the line, which wrap places all the same.
    if (fitted < lines.size()) {
      layout.fit = FitError{FitError::Kind::TooManyLines, static_cast<double>(lines.size()),
                            static_cast<double>(fitted), s};
    } else if (widest > aw + kFitSlack) {
      layout.fit = FitError{FitError::Kind::TooWide, widest, aw, s};
    }
  } else {
    // A comb needs a maximum length, which gives the number of cells, and gives way to the
    // Multiline and Password flags.
    const bool comb = field.kind == FieldKind::Text && (field.flags & flag::Comb) &&
                      !(field.flags & (flag::Multiline | flag::Password)) && field.max_length;
    const double aw_raw = std::max(bw - 2 * p, 1.0);
    const double aw = std::isfinite(aw_raw) ? aw_raw : 1.0;
    double s = d.font_size;
    if (s == 0) {
      const double room = bh - 2 * p;
      if (comb) {
        s = std::isfinite(room) ? std::clamp(room / kLineSpacing, kMinAutoSize, kMaxAutoSize) : kMinAutoSize;
      } else {
        s = std::isfinite(room) ? std::max(std::min(room, kMaxAutoHeight) / kLineSpacing, kMinAutoSize)
                                : kMinAutoSize;
        const double width = text_width(font.font, t, s);
        // Width grows in proportion to size, so one step is enough: a text 200 wide at size 20
        // with room for 100 becomes size 10.
        if (std::isfinite(width) && width > aw) s = std::max(aw * s / width, kMinAutoSize);
      }
    }
    layout.size = s;
    const double th = kTextHeight * s;
    // Centres the text height in the box and lifts the baseline by the descent. For bh 20 and size
    // 12 the height is 11.1, so the baseline is 4.45 + 2.484 = 6.934.
    const double y = (bh - th) * 0.5 + kDescent * s;
    const double ih = bh - 2 * i;
    const bool too_high = th > ih + kFitSlack;
    if (too_high) layout.fit = FitError{FitError::Kind::TooHigh, th, ih, s};
    if (comb) {
      // At least one cell, so that a maximum length of 0 does not divide by zero.
      const std::uint64_t cells = std::max<std::uint64_t>(*field.max_length, 1);
      // Cells span the whole box, border included. With bw 100 and 5 cells each is 20 wide, and a
      // character 6 wide in the third starts at 40 + 7 = 47.
      const double cw = bw / static_cast<double>(cells);
      const cos::ObjectPtr mk_value = detail::resolved(document, wdict, "MK");
      const std::optional<std::string> bc = mk_colour(document, detail::dict_of(mk_value), "BC");
      const double b1 = border_style(document, wdict);
      const double b2 = border_width(document, wdict);
      // Dividers are drawn in the border colour, so a widget without one gets none. `b1` keeps
      // their ends off the top and bottom edges and `b2` is their line width.
      if (bc && cells >= 2 && cells <= kMaxCombDividers && std::isfinite(b1) && b1 > 0 && std::isfinite(b2) &&
          b2 > 0) {
        layout.extra += fmt::format("{}\n{} w\n", stroke_colour(*bc), n(b2));
        for (std::uint64_t k = 1; k < cells; ++k) {
          const double x = static_cast<double>(k) * cw;
          layout.extra += fmt::format("{} {} m {} {} l\n", n(x), n(b1), n(x), n(bh - b1));
        }
        layout.extra += "S\n";
      }
      const std::vector<std::string_view> chars = characters(t);
      // Characters beyond the last cell are not drawn.
      for (std::size_t k = 0; k < chars.size() && k < cells; ++k) {
        const double w = text_width(font.font, chars[k], s);
        write_text_line(undrawable, font.font, layout.text, chars[k],
                        static_cast<double>(k) * cw + (cw - w) * 0.5, y);
      }
    } else {
      std::string line = t;
      std::replace(line.begin(), line.end(), '\r', ' ');
      std::replace(line.begin(), line.end(), '\n', ' ');
      const double w = text_width(font.font, line, s);
      // A height error already set is kept, so at most one reason is reported.
      if (w > aw + kFitSlack && !too_high) layout.fit = FitError{FitError::Kind::TooWide, w, aw, s};
      write_text_line(undrawable, font.font, layout.text, t, aligned_x(q, bw, p, aw, w), y);
    }
  }

  // The fit is known only after the full layout, so this exit comes here and saves just the
  // assembly and compression. An empty text reports no error, even in a box too low for its font
  // size.
  if (!stream) {
    TextAppearance fit;
    if (!t.empty()) fit.fit = layout.fit;
    return fit;
  }

  // The Tx marked content encloses the variable part of a field's appearance. Border and extras
  // are painted first, then the clip is set to the inside of the border, so it limits the text
  // alone; Q lifts it again.
  std::string content = "/Tx BMC\nq\n";
  content += border.content;
  content += layout.extra;
  content += fmt::format("{} {} {} {} re W n\nBT\n{} {} Tf\n{}\n", n(i), n(i), n(bw - 2 * i), n(bh - 2 * i),
                         detail::name_token(font.name), n(layout.size), d.colour);
  content += layout.text;
  content += "ET\nQ\nEMC\n";

  cos::Dictionary dict;
  dict.set("Type", cos::Object::name("XObject"));
  dict.set("Subtype", cos::Object::name("Form"));
  form_xobject(dict, geometry);
  cos::Dictionary font_entries;
  // The key must be the same name that Tf uses in the content, or the font would not be found.
  font_entries.set(font.name, font.resource.clone());
  cos::Dictionary resources;
  resources.set("Font", cos::Object::dictionary(std::move(font_entries)));
  dict.set("Resources", cos::Object::dictionary(std::move(resources)));

  TextAppearance out;
  out.stream = cos::Stream::flate(std::move(dict), cos::as_bytes(content));
  out.undrawable = undrawable;
  if (!t.empty()) out.fit = layout.fit;
  return out;
}

}  // namespace

TextAppearance text_field_ap(DrFonts& fonts, const Field& field, const Widget& widget,
                             std::span<const std::string> values, bool format) {
  return draw_text_field(fonts, field, widget, values, format, true);
}

std::optional<FitError> text_field_fit(const cos::Document& document, const Field& field,
                                       const Widget& widget) {
  DrFonts fonts(document);
  return text_field_fit(fonts, field, widget);
}

std::optional<FitError> text_field_fit(DrFonts& fonts, const Field& field, const Widget& widget) {
  if (field.kind != FieldKind::Text) return std::nullopt;
  // Uses the field's stored values with the display format applied, so the fit is that of the
  // formatted text, not of the raw value.
  return draw_text_field(fonts, field, widget, field.values, true, false).fit;
}

}  // namespace vexa::forms::appearance
